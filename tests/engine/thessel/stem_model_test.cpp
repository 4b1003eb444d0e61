// The model file reader (its refusals in their order, the tensor rules, the checks of every weight
// against the config) and the search for the file: variable, beside the library, models folder, download.
#include "engine/thessel/stem_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "engine/util/sha256.h"
#include "engine/util/user_file.h"
#include "tests/engine/thessel/model_fixture.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

using test::model_file;
using test::net_model_file;
using test::NetSpec;

// Folds both outcomes into one string, so a table can compare them directly. An accepted file
// gives "(accepted)", which matches none of the refusal sentences, so a case that wrongly loads
// fails with a readable text.
std::string parse_error(const std::vector<uint8_t>& bytes) {
  auto m = parse_stem_model(bytes);
  return m ? std::string("(accepted)") : m.error();
}

// Builds the file by hand: eight magic bytes, the header's length as four bytes with the lowest
// first, the header, then the data. A head of "[1]" gives the length bytes 3, 0, 0, 0. The head is
// plain text, so it may be broken JSON, which the helpers that take a Json value cannot express.
std::vector<uint8_t> raw(std::string_view head, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> out = {'K', 'T', 'S', 'P', 'L', 'I', 'T', '1'};
  const auto h = static_cast<uint32_t>(head.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(h >> (8 * i)));
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A small but complete model of two levels with a middle block, in which cases below change one thing.
const NetSpec kSpec{{4, 8}, {{2, 2}}, {2}};

// The edit sees only the header, so shapes, names and offsets can be made to disagree with the
// weights. An empty function leaves the model as it is, and edited({}) is the accepted baseline.
std::vector<uint8_t> edited(const std::function<void(Json&)>& edit) {
  return net_model_file(kSpec, test::small_weight, edit);
}

// The pointer leads into the header's own array, so appending to "tensors" may invalidate it. The
// callers dereference it unchecked: a name that kSpec's model lacks would crash the test instead
// of failing it.
Json* tensor_entry(Json& header, std::string_view name) {
  for (Json& t : header["tensors"]) {
    if (t["name"] == name) return &t;
  }
  return nullptr;
}

TEST(StemModelFile, TheTrainedModelLoadsWithItsConfig) {
  const auto model = test::trained_model();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->ch, (std::vector<uint32_t>{12, 24, 48, 96}));
  EXPECT_EQ(model->down, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {2, 2}, {2, 2}}));
  EXPECT_EQ(model->mid_dil, (std::vector<uint32_t>{2, 4, 8}));
  EXPECT_EQ(model->classes, 4u);
  const Tensor* w = model->tensor("enc.3.c1.weight");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->shape, (std::vector<uint64_t>{96, 96, 3, 3}));
  EXPECT_EQ(w->data.size(), 96u * 96 * 9);
}

// The build accepts from the models folder and from a download only the model file it ships.
TEST(StemModelFile, DigestIsThatOfTheShippedModel) {
  const std::vector<uint8_t> bytes = test::trained_model_bytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(sha256_hex(bytes), stem_model_digest());
  // Reading with >> stops at the first white space, so only the first word of the listing is
  // compared and a file name after the digest does no harm.
  std::ifstream f(std::string(VELQUOR_SOURCE_DIR) + "/models/thessel-1.bin.sha256");
  std::string listed;
  f >> listed;
  EXPECT_EQ(listed, stem_model_digest());
}

