// The Nolla panel in window-less frames over a fake port: a setting moved during a drag re-derives the
// notes every frame and sends them once, after the release, only when they changed; the range strip moves
// the nearer end and a double-click gives the whole keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/commands/snapshot.h"
#include "engine/nolla/take.h"
#include "panels/nolla/nolla_panel.h"
#include "panels/param/access.h"
#include "tests/panels/drawn_glyphs.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

FakeStore nolla_store() {
  std::vector<FakeStore::Param> params;
  for (const ParamSpec& p : builtin_spec("nolla")->params)
    params.push_back({std::string(p.name), p.min, p.max, p.def});
  return FakeStore("nolla", std::move(params));
}

// Two notes of MIDI 60: about 0.7 s from frame 20 and about 0.2 s from frame 120.
std::shared_ptr<const NoteActivations> two_notes() {
  auto a = std::make_shared<NoteActivations>();
  a->frames = 200;
  a->notes.assign(200 * kNoteNetKeys, 0.0f);
  a->onsets.assign(200 * kNoteNetKeys, 0.0f);
  a->contour.assign(200 * kNoteNetContour, 0.0f);
  const auto note = [&](uint64_t from, uint64_t to) {
    for (uint64_t f = from; f < to; ++f) a->notes[f * kNoteNetKeys + 39] = 0.8f;
    a->onsets[from * kNoteNetKeys + 39] = 0.9f;
  };
  note(20, 80);
  note(120, 138);
  return a;
}

size_t count(const FakeStore& s, const std::string& what) {
  return static_cast<size_t>(std::count_if(s.calls.begin(), s.calls.end(),
                                           [&](const FakeStore::Call& c) { return c.what == what; }));
}

// One window-less frame of the panel, the pointer away.
void panel_frame(ToolkitFrames& tk, FakeStore& store, NollaPanelState& state) {
  tk.frame_over(store, -1, -1, false, [&](PanelContext& ctx) {
    nolla_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), state);
  });
}

void set(FakeStore& s, const std::string& name, double v) {
  const ParamWrite w{name, v};
  s.write_values(std::span<const ParamWrite>(&w, 1), true);
}

TEST(NollaFrames, ASettingMovedDuringADragIsSentOnceAfterTheReleaseAndOnlyWhenItChangedTheNotes) {
  ToolkitFrames tk;
  FakeStore store = nolla_store();
  store.state = R"({"kind":"file","name":"Two","notes":[]})";
  NollaPanelState state;
  const auto frame = [&](bool down) {
    tk.frame_over(store, -1, -1, down, [&](PanelContext& ctx) {
      nolla_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), state);
    });
  };
  frame(false);
  state.activations = two_notes();
  frame(false);
  ASSERT_EQ(state.notes.size(), 2u);
  // The first derivation after a re-read: the take holds none of the notes shown (the settings moved
  // while no panel derived them), so they go to the device and the export is what is shown.
  EXPECT_EQ(count(store, "apply"), 1u);
  EXPECT_EQ(take_read(store.state).notes.size(), 2u);
  {
    // A re-read of a take whose notes derive alike marks nothing.
    NollaPanelState again;
    const auto frame_again = [&] {
      tk.frame_over(store, -1, -1, false, [&](PanelContext& ctx) {
        nolla_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), again);
      });
    };
    frame_again();
    again.activations = two_notes();
    frame_again();
    ASSERT_EQ(again.notes.size(), 2u);
    EXPECT_FALSE(again.notes_dirty);
    EXPECT_EQ(count(store, "apply"), 1u);
  }

  set(store, "min_ms", 300.0);  // a knob drag is under way
  frame(true);
  EXPECT_EQ(state.notes.size(), 1u);
  set(store, "min_ms", 128.0);  // and back before the release
  frame(true);
  EXPECT_EQ(state.notes.size(), 2u);
  frame(false);
  EXPECT_EQ(count(store, "apply"), 1u) << "the two notes are the take's already";
  frame(false);
  EXPECT_EQ(count(store, "apply"), 1u);

  set(store, "min_ms", 128.0);
  set(store, "sensitivity", 0.5);
  frame(true);
  frame(false);
  EXPECT_EQ(count(store, "apply"), 1u) << "nothing moved";

  set(store, "min_ms", 300.0);
  frame(true);
  frame(true);
  EXPECT_EQ(count(store, "apply"), 1u) << "not while the button is held";
  frame(false);
  EXPECT_EQ(count(store, "apply"), 2u);
  const Take take = take_read(store.state);
  ASSERT_EQ(take.notes.size(), 1u);
  EXPECT_EQ(take.notes[0].pitch, 60);
  EXPECT_EQ(take.name, "Two");  // only the notes were sent
}

