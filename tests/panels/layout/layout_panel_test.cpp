// The layout panel in window-less frames over the fake port: documents written here are drawn on a
// 900 x 600 canvas filling the panel (one canvas unit a point), then dragged, clicked and looked at.
#include "panels/layout/layout_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panels/layout/panel_images.h"
#include "panels/root/root.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/layout/png_writer.h"
#include "tests/panels/toolkit_frames.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using test::FakeStore;
using test::Png;
using test::ToolkitFrames;

// Hands out texture ids from 100 up, as the window's GL context would.
struct Host final : TextureHost {
  // The first picture gets 100, the next 101, so no id is 0, the value texture_of gives for a
  // picture without a texture. The count also shows whether later frames upload again.
  uint64_t upload_rgba(uint32_t, uint32_t, const uint8_t*) override { return 100 + uploads++; }
  uint64_t generation() const override { return 1; }
  uint64_t uploads = 0;
};

// A catalog row the widgets bind to (the compressor's), plus a parameter the catalog does not list.
FakeStore compressor_store() {
  // Each entry is name, minimum, maximum and default. The 0.2 for mix differs from the default of
  // 1 a double click resets to, which shows that the reset does not take the store's figure. The
  // 2.5 for mode lies between two choices on purpose of rounding: it reads as index 3.
  return FakeStore("compressor", {{"mix", 0, 1, 0.2},
                                  {"makeup_db", -12, 24, 0},
                                  {"key_hpf_hz", 20, 2000, 20},
                                  {"key_listen", 0, 1, 0},
                                  {"mode", 0, 3, 2.5},
                                  {"sc_external", 0, 1, 0}});
}

// A 2 x 2 picture with 8 bits a channel and PNG colour type 6, which is RGBA: 2 * 2 * 4 = 16
// bytes.
std::vector<uint8_t> picture() { return Png{2, 2, 8, 6, std::vector<uint8_t>(16, 200), {}, {}}.bytes(); }

// One panel with all it needs: the store its widgets read and write, the frames that feed it a
// pointer, and the texture host. A check builds it from widget text, plays pointer moves, then
// reads the store's call log or the draw data of the last frame.
struct Rig {
  FakeStore store = compressor_store();
  ToolkitFrames tk;
  Host host;
  PanelLayout layout;
  bool shift = false;
  ImVec2 panel = ImVec2(900, 600);  // the rectangle the panel is given

