// The parameter-bound and choice widgets driven by synthetic pointer frames over a fake port.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <map>
#include <string>

#include "engine/catalog.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/step_knobs.h"
#include "tests/panels/drag_endings.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

using test::DragEnding;
using test::kDragEndings;
using test::play_drag_ending;
using test::PortFrames;
using Event = test::FakeStore::Event;

constexpr float kX = 100, kY = 100, kSize = 40;

auto knob(std::string_view name) {
  return [name](PanelContext& ctx) { param_knob(ctx, kX, kY, kSize, name, "MIX", 0xff45a5e3); };
}

// Press at the knob, move up by `dy` points over several frames, release.
void drag_knob(PortFrames& h, std::string_view name, float dy, bool shift = false) {
  h.frame(kX, kY, false, knob(name));
  h.frame(kX, kY, true, knob(name), false, shift);
  for (int i = 1; i <= 10; ++i)
    h.frame(kX, kY - dy * static_cast<float>(i) / 10.0f, true, knob(name), false, shift, 0.05f);
  h.frame(kX, kY - dy, false, knob(name), false, shift);
}

TEST(Knob, DragSendsBeginValuesAndEnd) {
  PortFrames h("compressor");
  const uint32_t mix = h.index("mix");
  h.set_live(mix, 0.0);
  drag_knob(h, "mix", 95.0f);  // half of the 190 points the whole range takes
  const auto evs = h.drain();
  ASSERT_GE(evs.size(), 3u);
  EXPECT_EQ(evs.front().type, Event::GestureBegin);
  EXPECT_EQ(evs.back().type, Event::GestureEnd);
  int sets = 0;
  for (const auto& e : evs) {
    EXPECT_EQ(e.index, mix);
    if (e.type == Event::SetValue) ++sets;
  }
  EXPECT_GE(sets, 2);
  EXPECT_NEAR(evs[evs.size() - 2].value, 0.5, 1e-9);
  EXPECT_NEAR(h.live("mix"), 0.5, 1e-9);
}

TEST(Knob, ShiftDragIsFine) {
  PortFrames h("compressor");
  const uint32_t mix = h.index("mix");
  h.set_live(mix, 0.0);
  drag_knob(h, "mix", 100.0f, true);  // 1000 points for the range with Shift
  EXPECT_NEAR(h.live("mix"), 0.1, 1e-9);
}

TEST(Knob, TheReleaseFrameKeepsItsMoveAndADragBackUndoesWhatItSent) {
  PortFrames h("compressor");
  h.set_live(h.index("mix"), 0.0);
  h.frame(kX, kY, false, knob("mix"));
  h.frame(kX, kY, true, knob("mix"));
  h.frame(kX, kY - 19.0f, true, knob("mix"), false, false, 0.05f);   // 0.1, sent
  h.frame(kX, kY - 95.0f, false, knob("mix"), false, false, 0.01f);  // moved and released in one frame
  EXPECT_NEAR(h.live("mix"), 0.5, 1e-9);

  h.frame(kX, kY, false, knob("mix"));
  h.frame(kX, kY, true, knob("mix"));
  h.frame(kX, kY - 38.0f, true, knob("mix"), false, false, 0.05f);  // 0.7, sent
  h.frame(kX, kY, true, knob("mix"), false, false, 0.01f);          // back, too soon to send
  h.frame(kX, kY, false, knob("mix"), false, false, 0.01f);
  EXPECT_NEAR(h.live("mix"), 0.5, 1e-9);
}

// The drag endings over 38 points: 0.04 fine (snapped), 0.2 coarse.
TEST(Knob, ADragEndsAtTheScaleItLastWorkedAt) {
  for (const DragEnding& e : kDragEndings) {
    PortFrames h("compressor");
    h.set_live(h.index("mix"), 0.0);
    play_drag_ending(e, 3, [&](float share, bool down, bool shift, float dt) {
      h.frame(kX, kY - 38.0f * share, down, knob("mix"), false, shift, dt);
    });
    const double expect = e.end == DragEnding::End::Fine     ? 0.04
                          : e.end == DragEnding::End::Coarse ? 0.2
                                                             : 0.0;
    EXPECT_NEAR(h.live("mix"), expect, 1e-9) << e.what;
  }
}