TEST(StemModelFile, RefusalsComeWithTheirSentence) {
  const auto good = edited({});
  // The unedited model has to load first; otherwise a refusal below could come from the base file
  // and not from the one thing the case changes.
  ASSERT_EQ(parse_error(good), "(accepted)");
  // Magic and length take 8 + 4 = 12 bytes, so eleven is the longest file that cannot hold both.
  std::vector<uint8_t> short_file(good.begin(), good.begin() + 11);
  std::vector<uint8_t> bad_magic = good;
  bad_magic[0] = 'X';
  std::vector<uint8_t> long_header = good;
  // Sets the three low bytes of the header length, which then is at least 16,777,215, far more
  // than this small file holds.
  long_header[8] = 0xff, long_header[9] = 0xff, long_header[10] = 0xff;
  std::vector<uint8_t> one_short = good;
  // Weights are 16-bit values, so one byte less cuts the last value in half.
  one_short.pop_back();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string sentence;
  };
  // The rows go roughly in the order of the checks: frame, header, tensor bounds, config,
  // presence, shapes. Bins and classes must be JSON integers, so 1024.0 is refused although it is
  // equal in value. Each stride pair is bins, then frames, and the products over all levels count:
  // 128 and 4 each divide a chunk of 256 frames, but 128 * 4 = 512 does not.
  const Case cases[] = {
      {"eleven bytes", short_file, "not a Kottel splitter model"},
      {"other magic", bad_magic, "not a Kottel splitter model"},
      {"header past the end", long_header, "truncated model header"},
      {"header not an object", raw("[1]"), "model header has no tensors"},
      {"tensors not an array", raw(R"({"tensors":{}})"), "model header has no tensors"},
      {"last value one byte short", one_short, "truncated model data"},
      {"offset past the data", edited([](Json& h) { (*tensor_entry(h, "inp.bias"))["offset"] = 1u << 30; }),
       "truncated model data"},
      {"shape product overflows", edited([](Json& h) {
         (*tensor_entry(h, "inp.bias"))["shape"] = {1ull << 40, 1ull << 40};
       }),
       "truncated model data"},
      // Every tensor lies in the data, but together they claim more than it holds.
      {"overlapping tensors", edited([](Json& h) {
         // A copy, not the pointer, because the push_back calls below may move the array's
         // storage.
         Json extra = *tensor_entry(h, "inp.weight");
         for (int i = 0; i < 3; ++i) {
           extra["name"] = "copy" + std::to_string(i);
           h["tensors"].push_back(extra);
         }
         // With every offset at 0 each tensor fits on its own, so a check of single bounds passes
         // and only the sum of the claimed sizes can refuse the file.
         for (Json& t : h["tensors"]) t["offset"] = 0;
         // Cutting the first entry to one value lowers the claimed total a little, but the three
         // copies add more. Its shape is now wrong as well, so the expected sentence also shows
         // that the sizes are checked before the shapes.
         Json& big = h["tensors"][0];
         big["shape"] = {1};
       }),
       "truncated model data"},
      {"no config", edited([](Json& h) { h.erase("config"); }), "model config has no channels"},
      {"ch not an array", edited([](Json& h) { h["config"]["ch"] = 4; }), "model config has no channels"},
      {"no down", edited([](Json& h) { h["config"].erase("down"); }), "model config has no strides"},
      {"bins 1023", edited([](Json& h) { h["config"]["bins"] = 1023; }),
       "model config does not match this build"},
      {"bins 1024.0", edited([](Json& h) { h["config"]["bins"] = 1024.0; }),
       "model config does not match this build"},
      {"classes 4.0", edited([](Json& h) { h["config"]["classes"] = 4.0; }),
       "model config does not match this build"},
      {"as many down pairs as levels", edited([](Json& h) {
         // kSpec has two levels and one pair, as a pair belongs to the step between two levels.
         // This makes two pairs for two levels.
         h["config"]["down"].push_back({2, 2});
       }),
       "model config does not match this build"},
      {"no inp.weight", edited([](Json& h) { (*tensor_entry(h, "inp.weight"))["name"] = "x"; }),
       "model is missing inp.weight"},
      {"no out.weight", edited([](Json& h) { (*tensor_entry(h, "out.weight"))["name"] = "x"; }),
       "model is missing out.weight"},
      // What the network would otherwise meet only on a worker, checked at load.
      {"a level wider than 256", net_model_file({{4, 300}, {{2, 2}}, {}}, test::small_weight),
       "model config does not match this build"},
      {"a level too narrow to normalise", net_model_file({{2}, {}, {}}, test::small_weight),
       "model config does not match this build"},
      {"strides not dividing the bins", net_model_file({{4, 4}, {{3, 2}}, {}}, test::small_weight),
       "model config does not match this build"},
      {"strides not dividing the chunk",
       net_model_file({{4, 4, 4}, {{2, 128}, {1, 4}}, {}}, test::small_weight),
       "model config does not match this build"},
      {"a zero stride", edited([](Json& h) {
         // Only the first number of the pair changes, the second stays 2, so the refusal is due to
         // the zero alone.
         h["config"]["down"][0] = {0, 2};
       }),
       "model config does not match this build"},
      {"a zero dilation", edited([](Json& h) { h["config"]["mid_dil"][0] = 0; }),
       "model config does not match this build"},
      {"a block weight missing", edited([](Json& h) { (*tensor_entry(h, "mid.0.n2.bias"))["name"] = "x"; }),
       "model is missing mid.0.n2.bias"},
      {"a kernel of the wrong size", edited([](Json& h) {
         (*tensor_entry(h, "enc.1.c2.weight"))["shape"] = {8, 8, 3, 2};
       }),
       "model tensor enc.1.c2.weight has the wrong shape [8, 8, 3, 2]"},
      {"channels that disagree with the config", edited([](Json& h) {
         (*tensor_entry(h, "fuse.0.weight"))["shape"] = {4, 4, 1, 1};
       }),
       "model tensor fuse.0.weight has the wrong shape [4, 4, 1, 1]"},
      {"a down kernel unlike its stride", edited([](Json& h) {
         (*tensor_entry(h, "down.0.weight"))["shape"] = {8, 4, 1, 4};
       }),
       "model tensor down.0.weight has the wrong shape [8, 4, 1, 4]"},
      {"an out layer with fewer planes than classes", edited([](Json& h) {
         (*tensor_entry(h, "out.weight"))["shape"] = {3, 4, 1, 1};
       }),
       "model tensor out.weight has the wrong shape [3, 4, 1, 1]"},
  };
  // EXPECT and not ASSERT, so one wrong sentence does not hide the rows after it; c.what names the
  // row in the output.
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.bytes), c.sentence) << c.what;
}

