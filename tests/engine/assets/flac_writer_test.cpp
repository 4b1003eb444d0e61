// FLAC files written by the engine, read back by libFLAC's decoder and by the flac command.
#include "engine/assets/flac_writer.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/util/user_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// The three libFLAC callbacks below fill this through the client pointer that decode() hands over.
// It starts out as a failure, so a file that could not be opened comes back with ok false and zero
// totals.
struct Decoded {
  bool ok = false;
  unsigned channels = 0, bits = 0, rate = 0;
  uint64_t total = 0;
  uint8_t md5[16] = {};
  std::vector<unsigned> metadata_types;  // in file order
  unsigned padding_length = 0;
  // One entry for each decoded frame in stream order, which makes a short last block visible.
  std::vector<unsigned> block_sizes;
  // One vector per channel, holding the decoder's integers at the file's own bit depth, without
  // scaling.
  std::vector<std::vector<int32_t>> samples;
};

FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client) {
  auto* d = static_cast<Decoded*>(client);
  d->block_sizes.push_back(frame->header.blocksize);
  // Makes the channel vectors on the first frame. On later frames the size is unchanged, so the
  // samples gathered so far stay and the insert below appends to them.
  d->samples.resize(frame->header.channels);
  for (unsigned c = 0; c < frame->header.channels; ++c) {
    d->samples[c].insert(d->samples[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
  auto* d = static_cast<Decoded*>(client);
  d->metadata_types.push_back(m->type);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    d->channels = m->data.stream_info.channels;
    d->bits = m->data.stream_info.bits_per_sample;
    d->rate = m->data.stream_info.sample_rate;
    d->total = m->data.stream_info.total_samples;
    // The signature as stored in the file; the comparison with the decoded audio is libFLAC's own
    // and shows up in the result of finish.
    std::copy(std::begin(m->data.stream_info.md5sum), std::end(m->data.stream_info.md5sum), d->md5);
  } else if (m->type == FLAC__METADATA_TYPE_PADDING) {
    d->padding_length = m->length;
  }
}

// libFLAC reports a lost sync or a bad frame here and then tries to carry on, so processing can
// still return true. The flag keeps the error from being lost.
void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  static_cast<Decoded*>(client)->ok = false;
}

// Decodes with MD5 checking: ok is false when the stream is damaged or the signature does not match.
Decoded decode(const fs::path& path) {
  Decoded d;
  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  // Checking is off by default, and the decoder takes this setting only before it is initialised.
  FLAC__stream_decoder_set_md5_checking(dec, true);
  // By default the decoder passes on STREAMINFO alone; without this call the padding block would
  // not reach on_metadata.
  FLAC__stream_decoder_set_metadata_respond_all(dec);
  if (FLAC__stream_decoder_init_file(dec, path.c_str(), on_frame, on_metadata, on_error, &d) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    // Has to be set before processing starts: on_error clears it during the run, and setting it
    // afterwards would hide that.
    d.ok = true;
    if (!FLAC__stream_decoder_process_until_end_of_stream(dec)) d.ok = false;
    if (!FLAC__stream_decoder_finish(dec)) d.ok = false;  // MD5 mismatch
  }
  FLAC__stream_decoder_delete(dec);
  return d;
}

// Gives each test a folder named after the process and the test, so test processes running side by
// side do not see each other's files. This matters because several tests compare the whole folder
// listing.
class FlacWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "vq-flac-";
    name += std::to_string(::getpid());
    name += '-';
    name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / name;
    // A crashed run with the same process number could have left files here, which would upset the
    // listings.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Bare names in whatever order the file system yields them; the callers compare against a single
  // name, so no sorting is needed.
  std::vector<fs::path> files_in(const fs::path& d) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename());
    return out;
  }

  fs::path dir_;
};

// States the conversion rule apart from the engine: clamp to -1..1, scale by 2^23, cut towards
// zero. 0.5 gives 4194304 and -1.0 gives -8388608, while 1.0 would give 8388608, one more than 24
// bits hold, and is capped at 8388607. NaN is handled first because the comparisons inside max and
// min would turn it into -1.0, and so into -8388608.
int32_t expected_sample(float x) {
  if (std::isnan(x)) return 0;
  const double c = std::min(1.0, std::max(-1.0, double(x)));
  return static_cast<int32_t>(std::min(8388607.0, std::trunc(c * 8388608.0)));
}

