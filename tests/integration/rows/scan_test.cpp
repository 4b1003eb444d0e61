// What a host sees before creating anything: the factory's list and each row's descriptor.
#include <cctype>
#include <cstring>

#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

TEST(Scan, AllRowsLibraryListsTheFortyNineRowsInOrder) {
  std::string error;
  const ClapLibrary* lib = clap_library("velquor.clap", &error);
  ASSERT_NE(lib, nullptr) << error;
  const auto ids = lib->plugin_ids();
  // Fatal, because the loop below indexes `ids` for every row and would read past the end of a
  // shorter list.
  ASSERT_EQ(ids.size(), 49u);
  for (size_t i = 0; i < kRows.size(); ++i) EXPECT_EQ(ids[i], plugin_id_of(kRows[i])) << "row " << i;
  // 49 is the first index past the last row, 0 to 48 being valid; UINT32_MAX is the largest index
  // a host can pass.
  EXPECT_EQ(lib->descriptor(49), nullptr);
  EXPECT_EQ(lib->descriptor(UINT32_MAX), nullptr);
}

TEST(Scan, EntryReportsItsVersionAndOnlyKnownFactories) {
  std::string error;
  const ClapLibrary* lib = clap_library("velquor.clap", &error);
  ASSERT_NE(lib, nullptr) << error;
  const clap_version_t v = lib->entry()->clap_version;
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.revision, 10u);
  // Compares pointers: asking by id must give the very factory the host already holds.
  EXPECT_EQ(lib->get_factory(CLAP_PLUGIN_FACTORY_ID), lib->factory());
  EXPECT_NE(lib->get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3), nullptr);
  EXPECT_NE(lib->get_factory(CLAP_PLUGIN_FACTORY_INFO_AUV2), nullptr);
  // Factory ids must match as whole strings. These near misses include one with a trailing blank
  // and one that differs only in case.
  for (const char* bad :
       {"clap.plugin-factory-info-as-vst3/1", "", "clap.plugin-factory ", "CLAP.PLUGIN-FACTORY"})
    EXPECT_EQ(lib->get_factory(bad), nullptr) << "'" << bad << "'";
  EXPECT_EQ(lib->get_factory(nullptr), nullptr);
}

TEST_P(RowTest, DescriptorCarriesIdentityAndKindFeature) {
  const RowCase row = GetParam();
  std::string error;
  const ClapLibrary* lib = clap_library("velquor.clap", &error);
  ASSERT_NE(lib, nullptr) << error;
  const clap_plugin_descriptor_t* d = nullptr;
  // Searches by id rather than by position, so a list in the wrong order does not fail this test
  // too. Null entries are skipped, not dereferenced.
  for (uint32_t i = 0; i < lib->plugin_count(); ++i) {
    const auto* candidate = lib->descriptor(i);
    if (candidate != nullptr && candidate->id != nullptr && plugin_id_of(row) == candidate->id) d = candidate;
  }
  ASSERT_NE(d, nullptr) << plugin_id_of(row) << " is not listed";
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 10u);
  ASSERT_NE(d->name, nullptr);
  EXPECT_GT(std::strlen(d->name), 0u);
  ASSERT_NE(d->vendor, nullptr);
  EXPECT_STREQ(d->vendor, "Velquor");
  ASSERT_NE(d->version, nullptr);
  EXPECT_STREQ(d->version, "1.3.0");
  ASSERT_NE(d->url, nullptr);
  EXPECT_GT(std::strlen(d->url), 0u);
  ASSERT_NE(d->features, nullptr);
  // The feature list ends with a null pointer, so a null first entry would mean an empty list.
  ASSERT_NE(d->features[0], nullptr);
  EXPECT_STREQ(d->features[0], kind_word(row.kind));
  // Counts matches with all three kind words over the whole list: an instrument that also listed
  // "audio-effect" would reach 2 and fail, even with the right word first.
  size_t kind_words = 0;
  for (const char* const* f = d->features; *f != nullptr; ++f)
    for (Kind k : {Kind::Instrument, Kind::AudioEffect, Kind::NoteEffect})
      if (std::strcmp(*f, kind_word(k)) == 0) ++kind_words;
  EXPECT_EQ(kind_words, 1u) << "exactly one kind word";
}

TEST_P(RowTest, CreateRefusesIdsThatOnlyResembleTheRow) {
  const RowCase row = GetParam();
  std::string error;
  const ClapLibrary* lib = clap_library("velquor.clap", &error);
  ASSERT_NE(lib, nullptr) << error;
  HostRecord host;
  std::string upper = plugin_id_of(row);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string first_upper = plugin_id_of(row);
  // Changes just the first letter after the prefix: "org.velquor.yorl" becomes "org.velquor.Yorl".
  first_upper[kIdPrefix.size()] =
      static_cast<char>(std::toupper(static_cast<unsigned char>(first_upper[kIdPrefix.size()])));
  // Besides the two changes of case: one character too many, a blank at either end, the id without
  // its prefix, one character too few, and a trailing byte that is not valid UTF-8.
  const std::string bad[] = {upper,
                             first_upper,
                             plugin_id_of(row) + "x",
                             plugin_id_of(row) + " ",
                             std::string(" ") + plugin_id_of(row),
                             std::string(row.id),
                             plugin_id_of(row).substr(0, plugin_id_of(row).size() - 1),
                             plugin_id_of(row) + std::string("\xff", 1)};
  for (const auto& id : bad) {
    bool names_a_row = false;
    for (const auto& r : kRows) names_a_row = names_a_row || id == plugin_id_of(r);
    if (names_a_row) continue;  // "gater" cut short is "gate"
    const clap_plugin_t* p = lib->create_plugin(host.clap(), id.c_str());
    EXPECT_EQ(p, nullptr) << "'" << id << "'";
    // An instance that should not exist is still destroyed, so a failed check does not leak it
    // into the following ones.
    if (p != nullptr) p->destroy(p);
  }
  // A null id and a null host must each be refused, every other argument being valid.
  EXPECT_EQ(lib->create_plugin(host.clap(), nullptr), nullptr);
  EXPECT_EQ(lib->create_plugin(nullptr, plugin_id_of(row).c_str()), nullptr);
  // The control: the exact id with the same host record still creates an instance, so the refusals
  // above were due to the ids and the null arguments.
  const clap_plugin_t* good = lib->create_plugin(host.clap(), plugin_id_of(row).c_str());
  ASSERT_NE(good, nullptr);
  good->destroy(good);
}

}  // namespace
}  // namespace vq::rows_test
