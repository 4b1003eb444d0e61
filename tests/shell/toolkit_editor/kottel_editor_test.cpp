// Kottel in a real editor window over a made kit: the header names the kit, the grid counts its pads in
// banks, the mic mixer lists its mics, a pad click sounds on the device, the pad editor's edits reach the
// saved state, the waveform view draws the hit; with no kits and no pack server the page says so and
// offers a retry; the browser saves a user kit and lists it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "panels/kottel/kottel_panel.h"
#include "panels/root/panel_state.h"
#include "panels/widgets/knob.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

void click(HostedEditor& h, ImVec2 at, int clicks = 1) {
  auto [rx, ry] = root_of(h, at.x, at.y);
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  h.frames_for(0.05);
  xdotool({"click", "--repeat", std::to_string(clicks), "--delay", "60", "1"});
}

ImVec2 centre(const KottelPanelState::Place& p) {
  return ImVec2((p.min.x + p.max.x) * 0.5f, (p.min.y + p.max.y) * 0.5f);
}

void drag_up(HostedEditor& h, ImVec2 from, float by) {
  auto [ax, ay] = root_of(h, from.x, from.y);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
  h.frames_for(0.08);
  xdotool({"mousedown", "1"});
  h.frames_for(0.08);
  for (int i = 1; i <= 3; ++i) {
    xdotool({"mousemove", std::to_string(ax), std::to_string(ay - static_cast<int>(by) * i / 3)});
    h.frames_for(0.08);
  }
  xdotool({"mouseup", "1"});
}

bool has_title(const KottelPanelState& s, std::string_view t) {
  return std::find(s.titles.begin(), s.titles.end(), t) != s.titles.end();
}

std::string saved_state(HostedEditor& h) {
  struct Out {
    clap_ostream_t stream{};
    std::string bytes;
  } out;
  out.stream.ctx = &out;
  out.stream.write = [](const clap_ostream_t* s, const void* data, uint64_t n) -> int64_t {
    static_cast<Out*>(s->ctx)->bytes.append(static_cast<const char*>(data), n);
    return static_cast<int64_t>(n);
  };
  const auto* state =
      static_cast<const clap_plugin_state_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_STATE));
  EXPECT_TRUE(state->save(h.plugin, &out.stream));
  return out.bytes;
}

// A kits folder of the test's own (with the fixture's two-mic kit unless empty) and a pack server that
// answers nothing; the settings folder is the test's too.
class KottelEditor : public ::testing::Test {
 protected:
  explicit KottelEditor(bool with_kit = true) {
    if (with_kit) kottel_test::write_test_kit(dir.path() / "kits" / "test-kit");
    fs::create_directories(dir.path() / "kits");
  }
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
    h = std::make_unique<HostedEditor>("kottel");
    ASSERT_TRUE(h->open());
    h->frames(3);
    ASSERT_EQ(h->state().panel.kind, PanelKind::Kottel);
    ASSERT_NE(h->state().panel.kottel, nullptr);
  }
  KottelPanelState& page() { return *h->state().panel.kottel; }

  TempDir dir;
  ScopedEnv kits{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  ScopedEnv packs{"VELQUOR_PACKS_URL", "file://" + (dir.path() / "no-server").string() + "/"};
  ScopedEnv settings{"VELQUOR_SETTINGS_DIR", (dir.path() / "settings").string()};
  std::unique_ptr<HostedEditor> h;
};

TEST_F(KottelEditor, HeaderGridBusAndMicMixerShowTheKit) {
  EXPECT_EQ(page().shown_name, "Test Kit");
  EXPECT_TRUE(has_title(page(), "PADS  \xC2\xB7  4"));
  EXPECT_TRUE(has_title(page(), "KIT BUS"));
  EXPECT_TRUE(has_title(page(), "MIC MIXER  \xC2\xB7  2 MICS ON EVERY PAD"));
  // Four pads fill the bottom row of the one bank, left to right in kit order.
  EXPECT_EQ(page().pad_cell_notes[0], 36);
  EXPECT_EQ(page().pad_cell_notes[3], 46);
  EXPECT_EQ(page().pad_cell_notes[4], -1);
  bool mic_knob = false;
  for (const auto& k : drawn_knobs()) mic_knob = mic_knob || k.name == "room/level_db";
  EXPECT_TRUE(mic_knob);
  const FrameProbe& shot = h->capture();
  maybe_save_shot(shot, "kottel-default");
}

TEST_F(KottelEditor, ClickingAPadSoundsItOnTheDevice) {
  RunningDevice device(*h);
  ASSERT_TRUE(device.ok());
  ASSERT_TRUE(h->frames_until(
      [&] {
        device.block();
        return page().tap_kit_state == 1.0f;
      },
      20.0));
  for (int i = 0; i < 10; ++i) device.block();
  h->frames(2);
  ASSERT_LT(h->state().panel.kottel_peaks[0], 1e-4f) << "silent before the click";
  click(*h, centre(page().pad_cells[1]));  // the snare, one sample at 0.3
  EXPECT_TRUE(h->frames_until([&] {
    device.block();
    return h->state().panel.kottel_peaks[0] > 0.05f;
  }));
  EXPECT_EQ(page().selected_pad, 38);
}

