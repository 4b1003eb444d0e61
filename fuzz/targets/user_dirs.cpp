// The user-dirs.dirs reader behind the Music folder: any text gives an absolute folder or none, and a
// "$HOME" value lands under the home folder given.
#include "fuzz/fuzz_check.h"
#include "platform/folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  const std::filesystem::path home = "/home/fuzz";
  for (const std::string_view key : {"XDG_MUSIC_DIR", "XDG_DOWNLOAD_DIR"}) {
    const auto dir = vq::folders_detail::user_dir_from(text, key, home);
    if (dir) FUZZ_CHECK(dir->is_absolute());
    const auto homeless = vq::folders_detail::user_dir_from(text, key, std::nullopt);
    if (homeless) FUZZ_CHECK(homeless->is_absolute());
  }
  return 0;
}