// A long take's notes are derived off the frame: at every frame a setting moved, 29 minutes held the
// editor, and the host's window with it, for a third of a second. The notes as they were show until the
// new ones are done.
// A take found in a dropped file lands only when the host loaded no other state meanwhile: it replaced
// the state the host had loaded while it was being found.
TEST(NollaFrames, ATakeFoundAfterAHostLoadIsNotApplied) {
  TempDir dir;
  const auto wav = dir.path() / "riff.wav";
  std::vector<float> tone(48000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = (i / 12000) % 2 == 0
                  ? 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f)
                  : 0.0f;
  ASSERT_FALSE(wav_write(wav, std::vector<std::vector<float>>{tone}, 48000.0));
  for (const bool overtaken : {false, true}) {
    SCOPED_TRACE(overtaken);
    ToolkitFrames tk;
    FakeStore store = nolla_store();
    const std::string loaded = R"({"kind":"file","name":"Loaded","notes":[]})";
    store.state = loaded;
    NollaPanelState state;
    const auto frame = [&] { panel_frame(tk, store, state); };
    frame();
    spawn_detection_job(state, wav.string(), 120.0, 4, 4, 0.0, store.host_loads);
    if (overtaken) ++store.host_loads;  // the host loads a state while the file is read
    for (int i = 0; i < 5000 && state.job; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      frame();
    }
    ASSERT_FALSE(state.job);
    if (overtaken) {
      EXPECT_EQ(store.state, loaded);
      ASSERT_TRUE(tk.services.status);
      EXPECT_EQ(tk.services.status->text, kHostLoadedMeanwhile);
    } else {
      EXPECT_NE(store.state, loaded);
      EXPECT_NE(store.state->find("riff"), std::string::npos) << *store.state;
    }
  }
}

// A found take lands with the notes its job derived for the settings it started with (derived in the
// landing frame, a long take's held the editor for a fifth of a second); settings moved meanwhile are
// derived for again.
TEST(NollaFrames, AFoundTakeLandsWithTheNotesItsJobDerived) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    ToolkitFrames tk;
    FakeStore store = nolla_store();
    store.state = R"({"kind":"file","name":"Before","notes":[]})";
    NollaPanelState state;
    const auto frame = [&] { panel_frame(tk, store, state); };
    frame();
    NollaSettings settings{};
    for (size_t i = 0; i < settings.size(); ++i)
      settings[i] = store.snapshot().params.at(std::string(kNollaSettingNames[i]));
    DetectionJob job;
    job.channel = std::make_shared<DetectionChannel>();
    job.progress = std::make_shared<JobProgress>();
    DetectionResult r;
    r.source = "riff.wav";
    Take take;
    take.kind = "file";
    take.wav = "riff.wav";
    take.name = "riff.wav";
    r.take = take;
    r.activations = two_notes();
    job.channel->message.emplace(std::move(r));
    job.channel->notes = std::vector<PanelNote>{{0.5, 1.5, 0.7f, 64}};  // what no derivation of these makes
    job.channel->notes_for = settings;
    job.channel->closed = true;
    state.job = std::move(job);
    if (moved) set(store, "min_ms", 300.0);
    frame();
    const Take landed = take_read(store.state);
    ASSERT_FALSE(landed.notes.empty());
    EXPECT_EQ(landed.notes.front().pitch, moved ? 60 : 64);
  }
}

TEST(NollaFrames, ALongTakesNotesAreDerivedOffTheFrame) {
  ToolkitFrames tk;
  FakeStore store = nolla_store();
  store.state = R"({"kind":"file","name":"Long","notes":[]})";
  NollaPanelState state;
  const auto frame = [&] { panel_frame(tk, store, state); };
  const auto settled = [&] {
    for (int i = 0; i < 5000 && state.deriving; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      frame();
    }
    frame();
  };
  auto a = std::make_shared<NoteActivations>(*two_notes());
  a->frames = kNollaDeriveOffFrameFrames + 200;
  a->notes.resize(a->frames * kNoteNetKeys, 0.0f);
  a->onsets.resize(a->frames * kNoteNetKeys, 0.0f);
  a->contour.resize(a->frames * kNoteNetContour, 0.0f);
  frame();
  state.activations = a;
  frame();
  EXPECT_TRUE(state.deriving);
  settled();
  ASSERT_FALSE(state.deriving);
  ASSERT_EQ(state.notes.size(), 2u);
  set(store, "min_ms", 300.0);
  frame();
  EXPECT_TRUE(state.deriving);
  EXPECT_EQ(state.notes.size(), 2u) << "shown as they were meanwhile";
  settled();
  EXPECT_EQ(state.notes.size(), 1u);
  EXPECT_EQ(take_read(store.state).notes.size(), 1u);
}

