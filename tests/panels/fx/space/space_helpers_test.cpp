// The space panels' shared pieces in window-less frames over the fake port: the page layout, the caption
// row's fit, the tempo note picker and the note stops, picture keys, and the picture cache, which must
// never hand a mesh of one toolkit context, font bake or pixel density to another.
#include "panels/fx/space/space_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panels/theme/colour.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq {
namespace {

using test::FakeStore;
using test::ToolkitFrames;

const std::vector<NoteChoice> kDelayChoices = {{0.0, "Free"}, {0.25, "1/16"}, {0.5, "1/8"},
                                               {1.0, "1/4"},  {2.0, "1/2"},   {4.0, "Bar"}};

TEST(SpaceLayout, SwitchesToTheWideLayoutAt780) {
  const struct {
    float width;
    bool wide;
    float kh, ch, pad, card_top;
  } cases[] = {
      {780, true, 54, 34, 12, 600 - 12 - 90 - 67 - 12},
      {779, false, 34, 23, 8, 600 - 8 - 70 - 56 - 12},
  };
  for (const auto& c : cases) {
    const SpaceLayout l = space_layout_of(ImVec2(0, 0), ImVec2(c.width, 600));
    EXPECT_EQ(l.wide, c.wide) << c.width;
    EXPECT_EQ(l.kh, c.kh);
    EXPECT_EQ(l.ch, c.ch);
    EXPECT_FLOAT_EQ(l.graph_min.x, c.pad);
    EXPECT_FLOAT_EQ(l.graph_min.y, c.pad);
    EXPECT_FLOAT_EQ(l.graph_max.x, c.width - c.pad);
    EXPECT_FLOAT_EQ(l.graph_max.y, c.card_top - 8);
    EXPECT_FLOAT_EQ(l.knob_min.y, c.card_top + 6);
    EXPECT_FLOAT_EQ(l.knob_max.y, c.card_top + 6 + 36 + c.kh);
    EXPECT_FLOAT_EQ(l.control_min.y, l.knob_max.y + 4);
    // The control row ends 2 above the card's bottom edge.
    EXPECT_FLOAT_EQ(l.control_max.y, 600 - c.pad - 2) << c.width;
    EXPECT_FLOAT_EQ(l.knob_min.x, c.pad);
    EXPECT_FLOAT_EQ(l.control_max.x, c.width - c.pad);
  }
}

TEST(SpaceCaption, DropsTrailingItemsFirstAndTheRightTextLast) {
  // Title ends at 60 in a graph from 0 to 300: items start at 74, the right edge is 292.
  const std::vector<float> widths = {50, 50, 50};
  // With no right text all three fit (74..124, 136..186, 198..248).
  SpaceCaptionFit f = space_caption_fit(0, 300, 60, widths, -1);
  EXPECT_EQ(f.items, 3u);
  EXPECT_FALSE(f.right);
  // A right text of 40 (52 with its gap) leaves room to 240: the third item goes, the text stays.
  f = space_caption_fit(0, 300, 60, widths, 40);
  EXPECT_EQ(f.items, 2u);
  EXPECT_TRUE(f.right);
  // A right text of 200 takes the room of every item, and still fits beside the title.
  f = space_caption_fit(0, 300, 60, widths, 200);
  EXPECT_EQ(f.items, 0u);
  EXPECT_TRUE(f.right);
  // Only when even the title and the right text do not fit side by side does it go.
  f = space_caption_fit(0, 300, 60, widths, 219);
  EXPECT_FALSE(f.right);
  f = space_caption_fit(0, 300, 60, widths, 218);
  EXPECT_TRUE(f.right);
}

TEST(TempoNotePicker, MatchesAndWhatEachClickWrites) {
  const std::span<const NoteChoice> c = kDelayChoices;
  // 0.75 is a dotted eighth.
  ASSERT_TRUE(note_match(c, 0.75).has_value());
  EXPECT_EQ(note_match(c, 0.75)->choice, 2u);
  EXPECT_EQ(note_match(c, 0.75)->kind, 1u);
  EXPECT_EQ(note_row1_value(c, 0.75, 3, 4), 1.5);                  // 1/4 keeps the dotted kind
  EXPECT_NEAR(*note_row2_value(c, 0.75, 2, 4), 1.0 / 3.0, 1e-12);  // triplet eighth
  // A dotted quarter: 1/2 gives a dotted half; Bar would be 6, above 4, so it is written straight.
  EXPECT_EQ(note_row1_value(c, 1.5, 4, 4), 3.0);
  EXPECT_EQ(note_row1_value(c, 1.5, 5, 4), 4.0);
  EXPECT_NEAR(*note_row2_value(c, 1.5, 2, 4), 2.0 / 3.0, 1e-12);
  // Bar cannot be dotted under a limit of 4.
  EXPECT_FALSE(note_row2_value(c, 4.0, 1, 4).has_value());
  // 0.3 matches nothing: row 1 writes straight lengths, row 2 does nothing.
  EXPECT_FALSE(note_match(c, 0.3).has_value());
  EXPECT_EQ(note_row1_value(c, 0.3, 2, 4), 0.5);
  EXPECT_FALSE(note_row2_value(c, 0.3, 0, 4).has_value());
  // Off: no match; "Free" writes 0.
  EXPECT_FALSE(note_match(c, 0.0).has_value());
  EXPECT_FALSE(note_match(c, -1.0).has_value());
  EXPECT_EQ(note_row1_value(c, 0.5, 0, 4), 0.0);
}

// The picker at (10, 10)..(310, 56): rows of 20, entries 50 wide in row 1 and 100 in row 2.
struct PickerRig : ToolkitFrames {
  explicit PickerRig(double sync) : store("delay", {{"sync", 0, 4, sync}, {"time_ms", 1, 2000, 350}}) {}
  void draw() {
    DeviceSnapshot snap = store.snapshot();
    tempo_note_picker(*ctx_, ImVec2(10, 10), ImVec2(310, 56), snap, "sync", kDelayChoices, 4.0, 0xffc8b34f,
                      ExtraWrite{"time_ms", 375.0});
  }
  void click(float x, float y) {
    for (const bool down : {false, true, false})
      frame_over(store, x, y, down, [&](PanelContext& ctx) {
        ctx_ = &ctx;
        draw();
      });
  }
  std::vector<std::pair<std::string, double>> writes() {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& c : store.calls) {
      if (c.what != "write") continue;
      EXPECT_TRUE(c.one_shot) << c.name;
      out.emplace_back(c.name, c.value);
    }
    store.calls.clear();
    return out;
  }
  FakeStore store;
  PanelContext* ctx_ = nullptr;
};

