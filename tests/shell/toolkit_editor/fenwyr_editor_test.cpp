// The chord tool in a real editor window: its panel shows the set, key and scale, the pads and the
// keyboard over a running device; "›" moves to the next chord set and the saved state names it; holding a
// pad puts its chord on the plug-in's note output, and letting go ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/fenwyr/performance.h"
#include "panels/fenwyr/fenwyr_panel.h"
#include "panels/root/panel_state.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"

namespace vq::test {
namespace {

// A host's audio thread that keeps the note output of every block.
class ChordHost {
 public:
  explicit ChordHost(HostedEditor& h) : h_(h) {
    in_events_.size = [](const clap_input_events_t*) -> uint32_t { return 0; };
    out_events_.ctx = this;
    out_events_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
      if (e->type == CLAP_EVENT_MIDI) {
        const auto* m = reinterpret_cast<const clap_event_midi_t*>(e);
        static_cast<ChordHost*>(l->ctx)->midi.push_back({m->data[0], m->data[1], m->data[2]});
      }
      return true;
    };
    ok_ = h.plugin->activate(h.plugin, 48000.0, 1, 512) && h.plugin->start_processing(h.plugin);
  }
  ~ChordHost() {
    if (!ok_) return;
    h_.plugin->stop_processing(h_.plugin);
    h_.plugin->deactivate(h_.plugin);
  }
  bool ok() const { return ok_; }
  void block() {
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = 512;
    p.in_events = &in_events_;
    p.out_events = &out_events_;
    (void)h_.plugin->process(h_.plugin, &p);
  }
  std::vector<int> notes(bool on) const {
    std::vector<int> v;
    for (const auto& m : midi)
      if (((m[0] & 0xF0) == 0x90 && m[2] > 0) == on && ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90))
        v.push_back(m[1]);
    std::sort(v.begin(), v.end());
    return v;
  }
  std::vector<std::array<int, 3>> midi;

 private:
  HostedEditor& h_;
  clap_input_events_t in_events_{};
  clap_output_events_t out_events_{};
  bool ok_ = false;
};

FenwyrPanelState& panel_of(HostedEditor& h) { return *h.state().panel.fenwyr; }

// An open editor over a running device, a few frames and blocks in.
class FenwyrEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
    ASSERT_TRUE(h.open());
    ASSERT_TRUE(audio.ok());
    for (int i = 0; i < 4; ++i) {
      audio.block();
      h.frames(1);
    }
  }
  // Presses the mouse on pad 1 and waits until its chord is on the note output; the chord, sorted.
  std::vector<int> hold_first_pad() {
    const std::vector<uint8_t> chord = panel_of(h).pad_chords.at(0).voicing_notes;
    EXPECT_FALSE(chord.empty());
    std::vector<int> expected(chord.begin(), chord.end());
    std::sort(expected.begin(), expected.end());
    auto [px, py] = root_of(h, 60, 90);
    xdotool({"mousemove", std::to_string(px), std::to_string(py), "mousedown", "1"});
    EXPECT_TRUE(h.frames_until([&] {
      audio.block();
      return audio.notes(true).size() >= expected.size();
    }));
    return expected;
  }
  HostedEditor h{"fenwyr"};
  ChordHost audio{h};
};

TEST_F(FenwyrEditor, ShowsTheSetKeyPadsAndKeysAndStepsToTheNextSet) {
  ASSERT_EQ(h.state().panel.kind, PanelKind::Fenwyr);
  ASSERT_NE(h.state().panel.fenwyr, nullptr);
  const FenwyrPanelState& st = panel_of(h);
  EXPECT_EQ(st.set_name, "Deep House");
  EXPECT_EQ(st.scale, 4u);  // dorian
  EXPECT_EQ(st.tonic, 9);   // A
  ASSERT_EQ(st.pad_chords.size(), 24u);
  EXPECT_EQ(st.pad_chords[0].symbol, "Am9");
  EXPECT_EQ(st.pad_chords[0].trigger_key, 48);

  // The pads (main in the accent blend, colour in violet) and the white keys are on screen.
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "fenwyr-default");
  const double s = h.editor()->scale;
  const auto at = [&](float x, float y) {
    return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
  };
  EXPECT_TRUE(near_colour(at(20, 90), 0x2e3b42, 6)) << "main pad 1";
  EXPECT_TRUE(near_colour(at(1200, 90), 0x353644, 6)) << "colour pad 5";
  const Rgb key = at(24, 300);
  EXPECT_GT(key.r, 180) << "a white key of the first octave";

  // "›" sends the next set; the instance's state text names it.
  auto [nx, ny] = root_of(h, 75, 23);
  xdotool({"mousemove", std::to_string(nx), std::to_string(ny), "click", "1"});
  ASSERT_TRUE(h.frames_until([&] {
    audio.block();
    return panel_of(h).set_name == "Classic House";
  }));
  ASSERT_TRUE(h.inst->device_state.has_value());
  EXPECT_NE(h.inst->device_state->find("\"set\":\"classic-house\""), std::string::npos)
      << *h.inst->device_state;
  EXPECT_EQ(panel_of(h).tonic, 0);  // C major, the set's own key
}

