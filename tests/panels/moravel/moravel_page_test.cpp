// The Moravel page area by size, window-less over a fake store of the Moravel parameters: the main view
// from 390 px of height, the wide arrangement from 900 px of width below that, the two compact ones, and
// the compact oscillator columns stepping their waves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_presets.h"
#include "engine/presets/settings.h"
#include "panels/moravel/moravel_panel.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

FakeStore moravel_store() {
  std::vector<FakeStore::Param> params;
  for (const ParamSpec& r : moravel_param_table())
    params.push_back({std::string(r.name), r.min, r.max, r.def});
  return FakeStore("moravel", std::move(params));
}

struct Page {
  FakeStore store = moravel_store();
  ToolkitFrames tk;
  MoravelPanelState state;
  DeviceSnapshot snapshot;
  Page() {
    ImGui::SetCurrentContext(tk.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
  }
  void frame(float w, float h, float mx = -1, float my = -1, bool down = false) {
    tk.frame_over(store, mx, my, down, [&](PanelContext& ctx) {
      state.titles.clear();
      moravel_page_area(ctx, ImVec2(10, 10), ImVec2(10 + w, 10 + h), snapshot, state, nullptr, false);
    });
  }
  void click(float w, float h, ImVec2 at) {
    frame(w, h, at.x, at.y, false);
    frame(w, h, at.x, at.y, true);
    frame(w, h, at.x, at.y, false);
  }
  void set(std::string_view name, double v) {
    const auto i = store.param_index(name);
    ASSERT_TRUE(i.has_value()) << name;
    const ParamWrite w{std::string(name), v};
    store.write_values(std::span<const ParamWrite>(&w, 1), true);
  }
  double get(std::string_view name) const { return store.live_value(*store.param_index(name)); }
};

using Titles = std::vector<std::string_view>;

TEST(MoravelPageArea, TheArrangementFollowsTheSize) {
  const struct {
    float w, h;
    Titles titles;
  } cases[] = {
      {900,
       390,
       {"CONTROL", "OSCILLATORS", "MIXER", "LADDER FILTER", "OUTPUT", "ENVELOPES", "MODULATION", "PATTERN"}},
      {900, 389, {"OSCILLATORS", "LADDER FILTER", "PATTERN"}},
      {899, 389, {"LADDER FILTER"}},
      {880, 300, {"LADDER FILTER"}},
  };
  for (const auto& c : cases) {
    Page page;
    page.frame(c.w, c.h);
    EXPECT_EQ(page.state.titles, c.titles) << c.w << " x " << c.h;
  }
}

TEST(MoravelPageArea, CompactPagesPlaceTheOscillatorsBelowOrBesideTheFilter) {
  Page tall;
  tall.frame(880, 370);  // 360 and taller: the filter on top
  EXPECT_GT(tall.state.wave_columns[0].min.y, tall.state.filter_graph.max.y);
  EXPECT_NEAR(tall.state.wave_columns[0].min.x, 10 + 6, 0.01);
  Page low;
  low.frame(880, 300);  // lower: the filter on the left
  EXPECT_GT(low.state.wave_columns[0].min.x, low.state.filter_graph.max.x);
  EXPECT_NEAR(low.state.wave_columns[0].min.y, 10 + 6, 0.01);
}

TEST(MoravelPageArea, SequencerSeenTurnsTrueInTheWideArrangementAndStays) {
  Page page;
  page.frame(900, 389);
  EXPECT_FALSE(page.state.sequencer_seen);
  page.set("seq_on", 1);
  page.frame(900, 389);
  EXPECT_TRUE(page.state.sequencer_seen);
  page.set("seq_on", 0);
  page.frame(900, 389);
  EXPECT_TRUE(page.state.sequencer_seen);
}

TEST(MoravelPageArea, AClickOnAnOscillatorColumnStepsItsWave) {
  const struct {
    int osc;
    double from, to;
  } cases[] = {{1, 6, 0}, {1, 2, 3}, {2, 0, 1}, {3, 5, 0}, {3, 4, 5}};
  for (const auto& c : cases) {
    Page page;
    const std::string name = "osc" + std::to_string(c.osc) + "_wave";
    page.set(name, c.from);
    page.frame(880, 300);
    const auto col = page.state.wave_columns[static_cast<size_t>(c.osc - 1)];
    page.click(880, 300, ImVec2((col.min.x + col.max.x) * 0.5f, (col.min.y + col.max.y) * 0.5f));
    EXPECT_EQ(page.get(name), c.to) << name << " from " << c.from;
    for (int k = 1; k <= 3; ++k) {
      if (k == c.osc) continue;
      EXPECT_EQ(page.get("osc" + std::to_string(k) + "_wave"), k == 3 ? 0.0 : 2.0) << "untouched";
    }
  }
}

TEST(MoravelWave, PreviewWeightsFollowTheWaveAndShape) {
  const struct {
    int wave;
    float shape;
    WaveMix want;
  } cases[] = {
      {0, 0.5f, {1, 0, 0, 0.5f}}, {1, 0.5f, {0.5f, 0.5f, 0, 0.5f}}, {2, 0.9f, {0, 1, 0, 0.5f}},
      {3, 0.5f, {0, 0, 1, 0.5f}}, {4, 1.0f, {0, 0, 1, 0.68f}},      {5, 0.0f, {0, 0, 1, 0.03f}},
      {6, 0.0f, {1, 0, 0, 0.5f}}, {6, 0.5f, {0, 0.5f, 0.5f, 0.5f}}, {6, 1.0f, {0, 0, 1, 0.06f}},
  };
  for (const auto& c : cases) {
    const WaveMix m = moravel_wave_mix(c.wave, c.shape);
    EXPECT_NEAR(m.tri, c.want.tri, 1e-5) << c.wave << " " << c.shape;
    EXPECT_NEAR(m.saw, c.want.saw, 1e-5) << c.wave << " " << c.shape;
    EXPECT_NEAR(m.pulse, c.want.pulse, 1e-5) << c.wave << " " << c.shape;
    EXPECT_NEAR(m.width, c.want.width, 1e-5) << c.wave << " " << c.shape;
  }
  // 97 points over a cycle and a half from phase 0.25, y up from the middle at 0.36 of the height per unit.
  const auto points = [](WaveMix m) {
    std::array<ImVec2, 97> pts{};
    moravel_wave_points(m, pts);
    return pts;
  };
  const auto value = [](float y) { return (y - 0.5f) / 0.36f; };
  auto saw = points({0, 1, 0, 0.5f});
  EXPECT_FLOAT_EQ(saw[0].x, 0.0f);
  EXPECT_FLOAT_EQ(saw[96].x, 1.0f);
  EXPECT_NEAR(value(saw[0].y), -0.5f, 1e-5);
  EXPECT_NEAR(value(saw[47].y), 1.0f, 0.04) << "rises to +1 just before the middle";
  EXPECT_NEAR(value(saw[48].y), -1.0f, 1e-5) << "and drops to -1 there";
  EXPECT_NEAR(value(saw[96].y), 0.5f, 1e-5);
  for (const ImVec2& q : points({0, 0, 0, 0.5f})) EXPECT_FLOAT_EQ(q.y, 0.5f) << "silence is a flat line";
  for (const ImVec2& q : points({1, 1, 1, 0.5f})) EXPECT_LE(std::fabs(value(q.y)), 1.3f + 1e-5);
  EXPECT_NEAR(points({1, 1, 1, 0.5f})[12].y - 0.5f, 0.468f, 1e-5) << "a sum past 1.3 is flattened";
  float lo = 9, hi = -9;
  for (const ImVec2& q : points({0, 0, 1, 0.5f}))
    lo = std::min(lo, value(q.y)), hi = std::max(hi, value(q.y));
  EXPECT_NEAR(lo, -1.0f, 1e-5);
  EXPECT_NEAR(hi, 1.0f, 1e-5);
  lo = 9, hi = -9;
  for (const ImVec2& q : points({0, 0, 1, 0.12f}))
    lo = std::min(lo, value(q.y)), hi = std::max(hi, value(q.y));
  EXPECT_NEAR(lo, -0.24f, 1e-5) << "a narrow pulse sits below the middle without its mean";
  EXPECT_NEAR(hi, 1.3f, 1e-5) << "and its peaks are flattened";
}

TEST(MoravelFilterResponse, LevelsOfTheLadderModel) {
  // Well below the cutoff the four stages pass; the feedback takes 20 log10(1 + k) off, which the bass
  // compensation gives back; an octave above, 24 dB per octave lies far under the 6 dB slope.
  EXPECT_NEAR(moravel_filter_level(1000, 0, 3, 0, 20), 0.0, 0.01);
  EXPECT_NEAR(moravel_filter_level(1000, 1, 3, 0, 20), -20 * std::log10(5.5), 0.05);
  EXPECT_NEAR(moravel_filter_level(1000, 1, 3, 1, 20), 0.0, 0.05);
  EXPECT_LT(moravel_filter_level(1000, 0, 3, 0, 4000), moravel_filter_level(1000, 0, 0, 0, 4000) - 20);
  EXPECT_GT(moravel_filter_level(1000, 0.95f, 3, 0, 1000), 3.0) << "the resonant peak";
}

// A settings folder of this test's own, and a Moravel user preset of a name.
std::filesystem::path fresh_settings(const char* tag) {
  const auto dir = std::filesystem::temp_directory_path() / (std::string(tag) + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  ::setenv("VELQUOR_SETTINGS_DIR", dir.c_str(), 1);
  return dir;
}

UserPreset moravel_preset(const char* name) {
  UserPreset up;
  up.name = name;
  up.type = "moravel";
  return up;
}

// The open browser lists the user-preset folder again when it changes (another instance saves, a file is
// copied in or taken away), within a frame or two, and not on the frames in between.
TEST(MoravelBrowser, ListsTheUserFolderAgainWhenItChangesNotPerFrame) {
  namespace fs = std::filesystem;
  const fs::path dir = fresh_settings("vq-moravel-browser-");
  const auto preset = moravel_preset;
  ASSERT_TRUE(user_preset_save(preset("Early")).ok());
  const fs::path folder = user_preset_dir("moravel");
  Page page;
  page.state.browser_open = true;
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) page.frame(1280, 700);
  };
  frames(2);
  ASSERT_EQ(page.state.user_presets.size(), 1u);

