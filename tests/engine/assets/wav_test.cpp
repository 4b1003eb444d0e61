// The WAV writer's exact bytes, read back by our reader and by sox; the reader on hand-made files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/assets/wav_reader.h"
#include "engine/assets/wav_writer.h"
#include "tests/support/file_size_limit.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives each test a fresh folder and the little-endian decoders for looking into written files.
// The decoders index without a bounds check, so the file's length has to cover the offset asked
// for.
class WavTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velquor-wav-XXXXXX").string();
    // mkdtemp overwrites the six X in place with a unique ending, so it needs a writable string,
    // and dir_ is taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write_bytes(const fs::path& p, const Bytes& b) {
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete when the caller reads it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static uint32_t u32(const Bytes& b, size_t at) {
    // Each byte is widened to uint32_t first: as a promoted int, a byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  }
  static uint16_t u16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
  // The 24-bit sample at frame n, channel c, sign-extended.
  static int32_t sample(const Bytes& b, size_t channels, size_t n, size_t c) {
    // 68 is the header length wav_write produces, so this does not fit the 44-byte headers of
    // plain_wav. Frame 1, channel 0 of a stereo file is at 68 + 2 * 3 = 74.
    const size_t at = 68 + (n * channels + c) * 3;
    // The three bytes go to the top of the word so that the shift back down copies the sign: 01 00
    // 80 becomes 0x80000100, then -8388607.
    return static_cast<int32_t>(uint32_t{b[at]} << 8 | uint32_t{b[at + 1]} << 16 |
                                uint32_t{b[at + 2]} << 24) >>
           8;
  }
  fs::path dir_;
};

TEST_F(WavTest, HeaderBytesOfAStereoFile) {
  // Two frames of two channels at three bytes make 12 data bytes, so the file has 68 + 12 = 80,
  // and the RIFF size of 72 leaves out the first eight. The format tag bytes FE FF mark the
  // extensible form, whose extra 22 bytes hold the valid bits, the channel mask and the sub-format
  // identifier.
  const std::vector<std::vector<float>> ch{{0.0f, 0.25f}, {-0.25f, 0.0f}};
  const fs::path p = dir_ / "s.wav";
  ASSERT_EQ(wav_write(p, ch, 48000.0), std::nullopt);
  const Bytes b = read_bytes(p);
  // clang-format off
  const Bytes expected_header = {
      'R', 'I', 'F', 'F', 72, 0, 0, 0, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 2, 0,
      0x80, 0xBB, 0, 0,            // 48000
      0x00, 0x65, 0x04, 0,         // 288000 bytes per second
      6, 0, 24, 0, 22, 0, 24, 0,
      3, 0, 0, 0,                  // front left and right
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
      'd', 'a', 't', 'a', 12, 0, 0, 0};
  // clang-format on
  ASSERT_EQ(b.size(), 80u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 68), expected_header);
  EXPECT_EQ(sample(b, 2, 0, 0), 0);
  EXPECT_EQ(sample(b, 2, 0, 1), -2097152);  // -0.25 * 8388607 rounded away from zero
  EXPECT_EQ(sample(b, 2, 1, 0), 2097152);
  EXPECT_EQ(sample(b, 2, 1, 1), 0);
}

TEST_F(WavTest, ChannelMaskAndBlockAlign) {
  struct Case {
    size_t channels;
    uint32_t mask;
  };
  // Mono gets front centre alone instead of the lowest bit. The others set one bit a channel from
  // the bottom, 6 giving 0x3F, up to the 18 speaker positions there are: 20 channels keep the mask
  // of 18.
  const Case cases[] = {{1, 0x4}, {2, 0x3}, {6, 0x3F}, {18, 0x3FFFF}, {20, 0x3FFFF}};
  for (const Case& tc : cases) {
    const std::vector<std::vector<float>> ch(tc.channels, std::vector<float>(5, 0.1f));
    const fs::path p = dir_ / ("c" + std::to_string(tc.channels) + ".wav");
    ASSERT_EQ(wav_write(p, ch, 44100.0), std::nullopt);
    const Bytes b = read_bytes(p);
    // For six channels: block align 18, data 5 * 18 = 90, RIFF size 150, and 158 bytes in the
    // file.
    EXPECT_EQ(u16(b, 22), tc.channels);
    EXPECT_EQ(u32(b, 40), tc.mask) << tc.channels << " channels";
    EXPECT_EQ(u16(b, 32), 3 * tc.channels);
    EXPECT_EQ(u32(b, 28), 44100u * 3 * tc.channels);
    EXPECT_EQ(u32(b, 64), 5u * 3 * tc.channels);
    EXPECT_EQ(u32(b, 4), 5u * 3 * tc.channels + 60);
    EXPECT_EQ(b.size(), 68 + 5u * 3 * tc.channels);
  }
}

