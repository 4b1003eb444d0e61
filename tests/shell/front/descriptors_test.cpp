// Descriptors and VST3 records of the rows, and the kept texts behind them.
#include "clap-plugins/src/descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "engine/catalog.h"

namespace vq {
namespace {

// Walks the descriptor's feature array up to its closing null pointer, so the array itself must
// not be null. Copying into strings lets the tests compare features by text and order instead of
// by address.
std::vector<std::string> features_of(const clap_plugin_descriptor_t& d) {
  std::vector<std::string> out;
  for (const char* const* f = d.features; *f != nullptr; ++f) out.emplace_back(*f);
  return out;
}

TEST(KeepCString, CopiesStayPutAndNulTextsBecomeEmpty) {
  KeptTexts owner;
  const char* first = keep_c_string(owner, "first");
  // The explicit length of 3 keeps the NUL inside the string; built from the literal alone it
  // would stop at "a".
  const std::string embedded("a\0b", 3);
  const char* with_nul = keep_c_string(owner, embedded);
  // A thousand more texts make the owner grow, which would expose a pointer into storage that
  // relocates. The move below checks the same for a change of owner.
  for (int i = 0; i < 1000; ++i) keep_c_string(owner, std::to_string(i));
  KeptTexts moved = std::move(owner);
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(with_nul, "");
  EXPECT_STREQ(keep_c_string(moved, ""), "");
  // One entry per call: "first", the text with a NUL, the 1000 numbers and the empty text kept
  // after the move make 1003, so texts that come out empty count too.
  EXPECT_EQ(moved.size(), 1003u);
}

TEST(FirstSentence, Table) {
  struct Case {
    const char* about;
    const char* expected;
  };
  // A sentence ends at the first full stop followed by a space, so "e.g. warmth" is cut after
  // "e.g.", while a stop followed by a tab does not end it. Text without such a stop comes back
  // whole, trimmed at both ends.
  const Case cases[] = {
      {"Noise gate / expander. Takes a sidechain key from another track or bus (fx_sidechain), so one track "
       "can open "
       "another.",
       "Noise gate / expander."},
      {"  Split-band de-esser: compresses only the band above `freq`.  ",
       "Split-band de-esser: compresses only the band above `freq`."},
      {"Shapes tone, e.g. warmth. More here.", "Shapes tone, e.g."},
      {"No stop here", "No stop here"},
      {"Ends.\tNo space after it.", "Ends.\tNo space after it."},
      {"\xc2\xa0Wide spaces.\xe3\x80\x80", "Wide spaces."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_sentence(c.about), c.expected) << c.about;
}

TEST(Descriptors, OnePerRowWithSharedTexts) {
  const auto all = descriptors();
  const auto rows = plugin_rows();
  // Must stop the test on a mismatch, since the loop uses one index for both tables.
  ASSERT_EQ(all.size(), rows.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const clap_plugin_descriptor_t& d = all[i];
    EXPECT_EQ(&d, row_descriptor(i));
    EXPECT_EQ(d.clap_version.major, 1u);
    EXPECT_EQ(d.clap_version.minor, 2u);
    EXPECT_EQ(d.clap_version.revision, 10u);
    EXPECT_EQ(std::string(d.id), plugin_id(rows[i]));
    const DeviceSpec* spec = builtin_spec(rows[i].id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(std::string(d.name), spec->name);
    EXPECT_EQ(std::string(d.description), first_sentence(spec->about));
    EXPECT_FALSE(std::string(d.description).empty()) << rows[i].id;
    EXPECT_STREQ(d.vendor, "Velquor");
    EXPECT_STREQ(d.version, "1.3.0");
    EXPECT_STREQ(d.url, "https://velquor.org");
    // On char pointers EXPECT_EQ compares addresses, unlike EXPECT_STREQ above, so an equal copy
    // of the text would fail here.
    EXPECT_EQ(d.manual_url, d.url);
    EXPECT_EQ(d.support_url, d.url);
    EXPECT_EQ(d.url, all[0].url) << "the shared texts are kept once";
    EXPECT_EQ(d.vendor, all[0].vendor);
    EXPECT_EQ(d.version, all[0].version);
    // The row's kind gives the first feature and its own list follows in order: an effect row with
    // gate, expander and stereo yields audio-effect, gate, expander, stereo.
    std::vector<std::string> expected = {rows[i].kind == RowKind::Instrument   ? "instrument"
                                         : rows[i].kind == RowKind::NoteEffect ? "note-effect"
                                                                               : "audio-effect"};
    expected.insert(expected.end(), rows[i].features.begin(), rows[i].features.end());
    EXPECT_EQ(features_of(d), expected) << rows[i].id;
  }
  // One past the last row is answered with null.
  EXPECT_EQ(row_descriptor(all.size()), nullptr);
}

// Literal values at fixed row indices catch a wrong table entry, which the loop above would accept
// because it compares against the same table. Reordering the rows breaks these checks.
TEST(Descriptors, TellingRows) {
  const clap_plugin_descriptor_t* yorl = row_descriptor(0);
  ASSERT_NE(yorl, nullptr);
  EXPECT_STREQ(yorl->id, "org.velquor.yorl");
  EXPECT_STREQ(yorl->name, "Yorl");
  EXPECT_EQ(features_of(*yorl), (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));

  const clap_plugin_descriptor_t* fenwyr = row_descriptor(8);
  EXPECT_EQ(features_of(*fenwyr), (std::vector<std::string>{"note-effect", "chords", "utility"}));

  const clap_plugin_descriptor_t* gate = row_descriptor(21);
  EXPECT_STREQ(gate->id, "org.velquor.gate");
  EXPECT_STREQ(gate->description, "Noise gate / expander.");
  EXPECT_EQ(features_of(*gate), (std::vector<std::string>{"audio-effect", "gate", "expander", "stereo"}));
  EXPECT_STREQ(row_descriptor(9)->name, "Durid Uziz");
}

TEST(Vst3Infos, OnePerRowWithTheCategory) {
  const auto infos = vst3_infos();
  const auto rows = plugin_rows();
  ASSERT_EQ(infos.size(), rows.size());
  for (size_t i = 0; i < infos.size(); ++i) {
    EXPECT_STREQ(infos[i].vendor, "Velquor");
    EXPECT_EQ(infos[i].componentId, nullptr);
    // Record i belongs to row i, so both tables must keep the same order.
    EXPECT_EQ(std::string(infos[i].features), rows[i].vst3_category);
  }
  EXPECT_STREQ(infos[9].features, "Fx|Pitch Shift");
  EXPECT_STREQ(infos[0].features, "Instrument|Synth");
}

}  // namespace
}  // namespace vq
