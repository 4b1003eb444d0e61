// audio_open over every accepted container and codec, made at test time with ffmpeg and sox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "tests/engine/assets/fixtures.h"
#include "tests/support/wav_bytes.h"

namespace vq {
namespace {

using test::TempDir;

// Writes audio files into temporary directories with ffmpeg, sox or bytes built by hand, decodes
// them, and compares the result with the signal or sentence expected. Tables of cases feed
// parameterised tests: each test makes its own directory and file, so the tests depend on no order
// among themselves. The same file is mostly put through several entry points, namely audio_open,
// audio_open_memory and audio_probe, which have to agree on the samples or on the refusal. Where a
// converter cannot write a format the test is skipped, while a failure to write the raw input
// counts as a failure. Later tests cover limits of memory, time and length, damaged or oddly laid
// out files, and parallel calls.
enum class Tool { Ffmpeg, Sox };

// One row gives both the recipe for a file and how strictly its decoding is judged. The tone level
// is checked on all rows, the sample-by-sample comparison just where max_err is zero or more.
struct FormatCase {
  const char* name;
  const char* file;  // output file name; its extension picks the container for the tools
  Tool tool;
  std::vector<std::string> args;
  // The decoder is expected to return at most two channels, so a row with 6 here must decode to 2.
  size_t channels;  // channels written
  int rate;
  double max_err;  // largest sample difference allowed, or < 0 for a codec checked by tone only
  double len_tol;  // frames the decoded length may differ by
};

// gtest finds this by argument-dependent lookup and prints the case name; without it a failing
// case would be shown as a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The format test scales this by the row's rate to keep the duration: at 8000 Hz it becomes 66150
// * 8000 / 44100 = 12000 frames.
constexpr size_t kFrames = 66150;  // 1.5 s at 44100 Hz
// One 16-bit step, 1/32768 or about 3.05e-5, plus one percent so that a difference of exactly one
// step does not fail on rounding.
constexpr double k16 = 1.0 / 32768.0 * 1.01;
// The same allowance for a 24-bit step, 1/8388608 or about 1.2e-7.
constexpr double k24 = 1.0 / 8388608.0 * 1.01;

// The table is built on the first call and then returned by reference. A max_err of 0.0 demands
// bit-exact floats, as for pcm_f32le, while -1 turns the sample comparison off for lossy codecs,
// whose output is not the input. Block codecs may add padding or delay, hence the frames in
// len_tol: an AAC frame holds 1024 samples, so 1100 allows about one extra frame and 2100 about
// two.
const std::vector<FormatCase>& format_cases() {
  static const std::vector<FormatCase> cases = {
      {"wav_s16_stereo", "a.wav", Tool::Ffmpeg, {"-c:a", "pcm_s16le"}, 2, 44100, k16, 0},
      {"wav_s24_mono", "a.wav", Tool::Ffmpeg, {"-c:a", "pcm_s24le"}, 1, 48000, k24, 0},
      {"wav_f32_stereo", "a.wav", Tool::Ffmpeg, {"-c:a", "pcm_f32le"}, 2, 44100, 0.0, 0},
      {"wav_u8_mono", "a.wav", Tool::Ffmpeg, {"-c:a", "pcm_u8"}, 1, 22050, 1.0 / 128 * 1.01, 0},
      {"wav_s16_5_1", "a.wav", Tool::Ffmpeg, {"-c:a", "pcm_s16le"}, 6, 44100, k16, 0},
      {"wav_mulaw_mono", "a.wav", Tool::Sox, {"-e", "u-law"}, 1, 8000, 0.02, 0},
      {"wav_alaw_stereo", "a.wav", Tool::Sox, {"-e", "a-law"}, 2, 8000, 0.02, 0},
      {"wav_ima_adpcm_mono", "a.wav", Tool::Sox, {"-e", "ima-adpcm"}, 1, 22050, 0.05, 1024},
      {"wav_ms_adpcm_stereo", "a.wav", Tool::Sox, {"-e", "ms-adpcm"}, 2, 22050, 0.05, 1024},
      {"aiff_s16_stereo", "a.aiff", Tool::Ffmpeg, {"-c:a", "pcm_s16be"}, 2, 44100, k16, 0},
      {"aifc_f32_mono", "a.aifc", Tool::Sox, {"-e", "floating-point", "-b", "32"}, 1, 44100, 1e-7, 0},
      {"caf_s24_stereo", "a.caf", Tool::Ffmpeg, {"-c:a", "pcm_s24le"}, 2, 96000, k24, 0},
      {"flac_s16_stereo", "a.flac", Tool::Ffmpeg, {"-c:a", "flac"}, 2, 44100, k16, 0},
      {"flac_s24_mono", "a.flac", Tool::Sox, {"-b", "24"}, 1, 48000, k24, 0},
      {"flac_5_1", "a.flac", Tool::Ffmpeg, {"-c:a", "flac"}, 6, 48000, k16, 0},
      {"m4a_alac_stereo", "a.m4a", Tool::Ffmpeg, {"-c:a", "alac", "-sample_fmt", "s16p"}, 2, 44100, k16, 0},
      {"caf_alac_mono", "a.caf", Tool::Ffmpeg, {"-c:a", "alac", "-sample_fmt", "s16p"}, 1, 44100, k16, 0},
      {"mkv_flac_stereo", "a.mkv", Tool::Ffmpeg, {"-c:a", "flac"}, 2, 44100, k16, 0},
      {"ogg_flac_mono", "a.oga", Tool::Ffmpeg, {"-c:a", "flac"}, 1, 44100, k16, 0},
      {"mp3_stereo", "a.mp3", Tool::Ffmpeg, {"-c:a", "libmp3lame", "-b:a", "192k"}, 2, 44100, -1, 600},
      {"mp3_mono_32k", "a.mp3", Tool::Ffmpeg, {"-c:a", "libmp3lame", "-b:a", "96k"}, 1, 32000, -1, 600},
      {"mp2_stereo", "a.mp2", Tool::Ffmpeg, {"-c:a", "mp2", "-b:a", "256k"}, 2, 48000, -1, 1200},
      {"ogg_vorbis_stereo", "a.ogg", Tool::Ffmpeg, {"-c:a", "libvorbis", "-q:a", "5"}, 2, 44100, -1, 600},
      {"ogg_vorbis_5_1", "a.ogg", Tool::Ffmpeg, {"-c:a", "libvorbis", "-q:a", "5"}, 6, 48000, -1, 600},
      {"webm_vorbis_stereo", "a.webm", Tool::Ffmpeg, {"-c:a", "libvorbis", "-q:a", "5"}, 2, 48000, -1, 600},
      {"m4a_aac_stereo", "a.m4a", Tool::Ffmpeg, {"-c:a", "aac", "-b:a", "192k"}, 2, 44100, -1, 1100},
      {"m4a_aac_5_1", "a.m4a", Tool::Ffmpeg, {"-c:a", "aac", "-b:a", "384k"}, 6, 48000, -1, 1100},
      {"adts_aac_mono", "a.aac", Tool::Ffmpeg, {"-c:a", "aac", "-b:a", "128k"}, 1, 44100, -1, 2100},
  };
  return cases;
}

class AudioOpenFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioOpenFormat, DecodesChannelsRateLengthAndSamples) {
  const FormatCase& fc = GetParam();
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The multiplication comes before the division, since 8000 / 44100 alone would be zero in
  // integers.
  const size_t frames = kFrames * static_cast<size_t>(fc.rate) / 44100;
  const auto src = test::make_tones(fc.channels, frames, fc.rate);
  ASSERT_TRUE(test::write_raw_f32(dir / "in.raw", src));
  const auto file = dir / fc.file;
  const bool made = fc.tool == Tool::Ffmpeg
                        ? test::ffmpeg_from_raw(dir / "in.raw", fc.channels, fc.rate, fc.args, file)
                        : test::sox_from_raw(dir / "in.raw", fc.channels, fc.rate, fc.args, file);
  // A converter may be built without some encoder, which says nothing about the decoder, so the
  // case is skipped rather than failed.
  if (!made) GTEST_SKIP() << "this converter build cannot write " << fc.name;

