// User-table records: reading and writing, their harmonic bytes as frame spectra, clear sentences for bad
// records, strict base64, and the embedded resampled tables read through the same reader.
#include "engine/yorl/user_tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/util/base64.h"
#include "engine/yorl/wavetable.h"

namespace vq {
namespace {

// Base64 of 4-byte records (amplitude, phase), in order.
std::string records(std::initializer_list<std::pair<uint16_t, uint16_t>> rs) {
  std::vector<uint8_t> b;
  for (const auto& [a, p] : rs) {
    b.push_back(static_cast<uint8_t>(a & 0xFF)), b.push_back(static_cast<uint8_t>(a >> 8));
    b.push_back(static_cast<uint8_t>(p & 0xFF)), b.push_back(static_cast<uint8_t>(p >> 8));
  }
  return base64_encode(b);
}

UserTable table(uint64_t frames, uint64_t harm, std::string data) {
  return {"t", "", frames, harm, std::move(data)};
}

TEST(Base64, OnlyTheCanonicalTextDecodes) {
  for (size_t n = 0; n <= 7; ++n) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(0xF0 + 3 * i));
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
  for (const char* bad :
       {"Zm9vYh==", "Zm9vYg=", "Zm9v Yg==", "Zm9v\nYg==", "Zg==Zm9v", "Zm9-", "====", "Zm9vY==="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(UserTables, HarmonicRecordsBecomeSpectrumEntries) {
  // Harmonic 1 at full amplitude and phase 0 is a cosine (1, 0); a quarter turn gives (0, 1), -sin.
  const auto s = yorl_user_table_build(table(1, 2, records({{65535, 0}, {65535, 16384}})));
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].size(), kSpectrumSize);
  EXPECT_NEAR(s[0][1].real(), 1.0f, 1e-6f);
  EXPECT_NEAR(s[0][1].imag(), 0.0f, 1e-6f);
  EXPECT_NEAR(s[0][2].real(), 0.0f, 1e-6f);
  EXPECT_NEAR(s[0][2].imag(), 1.0f, 1e-6f);
  const std::vector<float> cycle = spectrum_to_cycle(s[0], 2);
  EXPECT_NEAR(cycle[0], 1.0f, 1e-5f);
  EXPECT_NEAR(cycle[256], std::cos(3.14159265f / 4.0f) - std::sin(3.14159265f / 2.0f), 1e-4f);

  // Zero frames and harmonics read as one of each.
  const auto one = yorl_user_table_build(table(0, 0, records({{32768, 0}, {65535, 0}})));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0][1].real(), 32768.0f / 65535.0f, 1e-6f);
  EXPECT_EQ(one[0][2], std::complex<float>{});

  // Data shorter than the frames: the missing records are silent, and normalise to sines.
  auto short_data = yorl_user_table_build(table(3, 2, records({{65535, 0}, {65535, 0}, {65535, 0}})));
  ASSERT_EQ(short_data.size(), 3u);
  EXPECT_NE(short_data[1][1], std::complex<float>{});
  EXPECT_EQ(short_data[1][2], std::complex<float>{});
  EXPECT_EQ(short_data[2][1], std::complex<float>{});
  spectra_normalize(short_data);
  EXPECT_EQ(short_data[2][1], std::complex<float>(0.0f, -1.0f));

  // Text outside the alphabet decodes to nothing: silent frames.
  for (const auto& f : yorl_user_table_build(table(2, 4, "AAAA*AAA"))) {
    for (const auto& e : f) EXPECT_EQ(e, std::complex<float>{});
  }
  // More than 32 frames: only 32 are read.
  EXPECT_EQ(yorl_user_table_build(table(40, 1, "")).size(), 32u);
}

TEST(UserTables, MoreThan1023HarmonicsKeepTheWritersFrameStep) {
  // Two frames of 1100 harmonics: frame 1 begins at record 1100, not at 1023.
  std::vector<uint8_t> b(2 * 1100 * 4, 0);
  auto put = [&](size_t record, uint16_t amp) {
    b[record * 4] = static_cast<uint8_t>(amp & 0xFF);
    b[record * 4 + 1] = static_cast<uint8_t>(amp >> 8);
  };
  put(1023, 1000);   // frame 0, harmonic 1024: not read
  put(1100, 65535);  // frame 1, harmonic 1
  const auto s = yorl_user_table_build(table(2, 1100, base64_encode(b)));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0][1], std::complex<float>{});
  EXPECT_NEAR(s[1][1].real(), 1.0f, 1e-6f);
  // A stride too large for the bytes leaves the later frames silent instead of wrapping around.
  const auto huge = yorl_user_table_build(table(2, UINT64_MAX, records({{65535, 0}})));
  EXPECT_NEAR(huge[0][1].real(), 1.0f, 1e-6f);
  EXPECT_EQ(huge[1][1], std::complex<float>{});
}

