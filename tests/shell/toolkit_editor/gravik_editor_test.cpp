// Gravik in a real editor window: the rig view's default rig, shelf and amp knobs; an amp knob drag in
// one gesture; pedal slots added, switched and moved; the header's rig stepping and its name field; the
// capture tab and a test-made .nam loaded through a stand-in dialog program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/gravik/rig_doc.h"
#include "engine/presets/settings.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/root/panel_state.h"
#include "panels/widgets/knob.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

void click_at(HostedEditor& h, ImVec2 p) {
  auto [rx, ry] = root_of(h, p.x, p.y);
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  h.frames_for(0.05);
  xdotool({"click", "1"});
}

ImVec2 centre(const GravikPlace& p) { return ImVec2((p.min.x + p.max.x) * 0.5f, (p.min.y + p.max.y) * 0.5f); }

GravikPanelState& page(HostedEditor& h) { return *h.state().panel.gravik; }

std::optional<gravik::Rig> device_rig(HostedEditor& h) { return gravik::rig_read(h.inst->device_state); }

class GravikEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
    ASSERT_TRUE(h.open());
    h.frames(3);
    ASSERT_EQ(h.state().panel.kind, PanelKind::Gravik);
    ASSERT_NE(h.state().panel.gravik, nullptr);
  }
  bool click(std::string_view what, uint32_t key = 0) {
    const GravikPlace* p = page(h).place(what, key);
    if (!p) return false;
    click_at(h, centre(*p));
    return true;
  }
  HostedEditor h{"gravik"};
};

bool has_text(const GravikPanelState& s, std::string_view t) {
  return std::find(s.texts.begin(), s.texts.end(), t) != s.texts.end();
}

TEST_F(GravikEditor, DefaultRigViewShowsTheRigTheShelfAndSevenAmpKnobs) {
  EXPECT_EQ(page(h).page_tab, 0);
  EXPECT_EQ(page(h).rig.loaded_rig_name, "Crunch guitar");
  for (std::string_view t : {"Rig", "Capture from a song", "Guitar", "Bass", "Crunch guitar"})
    EXPECT_TRUE(has_text(page(h), t)) << t;
  EXPECT_NE(page(h).place("rv_shelf"), nullptr);
  EXPECT_NE(page(h).place("rv_shelf_item", 0), nullptr);
  EXPECT_EQ(page(h).shown_title, "Brit");
  std::vector<std::string> knobs;
  for (const KnobPlace& k : drawn_knobs()) knobs.push_back(k.name);
  EXPECT_EQ(knobs,
            (std::vector<std::string>{"gain", "bass", "mid", "treble", "presence", "tight", "level_db"}));
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "gravik-default");
  const double s = h.editor()->scale;
  EXPECT_TRUE(near_colour(pixel_at(shot, static_cast<int>(4 * s), static_cast<int>(60 * s)), 0x08090b, 2));
}

// Distinct colours and the share of the placeholder's colour inside a drawn place of the screenshot.
struct Region {
  size_t colours = 0;
  double placeholder = 0.0;
};
Region region_of(HostedEditor& h, const FrameProbe& shot, const GravikPlace& p) {
  const double s = h.editor()->scale;
  std::vector<uint32_t> seen;
  size_t flat = 0, all = 0;
  for (int y = static_cast<int>(p.min.y * s) + 2; y < static_cast<int>(p.max.y * s) - 2; ++y)
    for (int x = static_cast<int>(p.min.x * s) + 2; x < static_cast<int>(p.max.x * s) - 2; ++x) {
      if (x < 0 || y < 0 || x >= shot.pixels_width || y >= shot.pixels_height) continue;
      const Rgb c = pixel_at(shot, x, y);
      seen.push_back(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b));
      flat += near_colour(c, 0x2a2f37, 1) ? 1 : 0;
      ++all;
    }
  std::sort(seen.begin(), seen.end());
  return {static_cast<size_t>(std::unique(seen.begin(), seen.end()) - seen.begin()),
          all ? static_cast<double>(flat) / static_cast<double>(all) : 1.0};
}