  const auto got = audio_open(file);
  ASSERT_TRUE(got.ok()) << got.error();
  const DecodedAudio& a = *got;
  // A six-channel file must come back as its first two channels: the loop below compares output
  // channel c with source channel c, so for a lossless file a mix of all six would fail there.
  ASSERT_EQ(a.channels.size(), std::min<size_t>(fc.channels, 2));
  EXPECT_EQ(a.sample_rate, fc.rate);
  // Both channels must have one length, because the length check below reads channel 0 alone.
  for (const auto& ch : a.channels) EXPECT_EQ(ch.size(), a.channels[0].size());
  const double len = static_cast<double>(a.channels[0].size());
  EXPECT_NEAR(len, static_cast<double>(frames), fc.len_tol);

  for (size_t c = 0; c < a.channels.size(); ++c) {
    const auto& out = a.channels[c];
    if (fc.max_err >= 0.0) {
      // Sample by sample against the known signal; a channel mix-up or wrong scaling shows at once.
      const size_t n = std::min(out.size(), frames);
      double worst = 0.0;
      size_t at = 0;
      // Runs over the frames both signals have, as the ADPCM rows may decode to a length up to
      // 1024 frames off.
      for (size_t i = 0; i < n; ++i) {
        const double d = std::fabs(static_cast<double>(out[i]) - src[c][i]);
        // Keeps the frame of the largest error along with its size, so the failure message points
        // to where the signals part.
        if (d > worst) worst = d, at = i;
      }
      EXPECT_LE(worst, fc.max_err) << "channel " << c << " frame " << at;
    }
    // Every codec keeps each channel's own tone at its level.
    const size_t lo = 4096, hi = std::min(out.size(), frames) - 4096;
    // The window leaves out 4096 frames at each end, where encoder delay and padding disturb a
    // lossy codec's tone. The shortest signal, 12000 frames at 8000 Hz, still leaves frames 4096
    // to 7904. A much shorter kFrames would make the unsigned upper bound wrap round.
    const double own = test::tone_amplitude(
        out, {.rate = static_cast<double>(fc.rate), .hz = test::tone_hz(c), .from = lo, .to = hi});
    // Rows with a sample comparison must hold the level within 2 percent, the tone-only rows
    // within 10.
    EXPECT_NEAR(own, test::kToneAmp, (fc.max_err >= 0.0 ? 0.02 : 0.1) * test::kToneAmp) << "channel " << c;
    // Channel 0 is searched for the tone of channel 1, and channel 1 for that of channel 0, which
    // reveals swapped or blended channels. A mono file has no second tone to look for.
    const size_t other = c == 0 ? 1 : 0;
    if (fc.channels > 1) {
      EXPECT_LT(
          test::tone_amplitude(
              out, {.rate = static_cast<double>(fc.rate), .hz = test::tone_hz(other), .from = lo, .to = hi}),
          0.02)
          << "channel " << c;
    }
  }
}

// A file already in memory goes through the same probing and decoding: the same samples and rate.
TEST_P(AudioOpenFormat, MemoryDecodesAsTheFile) {
  const FormatCase& fc = GetParam();
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(test::write_raw_f32(dir / "in.raw", test::make_tones(fc.channels, 22050, fc.rate)));
  const auto file = dir / fc.file;
  const bool made = fc.tool == Tool::Ffmpeg
                        ? test::ffmpeg_from_raw(dir / "in.raw", fc.channels, fc.rate, fc.args, file)
                        : test::sox_from_raw(dir / "in.raw", fc.channels, fc.rate, fc.args, file);
  if (!made) GTEST_SKIP() << "this converter build cannot write " << fc.name;
  const auto from_file = audio_open(file);
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  const std::string bytes = test::read_bytes(file);
  // The bytes are passed by pointer and size, so the string has to outlive the call. The bare file
  // name goes along because some refusals quote it.
  const auto from_memory =
      audio_open_memory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, file.filename());
  ASSERT_TRUE(from_memory.ok()) << from_memory.error();
  EXPECT_EQ(from_memory->sample_rate, from_file->sample_rate);
  // Exact equality is asked even of lossy codecs: both routes decode the same bytes, so no
  // tolerance is due.
  EXPECT_EQ(from_memory->channels, from_file->channels);
}