TEST(StemModelFile, HeaderThatIsNotOneJsonValueGivesTheReadersPlace) {
  // The place counts what comes before the fault on its line: nothing for an empty header, so
  // column 0, and the single space before the x on the second line below, so column 1.
  const std::string empty = parse_error(raw(""));
  EXPECT_NE(empty.find(" at line 1 column 0"), std::string::npos) << empty;
  const std::string trailing = parse_error(raw("{\"tensors\":[]}\n x"));
  EXPECT_NE(trailing.find(" at line 2 column 1"), std::string::npos) << trailing;
  // The object before the x is a valid value, so the refusal must come from the text after it and
  // not from a look at its tensors.
  EXPECT_EQ(trailing.find("has no tensors"), std::string::npos);
}

// Rules for the entries of "tensors", seen through one extra tensor beside a complete network.
TEST(StemModelFile, TensorEntriesFollowTheirReadingRules) {
  // Takes the accepted file apart, adds one entry with its values at the end of the data and puts
  // the file together again. The network stays complete, so a refusal can only come from the extra
  // entry.
  auto with_extra = [](Json extra, std::vector<uint16_t> values) {
    std::vector<uint8_t> base = edited({});
    // The length is stored lowest byte first. The top byte is cast before its shift, since as a
    // plain int a value of 128 or more would shift into the sign bit.
    const uint32_t h = base[8] | base[9] << 8 | base[10] << 16 | static_cast<uint32_t>(base[11]) << 24;
    Json header = Json::parse(base.begin() + 12, base.begin() + 12 + h);
    std::vector<uint16_t> data((base.size() - 12 - h) / 2);
    // Copied out instead of cast in place: the data starts right after a header of any length, so
    // it may lie at an odd address.
    std::memcpy(data.data(), base.data() + 12 + h, data.size() * 2);
    // Offsets count 16-bit values, not bytes, from the start of the data. The size is taken before
    // the new values are appended; taken afterwards it would point past them.
    extra["offset"] = data.size();
    header["tensors"].push_back(extra);
    data.insert(data.end(), values.begin(), values.end());
    return parse_stem_model(model_file(header, data));
  };
  struct Case {
    const char* what;
    Json shape;
    size_t values;
    std::vector<uint64_t> kept;
  };
  // The values column is how many values the entry takes up. Sizes that are not whole,
  // non-negative numbers are dropped before multiplying: {2, -1, 3.5, 3} becomes {2, 3}, so 6
  // values. An empty or absent shape takes one value, and so does {3, 0}, whose product is 0.
  const Case cases[] = {
      {"empty shape", Json::array(), 1, {}},
      {"a zero size", {3, 0}, 1, {3, 0}},
      {"negative and float sizes skipped", {2, -1, 3.5, 3}, 6, {2, 3}},
      {"no shape at all", nullptr, 1, {}},
  };
  for (const Case& c : cases) {
    Json entry = {{"name", "extra"}};
    // A null shape in the table means that the key is left out of the entry, not that it is
    // written as null.
    if (!c.shape.is_null()) entry["shape"] = c.shape;
    auto m = with_extra(entry, std::vector<uint16_t>(c.values, 0x3c00));
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // loaded model.
    ASSERT_TRUE(m) << c.what << ": " << m.error();
    const Tensor* t = (*m)->tensor("extra");
    ASSERT_NE(t, nullptr) << c.what;
    EXPECT_EQ(t->shape, c.kept) << c.what;
    EXPECT_EQ(t->data, std::vector<float>(c.values, 1.0f)) << c.what;
  }
  // One value more than the data holds.
  EXPECT_FALSE(with_extra({{"name", "extra"}, {"shape", {2}}}, {0x3c00}));
  // A later entry of a name replaces the earlier one.
  auto twice = with_extra({{"name", "inp.bias"}, {"shape", {4}}}, {0x4000, 0x4000, 0x4000, 0x4000});
  ASSERT_TRUE(twice) << twice.error();
  // The half 0x4000 widens to 2. The new shape {4} is the one the config asks for, so the replaced
  // bias still passes the shape checks.
  EXPECT_EQ((*twice)->tensor("inp.bias")->data, std::vector<float>(4, 2.0f));
  // A nameless entry counts as the empty name.
  auto nameless = with_extra({{"shape", {1}}, {"name", 7}}, {0x3c00});
  // The name is the number 7 here, so a name of the wrong type does not refuse the file.
  ASSERT_TRUE(nameless);
  EXPECT_NE((*nameless)->tensor(""), nullptr);
}