  explicit Rig(const std::string& widgets, const std::string& extra = "") {
    // `extra` is spliced in ahead of the widgets, so it must end with a comma when it is not
    // empty. The document's size equals the default panel, which keeps canvas units and points the
    // same.
    const std::string doc = R"({"size":[900,600],)" + extra + R"("widgets":[)" + widgets + "]}";
    Result<layout::Spec> spec = read_panel_document(doc);
    // GoogleTest's fatal assertions cannot be used in a constructor, so a failed read is reported
    // here and the spec is tested again before it is moved.
    EXPECT_TRUE(spec.ok()) << spec.error();
    if (spec.ok()) layout.spec = std::move(*spec);
    for (const char* name : {"dial", "strip", "lit", "bg", "s0", "s1", "s2"})
      layout.image_bytes[name] = picture();
    // Twice as wide as high, so that a thumb drawn with the wrong proportions shows. PNG colour
    // type 0 is greyscale, one byte a pixel: 40 * 20 = 800.
    layout.image_bytes["thumb"] = Png{40, 20, 8, 0, std::vector<uint8_t>(800, 90), {}, {}}.bytes();
    // The services keep the address of this rig's host, so a rig has to stay where it was built.
    tk.services.textures = &host;
  }
  // Without arguments the pointer lies outside the panel and no button is down, which draws a
  // frame without touching a widget.
  void frame(ImVec2 at = ImVec2(-1, -1), bool down = false, float dt = 1.0f / 60.0f) {
    tk.frame_over(
        store, at.x, at.y, down, [&](PanelContext& ctx) { layout_panel(layout, ctx, ImVec2(0, 0), panel); },
        false, shift, dt);
  }
  // Press, move in steps of `dt`, release where it ended.
  void drag(ImVec2 from, ImVec2 to, int steps = 6, float dt = 0.05f) {
    frame(from);
    frame(from, true);
    // Counting from 1 to `steps` makes the last move land exactly on `to`, so the release comes
    // without a further move. The default step of 50 ms is longer than the 33 ms between writes of
    // a drag.
    for (int i = 1; i <= steps; ++i)
      frame(ImVec2(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps), true, dt);
    frame(to);
  }
  void click(ImVec2 at) {
    frame(at);
    frame(at, true);
    frame(at);
  }
  void double_click(ImVec2 at) {
    frame(at, false, 0.5f);  // long after any earlier click, which would count on
    // The second press follows two frames, about 33 ms, after the first, well within Dear ImGui's
    // default double-click time of 0.30 s, and at the same point.
    click(at);
    frame(at, true);
    frame(at);
  }
  // Leaves no entry in the call log. The drag cases count on that: they set a start value and then
  // expect the first entry to be "begin".
  void set(std::string_view name, double v) { store.preset(name, v); }
  // The index is dereferenced unchecked, so the store must have a parameter of that name.
  double get(std::string_view name) const { return store.live_value(*store.param_index(name)); }
  // The pointers lead into the store's own log, so read them before further frames add to it.
  std::vector<const FakeStore::Call*> calls(std::string_view name) const {
    std::vector<const FakeStore::Call*> out;
    for (const auto& c : store.calls)
      if (c.name == name) out.push_back(&c);
    return out;
  }
  // Counts only the "write" entries; the "begin" and "end" around a drag are left out.
  size_t writes(std::string_view name) const {
    size_t n = 0;
    for (const auto* c : calls(name)) n += c->what == "write";
    return n;
  }
  // The pictures of the last frame in drawing order: texture, first vertex's colour and uv.
  struct Drawn {
    uint64_t texture;
    ImU32 colour;
    ImVec2 uv;
    ImVec2 pos;       // of the first vertex
    ImVec2 min, max;  // over every vertex of the command
  };
  // Plain shapes and text are drawn with the font's texture, so the commands with another texture
  // are the pictures. An entry stands for a draw command, and the order of the entries is the
  // order of painting.
  std::vector<Drawn> pictures() const {
    std::vector<Drawn> out;
    const ImDrawData* data = ImGui::GetDrawData();
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.ElemCount == 0 || cmd.TextureId == font) continue;
        // Indices are relative to the command's own vertex base, so VtxOffset is added after the
        // lookup.
        const ImDrawVert& v =
            list->VtxBuffer[list->IdxBuffer[static_cast<int>(cmd.IdxOffset)] + cmd.VtxOffset];
        // The bounds start at the first vertex and grow over the rest. They are kept apart from
        // `pos` because the first corner of a turned picture need not be its smallest one.
        Drawn d{reinterpret_cast<uint64_t>(cmd.TextureId), v.col, v.uv, v.pos, v.pos, v.pos};
        for (unsigned k = 0; k < cmd.ElemCount; ++k) {
          const ImVec2 q =
              list->VtxBuffer[list->IdxBuffer[static_cast<int>(cmd.IdxOffset + k)] + cmd.VtxOffset].pos;
          d.min = ImVec2(std::min(d.min.x, q.x), std::min(d.min.y, q.y));
          d.max = ImVec2(std::max(d.max.x, q.x), std::max(d.max.y, q.y));
        }
        out.push_back(d);
      }
    }
    return out;
  }
  uint64_t texture_of(const char* name) const {
    const auto it = layout.textures.find(name);
    // A name can be absent or stand there without a texture behind it; both give 0.
    return it != layout.textures.end() && it->second ? it->second->texture : 0;
  }
};

// A drag on one widget: its document text, the parameter with its start value, the two ends of the
// pointer's path, and the value expected after stepping and clamping.
struct DragCase {
  const char* what;
  std::string widget;
  const char* param;
  double start;
  ImVec2 from, to;
  bool shift;
  double expected;
};

class DragTest : public ::testing::TestWithParam<DragCase> {};

// The log of a drag must read begin, one or more writes, end. That is one gesture for a host,
// however many values were sent in it.
TEST_P(DragTest, WritesTheSteppedValueInOneGesture) {
  const DragCase& c = GetParam();
  Rig rig(c.widget);
  rig.set(c.param, c.start);
  rig.shift = c.shift;
  rig.drag(c.from, c.to);
  EXPECT_NEAR(rig.get(c.param), c.expected, 1e-9) << c.what;
  const auto calls = rig.calls(c.param);
  // At least three entries are needed for the checks below: the last but one is taken as the final
  // write.
  ASSERT_GE(calls.size(), 3u) << c.what;
  EXPECT_EQ(calls.front()->what, "begin");
  EXPECT_EQ(calls.back()->what, "end");
  for (size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i]->what, "write") << c.what;
    EXPECT_FALSE(calls[i]->one_shot) << c.what;  // every write of a drag keeps its gesture open
  }
  EXPECT_NEAR(calls[calls.size() - 2]->value, c.expected, 1e-9) << "the release writes the final value";
}

