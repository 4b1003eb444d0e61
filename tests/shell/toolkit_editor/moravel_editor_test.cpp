// Moravel in a real editor window: the page draws its header and sections; a knob drag writes one
// gesture; step toggles, step pitch drags and the filter graph reach the host's values; the header's
// "›" loads the first preset; a star and SAVE write their files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_presets.h"
#include "engine/presets/settings.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/root/panel_state.h"
#include "panels/widgets/knob.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void click(HostedEditor& h, float x, float y) {
  auto [rx, ry] = root_of(h, x, y);
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  h.frames_for(0.05);
  xdotool({"click", "1"});
}

MoravelPanelState& page(HostedEditor& h) { return *h.state().panel.moravel; }

class MoravelEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
    ASSERT_TRUE(h.open());
    h.frames(3);
    ASSERT_EQ(h.state().panel.kind, PanelKind::Moravel);
    ASSERT_NE(h.state().panel.moravel, nullptr);
  }
  SettingsFolder settings;
  HostedEditor h{"moravel"};
};

TEST_F(MoravelEditor, DrawsTheHeaderAndEverySectionOfTheMainView) {
  const std::vector<std::string_view> want = {"CONTROL", "OSCILLATORS", "MIXER",      "LADDER FILTER",
                                              "OUTPUT",  "ENVELOPES",   "MODULATION", "PATTERN"};
  EXPECT_EQ(page(h).titles, want);
  EXPECT_EQ(page(h).shown_preset, "Init");
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "moravel-default");
  const double s = h.editor()->scale;
  const auto at = [&](float x, float y) {
    return pixel_at(shot, static_cast<int>(x * s), static_cast<int>(y * s));
  };
  EXPECT_TRUE(near_colour(at(4, 4), 0x0f0c0b, 2)) << "page background";
  // The filter curve's accent shows inside the graph.
  const auto& g = page(h).filter_graph;
  int orange = 0;
  for (float x = g.min.x + 8; x < g.max.x - 8; x += 1)
    for (float y = g.min.y + 8; y < g.max.y - 8; y += 1) {
      const Rgb c = at(x, y);
      orange += c.r > 200 && c.g > 100 && c.g < 200 && c.b < 110;
    }
  EXPECT_GT(orange, 100) << "the response line";
}

TEST_F(MoravelEditor, AKnobDragWritesItsParameterInOneGesture) {
  const KnobPlace* knob = nullptr;
  for (const auto& k : drawn_knobs())
    if (k.name == "age") knob = &k;
  ASSERT_NE(knob, nullptr);
  const KnobPlace place = *knob;
  const double before = host_value(h, "age");
  drag(h, ImVec2(place.cx, place.cy), ImVec2(place.cx, place.cy - 40));
  ASSERT_TRUE(h.frames_until([&] { return !gesture_open(h, "age"); }));
  h.frames(2);
  EXPECT_GT(host_value(h, "age"), before + 0.1);
  const FlushedParam out = flush_param_events(h, "age");
  EXPECT_EQ(out.begins, 1);
  EXPECT_EQ(out.ends, 1);
  EXPECT_GE(out.values, 1);
}

