// Writers on a real full disk and a real read-only one (a tmpfs in a mount namespace of the test's own):
// the refusal is a sentence about the file, a file already there keeps its bytes, and nothing half
// written is left beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/flac_writer.h"
#include "engine/assets/wav_writer.h"
#include "tests/support/signals.h"
#include "tests/support/small_disk.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<float>>;
using Writer = std::optional<std::string> (*)(const fs::path&, const Channels&);

// This wrapper and the next give both writers the Writer signature, so the cases can hold either
// as a plain function pointer; the rate is fixed at 48000.
std::optional<std::string> write_wav(const fs::path& p, const Channels& c) {
  return wav_write(p, c, 48000.0);
}
std::optional<std::string> write_flac(const fs::path& p, const Channels& c) {
  return flac_write(p, c, 48000);
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// One writer on one kind of disk; says is a fragment that the error sentence must contain.
// keep_old is not combined with read_only, since the old file is written on the same disk and that
// write would be refused first.
struct Case {
  const char* name;
  Writer write;
  bool read_only;
  bool keep_old;  // a file of the same name is there before the failing write
  const char* says;
};

class FullDisk : public ::testing::TestWithParam<Case> {};

TEST_P(FullDisk, RefusesWithASentenceAndLeavesNothingHalfWritten) {
  const Case c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("vq-small-disk-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 960000 samples against a disk of 262144 bytes leave about a quarter of a byte per sample, far
  // too little for noise in either format.
  const Channels big = {test::noise({.frames = 480000, .amp = 0.5f, .seed = 3}),
                        test::noise({.frames = 480000, .amp = 0.5f, .seed = 4})};
  const Channels small = {test::noise({.frames = 100, .amp = 0.5f, .seed = 5})};
  // The body reports by returning text, empty for success, and that text is checked as run.failure
  // at the end. It therefore uses no gtest assertions.
  const auto run = test::run_on_small_disk(dir, 256 * 1024, c.read_only, [&]() -> std::string {
    const fs::path path = dir / "take";
    std::string before;
    if (c.keep_old) {
      if (auto err = c.write(path, small)) return "the small file did not fit: " + *err;
      before = bytes_of(path);
    }
    const auto err = c.write(path, big);
    if (!err) return "the write was reported as done";
    // Complaints are collected rather than returned at the first one, so a single run shows
    // everything that is wrong.
    std::string wrong;
    if (err->rfind("cannot write " + path.string(), 0) != 0) wrong += " does not name the file;";
    if (err->find(c.says) == std::string::npos) wrong += std::string(" does not say \"") + c.says + "\";";
    // Wording of the system or of libFLAC must not leak into the sentence.
    for (const char* library : {"No space left", "Read-only file system", "FLAC__"})
      if (err->find(library) != std::string::npos) wrong += std::string(" carries \"") + library + "\";";
    // The listing must hold just the old file, or nothing when there was none; a leftover
    // temporary would add a name.
    const std::vector<std::string> left = names_in(dir);
    if (left != (c.keep_old ? std::vector<std::string>{"take"} : std::vector<std::string>{}))
      wrong += " files left: " + std::to_string(left.size()) + ";";
    if (c.keep_old && bytes_of(path) != before) wrong += " the old file changed;";
    return wrong.empty() ? "" : *err + ":" + wrong;
  });
  // Comes before the skip, which returns from the test and would leave the folder behind.
  fs::remove_all(dir);
  if (!run.ran) GTEST_SKIP() << "no small disk here: " << run.reason;
  EXPECT_EQ(run.failure, "");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FullDisk,
    ::testing::Values(Case{"wav_full", write_wav, false, false, "the disk is full"},
                      Case{"wav_full_keeps_old", write_wav, false, true, "the disk is full"},
                      Case{"flac_full", write_flac, false, false, "the disk is full"},
                      Case{"flac_full_keeps_old", write_flac, false, true, "the disk is full"},
                      Case{"wav_read_only", write_wav, true, false, "read-only"},
                      Case{"flac_read_only", write_flac, true, false, "read-only"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vq