TEST(StemModelFile, HalfPrecisionWidensExactly) {
  // Every half has an exact float, so plain equality is right. 0x3555 has exponent bits 13 and
  // fraction 341: (1 + 341/1024) * 2^-2 = 0.333251953125. The values from 0x0001 to 0x03ff are
  // subnormal, fraction * 2^-24, and 0x0400 is the smallest normal one.
  const std::vector<std::pair<uint16_t, float>> cases = {
      {0x3c00, 1.0f},     {0xc000, -2.0f},           {0x3555, 0.333251953125f}, {0x7bff, 65504.0f},
      {0x0001, 0x1p-24f}, {0x03ff, 1023 * 0x1p-24f}, {0x0200, 0x1p-15f},        {0x8001, -0x1p-24f},
      {0x0400, 0x1p-14f}, {0xfc00, -INFINITY},       {0x7c00, INFINITY},
  };
  std::vector<uint16_t> values;
  // Pushed in table order, so got[i] below belongs to cases[i]; the two values added next sit at
  // cases.size() and one after it.
  for (auto [h, f] : cases) values.push_back(h);
  values.push_back(0x8000);  // negative zero
  values.push_back(0x7e01);  // a NaN with its payload
  auto bytes = edited([&](Json& h) { (void)h; });
  const uint32_t hl = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uint32_t>(bytes[11]) << 24;
  Json header = Json::parse(bytes.begin() + 12, bytes.begin() + 12 + hl);
  std::vector<uint16_t> data((bytes.size() - 12 - hl) / 2);
  std::memcpy(data.data(), bytes.data() + 12 + hl, data.size() * 2);
  // The shape holds all 13 values, the 11 of the table and the two special ones. As above, the
  // offset must be read before the data grows.
  header["tensors"].push_back({{"name", "halves"}, {"shape", {values.size()}}, {"offset", data.size()}});
  data.insert(data.end(), values.begin(), values.end());
  auto m = parse_stem_model(model_file(header, data));
  ASSERT_TRUE(m) << m.error();
  const std::vector<float>& got = (*m)->tensor("halves")->data;
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << std::hex << cases[i].first;
  EXPECT_EQ(got[cases.size()], 0.0f);
  // Negative zero compares equal to 0.0f, so the line above cannot see a lost sign.
  EXPECT_TRUE(std::signbit(got[cases.size()]));
  uint32_t nan_bits;
  // A NaN is unequal even to itself, so its bits are compared. The fraction 0x201 moves up 13
  // places to 0x402000, which with the exponent bits 0x7f800000 gives 0x7fc02000.
  std::memcpy(&nan_bits, &got[cases.size() + 1], 4);
  EXPECT_EQ(nan_bits, 0x7fc02000u);
}