// The probe accepts every file that decodes.
TEST_P(AudioOpenFormat, ProbeAcceptsIt) {
  const FormatCase& fc = GetParam();
  TempDir dir;
  ASSERT_TRUE(test::write_raw_f32(dir / "in.raw", test::make_tones(fc.channels, 22050, fc.rate)));
  const auto file = dir / fc.file;
  const bool made = fc.tool == Tool::Ffmpeg
                        ? test::ffmpeg_from_raw(dir / "in.raw", fc.channels, fc.rate, fc.args, file)
                        : test::sox_from_raw(dir / "in.raw", fc.channels, fc.rate, fc.args, file);
  if (!made) GTEST_SKIP() << "this converter build cannot write " << fc.name;
  // An empty optional from the probe means it has no objection; otherwise it holds the sentence of
  // refusal.
  EXPECT_EQ(audio_probe(file), std::nullopt);
}

// gtest takes letters, digits and underscores in these names and needs them unique, so the name of
// a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Formats, AudioOpenFormat, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that must be refused. It comes from ffmpeg when ffmpeg_args is filled and from the
// literal bytes otherwise.
struct RefusalCase {
  const char* name;
  const char* file;
  std::vector<std::string> ffmpeg_args;  // empty: the bytes below are the file
  std::string bytes;
  // Compared with the start of the error alone, so a row can stop before a part of the sentence it
  // does not want to fix.
  std::string expect_prefix;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A RIFF/WAVE header for 16-bit mono 44100 Hz whose data chunk holds nothing.
std::string empty_wav() {
  std::string h = "RIFF";
  // Appends the lowest byte first, as RIFF stores numbers: 44100 is 0xAC44 and is written as 44 AC
  // 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The RIFF size counts what follows it: 4 bytes of \"WAVE\", 24 of format chunk and 8 of data
  // header make 36, with no samples.
  u32(36);
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  // Bytes per second, which must fit the other fields: 44100 frames of 2 bytes are 88200.
  u32(88200);
  u16(2);
  u16(16);
  h += "data";
  u32(0);
  return h;
}

class AudioOpenRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Writes the case's file: its bytes, or a tone through ffmpeg.
enum class Made { Yes, NoConverter, RawFailed };
// The three results keep the causes apart for the callers: NoConverter skips the test, while
// RawFailed fails it because the input itself could not be written.
Made made_refusal_file(const RefusalCase& rc, const TempDir& dir, const std::filesystem::path& file) {
  // The choice rests on the arguments, not on the bytes, so a row with both empty writes a file of
  // zero length, as \"empty_file\" needs.
  if (rc.ffmpeg_args.empty()) {
    test::write_bytes(file, rc.bytes);
    return Made::Yes;
  }
  if (!test::write_raw_f32(dir / "in.raw", test::make_tones(2, 22050, 44100))) return Made::RawFailed;
  return test::ffmpeg_from_raw(dir / "in.raw", 2, 44100, rc.ffmpeg_args, file) ? Made::Yes
                                                                               : Made::NoConverter;
}

TEST_P(AudioOpenRefusal, SaysWhy) {
  const RefusalCase& rc = GetParam();
  TempDir dir;
  const auto file = dir / rc.file;
  const Made made = made_refusal_file(rc, dir, file);
  ASSERT_NE(made, Made::RawFailed);
  if (made == Made::NoConverter) GTEST_SKIP() << "this converter build cannot write " << rc.name;
  const auto got = audio_open(file);
  ASSERT_FALSE(got.ok());
  // Searching backwards from position 0 can match at the very start and nowhere else, so a result
  // of 0 means that the error begins with the prefix.
  EXPECT_EQ(got.error().rfind(rc.expect_prefix, 0), 0u) << got.error();
}

TEST_P(AudioOpenRefusal, MemorySaysTheSameAsTheFile) {
  const RefusalCase& rc = GetParam();
  TempDir dir;
  const auto file = dir / rc.file;
  const Made made = made_refusal_file(rc, dir, file);
  ASSERT_NE(made, Made::RawFailed);
  if (made == Made::NoConverter) GTEST_SKIP() << "this converter build cannot write " << rc.name;
  const std::string bytes = test::read_bytes(file);
  // The name must be the one the file has on disk, since the two sentences are compared whole and
  // several of them contain it.
  const auto got =
      audio_open_memory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, file.filename());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), audio_open(file).error());
}