// A host's state load while a knob is held ends the drag: the rest of the press, and its release, write
// nothing over the loaded value, and the gesture is over. From 0, up 38 points (0.2, sent), the load puts
// 0.7, then the pointer stays or goes on up before the release (it wrote 0.2 or 0.4 over the load).
TEST(Knob, ADragHeldThroughAStateLoadReleasesWithoutAWrite) {
  for (const float more : {0.0f, 38.0f}) {
    SCOPED_TRACE(more);
    PortFrames h("compressor");
    h.set_live(h.index("mix"), 0.0);
    h.frame(kX, kY, false, knob("mix"));
    h.frame(kX, kY, true, knob("mix"));
    for (int i = 1; i <= 4; ++i)
      h.frame(kX, kY - 38.0f * static_cast<float>(i) / 4.0f, true, knob("mix"), false, false, 0.05f);
    ASSERT_NEAR(h.live("mix"), 0.2, 1e-9);
    (void)h.drain();
    ++h.store.loads;
    h.set_live(h.index("mix"), 0.7);
    for (int i = 1; i <= 4; ++i)
      h.frame(kX, kY - 38.0f - more * static_cast<float>(i) / 4.0f, true, knob("mix"), false, false, 0.05f);
    h.frame(kX, kY - 38.0f - more, false, knob("mix"), false, false, 0.05f);
    for (int i = 0; i < 3; ++i) h.frame(kX, kY - 38.0f - more, false, knob("mix"));
    EXPECT_NEAR(h.live("mix"), 0.7, 1e-12);
    const auto evs = h.drain();
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs.front().type, Event::GestureEnd);
    for (const auto& e : evs) EXPECT_NE(e.type, Event::SetValue) << e.value;
  }
}

TEST(Knob, DoubleClickResetsToTheDefault) {
  PortFrames h("compressor");
  const uint32_t thr = h.index("threshold_db");
  h.set_live(thr, -40.0);
  const auto draw = [](PanelContext& ctx) {
    param_knob(ctx, kX, kY, kSize, "threshold_db", "THR", 0xff45a5e3);
  };
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  h.frame(kX, kY, false, draw);
  EXPECT_DOUBLE_EQ(h.live("threshold_db"), catalog_param(h.store, "threshold_db")->def);
  bool set = false;
  for (const auto& e : h.drain()) set = set || (e.type == Event::SetValue && e.value == -18.0);
  EXPECT_TRUE(set);
}

// The writes a port saw for one parameter: its gesture's begins and ends, and its values.
struct Writes {
  int begins = 0, ends = 0;
  std::vector<double> values;
};
Writes writes_of(const std::vector<Event>& evs, uint32_t index) {
  Writes w;
  for (const auto& e : evs) {
    if (e.index != index) continue;
    w.begins += e.type == Event::GestureBegin;
    w.ends += e.type == Event::GestureEnd;
    if (e.type == Event::SetValue) w.values.push_back(e.value);
  }
  return w;
}

// Knobs of each kind, for the tables below: what they draw over, and their parameter.
struct KnobCase {
  const char* what;
  const char* row;
  const char* name;
  std::function<void(PanelContext&)> draw;
};
std::vector<KnobCase> knob_cases() {
  static const std::array<double, 8> slices = {0.0625, 0.125, 0.1875, 0.25, 0.375, 0.5, 1, 2};
  static DeviceSnapshot halftime;
  halftime.kind = "halftime";
  static DeviceSnapshot compressor;
  compressor.kind = "compressor";
  return {
      {"param knob, dB", "compressor", "threshold_db", knob("threshold_db")},
      {"param knob, ms", "compressor", "release_ms", knob("release_ms")},
      {"hero knob", "compressor", "mix",
       [](PanelContext& ctx) {
         (void)hero_knob(ctx, ImVec2(kX - 100, kY - 76), ImVec2(kX + 100, kY + 224), 60, compressor, "mix",
                         "MIX", 0xff45a5e3, percent_text);
       }},
      {"beat-step knob", "halftime", "slice_beats",
       [](PanelContext& ctx) {
         beat_step_knob(ctx, kX, kY, kSize, halftime, "slice_beats", "SLICE", slices, 0xff45a5e3);
       }},
  };
}

