// The Moravel synthesiser's editor page: header, main view with its sections, step grid, filter graph
// and the preset browser. Kept per editor in MoravelPanelState; every control is bound by name.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/presets/settings.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/moravel/moravel_pictures.h"
#include "panels/moravel/moravel_widgets.h"
#include "panels/port/context.h"

namespace vq {

// A step-recording take: the next step to write and the note-on count last seen (-1: not read yet).
struct StepRecState {
  bool armed = true;
  int next_step = 0;
  int64_t seen_count = -1;
  int first_key = 60;
};

// The filter graph's memory: the smoothed cutoff, the glow and the cached curve with its key.
struct FilterViewState {
  float shown_cutoff = 0.0f;  // Hz; 0: nothing shown yet
  float glow_level = 0.0f;
  std::array<uint32_t, 6> curve_key{};
  std::vector<ImVec2> curve_points;  // (Hz, dB) pairs
};

// The Moravel page's state, built with the editor and kept between frames. Editor thread.
struct MoravelPanelState {
  bool browser_open = false;
  bool sequencer_seen = false;  // turns true once the sequencer is on, then stays
  bool wide = false;            // the pattern section takes the whole lower row
  bool show_sequencer = false;  // the pattern section's tab: sequencer, else arpeggiator
  std::optional<StepRecState> recording;
  FilterViewState filter;

  // Preset browser.
  std::array<char, 128> search{};
  std::array<char, 128> save_name{};
  std::optional<std::string> chosen_tag;
  size_t category = 0;
  float scroll = 0.0f;
  bool favourites_only = false;
  std::optional<bool> audition;
  std::vector<std::string> favourites;
  bool favourites_loaded = false;
  std::vector<UserPreset> user_presets;     // listed on opening, after a save and when the folder changes
  std::vector<std::string> user_haystacks;  // what the search reads of each, lower-cased
  bool user_presets_listed = false;
  std::filesystem::path user_presets_dir;                             // where the last listing looked
  std::optional<std::filesystem::file_time_type> user_presets_stamp;  // the folder's, as then listed
  bool user_presets_settled = false;  // that stamp was old enough that no change can share it
  size_t user_preset_listings = 0;    // how often the folder was listed (tests and tools)
  std::optional<std::filesystem::path> favourites_file;  // tests point it elsewhere

  // What the last frame drew, for tests and tools (capacity kept between frames).
  std::vector<std::string_view> titles;
  struct Place {
    ImVec2 min, max;
  };
  Place filter_graph{}, step_lane{}, pattern_tabs{};
  std::array<Place, 2> arrows{};
  std::array<Place, 3> wave_columns{};  // the compact page's oscillator columns
  Place preset_box{};
  std::array<Place, 2> seq_sliders{};  // the sequencer's GATE and SWING
  std::array<Place, 6> env_handles{};  // attack, decay, release of fenv, then of aenv
  std::array<Place, 6> mod_amounts{};  // the matrix rows' amount bars
  Place slope_chip{};                  // the compact filter's slope control
  std::string shown_preset;
  size_t shown_entries = 0;
  // Scratch texts reused every frame.
  std::string scratch;
  // The parts that hold still, drawn once into textures.
  MoravelPictures pictures;
};
using MoravelPageState = MoravelPanelState;

// One frame of the page over the panel area, with the held meter level PanelState keeps. Editor thread.
void moravel_page(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  MoravelPanelState& state, float& held_level);

// The main view over the page area. Editor thread.
void moravel_main_view(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       MoravelPanelState& state, const Tap* tap, bool active);

// The page area below the header: the browser, the main view (from 390 px of height), else the wide
// arrangement (oscillators, filter, pattern) from 900 px of width, else the compact one. Editor thread.
void moravel_page_area(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       MoravelPanelState& state, const Tap* tap, bool active);

// The preset browser over the page area. Editor thread; lists the user presets on opening, after a save
// and when the folder's modification stamp moves (one metadata query a frame).
void moravel_preset_browser(PanelContext& ctx, ImVec2 min, ImVec2 max, MoravelPanelState& state,
                            std::string_view shown_name);

// The section frame with its title; answers the inner area. Editor thread.
ImVec4 moravel_section(MoravelPanelState& state, Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max,
                       std::string_view title, uint32_t accent);

// Wave preview weights (triangle, saw, pulse, pulse width) of an oscillator's wave and shape.
struct WaveMix {
  float tri = 0, saw = 0, pulse = 0, width = 0.5f;
};
WaveMix moravel_wave_mix(int wave, float shape);
// 97 points over 1.5 cycles of the mix, x and y in 0..1 (y up). Any thread.
void moravel_wave_points(const WaveMix& mix, std::array<ImVec2, 97>& out);

// The filter response level in dB at f for cutoff fc, resonance q, slope 0..3 and bass compensation b.
float moravel_filter_level(float fc, float q, int slope, float b, double f);

// The PATTERN section over its frame: tabs, ON lamp, RUNNING, the arpeggiator, or the WIDE and REC chips
// (wider than 520 px) and the step sequencer. Editor thread.
void moravel_seq_arp_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max,
                          const DeviceSnapshot& snapshot, MoravelPanelState& state, const Tap* tap);
// The sequencer tab's content: step recording, the header row (rate, gate, swing, latch), the step grid.
// Editor thread.
void moravel_step_seq_view(PanelContext& ctx, Painter& p, ImVec4 area, const DeviceSnapshot& snapshot,
                           MoravelPanelState& state, const Tap* tap, bool seq_on);

// The MODULATION section over its frame: the LFO rows and the six matrix rows. Editor thread.
// The OSCILLATORS box: per oscillator the wave display (click: next wave, right-click: previous), the
// octave segments, the SEMI, FINE and SHAPE knobs and its lamps. Editor thread.
void moravel_osc_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                      MoravelPanelState& state, const Tap* tap, bool live);
void moravel_mod_matrix_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max,
                             const DeviceSnapshot& snapshot, MoravelPanelState& state, const Tap* tap);

// One envelope editor (prefix "fenv" or "aenv") over its rectangle: curve, handles, value texts, LOOP;
// `state`, when given, keeps where the handles were. Editor thread.
void moravel_env_editor(PanelContext& ctx, Painter& p, ImVec4 rect, const DeviceSnapshot& snapshot,
                        std::string_view prefix, std::string_view title, uint32_t accent, float level,
                        MoravelPanelState* state = nullptr);

// The step grid and the filter graph. Editor thread.
// The LADDER FILTER section: graph and controls (full: 112 px below the graph, else 70). Editor thread.
void moravel_filter_view(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max,
                         const DeviceSnapshot& snapshot, MoravelPanelState& state, const Tap* tap, bool live,
                         bool full);
void moravel_step_grid(PanelContext& ctx, Painter& p, ImVec4 area, MoravelPanelState& state, int playing,
                       bool playing_shown);
void moravel_filter_graph(PanelContext& ctx, Painter& p, ImVec4 area, const DeviceSnapshot& snapshot,
                          MoravelPanelState& state, const Tap* tap, bool live);

// The favourites file, read fresh from disk. A toggle does what the state's star shows (unlit: add the
// name when the file lacks it, lit: remove its first copy) to the file as it is now, writes it whole to a
// temporary name renamed over the file, and the state's list becomes the file's. Editor thread; file I/O.
std::filesystem::path moravel_favourites_path(const MoravelPanelState& state);
std::vector<std::string> moravel_favourites_read(const std::filesystem::path& path);
bool moravel_favourites_toggle(MoravelPanelState& state, std::string_view name);

}  // namespace vq