// The probe refuses with the decoder's own sentence, except for a file whose samples only the decoding
// can find missing: that one passes the probe and is refused by the decoding.
TEST_P(AudioOpenRefusal, ProbeSaysTheSameBeforeDecoding) {
  const RefusalCase& rc = GetParam();
  TempDir dir;
  const auto file = dir / rc.file;
  const Made made = made_refusal_file(rc, dir, file);
  ASSERT_NE(made, Made::RawFailed);
  if (made == Made::NoConverter) GTEST_SKIP() << "this converter build cannot write " << rc.name;
  const auto refused = audio_probe(file);
  if (rc.expect_prefix == "file decoded to zero samples") {
    EXPECT_EQ(refused, std::nullopt);
    return;
  }
  // An empty optional never equals a string, so a probe that wrongly accepts the file fails here
  // too.
  EXPECT_EQ(refused, audio_open(file).error());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AudioOpenRefusal,
    ::testing::Values(
        RefusalCase{"empty_file", "empty.wav", {}, "", "unsupported audio file: end of stream"},
        RefusalCase{"text_named_wav",
                    "notes.wav",
                    {},
                    "These are my notes about the mix, not audio at all.\n",
                    "unsupported audio file: unsupported feature: "},
        RefusalCase{
            "sun_au", "a.au", {"-c:a", "pcm_s16be"}, "", "unsupported audio file: unsupported feature: "},
        RefusalCase{
            "wave64", "a.w64", {"-c:a", "pcm_s16le"}, "", "unsupported audio file: unsupported feature: "},
        RefusalCase{
            "wavpack", "a.wv", {"-c:a", "wavpack"}, "", "unsupported audio file: unsupported feature: "},
        RefusalCase{"ogg_opus",
                    "a.opus",
                    {"-c:a", "libopus"},
                    "",
                    "no decoder: a.opus: its audio is stored as Opus (Opus Interactive Audio Codec), which "
                    "cannot be played here; convert it"},
        RefusalCase{"webm_opus",
                    "a.webm",
                    {"-c:a", "libopus"},
                    "",
                    "no decoder: a.webm: its audio is stored as Opus (Opus Interactive Audio Codec), which "
                    "cannot be played here; convert it"},
        RefusalCase{"wav_yamaha_adpcm",
                    "a.wav",
                    {"-c:a", "adpcm_yamaha"},
                    "",
                    "no decoder: a.wav: its audio is stored as ADPCM Yamaha, which cannot be played here"},
        // A format tag no decoder knows reads as the library's codec "none": the sentence says what that
        // means instead.
        RefusalCase{"wav_bogus_format_tag",
                    "bogus.wav",
                    {},
                    test::wav_with_header({.tag = 0x1234}, 4096),
                    "no decoder: bogus.wav: it declares an audio format that no decoder here knows"},
        RefusalCase{"wav_without_samples", "silent.wav", {}, empty_wav(), "file decoded to zero samples"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file too big for the memory left fails with a sentence: the decoder's bad_alloc went through and
// ended the host from whichever thread decoded. The child process runs under an address-space limit
// 512 MiB over what it uses; the file would decode to 1.2 GB of floats.
TEST(AudioOpen, AFileTooBigForTheMemoryLeftFailsWithASentence) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space a limit would cut";
#else
  TempDir dir;
  const std::filesystem::path path = dir.path() / "long.wav";
  // 600 MiB of 16-bit samples are 314,572,800 values, and as 4-byte floats they need twice the
  // space of the file, well over the 512 MiB the child is given.
  constexpr size_t kData = size_t{600} << 20;
  {
    std::string head = test::wav_with_header({.tag = 1, .channels = 2, .rate = 48000, .bits = 16}, 0);
    // The header was made for no samples, so both sizes are overwritten. This one, the RIFF size
    // at offset 4, becomes 0x7FFFFFFF, which is more than the file holds; the explicit length 4
    // copies exactly the four bytes.
    head.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
    const uint32_t data = kData;
    // The data size at offset 40 gets the true 600 MiB, copied in the byte order of the machine,
    // which has to be little-endian to match RIFF.
    head.replace(40, 4, reinterpret_cast<const char*>(&data), 4);
    std::ofstream(path, std::ios::binary) << head;
    std::filesystem::resize_file(path, head.size() + kData);  // zeros, and sparse: nothing to write
  }
  // The limit is set in a child, because it would otherwise stay in force for the tests that run
  // after this one in the same process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    // The first field of statm is the total size of the process's address space in pages, the same
    // quantity that RLIMIT_AS bounds.
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // The limit starts from what is already mapped, as a fixed figure could lie below the present
    // use and make the first allocation fail before decoding begins.
    const rlimit limit{used + (rlim_t{512} << 20), used + (rlim_t{512} << 20)};
    // Exit code 3 marks a failed setup, so it cannot be mistaken for a result of the decoder. The
    // child leaves through _exit, which skips the exit handlers and gtest reporting inherited from
    // the parent.
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      const Result<DecodedAudio> got = audio_open(path);
      // 0 stands for a refusal with the exact out-of-memory sentence, and 1 for a successful
      // decode or another error.
      _exit(!got && got.error() == kAudioNoMemory ? 0 : 1);
    } catch (...) {
      _exit(2);  // what reached a thread's top ended the host
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An exception that leaves a decoding thread calls std::terminate, which the catch above cannot
  // intercept. The child then dies by a signal instead of exiting, and this line reports which
  // one.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(AudioOpen, MissingFileNamesPathAndSystemError) {
  TempDir dir;
  const auto file = dir / "nowhere.flac";
  const auto got = audio_open(file);
  ASSERT_FALSE(got.ok());
  // The probe has to give the same sentence as the full open, so a caller can show either.
  EXPECT_EQ(audio_probe(file), got.error());
  EXPECT_EQ(got.error(), "cannot open " + file.string() +
                             ": there is no such file; check the name, or choose the file again");
}

// A sample chosen for a pad or a kit that is a named pipe is refused at once: the open never waits
// for a writer that will not come.
TEST(AudioOpen, ANamedPipeIsRefusedWithoutBlocking) {
  TempDir dir;
  const auto fifo = dir / "kick.wav";
  // Opening a pipe for reading normally waits until someone opens it for writing, and nothing here
  // does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The calls run on threads of their own so that the test can time them and go on if they block.
  auto probed = std::async(std::launch::async, [&] { return audio_probe(fifo); });
  auto opened = std::async(std::launch::async, [&] { return audio_open_capped(fifo, 10.0); });
  const bool prompt = probed.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                      opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!prompt) {
    // Frees a blocked open so the test can end.
    const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // An open for both reading and writing counts as the missing writer and wakes a blocked
    // reader; the pause keeps it open until those readers have gone on. Without this step the test
    // would hang at its end, since the destructor of a future from std::async waits for its task.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (unblock >= 0) ::close(unblock);
  }
  ASSERT_TRUE(prompt) << "the open blocked on the pipe";
  const std::string expected = "cannot open " + fifo.string() +
                               ": it is a named pipe (FIFO), not a file, and is never opened; "
                               "choose a regular file";
  // An accepting probe turns into an empty string here, which differs from the expected sentence
  // and fails.
  EXPECT_EQ(probed.get().value_or(""), expected);
  // A future gives up its result once, so the value is stored before it is checked twice.
  const auto got = opened.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), expected);
}