// A press and release that never move leave a value off the knob's steps as it was: snapped, it would be
// written, and a host would record the click as an automation write.
TEST(Knob, AClickThatDoesNotMoveWritesNothing) {
  const std::map<std::string, double> off_grid = {
      {"threshold_db", -17.93}, {"release_ms", 123.456}, {"mix", 0.5037}, {"slice_beats", 0.3}};
  for (const KnobCase& c : knob_cases()) {
    PortFrames h(c.row);
    const uint32_t i = h.index(c.name);
    const double before = off_grid.at(c.name);
    h.set_live(i, before);
    h.frame(kX, kY, false, c.draw);
    (void)h.drain();
    h.frame(kX, kY, true, c.draw);
    for (int k = 0; k < 6; ++k) h.frame(kX, kY, true, c.draw, false, false, 0.05f);
    h.frame(kX, kY, false, c.draw);
    for (int k = 0; k < 40; ++k) h.frame(kX, kY, false, c.draw, false, false, 0.05f);  // settled
    const Writes w = writes_of(h.drain(), i);
    EXPECT_TRUE(w.values.empty()) << c.what << ": " << w.values.front();
    EXPECT_EQ(w.begins, w.ends) << c.what;
    EXPECT_EQ(h.live(c.name), before) << c.what;
  }
}

// A double click resets, and the rest of its press does not drag: the pointer's jitter of a point or two
// would drag from the value before the reset and put it back.
TEST(Knob, ADoubleClickResetsAndTheRestOfItsPressDoesNotDrag) {
  const std::map<std::string, double> away = {{"threshold_db", -8.5}, {"release_ms", 400}, {"mix", 0.3}};
  for (const KnobCase& c : knob_cases()) {
    if (!away.count(c.name)) continue;  // the beat-step knob has no reset
    for (const float jitter : {2.0f, -1.0f}) {
      PortFrames h(c.row);
      const uint32_t i = h.index(c.name);
      const double def = catalog_param(h.store, c.name)->def;
      h.set_live(i, away.at(c.name));
      h.frame(kX, kY, false, c.draw);
      (void)h.drain();
      h.frame(kX, kY, true, c.draw);
      h.frame(kX, kY, false, c.draw);
      h.frame(kX, kY, true, c.draw);  // the double click
      for (int k = 1; k <= 8; ++k) h.frame(kX, kY + jitter, true, c.draw, false, false, 0.05f);
      h.frame(kX, kY + jitter, false, c.draw);
      for (int k = 0; k < 20; ++k) h.frame(kX, kY + jitter, false, c.draw, false, false, 0.05f);
      const Writes w = writes_of(h.drain(), i);
      EXPECT_EQ(h.live(c.name), def) << c.what << " " << jitter;
      ASSERT_FALSE(w.values.empty()) << c.what;
      for (const double v : w.values) EXPECT_EQ(v, def) << c.what << " " << jitter;
      EXPECT_EQ(w.begins, w.ends) << c.what;
    }
  }
}

// A press soon after a drag, where it began, is a second stroke and no double click: it wrote the reset,
// which the stroke then dragged away from (a host heard the knob jump to its default and back).
TEST(Knob, AStrokeSoonAfterADragIsNoDoubleClick) {
  PortFrames h("compressor");
  const uint32_t thr = h.index("threshold_db");
  h.set_live(thr, -40.0);
  const auto stroke = [&] {
    h.frame(kX, kY, true, knob("threshold_db"));
    for (int k = 1; k <= 2; ++k)
      h.frame(kX, kY - 9.5f * static_cast<float>(k), true, knob("threshold_db"), false, false, 0.05f);
    h.frame(kX, kY - 19.0f, false, knob("threshold_db"));
    h.frame(kX, kY, false, knob("threshold_db"));
  };
  h.frame(kX, kY, false, knob("threshold_db"));
  stroke();  // -40 + 60 / 10
  stroke();  // within the double-click time
  const Writes w = writes_of(h.drain(), thr);
  for (const double v : w.values) EXPECT_NE(v, -18.0);
  EXPECT_NEAR(h.live("threshold_db"), -28.0, 1e-9);
  EXPECT_EQ(w.begins, 2);
  EXPECT_EQ(w.ends, 2);
}