TEST_F(GravikEditor, TheGearIsDrawnFromPicturesUploadedOnce) {
  // A pedal on the floor, so every kind of gear stands on the stage.
  ASSERT_TRUE(click("rv_shelf_item", 0));
  ASSERT_TRUE(h.frames_until([&] { return !page(h).rig.chain.pre.empty(); }));
  h.frames(3);
  const size_t made = h.state().gpu->textures.count();
  EXPECT_GE(made, 4u) << "the stage, amp, cabinet and pedal at least";
  h.frames(40);
  EXPECT_EQ(h.state().gpu->textures.count(), made) << "no upload in later frames";

  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "gravik-gear");
  for (const auto& [what, key] : {std::pair<std::string_view, uint32_t>{"rv_amp", 0},
                                  {"rv_cab", 0},
                                  {"rv_slot", page(h).rig.chain.pre.front().id}}) {
    const GravikPlace* place = page(h).place(what, key);
    ASSERT_NE(place, nullptr) << what;
    const Region r = region_of(h, shot, *place);
    EXPECT_GT(r.colours, 60u) << what << ": a picture, not a flat box";
    EXPECT_LT(r.placeholder, 0.05) << what;
  }
  EXPECT_EQ(h.state().gpu->textures.count(), made);
}

TEST_F(GravikEditor, AnAmpKnobDragWritesTheParameterInOneGesture) {
  const KnobPlace* knob = nullptr;
  for (const auto& k : drawn_knobs())
    if (k.name == "gain") knob = &k;
  ASSERT_NE(knob, nullptr);
  const KnobPlace place = *knob;
  const double before = host_value(h, "gain");
  drag(h, ImVec2(place.cx, place.cy), ImVec2(place.cx, place.cy - 40));
  ASSERT_TRUE(h.frames_until([&] { return !gesture_open(h, "gain"); }));
  h.frames(2);
  EXPECT_GT(host_value(h, "gain"), before + 1.0);
  const FlushedParam out = flush_param_events(h, "gain");
  EXPECT_EQ(out.begins, 1);
  EXPECT_EQ(out.ends, 1);
}

TEST_F(GravikEditor, PedalSlotsAreAddedSwitchedAndMoved) {
  const auto pre_kinds = [&] {
    std::vector<std::string> kinds;
    if (const auto rig = device_rig(h))
      for (const gravik::Slot& s : rig->chain.pre) kinds.push_back(s.kind);
    return kinds;
  };
  const size_t start = pre_kinds().size();
  ASSERT_TRUE(click("rv_shelf_item", 0));  // the Pedals tab's first row: overdrive
  ASSERT_TRUE(h.frames_until([&] { return pre_kinds().size() == start + 1; }));
  EXPECT_EQ(pre_kinds().back(), "overdrive");
  ASSERT_TRUE(click("rv_shelf_item", 1));  // fuzz
  ASSERT_TRUE(h.frames_until([&] { return pre_kinds().size() == start + 2; }));
  EXPECT_EQ(pre_kinds().back(), "fuzz");
  h.frames(3);

  // The footswitch of the fuzz bypasses it.
  const gravik::Slot fuzz = device_rig(h)->chain.pre.back();
  ASSERT_TRUE(fuzz.on);
  ASSERT_TRUE(click("rv_foot", fuzz.id));
  ASSERT_TRUE(h.frames_until([&] { return !device_rig(h)->chain.pre.back().on; }));

  // Dragging the fuzz to the front of the row moves it there.
  h.frames(3);
  const GravikPlace* slot = page(h).place("rv_slot", fuzz.id);
  const GravikPlace* first = page(h).place("rv_slot", device_rig(h)->chain.pre.front().id);
  ASSERT_TRUE(slot && first);
  const ImVec2 from(centre(*slot).x, slot->min.y + 30), to(first->min.x + 2, first->min.y + 30);
  drag(h, from, to);
  ASSERT_TRUE(h.frames_until([&] { return pre_kinds().front() == "fuzz"; }));
  EXPECT_EQ(pre_kinds().size(), start + 2);

  // Clicking the slot selects it; Remove takes it out and shows the amp again.
  h.frames(3);
  ASSERT_TRUE(click("rv_slot", fuzz.id));
  ASSERT_TRUE(h.frames_until([&] { return page(h).selection == 2 && page(h).selected_slot == fuzz.id; }));
  h.frames(2);
  ASSERT_TRUE(click("rv_rm", fuzz.id));
  ASSERT_TRUE(h.frames_until([&] { return pre_kinds().size() == start + 1; }));
  EXPECT_EQ(page(h).selection, 0u);
}