TEST_F(WavTest, SampleEncoding) {
  struct Case {
    float in;
    int32_t out;
  };
  // Samples are limited to the range from -1 to 1 and scaled by 8388607, so the extremes are
  // symmetric. 0.5 gives 4194303.5, which goes up to 0x400000, and at the bottom 0.4 of a step
  // vanishes while -0.6 becomes -1. NaN of either sign is silence.
  const Case cases[] = {{1.0f, 0x7FFFFF},
                        {-1.0f, -8388607},
                        {1.5f, 0x7FFFFF},
                        {-7.0f, -8388607},
                        {0.5f, 0x400000},
                        {-0.5f, -0x400000},
                        {NAN, 0},
                        {-NAN, 0},
                        {INFINITY, 0x7FFFFF},
                        {-INFINITY, -8388607},
                        {0.0f, 0},
                        {-0.0f, 0},
                        {1.0f / 8388607.0f, 1},
                        {0.4f / 8388607.0f, 0},
                        {-0.6f / 8388607.0f, -1}};
  std::vector<std::vector<float>> ch(1);
  for (const Case& c : cases) ch[0].push_back(c.in);
  const fs::path p = dir_ / "enc.wav";
  ASSERT_EQ(wav_write(p, ch, 48000.0), std::nullopt);
  const Bytes b = read_bytes(p);
  ASSERT_EQ(b.size(), 68 + 3 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sample(b, 1, i, 0), cases[i].out) << cases[i].in;
  // The byte layout of the extremes: little-endian, three bytes.
  EXPECT_EQ(Bytes(b.begin() + 68, b.begin() + 74), (Bytes{0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}));
}

TEST_F(WavTest, ZeroFramesGiveTheBareHeader) {
  // Two channels without frames are accepted; a list with no channels at all is refused, as
  // FailuresAreReportedAsText checks.
  const std::vector<std::vector<float>> ch{{}, {}};
  const fs::path p = dir_ / "empty.wav";
  ASSERT_EQ(wav_write(p, ch, 48000.0), std::nullopt);
  const Bytes b = read_bytes(p);
  ASSERT_EQ(b.size(), 68u);
  EXPECT_EQ(u32(b, 4), 60u);
  EXPECT_EQ(u32(b, 64), 0u);
}

TEST_F(WavTest, OnlyTheFirstChannelsLengthIsWritten) {
  // Channel 0 sets the frame count, here one, and the surplus of channel 1 is dropped: 1 * 2 * 3 =
  // 6 data bytes. A channel shorter than the first is an error instead.
  const std::vector<std::vector<float>> ch{{0.5f}, {0.25f, 0.75f, 1.0f}};
  const fs::path p = dir_ / "long.wav";
  ASSERT_EQ(wav_write(p, ch, 48000.0), std::nullopt);
  EXPECT_EQ(read_bytes(p).size(), 68u + 6u);
}

TEST_F(WavTest, SampleRateIsTruncatedAndSaturated) {
  // Converting 1e12 straight to uint32_t would be undefined, so it has to be limited first to
  // 4294967295, the largest value the field holds.
  const std::pair<double, uint32_t> cases[] = {{44100.9, 44100}, {22050.0, 22050}, {1e12, 4294967295u}};
  for (auto [rate, stored] : cases) {
    const fs::path p = dir_ / "rate.wav";
    ASSERT_EQ(wav_write(p, std::vector<std::vector<float>>{{0.0f}}, rate), std::nullopt);
    EXPECT_EQ(u32(read_bytes(p), 24), stored) << rate;
  }
}

TEST_F(WavTest, CreatesMissingFoldersAndReplacesAnExistingFile) {
  const fs::path p = dir_ / "a" / "b" / "c" / "take.wav";
  ASSERT_EQ(wav_write(p, std::vector<std::vector<float>>{{0.1f, 0.2f}}, 48000.0), std::nullopt);
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  EXPECT_EQ(read_bytes(p).size(), 74u);
  // The second take is one frame shorter; any bytes left over from the first would keep the size
  // at 74 instead of 71.
  ASSERT_EQ(wav_write(p, std::vector<std::vector<float>>{{0.1f}}, 48000.0), std::nullopt);
  EXPECT_EQ(read_bytes(p).size(), 71u) << "an existing file is truncated";
}