TEST(UserTables, RecordsRoundTrip) {
  const UserTable t{"Bright \"one\"", "drawn by hand", 2, 3, records({{1, 2}, {3, 4}, {5, 6}})};
  const Result<UserTable> back = yorl_user_table_parse(yorl_user_table_to_json(t).dump());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, t);
  const Result<UserTable> array =
      yorl_user_table_parse(R"(["Bright \"one\"", "drawn by hand", 2, 3, ")" + t.data + "\"]");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, t);
  const Result<UserTable> extra =
      yorl_user_table_parse(R"({"name":"a","about":"","frames":1,"harm":1,"data":"","colour":"red"})");
  ASSERT_TRUE(extra.ok()) << extra.error();
  // Undecodable data is kept as written: nothing is re-encoded.
  const Result<UserTable> raw =
      yorl_user_table_parse(R"({"name":"a","about":"","frames":1,"harm":1,"data":"**"})");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(yorl_user_table_to_json(*raw)["data"], "**");
}

TEST(UserTables, BadRecordsGetASentence) {
  const struct {
    const char* text;
    const char* sentence;
  } cases[] = {
      {R"({"name":"a","about":"","frames":1,"data":""})", "user table: the field 'harm' is missing"},
      {R"({"name":"a","about":"","frames":1,"harm":1,"data":"","harm":2})",
       "user table: the key 'harm' is given twice"},
      {R"({"name":"a","about":"","frames":-1,"harm":1,"data":""})",
       "user table: 'frames' must be a whole number of 0 or more, got -1"},
      {R"({"name":"a","about":"","frames":1,"harm":2.5,"data":""})",
       "user table: 'harm' must be a whole number of 0 or more, got 2.5"},
      {R"({"name":7,"about":"","frames":1,"harm":1,"data":""})",
       "user table: 'name' must be a text, got number"},
      {R"(["a", "", 1, 1])",
       "user table: an array record needs the five values name, about, frames, harm, data; got 4"},
      {R"("a table")", "user table: expected an object with name, about, frames, harm and data, got string"},
      {R"({"name":"a",)", "user table: not a readable JSON document"},
  };
  for (const auto& c : cases) {
    const Result<UserTable> r = yorl_user_table_parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.sentence) << c.text;
  }
}

TEST(ResampledTables, FifteenTablesOfTheirShape) {
  const auto& all = yorl_resampled_tables();
  ASSERT_EQ(all.size(), 15u);
  const std::optional<UserTable> gnash = yorl_resampled_table("Gnash");
  ASSERT_TRUE(gnash.has_value());
  EXPECT_EQ(gnash->name, "Gnash");
  EXPECT_EQ(gnash->about, "resampled for the Gnash preset");
  EXPECT_EQ(gnash->frames, 32u);
  EXPECT_EQ(gnash->harm, 512u);
  EXPECT_FALSE(yorl_resampled_table("Rivet Gun").has_value());
  ASSERT_TRUE(yorl_resampled_table("Rivet_Gun").has_value());
  EXPECT_EQ(yorl_resampled_table("Rivet_Gun")->name, "Rivet Gun");
  const Result<UserTable> missing = yorl_preset_table("Gnash", "Gnarl");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "preset 'Gnash' is missing its table 'Gnarl'");

  std::vector<std::vector<FrameSpectrum>> built;
  for (const auto& [key, t] : all) {
    EXPECT_EQ(t.about, "resampled for the " + t.name + " preset");
    const auto bytes = base64_decode(t.data);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(bytes->size(), 65536u) << key;
    std::vector<FrameSpectrum> s = yorl_user_table_build(t);
    ASSERT_EQ(s.size(), 32u);
    // Every frame carries sound of its own (none falls back to the sine of a silent frame).
    for (const auto& f : s) {
      size_t present = 0;
      for (const auto& e : f) present += std::abs(e) > 1e-4f ? 1 : 0;
      EXPECT_GT(present, 1u) << key;
    }
    spectra_normalize(s);
    EXPECT_EQ(wavetable_from_spectra(s, s.size()).frames, 32u);
    for (const auto& other : built) EXPECT_NE(other, s) << key << " repeats another table";
    built.push_back(std::move(s));
  }
}

}  // namespace
}  // namespace vq