TEST_F(FlacWriter, StereoRoundTripThroughLibFlac) {
  const std::vector<std::vector<float>> ch = {test::noise({.frames = 10000, .amp = 1.0f, .seed = 1}),
                                              test::noise({.frames = 10000, .amp = 0.25f, .seed = 2})};
  const fs::path path = dir_ / "take.flac";
  // The writer returns an error sentence or nothing, so nullopt is success.
  ASSERT_EQ(flac_write(path, ch, 48000), std::nullopt);

  std::ifstream in(path, std::ios::binary);
  char magic[4];
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "fLaC");

  const Decoded d = decode(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_EQ(d.bits, 24u);
  EXPECT_EQ(d.rate, 48000u);
  EXPECT_EQ(d.total, 10000u);
  // An unset signature is sixteen zero bytes, and libFLAC then skips the comparison, so d.ok alone
  // would not prove that one was written.
  EXPECT_NE(std::count(std::begin(d.md5), std::end(d.md5), 0), 16);  // a signature is present
  EXPECT_EQ(d.metadata_types,
            (std::vector<unsigned>{FLAC__METADATA_TYPE_STREAMINFO, FLAC__METADATA_TYPE_PADDING}));
  EXPECT_EQ(d.padding_length, 4096u);
  // 10000 frames split into two full blocks of 4096 and a remainder of 1808.
  EXPECT_EQ(d.block_sizes, (std::vector<unsigned>{4096, 4096, 1808}));
  ASSERT_EQ(d.samples.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(d.samples[c].size(), 10000u);
    // ASSERT stops at the first wrong sample instead of printing thousands of failures.
    for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(d.samples[c][i], expected_sample(ch[c][i])) << c << "/" << i;
  }
  EXPECT_EQ(files_in(dir_), std::vector<fs::path>{"take.flac"});  // no temporary left behind
}

TEST_F(FlacWriter, SampleConversion) {
  // The small values tell truncation from rounding: 1e-7 scales to about 0.84 and must give 0,
  // 1.5e-7 scales to about 1.26 and gives 1. 0.99999994 is the float just below 1 and scales to
  // 8388607.5, which is cut to 8388607.
  const std::vector<std::pair<float, int32_t>> table = {
      {1.0f, 8388607}, {-1.0f, -8388608},   {0.5f, 4194304},       {1e-7f, 0},
      {-1e-7f, 0},     {-0.5f, -4194304},   {2.0f, 8388607},       {-3.0f, -8388608},
      {NAN, 0},        {INFINITY, 8388607}, {-INFINITY, -8388608}, {0.99999994f, 8388607},
      {1.5e-7f, 1},    {-1.5e-7f, -1},      {0.25f, 2097152},      {-0.0f, 0},
  };
  std::vector<float> x;
  for (const auto& [in, out] : table) {
    x.push_back(in);
    // The conversion is checked directly here and once more below, after the same values have gone
    // through a file.
    EXPECT_EQ(flac_sample_from_float(in), out) << in;
  }
  const fs::path path = dir_ / "values.flac";
  ASSERT_EQ(flac_write(path, std::vector<std::vector<float>>{x}, 44100), std::nullopt);
  const Decoded d = decode(path);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.samples.size(), 1u);
  ASSERT_EQ(d.samples[0].size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(d.samples[0][i], table[i].second) << table[i].first;
}