// The wide header's link goes to the maker's site, the one the plug-in's descriptor names (it once went
// to another domain of its own), through an xdg-open that notes what it was handed.
TEST_F(KottelEditor, TheHeaderLinkOpensTheMakersSite) {
  const fs::path bin = dir.path() / "bin", opened = dir.path() / "opened.txt";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp'\nmv '" << opened.string()
           << ".tmp' '" << opened.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
  h->frames(2);
  const KottelPanelState::Place link = page().site_link;
  ASSERT_GT(link.max.x, link.min.x) << "the header is wide enough for its link";
  click(*h, centre(link));
  ASSERT_TRUE(h->frames_until([&] { return fs::exists(opened); }, 5.0));
  std::ifstream in(opened);
  const std::string url((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(url, h->plugin->desc->url);
}

TEST_F(KottelEditor, PadEditorEditsReachTheDeviceStateAndTheSavedState) {
  ASSERT_EQ(page().selected_pad, 36);
  const KnobPlace* tune = nullptr;
  for (const auto& k : drawn_knobs())
    if (k.name == "tune_st") tune = &k;
  ASSERT_NE(tune, nullptr);
  const KnobPlace place = *tune;
  drag_up(*h, ImVec2(place.cx, place.cy), 40.0f);
  ASSERT_TRUE(h->frames_until([&] {
    const KitState s = kit_state_read(h->inst->device_state);
    return s.pads.count(36) && s.pads.at(36).count("tune_st");
  }));
  const double tune_st = kit_state_read(h->inst->device_state).pads.at(36).at("tune_st");
  EXPECT_GT(tune_st, 0.0);
  EXPECT_EQ(tune_st, std::round(tune_st)) << "whole semitones without Shift";
  const std::string saved = saved_state(*h);
  EXPECT_NE(saved.find("tune_st"), std::string::npos) << saved;
}

TEST_F(KottelEditor, TheWaveformViewDrawsThePadsSample) {
  EXPECT_EQ(page().waveform_columns, 0u) << "nothing to draw before the device loads the kit";
  RunningDevice device(*h);
  ASSERT_TRUE(device.ok());
  ASSERT_TRUE(h->frames_until(
      [&] {
        device.block();
        return page().waveform_columns > 0;
      },
      20.0));
  const FrameProbe& shot = h->capture();
  const double sc = h->editor()->scale;
  const auto w = page().waveform;
  int amber = 0;
  for (float x = w.min.x + 20; x < w.max.x - 20; x += 2)
    for (float y = w.min.y + 20; y < w.max.y - 20; y += 2) {
      const Rgb c = pixel_at(shot, static_cast<int>(x * sc), static_cast<int>(y * sc));
      amber += c.r > 150 && c.g > 100 && c.b < 90;
    }
  EXPECT_GT(amber, 200) << "the kick's constant-level band";
}

TEST_F(KottelEditor, TheBrowserSavesAUserKitAndListsIt) {
  click(*h, centre(page().name_box));
  ASSERT_TRUE(h->frames_until([&] { return page().browser_open && has_title(page(), "KITS"); }));
  ASSERT_TRUE(h->frames_until([&] { return page().kits_reply.has_value() && !page().kits_busy; }));
  const std::string name = "My Kit";
  std::copy(name.begin(), name.end(), page().save_name.begin());
  h->frames(2);
  click(*h, centre(page().save_button));
  ASSERT_TRUE(h->frames_until(
      [&] { return h->state().services.status && h->state().services.status->text.starts_with("Saved kit"); },
      20.0));
  EXPECT_FALSE(h->state().services.status->error);
  ASSERT_TRUE(h->frames_until(
      [&] {
        const auto& r = page().kits_reply;
        if (!r) return false;
        for (const KitListing& k : r->installed)
          if (k.name == name && k.user) return true;
        return false;
      },
      20.0));
  EXPECT_TRUE(fs::exists(dir.path() / "kits" / "user"));
  // The device now plays the saved kit, whose header shows its name.
  EXPECT_TRUE(h->frames_until([&] { return page().shown_name == name; }));
}

class KottelEditorWithoutKits : public KottelEditor {
 protected:
  KottelEditorWithoutKits() : KottelEditor(false) {}
};

TEST_F(KottelEditorWithoutKits, SaysNoKitIsInstalledOffersWhatWorksOfflineAndARetry) {
  const std::string title = "No drum kit is installed, and the starter kit couldn't be downloaded.";
  EXPECT_EQ(page().shown_name, "Boom Room");
  ASSERT_TRUE(h->frames_until([&] { return has_title(page(), title); }, 20.0));
  maybe_save_shot(h->capture(), "kottel_no_kit_offline");
  // What works without a connection, in sentences of its own; the download's error text is not shown.
  const std::string kits = (dir.path() / "kits").string();
  EXPECT_TRUE(has_title(
      page(), "Without a connection, put a kit folder in " + kits + " and pick it in Browse kits."));
  EXPECT_TRUE(
      has_title(page(), "Or make the starter kit here, as the README shows (scripts/make_starter_pack.py)."));
  for (const std::string& t : page().titles) EXPECT_EQ(t.find("no-server"), std::string::npos) << t;
  ASSERT_GT(page().retry.max.x, page().retry.min.x);
  click(*h, centre(page().retry));
  // The retry starts the install again, which fails again against the missing server.
  EXPECT_TRUE(h->frames_until([&] { return has_title(page(), title); }, 20.0));
}

}  // namespace
}  // namespace vq::test