// The knob's centre is 100 + 60 / 2 = 130 both ways, the point the checks press on.
const std::string kMixKnob = R"({"type":"knob","param":"mix","x":100,"y":100,"size":60})";
// A knob covers its range in 190 px: 95 px up adds 0.5, and 19 px on a range of 36 dB adds 3.6.
// For the Hz knob half the travel is the geometric middle, the root of 20 * 2000 = 200. A slider
// covers its range in its own length, 50 of 200 being a quarter, and Shift cuts that to a fifth,
// 0.05. The long pull down would pass 0 and is held there.
INSTANTIATE_TEST_SUITE_P(
    Widgets, DragTest,
    ::testing::Values(
        DragCase{"knob up 95 px", kMixKnob, "mix", 0.2, {130, 130}, {130, 35}, false, 0.7},
        DragCase{"knob up 100 px with Shift", kMixKnob, "mix", 0.2, {130, 130}, {130, 30}, true, 0.3},
        DragCase{"knob down past the end", kMixKnob, "mix", 0.2, {130, 130}, {130, 400}, false, 0.0},
        DragCase{"logarithmic Hz knob to the middle",
                 R"({"type":"knob","param":"key_hpf_hz","x":100,"y":100,"size":60})",
                 "key_hpf_hz",
                 20,
                 {130, 130},
                 {130, 35},
                 false,
                 200},
        DragCase{"dB knob, 0.1 dB steps",
                 R"({"type":"knob","param":"makeup_db","x":100,"y":100,"size":60})",
                 "makeup_db",
                 0,
                 {130, 130},
                 {130, 111},
                 false,
                 3.6},
        DragCase{"vertical slider up a quarter",
                 R"({"type":"slider","param":"mix","x":300,"y":100,"w":20,"h":200})",
                 "mix",
                 0.5,
                 {310, 200},
                 {310, 150},
                 false,
                 0.75},
        DragCase{"square slider is vertical",
                 R"({"type":"slider","param":"mix","x":300,"y":100,"w":200,"h":200})",
                 "mix",
                 0.5,
                 {400, 200},
                 {400, 150},
                 false,
                 0.75},
        DragCase{"vertical slider with Shift",
                 R"({"type":"slider","param":"mix","x":300,"y":100,"w":20,"h":200})",
                 "mix",
                 0.5,
                 {310, 200},
                 {310, 150},
                 true,
                 0.55},
        DragCase{"horizontal slider right a quarter",
                 R"({"type":"slider","param":"mix","x":300,"y":100,"w":200,"h":30})",
                 "mix",
                 0.5,
                 {400, 115},
                 {450, 115},
                 false,
                 0.75}));

TEST(LayoutPanel, DragWritesAreThrottledAndTheReleaseIsHeldOnScreen) {
  Rig rig(kMixKnob);
  rig.set("mix", 0.2);
  // Steps of 10 ms: at most one write every 33 ms while dragging.
  rig.drag({130, 130}, {130, 35}, 20, 0.01f);
  // Twenty steps of 10 ms are 200 ms, and 200 / 33 gives 6 whole intervals. One more write is
  // allowed at the start and one for the release, 8 in all.
  EXPECT_LE(rig.writes("mix"), 1u + 20u * 10u / 33u + 1u);
  EXPECT_GE(rig.writes("mix"), 2u);
  // Throttling must not cost the end of the drag: the value is exact although most moves were
  // never written.
  EXPECT_NEAR(rig.get("mix"), 0.7, 1e-9);
}

