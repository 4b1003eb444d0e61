// The ends of decoded streams that FFmpeg alone gets wrong: Ogg Vorbis cut where its granules say, and
// 32-bit FLAC, which FFmpeg's decoder refuses, read through libFLAC.
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "tests/engine/assets/fixtures.h"

namespace vq {
namespace {

using test::TempDir;

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/decode" / name;
}

struct VorbisCase {
  const char* file;  // tests/fixtures/decode/README.md says how each was made
  int rate;
  std::vector<double> tone_hz;  // one sine per channel, amplitude 0.5
  double seconds;               // length of the tone that was encoded
  size_t dropped;               // frames at the start the stream's granules drop
};

void PrintTo(const VorbisCase& c, std::ostream* os) { *os << c.file; }

// The coder at its lowest quality stays this close to a pure tone; a block of padding or a frame's
// shift of a 440 Hz tone does not.
constexpr double kVorbisError = 0.1;

class VorbisEnds : public ::testing::TestWithParam<VorbisCase> {};

TEST_P(VorbisEnds, DecodeTheWholeToneAndNothingPastIt) {
  const VorbisCase& vc = GetParam();
  const std::string bytes = test::read_bytes(fixture(vc.file));
  ASSERT_FALSE(bytes.empty()) << vc.file;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t frames = static_cast<size_t>(std::lround(vc.seconds * vc.rate)) - vc.dropped;
  for (const bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory ? "from memory" : "from the file");
    const Result<DecodedAudio> got =
        from_memory ? audio_open_memory({data, bytes.size()}, vc.file) : audio_open(fixture(vc.file));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->sample_rate, vc.rate);
    ASSERT_EQ(got->channels.size(), vc.tone_hz.size());
    for (size_t c = 0; c < got->channels.size(); ++c) {
      const std::vector<float>& ch = got->channels[c];
      ASSERT_EQ(ch.size(), frames) << "channel " << c;
      // Every frame, the last block's included, is the tone at its own time.
      double worst = 0.0;
      size_t worst_at = 0;
      for (size_t n = 0; n < ch.size(); ++n) {
        const double t = static_cast<double>(n + vc.dropped) / vc.rate;
        const double err = std::fabs(ch[n] - 0.5 * std::sin(2.0 * M_PI * vc.tone_hz[c] * t));
        if (err > worst) worst = err, worst_at = n;
      }
      EXPECT_LT(worst, kVorbisError) << "channel " << c << " at frame " << worst_at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, VorbisEnds,
    ::testing::Values(VorbisCase{"tone440_0.3s_mono.ogg", 44100, {440.0}, 0.3, 0},
                      VorbisCase{"tone440_2.5s_mono.ogg", 44100, {440.0}, 2.5, 0},
                      VorbisCase{"tone440_660_1s_stereo_48k.ogg", 48000, {440.0, 660.0}, 1.0, 0},
                      VorbisCase{"tone440_0.7s_trim300.ogg", 44100, {440.0}, 0.7, 300}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

struct EncoderFree {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

// A 32-bit FLAC file of the interleaved samples, written by libFLAC's encoder.
bool write_flac32(const std::filesystem::path& path, const std::vector<FLAC__int32>& interleaved,
                  uint32_t channels, uint32_t rate) {
  const std::unique_ptr<FLAC__StreamEncoder, EncoderFree> enc(FLAC__stream_encoder_new());
  if (!enc) return false;
  FLAC__stream_encoder_set_channels(enc.get(), channels);
  FLAC__stream_encoder_set_bits_per_sample(enc.get(), 32);
  FLAC__stream_encoder_set_sample_rate(enc.get(), rate);
  FLAC__stream_encoder_set_streamable_subset(enc.get(), false);  // the subset stops at 24 bits
  FLAC__stream_encoder_set_blocksize(enc.get(), 1024);
  if (FLAC__stream_encoder_init_file(enc.get(), path.c_str(), nullptr, nullptr) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return false;
  const bool wrote = FLAC__stream_encoder_process_interleaved(
      enc.get(), interleaved.data(), static_cast<uint32_t>(interleaved.size() / channels));
  return FLAC__stream_encoder_finish(enc.get()) && wrote;
}

// Full-scale 32-bit samples whose low bits differ: a loud tone on the left, its negation plus a ramp of
// odd values on the right, and the extremes.
std::vector<FLAC__int32> deep_samples(size_t frames) {
  std::vector<FLAC__int32> out;
  for (size_t n = 0; n < frames; ++n) {
    const double s = std::sin(2.0 * M_PI * 440.0 * static_cast<double>(n) / 48000.0);
    const auto left = static_cast<FLAC__int32>(std::lround(s * 2147483000.0));
    out.push_back(left);
    out.push_back(-(left / 2) + static_cast<FLAC__int32>(2 * n + 1));
  }
  out[0] = INT32_MIN;
  out[3] = INT32_MAX;
  return out;
}

TEST(Flac32, DecodesEveryFrameAtFullScale) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  constexpr size_t kFrames = 4410;
  const std::vector<FLAC__int32> samples = deep_samples(kFrames);
  const auto file = dir / "deep.flac";
  ASSERT_TRUE(write_flac32(file, samples, 2, 48000));
  const std::string bytes = test::read_bytes(file);
  for (const bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory ? "from memory" : "from the file");
    const Result<DecodedAudio> got =
        from_memory
            ? audio_open_memory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, "deep.flac")
            : audio_open(file);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->sample_rate, 48000.0);
    EXPECT_EQ(got->file_channels, 2u);
    ASSERT_EQ(got->channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(got->channels[c].size(), kFrames);
      for (size_t n = 0; n < kFrames; ++n) {
        const double want = static_cast<double>(samples[2 * n + c]) / 2147483648.0;
        ASSERT_NEAR(got->channels[c][n], want, std::fabs(want) * 1e-7 + 1e-12)
            << "channel " << c << " frame " << n;
      }
    }
  }
}

TEST(Flac32, DamagedFramesGetASentenceNamingTheCause) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto file = dir / "deep.flac";
  ASSERT_TRUE(write_flac32(file, deep_samples(4410), 2, 48000));
  // The metadata stays (STREAMINFO says 32 bits); every byte of audio after it is overwritten.
  std::string bytes = test::read_bytes(file);
  constexpr size_t kStreamInfoEnd = 4 + 4 + 34;
  ASSERT_GT(bytes.size(), kStreamInfoEnd + 64);
  bytes[4] = static_cast<char>(bytes[4] | 0x80);  // STREAMINFO becomes the last metadata block
  for (size_t i = kStreamInfoEnd; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x55);
  test::write_bytes(file, bytes);
  const Result<DecodedAudio> got = audio_open(file);
  ASSERT_FALSE(got);
  const std::string lead = "file decoded to zero samples: deep.flac could not be read as FLAC: ";
  ASSERT_EQ(got.error().substr(0, lead.size()), lead) << got.error();
  EXPECT_GT(got.error().size(), lead.size() + 8) << got.error();
}

}  // namespace
}  // namespace vq
