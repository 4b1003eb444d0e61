// Yorl preset lookup over a small library: old names, the exact and part-of-name passes, the word search
// and its sentences.
#include "engine/yorl/preset_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/commands/reply.h"
#include "engine/yorl/presets_alias.h"
#include "tests/engine/yorl/preset_fixture.h"

namespace vq {
namespace {

// Checks three ways to reach a preset in a small library: old names replaced by current ones, a
// find that must settle on one preset, and a ranked search. library_text joins the fixture bodies
// with short headings, and library parses the result once. Both keep their data in function-local
// statics, so test order does not matter and pointers into the library stay valid. Find returns
// such a pointer or a sentence that helps to choose; search returns a list of them.
const std::string& library_text() {
  static const std::string text = [] {
    std::string t = std::string(test::kSubSineBody) + std::string(test::k808Bodies);
    t += "= Ladder Bass | bass | Round ladder-filter bass | analog,round | -4\n";
    // The last, numeric field of a heading may be left out, and a preset may have no settings
    // lines.
    t += "= Reed Piano | keys | Barking reed electric piano | ep,classic\n";
    t += "= Glass Pad | pad | Shimmering glass | airy,wide\n";
    // Eleven presets exceed both the ten names listed for an ambiguous text and the eight listed
    // as closest, so both limits show.
    for (int i = 1; i <= 11; ++i) t += "= Drift " + std::to_string(i) + " | drone | slow | dark\n";
    return t;
  }();
  return text;
}

std::span<const FactoryPreset> library() {
  static const std::vector<FactoryPreset> presets = [] {
    Result<std::vector<FactoryPreset>> r = yorl_presets_parse(library_text());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    // After a failed parse there is no value to move, so the library is empty and the recorded
    // failure tells why.
    return r.ok() ? std::move(r.value()) : std::vector<FactoryPreset>{};
  }();
  return presets;
}

TEST(YorlPresetAlias, OldNamesOnlyAsAWholeTrimmedText) {
  EXPECT_EQ(yorl_preset_alias("  MOOG bass\t"), "Ladder Bass");
  EXPECT_EQ(yorl_preset_alias("wurli"), "Reed Piano");
  EXPECT_EQ(yorl_preset_alias("Moog Bask"), "Moog Bask");
  EXPECT_EQ(yorl_preset_alias(" Moog Bass Two "), " Moog Bass Two ");  // unchanged, not trimmed
  EXPECT_EQ(sound_id_normalize("preset:yorl:Sub Sine"), "preset:yorl:Sub Sine");
  // Behind the prefix, an old name is trimmed and replaced while the prefix itself stays.
  EXPECT_EQ(sound_id_normalize("preset:yorl: Wurli "), "preset:yorl:Reed Piano");
}

// Capitals, spaces and punctuation are ignored. No name here contains wurli, so that case works
// only through the old names. Words may come in another order than in the name, as long as one
// preset fits best.
TEST(YorlPresetFind, FindsByLooseNames) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"SUBSINE", "Sub Sine"},          {"sub-sine!", "Sub Sine"}, {" Moog Bass ", "Ladder Bass"},
      {"wurli", "Reed Piano"},          {"punch", "808 Punchy"},   {"Drift 11", "Drift 11"},
      {"airy shimmering", "Glass Pad"},  // a tag and a description word of one preset
      {"bass round", "Ladder Bass"},
  };
  for (const auto& c : cases) {
    const Result<const FactoryPreset*> r = yorl_preset_find(library(), c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ((*r)->name, c.name) << c.text;
  }
}

TEST(YorlPresetFind, SentencesHelpChoose) {
  // Begins with the closing quote, so it can follow the searched text directly. The case for the
  // empty text writes both quotes itself and cuts this one off.
  const std::string none = "'. synth_presets lists them by category";
  const struct {
    const char* text;
    std::string sentence;
  } cases[] = {
      {"808", "'808' matches several presets: 808 Long, 808 Punchy"},
      {"drift",
       "'drift' matches several presets: Drift 1, Drift 2, Drift 3, Drift 4, Drift 5, Drift 6, Drift 7, "
       "Drift 8, Drift 9, Drift 10"},
      {"", "no preset named ''" + none.substr(1)},
      {"?!", "no preset named '?!" + none},
      {"ab cd", "no preset named 'ab cd" + none},
      {"Moog Bask", "no preset named 'Moog Bask" + none},
      {"808 trap", "no preset named '808 trap'. Closest: 808 Long, 808 Punchy"},
      {"drift drone",
       "no preset named 'drift drone'. Closest: Drift 1, Drift 2, Drift 3, Drift 4, Drift 5, "
       "Drift 6, Drift 7, Drift 8"},
  };
  for (const auto& c : cases) {
    const Result<const FactoryPreset*> r = yorl_preset_find(library(), c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.sentence);
  }
}

TEST(YorlPresetSearch, BestFirstThenLibraryOrder) {
  // The views point into the library's own names and not into the result vector, so they outlive
  // it.
  const auto names = [](const std::vector<const FactoryPreset*>& r) {
    std::vector<std::string_view> out;
    for (const FactoryPreset* p : r) out.push_back(p->name);
    return out;
  };
  const std::vector<std::string> bass = {"bass"};
  // Ladder Bass has the word in its name as well as its category and so comes first. The others
  // match by category alone and keep library order.
  EXPECT_EQ(names(yorl_preset_search(library(), bass)),
            (std::vector<std::string_view>{"Ladder Bass", "Sub Sine", "808 Long", "808 Punchy"}));
  // No words, or a single empty word, filter nothing out.
  EXPECT_EQ(yorl_preset_search(library(), {}).size(), library().size());
  const std::vector<std::string> empty_word = {""};
  EXPECT_EQ(yorl_preset_search(library(), empty_word).size(), library().size());
  const std::vector<std::string> hiphop = {"hiphop", "glides"};  // tag 3 + description 1
  EXPECT_EQ(names(yorl_preset_search(library(), hiphop)), (std::vector<std::string_view>{"808 Long"}));
}

TEST(YorlPresetFind, AnEmptyLibraryFindsNothingWithoutFailing) {
  const Result<const FactoryPreset*> r = yorl_preset_find({}, "Sub Sine");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no preset named 'Sub Sine'. synth_presets lists them by category");
  EXPECT_TRUE(yorl_preset_search(std::span<const FactoryPreset>{}, std::vector<std::string>{"sub"}).empty());
  // The built-in library answers either way: "Sub Sine" is its first preset once the text holds them.
  const Result<const FactoryPreset*> builtin = yorl_preset_find("Sub Sine");
  if (yorl_preset_library().empty()) {
    ASSERT_FALSE(builtin.ok());
    // Both overloads must give the same sentence when they have nothing to search.
    EXPECT_EQ(builtin.error(), r.error());
  } else {
    ASSERT_TRUE(builtin.ok()) << builtin.error();
    EXPECT_EQ((*builtin)->name, "Sub Sine");
  }
}

}  // namespace
}  // namespace vq