TEST(LayoutPanel, ADragBackToItsStartLeavesTheStartValue) {
  // Writes went out on the way up; the release where it began puts the start value back, so the
  // parameter ends where the knob is seen to end.
  Rig rig(kMixKnob);
  rig.set("mix", 0.2);
  rig.frame({130, 130});
  rig.frame({130, 130}, true);
  // Each move takes 50 ms, longer than the write interval, so values go out on the way up.
  for (float y : {110.0f, 90.0f, 70.0f}) rig.frame({130, y}, true, 0.05f);
  // Back within one write interval: no write goes out on the way down.
  rig.frame({130, 130}, true, 0.005f);
  const size_t while_dragging = rig.writes("mix");
  EXPECT_GE(while_dragging, 2u);
  // 60 px up of the 190 for the full range is about 0.32, which puts the parameter near 0.52
  // before the return.
  EXPECT_GT(rig.get("mix"), 0.4);
  rig.frame({130, 130}, false, 0.005f);
  // Exactly one write comes with the release. Comparing the final value only with the drag's start
  // would skip it, as the two are equal, and leave the parameter near 0.52.
  EXPECT_EQ(rig.writes("mix"), while_dragging + 1);
  EXPECT_NEAR(rig.get("mix"), 0.2, 1e-9);
  EXPECT_EQ(rig.calls("mix").back()->what, "end");
}

TEST(LayoutPanel, AWidgetOutsideTheCanvasTakesNoPointer) {
  // A 900 x 600 canvas centred in a 900 x 800 panel ends at y 700; a knob placed below the canvas is not
  // painted there, and the margin it would cover is not a control either.
  Rig rig(R"({"type":"knob","param":"mix","x":100,"y":620,"size":60},)"
          R"({"type":"knob","param":"makeup_db","x":300,"y":500,"size":60})");
  // The 200 points of spare height split into margins of 100 above and below, so the first knob's
  // centre, 650 on the canvas, would lie at 750 in the panel.
  rig.panel = ImVec2(900, 800);
  // No frame has run yet, so the context is made current by hand before GetIO is used.
  ImGui::SetCurrentContext(rig.tk.imgui);
  ImGui::GetIO().DisplaySize = rig.panel;  // the window covers the margin too
  rig.set("mix", 0.2);
  rig.drag({130, 750}, {130, 655});
  EXPECT_NEAR(rig.get("mix"), 0.2, 1e-12);
  // An empty log says more than an unchanged value: not even a gesture was opened.
  EXPECT_TRUE(rig.calls("mix").empty());
  // A knob inside the canvas still answers (canvas y 500..560 lies at 600..660 in the panel).
  rig.drag({330, 630}, {330, 611});
  EXPECT_NEAR(rig.get("makeup_db"), 3.6, 1e-9);
}

TEST(LayoutPanel, DoubleClickResetsKnobsOffTheirDefaultAndSlidersAlways) {
  {
    Rig rig(kMixKnob);  // mix defaults to 1
    rig.set("mix", 1.0);
    rig.double_click({130, 130});
    // The knob already stands at its default, so there is nothing to send.
    EXPECT_EQ(rig.writes("mix"), 0u);
    rig.set("mix", 0.4);
    rig.double_click({130, 130});
    // The reset goes to the catalog's default of 1, not to the 0.2 the store was built with.
    EXPECT_EQ(rig.get("mix"), 1.0);
    EXPECT_EQ(rig.writes("mix"), 1u);
  }
  {
    Rig rig(R"({"type":"slider","param":"mix","x":300,"y":100,"w":20,"h":200})");
    rig.set("mix", 1.0);
    rig.double_click({310, 200});
    // The slider sends its default even when it stands there already. A single write also shows
    // that neither press moved the value to the pointer, which is at the middle of the track.
    ASSERT_EQ(rig.writes("mix"), 1u);
    for (const auto* c : rig.calls("mix")) {
      if (c->what == "write") {
        // The reset is a whole gesture by itself, unlike the writes of a drag, which leave theirs
        // open until the release.
        EXPECT_TRUE(c->one_shot);
      }
    }
  }
}

TEST(LayoutPanel, RightClickOffersMidiLearnForTheKnobsParameter) {
  Rig rig(kMixKnob);
  rig.frame({130, 130});
  rig.tk.frame_over(
      rig.store, 130, 130, false,
      [&](PanelContext& ctx) { layout_panel(rig.layout, ctx, ImVec2(0, 0), ImVec2(900, 600)); }, true);
  rig.frame({130, 130});
  // The menu's place is known only to Dear ImGui, so its window is taken from the internal popup
  // stack. The window pointer stays null until the popup has been drawn once, hence the check
  // before it is used.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
  ASSERT_NE(menu, nullptr);
  // The first row is "MIDI Learn".
  rig.click(ImVec2(menu->Pos.x + 20,
                   menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() * 0.5f));
  EXPECT_EQ(rig.store.learning, rig.store.param_index("mix"));
}