TEST_F(MoravelEditor, StepToggleAndPitchDragChangeThePattern) {
  // The pattern section opens on its Arp tab; the grid is behind "Sequencer".
  ASSERT_FALSE(page(h).show_sequencer);
  const auto tabs = page(h).pattern_tabs;
  click(h, tabs.min.x + 0.75f * (tabs.max.x - tabs.min.x), (tabs.min.y + tabs.max.y) * 0.5f);
  ASSERT_TRUE(h.frames_until([&] { return page(h).show_sequencer && page(h).step_lane.max.x > 0; }));
  const auto lane = page(h).step_lane;
  const float c = (lane.max.x - lane.min.x) / 16.0f;
  const auto column = [&](int i) { return lane.min.x + (static_cast<float>(i) + 0.5f) * c; };
  ASSERT_EQ(host_value(h, "seq_s3_on"), 1.0);
  click(h, column(2), lane.max.y + 11.5f);  // the STEP row
  ASSERT_TRUE(h.frames_until([&] { return host_value(h, "seq_s3_on") == 0.0; }));
  click(h, column(6), lane.max.y + 26.5f);  // the ACCENT row
  ASSERT_TRUE(h.frames_until([&] { return host_value(h, "seq_s7_accent") == 1.0; }));

  // Seven semitones up at the lane's own scale (every note at 0: depth 12).
  const float H = lane.max.y - lane.min.y, S = (H - 12.0f) / 36.0f * 24.0f;
  const float y0 = lane.min.y + 6 + S;
  drag(h, ImVec2(column(4), y0 + 10), ImVec2(column(4), y0 + 10 - 7.0f * S / 24.0f));
  ASSERT_TRUE(h.frames_until([&] { return !gesture_open(h, "seq_s5_note"); }));
  h.frames(2);
  EXPECT_EQ(host_value(h, "seq_s5_note"), 7.0);
  EXPECT_EQ(host_value(h, "seq_s4_note"), 0.0) << "the neighbour stays";
}

TEST_F(MoravelEditor, DraggingTheFilterGraphMovesCutoffAndResonance) {
  const auto g = page(h).filter_graph;
  const double cutoff = host_value(h, "cutoff"), res = host_value(h, "resonance");
  const ImVec2 from((g.min.x + g.max.x) * 0.5f, (g.min.y + g.max.y) * 0.5f);
  const float w = g.max.x - g.min.x, ht = g.max.y - g.min.y;
  drag(h, from, ImVec2(from.x + 0.2f * w, from.y - 0.3f * ht));
  ASSERT_TRUE(h.frames_until([&] { return !gesture_open(h, "cutoff") && !gesture_open(h, "resonance"); }));
  h.frames(2);
  // A fifth of the width is a fifth of the three decades: cutoff x 1000^0.2, resonance + 0.3 (by pixels).
  EXPECT_NEAR(std::log10(host_value(h, "cutoff") / cutoff), 0.6, 0.03);
  EXPECT_NEAR(host_value(h, "resonance") - res, 0.3, 0.02);
}