// A right click during a drag belongs to no control: the control under the pointer opened its menu over
// the drag still running.
TEST(Sense, ARightClickDuringADragIsNoControlsSecondaryClick) {
  PortFrames h("compressor");
  bool menu_a = false, menu_b = false;
  const auto draw = [&](PanelContext&) {
    menu_a = menu_a || sense_drag(ImGui::GetID("a"), ImVec2(0, 0), ImVec2(40, 40)).secondary_clicked;
    menu_b = menu_b || sense_drag(ImGui::GetID("b"), ImVec2(60, 0), ImVec2(100, 40)).secondary_clicked;
  };
  h.frame(20, 20, false, draw);
  h.frame(20, 20, true, draw);
  h.frame(80, 20, true, draw);
  h.frame(80, 20, true, draw, true);
  h.frame(80, 20, true, draw);
  EXPECT_FALSE(menu_a || menu_b);
  h.frame(80, 20, false, draw);
  h.frame(80, 20, false, draw, true);  // with the drag over, the control's menu
  EXPECT_TRUE(menu_b);
  EXPECT_FALSE(menu_a);
}

TEST(Knob, UnknownNameDrawsAndWritesNothing) {
  PortFrames h("compressor");
  int vertices = -1;
  for (bool down : {false, true, false}) {
    h.frame(kX, kY, down, knob("no_such_param"));
    vertices = ImGui::GetDrawData()->TotalVtxCount;
  }
  EXPECT_EQ(vertices, 0);
  EXPECT_TRUE(h.drain().empty());
}

TEST(Choices, SegmentedWritesTheChosenValue) {
  PortFrames h("compressor");
  const std::array<std::string, 4> items = {"A", "B", "C", "D"};
  std::optional<size_t> got;
  const auto draw = [&](PanelContext& ctx) {
    const auto r = segmented(ctx, ImVec2(10, 10), ImVec2(210, 30), ImGui::GetID("seg"), items, 0, 0xff44b5f2);
    if (r) {
      got = r;
      set_param_value(ctx, "mix", static_cast<double>(*r) / 4.0);
    }
  };
  // Segment 2 of 4 spans x 110..160.
  h.frame(130, 20, false, draw);
  h.frame(130, 20, true, draw);
  h.frame(130, 20, false, draw);
  EXPECT_EQ(got, 2u);
  EXPECT_DOUBLE_EQ(h.live("mix"), 0.5);
  got.reset();
  h.frame(20, 20, true, draw);  // the selected segment answers nothing
  h.frame(20, 20, false, draw);
  EXPECT_FALSE(got);
}

TEST(Choices, DropdownReportsTheClickedRow) {
  PortFrames h("compressor");
  const std::array<std::string, 3> options = {"one", "two", "three"};
  std::optional<size_t> got;
  const auto draw = [&](PanelContext& ctx) {
    if (auto r = dropdown(ctx, ImVec2(10, 10), ImVec2(150, 32), ImGui::GetID("dd"), options, 7)) got = r;
  };
  h.frame(50, 20, false, draw);
  h.frame(50, 20, true, draw);
  h.frame(50, 20, false, draw);
  EXPECT_FALSE(got);  // opening answers nothing
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
  ASSERT_NE(popup, nullptr);
  const float row = ImGui::GetTextLineHeightWithSpacing();
  const ImVec2 second(popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + row * 1.5f);
  h.frame(second.x, second.y, false, draw);
  h.frame(second.x, second.y, true, draw);
  h.frame(second.x, second.y, false, draw);
  EXPECT_EQ(got, 1u);
}

// The popup of a dropdown whose middle row is `name`, opened by a click on the box.
ImVec2 dropdown_popup_size(const std::string& name) {
  PortFrames h("compressor");
  const std::array<std::string, 3> options = {"one", name, "three"};
  const auto draw = [&](PanelContext& ctx) {
    (void)dropdown(ctx, ImVec2(10, 10), ImVec2(150, 32), ImGui::GetID("dd"), options, 1);
  };
  h.frame(50, 20, false, draw);
  h.frame(50, 20, true, draw);
  h.frame(50, 20, false, draw);
  h.frame(-1, -1, false, draw);
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) return w->Size;
  ADD_FAILURE() << "no popup";
  return ImVec2();
}

