// The Halvin sampled-instrument player's editor: header with the hero picture, mark, name and picker;
// the articulation row and knob strip; the keyboard with the about box or the fret board; the empty
// library view with its SFZ import. The device changes only through commands and parameter writes.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/snapshot.h"
#include "panels/draw/painter.h"
#include "panels/halvin/halvin_art.h"
#include "panels/halvin/halvin_replies.h"
#include "panels/halvin/halvin_style.h"
#include "panels/port/context.h"

namespace vq {

struct LoadedInstrument;  // engine/halvin/loader.h; kept out of this header (its names would clash)

inline constexpr uint32_t kHalvinAccent = hex_word(0xFF6A13);
inline constexpr std::string_view kHalvinImportMarker = "Import SFZ…";
// The companion recording app's page.
inline constexpr std::string_view kHalvinCaptureUrl = "https://velquor.org/capture";

// The family art of an instrument: built-in set, accent and shade texts.
struct HeroArt {
  std::string key;
  std::optional<std::string> path;  // the instrument's own hero file
  const BuiltinArt* set = nullptr;
};

// What the last frame drew, for tests and tools.
struct HalvinDrawn {
  enum class Body : uint8_t { Message, EmptyLibrary, Instrument };
  Body body = Body::Message;
  std::string name;     // the header's name text
  std::string message;  // the body's text (Message)
  bool picker = false;  // the picker was drawn
  ImVec2 picker_min{}, picker_max{};
  ImVec2 import_min{}, import_max{};  // the empty view's button
  ImVec2 keys_min{}, keys_max{};      // the keyboard
  ImVec2 neck_min{}, neck_max{};      // the fret board's neck (empty when none)
  std::vector<std::pair<ImVec2, ImVec2>> chips;
  bool hero_drawn = false;
  bool serif = false;  // the name was written in the serif face
};

// The panel's state, one per editor, kept for the editor's life. Editor thread.
struct HalvinPanelState {
  enum class Serif : uint8_t { NotAsked, Asked };
  Serif serif = Serif::NotAsked;
  std::shared_ptr<FontAddition> serif_font;  // the font thread's result
  std::map<std::string, ArtSlotPtr> art_cache;
  std::string status;
  std::vector<std::pair<size_t, std::string>> chips;    // articulation index, label
  std::vector<std::string> string_names;                // lowest string first, at most 8
  std::vector<std::string> string_lock_labels;          // "Auto", then "1 G", ...
  std::vector<std::pair<uint8_t, size_t>> keyswitches;  // note, articulation index, ascending
  std::vector<std::string> fret_labels;
  std::array<float, 128> note_levels{};
  std::string subtitle;
  std::optional<std::vector<InstrumentListEntry>> instruments;
  std::optional<HeroArt> hero;
  uint32_t accent = kHalvinAccent;  // the instrument accent made legible
  uint32_t wood = halvin_style::kWoodDefault;
  enum class Seen : uint8_t { Never, Absent, Text };
  Seen seen = Seen::Never;
  std::string seen_text;
  uint64_t load_key = 0;
  double key_rate = 0.0;  // the sample rate the load key was made for
  std::shared_ptr<const LoadedInstrument> instrument;
  std::array<float, 8> string_levels{};
  std::array<int32_t, 8> string_frets{};
  uint8_t keys_lo = 0, keys_hi = 127;
  bool list_pending = false;
  bool importing = false;
  bool picker_was_open = false;                   // the picker's list was open when the button was pressed
  std::optional<std::string> state_articulation;  // the device state's articulation text, read with it

  // Kept between frames so that a warm frame allocates nothing.
  std::vector<float> fret_x;
  std::string name_source, name_fitted;  // the header name and its cut form for `name_room`
  float name_room = -1.0f;
  ImFont* name_font = nullptr;  // with its size and bake: what the cut was measured with
  float name_size = 0.0f;
  uint64_t name_bake = 0;

  HalvinDrawn drawn;
};

// One frame of the panel over `min`..`max`. Editor thread.
void halvin_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  HalvinPanelState& state);

// Asks for the SFZ file dialog, unless an import runs. Editor thread.
void halvin_import_request(EditorServices& services, bool importing);

// The look of an instrument taken in: hero art, accent, wood, subtitle. Editor thread.
void halvin_look_derive(HalvinPanelState& state, const LoadedInstrument& instrument);
// The accent lightened toward white in steps of 0.04 until its contrast with the header reaches 4.5.
uint32_t halvin_legible_accent(uint32_t accent);
// The fret board's tint from the darkest palette colour.
uint32_t halvin_wood(uint32_t shade);
// The header's instrument line.
std::string halvin_subtitle(const LoadedInstrument& instrument);

// The keyboard window: whole octaves covering the range and the keyswitches, at least 13 notes.
std::pair<uint8_t, uint8_t> halvin_keyboard_window(uint8_t low, uint8_t high,
                                                   std::optional<uint8_t> lowest_switch);
// The neck's fret positions x(0..F) from the nut at `nut` over the fretted length `length`, into `x`.
void halvin_fret_positions(float nut, float length, int frets, std::vector<float>& x);
// "C-1" .. "G9" by MIDI note, made once. Any thread.
const std::string& halvin_note_name(int note);

// The picker: the chosen entry's path, the import marker, or none. Editor thread.
std::optional<std::string> halvin_instrument_picker(PanelContext& ctx, HalvinPanelState& state, ImVec2 min,
                                                    ImVec2 max, std::optional<size_t> loaded_index,
                                                    const std::optional<std::string_view>& shown_name);
// A rectangle of four corner colours (top-left, top-right, bottom-right, bottom-left).
void paint_corner_gradient(Painter& p, ImVec2 min, ImVec2 max, uint32_t tl, uint32_t tr, uint32_t br,
                           uint32_t bl);
// The picture of an art key into a square, starting its load once; the placeholder meanwhile.
void halvin_draw_thumb(PanelContext& ctx, HalvinPanelState& state, Painter& p, const InstrumentListEntry& e,
                       ImVec2 min, ImVec2 max);

// Steps of the panel, drawn while an instrument is held.
void halvin_articulation_row(PanelContext& ctx, Painter& p, HalvinPanelState& state,
                             const DeviceSnapshot& snapshot, ImVec4 inner, float top);
void halvin_knob_strip(PanelContext& ctx, Painter& p, HalvinPanelState& state, float left, float right,
                       float top, float knob, float inner_right);
void halvin_keyboard(PanelContext& ctx, Painter& p, HalvinPanelState& state, ImVec4 content, bool narrow);
void halvin_fret_board(PanelContext& ctx, Painter& p, HalvinPanelState& state, ImVec4 content,
                       float keys_height);
// The live articulation the device reports, or none.
std::optional<size_t> halvin_live_articulation(const PanelContext& ctx);

}  // namespace vq