// Lossless fixture shared by the tests below: the stereo tones as 16-bit FLAC and WAV.
struct Lossless {
  TempDir dir;
  std::vector<std::vector<float>> src = test::make_tones(2, kFrames, 44100);
  // Tells whether all three files were written. A constructor returns no value and gtest's ASSERT
  // macros cannot be used in one, so each test has to check this flag first.
  bool ok = false;
  Lossless() {
    // The raw file must come first, because both conversions read it; the chain stops at the first
    // step that fails.
    ok = test::write_raw_f32(dir / "in.raw", src) &&
         test::ffmpeg_from_raw(dir / "in.raw", 2, 44100, {"-c:a", "flac"}, dir / "a.flac") &&
         test::ffmpeg_from_raw(dir / "in.raw", 2, 44100, {"-c:a", "pcm_s16le"}, dir / "a.wav");
  }
};

TEST(AudioOpen, ContentDecidesNotTheExtension) {
  Lossless fx;
  ASSERT_TRUE(fx.ok);
  // The copies carry a misleading extension, or none: \".wav\" counts as a name without an
  // extension for std::filesystem.
  std::filesystem::copy_file(fx.dir / "a.flac", fx.dir / "flac-named.mp3");
  std::filesystem::copy_file(fx.dir / "a.wav", fx.dir / "no_extension");
  std::filesystem::copy_file(fx.dir / "a.wav", fx.dir / ".wav");
  std::filesystem::copy_file(fx.dir / "a.wav", fx.dir / "wav-named.ogg");
  const std::pair<const char*, const char*> renamed[] = {
      {"flac-named.mp3", "a.flac"}, {"no_extension", "a.wav"}, {".wav", "a.wav"}, {"wav-named.ogg", "a.wav"}};
  for (const auto& [name, original] : renamed) {
    const auto ref = audio_open(fx.dir / original);
    ASSERT_TRUE(ref.ok()) << ref.error();
    const auto got = audio_open(fx.dir / name);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    // The reference is the same content under its proper name, so the samples must be identical,
    // not merely close.
    EXPECT_EQ(got->channels, ref->channels) << name;
    EXPECT_EQ(got->sample_rate, 44100.0) << name;
  }
}

TEST(AudioOpen, TruncatedFilesKeepWhatDecoded) {
  Lossless fx;
  ASSERT_TRUE(fx.ok);
  for (const char* name : {"a.wav", "a.flac"}) {
    const std::string bytes = test::read_bytes(fx.dir / name);
    const auto cut = fx.dir / (std::string("cut-") + name);
    // About 60 percent of the bytes are kept, plus 3 so that the cut does not fall on a sample
    // boundary.
    test::write_bytes(cut, bytes.substr(0, bytes.size() * 6 / 10 + 3));  // ends inside a frame
    const auto got = audio_open(cut);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    const size_t n = got->channels[0].size();
    // The bounds are 26460 and 52920 frames around the expected 39690. They are wide because FLAC
    // bytes are not spread evenly over time and a block cut in half is lost whole.
    EXPECT_GT(n, kFrames * 4 / 10) << name;
    EXPECT_LT(n, kFrames * 8 / 10) << name;
    for (size_t c = 0; c < 2; ++c) {
      double worst = 0.0;
      // What was decoded before the cut must still be correct, so each remaining frame is held to
      // one 16-bit step.
      for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(double(got->channels[c][i]) - fx.src[c][i]));
      EXPECT_LE(worst, k16) << name << " channel " << c;
    }
  }
}

TEST(AudioOpen, VideoTrackFirstStillDecodesTheAudio) {
  TempDir dir;
  ASSERT_TRUE(test::write_raw_f32(dir / "in.raw", test::make_tones(2, 44100, 44100)));
  const auto file = dir / "clip.mkv";
  // The generated picture is mapped first and the tones second, so a reader that simply took the
  // first track would find MJPEG. The raw input needs its format, rate and layout stated before
  // its -i, as it has no header.
  const bool made = test::run_tool({"ffmpeg",       "-nostdin",
                                    "-hide_banner", "-loglevel",
                                    "error",        "-y",
                                    "-f",           "lavfi",
                                    "-i",           "testsrc=size=64x48:rate=10:duration=1",
                                    "-f",           "f32le",
                                    "-ar",          "44100",
                                    "-ch_layout",   "stereo",
                                    "-i",           (dir / "in.raw").string(),
                                    "-map",         "0:v",
                                    "-map",         "1:a",
                                    "-c:v",         "mjpeg",
                                    "-c:a",         "flac",
                                    file.string()});
  if (!made) GTEST_SKIP() << "this converter build cannot write a video track";
  const auto got = audio_open(file);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->channels.size(), 2u);
  EXPECT_EQ(got->sample_rate, 44100.0);
  EXPECT_NEAR(static_cast<double>(got->channels[0].size()), 44100.0, 1.0);
  // Looking for the second tone in the second channel also shows that the stereo order survived.
  EXPECT_NEAR(
      test::tone_amplitude(got->channels[1], {.rate = 44100, .hz = test::tone_hz(1), .from = 0, .to = 44100}),
      test::kToneAmp, 0.01);
}

