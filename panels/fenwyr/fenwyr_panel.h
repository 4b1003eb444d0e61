// The chord tool's editor: the header (set stepper, set box, key, scale and mode), the chord pad row and
// the PADS / KEYS card, kept up to date with the parameters, the device state and the live device.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"

namespace vq {

// What one chord slot shows.
struct PadChord {
  std::string symbol;
  std::string numeral;
  std::string role_label;
  std::vector<uint8_t> voicing_notes;  // bass first, then the others
  std::vector<std::string> note_names;
  std::string role_word;      // "diatonic", "borrowed", "secondary", "passing", "chromatic"
  uint8_t trigger_key = 255;  // 255: none
  std::string detail;         // "numeral  ·  role label"
  std::string names_line;     // the note names joined by two spaces
};

// Kept by the editor between frames. Editor thread.
struct FenwyrPanelState {
  std::optional<size_t> held_slot;  // the slot a pad or key is auditioning
  ImGuiID held_by = 0;              // the widget whose press holds it
  std::optional<size_t> last_played;
  std::string set_name, set_key, set_genre, set_moods, set_about;
  std::vector<PadChord> pad_chords;  // indexed by slot
  std::string chord_inputs;          // the parameters and state text the chord data was built from
  std::string scratch;               // this frame's inputs, built in place
  std::string genre_caption;         // the genre in upper case
  std::string set_line;              // "moods  ·  about"
  std::string keys_caption;          // the PADS / KEYS card's caption
  unsigned scale = 0;
  bool pads_layout = false;
  uint8_t tonic = 0;
  uint8_t base_note = 48;
  std::array<float, 24> glow{};
  bool browser_open = false;
  // The chord-set browser's filters, kept while it is closed.
  std::array<char, 128> browser_query{};
  std::optional<size_t> browser_mood;
  size_t browser_genre = 0;  // 0: all
  float browser_scroll = 0.0f;
};

// One frame of the panel over (min, max). Editor thread.
void fenwyr_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  FenwyrPanelState& state);

// Rebuilds the chord data when the parameters or the state text changed; true when it did.
bool fenwyr_chord_view_rebuild(FenwyrPanelState& state, const DeviceSnapshot& snapshot);

}  // namespace vq