// A render to a full disk: the write fails part-way, the sentence says why, and neither a partial file
// under the real name nor one beside it is left; a file already there stays as it was.
TEST_F(WavTest, AWriteThatFailsPartWayLeavesNoPartialFile) {
  const std::vector<std::vector<float>> long_stereo(2, std::vector<float>(96000, 0.25f));  // 576 KB of data
  const fs::path fresh = dir_ / "render.wav";
  const fs::path kept = dir_ / "kept.wav";
  ASSERT_EQ(wav_write(kept, std::vector<std::vector<float>>{{0.5f, -0.5f}}, 48000.0), std::nullopt);
  const Bytes before = read_bytes(kept);
  std::optional<std::string> fresh_error, kept_error;
  {
    // The limit, 65536 bytes, lies well inside the 576000 of data, so the writer fails after some
    // of it is out. The inner block confines it to the two writes, and the errors are declared
    // outside to outlive it.
    test::FileSizeLimit limit(64 * 1024);
    fresh_error = wav_write(fresh, long_stereo, 48000.0);
    kept_error = wav_write(kept, long_stereo, 48000.0);
  }
  ASSERT_TRUE(fresh_error.has_value());
  // rfind with position 0 can match only at the start, so this checks how the sentence begins; its
  // end is left open.
  EXPECT_EQ(
      fresh_error->rfind("cannot write " + fresh.string() + ": the file would grow past the largest file", 0),
      0u)
      << *fresh_error;
  // The system's own text for the error must not be pasted behind the explanation.
  EXPECT_EQ(fresh_error->find("File too large"), std::string::npos) << *fresh_error;
  ASSERT_TRUE(kept_error.has_value());
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(read_bytes(kept), before);
  std::vector<std::string> names;
  // Listing the folder also catches a temporary file under a name the test could not guess.
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.wav"});
}

TEST_F(WavTest, FailuresAreReportedAsText) {
  write_bytes(dir_ / "plain-file", {1, 2, 3});
  const std::vector<std::vector<float>> one{{0.0f}};
  const auto dir_as_file = wav_write(dir_, one, 48000.0);
  ASSERT_TRUE(dir_as_file.has_value());
  EXPECT_FALSE(dir_as_file->empty());
  const auto under_file = wav_write(dir_ / "plain-file" / "x.wav", one, 48000.0);
  ASSERT_TRUE(under_file.has_value());
  EXPECT_FALSE(under_file->empty());
  EXPECT_FALSE(fs::exists(dir_ / "plain-file" / "x.wav"));
  EXPECT_TRUE(wav_write(dir_ / "none.wav", std::vector<std::vector<float>>{}, 48000.0).has_value());
  // Channel 1 has one frame where channel 0 has three. The message names the channel by its
  // zero-based index, and the refusal has to leave no file behind.
  const auto short_channel =
      wav_write(dir_ / "short.wav", std::vector<std::vector<float>>{{0, 0, 0}, {0}}, 48000.0);
  ASSERT_TRUE(short_channel.has_value());
  EXPECT_NE(short_channel->find("channel 1"), std::string::npos) << *short_channel;
  EXPECT_FALSE(fs::exists(dir_ / "short.wav"));
}

TEST_F(WavTest, FileLargerThanTheBufferRoundTrips) {
  // This makes 60042 bytes of data. The two channels carry different signals, so swapped or
  // shifted samples would show.
  std::vector<std::vector<float>> ch(2, std::vector<float>(10007));
  for (size_t n = 0; n < ch[0].size(); ++n) {
    ch[0][n] = static_cast<float>(std::sin(0.001 * static_cast<double>(n)));
    ch[1][n] = static_cast<float>(-0.5 * std::cos(0.0037 * static_cast<double>(n)));
  }
  const fs::path p = dir_ / "big.wav";
  ASSERT_EQ(wav_write(p, ch, 96000.0), std::nullopt);
  auto result = wav_read(p);
  // The streamed std::get runs only when the assertion fails, and then the variant does hold the
  // message; evaluated on success it would throw.
  ASSERT_TRUE(std::holds_alternative<WavData>(result)) << std::get<std::string>(result);
  const WavData& d = std::get<WavData>(result);
  EXPECT_EQ(d.sample_rate, 96000.0);
  ASSERT_EQ(d.channels.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(d.channels[c].size(), ch[c].size());
    // The two scales differ: 1.0 is stored as 8388607 and read as 8388607 / 8388608, one step low.
    // With half a step of rounding the error stays within 1.5 steps, so two are allowed.
    for (size_t n = 0; n < ch[c].size(); ++n) {
      // 24-bit quantisation; our reader divides by 2^23, the writer multiplies by 2^23 - 1.
      ASSERT_NEAR(d.channels[c][n], ch[c][n], 2.0 / 8388608.0) << c << ":" << n;
    }
  }
}

