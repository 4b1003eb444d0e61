// What the Thessel panel and its stems view share: the panel's state record, the table of the four stems
// with their colours, the song time text, the views' rounded button and the base command arguments.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/thessel/thessel_job.h"
#include "panels/thessel/thessel_style.h"

namespace vq {

// A #rrggbb colour at alpha `a` (straight), as the premultiplied word the painter takes. Any thread.
inline constexpr uint32_t tsl_rgba(uint32_t rgb, uint8_t a) {
  const auto pm = [a](uint32_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
  return rgb_word(pm((rgb >> 16) & 0xFF), pm((rgb >> 8) & 0xFF), pm(rgb & 0xFF), a);
}

// The views' colours.
namespace tsl = thessel_style::palette;

// One stem of the fixed table; its index is its place in every list of stems.
struct StemRow {
  std::string_view id;    // names the parameters "{}_db", "{}_mute", "{}_solo"
  std::string_view name;  // display name
  uint32_t rgb;           // 0xrrggbb
};
inline constexpr std::array<StemRow, 4> kStems = {{
    {"vocals", "Vocals", 0xff6f5e},
    {"drums", "Drums", 0xf3b33d},
    {"bass", "Bass", 0x8d7cff},
    {"other", "Other", 0x3ccfa6},
}};

// The dialog ids the panel files its requests under.
inline constexpr std::string_view kThesselOpenDialog = "tsl_open";
inline constexpr std::string_view kThesselSaveDialog = "tsl_save";

// What the last frame drew, for tests and tools (kept with the state so a warm frame allocates nothing).
struct ThesselDrawn {
  enum class Body : uint8_t { Start, Working, Stems };
  Body body = Body::Start;
  std::string result_line;
  bool result_controls = false;
  bool overlay = false;
  // Start page.
  std::string headline, detail, error_line;
  ImVec2 record_min{}, record_max{}, split_min{}, split_max{}, open_min{}, open_max{};
  bool split_enabled = false;
  // Working card.
  std::string stage, percent;
  ImVec2 cancel_min{}, cancel_max{};
  // Header controls.
  ImVec2 tile_min{}, tile_max{}, save_min{}, save_max{}, switch_min{}, switch_max{};
  bool tile_live = false;
  // Stems view.
  struct Row {
    ImVec2 lane_min{}, lane_max{}, fader_min{}, fader_max{}, mute_min{}, mute_max{}, solo_min{}, solo_max{};
    ImVec2 chip_min{}, chip_max{};
    bool chip = false, link = false, audible = true, loading = false, waveform = false;
    float thumb_x = 0.0f;
  };
  std::array<Row, 4> rows{};
  std::string lane_message;  // the loader's error across the lanes, when it failed
  std::vector<std::string> ticks;
  std::vector<float> tick_x;
  ImVec2 again_min{}, again_max{}, open2_min{}, open2_max{}, clear_min{}, clear_max{}, split2_min{},
      split2_max{};
  std::string again_label, heard_text;
  bool split2 = false, split2_enabled = false, hint = false;
  bool playhead = false;
  float playhead_x = 0.0f;
};

// The panel's record, one per editor window, kept for its life. Editor thread.
struct ThesselPanelState {
  std::array<float, 4> level{};  // smoothed peak of each stem's playback, 0..1 nominal
  float input_level = 0.0f;      // smoothed peak of the track's input
  bool landed = false;           // thessel_land was sent for the waiting result
  ThesselJobLink link;           // the device's job, found once per id
  ThesselJobView job;            // the frame's view of it, reused between frames
  // The device state text last read and its StemSet, read again only when the text changes.
  std::optional<std::string> stems_text;
  StemSet stems;
  bool stems_read = false;
  ThesselDrawn drawn;
};

// "{}:{:02}": whole minutes and the seconds left over of a time raised to 0. Any thread; allocates.
std::string song_time_text(double seconds);

// The views' rounded button under ("tsl_btn", key): true on the frame it is clicked (never while
// disabled). Editor thread, inside a frame.
bool thessel_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view key, std::string_view label,
                    bool accent, bool enabled);

// {"target": "plugin", "plugin": track}: the base of every Thessel command. Any thread; allocates.
Json track_command_args(std::string_view track);

// The proportional bake nearest above `size` (the painter scales it to the size). Editor thread.
ImFont* thessel_font(const PanelContext& ctx, float size);

}  // namespace vq