TEST_F(FlacWriter, ChannelCounts) {
  struct Case {
    size_t given;
    unsigned written;
  };
  // With three channels given, the file holds two.
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
    std::vector<std::vector<float>> ch;
    for (size_t i = 0; i < c.given; ++i)
      ch.push_back(test::noise({.frames = 5000, .amp = 0.8f, .seed = static_cast<uint32_t>(10 + i)}));
    fs::path path = dir_ / "n";
    // Unlike the slash operator, += adds text without a separator, so the name becomes n3.flac and
    // not a folder n.
    path += std::to_string(c.given);
    path += ".flac";
    ASSERT_EQ(flac_write(path, ch, 22050), std::nullopt);
    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, c.written);
    EXPECT_EQ(d.rate, 22050u);
    ASSERT_EQ(d.samples.size(), c.written);
    // Output channel k is compared with input channel k, so for three inputs this also shows that
    // the first two are kept as they are and the third is not mixed into them.
    for (unsigned k = 0; k < c.written; ++k) {
      for (size_t i = 0; i < 5000; i += 97) EXPECT_EQ(d.samples[k][i], expected_sample(ch[k][i]));
    }
  }
}

TEST_F(FlacWriter, CreatesMissingFolders) {
  const fs::path path = dir_ / "a" / "b" / "c" / "kit.flac";
  ASSERT_EQ(
      flac_write(path, std::vector<std::vector<float>>{test::noise({.frames = 100, .amp = 0.5f, .seed = 3})},
                 48000),
      std::nullopt);
  EXPECT_TRUE(decode(path).ok);
}

TEST_F(FlacWriter, RefusalsLeaveTheOldFileAlone) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> channels;
    uint32_t rate;
  };
  // Inputs that must be refused: nothing to encode, a rate of 0 or above the 1048575 that fits
  // STREAMINFO's 20 bits, and channels of 100 and 50 frames, which cannot be interleaved.
  const std::vector<Case> cases = {
      {"no channels", {}, 48000},
      {"no frames", {{}, {}}, 48000},
      {"rate too high", {test::noise({.frames = 100, .amp = 0.5f, .seed = 4})}, 2000000},
      {"rate zero", {test::noise({.frames = 100, .amp = 0.5f, .seed = 4})}, 0},
      {"short second channel",
       {test::noise({.frames = 100, .amp = 0.5f, .seed = 4}),
        test::noise({.frames = 50, .amp = 0.5f, .seed = 5})},
       48000},
  };
  const fs::path path = dir_ / "keep.flac";
  ASSERT_EQ(
      flac_write(path, std::vector<std::vector<float>>{test::noise({.frames = 300, .amp = 0.5f, .seed = 6})},
                 48000),
      std::nullopt);
  const auto before = fs::file_size(path);
  // The cases share one target path, so the file written above has to survive them one after
  // another.
  for (const Case& c : cases) {
    const std::optional<std::string> err = flac_write(path, c.channels, c.rate);
    ASSERT_TRUE(err.has_value()) << c.name;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(err->rfind("FLAC encoding failed: ", 0), 0u) << *err;
    EXPECT_EQ(fs::file_size(path), before) << c.name;
    EXPECT_EQ(files_in(dir_), std::vector<fs::path>{"keep.flac"}) << c.name;
  }
  // Equal sizes do not show equal content; decoding the 300 frames shows that the old file is
  // still a valid stream.
  EXPECT_EQ(decode(path).total, 300u);
  // The largest rate STREAMINFO holds is accepted.
  EXPECT_EQ(flac_write(dir_ / "fast.flac",
                       std::vector<std::vector<float>>{test::noise({.frames = 100, .amp = 0.5f, .seed = 7})},
                       1048575),
            std::nullopt);
  EXPECT_EQ(decode(dir_ / "fast.flac").rate, 1048575u);
}

TEST_F(FlacWriter, FileSystemFailures) {
  const std::vector<std::vector<float>> ch = {test::noise({.frames = 100, .amp = 0.5f, .seed = 8})};
  // A parent that is a file: a sentence naming the file, neither the encoder's nor the system's text.
  std::ofstream(dir_ / "plain").put('x');
  // The parent path is a regular file, so the folder can neither be created nor entered.
  const std::optional<std::string> parent = flac_write(dir_ / "plain" / "x.flac", ch, 48000);
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(parent->rfind("cannot write " + (dir_ / "plain" / "x.flac").string() + ": ", 0), 0u) << *parent;
  EXPECT_EQ(parent->find("FLAC"), std::string::npos) << *parent;
  EXPECT_EQ(parent->find("Not a directory"), std::string::npos) << *parent;

  // A name the file system cannot hold.
  const fs::path long_name = dir_ / (std::string(300, 'n') + ".flac");
  const std::optional<std::string> created = flac_write(long_name, ch, 48000);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->rfind("cannot write " + long_name.string() + ": the name is too long", 0), 0u)
      << *created;

  // The final name is taken by a folder: the rename fails and the temporary goes away.
  fs::create_directories(dir_ / "taken.flac" / "inside");
  const std::optional<std::string> renamed = flac_write(dir_ / "taken.flac", ch, 48000);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->rfind("cannot write " + (dir_ / "taken.flac").string() + ": ", 0), 0u) << *renamed;
  EXPECT_FALSE(fs::exists(partial_name(dir_ / "taken.flac")));
  // The folder standing in the way must keep its contents as well.
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.flac" / "inside"));
}