// The microphone area also works from the keyboard: once clicked it holds the focus, and Enter or Space
// places the microphone where the pointer is, as a click there would.
TEST_F(GravikEditor, TheMicrophoneAreaIsPlacedFromTheKeyboardToo) {
  page(h).selection = 1;  // the cabinet's detail strip
  ASSERT_TRUE(h.frames_until([&] { return page(h).place("rv_mic") != nullptr; }));
  const GravikPlace area = *page(h).place("rv_mic");
  const ImVec2 c = centre(area);
  const float r = (area.max.y - area.min.y) * 0.5f;
  const auto mic_pos = [&] { return device_rig(h) ? device_rig(h)->chain.mic_pos : -1.0; };
  click_at(h, ImVec2(c.x + 0.2f * 0.95f * r, c.y));
  ASSERT_TRUE(h.frames_until([&] { return std::fabs(mic_pos() - 0.2) < 0.03; }));
  ASSERT_TRUE(h.frames_until([&] { return keyboard_held(h); }));

  for (const auto& [key, at] : {std::pair<const char*, float>{"Return", 0.7f}, {"space", 0.45f}}) {
    auto [rx, ry] = root_of(h, c.x + at * 0.95f * r, c.y);
    xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
    h.frames_for(0.2);
    EXPECT_NEAR(mic_pos(), key[0] == 'R' ? 0.2 : 0.7, 0.03) << "moving the pointer alone sends nothing";
    press_key(h, key);
    EXPECT_TRUE(h.frames_until([&] { return std::fabs(mic_pos() - at) < 0.03; })) << key << " " << mic_pos();
  }
  press_key(h, "Escape");
  EXPECT_TRUE(h.frames_until([&] { return !h.state().keyboard_wanted; }));
}

TEST_F(GravikEditor, TheHeaderStepsThroughTheRigsThatShip) {
  // "Crunch guitar" is no preset: Next loads the first guitar preset, Previous from it wraps to the last.
  ASSERT_TRUE(click("rv_next"));
  ASSERT_TRUE(h.frames_until([&] { return page(h).rig.loaded_rig_name == "Clean sparkle"; }));
  h.frames(2);
  ASSERT_TRUE(click("rv_prev"));
  ASSERT_TRUE(h.frames_until([&] { return page(h).rig.loaded_rig_name == "Fuzz wall"; }));
  ASSERT_TRUE(device_rig(h));
  EXPECT_EQ(device_rig(h)->name, "Fuzz wall");
  h.frames(2);
  // The right half of the instrument tabs is "Bass": it loads the first bass preset.
  const GravikPlace* inst = page(h).place("rv_inst");
  ASSERT_NE(inst, nullptr);
  click_at(h, ImVec2(inst->min.x + 0.75f * (inst->max.x - inst->min.x), centre(*inst).y));
  ASSERT_TRUE(h.frames_until([&] { return page(h).rig.loaded_rig_name == "Bass grit"; }));
  EXPECT_EQ(page(h).rig.instrument, 1);
}