// Returns what the command prints, without trailing line ends. A failed start gives an empty text
// and the exit status is dropped, so a failing tool shows only through missing output or a missing
// file.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// command -v prints something only for a tool the shell can find, so empty output means absent.
bool have(const char* tool) { return !run(std::string("command -v ") + tool + " 2>/dev/null").empty(); }

TEST_F(WavTest, SoxReadsTheFile) {
  if (!have("soxi") || !have("sox")) GTEST_SKIP() << "sox is not installed";
  std::vector<std::vector<float>> ch{{0.5f, -1.0f, 0.25f, 0.0f, 1.0f}, {-0.5f, 1.0f, -0.25f, 0.125f, -1.0f}};
  const fs::path p = dir_ / "sox.wav";
  ASSERT_EQ(wav_write(p, ch, 44100.0), std::nullopt);
  const std::string q = "'" + p.string() + "'";
  EXPECT_EQ(run("soxi -r " + q), "44100");
  EXPECT_EQ(run("soxi -c " + q), "2");
  EXPECT_EQ(run("soxi -s " + q), "5");
  EXPECT_EQ(run("soxi -b " + q), "24");
  EXPECT_EQ(run("soxi -e " + q), "Signed Integer PCM");
  // sox widens 24-bit samples to 32 bits by shifting them left by 8.
  const fs::path raw = dir_ / "out.raw";
  run("sox " + q + " -t raw -e signed -b 32 -L '" + raw.string() + "'");
  const Bytes r = read_bytes(raw);
  // Five frames, two channels, four bytes. Checked before the loop, because u32 would read beyond
  // a shorter buffer.
  ASSERT_EQ(r.size(), 5u * 2 * 4);
  // Interleaved, left before right, frame by frame; 0.125 * 8388607 is 1048575.875 and rounds to
  // 1048576.
  const int32_t expected[] = {4194304,  -4194304, -8388607, 8388607, 2097152,
                              -2097152, 0,        1048576,  8388607, -8388607};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(static_cast<int32_t>(u32(r, i * 4)) >> 8, expected[i]) << i;
}