TEST(StemModelFile, ModelWithoutMiddleBlocksLoads) {
  // The key is removed, not set to an empty list: unlike "ch" and "down", "mid_dil" may be absent
  // and then means no middle blocks.
  auto bytes = net_model_file({{4, 8}, {{2, 2}}, {}}, test::small_weight,
                              [](Json& h) { h["config"].erase("mid_dil"); });
  auto m = parse_stem_model(bytes);
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE((*m)->mid_dil.empty());
}

// [SECTION] Finding the file.

// One test here puts a model beside the test binary for a moment; ctest runs the others in parallel
// processes, and they would find it. The fixture holds an exclusive lock on a file in that folder.
class BesideBinaryLock {
 public:
  BesideBinaryLock() {
    const auto path = std::filesystem::path(VELQUOR_BINARY_DIR) / "tests" / ".stem-model-search.lock";
    // The file may stay behind, because the lock belongs to the open descriptor and not to the
    // file's existence. O_CLOEXEC keeps a started program from inheriting the descriptor and
    // holding the lock longer than the test.
    fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // Blocks until the process that holds the lock closes its descriptor, so tests of this fixture
    // run one at a time across processes.
    if (fd_ >= 0) (void)::flock(fd_, LOCK_EX);
  }
  ~BesideBinaryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor a second time and give up the lock while the other
  // object still counts on it.
  BesideBinaryLock(const BesideBinaryLock&) = delete;
  BesideBinaryLock& operator=(const BesideBinaryLock&) = delete;

 private:
  int fd_ = -1;
};

class StemModelSearch : public ::testing::Test {
 protected:
  // Must stay the first member: it is then taken before anything else is set up and released after
  // everything else is torn down.
  BesideBinaryLock beside_lock;
  // Declared before the variables and paths below, whose initialisers call dir.path().
  test::TempDir dir;
  test::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string() + "/config"};
  // A file URL makes the download read from a local folder, so no network is needed. A test that
  // puts nothing under "server" has a download that fails.
  test::ScopedEnv packs{"VELQUOR_PACKS_URL", "file://" + dir.path().string() + "/server/"};
  test::ScopedEnv variable{"VELQUOR_THESSEL_MODEL", std::nullopt};
  std::vector<uint8_t> trained = test::trained_model_bytes();
  // Only a path; nothing is created here. Several tests rely on its folder being absent until a
  // download succeeds.
  std::filesystem::path folder_file = dir.path() / "config" / "Velquor" / "models" / "thessel-1.bin";

  // Creates the parent folders and replaces an existing file. The stream is a temporary, so it is
  // flushed and closed before the method returns and the loader sees the whole file.
  void put(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
};

