// The EQ panel's pieces shared between its files: one frame's view of the bands and meters, the graph
// painting, and the header and band strip. Editor thread, inside a frame.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/dsp/eq/eq_params.h"
#include "engine/tap.h"
#include "panels/draw/fonts.h"
#include "panels/draw/painter.h"
#include "panels/fx/eq/eq_panel.h"
#include "panels/root/panel_state.h"

namespace vq {

// One frame's reading of the EQ: the 24 bands from the live parameters, the meters, and who is selected,
// hovered and dragged.
struct EqView {
  std::array<EqBand, kEqBands> bands{};
  double scale = 1.0;
  double solo = 0.0;                      // solo_band
  std::array<float, kEqBands> offsets{};  // live dynamic gain of each band, dB
  float auto_gain_db = 0.0f;
  const Tap* meter = nullptr;    // none: no analyser, zero offsets
  double sample_rate = 48000.0;  // for the curves, at least 8000
  std::optional<size_t> selected, hovered, dragged;
  size_t bands_on = 0;
};

// The number of the band solo_band names (0 when none): round, negatives and NaN as 0.
size_t eq_solo_number(double solo);

// One line of the dB grid: 1 dB apart for a range of 3, 2 for 6, 3 for 12, 10 otherwise; with the range 12
// only multiples of 6 are labelled; a label sits 6.5 points above its line, or 7.5 below it near the top.
struct EqDbLine {
  float db = 0.0f;
  float y = 0.0f;     // whole pixel + 0.5
  bool line = false;  // drawn across the graph (every line but 0 dB, which has its own colour)
  bool labelled = false;
  float label_y = 0.0f;  // the label's vertical centre
};
// The lines as drawn, for checking the grid without a window. Any thread; allocates.
std::vector<EqDbLine> eq_db_grid_lines(const EqAxes& ax);
// "0", or the value with its sign and no decimals ("+6", "-12"). Any thread.
void eq_db_label(float db, char* out, size_t size);

// The polyline (x rising) with the points of its straight runs left out: every point left out lies within
// kEqLeanEps points (vertically) of the segment drawn in its place, so the picture stays the same while the
// flat stretches of a band's curve cost the renderer two triangles instead of hundreds. Any thread; no
// allocation once `out` has the capacity.
inline constexpr float kEqLeanEps = 0.1f;
void eq_lean_polyline(const std::vector<ImVec2>& in, std::vector<ImVec2>& out);

// Background and grids, analyser traces, band and summed curves and the legend. Editor thread.
void eq_draw_graph(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v,
                   const EqPanelState& st, PanelMemory& memory, float dt);
// Handles, the readout box and the empty-graph hint, then the frame around the graph. Editor thread.
void eq_draw_front(Painter& p, const EditorFonts& fonts, const EqAxes& ax, const EqView& v);
// Where the band strip puts the selected band's controls; a control left out has an empty box. When a
// wide panel's row would run into Bypass it leaves out the note name, and if that is not enough takes the
// narrow sizes (the note name back where it fits), so no control lies under another. Any thread.
struct EqStripSpots {
  struct Box {
    ImVec2 min, max;
    bool shown() const { return max.x > min.x; }
  };
  bool compact = false;  // a wide panel's row in the narrow sizes
  float r1 = 0.0f;       // the first row's top
  float r2 = 0.0f;       // PLACEMENT's row: r1 unless the panel is narrow
  Box type, freq, note, gain, slope, q, place, dyn, thresh, range, now, del, listen, bypass;
};
EqStripSpots eq_strip_spots(const EqLayout& lay, const EqBand& band);

// The header row and the band strip. Editor thread.
void eq_header(PanelContext& ctx, const EqLayout& lay, EqPanelState& st, const EqView& v);
void eq_strip(PanelContext& ctx, const EqLayout& lay, EqPanelState& st, const EqView& v);

}  // namespace vq