TEST_F(WavTest, FfprobeReadsTheLayout) {
  if (!have("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const fs::path p = dir_ / "ff.wav";
  ASSERT_EQ(wav_write(p, std::vector<std::vector<float>>{std::vector<float>(480, 0.25f)}, 48000.0),
            std::nullopt);
  const std::string out =
      run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,channel_layout "
          "-of default=noprint_wrappers=1 '" +
          p.string() + "'");
  EXPECT_NE(out.find("codec_name=pcm_s24le"), std::string::npos) << out;
  EXPECT_NE(out.find("sample_rate=48000"), std::string::npos) << out;
  EXPECT_NE(out.find("channels=1"), std::string::npos) << out;
  // Front centre: marked front left, ffmpeg made a stereo file of it and would not convert it to AAC.
  EXPECT_NE(out.find("channel_layout=mono"), std::string::npos) << out;
  const fs::path st = dir_ / "ff2.wav";
  ASSERT_EQ(wav_write(st, std::vector<std::vector<float>>(2, std::vector<float>(480, 0.25f)), 48000.0),
            std::nullopt);
  const std::string out2 =
      run("ffprobe -v error -show_entries stream=channel_layout -of default=noprint_wrappers=1 '" +
          st.string() + "'");
  EXPECT_EQ(out2, "channel_layout=stereo");
}

// A plain (non-extensible) header for the reader tests.
Bytes plain_wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
                const Bytes& extra_chunk = {}) {
  // Builds RIFF, WAVE, the optional extra chunk, a 16-byte format chunk and the data, in this
  // order. Without the extra chunk the header takes 44 bytes, with block align at 32 and the data
  // tag at 36; tests that damage a file rely on these offsets.
  Bytes b;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // Placeholder: the size is known only once everything is appended, and is filled in at the end.
  put32(0);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), extra_chunk.begin(), extra_chunk.end());
  b.insert(b.end(), {'f', 'm', 't', ' '});
  put32(16);
  put16(tag);
  put16(channels);
  put32(rate);
  put32(rate * channels * bits / 8);
  put16(static_cast<uint16_t>(channels * bits / 8));
  put16(bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

// Copies the object's memory as it lies, which is the byte order WAV needs on a little-endian
// machine only.
Bytes le_bytes(const void* p, size_t n) {
  const auto* c = static_cast<const uint8_t*>(p);
  return Bytes(c, c + n);
}

TEST_F(WavTest, ReaderDecodesEveryEncoding) {
  // Integers are divided by half their range: 16384 / 32768 = 0.5. The stereo case interleaves
  // these four, so its first channel is the first and third value, 0.5 and 32767 / 32768.
  const int16_t s16[] = {16384, -32768, 32767, 0};
  const int32_t s32[] = {1073741824, INT32_MIN};
  const float f32[] = {0.75f, -0.125f};
  const double f64[] = {-0.5, 0.25};
  // The size field says 3 but four bytes follow; a reader that skips only three would look for the
  // next tag one byte early.
  const Bytes odd_chunk = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size, padded
  struct Case {
    const char* what;
    Bytes file;
    size_t channels;
    std::vector<float> first_channel;
  };
  const Case cases[] = {
      {"pcm16 stereo",
       plain_wav(1, 2, 22050, 16, le_bytes(s16, sizeof s16)),
       2,
       {0.5f, 1.0f - 1.0f / 32768.0f}},
      {"pcm24 mono", plain_wav(1, 1, 22050, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}), 1, {0.5f, -1.0f}},
      {"pcm32 mono", plain_wav(1, 1, 22050, 32, le_bytes(s32, sizeof s32)), 1, {0.5f, -1.0f}},
      {"float32 mono", plain_wav(3, 1, 22050, 32, le_bytes(f32, sizeof f32)), 1, {0.75f, -0.125f}},
      {"float64 mono", plain_wav(3, 1, 22050, 64, le_bytes(f64, sizeof f64)), 1, {-0.5f, 0.25f}},
      {"odd chunk first",
       plain_wav(3, 1, 22050, 32, le_bytes(f32, sizeof f32), odd_chunk),
       1,
       {0.75f, -0.125f}},
  };
  for (const Case& tc : cases) {
    const fs::path p = dir_ / "in.wav";
    write_bytes(p, tc.file);
    auto result = wav_read(p);
    ASSERT_TRUE(std::holds_alternative<WavData>(result)) << tc.what << ": " << std::get<std::string>(result);
    const WavData& d = std::get<WavData>(result);
    EXPECT_EQ(d.sample_rate, 22050.0) << tc.what;
    ASSERT_EQ(d.channels.size(), tc.channels) << tc.what;
    // Exact comparison holds because each expected value fits a float without rounding.
    EXPECT_EQ(d.channels[0], tc.first_channel) << tc.what;
  }
}

TEST_F(WavTest, ReaderReadsFilesMadeBySox) {
  if (!have("sox")) GTEST_SKIP() << "sox is not installed";
  const std::pair<const char*, int> formats[] = {{"-e signed -b 16", 16},
                                                 {"-e floating-point -b 32", 32},
                                                 {"-e floating-point -b 64", 64},
                                                 {"-e signed -b 24", 24}};
  for (auto [args, bits] : formats) {
    const fs::path p = dir_ / ("sox" + std::to_string(bits) + ".wav");
    // -n takes no input file; synth makes the tone, and three channels test an interleaving other
    // than mono or stereo.
    run(std::string("sox -n -r 22050 -c 3 ") + args + " '" + p.string() +
        "' synth 0.01 sine 441 2>/dev/null");
    auto result = wav_read(p);
    ASSERT_TRUE(std::holds_alternative<WavData>(result)) << args << ": " << std::get<std::string>(result);
    const WavData& d = std::get<WavData>(result);
    EXPECT_EQ(d.sample_rate, 22050.0);
    ASSERT_EQ(d.channels.size(), 3u) << args;
    ASSERT_EQ(d.channels[0].size(), 220u) << args;  // 220.5 frames, cut to whole ones
    // sox's own conversion of the same file to interleaved float is the reference.
    const fs::path raw = dir_ / "ref.raw";
    run("sox '" + p.string() + "' -t raw -e floating-point -b 32 -L '" + raw.string() + "'");
    const Bytes r = read_bytes(raw);
    ASSERT_EQ(r.size(), 220u * 3 * 4) << args;
    double peak = 0.0;
    for (size_t n = 0; n < 220; ++n) {
      for (size_t c = 0; c < 3; ++c) {
        float ref;
        std::memcpy(&ref, r.data() + (n * 3 + c) * 4, 4);
        ASSERT_NEAR(d.channels[c][n], ref, 1e-6) << args << " frame " << n << " channel " << c;
        peak = std::max(peak, std::abs(static_cast<double>(ref)));
      }
    }
    EXPECT_GT(peak, 0.5) << "the reference must not be silence";
  }
}