// An MP4's AAC keeps every frame of its audio: the container states its length in milliseconds, and a
// cut to it took up to a millisecond off the end of a file whose length was not a whole number of them.
TEST(AudioOpen, AnAacInMp4KeepsAllItsAudio) {
  TempDir dir;
  // Neither of the first two lengths is a whole number of milliseconds, nor is the third. 1000
  // frames at 44100 Hz last 22.68 ms, and a cut to 22 ms would leave about 970; 44123 frames cut
  // to 1000 ms would lose 23.
  for (const auto& [frames, rate] : {std::pair<size_t, int>{1000, 44100}, {44123, 44100}, {1024, 48000}}) {
    SCOPED_TRACE(frames);
    ASSERT_TRUE(test::write_raw_f32(dir / "in.raw", test::make_tones(1, frames, rate)));
    const auto file = dir / "a.m4a";
    if (!test::ffmpeg_from_raw(dir / "in.raw", 1, rate, {"-c:a", "aac"}, file))
      GTEST_SKIP() << "this converter build has no AAC encoder";
    const auto got = audio_open(file);
    ASSERT_TRUE(got.ok()) << got.error();
    // More frames than were written are fine, as AAC fills up its last block; fewer are not.
    EXPECT_GE(got->channels[0].size(), frames);
  }
}

// ADTS frames whose payloads are garbage: every packet is malformed, nothing decodes.
TEST(AudioOpen, EveryPacketMalformedDecodesToZeroSamples) {
  TempDir dir;
  ASSERT_TRUE(test::write_raw_f32(dir / "in.raw", test::make_tones(1, 44100, 44100)));
  const auto good = dir / "good.aac";
  if (!test::ffmpeg_from_raw(dir / "in.raw", 1, 44100, {"-c:a", "aac"}, good))
    GTEST_SKIP() << "this converter build has no AAC encoder";
  std::string bytes = test::read_bytes(good);
  size_t pos = 0, frames = 0;
  // Walks from frame to frame by the length each header states. At least 7 bytes, the smallest
  // ADTS header, must remain for it to be read.
  while (pos + 7 <= bytes.size()) {
    // The cast to unsigned char matters where char is signed: 0xFF would otherwise become a
    // negative number and spoil the comparisons and shifts.
    const auto b = [&](size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[pos + i]));
    };
    ASSERT_EQ(b(0), 0xFFu);
    // The mask checks the rest of the sync word and the two layer bits, and leaves out the bits
    // for the MPEG version and the checksum, which may differ between encoders.
    ASSERT_EQ(b(1) & 0xF6u, 0xF0u);
    // The length has 13 bits over three bytes and includes the header. With low bits 0 in byte 3,
    // 0x2E in byte 4 and 0x7F in byte 5 it is 46 * 8 + 3 = 371.
    const size_t len = ((b(3) & 0x3u) << 11) | (b(4) << 3) | (b(5) >> 5);
    // A length below the header size is malformed, and a zero would keep the loop at the same
    // place for ever.
    ASSERT_GE(len, 7u);
    // Overwriting starts after the 7 header bytes, so the frames can still be found and their
    // contents are what fails.
    for (size_t i = 7; i < len && pos + i < bytes.size(); ++i) bytes[pos + i] = static_cast<char>(0xFF);
    pos += len;
    ++frames;
  }
  // One second at 44100 Hz is about 43 frames of 1024 samples, so a count of ten or less means the
  // walk went wrong.
  ASSERT_GT(frames, 10u);
  const auto bad = dir / "bad.aac";
  test::write_bytes(bad, bytes);
  const auto got = audio_open(bad);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "file decoded to zero samples");
}

TEST(AudioOpen, ConcurrentCallsAgreeWithASingleCall) {
  Lossless fx;
  ASSERT_TRUE(fx.ok);
  const std::vector<std::filesystem::path> files = {fx.dir / "a.flac", fx.dir / "a.wav"};
  std::vector<std::vector<std::vector<float>>> expect;
  // The expected samples are decoded before any thread starts, so they come from calls that ran
  // alone.
  for (const auto& f : files) {
    const auto r = audio_open(f);
    ASSERT_TRUE(r.ok()) << r.error();
    expect.push_back(r->channels);
  }
  constexpr int kThreads = 8, kRounds = 4;
  // Each thread counts in its own element, and the vector is read after all threads have joined,
  // so no lock is needed.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Neighbouring threads start on different files and change over each round, which has both
        // formats decoding at the same time.
        const size_t i = static_cast<size_t>(t + round) % files.size();
        const auto r = audio_open(files[i]);
        if (!r.ok() || r->channels != expect[i]) ++mismatches[static_cast<size_t>(t)];
      }
    });
  for (auto& th : pool) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// Two raw MPEG streams back to back: the rate reported is the one of the last decoded buffers.
