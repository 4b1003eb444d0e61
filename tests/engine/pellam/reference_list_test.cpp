// The reference list as the device state: what reads as a list, what reads as nothing, and the written
// form reading back to the same figures.
#include "engine/pellam/reference_list.h"

#include <gtest/gtest.h>

#include <limits>

namespace vq {
namespace {

Profile sample_profile() {
  Profile p;
  p.duration_s = 10.0;
  p.integrated_lufs = -9.37;
  p.true_peak_dbtp = 0.3;
  p.loudness_range_lu = 4.1;
  p.short_term_max_lufs = -7.2;
  p.crest_db = 11.0;
  p.band_hz.assign(kPellamBandHz.begin(), kPellamBandHz.end());
  p.spectrum_db.assign(30, -21.37f);
  p.width_db.assign(30, -9.5f);
  p.correlation.assign(30, 0.81f);
  p.width_overall_db = -7.6;
  p.correlation_overall = 0.8;
  p.low_side_db = -22.0;
  p.low_correlation = 0.97;
  p.short_term_lufs = {-9.1f, -8.7f};
  p.short_term_hop_s = 1.0;
  p.loud_share = 0.62;
  return p;
}

TEST(PellamRefList, EmptyListWritesNoTextAndOneEntryIsCompact) {
  EXPECT_FALSE(ref_list_write({}).has_value());
  EXPECT_EQ(ref_list_write({{"a.wav", "a", std::nullopt}}),
            R"({"refs":[{"path":"a.wav","name":"a","profile":null}]})");
}

TEST(PellamRefList, ReadsTheDocumentForms) {
  struct Case {
    std::string text;
    RefList expected;
  };
  const RefEntry only_path{"x.flac", "", std::nullopt};
  Profile lufs_only;
  lufs_only.integrated_lufs = -11.5;
  const Case cases[] = {
      {R"({"refs":[]})", {}},
      {R"({})", {}},
      {R"(  {"other":[1,2],"refs":[{"path":"x.flac"}]} )", {only_path}},
      {R"([[["a.wav","a",null],["b.wav"]]])", {{"a.wav", "a", std::nullopt}, {"b.wav", "", std::nullopt}}},
      {R"({"refs":[{"name":"n","path":"p","profile":{"integrated_lufs":-11.5}}]})", {{"p", "n", lufs_only}}},
      {R"({"refs":[["p","n",[0,-11.5]]]})",
       {{"p", "n",
         [] {
           Profile q;
           q.integrated_lufs = -11.5;
           return q;
         }()}}},
      {R"({"refs":[{"path":"a","path":"b"}]})", {}},                               // a key twice
      {R"({"refs":[{"path":"a"}]} x)", {}},                                        // trailing text
      {R"({"refs":[{"path":"a"}],"refs":[]})", {}},                                // "refs" twice
      {R"({"refs":[{"path":"a","profile":{"crest_db":null}}]})", {}},              // a null number
      {R"({"refs":[{"path":"a","profile":{"band_hz":[1,"2"]}}]})", {}},            // a text in a list
      {R"({"refs":[{"path":7}]})", {}},                                            // a number as path
      {R"({"refs":[["p","n",null,4]]})", {}},                                      // too long an entry
      {R"({"refs":[["p","n",[0,0,0,0,0,0,[],[],[],[],0,0,0,0,[],0,0,0]]]})", {}},  // 18 profile values
      {"not json", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ref_list_parse(c.text), c.expected) << c.text;
  EXPECT_TRUE(ref_list_parse(std::optional<std::string>{}).empty());
  // A refusal says which reference and where.
  const auto fault = ref_list_fault("{\"refs\":[\n  {\"path\":\"a\"},\n  {\"path\":7}]}");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->rfind("reference 2 cannot be read: ", 0), 0u) << *fault;
  EXPECT_NE(fault->find("at line 3"), std::string::npos) << *fault;
}

TEST(PellamRefList, WrittenListReadsBackEqual) {
  const RefList list = {{"/music/song \"one\".wav", "song \"one\"", sample_profile()},
                        {"b.mp3", "b", std::nullopt}};
  const std::optional<std::string> text = ref_list_write(list);
  ASSERT_TRUE(text);
  EXPECT_EQ(ref_list_parse(*text), list);
  EXPECT_NE(text->find(R"("integrated_lufs":-9.37,)"), std::string::npos);
  EXPECT_NE(text->find(R"("duration_s":10.0,)"), std::string::npos);
  EXPECT_NE(text->find(R"("spectrum_db":[-21.37,)"), std::string::npos);
  EXPECT_EQ(ref_list_write(ref_list_parse(*text)), text);
}

TEST(PellamRefList, NonFiniteFiguresAreWrittenAsTheirDefaults) {
  Profile p = sample_profile();
  p.integrated_lufs = std::numeric_limits<double>::quiet_NaN();
  p.crest_db = std::numeric_limits<double>::infinity();
  p.spectrum_db[3] = std::numeric_limits<float>::quiet_NaN();
  p.width_db[4] = -std::numeric_limits<float>::infinity();
  p.correlation[5] = std::numeric_limits<float>::quiet_NaN();
  const RefList read = ref_list_parse(ref_list_write({{"a", "a", p}}));
  ASSERT_EQ(read.size(), 1u);  // a list that would not parse would lose every reference
  ASSERT_TRUE(read[0].profile);
  EXPECT_EQ(read[0].profile->integrated_lufs, 0.0);
  EXPECT_EQ(read[0].profile->crest_db, 0.0);
  EXPECT_EQ(read[0].profile->spectrum_db[3], -120.0f);
  EXPECT_EQ(read[0].profile->width_db[4], -60.0f);
  EXPECT_EQ(read[0].profile->correlation[5], 1.0f);
  EXPECT_EQ(read[0].profile->spectrum_db[2], -21.37f);
}

}  // namespace
}  // namespace vq