TEST_F(MoravelEditor, NextFromInitLoadsTheFirstPresetAndTheStateNamesIt) {
  const auto& lib = moravel_presets_library();
  ASSERT_FALSE(lib.empty());
  const auto a = page(h).arrows[1];
  click(h, (a.min.x + a.max.x) * 0.5f, (a.min.y + a.max.y) * 0.5f);
  ASSERT_TRUE(h.frames_until([&] { return page(h).shown_preset == lib[0].name; }));
  ASSERT_TRUE(h.inst->device_state.has_value());
  EXPECT_NE(h.inst->device_state->find(lib[0].name), std::string::npos) << *h.inst->device_state;
  EXPECT_EQ(host_value(h, "cutoff"), lib[0].params.at("cutoff"));
  // "‹" from the first goes round to the last.
  const auto b = page(h).arrows[0];
  click(h, (b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f);
  EXPECT_TRUE(h.frames_until([&] { return page(h).shown_preset == lib.back().name; }));
}

// Opens the browser from the preset box.
void open_browser(HostedEditor& h) {
  const auto box = page(h).preset_box;
  click(h, (box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f);
  ASSERT_TRUE(h.frames_until(
      [&] { return page(h).browser_open && page(h).titles == std::vector<std::string_view>{"PRESETS"}; }));
}

TEST_F(MoravelEditor, AStarWritesTheFavouritesFile) {
  open_browser(h);
  EXPECT_EQ(page(h).shown_entries, moravel_presets_library().size());
  // The first card's star: the grid starts 162 right of the inner area, 28 below it.
  const float x1 = static_cast<float>(h.editor()->width) - 10.0f;
  const float ax0 = 20.0f, ay0 = 52.0f + 28.0f, ax1 = x1 - 10.0f;
  const float L = ax0 + 162, W = ax1 - L;
  const int n = std::max(1, static_cast<int>(W / 250));
  const float c = (W - 6) / static_cast<float>(n), right = L + c - 6, top = ay0 + 28;
  click(h, right - 14, top + 13);
  const fs::path file = settings.dir() / "presets" / "moravel-favourites.txt";
  ASSERT_TRUE(h.frames_until([&] { return fs::exists(file); }));
  EXPECT_EQ(read_file(file), moravel_presets_library()[0].name);
}

TEST_F(MoravelEditor, SaveWritesOnlyChangedValuesAndRefusesAFactoryName) {
  const auto& lib = moravel_presets_library();
  const auto a = page(h).arrows[1];
  click(h, (a.min.x + a.max.x) * 0.5f, (a.min.y + a.max.y) * 0.5f);
  ASSERT_TRUE(h.frames_until([&] { return page(h).shown_preset == lib[0].name; }));
  open_browser(h);
  const float x1 = static_cast<float>(h.editor()->width) - 10.0f;
  const auto press_save = [&](std::string_view name) {
    std::snprintf(page(h).save_name.data(), page(h).save_name.size(), "%.*s", static_cast<int>(name.size()),
                  name.data());
    click(h, x1 - 317, 52 + 14);
  };
  press_save("  My Bass  ");
  const fs::path saved = settings.dir() / "presets" / "moravel";
  ASSERT_TRUE(h.frames_until([&] { return user_preset_find("moravel", "My Bass").has_value(); }));
  const UserPreset up = *user_preset_find("moravel", "My Bass");
  size_t changed = 0;
  for (const ParamSpec& row : moravel_param_table()) {
    const double v = lib[0].params.at(std::string(row.name));
    if (v != row.def) {
      ++changed;
      ASSERT_TRUE(up.params.count(std::string(row.name))) << row.name;
      EXPECT_EQ(up.params.at(std::string(row.name)), v) << row.name;
    }
  }
  EXPECT_EQ(up.params.size(), changed) << "only values away from their defaults";
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(page(h).save_name[0], '\0');
  EXPECT_EQ(page(h).category, 1u);
  EXPECT_TRUE(h.frames_until([&] { return page(h).user_presets.size() == 1; }))
      << "listed again after the save";

  // A factory name is refused with a sentence and writes nothing.
  press_save(lib[1].name);
  ASSERT_TRUE(h.frames_until([&] { return h.state().services.status.has_value(); }));
  EXPECT_TRUE(h.state().services.status->error);
  EXPECT_EQ(h.state().services.status->text,
            "'" + lib[1].name + "' is a factory preset; save yours under another name");
  EXPECT_FALSE(user_preset_find("moravel", lib[1].name).has_value());
}

// The page as pictures and the page drawn straight, both captured; the pictured one must have used them.
struct TwoCaptures {
  std::vector<uint8_t> pictured, straight;
};
TwoCaptures capture_both(HostedEditor& h, const std::string& name) {
  MoravelPictures& pictures = page(h).pictures;
  h.frames(30);  // the filter view eased to its value, every part seen twice: pictures from here on
  pictures.shown_pictures = 0;
  TwoCaptures out;
  out.pictured = h.capture().pixels;
  EXPECT_GT(pictures.shown_pictures, 0u) << name << ": drawn from pictures";
  maybe_save_shot(h.state().probe, name);
  pictures.straight = true;
  out.straight = h.capture().pixels;
  maybe_save_shot(h.state().probe, name + "-straight");
  pictures.straight = false;
  return out;
}

TEST_F(MoravelEditor, EveryPageDrawnFromPicturesLooksAsDrawnStraight) {
  xdotool({"mousemove", "0", "0"});  // nothing hovered
  h.frames_for(0.05);
  const struct {
    const char* name;
    bool sequencer, browser;
  } pages[] = {
      {"moravel-main", false, false}, {"moravel-sequencer", true, false}, {"moravel-browser", false, true}};
  for (const auto& p : pages) {
    page(h).show_sequencer = p.sequencer;
    page(h).browser_open = p.browser;
    const TwoCaptures c = capture_both(h, p.name);
    // Premultiplied pictures round a level or two differently; anything more is a wrong picture.
    EXPECT_LE(largest_difference(c.straight, c.pictured), 2) << p.name;
  }
}

TEST_F(MoravelEditor, APictureFollowsEveryValueItShows) {
  xdotool({"mousemove", "0", "0"});
  h.frames_for(0.05);
  // Each change lands in a part that was a picture: the filter curve and its knob, a wave preview, an
  // envelope, a segment row, a lamp, a mod-wheel, a mixer fader.
  const struct {
    const char* name;
    double value;
  } changes[] = {{"cutoff", 450.0},   {"resonance", 0.8},   {"osc1_wave", 4.0}, {"fenv_attack_ms", 900.0},
                 {"glide_mode", 1.0}, {"delay_on", 1.0},    {"modwheel", 0.7},  {"mix_osc2", 0.2},
                 {"slope", 0.0},      {"aenv_sustain", 0.2}};
  std::vector<uint8_t> before = capture_both(h, "moravel-before").pictured;
  for (const auto& c : changes) {
    ASSERT_NE(host_value(h, c.name), c.value) << c.name;
    set_from_host(h, c.name, c.value);
    const TwoCaptures after = capture_both(h, std::string("moravel-") + c.name);
    EXPECT_LE(largest_difference(after.straight, after.pictured), 2) << c.name << ": the picture is stale";
    EXPECT_GT(largest_difference(after.pictured, before), 40) << c.name << ": the change shows";
    before = after.pictured;
  }
}

TEST_F(MoravelEditor, AChangedPageLetsItsLargePicturesGo) {
  xdotool({"mousemove", "0", "0"});
  h.frames_for(0.05);
  // Every new cutoff makes the page, its area and the filter's parts new pictures, and the knob one
  // more. The large ones replace their last picture (kept, they add three a change); only the knob's
  // (small, kept for a hover that comes back) and at most one other small part may add up.
  const PictureCache& cache = page(h).pictures.cache();
  size_t first = 0;
  for (int i = 0; i < 8; ++i) {
    set_from_host(h, "cutoff", 300.0 * (i + 1));
    h.frames(30);
    if (i == 0) first = cache.size();
  }
  EXPECT_GT(first, 0u);
  EXPECT_LE(cache.size(), first + 7 * 2) << "large pictures pile up";
}

// Two editors' stars both survive: a toggle reads the file again before writing it whole.
TEST(MoravelFavourites, TwoEditorsKeepEachOthersStars) {
  SettingsFolder settings;
  const fs::path file = settings.dir() / "presets" / "moravel-favourites.txt";
  MoravelPanelState a, b;
  ASSERT_TRUE(moravel_favourites_toggle(a, "Alpha"));
  ASSERT_TRUE(moravel_favourites_toggle(b, "Beta"));
  EXPECT_EQ(read_file(file), "Alpha\nBeta");
  ASSERT_TRUE(moravel_favourites_toggle(a, "Alpha"));  // un-star keeps the other editor's
  EXPECT_EQ(read_file(file), "Beta");
  EXPECT_EQ(a.favourites, std::vector<std::string>{"Beta"});
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "moravel-favourites.txt") << "no temporary left behind";
}

TEST(MoravelFavourites, ReadsLinesDroppingCarriageReturnsAndEmptyLines) {
  SettingsFolder settings;
  const fs::path file = settings.dir() / "fav.txt";
  std::ofstream(file, std::ios::binary) << "One\r\n\n Two \nThree";
  EXPECT_EQ(moravel_favourites_read(file), (std::vector<std::string>{"One", " Two ", "Three"}));
  EXPECT_TRUE(moravel_favourites_read(settings.dir() / "missing.txt").empty());
}

}  // namespace
}  // namespace vq::test