  using Clock = fs::file_time_type::clock;
  const struct {
    const char* what;
    std::function<void()> change;
    size_t listed;
  } steps[] = {
      {"saved by another instance", [&] { ASSERT_TRUE(user_preset_save(preset("Late Arrival")).ok()); }, 2},
      {"copied in", [&] { std::ofstream(folder / "Copied.json") << user_preset_write(preset("Copied")); }, 3},
      {"taken away", [&] { fs::remove(folder / "Early.json"); }, 2},
      // A clock tick can hold the listing and a later change: the stamp stays as the listing saw it.
      {"saved within the tick the last listing saw",
       [&] {
         const fs::file_time_type tick = Clock::now() - std::chrono::milliseconds(1800);
         fs::last_write_time(folder, tick);
         frames(1);
         std::ofstream(folder / "Same Tick.json") << user_preset_write(preset("Same Tick"));
         fs::last_write_time(folder, tick);
       },
       3},
  };
  for (const auto& step : steps) {
    step.change();
    frames(2);
    // A change that left the stamp alone shows once the stamp is older than any clock tick.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         page.state.user_presets.size() != step.listed && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      frames(1);
    }
    EXPECT_EQ(page.state.user_presets.size(), step.listed) << step.what;
  }
  const size_t listings = page.state.user_preset_listings;
  frames(60);
  EXPECT_LE(page.state.user_preset_listings, listings + 1) << "a still folder is listed per frame";
  ::unsetenv("VELQUOR_SETTINGS_DIR");
  fs::remove_all(dir);
}

