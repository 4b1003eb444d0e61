// The WAV reader; what it reads is written as 24-bit PCM and read back within the quantisation step.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/assets/wav_reader.h"
#include "engine/assets/wav_writer.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
// Set once at start-up and at namespace scope because the exit handler, which captures nothing,
// must reach it too.
fs::path g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = vq::fuzz::private_dir("wav").string();
  g_dir = base;
  std::atexit([] { fs::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto read = vq::wav_read_bytes({data, size}, "input.wav");
  auto* wav = std::get_if<vq::WavData>(&read);
  if (wav == nullptr) return 0;
  FUZZ_CHECK(!wav->channels.empty() && wav->sample_rate >= 1.0);
  for (const auto& ch : wav->channels) FUZZ_CHECK(ch.size() == wav->channels[0].size());
  // The writer takes a few channels of modest length; keep the round trip cheap.
  if (wav->channels.size() > 8 || wav->channels[0].size() > 65536) return 0;

  const fs::path path = g_dir / "round.wav";
  // The writer returns an optional that is empty on success, so a value here means the file was
  // not written.
  FUZZ_CHECK(!vq::wav_write(path, wav->channels, wav->sample_rate).has_value());
  auto back = vq::wav_read(path);
  auto* again = std::get_if<vq::WavData>(&back);
  FUZZ_CHECK(again != nullptr);
  // The file keeps a whole number of hertz: a rate of 44100.5 comes back as 44100.
  FUZZ_CHECK(again->sample_rate == std::floor(wav->sample_rate));
  FUZZ_CHECK(again->channels.size() == wav->channels.size());
  for (size_t c = 0; c < wav->channels.size(); ++c) {
    const auto& a = wav->channels[c];
    const auto& b = again->channels[c];
    FUZZ_CHECK(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      // NaN is tested first because clamp would pass it through, and the comparison below would
      // then fail. Infinities and overshoots land on the rails, so 1.5 is expected back as 1.0.
      const double want = std::isnan(a[i]) ? 0.0 : std::clamp(static_cast<double>(a[i]), -1.0, 1.0);
      // The tolerance is 2^-22, two steps of 24-bit PCM at 2^-23 each.
      FUZZ_CHECK(std::fabs(static_cast<double>(b[i]) - want) <= 1.0 / 4194304.0);
    }
  }
  return 0;
}