TEST_F(StemModelSearch, ModelsFolderIsUnderTheRoamingDataFolder) {
  EXPECT_EQ(stem_models_dir(), folder_file.parent_path());
}

TEST_F(StemModelSearch, VariableNamingAMissingFileFailsWhateverTheFolderHolds) {
  // A good model is in place, so falling through to the folder would succeed; the failure shows
  // that a set variable ends the search.
  put(folder_file, trained);
  const std::string missing = (dir.path() / "nowhere.bin").string();
  test::ScopedEnv named("VELQUOR_THESSEL_MODEL", missing);
  auto m = load_stem_model({});
  ASSERT_FALSE(m);
  // rfind with position 0 tests for a prefix, which leaves the rest of the message free.
  EXPECT_EQ(
      m.error().rfind("cannot load the stem splitter: cannot read " + missing + ": there is no such file", 0),
      0u)
      << m.error();
}

// The named file is used whatever its digest; a garbage file is refused by the reader's sentence.
TEST_F(StemModelSearch, VariableNamesTheFileWithoutDigestCheck) {
  const auto small = edited({});
  put(dir.path() / "mine.bin", small);
  test::ScopedEnv named("VELQUOR_THESSEL_MODEL", (dir.path() / "mine.bin").string());
  auto m = load_stem_model({});
  ASSERT_TRUE(m) << m.error();
  // Channels 4 and 8 tell this model from the trained one, which has four levels.
  EXPECT_EQ((*m)->ch, (std::vector<uint32_t>{4, 8}));
  // Overwrites the file while the variable still names it. load_stem_model reads it afresh on each
  // call, unlike get_stem_model.
  put(dir.path() / "mine.bin", std::vector<uint8_t>(4000, 0x5a));
  auto garbage = load_stem_model({});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "not a Kottel splitter model");
}

TEST_F(StemModelSearch, GoodCopyInTheModelsFolderIsUsedWithoutDownload) {
  put(folder_file, trained);
  int calls = 0;
  auto m = load_stem_model([&calls](std::string_view, double) { ++calls; });
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)->ch.size(), 4u);
  // Download progress goes through this callback, and the server folder is empty, so both the
  // count and the success show that no download was tried.
  EXPECT_EQ(calls, 0);
}

TEST_F(StemModelSearch, CorruptedCopyIsDownloadedAgainAndReplaced) {
  auto corrupted = trained;
  // One flipped bit changes the digest, which is enough to pass over the folder's copy and go on
  // to the download.
  corrupted[5000] ^= 0x40;
  put(folder_file, corrupted);
  put(dir.path() / "server" / "models" / "thessel-1.bin", trained);
  std::vector<std::pair<std::string, double>> reports;
  auto m = load_stem_model([&reports](std::string_view stage, double f) { reports.emplace_back(stage, f); });
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(read(folder_file), trained);
  // The name used while the download is being written must be gone once the finished file is in
  // place.
  EXPECT_FALSE(std::filesystem::exists(partial_name(folder_file)));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"downloading the stem splitter", 1.0}));
}

TEST_F(StemModelSearch, DownloadWithAnotherDigestWritesNothing) {
  auto other = trained;
  // The size stays the same, so only the digest can tell this file from the real one.
  other.back() ^= 1;
  put(dir.path() / "server" / "models" / "thessel-1.bin", other);
  auto m = load_stem_model({});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "the downloaded stem splitter did not match its checksum; try again");
  // Even the folder must be absent: the digest is checked before anything is created on disk.
  EXPECT_FALSE(std::filesystem::exists(folder_file.parent_path()));
}

