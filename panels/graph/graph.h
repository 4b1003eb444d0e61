// Drawing helpers shared by graphs and meters: the log-frequency grid, aligned labels, the live spectrum
// curve, gradient fills, the dark well, dashed polylines, a vertical meter bar and the newest samples of a
// tap ring.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/draw/spectrum.h"
#include "panels/graph/graph_label.h"

namespace vq {

// A graph's logarithmic frequency axis (low > 0, low < high).
struct FreqGraph {
  float left = 0, top = 0, right = 0, bottom = 0;  // points
  double low = 20.0, high = 20000.0;               // Hz
  float x_of(double hz) const;
  double hz_at(float x) const;
};

// The grid lines and labels drawn by draw_freq_grid, for checking a layout without a window.
struct GridLine {
  double hz;
  float x;
  bool decade;
  std::string label;  // empty: no label
};
std::vector<GridLine> freq_grid_lines(const FreqGraph& g);
// "50", "200", "1k", "20k". Any thread.
std::string freq_label(double hz);

// The grid's lines; its labels come from draw_freq_labels, as graph labels after the graph's curves, on
// `backing` (the graph's colour). Editor thread, inside a frame; the lines allocate nothing, the labels
// only while the frame probe's label list grows.
void draw_freq_grid(Painter& p, const FreqGraph& g);
void draw_freq_labels(Painter& p, ImFont* mono, const FreqGraph& g, uint32_t backing);
// One line of text at `at`: align 0 left, 1 centre, any other right; always centred vertically.
// Answers the text's rectangle (x0, y0, x1, y1); paints nothing when the layout is empty.
ImVec4 paint_text_aligned(Painter& p, ImVec2 at, int align, std::string_view text, ImFont* font, float size,
                          uint32_t colour);
void fill_under_curve(Painter& p, std::span<const ImVec2> points, float baseline, uint32_t top,
                      uint32_t bottom);
void fill_between_curves(Painter& p, std::span<const ImVec2> upper, std::span<const ImVec2> lower,
                         uint32_t colour);
void dark_well(Painter& p, ImVec2 min, ImVec2 max);
void paint_dashed_line(Painter& p, std::span<const ImVec2> points, float width, uint32_t colour, float dash,
                       float gap);
void meter_bar(Painter& p, ImVec2 min, ImVec2 max, float value, float full_scale);
// The tick positions (value units) meter_bar draws for a full scale. Any thread.
std::vector<float> meter_ticks(float full_scale);

// Updates s.curve (n points, dB) from the newest samples of `ring`: follows the spectrum while the tap
// delivers, sinks to -140 dB after 0.15 s without new samples. Editor thread; allocates only when the
// curve's length changes.
void tap_spectrum(SpectrumState& s, const TapRing& ring, float sample_rate, const FreqGraph& g, size_t n,
                  float dt, float tilt_db_per_octave);

// n samples: zeros, then the ring's newest min(n, length) samples oldest first. Any thread; allocates.
std::vector<float> tap_tail(const TapRing& ring, size_t n);
// Resizes the buffer to n and fills it with the ring's newest min(n, length) values, oldest first,
// zeros in front. Editor thread (reads a ring the audio thread writes, without a lock); allocates only
// when n changes.
void tap_tail_into(const TapRing& ring, size_t n, std::vector<float>& buffer);

}  // namespace vq