// The header's name field saves on the keypad's Enter as on Return, and opened again it starts with its
// whole name selected, so a name typed there replaces it wherever an earlier edit left the caret.
TEST_F(GravikEditor, TheRigNameFieldSavesOnEitherEnterAndOpensWithItsNameSelected) {
  SettingsFolder settings;
  const auto save_typed = [&](const std::string& name, const std::string& enter, int lefts) {
    ASSERT_TRUE(click("rv_save"));
    ASSERT_TRUE(h.frames_until([&] { return page(h).naming && keyboard_held(h); }));
    EXPECT_EQ(page(h).typed_save_name, "Crunch guitar");
    xdotool({"type", name});
    ASSERT_TRUE(h.frames_until([&] { return page(h).typed_save_name.find(name) != std::string::npos; }));
    EXPECT_EQ(page(h).typed_save_name, name);
    for (int i = 0; i < lefts; ++i) press_key(h, "Left");  // the caret stays inside the name
    press_key(h, enter);
    EXPECT_TRUE(h.frames_until([&] { return user_preset_find("gravik", name).has_value(); })) << enter;
    ASSERT_TRUE(h.state().services.status);
    EXPECT_EQ(h.state().services.status->text, "Saved the rig as " + name);
    EXPECT_FALSE(page(h).naming);
  };
  save_typed("KeypadRig", "KP_Enter", 3);
  save_typed("Mine", "Return", 0);
}

TEST_F(GravikEditor, AToneKnobDragOnTheCapturePageIsOneGesture) {
  ASSERT_TRUE(click("gv_tab", 1));
  ASSERT_TRUE(h.frames_until([&] { return page(h).place("gv_ab") != nullptr; }));
  h.frames(2);
  const KnobPlace* knob = nullptr;
  for (const auto& k : drawn_knobs())
    if (k.name == "treble") knob = &k;
  ASSERT_NE(knob, nullptr) << "the tone strip holds the treble knob";
  const KnobPlace place = *knob;
  drag(h, ImVec2(place.cx, place.cy), ImVec2(place.cx, place.cy - 40));
  ASSERT_TRUE(h.frames_until([&] { return !gesture_open(h, "treble"); }));
  h.frames(2);
  EXPECT_GT(host_value(h, "treble"), 1.0);
  const FlushedParam out = flush_param_events(h, "treble");
  EXPECT_EQ(out.begins, 1);
  EXPECT_EQ(out.ends, 1);
}

TEST_F(GravikEditor, SavingFromTheLibraryWritesTheRigAndListsItAgain) {
  SettingsFolder settings;
  ASSERT_TRUE(click("gv_tab", 1));
  ASSERT_TRUE(h.frames_until([&] { return page(h).place("gv_save") != nullptr; }));
  page(h).typed_save_name = "  Night rig  ";
  ASSERT_TRUE(click("gv_save"));
  ASSERT_TRUE(h.frames_until([&] { return page(h).typed_save_name.empty(); }, 20.0));
  ASSERT_TRUE(h.state().services.status);
  EXPECT_EQ(h.state().services.status->text, "Saved rig Night rig");
  // The rig is a user preset file of its own; no temporary file is left beside it.
  size_t files = 0, named = 0;
  for (const auto& e : fs::recursive_directory_iterator(settings.dir())) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::ifstream in(e.path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    named += text.find("Night rig") != std::string::npos;
  }
  EXPECT_EQ(named, 1u);
  EXPECT_EQ(files, 1u);
  ASSERT_TRUE(h.frames_until(
      [&] {
        if (!page(h).rig_list) return false;
        for (const RigEntry& e : *page(h).rig_list)
          if (e.user && e.name == "Night rig") return true;
        return false;
      },
      20.0));
}