TEST(AudioOpen, RateChangeMidStreamReportsTheLastRate) {
  TempDir dir;
  // The order matters, since the test expects the rate of the last part. Each part lasts one
  // second, with as many frames as its rate.
  const int rates[] = {44100, 32000};
  std::string joined;
  for (int rate : rates) {
    const auto raw = dir / "in.raw";
    const auto part = dir / ("part" + std::to_string(rate) + ".mp3");
    ASSERT_TRUE(test::write_raw_f32(raw, test::make_tones(1, static_cast<size_t>(rate), rate)));
    // Turning off the Xing frame and the ID3 tag leaves bare audio frames, so the second part
    // follows the first without a header in between.
    if (!test::ffmpeg_from_raw(raw, 1, rate,
                               {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"}, part))
      GTEST_SKIP() << "this converter build has no MP3 encoder";
    joined += test::read_bytes(part);
  }
  test::write_bytes(dir / "joined.mp3", joined);
  const auto got = audio_open(dir / "joined.mp3");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->sample_rate, 32000.0);
  // Samples are counted as they were stored, 44100 + 32000 = 76100, with 4000 for encoder padding.
  // Converting the first part to 32000 Hz would give about 64000 and fail.
  EXPECT_NEAR(static_cast<double>(got->channels[0].size()), 44100.0 + 32000.0, 4000.0);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// Tiny WAVs whose format chunk lies: each is refused with a sentence about the file, or read when the
// declaration is only unusual.
struct HeaderCase {
  const char* name;
  // Rows name the fields they distort; the others keep the defaults of WavHeader.
  test::WavHeader header;
  std::string expect;  // empty: the file decodes
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class AudioOpenHeader : public ::testing::TestWithParam<HeaderCase> {};

// Feeds the same bytes through the file, the probe and memory, and expects one answer from all
// three, either decoded samples or the exact sentence.
TEST_P(AudioOpenHeader, RefusesWhatNoPlayerCanUse) {
  const HeaderCase& hc = GetParam();
  TempDir dir;
  const auto file = dir / "x.wav";
  const std::string bytes = test::wav_with_header(hc.header, 9600);
  test::write_bytes(file, bytes);
  const auto got = audio_open(file);
  const auto from_memory =
      audio_open_memory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, "x.wav");
  if (hc.expect.empty()) {
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->sample_rate, static_cast<double>(hc.header.rate));
    // The data is 9600 bytes, so at two bytes a frame 4800 frames are due. An extreme rate must
    // change neither this count nor the rate reported.
    EXPECT_EQ(got->channels[0].size(), 9600u / (hc.header.channels * hc.header.bits / 8u));
    EXPECT_EQ(audio_probe(file), std::nullopt);
    ASSERT_TRUE(from_memory.ok()) << from_memory.error();
    return;
  }
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), hc.expect);
  EXPECT_EQ(audio_probe(file), hc.expect);
  ASSERT_FALSE(from_memory.ok());
  EXPECT_EQ(from_memory.error(), hc.expect);
}

// The common end of the rate refusals. The rows wrap the text before it in std::string, as two
// plain character pointers cannot be added.
constexpr const char* kRange = "; audio from 1,000 to 768,000 Hz can be read";

// The rates lie on both sides of each limit: 999 and 768001 are refused, 1000 and 768000 are read.
// The largest 32-bit value also checks that the rate is printed as an unsigned number with its
// thousands separated.
INSTANTIATE_TEST_SUITE_P(
    Headers, AudioOpenHeader,
    ::testing::Values(
        HeaderCase{"rate_1_hz", {.rate = 1}, std::string("x.wav declares a sample rate of 1 Hz") + kRange},
        HeaderCase{
            "rate_999_hz", {.rate = 999}, std::string("x.wav declares a sample rate of 999 Hz") + kRange},
        HeaderCase{"rate_1000_hz", {.rate = 1000}, ""}, HeaderCase{"rate_768000_hz", {.rate = 768000}, ""},
        HeaderCase{"rate_768001_hz",
                   {.rate = 768001},
                   std::string("x.wav declares a sample rate of 768,001 Hz") + kRange},
        HeaderCase{"rate_0_hz", {.rate = 0}, std::string("x.wav declares a sample rate of 0 Hz") + kRange},
        HeaderCase{"rate_4g_hz",
                   {.rate = 4294967295u},
                   std::string("x.wav declares a sample rate of 4,294,967,295 Hz") + kRange},
        HeaderCase{"no_channels", {.channels = 0}, "x.wav declares 0 channels"},
        HeaderCase{
            "65535_channels", {.channels = 65535}, "x.wav declares 65,535 channels; at most 512 can be read"},
        HeaderCase{"no_bits", {.bits = 0}, "x.wav declares 0 bits per sample"},
        HeaderCase{"float_without_bits", {.tag = 3, .bits = 0}, "x.wav declares 0 bits per sample"}),
    [](const auto& info) { return std::string(info.param.name); });

// Valid WAV layouts that the system's decoder names wrongly, written byte by byte: each must decode to its
// samples, not to full-scale noise.
struct LayoutCase {
  const char* name;
  bool big_endian;          // "RIFX"
  bool extensible;          // format tag 0xFFFE with integer PCM as its subformat
  uint16_t bits;            // bits of each sample's slot
  // Samples are shifted up to fill the top of the slot: with 24 valid bits in 32 the shift is 8,
  // so the value 1 is stored as 0x00000100. It may not exceed bits.
  uint16_t valid;           // bits that hold the sample
  // Must be even, as RIFF pads odd chunks with a byte that the builder does not write; 5000 and
  // 70000 are.
  uint32_t lead = 0;        // bytes of a metadata chunk before the format chunk
  bool rf64 = false;        // "RF64" with its ds64 chunk, the 32-bit sizes left at 0xFFFFFFFF
  bool data_first = false;  // the data chunk before the format chunk
};