// Two Moravel browsers each search their own listing: another browser's listing (a preset rewritten in
// place, the folder's stamp unmoved) rebuilt what this one searched, so its rows were matched against
// another list's texts (and past its end when that list was shorter).
TEST(MoravelBrowser, TwoBrowsersEachSearchTheirOwnListing) {
  namespace fs = std::filesystem;
  const fs::path dir = fresh_settings("vq-moravel-two-");
  const auto preset = moravel_preset;
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
    ASSERT_TRUE(user_preset_save(preset(name)).ok()) << name;
  const fs::path folder = user_preset_dir("moravel");
  fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  Page a;
  a.state.browser_open = true;
  std::snprintf(a.state.search.data(), a.state.search.size(), "zeta");
  a.frame(1280, 700);
  a.frame(1280, 700);
  ASSERT_EQ(a.state.shown_entries, 0u);
  const auto stamp = fs::last_write_time(folder);
  std::ofstream(folder / "Alpha.json", std::ios::trunc) << user_preset_write(preset("Zeta"));  // in place
  fs::last_write_time(folder, stamp);
  Page b;
  b.state.browser_open = true;
  b.frame(1280, 700);
  b.frame(1280, 700);
  a.frame(1280, 700);
  a.frame(1280, 700);
  EXPECT_EQ(a.state.shown_entries, 0u) << "this browser still lists Alpha, not Zeta";
  ::unsetenv("VELQUOR_SETTINGS_DIR");
  fs::remove_all(dir);
}

// The search folds case beyond ASCII: capitals with accents and Greek find their lower-case names.
TEST(MoravelBrowser, SearchFoldsUnicodeCase) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vq-moravel-search-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ::setenv("VELQUOR_SETTINGS_DIR", dir.c_str(), 1);
  for (const char* name : {"\xC3\xA9t\xC3\xA9 lointain", "\xCE\xB2\xCE\xB1\xCE\xB8\xCF\x8D drone"}) {
    UserPreset up;
    up.name = name;
    up.type = "moravel";
    ASSERT_TRUE(user_preset_save(up).ok()) << name;
  }
  const struct {
    const char* search;
    size_t shown;
  } cases[] = {
      {"\xC3\x89T\xC3\x89", 1},                 // ÉTÉ
      {"\xCE\x92\xCE\x91\xCE\x98\xCE\x8E", 1},  // ΒΑΘΎ
      {"LOINTAIN", 1},
      {"\xC3\x89T\xC3\x89 DRONE", 0},
  };
  for (const auto& c : cases) {
    Page page;
    page.state.browser_open = true;
    std::snprintf(page.state.search.data(), page.state.search.size(), "%s", c.search);
    page.frame(1280, 700);
    page.frame(1280, 700);
    EXPECT_EQ(page.state.shown_entries, c.shown) << c.search;
  }
  ::unsetenv("VELQUOR_SETTINGS_DIR");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vq::test
