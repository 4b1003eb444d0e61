// Graph and meter drawing helpers.
#include "panels/graph/graph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "panels/graph/graph_label.h"
#include "panels/graph/graph_style.h"

namespace vq {

// Places frequencies on a logarithmic axis, paints grids, labels, fills, dashes and meters, and
// turns tap samples into a moving spectrum curve. One walk over the grid serves the line list, the
// painted lines and the labels, so their positions agree. tap_spectrum carries its curve, idle
// time and last write position from call to call and expects the time elapsed since the previous
// one. The two fills write vertices and indices straight into the draw list, while the meter and
// the well go mostly through the Painter.
float FreqGraph::x_of(double hz) const {
  return left + (right - left) * static_cast<float>(std::log(hz / low) / std::log(high / low));
}

// Inverse of x_of: the middle of a 20 to 20000 Hz axis is about 632 Hz. An x outside the graph
// extrapolates, and right must differ from left.
double FreqGraph::hz_at(float x) const {
  return low * std::pow(high / low, static_cast<double>((x - left) / (right - left)));
}

// Gives whole figures only, which suits the grid: its lines from 1000 Hz up lie on whole
// kilohertz.
std::string freq_label(double hz) {
  if (hz < 1000.0) return std::to_string(static_cast<int64_t>(std::llround(hz)));
  return std::to_string(static_cast<int64_t>(std::llround(hz / 1000.0))) + "k";
}

namespace {

// Calls f(hz, x, decade, labelled) for every grid line of the axis, in drawing order. No allocation.
template <typename F>
void each_grid_line(const FreqGraph& g, F&& f) {
  const float width = g.right - g.left;
  const double span = std::log(g.high / g.low);
  const auto line_x = [&](double hz) {
    // Rounding plus a half puts the line on a pixel centre: with left 0, width 300 and 20 to 20000
    // Hz, 200 Hz lands at 100.5. The floor of 1 Hz keeps the logarithm defined.
    return std::round(g.left + width * static_cast<float>(std::log(std::max(hz, 1.0) / g.low) / span)) + 0.5f;
  };
  for (double d : {10.0, 100.0, 1000.0, 10000.0}) {
    // Strict at both ends, so no line falls on the graph's border: on a 20 to 20000 Hz axis
    // neither 20 nor 20000 is drawn.
    if (g.low < d && d < g.high) {
      const float x = line_x(d);
      f(d, x, true, d >= 20 && d <= 20000 && x + graph_style::grid::kRightRoom < g.right);
    }
    for (int i = 2; i <= 9; ++i) {
      const double hz = i * d;
      if (!(g.low < hz && hz < g.high)) continue;
      const float x = line_x(hz);
      // Labels thin out with the width: under 260 points only decades are labelled, from 260 also
      // the 2s and 5s, above 520 the 3s as well.
      const bool wanted = (width >= 260 && (i == 2 || i == 5)) || (width > 520 && i == 3);
      f(hz, x, false, wanted && hz >= 20 && hz <= 20000 && x + graph_style::grid::kRightRoom < g.right);
    }
  }
}

}  // namespace

std::vector<GridLine> freq_grid_lines(const FreqGraph& g) {
  std::vector<GridLine> lines;
  each_grid_line(g, [&](double hz, float x, bool decade, bool labelled) {
    lines.push_back({hz, x, decade, labelled ? freq_label(hz) : std::string()});
  });
  return lines;
}

void draw_freq_grid(Painter& p, const FreqGraph& g) {
  each_grid_line(g, [&](double, float x, bool decade, bool) {
    using namespace graph_style::grid;
    p.fill_rect(ImVec2(x - kLineHalf, g.top), ImVec2(x + kLineHalf, g.bottom),
                decade ? kDecadeLine : kMultipleLine);
  });
}

void draw_freq_labels(Painter& p, ImFont* mono, const FreqGraph& g, uint32_t backing) {
  each_grid_line(g, [&](double hz, float x, bool decade, bool labelled) {
    using namespace graph_style::grid;
    if (labelled)  // the label texts are short enough to stay in the string's own buffer
      graph_label(p, mono, kLabelSize, ImVec2(x + kLabelLeft, g.bottom - kLabelRise), Align::Left,
                  decade ? kDecadeLabel : kMultipleLabel, backing, freq_label(hz));
  });
}

ImVec4 paint_text_aligned(Painter& p, ImVec2 at, int align, std::string_view text, ImFont* font, float size,
                          uint32_t colour) {
  if (font == nullptr) font = ImGui::GetFont();
  text = single_line(text);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
  float x = at.x;
  if (align == 1)
    x -= ext.x * 0.5f;
  else if (align != 0)
    x -= ext.x;
  const float y = at.y - ext.y * 0.5f;
  if (!text.empty()) p.list()->AddText(font, size, ImVec2(x, y), straight_alpha(colour), begin, end);
  return ImVec4(x, y, x + ext.x, y + ext.y);
}

namespace {

constexpr float kFloorDb = -140.0f;
constexpr float kIdleSeconds = 0.15f;
constexpr float kRisePerSecond = 30.0f;  // share of the distance closed per second (capped at all of it)
constexpr float kFallDbPerSecond = 26.0f;
constexpr int kBins = static_cast<int>(kSpectrumSize / 2);

// Fast up, slow down: at dt = 1/60 s a rise closes half the distance, while a fall loses 0.43 dB
// and stops at the target. From 1/30 s on a rise arrives in one step.
float approach(float level, float target, float dt) {
  if (target > level) return level + (target - level) * std::min(kRisePerSecond * dt, 1.0f);
  return std::max(level - kFallDbPerSecond * dt, target);
}

}  // namespace

void tap_spectrum(SpectrumState& s, const TapRing& ring, float sample_rate, const FreqGraph& g, size_t n,
                  float dt, float tilt_db_per_octave) {
  n = std::max<size_t>(n, 1);
  // A new length restarts the whole curve at the floor, since old points would belong to other
  // frequencies.
  if (s.curve.size() != n) s.curve.assign(n, kFloorDb);
  if (!(dt > 0.0f)) dt = 0.0f;  // a negative or NaN step would push the curve away from its target
  if (!std::isfinite(dt)) dt = 1.0f;

  const uint64_t count = ring.pos.load(std::memory_order_acquire);
  // Idleness is judged by the write position, not by the sample values, so a tap delivering
  // silence still counts as live.
  if (count != s.last_write_count) {
    s.idle_time = 0.0f;
  } else {
    s.idle_time += dt;
  }
  s.last_write_count = count;

  const bool axis_ok = g.low > 0.0 && g.high > g.low && std::isfinite(g.high);
  const bool rate_ok = sample_rate > 0.0f && std::isfinite(sample_rate);
  // Idle taps and unusable axes or rates skip the transform and only let the curve sink; from 0 dB
  // that takes about 5.4 s.
  if (s.idle_time >= kIdleSeconds || !axis_ok || !rate_ok) {
    for (float& v : s.curve) {
      if (!std::isfinite(v)) v = kFloorDb;
      v = approach(v, kFloorDb, dt);
    }
    return;
  }

  // A state that was never made by spectrum_state_new gets its buffers here, once.
  if (!s.plan || s.samples.size() != kSpectrumSize || s.spectrum.size() != kSpectrumSize ||
      s.window.size() != kSpectrumSize || s.bins.size() != static_cast<size_t>(kBins)) {
    // spectrum_state_new replaces the entire state, so the curve and both idle fields are carried
    // over; otherwise the curve on screen would be lost.
    std::vector<float> curve = std::move(s.curve);
    const float idle = s.idle_time;
    s = spectrum_state_new();
    s.curve = std::move(curve);
    s.last_write_count = count;
    s.idle_time = idle;
  }

  ring.read_newest(s.samples);
  spectrum_state_transform(s);

  // The band means need each bin's power; the work buffer is free again after the transform.
  const std::vector<float>& L = s.bins;
  // Averaging happens in power, not dB: 0 dB and -20 dB average to about -3 dB, where a mean of
  // the dB values would give -10.
  for (int k = 0; k < kBins; ++k) s.spectrum[k] = {std::pow(10.0f, L[k] / 10.0f), 0.0f};

  const double bin_hz = static_cast<double>(sample_rate) / static_cast<double>(kSpectrumSize);
  const double ratio = g.high / g.low;
  const double t = std::isfinite(tilt_db_per_octave) ? tilt_db_per_octave : 0.0;
  for (size_t i = 0; i < n; ++i) {
    // Points sit at the centres of equal steps on the log axis: n = 2 over 20 to 20000 Hz gives
    // about 112 and 3557 Hz.
    const double f = g.low * std::pow(ratio, (static_cast<double>(i) + 0.5) / static_cast<double>(n));
    const double u = f * 1.059 / bin_hz;
    const double l = f * 0.944 / bin_hz;
    double level;
    // The band spans 0.115 f, so below roughly 13 bins it is too narrow to average and the level
    // is interpolated between two neighbouring bins instead.
    if (u - l < 1.5) {
      const double p = std::clamp(f / bin_hz, 0.0, kBins - 1.001);
      const int k = static_cast<int>(p);
      const double lo = L[k], hi = L[std::min(k + 1, kBins - 1)];
      level = lo + (p - k) * (hi - lo);
    } else {
      const int k0 = static_cast<int>(std::min(std::floor(l), static_cast<double>(kBins - 1)));
      // At least one bin is always summed, so the division is never by zero. A point at bin 100
      // covers 94.4 to 105.9 and averages bins 94 to 105; a point past the last bin reads the last
      // bin.
      const int k1 = std::max(k0 + 1, static_cast<int>(std::min(std::ceil(u), static_cast<double>(kBins))));
      double sum = 0.0;
      for (int k = k0; k < k1; ++k) sum += s.spectrum[k].real();
      // The floor 1e-14 equals -140 dB, the same as kFloorDb.
      level = 10.0 * std::log10(std::max(sum / (k1 - k0), 1e-14));
    }
    // The tilt turns around 1000 Hz: 3 dB per octave adds 6 dB at 4000 Hz and takes 3 dB off at
    // 500 Hz.
    const double target = level + t * std::log2(std::max(f / 1000.0, 0.001));
    float& v = s.curve[i];
    // A non-finite level would never recover through approach, so it restarts from the floor.
    if (!std::isfinite(v)) v = kFloorDb;
    v = approach(v, static_cast<float>(target), dt);
  }
}

void fill_under_curve(Painter& p, std::span<const ImVec2> points, float baseline, uint32_t top,
                      uint32_t bottom) {
  if (points.size() < 2) return;
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // The reservation must match exactly what is written below: 4 points make 8 vertices and 18
  // indices.
  list->PrimReserve(static_cast<int>((points.size() - 1) * 6), static_cast<int>(points.size() * 2));
  // Read after PrimReserve, which may begin a new vertex offset and reset the index, and before
  // the vertices, which advance it.
  const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (const ImVec2& pt : points) {
    list->PrimWriteVtx(pt, uv, straight_alpha(top));
    list->PrimWriteVtx(ImVec2(pt.x, baseline), uv, straight_alpha(bottom));
  }
  // Each segment is two triangles between neighbouring point and baseline pairs; for i = 1 the
  // indices are 0, 1, 2 and 1, 3, 2 from base.
  for (size_t i = 1; i < points.size(); ++i) {
    const auto pa = static_cast<ImDrawIdx>(base + 2 * (i - 1)), qa = static_cast<ImDrawIdx>(pa + 1);
    const auto a = static_cast<ImDrawIdx>(base + 2 * i), b = static_cast<ImDrawIdx>(a + 1);
    list->PrimWriteIdx(pa);
    list->PrimWriteIdx(qa);
    list->PrimWriteIdx(a);
    list->PrimWriteIdx(qa);
    list->PrimWriteIdx(b);
    list->PrimWriteIdx(a);
  }
}

void fill_between_curves(Painter& p, std::span<const ImVec2> upper, std::span<const ImVec2> lower,
                         uint32_t colour) {
  // Points are paired by index, so curves of different lengths draw nothing.
  if (upper.size() != lower.size() || upper.size() < 2) return;
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  list->PrimReserve(static_cast<int>((upper.size() - 1) * 6), static_cast<int>(upper.size() * 2));
  const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (size_t i = 0; i < upper.size(); ++i) {
    list->PrimWriteVtx(upper[i], uv, straight_alpha(colour));
    list->PrimWriteVtx(lower[i], uv, straight_alpha(colour));
  }
  for (size_t i = 1; i < upper.size(); ++i) {
    const auto pa = static_cast<ImDrawIdx>(base + 2 * (i - 1)), qa = static_cast<ImDrawIdx>(pa + 1);
    const auto a = static_cast<ImDrawIdx>(base + 2 * i), b = static_cast<ImDrawIdx>(a + 1);
    for (ImDrawIdx k : {pa, qa, a, qa, b, a}) list->PrimWriteIdx(k);
  }
}

void dark_well(Painter& p, ImVec2 min, ImVec2 max) {
  p.fill_rect(min, max, graph_style::well::kFill, graph_style::well::kRounding);
}

void paint_dashed_line(Painter& p, std::span<const ImVec2> points, float width, uint32_t colour, float dash,
                       float gap) {
  // dash must be positive for the walk to advance: with both lengths zero the inner loop would
  // never end. A gap of zero is allowed and gives an unbroken line.
  if (points.size() < 2 || !(dash > 0.0f) || !(gap >= 0.0f)) return;
  ImDrawList* list = p.list();
  bool drawing = true;
  float left = dash;  // what remains of the present dash or gap
  for (size_t i = 1; i < points.size(); ++i) {
    ImVec2 a = points[i - 1];
    const ImVec2 b = points[i];
    float seg = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated points have no direction and would divide by zero; skipping them leaves the dash
    // pattern untouched.
    if (!(seg > 0.0f)) continue;
    const ImVec2 dir((b.x - a.x) / seg, (b.y - a.y) / seg);
    while (seg > 0.0f) {
      // The pattern runs on across points: with dash 4 and gap 2, a segment of 5 draws 4, skips 1,
      // and the next segment begins with the remaining 1 of the gap.
      const float step = std::min(left, seg);
      const ImVec2 e(a.x + dir.x * step, a.y + dir.y * step);
      if (drawing) {
        list->PathLineTo(a);
        list->PathLineTo(e);
        list->PathStroke(straight_alpha(colour), 0, width);
      }
      a = e;
      seg -= step;
      left -= step;
      if (left <= 0.0f) {
        drawing = !drawing;
        left = drawing ? dash : gap;
      }
    }
  }
}

std::vector<float> meter_ticks(float full_scale) {
  std::vector<float> ticks;
  if (!std::isfinite(full_scale)) return ticks;  // an endless row of ticks otherwise
  using namespace graph_style::meter;
  const float step = full_scale <= kFineFrom ? kFineStep : kCoarseStep;
  // Zero and the full scale itself get no tick.
  for (float v = step; v < full_scale; v += step) ticks.push_back(v);
  return ticks;
}

void meter_bar(Painter& p, ImVec2 min, ImVec2 max, float value, float full_scale) {
  using namespace graph_style::meter;
  p.fill_rect(min, max, kWell, kRounding);
  const float fraction = std::clamp(value / full_scale, 0.0f, 1.0f);
  const float room = max.y - min.y - kRoom;
  // 0 / 0 is NaN and passes through the clamp, so it is drawn as an empty bar.
  const float length = (std::isnan(fraction) ? 0.0f : fraction) * room;
  if (length > kLeast)
    p.fill_rect(ImVec2(min.x + kInset, min.y + kInset), ImVec2(max.x - kInset, min.y + kInset + length), kBar,
                kBarRounding);
  // The ticks of meter_ticks, walked without building the list: meters draw every frame.
  const float step = full_scale <= kFineFrom ? kFineStep : kCoarseStep;
  for (float v = step; std::isfinite(full_scale) && v < full_scale; v += step) {
    // Uses the bar's own inset and room, so the tick for v lines up with the end of a bar of value
    // v, measured downwards from the top.
    const float y = std::round(min.y + kInset + v / full_scale * room) + 0.5f;
    p.hline(min.x, min.x + kTick, y, kTickWidth, kTickColour);
  }
  const float h = 0.5f;
  p.list()->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), straight_alpha(kEdge),
                    kRounding, 0, kEdgeWidth);
}

void tap_tail_into(const TapRing& ring, size_t n, std::vector<float>& buffer) {
  buffer.resize(n);
  const size_t k = std::min<size_t>(n, ring.len);
  // When n exceeds the ring's length the front is zeroed: n = 10 with a length of 8 gives two
  // zeros, then 8 values.
  std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n - k), 0.0f);
  // One read of the write position, then the k values before it (never-written places read as 0).
  if (k > 0) ring.read_newest(std::span<float>(buffer).subspan(n - k));
}

std::vector<float> tap_tail(const TapRing& ring, size_t n) {
  std::vector<float> out;
  tap_tail_into(ring, n, out);
  return out;
}

}  // namespace vq