TEST(Choices, ADropdownRowWithANewlineStaysOneRow) {
  const float one_row = dropdown_popup_size("a b").y;
  for (const char* name : {"a\nb", "a\r\n\nb"}) EXPECT_EQ(dropdown_popup_size(name).y, one_row) << name;
}

TEST(Choices, ADropdownRowShowsANameWithTwoHashesWhole) {
  // The toolkit would cut a label at "##"; a kit's mix may be named so.
  const float one_hash = dropdown_popup_size("Room # the close and the far pair").x;
  EXPECT_GT(dropdown_popup_size("Room ## the close and the far pair").x, one_hash);
}

TEST(Controls, ToggleFlipsAsOneShot) {
  PortFrames h("compressor");
  const ParamSpec* spec = nullptr;
  std::string name;
  for (const ParamSpec& p : builtin_spec("compressor")->params)
    if (p.unit == "bool" && (spec = catalog_param(h.store, p.name))) {
      name = p.name;
      break;
    }
  ASSERT_FALSE(name.empty()) << "the compressor has no on/off parameter";
  h.set_live(h.index(name), 0.0);
  const auto draw = [&](PanelContext& ctx) {
    param_toggle(ctx, ImVec2(10, 10), ImVec2(90, 30), name, "ON", 0xff45a5e3);
  };
  h.frame(50, 20, false, draw);
  h.frame(50, 20, true, draw);
  h.frame(50, 20, false, draw);
  EXPECT_DOUBLE_EQ(h.live(name), 1.0);
  const auto evs = h.drain();
  ASSERT_EQ(evs.size(), 3u);
  EXPECT_EQ(evs[0].type, Event::GestureBegin);
  EXPECT_EQ(evs[2].type, Event::GestureEnd);
}

TEST(Controls, DisabledButtonNeverClicks) {
  PortFrames h("compressor");
  bool clicked = false;
  const auto draw = [&](PanelContext& ctx) {
    clicked = clicked || text_button(ctx, ImVec2(10, 10), ImVec2(90, 40), "b", "Go", false, false).clicked;
  };
  h.frame(50, 20, false, draw);
  h.frame(50, 20, true, draw);
  h.frame(50, 20, false, draw);
  EXPECT_FALSE(clicked);
}

TEST(Controls, FieldDragTakesNoDragNumberUntilItStarts) {
  PortFrames h("compressor");
  ImVec2 min(10, 10);
  const auto draw = [&](PanelContext& ctx) {
    ImVec2 m = min;
    param_field(ctx, m, ImVec2(110, 40), "mix", "", UnitKind::Percent);
  };
  const uint64_t before = drag_counter().load();
  for (int i = 0; i < 5; ++i) h.frame(300, 300, false, draw);
  EXPECT_EQ(drag_counter().load(), before);
  h.set_live(h.index("mix"), 0.0);
  h.frame(20, 20, false, draw);
  h.frame(20, 20, true, draw);
  for (int i = 1; i <= 5; ++i)
    h.frame(20.0f + 40.0f * static_cast<float>(i), 20, true, draw, false, false, 0.05f);
  h.frame(220, 20, false, draw);
  EXPECT_EQ(drag_counter().load(), before + 1);
  EXPECT_NEAR(h.live("mix"), 0.5, 1e-9);  // 200 points at a range / 400 per point
}