TEST(LayoutPanel, ParametersOutsideTheCatalogRowLeaveNoTraceOnDraggingWidgets) {
  // "mode" is exposed by the plug-in but not in the compressor's catalog row.
  Rig rig(R"({"type":"knob","param":"mode","x":100,"y":100,"size":60},
             {"type":"slider","param":"mode","x":300,"y":100,"w":20,"h":200},
             {"type":"stages","param":"mode","images":["s0"],"x":500,"y":100,"w":50,"h":50},
             {"type":"knob","param":"mix","x":600,"y":400,"size":60})");
  // The same kind of drag changes a knob bound to a catalog parameter, so an empty log here is due
  // to the binding and not to the pointer missing.
  rig.drag({130, 130}, {130, 30});
  rig.drag({310, 200}, {310, 120});
  EXPECT_TRUE(rig.calls("mode").empty());
  // Only the mix knob is recorded as drawn, so the mode knob is left out of the picture as well as
  // out of the input. The stages widget likewise draws nothing, though its picture s0 exists.
  ASSERT_EQ(drawn_knobs().size(), 1u);
  EXPECT_EQ(drawn_knobs()[0].name, "mix");
  EXPECT_TRUE(rig.pictures().empty());
}

TEST(LayoutPanel, ToggleFlipsItsParameterInOneWriteAndShowsItsPictureOnlyWhereGiven) {
  Rig rig(
      R"({"type":"toggle","param":"key_listen","x":100,"y":100,"w":80,"h":30,"label":"Listen","on":"lit"})");
  rig.frame();
  EXPECT_TRUE(rig.pictures().empty());  // off: the pill button
  // The middle of the button: 100 + 80 / 2 and 100 + 30 / 2.
  rig.click({140, 115});
  EXPECT_EQ(rig.get("key_listen"), 1.0);
  const auto calls = rig.calls("key_listen");
  // The flip is a single entry with no begin or end around it, so one_shot has to mark it as a
  // complete gesture.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0]->one_shot);
  rig.frame();
  ASSERT_EQ(rig.pictures().size(), 1u);  // on: the "lit" picture
  EXPECT_EQ(rig.pictures()[0].texture, rig.texture_of("lit"));
  rig.click({140, 115});
  EXPECT_EQ(rig.get("key_listen"), 0.0);
}

TEST(LayoutPanel, ToggleOnAParameterNobodyExposesReadsZeroAndWritesNothing) {
  Rig rig(R"({"type":"toggle","param":"nothing","x":100,"y":100,"w":80,"h":30},
             {"type":"toggle","param":"sc_external","x":300,"y":100,"w":80,"h":30})");
  rig.click({140, 115});
  // The whole log is checked here because rig.get needs a parameter the store has, and "nothing"
  // is not one.
  EXPECT_TRUE(rig.store.calls.empty());
  rig.click({340, 115});  // exposed by the plug-in though not in the catalog row: it works
  EXPECT_EQ(rig.get("sc_external"), 1.0);
}

TEST(LayoutPanel, ChoiceWritesTheClickedIndex) {
  Rig rig(R"({"type":"choice","param":"mode","x":100,"y":100,"w":400,"h":30,"options":["a","b","c","d"]})");
  // Four options over 400 units make segments of 100: x 150 lies in the first and x 350 in the
  // third, index 2. The store starts at 2.5, which reads as index 3, so this first click is a
  // change.
  rig.click({150, 115});
  EXPECT_EQ(rig.get("mode"), 0.0);
  rig.click({150, 115});  // the selected segment again: nothing new
  EXPECT_EQ(rig.writes("mode"), 1u);
  rig.click({350, 115});
  EXPECT_EQ(rig.get("mode"), 2.0);
}

TEST(LayoutPanel, ChoiceIndexOfAValue) {
  // Halves round up, so 2.5 gives 3 and 1.5 gives 2. A value below the range is held at 0, and NaN
  // gives 0 as well, since converting it to an integer has no defined result.
  const std::pair<double, size_t> cases[] = {{2.5, 3}, {-1.0, 0}, {0.49, 0}, {1.5, 2}, {NAN, 0}};
  for (const auto& [v, i] : cases) EXPECT_EQ(choice_index(v), i) << v;
}