// A server handing out something far larger than the model is not read into the host to its end.
TEST_F(StemModelSearch, ABodyFarPastTheModelsSizeIsRefused) {
  const auto served = dir.path() / "server" / "models" / "thessel-1.bin";
  put(served, trained);
  // Grows the file to one byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(served, kStemModelMaxBytes + 1);
  auto m = load_stem_model({});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "could not download the stem splitter (cannot read " + served.string() +
                           ": the file is larger than " + std::to_string(kStemModelMaxBytes) + " bytes)");
  EXPECT_FALSE(std::filesystem::exists(folder_file.parent_path()));
}

TEST_F(StemModelSearch, ACancelGivesTheDownloadUpAndKeepsNothing) {
  put(dir.path() / "server" / "models" / "thessel-1.bin", trained);
  // Set before the call, with a good file on the server, so nothing but the flag can make this
  // load fail.
  const std::atomic<bool> cancel{true};
  auto m = load_stem_model({}, &cancel);
  ASSERT_FALSE(m);
  // "cancelled)" has 10 characters, so finding it at size - 10 means that the message ends with
  // it.
  EXPECT_EQ(m.error().find("cancelled)"), m.error().size() - 10) << m.error();
  EXPECT_FALSE(std::filesystem::exists(folder_file.parent_path()));
}

TEST_F(StemModelSearch, FailedDownloadSaysWhy) {
  auto m = load_stem_model({});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().rfind("could not download the stem splitter (cannot read ", 0), 0u) << m.error();
  EXPECT_EQ(m.error().back(), ')');
}

// This test binary is the "library" here: a model beside it, or in ../Resources, is found.
TEST_F(StemModelSearch, ModelBesideTheLibraryIsFoundAndUsedAsItIs) {
  // Paths compare by their text, so symbolic links are resolved first to match what
  // library_model_path returns.
  const std::filesystem::path bin =
      std::filesystem::weakly_canonical(std::filesystem::path(VELQUOR_BINARY_DIR) / "tests");
  const std::filesystem::path beside = bin / "thessel-1.bin";
  const std::filesystem::path resources = bin.parent_path() / "Resources" / "thessel-1.bin";
  struct Cleanup {
    std::vector<std::filesystem::path> paths;
    ~Cleanup() {
      // The overload with an error code does not throw, which matters in a destructor; a path that
      // was never created is no error either.
      std::error_code ec;
      for (const auto& p : paths) std::filesystem::remove_all(p, ec);
    }
  } cleanup{{beside, resources.parent_path()}};
  if (std::filesystem::exists(beside) || std::filesystem::exists(resources.parent_path())) GTEST_SKIP();
  EXPECT_EQ(library_model_path(), std::nullopt);
  std::filesystem::create_directories(resources);  // a folder of that name is not a model
  EXPECT_EQ(library_model_path(), std::nullopt);
  const auto small = edited({});
  put(beside, small);
  // The Resources entry is still a folder here, so the search has to go past it to the file beside
  // the binary.
  EXPECT_EQ(library_model_path(), beside);
  auto m = load_stem_model({});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)->ch, (std::vector<uint32_t>{4, 8}));
  // The folder has to go before a file of the same name can be written.
  std::filesystem::remove_all(resources);
  put(resources, trained);
  // Both files exist now, and the one in Resources wins.
  EXPECT_EQ(library_model_path(), resources);
}

TEST_F(StemModelSearch, CacheKeepsTheFirstModelForTheProcess) {
  put(dir.path() / "mine.bin", trained);
  test::ScopedEnv named("VELQUOR_THESSEL_MODEL", (dir.path() / "mine.bin").string());
  // The cache lasts as long as the process, so an earlier get_stem_model call in the same run
  // would decide which model comes back here.
  auto first = get_stem_model({});
  ASSERT_TRUE(first) << first.error();
  // With the file gone a second read would fail, so the next success can only come from the cache.
  std::filesystem::remove(dir.path() / "mine.bin");
  auto second = get_stem_model({});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->get(), second->get());
}

}  // namespace
}  // namespace vq