TEST(TempoNotePicker, ClicksWriteOneShotNoteValues) {
  using W = std::vector<std::pair<std::string, double>>;
  PickerRig rig(0.75);
  rig.click(10 + 3 * 50 + 25, 20);  // 1/4, dotted as the present value
  EXPECT_EQ(rig.writes(), (W{{"sync", 1.5}}));
  rig.click(10 + 2 * 100 + 50, 45);  // triplet of the matched 1/4
  ASSERT_EQ(rig.store.calls.size(), 1u);
  EXPECT_NEAR(rig.store.calls[0].value, 2.0 / 3.0, 1e-12);
  rig.writes();
  // "Free" carries the delay time over in the same write.
  rig.click(10 + 25, 20);
  EXPECT_EQ(rig.writes(), (W{{"sync", 0.0}, {"time_ms", 375.0}}));
  // Off: the kinds row writes nothing, and clicking "Free" again writes nothing.
  rig.click(10 + 100 + 50, 45);
  rig.click(10 + 25, 20);
  EXPECT_TRUE(rig.writes().empty());
}

TEST(NoteValueSteps, DelayListAndTightLimits) {
  const std::vector<double> steps = note_value_steps(kDelayChoices, 4.0);
  const std::vector<double> want = {1.0 / 6, 0.25,    1.0 / 3, 0.375, 0.5,     2.0 / 3, 0.75,
                                    1,       4.0 / 3, 1.5,     2,     8.0 / 3, 3,       4};
  ASSERT_EQ(steps.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(steps[i], want[i], 1e-12) << i;
  const std::vector<double> tiny = note_value_steps(kDelayChoices, 0.2);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_NEAR(tiny[0], 1.0 / 6, 1e-12);
  EXPECT_TRUE(note_value_steps(kDelayChoices, 0.1).empty());
}

TEST(SpacePictureKey, ChangesWithEveryInput) {
  const double a[2] = {1.0, 2.0}, b[2] = {1.0, 2.0000001};
  const uint64_t k = space_picture_key(a, ImVec2(0, 0), ImVec2(10, 10), 0);
  EXPECT_EQ(k, space_picture_key(a, ImVec2(0, 0), ImVec2(10, 10), 0));
  EXPECT_NE(k, space_picture_key(b, ImVec2(0, 0), ImVec2(10, 10), 0));
  EXPECT_NE(k, space_picture_key(a, ImVec2(0, 0), ImVec2(10, 11), 0));
  EXPECT_NE(k, space_picture_key(a, ImVec2(0, 0), ImVec2(10, 10), 1));
  // -0 and +0 are different bit patterns and so different pictures' inputs.
  const double z[1] = {0.0}, nz[1] = {-0.0};
  EXPECT_NE(space_picture_key(z, ImVec2(0, 0), ImVec2(1, 1), 0),
            space_picture_key(nz, ImVec2(0, 0), ImVec2(1, 1), 0));
}

// One toolkit context with an atlas of its own; `big` bakes a second, large face so that the atlas
// texture, and with it every texture coordinate, differs from the default one.
struct Surface : ToolkitFrames {
  explicit Surface(bool big) : store("delay", {}) {
    if (big) {
      ImGuiIO& io = ImGui::GetIO();
      ImFontConfig cfg;
      cfg.SizePixels = 48.0f;
      io.Fonts->AddFontDefault(&cfg);
      unsigned char* px = nullptr;
      int w = 0, h = 0;
      io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
  }
  // Draws the cached picture of panel 7 (a filled rectangle and a thick line) and answers the UV of the
  // first vertex it appended and the builds that ran.
  ImVec2 paint(float scale, int& builds) {
    ImVec2 uv(-1, -1);
    frame_over(store, -10, -10, false, [&](PanelContext& ctx) {
      ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
      ImDrawList* list = ImGui::GetWindowDrawList();
      Painter p(list);
      const int before = list->VtxBuffer.Size;
      cached_picture(p, ctx.fonts, 7, 42, [&](Painter& q, std::vector<float>& numbers) {
        ++builds;
        q.fill_rect(ImVec2(10, 10), ImVec2(50, 30), 0xff336699);
        q.list()->AddLine(ImVec2(10, 40), ImVec2(90, 40), 0xffffffff, 2.0f);
        numbers = {1.0f};
      });
      if (list->VtxBuffer.Size > before) uv = list->VtxBuffer[before].uv;
      white = ImGui::GetFontTexUvWhitePixel();
    });
    return uv;
  }
  FakeStore store;
  ImVec2 white;
};

TEST(SpacePictureCache, KeepsEachContextsAtlasAndDensityApart) {
  space_picture_cache().clear();
  Surface a(false), b(true);
  int builds = 0;
  ImVec2 uv_a = a.paint(1.0f, builds);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(uv_a.x, a.white.x);
  EXPECT_EQ(uv_a.y, a.white.y);
  a.paint(1.0f, builds);
  EXPECT_EQ(builds, 1);  // the same surface and key: painted from the cache

  // Another editor's context with its own atlas: same panel id and key, but a mesh of its own.
  ImVec2 uv_b = b.paint(1.0f, builds);
  ASSERT_NE(a.white.y, b.white.y) << "the fixture's atlases must differ";
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(uv_b.x, b.white.x);
  EXPECT_EQ(uv_b.y, b.white.y);
  // Both stay cached side by side.
  a.paint(1.0f, builds);
  b.paint(1.0f, builds);
  EXPECT_EQ(builds, 2);

  // A new pixel density tessellates again.
  a.paint(2.0f, builds);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(space_picture_cache().size(), 3u);
}

TEST(SpacePictureCache, RebakedFontsOfOneContextAreANewSurface) {
  space_picture_cache().clear();
  Surface a(false);
  int builds = 0;
  a.paint(1.0f, builds);
  a.fonts.generation = 5;  // what a bake at another scale gives the frame's fonts
  a.paint(1.0f, builds);
  EXPECT_EQ(builds, 2);
}

TEST(SpacePictureCache, DropsEverythingBeforeThe98thEntry) {
  SpacePictureCache cache;
  const PictureSurface s;
  for (uint64_t id = 0; id < SpacePictureCache::kDropAt; ++id)
    cache.insert(id, s, SpacePictureEntry{id, {}, {}});
  EXPECT_EQ(cache.size(), 97u);
  EXPECT_EQ(cache.find(3, s)->key, 3u);
  cache.insert(500, s, SpacePictureEntry{1, {}, {}});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(3, s), nullptr);
  EXPECT_EQ(cache.find(500, s)->key, 1u);
  // Below the limit a replacement keeps the rest.
  cache.insert(501, s, SpacePictureEntry{2, {}, {}});
  cache.insert(500, s, SpacePictureEntry{7, {}, {}});
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find(500, s)->key, 7u);
}

}  // namespace
}  // namespace vq