TEST(LayoutPanel, StagesCrossfadeByTheValue) {
  // The value is spread over the gaps between the pictures: 0.75 * (3 - 1) = 1.5 is picture 1 with
  // picture 2 half over it, and 0.5 * 255 = 127.5 is cut to 127. At 0.001 the alpha would be 0.51,
  // cut to 0, so no second picture is drawn. The top of the range must not name a picture past the
  // last.
  struct {
    double t;
    size_t n, index;
    std::optional<size_t> next;
    uint8_t alpha;
  } cases[] = {{0.5, 3, 1, std::nullopt, 0}, {0.75, 3, 1, 2, 127},         {1.0, 3, 2, std::nullopt, 0},
               {0.3, 1, 0, std::nullopt, 0}, {0.0, 3, 0, std::nullopt, 0}, {0.001, 3, 0, std::nullopt, 0}};
  for (const auto& c : cases) {
    const StageBlend b = stage_blend(c.t, c.n);
    EXPECT_EQ(b.index, c.index) << c.t;
    EXPECT_EQ(b.next, c.next) << c.t;
    EXPECT_EQ(b.alpha, c.alpha) << c.t;
  }
  Rig rig(R"({"type":"stages","param":"mix","images":["s0","s1","s2"],"x":100,"y":100,"w":50,"h":50})");
  rig.set("mix", 0.75);
  rig.frame();
  const auto drawn = rig.pictures();
  // The lower picture is painted first and fully opaque; only the next one is faded over it.
  // Fading both would let the background through in the middle of a blend.
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].texture, rig.texture_of("s1"));
  EXPECT_EQ(drawn[0].colour, IM_COL32_WHITE);
  EXPECT_EQ(drawn[1].texture, rig.texture_of("s2"));
  EXPECT_EQ(drawn[1].colour, IM_COL32(255, 255, 255, 127));
}

TEST(LayoutPanel, CanvasFitsTheRectangle) {
  // The canvas is held between 200 x 120 and 2400 x 1600. The scale is the smaller ratio: 1000 /
  // 800 = 1.25 wins over 1000 / 400 = 2.5, the height becomes 500, and (1000 - 500) / 2 = 250
  // centres it. In the last case 10 / 800 falls under the lower limit of 0.05, so the canvas is 40
  // x 20 and hangs over the rectangle: (10 - 40) / 2 = -15.
  struct {
    std::array<float, 2> size;
    ImVec2 min, max;
    float s;
    ImVec2 origin, canvas;
  } cases[] = {
      {{100, 50}, {0, 0}, {200, 120}, 1.0f, {0, 0}, {200, 120}},
      {{3000, 2000}, {0, 0}, {2400, 1600}, 1.0f, {0, 0}, {2400, 1600}},
      {{800, 400}, {0, 0}, {1000, 1000}, 1.25f, {0, 250}, {800, 400}},
      {{800, 400}, {0, 0}, {10, 10}, 0.05f, {-15, -5}, {800, 400}},
  };
  for (const auto& c : cases) {
    const CanvasPlace at = fit_canvas(c.size, c.min, c.max);
    EXPECT_FLOAT_EQ(at.s, c.s);
    EXPECT_FLOAT_EQ(at.origin.x, c.origin.x);
    EXPECT_FLOAT_EQ(at.origin.y, c.origin.y);
    const ImVec2 canvas = canvas_size(c.size);
    EXPECT_EQ(canvas.x, c.canvas.x);
    EXPECT_EQ(canvas.y, c.canvas.y);
  }
}

TEST(LayoutPanel, BackgroundFirstThenWidgetsInDocumentOrder) {
  Rig rig(R"({"type":"image","src":"s1","x":10,"y":10,"w":50,"h":50},
             {"type":"image","src":"missing","x":10,"y":10,"w":50,"h":50},
             {"type":"image","src":"s0","x":10,"y":10,"w":50,"h":50})",
          R"("background":"bg",)");
  rig.frame();
  const auto drawn = rig.pictures();
  // The picture named "missing" leaves no entry and does not stop the widget after it.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].texture, rig.texture_of("bg"));
  EXPECT_EQ(drawn[1].texture, rig.texture_of("s1"));
  EXPECT_EQ(drawn[2].texture, rig.texture_of("s0"));
  rig.frame();
  EXPECT_EQ(rig.host.uploads, 3u);  // later frames reuse the textures
}

