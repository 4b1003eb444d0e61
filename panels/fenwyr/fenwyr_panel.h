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
#include "panels/draw/painter.h"
#include "panels/fenwyr/fenwyr_suggest.h"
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
  uint64_t chord_hash = 0;           // SipHash of the parameters and state text the chord data was built from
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

  // Next-chord suggestions, best first, and the chord data and last chord they were made for.
  std::vector<NextSuggestion> suggestions;
  uint64_t chord_generation = 0;  // raised by every rebuild of the chord data
  uint64_t suggestion_generation = 0;
  std::optional<size_t> suggestion_last;

  // The PROGRESSIONS card.
  std::array<char, 128> search_text{};
  std::optional<std::string> genre_filter;  // none: follow the set's genre
  std::optional<std::string> playing_progression;
  float progression_scroll = 0.0f;
  // What the list was filtered for, and the passing rows; redone only when the query or genre moves.
  std::string listed_query, listed_genre = "\x01";
  std::vector<size_t> listed;
  std::string active_genre_key;                // genre_key of the genre in force
  std::string active_genre;                    // the genre that key was made of
  int row_key_tonic = -1, row_key_scale = -1;  // the panel key the rows' chords are read in
  std::vector<std::string> row_symbols;        // per progression, the chord symbols in that key
  std::vector<uint8_t> row_symbols_ready;      // per progression, 1 once read
};

// One frame of the panel over (min, max). Editor thread.
void fenwyr_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  FenwyrPanelState& state);

// Ends a pad or key audition still held, as its release would: the editor is going away or hidden, and no
// frame will see the pointer come up. Editor thread.
void fenwyr_panel_let_go(PanelContext& ctx, FenwyrPanelState& state);

// The card frame (fill, edge, accent square, caption); answers the inner rectangle. Editor thread.
ImVec4 fenwyr_section_card(Painter& p, ImFont* label, ImVec2 min, ImVec2 max, std::string_view caption,
                           uint32_t accent);

// The PROGRESSIONS card over (min, max). Editor thread, inside a frame.
void fenwyr_progressions(PanelContext& ctx, FenwyrPanelState& state, ImVec2 min, ImVec2 max);

// The panel key spelled from its tonic and scale: flats when the relative major is a flat key.
Key fenwyr_panel_key(unsigned tonic, unsigned scale);

// Progression list columns for a view width: one per 420 points, one to three.
int fenwyr_progression_columns(float width);

// The sound cards' choices shown for a parameter value: the BASS strip ("Set", "Off", "−1", "−2"), the
// ON TOP entry ("Any" when none matches) and the arpeggiator rate ("1/16" when none matches).
size_t fenwyr_bass_index(double bass);
size_t fenwyr_top_index(double top);
size_t fenwyr_rate_index(double beats);
// The value text of the cards' knobs with their own texts: "voices", "register", "velocity",
// "arp_octaves" and any other name as a percentage ("arp_gate").
std::string fenwyr_knob_text(std::string_view name, double v);

// Rebuilds the chord data when the parameters or the state text changed; true when it did.
bool fenwyr_chord_view_rebuild(FenwyrPanelState& state, const DeviceSnapshot& snapshot);

}  // namespace vq