TEST(NollaFrames, TheRangeStripMovesTheNearerEndAndADoubleClickGivesTheWholeKeyboard) {
  ToolkitFrames tk;
  FakeStore store = nolla_store();
  set(store, "low", 40.0);
  set(store, "high", 80.0);
  NollaPanelState state;
  const auto frame = [&](float x, float y, bool down) {
    tk.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      nolla_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), state);
    });
  };
  frame(-1, -1, false);
  const ImVec4 strip = nolla_panel_probe().range_strip;
  const float y = (strip.y + strip.w) * 0.5f;
  frame(strip.z - 1.0f, y, false);
  frame(strip.z - 1.0f, y, true);  // far right: the high end to C8
  frame(strip.z - 1.0f, y, false);
  EXPECT_EQ(param_value(store, "high"), 108.0);
  EXPECT_EQ(param_value(store, "low"), 40.0);
  frame(strip.x + 1.0f, y, true);  // far left: the low end to A0
  frame(strip.x + 1.0f, y, false);
  EXPECT_EQ(param_value(store, "low"), 21.0);
  set(store, "low", 50.0);
  set(store, "high", 60.0);
  const float mid = (strip.x + strip.z) * 0.5f;
  for (int i = 0; i < 2; ++i) {
    frame(mid, y, true);
    frame(mid, y, false);
  }
  EXPECT_EQ(param_value(store, "low"), 21.0);
  EXPECT_EQ(param_value(store, "high"), 108.0);
}

TEST(NollaFrames, TheNotesViewZoomsBetweenHalfASecondAndTheWholeTake) {
  ToolkitFrames tk;
  FakeStore store = nolla_store();
  NollaPanelState state;
  const auto frame = [&](float wheel) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = wheel != 0.0f;
    io.MouseWheel = wheel;
    tk.frame_over(store, 450, 200, false, [&](PanelContext& ctx) {
      nolla_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), state);
    });
  };
  store.state = R"({"kind":"file","name":"Short","len_s":0.4,"notes":[]})";
  frame(0.0f);
  EXPECT_DOUBLE_EQ(state.view_length, 1.0);  // a take shorter than a second still spans one
  store.state = R"({"kind":"file","name":"Long","len_s":10,"notes":[]})";
  state = NollaPanelState{};
  frame(0.0f);
  EXPECT_DOUBLE_EQ(state.view_length, 10.0);
  for (int i = 0; i < 60; ++i) frame(1.0f);
  EXPECT_DOUBLE_EQ(state.view_length, 0.5);
  EXPECT_GE(state.view_start, 0.0);
  EXPECT_LE(state.view_start, 9.5);
  for (int i = 0; i < 60; ++i) frame(-1.0f);
  EXPECT_DOUBLE_EQ(state.view_length, 10.0);
  EXPECT_DOUBLE_EQ(state.view_start, 0.0);
}

// At 120 BPM in 4/4 a bar is 2 s: the view over a take of `len_s` shows bar lines 1 .. len_s / 2 + 1, and
// each number stands 4 points right of its line, inside the view or not at all.
TEST(NollaFrames, ABarNumberThatWouldRunPastTheViewIsLeftOut) {
  ToolkitFrames tk;
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  FakeStore store = nolla_store();
  struct Case {
    double len_s;
    size_t numbers;  // drawn, bar 1 up
  } cases[] = {{12.0, 6}, {12.05, 6}, {11.0, 6}, {13.0, 7}, {4.0, 2}};
  for (const Case& c : cases) {
    store.state = R"({"kind":"file","name":"Bars","bpm":120,"num":4,"den":4,"len_s":)" +
                  std::to_string(c.len_s) + R"(,"notes":[]})";
    NollaPanelState state;
    tk.frame_over(store, -1, -1, false, [&](PanelContext& ctx) {
      nolla_panel(ctx, ImVec2(0, 0), ImVec2(900, 600), store.snapshot(), state);
    });
    const ImVec4 view = nolla_panel_probe().view;
    ASSERT_GT(view.z - view.x, 400.0f) << c.len_s;
    // The letters of the strip above the view, left to right, split into numbers where they part.
    std::vector<ImVec4> letters;
    for (const DrawnGlyph& g : drawn_glyphs())
      if ((g.box.y + g.box.w) * 0.5f > view.y - 22.0f && (g.box.y + g.box.w) * 0.5f < view.y)
        letters.push_back(g.box);
    std::sort(letters.begin(), letters.end(), [](const ImVec4& a, const ImVec4& b) { return a.x < b.x; });
    std::vector<ImVec4> numbers;
    for (const ImVec4& g : letters) {
      if (!numbers.empty() && g.x - numbers.back().z < 4.0f) {
        numbers.back().z = std::max(numbers.back().z, g.z);
      } else {
        numbers.push_back(g);
      }
    }
    ASSERT_EQ(numbers.size(), c.numbers) << c.len_s;
    for (size_t i = 0; i < numbers.size(); ++i) {
      const float line =
          view.x + static_cast<float>(2.0 * static_cast<double>(i) / c.len_s) * (view.z - view.x);
      EXPECT_NEAR(numbers[i].x, line + 4.0f, 2.0f) << c.len_s << " bar " << i + 1;
      EXPECT_LE(numbers[i].z, view.z) << c.len_s << " bar " << i + 1;
    }
  }
}

}  // namespace
}  // namespace vq::test