// Builds the whole file in memory from one description. The format chunk is written first, then
// lifted out, so that it can be placed on either side of the data without a second copy of the
// code.
std::string wav_layout(const LayoutCase& c, const std::vector<int32_t>& samples) {
  std::string w;
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // Picks the byte to write next. For the two-byte value 0x1234, big-endian shifts by 8 and
      // then 0, giving 12 34, and little-endian gives 34 12.
      const int shift = 8 * (c.big_endian ? bytes - 1 - i : i);
      w.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  const uint32_t align = c.bits / 8u;
  const uint32_t data = static_cast<uint32_t>(samples.size()) * align;
  // The extensible form adds a 2-byte size and 22 bytes of extension to the 16 of the plain one,
  // which makes 40.
  const uint32_t fmt = c.extensible ? 40 : 16;
  // Adds up all that follows the size field, each chunk with its 8-byte header. For \"rifx_16\"
  // that is 4 + 8 + 16 + 8 + 8820 = 8856. A chunk added below has to be counted here as well.
  const uint32_t riff = 4 + (c.rf64 ? 36 : 0) + (c.lead > 0 ? 8 + c.lead : 0) + 8 + fmt + 8 + data;
  w += c.big_endian ? "RIFX" : c.rf64 ? "RF64" : "RIFF";
  put(c.rf64 ? 0xFFFFFFFFu : riff, 4);
  w += "WAVE";
  if (c.rf64) {
    w += "ds64";
    // The body holds three 64-bit numbers and a 32-bit table count, 28 bytes in all. Each 64-bit
    // number is written as its low half and then a zero, which is right for little-endian alone;
    // no row combines rf64 with big_endian.
    put(28, 4);
    put(riff, 4);
    put(0, 4);
    put(data, 4);
    put(0, 4);
    put(static_cast<uint32_t>(samples.size()), 4);
    put(0, 4);
    put(0, 4);  // no table
  }
  if (c.lead > 0) {
    w += "iXML";
    put(c.lead, 4);
    w += std::string(c.lead, ' ');
  }
  const size_t format_at = w.size();
  w += "fmt ";
  put(fmt, 4);
  put(c.extensible ? 0xFFFE : 1, 2);
  put(1, 2);
  put(44100, 4);
  put(44100 * align, 4);
  put(align, 2);
  put(c.bits, 2);
  if (c.extensible) {
    put(22, 2);
    put(c.valid, 2);
    put(4, 4);  // front centre
    // The length 16 is passed because the bytes contain zeros, at which a plain C string would
    // end. They are written as they stand, so big_endian has no effect on them.
    w += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
  }
  const std::string format = w.substr(format_at);
  // Cuts the format chunk off again, leaving the file header and any metadata; the data is
  // appended in its place.
  w.resize(format_at);
  w += "data";
  put(c.rf64 ? 0xFFFFFFFFu : data, 4);
  // Each sample sits in the top `valid` bits of its slot.
  for (const int32_t v : samples) put(static_cast<uint32_t>(v) << (c.bits - c.valid), c.bits / 8);
  if (c.data_first) return w + format;
  // Inserting at the remembered position moves the data back, so the format chunk again comes
  // before it and after the metadata.
  return w.insert(format_at, format);
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class AudioOpenLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AudioOpenLayout, DecodesTheSamplesNotNoise) {
  const LayoutCase& c = GetParam();
  // Full scale for the valid bits, not for the slot: 24 valid bits give 8388608, whether they sit
  // in 24 bits or in 32.
  const double full = std::ldexp(1.0, c.valid - 1);
  std::vector<int32_t> samples(4410);
  // A 1 kHz sine at half of full scale, which fits the integer type even at 32 valid bits.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int32_t>(std::lround(0.5 * (full - 1) * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
  TempDir dir;
  const auto file = dir / "x.wav";
  test::write_bytes(file, wav_layout(c, samples));
  const auto got = audio_open(file);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->channels.size(), 1u);
  // An exact count shows a wrong slot size: 32-bit slots read as 16-bit ones would give 8820
  // frames instead of 4410.
  ASSERT_EQ(got->channels[0].size(), samples.size());
  double worst = 0.0;
  for (size_t i = 0; i < samples.size(); ++i)
    worst = std::max(worst, std::fabs(got->channels[0][i] - samples[i] / full));
  // Leaves room for the rounding to float and no more. A wrong byte order, or valid bits taken
  // from the wrong end of the slot, would miss it by far.
  EXPECT_LT(worst, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioOpenLayout,
    ::testing::Values(LayoutCase{"rifx_16", true, false, 16, 16}, LayoutCase{"rifx_24", true, false, 24, 24},
                      LayoutCase{"rifx_32", true, false, 32, 32},
                      LayoutCase{"extensible_24_in_32", false, true, 32, 24},
                      LayoutCase{"extensible_24_in_32_late", false, true, 32, 24, 5000},
                      // Past the 64 KiB the header was looked for in: refused as
                      // floats, or split into twice the frames.
                      LayoutCase{"extensible_24_in_32_far", false, true, 32, 24, 70000},
                      LayoutCase{"extensible_16_in_32_far", false, true, 32, 16, 70000},
                      LayoutCase{"rifx_24_far", true, false, 24, 24, 70000},
                      LayoutCase{"rf64_16", false, false, 16, 16, 0, true},
                      LayoutCase{"rf64_extensible_24_in_32", false, true, 32, 24, 0, true},
                      // The data's unsized header stepped past the end of the file: the format chunk
                      // after it was never found, and the samples were refused as floats.
                      LayoutCase{"rf64_extensible_24_in_32_data_first", false, true, 32, 24, 0, true, true},
                      LayoutCase{"riff_extensible_24_in_32_data_first", false, true, 32, 24, 0, false, true},
                      LayoutCase{"extensible_16_in_32", false, true, 32, 16},
                      LayoutCase{"extensible_20_in_32", false, true, 32, 20},
                      LayoutCase{"extensible_20_in_24", false, true, 24, 20},
                      LayoutCase{"extensible_32", false, true, 32, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// The cap stops the decoding once the file passes it, at the file's own rate.
TEST(AudioOpen, CappedRefusesOnlyWhatPassesTheLimit) {
  TempDir dir;
  const auto file = dir / "two-seconds.wav";
  // Two seconds of 8000 frames at 2 bytes each are 32000 bytes, so 16000 frames decode. The cap of
  // 2.01 s lies just above that, and 1.5 s, or 12000 frames, is passed part-way through.
  test::write_bytes(file, test::wav_with_header({.rate = 8000}, 2 * 8000 * 2));
  const auto within = audio_open_capped(file, 2.01);
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ(within->channels[0].size(), 16000u);
  const auto over = audio_open_capped(file, 1.5);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), kAudioTooLong);
}

}  // namespace
}  // namespace vq