// A dialog program that answers with a fixed path, put first on PATH.
class FakeDialog {
 public:
  explicit FakeDialog(const fs::path& answer) {
    dir_ = fs::temp_directory_path() / ("vq-gravik-dialog-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "zenity") << "#!/bin/sh\necho '" << answer.string() << "'\n";
    ::chmod((dir_ / "zenity").c_str(), 0755);
    old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.string() + ":" + old_).c_str(), 1);
  }
  ~FakeDialog() {
    ::setenv("PATH", old_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  std::string old_;
};

TEST_F(GravikEditor, TheCaptureTabLoadsANamFileThroughTheDialog) {
  ASSERT_TRUE(click("gv_tab", 1));
  ASSERT_TRUE(h.frames_until([&] { return page(h).place("gv_load") != nullptr; }));
  EXPECT_TRUE(has_text(page(h), "Load .nam file\xE2\x80\xA6"));
  ASSERT_TRUE(h.frames_until([&] { return page(h).rig_list.has_value(); }, 20.0));
  h.frames(2);
  EXPECT_TRUE(has_text(page(h), "STARTING RIGS"));
  // The starting rig shows the start page with the guitar starting rigs as chips.
  EXPECT_TRUE(has_text(page(h), "START HERE"));
  EXPECT_TRUE(has_text(page(h), "Play your guitar through the tone of a record."));
  EXPECT_NE(page(h).place("gv_start", 0), nullptr);
  maybe_save_shot(h.capture(), "gravik-capture-start");

  // A small Linear capture: 8 taps and a bias.
  const fs::path file = fs::temp_directory_path() / ("vq-gravik-" + std::to_string(::getpid()) + ".nam");
  std::ofstream(file) << R"({"version":"0.5.4","architecture":"Linear","sample_rate":48000,)"
                      << R"("config":{"receptive_field":8,"bias":true},)"
                      << R"("weights":[0.9,0.05,0.0,0.0,0.0,0.0,0.0,0.0,0.0],)"
                      << R"("metadata":{"name":"Test amp"}})";
  FakeDialog dialog(file);
  ASSERT_TRUE(click("gv_load"));
  ASSERT_TRUE(h.frames_until([&] { return page(h).rig.capture_line.has_value(); }, 120.0));
  ASSERT_TRUE(h.state().services.status);
  EXPECT_FALSE(h.state().services.status->error) << h.state().services.status->text;
  EXPECT_TRUE(h.state().services.status->text.starts_with("Loaded NAM capture"))
      << h.state().services.status->text;
  EXPECT_EQ(page(h).rig.capture_file, file.filename().string()) << "the rig keeps the file name";
  // The page shows the capture's summary in its NAM section, with the cabinet choice.
  h.frames(3);
  EXPECT_TRUE(has_text(page(h), "NAM CAPTURE"));
  EXPECT_TRUE(has_text(page(h), *page(h).rig.capture_line)) << *page(h).rig.capture_line;
  EXPECT_TRUE(page(h).rig.capture_line->starts_with("Linear")) << *page(h).rig.capture_line;
  EXPECT_NE(page(h).place("gv_nam_cab"), nullptr);
  maybe_save_shot(h.capture(), "gravik-capture-nam");

  // Choosing no cabinet after the capture renders the tone analysis on a job; the page takes its reply.
  ASSERT_TRUE(page(h).rig.cab_after_capture);
  const GravikPlace cab = *page(h).place("gv_nam_cab");
  click_at(h, ImVec2(cab.min.x + 0.75f * (cab.max.x - cab.min.x), centre(cab).y));
  ASSERT_TRUE(h.frames_until([&] { return !page(h).rig.cab_after_capture; }, 120.0));
  EXPECT_TRUE(page(h).rig.capture_line->ends_with("with no cabinet added")) << *page(h).rig.capture_line;
  ASSERT_TRUE(h.frames_until([&] { return !page(h).nam_job_pending; }));
  EXPECT_EQ(h.state().services.status->text, "Loaded NAM capture Test amp");
  fs::remove(file);
}

}  // namespace
}  // namespace vq::test