// The disk fills part-way through the samples: the sentence says so instead of the encoder's state
// ("FLAC__STREAM_ENCODER_CLIENT_ERROR (No space left on device)"), the old file stays as it was and
// nothing half written is left beside it.
TEST_F(FlacWriter, AWriteThatFailsPartWayKeepsTheOldFileAndSaysWhy) {
  const fs::path path = dir_ / "kick.flac";
  const std::vector<std::vector<float>> small = {test::noise({.frames = 100, .amp = 0.5f, .seed = 9})};
  ASSERT_EQ(flac_write(path, small, 48000), std::nullopt);
  const auto before = fs::file_size(path);
  // 480000 frames in two channels at 24 bits are 2880000 bytes before compression. Noise hardly
  // compresses, so the 65536 byte limit below is reached long before the end.
  const std::vector<std::vector<float>> big = {test::noise({.frames = 480000, .amp = 0.5f, .seed = 10}),
                                               test::noise({.frames = 480000, .amp = 0.5f, .seed = 11})};
  std::optional<std::string> err;
  {
    // The limit object lives in this inner block alone and is gone before the checks below run.
    test::FileSizeLimit limit(64 * 1024);
    err = flac_write(path, big, 48000);
  }
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->rfind("cannot write " + path.string() + ": the file would grow past the largest file", 0),
            0u)
      << *err;
  EXPECT_EQ(err->find("FLAC__"), std::string::npos) << *err;
  EXPECT_EQ(fs::file_size(path), before);
  // 100 frames is the length of the small take; the big one would show 480000.
  EXPECT_EQ(decode(path).total, 100u);
  EXPECT_EQ(files_in(dir_), std::vector<fs::path>{"kick.flac"});
}

// The reference command-line tool agrees on validity, signature and every sample.
TEST_F(FlacWriter, FlacCommandDecodesTheSameSamples) {
  // A machine without the command skips this test rather than failing it.
  if (std::system("flac --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "flac command not installed";
  const std::vector<std::vector<float>> ch = {test::noise({.frames = 20000, .amp = 1.0f, .seed = 9}),
                                              test::noise({.frames = 20000, .amp = 0.1f, .seed = 10})};
  const fs::path path = dir_ / "cmd.flac";
  ASSERT_EQ(flac_write(path, ch, 44100), std::nullopt);
  const fs::path raw = dir_ / "cmd.raw";
  // Raw output has no header, so the file is nothing but interleaved signed samples of three
  // bytes. The single quotes keep a temp path with spaces in one piece.
  const std::string cmd = "flac --silent --decode --force-raw-format --endian=little --sign=signed -o '" +
                          raw.string() + "' '" + path.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  // The extra parentheses around the first argument stop this line from being parsed as a function
  // declaration.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 20000u * 2 * 3);
  for (size_t i = 0; i < 20000; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      // Frames are interleaved: frame 1, channel 1 is sample 3 and starts at byte 9.
      const unsigned char* b = &bytes[(i * 2 + c) * 3];
      int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
      // Carries the sign from bit 23 into the 32-bit value: bytes FF FF FF read as 16777215, and
      // taking off 16777216 gives -1.
      if (v & 0x800000) v -= 0x1000000;
      ASSERT_EQ(v, expected_sample(ch[c][i])) << c << "/" << i;
    }
  }
}

}  // namespace
}  // namespace vq
