// The whole SFZ import past the region mapping: sample decoding, the FLAC copy, instrument.json and the
// swap of the folder into the library, in a folder of this run with samples the target writes itself.
// An import gives a folder whose instrument.json reads back, or a sentence; no staging folder stays.
#include "engine/halvin/sfz/sfz_import.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/flac_writer.h"
#include "engine/assets/wav_writer.h"
#include "engine/halvin/manifest.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
fs::path g_dir;

std::vector<std::vector<float>> tone(size_t channels, size_t frames) {
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  for (size_t c = 0; c < channels; ++c)
    for (size_t n = 0; n < frames; ++n) out[c][n] = static_cast<float>(((n * 29 + c * 7) % 64) / 64.0 - 0.5);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = vq::fuzz::private_dir("sfz-import").string();
  g_dir = base;
  std::atexit([] { fs::remove_all(g_dir); });
  // The samples an input may name: mono and stereo WAV at two rates, a FLAC, and one in a subfolder.
  const fs::path src = g_dir / "src";
  fs::create_directories(src / "samples");
  if (vq::wav_write(src / "a.wav", tone(1, 300), 48000.0)) std::abort();
  if (vq::wav_write(src / "b.wav", tone(2, 200), 44100.0)) std::abort();
  if (vq::wav_write(src / "samples" / "c.wav", tone(1, 100), 96000.0)) std::abort();
  if (vq::flac_write(src / "d.flac", tone(2, 256), 22050)) std::abort();
  std::ofstream(src / "broken.wav") << "RIFF not really";
  std::ofstream(src / "LICENSE.txt") << "free to use";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: copy the samples or not, and whether an earlier import is still in place.
  const uint8_t how = data[0];
  const fs::path library = g_dir / "library";
  std::error_code ec;
  if (how & 2) fs::remove_all(library, ec);
  const fs::path sfz = g_dir / "src" / "fuzz.sfz";
  std::ofstream(sfz, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  vq::SfzImportOptions options;
  options.copy = (how & 1) != 0;
  options.id = "fuzz";
  const auto result = vq::sfz_import(sfz, library, options);
  FUZZ_CHECK(!fs::exists(library / ".fuzz.import"));
  FUZZ_CHECK(!fs::exists(library / ".fuzz.replaced"));
  if (!result) {
    FUZZ_CHECK(!result.error().empty());
    return 0;
  }
  FUZZ_CHECK(result->folder == library / "fuzz");
  const auto back = vq::instrument_manifest_read(result->folder);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back->articulations.size() == result->manifest.articulations.size());
  return 0;
}