TEST_F(FenwyrEditor, HoldingAPadPutsItsChordOnTheNoteOutput) {
  const std::vector<int> expected = hold_first_pad();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(audio.notes(true), expected);
  EXPECT_EQ(panel_of(h).held_slot, 0u);
  EXPECT_TRUE(h.frames_until([&] {
    audio.block();
    return panel_of(h).last_played == 0u;
  })) << "NOW PLAYING shows the auditioned chord";
  EXPECT_TRUE(audio.notes(false).empty()) << "nothing ends while the pad is held";
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(h.frames_until([&] {
    audio.block();
    return audio.notes(false).size() >= expected.size();
  }));
  EXPECT_EQ(audio.notes(false), expected);
  EXPECT_FALSE(panel_of(h).held_slot.has_value());
}

// The host takes the editor away while pad 1 is still held down, and brings it back once the mouse is up:
// no frame sees the button come up, so the chord has to end when the editor goes, and must not start again
// when it comes back.
struct EditorGoes {
  const char* name;
  bool (*go)(HostedEditor& h);
  bool (*back)(HostedEditor& h);
};
const EditorGoes kEditorGoes[] = {
    {"Destroyed",
     [](HostedEditor& h) {
       h.gui->destroy(h.plugin);
       return h.editor() == nullptr;
     },
     [](HostedEditor& h) { return h.open(); }},
    {"Hidden", [](HostedEditor& h) { return h.gui->hide(h.plugin); },
     [](HostedEditor& h) { return h.gui->show(h.plugin); }},
};

void PrintTo(const EditorGoes& g, std::ostream* os) { *os << g.name; }

class FenwyrEditorGoes : public FenwyrEditor, public ::testing::WithParamInterface<EditorGoes> {
 protected:
  void run(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      audio.block();
      h.frames(1);
    }
  }
};

TEST_P(FenwyrEditorGoes, WithAPadHeldEndsItsChord) {
  const std::vector<int> expected = hold_first_pad();
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(audio.notes(true), expected);
  ASSERT_TRUE(audio.notes(false).empty());

  ASSERT_TRUE(GetParam().go(h));
  run(40);
  EXPECT_EQ(audio.notes(false), expected) << "the mouse is still down, the chord must end all the same";

  xdotool({"mouseup", "1"});
  run(10);
  ASSERT_TRUE(GetParam().back(h));
  run(40);
  EXPECT_EQ(audio.notes(true), expected) << "nothing started again";
  EXPECT_EQ(audio.notes(false), expected) << "each note ended once";
  ASSERT_NE(h.editor(), nullptr);
  EXPECT_FALSE(panel_of(h).held_slot.has_value());
}

INSTANTIATE_TEST_SUITE_P(Ways, FenwyrEditorGoes, ::testing::ValuesIn(kEditorGoes),
                         [](const ::testing::TestParamInfo<EditorGoes>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(FenwyrEditor, AfterAChordThePadsMarkTheSuggestedNextChords) {
  auto [px, py] = root_of(h, 60, 90);
  xdotool({"mousemove", std::to_string(px), std::to_string(py), "mousedown", "1"});
  ASSERT_TRUE(h.frames_until([&] {
    audio.block();
    return panel_of(h).last_played == 0u;
  }));
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(h.frames_until([&] {
    audio.block();
    return !panel_of(h).held_slot.has_value();
  }));
  const std::vector<NextSuggestion> next = panel_of(h).suggestions;
  ASSERT_EQ(next.size(), 3u);
  const ChordRows rows = fenwyr_chords_from_params(nullptr, fenwyr_state_from_json(h.inst->device_state));
  EXPECT_EQ(next, next_chord_suggestions(rows, 0));
  for (const NextSuggestion& n : next)
    EXPECT_NE(n.slot, 0u) << "the chord just played is not suggested again";

  // Once pad 1's glow has faded, the best suggestion's pad wears the 2 px green outline.
  auto [ax, ay] = root_of(h, 640, 30);  // off the pads, so no tooltip covers them
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
  h.frames(30);
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "fenwyr-suggested");
  const double s = h.editor()->scale;
  const float c = (1264.0f - 64.0f) / 13.75f;
  const size_t slot = next[0].slot;
  const float left = slot < 7 ? 8 + static_cast<float>(slot) * (1.25f * c + 5)
                              : 8 + 7 * (1.25f * c + 5) + 9 + static_cast<float>(slot - 14) * (c + 5);
  const Rgb edge = pixel_at(shot, static_cast<int>((left + 0.8f) * s), static_cast<int>(70 * s));
  EXPECT_GT(edge.g, edge.r + 40) << "green outline on slot " << slot;
  EXPECT_GT(edge.g, 120);
}

TEST_F(FenwyrEditor, TheSetBoxOpensTheBrowserWhereACardChoosesTheSet) {
  auto click = [&](float x, float y) {
    auto [rx, ry] = root_of(h, x, y);
    xdotool({"mousemove", std::to_string(rx), std::to_string(ry), "click", "1"});
  };
  click(197, 23);  // the set box
  ASSERT_TRUE(h.frames_until([&] { return panel_of(h).browser_open; }));
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "fenwyr-browser");
  // Three columns of cards: "Pop", the seventh set, sits in the first column of the third row.
  click(330, 240);
  ASSERT_TRUE(h.frames_until([&] {
    audio.block();
    return panel_of(h).set_name == "Pop";
  }));
  EXPECT_NE(h.inst->device_state->find("\"set\":\"pop\""), std::string::npos) << *h.inst->device_state;
  EXPECT_TRUE(panel_of(h).browser_open) << "a single click leaves the browser open";
  click(1243, 56);  // Close
  EXPECT_TRUE(h.frames_until([&] { return !panel_of(h).browser_open; }));
}

}  // namespace
}  // namespace vq::test