TEST(LayoutPanel, FilmstripShowsTheFrameOfTheValue) {
  EXPECT_EQ(filmstrip_frame(0.5f, 64), 32u);
  EXPECT_EQ(filmstrip_frame(0.0f, 64), 0u);
  // The top of the range gives the last frame, 63; 64 would lie past the end of the strip.
  EXPECT_EQ(filmstrip_frame(1.0f, 64), 63u);
  EXPECT_EQ(filmstrip_frame(0.7f, 1), 0u);
  EXPECT_NEAR(knob_picture_turn(0.0f), -135.0f * 3.14159265f / 180.0f, 1e-5);
  EXPECT_NEAR(knob_picture_turn(1.0f), 135.0f * 3.14159265f / 180.0f, 1e-5);
  Rig rig(R"({"type":"knob","param":"mix","x":100,"y":100,"size":60,"image":"strip","frames":64})");
  rig.set("mix", 0.5);
  rig.frame();
  const auto drawn = rig.pictures();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].texture, rig.texture_of("strip"));
  // The frames are stacked from top to bottom, so the first vertex, the picture's top-left corner,
  // starts 32 frames down out of 64.
  EXPECT_FLOAT_EQ(drawn[0].uv.y, 32.0f / 64.0f);
}

TEST(LayoutPanel, ATurningKnobPictureStandsAtItsAngle) {
  Rig rig(R"({"type":"knob","param":"mix","x":100,"y":100,"size":60,"image":"dial"})");
  // The picture's top-left corner, turned about the knob's centre (130, 130): unturned at the middle
  // of the range, +135° (clockwise on screen) at its top, -135° at its bottom.
  const float d = 30.0f * std::sqrt(2.0f);
  // The corner lies 30 * sqrt(2), about 42.4, from the centre. From up and to the left, 135°
  // clockwise brings it straight to the right of the centre, and 135° the other way straight below
  // it.
  const struct {
    double value;
    ImVec2 corner;
  } cases[] = {{0.5, {100, 100}}, {1.0, {130 + d, 130}}, {0.0, {130, 130 + d}}};
  for (const auto& c : cases) {
    rig.set("mix", c.value);
    rig.frame();
    const auto drawn = rig.pictures();
    ASSERT_EQ(drawn.size(), 1u);
    // The first vertex is compared, not the bounds: these are the same for both ends of the range
    // and would not show which way the picture turned.
    EXPECT_NEAR(drawn[0].pos.x, c.corner.x, 1e-3) << c.value;
    EXPECT_NEAR(drawn[0].pos.y, c.corner.y, 1e-3) << c.value;
  }
}

TEST(LayoutPanel, ASliderThumbPictureIsTheShortSideWide) {
  // A horizontal slider 30 high with a 40 x 20 thumb: the thumb is 30 x 15, centred on the value.
  Rig rig(R"({"type":"slider","param":"mix","x":300,"y":100,"w":200,"h":30,"thumb":"thumb"})");
  rig.set("mix", 0.25);
  rig.frame();
  const auto drawn = rig.pictures();
  ASSERT_EQ(drawn.size(), 1u);
  // The thumb's 40 x 20 is scaled to the short side, 30, and keeps its proportions: 30 * 20 / 40 =
  // 15. Its centre is at 300 + 0.25 * 200 = 350 along the track and at 100 + 30 / 2 = 115 across
  // it.
  EXPECT_FLOAT_EQ(drawn[0].max.x - drawn[0].min.x, 30.0f);
  EXPECT_FLOAT_EQ(drawn[0].max.y - drawn[0].min.y, 15.0f);
  EXPECT_FLOAT_EQ((drawn[0].min.x + drawn[0].max.x) / 2, 350.0f);
  EXPECT_FLOAT_EQ((drawn[0].min.y + drawn[0].max.y) / 2, 115.0f);
}

TEST(LayoutPanel, LabelsAlignByExactWords) {
  struct {
    const char* align;
    int side;  // -1: the text ends at the anchor, 0: it straddles it, 1: it starts there
  } cases[] = {{"right", -1}, {"center", 0}, {"left", 1}, {"Right", 1}, {"Center", 1}};
  // The two capitalised words are not recognised and fall back to the left, as their side of 1
  // says.
  for (const auto& c : cases) {
    Rig rig(std::string(R"({"type":"label","text":"Level","x":400,"y":200,"align":")") + c.align + "\"}");
    rig.frame();
    // The extent of the text is gathered from its vertices. The start values are inverted, so if
    // no vertex has the label's colour, lo stays above hi and the assertion after the loop stops
    // the case.
    float lo = 1e9f, hi = -1e9f, top = 1e9f;
    const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col != IM_COL32(0xd9, 0xdc, 0xe1, 255)) continue;  // the label's own colour
      lo = std::min(lo, v.pos.x);
      hi = std::max(hi, v.pos.x);
      top = std::min(top, v.pos.y);
    }
    ASSERT_LT(lo, hi) << c.align;
    EXPECT_GE(top, 200.0f) << c.align;  // the text hangs from its anchor
    if (c.side < 0) {
      // Half a unit of slack leaves room for glyph edges and pixel rounding.
      EXPECT_LE(hi, 400.5f) << c.align;
    } else if (c.side > 0) {
      EXPECT_GE(lo, 399.5f) << c.align;
    } else {
      EXPECT_TRUE(lo < 400.0f && hi > 400.0f) << c.align;
    }
  }
}

