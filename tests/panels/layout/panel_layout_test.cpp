// The layout loader: which rows get a layout, the slot's document against the automatic grid, the grid's
// shape, and the editor size a layout asks for.
#include "panels/layout/panel_layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "panels/root/panel_sizes.h"

namespace vq {
namespace {

using namespace layout;

// A document of `n` labels, used on both sides of the limit: 256 widgets are accepted and 257
// refused.
std::string labels(int n) {
  std::string t = R"({"size":[800,600],"widgets":[)";
  for (int i = 0; i < n; ++i) t += std::string(i ? "," : "") + R"({"type":"label","text":"t","x":1,"y":2})";
  return t + "]}";
}

// Every slot made here also carries one picture under "dial". Its three bytes are no PNG, which
// does not matter: these tests check only that the bytes are handed on.
EmbeddedPanel slot_with(std::string document) {
  EmbeddedPanel slot;
  slot.document = std::move(document);
  slot.image_bytes["dial"] = {1, 2, 3};
  return slot;
}

// The id must start with exactly "vlq:", in lower case and with the colon. The prefix alone is
// enough, so "vlq:" gets a layout while "vlq" and "VLQ:x" get none, even with a valid document in
// the slot.
TEST(PanelLayout, OnlyCommunityIdsGetALayout) {
  const EmbeddedPanel slot = slot_with(R"({"size":[640,360]})");
  for (const char* id : {"eq", "vlq", "VLQ:x", "vlq;x", "", "compressor"})
    EXPECT_FALSE(load_panel_layout(id, &slot)) << id;
  for (const char* id : {"vlq:", "vlq:x"}) EXPECT_TRUE(load_panel_layout(id, &slot)) << id;
}

// One state of the slot and the layout that must come of it.
struct SlotCase {
  const char* what;
  std::optional<std::string> document;  // none: a slot without a document
  bool used;                            // the document's own layout, with its pictures
  std::string refusal;                  // when not used: the start of the sentence, empty for none
};

class SlotTest : public ::testing::TestWithParam<SlotCase> {};

// A refused document still gives a layout: the grid, with the reason kept in `refusal`. The slot
// holds its picture in every row, so an empty `image_bytes` shows that the fallback dropped it.
TEST_P(SlotTest, UsesTheDocumentOrFallsBackToTheGrid) {
  const SlotCase& c = GetParam();
  EmbeddedPanel slot = slot_with("");
  slot.document = c.document;
  const std::optional<PanelLayout> l = load_panel_layout("vlq:x", &slot);
  ASSERT_TRUE(l) << c.what;
  // Loading makes no textures, whichever way the row goes.
  EXPECT_TRUE(l->textures.empty());
  if (c.used) {
    EXPECT_EQ(l->image_bytes.count("dial"), 1u) << c.what;
    EXPECT_FALSE(l->refusal) << c.what;
    return;
  }
  // The grid of a row without a catalog row: the title alone, without the document's pictures.
  EXPECT_TRUE(l->image_bytes.empty()) << c.what;
  ASSERT_EQ(l->spec.widgets.size(), 1u) << c.what;
  EXPECT_EQ(std::get<Label>(l->spec.widgets[0]).text, "Plugin");
  // Having no document is not an error, so the grid comes without a refusal; a document that was
  // turned down must say why.
  if (c.refusal.empty()) {
    EXPECT_FALSE(l->refusal) << c.what;
  } else {
    ASSERT_TRUE(l->refusal) << c.what;
    EXPECT_EQ(l->refusal->rfind(c.refusal, 0), 0u) << c.what << ": " << *l->refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, SlotTest,
                         ::testing::Values(SlotCase{"a valid document", R"({"size":[640,360]})", true, ""},
                                           SlotCase{"256 widgets", labels(256), true, ""},
                                           SlotCase{"257 widgets", labels(257), false,
                                                    "panel.json: more than 256 widgets"},
                                           SlotCase{"not JSON", "{size:1}", false, "panel.json: "},
                                           SlotCase{"text after the root", R"({"size":[640,360]}})", false,
                                                    "panel.json: trailing characters at line 1 column "},
                                           SlotCase{"no size", R"({"widgets":[]})", false,
                                                    "panel.json: missing field `size` at line"},
                                           SlotCase{"no document", std::nullopt, false, ""}));

// Without a slot, the grid is also used, and these are the exact values of its title and canvas.
TEST(PanelLayout, GridOfARowWithoutCatalogRow) {
  const std::optional<PanelLayout> l = load_panel_layout("vlq:x", nullptr);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->spec.widgets.size(), 1u);
  const Label& title = std::get<Label>(l->spec.widgets[0]);
  EXPECT_EQ(title.text, "Plugin");
  EXPECT_EQ(title.x, 28.0f);
  EXPECT_EQ(title.y, 24.0f);
  EXPECT_EQ(title.size, 22.0f);
  EXPECT_EQ(title.color, "#d9dce1");
  EXPECT_FALSE(title.align);
  EXPECT_EQ(l->spec.color, "#191b1e");
  EXPECT_FALSE(l->spec.accent || l->spec.background);
  EXPECT_EQ(l->spec.size, (std::array<float, 2>{176.0f, 236.0f}));
  // The editor it asks for: 720 wide (the canvas is clamped to 200 first), 720 × 236 / 200 + 22 high.
  const EditorSizeSpec size = layout_size_spec(l->spec.size[0], l->spec.size[1]);
  // The height works out as 720 × 236 / 200 = 849.6, plus 22 makes 871.6, rounded to 872.
  EXPECT_EQ(size.default_width, 720u);
  EXPECT_EQ(size.default_height, 872u);
  EXPECT_EQ(size.min_width, 720u);
  EXPECT_EQ(size.min_height, 480u);
}

// The canvas grows by 128 for each column after the first (176, then 560 at four) and by 136 for
// each row (236, then 372). Five knobs stay at four columns and wrap, nine use five, sixteen and
// forty use eight. With forty, the last knob is in column 8 of row 5: x is 52 + 7 × 128 = 948 and
// y is 76 + 4 × 136 = 620.
struct GridCase {
  size_t params;
  float width, height;   // canvas
  float last_x, last_y;  // the last knob
  uint32_t editor_w, editor_h;
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, ColumnsRowsAndCanvas) {
  const GridCase& c = GetParam();
  std::vector<std::string> storage;
  for (size_t i = 0; i < c.params; ++i) storage.push_back("p" + std::to_string(i) + "_db");
  // The views point into `storage`, so they are taken only once it is full; growing the vector
  // later could leave them dangling.
  const std::vector<std::string_view> names(storage.begin(), storage.end());
  const PanelLayout l = auto_grid_layout("Device", names);
  ASSERT_EQ(l.spec.widgets.size(), 1 + c.params);
  EXPECT_EQ(std::get<Label>(l.spec.widgets[0]).text, "Device");
  EXPECT_EQ(l.spec.size, (std::array<float, 2>{c.width, c.height}));
  const Knob& last = std::get<Knob>(l.spec.widgets.back());
  // The knob keeps the full parameter name, while its label drops the "_db" ending: "p4_db" is
  // shown as "p4".
  EXPECT_EQ(last.param, storage.back());
  EXPECT_EQ(last.label, "p" + std::to_string(c.params - 1));
  EXPECT_EQ(last.x, c.last_x);
  EXPECT_EQ(last.y, c.last_y);
  EXPECT_EQ(last.size, 72.0f);
  EXPECT_FALSE(last.image || last.color);
  EXPECT_EQ(last.frames, 0u);
  // A small canvas is raised to the editor's minimum. Four knobs give 720 × 236 / 560 + 22, about
  // 325, so the height becomes 480; five give about 500, which stands.
  const EditorSizeSpec size = layout_size_spec(c.width, c.height);
  EXPECT_EQ(size.default_width, c.editor_w);
  EXPECT_EQ(size.default_height, c.editor_h);
}

INSTANTIATE_TEST_SUITE_P(Counts, GridTest,
                         ::testing::Values(GridCase{1, 176, 236, 52, 76, 720, 872},
                                           GridCase{4, 560, 236, 436, 76, 720, 480},
                                           GridCase{5, 560, 372, 52, 212, 720, 500},
                                           GridCase{9, 688, 372, 436, 212, 720, 480},
                                           GridCase{16, 1072, 372, 948, 212, 1072, 480},
                                           GridCase{40, 1072, 780, 948, 620, 1072, 802}));

TEST(PanelLayout, KnobTexts) {
  // Endings come off in a fixed order, "_hz" before "_ms", which is why "time_ms_hz" loses both
  // but "time_hz_ms" keeps its "hz". "_db" comes off repeatedly, case matters, and the underscores
  // left over become spaces.
  const std::pair<const char*, const char*> cases[] = {
      {"gain_db", "gain"},    {"mix_db_db", "mix"}, {"time_ms_hz", "time"},     {"time_hz_ms", "time hz"},
      {"gain_DB", "gain DB"}, {"_ms", ""},          {"lfo1_rate", "lfo1 rate"}, {"drive", "drive"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(auto_knob_text(name), text) << name;
}

// The one test that sets the process's slot: it is set at most once in a process.
TEST(PanelLayout, TheProcessSlotIsSetOnceAndReadByTheSizeRule) {
  // The checks before the set need an empty slot, so no other test in this process may fill it
  // first.
  ASSERT_EQ(embedded_panel(), nullptr);
  EXPECT_FALSE(panel_layout_size("eq"));
  EXPECT_EQ(panel_layout_size("vlq:x"), std::make_pair(176.0f, 236.0f));  // unset: the grid
  // Set on another thread while this one reads without a lock: it sees no slot or the whole of it.
  std::atomic<bool> first{false};
  // Until the join, only EXPECT is used: an ASSERT that returned early would destroy a running
  // thread object, which ends the process.
  std::thread setter([&] { first = set_embedded_panel(slot_with(R"({"size":[1000,500]})")); });
  const EmbeddedPanel* seen = nullptr;
  while (!(seen = embedded_panel())) std::this_thread::yield();
  EXPECT_EQ(seen->document, R"({"size":[1000,500]})");
  EXPECT_EQ(seen->image_bytes.at("dial"), (std::vector<uint8_t>{1, 2, 3}));
  // The slot can become visible before the setter has stored its result, so `first` is read only
  // after the join.
  setter.join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(set_embedded_panel(slot_with(R"({"size":[10,10]})")));
  // The refused second set leaves the same object in place, so a pointer taken earlier still leads
  // to the current slot.
  EXPECT_EQ(embedded_panel(), seen);
  ASSERT_NE(embedded_panel(), nullptr);
  EXPECT_EQ(panel_layout_size("vlq:x"), std::make_pair(1000.0f, 500.0f));
  // The process's document now decides the size: 1000 wide, and 500 + 22 high.
  const EditorSizeSpec size = panel_size_spec(PanelRow{"vlq:x", false});
  EXPECT_EQ(size.default_width, 1000u);
  EXPECT_EQ(size.default_height, 522u);
  EXPECT_EQ(load_panel_layout("vlq:x")->image_bytes.at("dial"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vq