TEST_F(WavTest, ReaderRefusesBrokenFilesWithASentence) {
  const float f32[] = {0.5f};
  Bytes no_data = plain_wav(3, 1, 48000, 32, le_bytes(f32, sizeof f32));
  // With four data bytes the file is 48 long, so this is offset 36, the first letter of the data
  // tag.
  no_data[no_data.size() - 12] = 'x';  // rename the data chunk
  Bytes zero_rate = plain_wav(1, 1, 0, 16, {0, 0});
  Bytes bad_align = plain_wav(1, 2, 48000, 16, {0, 0, 0, 0});
  // This is the low byte of the block align, which plain_wav set to 2 * 16 / 8 = 4.
  bad_align[32] = 3;
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "not a WAV file: "},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a WAV file: "},
      {"RIFF but not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAV file: "},
      {"no format", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "without a format chunk"},
      {"no data", no_data, "without a data chunk"},
      {"ADPCM", plain_wav(2, 1, 48000, 4, {0, 0}), "unsupported WAV encoding (format 2, 4 bits)"},
      {"12-bit PCM", plain_wav(1, 1, 48000, 12, {0, 0}), "unsupported WAV encoding (format 1, 12 bits)"},
      {"zero rate", zero_rate, "sample rate 0"},
      {"block align", bad_align, "block align 3"},
  };
  for (const Case& tc : cases) {
    const fs::path p = dir_ / "broken.wav";
    write_bytes(p, tc.file);
    auto result = wav_read(p);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << tc.what;
    const std::string& e = std::get<std::string>(result);
    EXPECT_NE(e.find(tc.message), std::string::npos) << tc.what << ": " << e;
    EXPECT_NE(e.find(p.string()), std::string::npos) << tc.what << ": " << e;
  }
  auto missing = wav_read(dir_ / "missing.wav");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("missing.wav"), std::string::npos);
}

TEST_F(WavTest, BytesInMemoryReadAsTheFileAndNameTheGivenName) {
  const float f32[] = {0.5f, -0.25f};
  const Bytes good = plain_wav(3, 1, 22050, 32, le_bytes(f32, sizeof f32));
  const fs::path p = dir_ / "in.wav";
  write_bytes(p, good);
  auto from_file = wav_read(p);
  auto from_memory = wav_read_bytes(good, "take one");
  ASSERT_TRUE(std::holds_alternative<WavData>(from_memory));
  ASSERT_TRUE(std::holds_alternative<WavData>(from_file));
  EXPECT_EQ(std::get<WavData>(from_memory).channels, std::get<WavData>(from_file).channels);
  EXPECT_EQ(std::get<WavData>(from_memory).channels[0], (std::vector<float>{0.5f, -0.25f}));

  // Twelve bytes are the RIFF tag, the size and WAVE, so the reader runs out before the first
  // chunk.
  const Bytes broken(good.begin(), good.begin() + 12);
  auto refused = wav_read_bytes(broken, "take one");
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "WAV file without a format chunk: take one");
}

TEST_F(WavTest, ReaderKeepsWholeFramesOfATruncatedFile) {
  std::vector<std::vector<float>> ch(2, std::vector<float>(100, 0.5f));
  const fs::path p = dir_ / "cut.wav";
  ASSERT_EQ(wav_write(p, ch, 48000.0), std::nullopt);
  Bytes b = read_bytes(p);
  // The header still promises 600 data bytes while 64 remain; the reader has to go by what is
  // there, 64 / 6 = 10 whole frames.
  b.resize(68 + 10 * 6 + 4);  // ten frames and part of the eleventh
  write_bytes(p, b);
  auto result = wav_read(p);
  ASSERT_TRUE(std::holds_alternative<WavData>(result));
  EXPECT_EQ(std::get<WavData>(result).channels[0].size(), 10u);
}

}  // namespace
}  // namespace vq