TEST(LayoutPanel, AKnobWithoutItsPictureDrawsTheArc) {
  Rig rig(R"({"type":"knob","param":"mix","x":100,"y":100,"size":60,"image":"missing"})");
  rig.frame();
  EXPECT_TRUE(rig.pictures().empty());
  // The knob is still recorded with its place and size, centre 100 + 60 / 2 = 130, so a picture
  // that cannot be found costs only the picture.
  ASSERT_EQ(drawn_knobs().size(), 1u);
  EXPECT_FLOAT_EQ(drawn_knobs()[0].cx, 130.0f);
  EXPECT_FLOAT_EQ(drawn_knobs()[0].size, 60.0f);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

TEST(LayoutPanel, AWarmFrameAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the heap is not counted in this build";
  // The document holds each kind of widget used in these checks, with and without pictures, so an
  // allocation in one of their drawing paths shows up in the count.
  Rig rig(R"({"type":"knob","param":"mix","x":100,"y":100,"size":60,"label":"Mix"},
             {"type":"knob","param":"makeup_db","x":200,"y":100,"size":60,"image":"dial"},
             {"type":"slider","param":"mix","x":300,"y":100,"w":20,"h":200,"thumb":"thumb"},
             {"type":"toggle","param":"key_listen","x":400,"y":100,"w":80,"h":30,"label":"Listen"},
             {"type":"choice","param":"mode","x":400,"y":200,"w":300,"h":30,"options":["a","b","c","d"]},
             {"type":"label","text":"Title","x":20,"y":20,"align":"center"},
             {"type":"value","param":"makeup_db","x":200,"y":200},
             {"type":"image","src":"s0","x":10,"y":500,"w":50,"h":50},
             {"type":"stages","param":"mix","images":["s0","s1","s2"],"x":600,"y":400,"w":50,"h":50})",
          R"("background":"bg",)");
  // The first frames upload textures and let buffers grow to their size; only what a settled frame
  // does is of interest. The pointer rests at (800, 580), clear of each widget, so no hover or
  // drag takes part.
  for (int i = 0; i < 3; ++i) rig.frame({800, 580});
  AllocCounts counts;
  {
    // The totals are cleared before counting begins and read before the scope closes. The
    // comparison stands outside it, so that what GoogleTest allocates is not counted.
    alloc_counter_reset();
    ScopedAllocCounting counting;
    rig.frame({800, 580});
    counts = alloc_counter_totals();
  }
  EXPECT_EQ(counts.allocations, 0u);
}

TEST(LayoutPanel, TheEditorRootDrawsACommunityRowFromItsLayout) {
  const PanelRow row{"vlq:x", false};
  EXPECT_EQ(panel_kind_for(row), PanelKind::Layout);
  PanelState state = make_panel_state(row);
  // The row alone is enough to get a layout; later lines read through the state, so the check
  // stops here if there is none.
  ASSERT_TRUE(state.layout);
  EXPECT_EQ(state.layout_colour, "#191b1e");  // the automatic grid's canvas colour fills the margins too
  // The colour is held as text in the state and as a number in the palette, and the two must agree
  // or the margins would differ from the canvas.
  EXPECT_EQ(editor_palette(state).background, hex_word(0x191b1e));
  FakeStore store("vlq:x", {{"mix", 0, 1, 0.5}});
  ToolkitFrames tk;
  tk.frame_over(store, -1, -1, false,
                [&](PanelContext& ctx) { editor_root(state, ctx, editor_palette(state), 720, 872); });
  EXPECT_TRUE(tk.probe.sliders.empty());  // not the stand-in panel of the row's parameters
  // Comparing the whole list also rules out any further text in the footer.
  EXPECT_EQ(tk.probe.footer_texts, std::vector<std::string>{std::string(kFooterLinkText)});
  // The counterpart: a row such as "eq" must not be taken for a layout.
  EXPECT_NE(panel_kind_for(PanelRow{"eq", true}), PanelKind::Layout);
}

}  // namespace
}  // namespace vq