// A field opened for typing (double click) and left without typing writes nothing, whatever moved the value
// meanwhile: the host's automation or a state load of the host (their 0.3 became the 0.5 it opened with).
// Typing after a load reaches no field; typing without one writes.
TEST(Controls, AFieldLeftWithoutTypingWritesNothing) {
  struct Case {
    const char* what;
    double before;
    bool moved, load;
    const char* typed;  // then Enter; none: a click elsewhere
    double expect;
  };
  const Case cases[] = {
      {"an automation move while open", 0.5, true, false, nullptr, 0.3},
      {"a load while open", 0.5, true, true, nullptr, 0.3},
      {"typed after a load", 0.5, true, true, "90", 0.3},
      {"typed", 0.5, false, false, "90", 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortFrames h("compressor");
    const auto draw = [&](PanelContext& ctx) {
      ImVec2 m(10, 10);
      param_field(ctx, m, ImVec2(110, 40), "mix", "", UnitKind::Percent);
    };
    h.set_live(h.index("mix"), c.before);
    h.frame(20, 20, false, draw);
    h.frame(20, 20, true, draw);
    h.frame(20, 20, false, draw);
    h.frame(20, 20, true, draw);  // the double click opens the text
    for (int i = 0; i < 3; ++i) h.frame(20, 20, false, draw);
    if (c.load) ++h.store.loads;
    if (c.moved) h.set_live(h.index("mix"), 0.3);
    h.frame(20, 20, false, draw);
    if (c.typed) {
      ImGuiIO& io = ImGui::GetIO();
      io.AddInputCharactersUTF8(c.typed);
      h.frame(20, 20, false, draw);
      io.KeyMap[ImGuiKey_Enter] = 13;
      io.KeysDown[13] = true;
      h.frame(20, 20, false, draw);
      io.KeysDown[13] = false;
    } else {
      h.frame(300, 300, true, draw);  // a click elsewhere
    }
    for (int i = 0; i < 3; ++i) h.frame(300, 300, false, draw);
    EXPECT_NEAR(h.live("mix"), c.expect, 1e-12);
  }
}

// A field dragged through a host's state load writes nothing more, and its gesture is over: from 0, 80
// points right (0.2, sent), the load puts 0.7, the release 20 points further on (it wrote 0.25 over it).
TEST(Controls, AFieldDraggedThroughAStateLoadReleasesWithoutAWrite) {
  PortFrames h("compressor");
  const auto draw = [&](PanelContext& ctx) {
    ImVec2 m(10, 10);
    param_field(ctx, m, ImVec2(110, 40), "mix", "", UnitKind::Percent);
  };
  h.set_live(h.index("mix"), 0.0);
  h.frame(20, 20, false, draw);
  h.frame(20, 20, true, draw);
  for (int i = 1; i <= 4; ++i)
    h.frame(20.0f + 20.0f * static_cast<float>(i), 20, true, draw, false, false, 0.05f);
  ASSERT_NEAR(h.live("mix"), 0.2, 1e-9);
  (void)h.drain();
  ++h.store.loads;
  h.set_live(h.index("mix"), 0.7);
  h.frame(120, 20, true, draw, false, false, 0.05f);
  h.frame(120, 20, false, draw, false, false, 0.05f);
  EXPECT_NEAR(h.live("mix"), 0.7, 1e-12);
  const auto evs = h.drain();
  ASSERT_FALSE(evs.empty());
  EXPECT_EQ(evs.front().type, Event::GestureEnd);
  for (const auto& e : evs) EXPECT_NE(e.type, Event::SetValue) << e.value;
}

// A log field (a frequency, a time, a Q) held still after a drag stays where the drag left it, and
// writes nothing more: its speed, read from the value each frame, went on moving it (an EQ band crept
// from 935 Hz to 1480 Hz at rest, and swung between 10 Hz and 290 Hz every frame held 150 points left).
TEST(Controls, ALogFieldHeldStillStaysWhereTheDragLeftIt) {
  for (const float dx : {100.0f, -150.0f, -400.0f}) {
    SCOPED_TRACE(dx);
    PortFrames h("eq");
    h.set_live(h.index("b1_freq"), 300.0);
    const auto draw = [&](PanelContext& ctx) {
      ImVec2 m(10, 10);
      param_field(ctx, m, ImVec2(110, 40), "b1_freq", "", UnitKind::Hz);
    };
    h.frame(60, 25, false, draw);
    h.frame(60, 25, true, draw);
    for (int i = 1; i <= 5; ++i)
      h.frame(60.0f + dx * static_cast<float>(i) / 5.0f, 25, true, draw, false, false, 0.04f);
    h.frame(60.0f + dx, 25, true, draw, false, false, 0.04f);
    const double left = h.live("b1_freq");
    (void)h.drain();
    for (int i = 0; i < 20; ++i) h.frame(60.0f + dx, 25, true, draw, false, false, 0.04f);
    EXPECT_EQ(h.live("b1_freq"), left);
    EXPECT_TRUE(h.drain().empty());
    // 0.8 % a point, as far as the range allows
    EXPECT_NEAR(left, std::max(300.0 * std::exp(0.008 * dx), 10.0), 0.01 * left);
  }
}

TEST(StepKnobs, WriteTheExactNoteValue) {
  PortFrames h("halftime");
  const uint32_t len = h.index("slice_beats");
  h.set_live(len, 0.25);
  DeviceSnapshot snap;
  snap.kind = "halftime";
  const std::array<double, 8> slices = {0.0625, 0.125, 0.1875, 0.25, 0.375, 0.5, 1, 2};
  const auto draw = [&](PanelContext& ctx) {
    beat_step_knob(ctx, kX, kY, kSize, snap, "slice_beats", "SLICE", slices, 0xff45a5e3);
  };
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw);
  for (int i = 1; i <= 4; ++i)
    h.frame(kX, kY + 11.0f * static_cast<float>(i), true, draw, false, false, 0.05f);  // 2 steps down
  h.frame(kX, kY + 44.0f, false, draw);
  EXPECT_DOUBLE_EQ(h.live("slice_beats"), 0.125);
  EXPECT_EQ(beat_division_label(0.125), "1/32");
  EXPECT_EQ(beat_division_label(0.1875), "1/32.");
  EXPECT_EQ(beat_division_label(12), "3 bars");
  EXPECT_EQ(beat_division_label(4), "1 bar");
  EXPECT_EQ(beat_division_label(1.0 / 3.0), "1/12");
  EXPECT_EQ(beat_division_label(2.5), "2.50 beats");
  EXPECT_EQ(beats_label(1.0 / 3.0), "1/8 T");
  EXPECT_EQ(beats_label(0.13), "0.13 beats");
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

TEST(HeroKnob, TheWholeRangeTakes260PointsAndResetAlwaysWrites) {
  PortFrames h("compressor");
  const uint32_t mix = h.index("mix");
  h.set_live(mix, 0.0);
  DeviceSnapshot snap;
  snap.kind = "compressor";
  float bottom = 0;
  const auto draw = [&](PanelContext& ctx) {
    bottom = hero_knob(ctx, ImVec2(0, 0), ImVec2(200, 300), 60, snap, "mix", "MIX", 0xff45a5e3, percent_text);
  };
  const float cy = 46 + 30;
  h.frame(100, cy, false, draw);
  EXPECT_FLOAT_EQ(bottom, 106.0f);
  h.frame(100, cy, true, draw);
  for (int i = 1; i <= 10; ++i)
    h.frame(100, cy - 13.0f * static_cast<float>(i), true, draw, false, false, 0.05f);
  h.frame(100, cy - 130.0f, false, draw);
  EXPECT_NEAR(h.live("mix"), 0.5, 1e-9);
  h.drain();
  h.set_live(mix, 1.0);  // already the default: the reset still writes once
  for (int i = 0; i < 30; ++i) h.frame(100, cy, false, draw);
  h.frame(100, cy, true, draw);
  h.frame(100, cy, false, draw);
  h.frame(100, cy, true, draw);
  h.frame(100, cy, false, draw);
  int sets = 0;
  for (const auto& e : h.drain()) sets += e.type == Event::SetValue;
  EXPECT_EQ(sets, 1);
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// Press at the knob, move to `down` points below the press point over ten 0.05 s frames, release.
void drag_to(PortFrames& h, const std::function<void(PanelContext&)>& draw, float down, bool shift = false) {
  h.frame(kX, kY, false, draw);
  h.frame(kX, kY, true, draw, false, shift);
  for (int i = 1; i <= 10; ++i)
    h.frame(kX, kY + down * static_cast<float>(i) / 10.0f, true, draw, false, shift, 0.05f);
  h.frame(kX, kY + down, false, draw, false, shift);
}

TEST(BeatStepKnob, StepsTheHalftimeWindowList) {
  const std::array<double, 9> window = {0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8};
  const struct {
    double start;
    float down;
    bool shift;
    double expect;
  } cases[] = {
      {4, -11, false, 6},                                               // half a step up already rounds up
      {4, 22, false, 3},                                                // one step down
      {4, 44, false, 2},                                                // two
      {4, -1000, false, 8}, {4, 1000, false, 0.25}, {4, -60, true, 6},  // with Shift a step takes 60 points
      {4, -29, true, 4},                                                // not yet half of one
      {2.5, -22, false, 3},  // between 2 and 3: anchored at the lower entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " moved " << c.down << " shift " << c.shift);
    PortFrames h("halftime");
    h.set_live(h.index("length_beats"), c.start);
    DeviceSnapshot snap;
    snap.kind = "halftime";
    const auto draw = [&](PanelContext& ctx) {
      beat_step_knob(ctx, kX, kY, kSize, snap, "length_beats", "WINDOW", window, 0xff45a5e3);
    };
    drag_to(h, draw, c.down, c.shift);
    EXPECT_DOUBLE_EQ(h.live("length_beats"), c.expect);
  }
}

TEST(BeatStepKnob, DrawsWithoutACatalogRowAndWithASingleEntry) {
  PortFrames h("halftime");
  DeviceSnapshot snap;
  snap.kind = "halftime";
  const std::array<double, 2> two = {1, 2};
  const std::array<double, 1> one = {1};
  h.frame(kX, kY, false, [&](PanelContext& ctx) {
    beat_step_knob(ctx, kX, kY, kSize, snap, "not_in_the_row", "X", two, 0xff45a5e3);
  });
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  h.set_live(h.index("length_beats"), 4.0);
  const auto single = [&](PanelContext& ctx) {
    beat_step_knob(ctx, kX, kY, kSize, snap, "length_beats", "WINDOW", one, 0xff45a5e3);
  };
  h.frame(kX, kY, false, single);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  h.drain();
  drag_to(h, single, -100);
  EXPECT_DOUBLE_EQ(h.live("length_beats"), 1.0);  // the only entry
}

TEST(NoteValueKnob, StepsSixteenPointsAnEntryAndWritesTheExactNote) {
  const std::array<double, 7> notes = {0.25, 1.0 / 3.0, 0.5, 0.75, 1, 1.5, 2};
  const struct {
    double start;
    float down;
    bool shift;
    double expect;
  } cases[] = {
      {1, -8, false, 1.5},                              // exactly half a step up selects the next entry
      {1, 8, false, 1},                                 // exactly half a step down keeps it
      {1, 9, false, 0.75},  {1, 48, false, 1.0 / 3.0},  // the exact triplet, not 0.33
      {1, -1000, false, 2}, {1, 1000, false, 0.25},
      {1, -60, true, 1.5},  {0.34, -16, false, 0.5},  // anchored at the nearest entry, 1/3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " moved " << c.down << " shift " << c.shift);
    PortFrames h("delay");
    h.set_live(h.index("sync"), c.start);
    DeviceSnapshot snap;
    snap.kind = "delay";
    const auto draw = [&](PanelContext& ctx) {
      nknob(ctx, kX, kY, kSize, snap, "sync", "TIME", 0xff45a5e3, notes);
    };
    drag_to(h, draw, c.down, c.shift);
    EXPECT_DOUBLE_EQ(h.live("sync"), c.expect);
  }
}

TEST(NoteValueKnob, NothingWithoutTheSnapshotDevicesRowAndNoDoubleClickReset) {
  PortFrames h("delay");
  const std::array<double, 3> notes = {0.5, 1, 2};
  DeviceSnapshot reverb;
  reverb.kind = "reverb";  // has no "sync" row
  const auto missing = [&](PanelContext& ctx) {
    nknob(ctx, kX, kY, kSize, reverb, "sync", "TIME", 0xff45a5e3, notes);
  };
  drag_to(h, missing, -40);
  EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
  EXPECT_TRUE(h.drain().empty());

  DeviceSnapshot delay;
  delay.kind = "delay";
  h.set_live(h.index("sync"), 2.0);
  const auto draw = [&](PanelContext& ctx) {
    nknob(ctx, kX, kY, kSize, delay, "sync", "TIME", 0xff45a5e3, notes);
  };
  for (int i = 0; i < 40; ++i) h.frame(kX, kY, false, draw);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  for (bool down : {true, false, true, false}) h.frame(kX, kY, down, draw);
  EXPECT_DOUBLE_EQ(h.live("sync"), 2.0);
  for (const auto& e : h.drain()) EXPECT_NE(e.type, Event::SetValue);
}

}  // namespace
}  // namespace vq
