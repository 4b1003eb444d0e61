// Graph and meter drawing helpers.
#include "panels/kitx/graph.h"

#include <algorithm>
#include <cmath>

namespace vq {

namespace {

constexpr uint32_t kDecadeLine = 0xff2d2825, kMultipleLine = 0xff201c1a;
constexpr uint32_t kDecadeLabel = 0xffa9a09a, kMultipleLabel = 0xff7f756e;

}  // namespace

// Equal frequency ratios take equal widths. From 20 to 20000 Hz, 200 Hz lies log(10) / log(1000) =
// 1/3 of the way across. Nothing is clamped, so a frequency beyond the range lands outside
// left..right; hz must be above zero.
float FreqGraph::x_of(double hz) const {
  return left + (right - left) * static_cast<float>(std::log(hz / low) / std::log(high / low));
}

// Inverse of x_of: on the same 20 to 20000 range, two thirds of the way gives 20 * 1000^(2/3) =
// 2000 Hz. The graph must have a width other than zero.
double FreqGraph::hz_at(float x) const {
  return low * std::pow(high / low, static_cast<double>((x - left) / (right - left)));
}

// Whole hertz below 1000, whole kilohertz from there: 500 gives "500" and 5000 gives "5k". The
// grid's frequencies from 1000 up are whole thousands, so their labels lose nothing to the
// rounding.
std::string freq_label(double hz) {
  if (hz < 1000.0) return std::to_string(static_cast<int64_t>(std::llround(hz)));
  return std::to_string(static_cast<int64_t>(std::llround(hz / 1000.0))) + "k";
}

std::vector<GridLine> freq_grid_lines(const FreqGraph& g) {
  std::vector<GridLine> lines;
  const float width = g.right - g.left;
  const double span = std::log(g.high / g.low);
  const auto line_x = [&](double f) {
    // Rounded and moved by half a unit, so a line drawn from x - 0.5 to x + 0.5 starts and ends on
    // whole coordinates and stays sharp.
    return std::round(g.left + width * static_cast<float>(std::log(std::max(f, 1.0) / g.low) / span)) + 0.5f;
  };
  for (double d : {10.0, 100.0, 1000.0, 10000.0}) {
    // Both ends are exclusive, so no line falls on the graph's edges.
    if (g.low < d && d < g.high) {
      const float x = line_x(d);
      const bool label = d >= 20 && d <= 20000 && x + 26 < g.right;
      lines.push_back({d, x, true, label ? freq_label(d) : std::string()});
    }
    // Tested apart from the decade itself, since a range may begin inside one: from 20 Hz the line
    // at 10 is left out but 30 to 90 are kept. The lines come out in rising order.
    for (int i = 2; i <= 9; ++i) {
      const double f = i * d;
      if (!(g.low < f && f < g.high)) continue;
      const float x = line_x(f);
      // Narrow graphs name the decades alone; from a width of 260 the 2s and 5s are named too, and
      // above 520 also the 3s.
      const bool wanted = (width >= 260 && (i == 2 || i == 5)) || (width > 520 && i == 3);
      const bool label = wanted && f >= 20 && f <= 20000 && x + 26 < g.right;
      lines.push_back({f, x, false, label ? freq_label(f) : std::string()});
    }
  }
  return lines;
}

void draw_freq_grid(Painter& p, ImFont* mono, const FreqGraph& g) {
  for (const GridLine& l : freq_grid_lines(g)) {
    p.fill_rect(ImVec2(l.x - 0.5f, g.top), ImVec2(l.x + 0.5f, g.bottom), l.decade ? kDecadeLine : kMultipleLine);
    if (!l.label.empty())
      p.text(mono, 8.5f, l.x + 3.0f, g.bottom - 7.0f, Align::Left, l.decade ? kDecadeLabel : kMultipleLabel, l.label);
  }
}

// Every point gives a vertex on the curve and one on the baseline, and the two colours blend
// between them. Fewer than two points enclose nothing.
void fill_under_curve(Painter& p, std::span<const ImVec2> points, float baseline, uint32_t top, uint32_t bottom) {
  if (points.size() < 2) return;
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // The reserved counts must match what the loops write: n points make 2n vertices and 6 indices
  // for each of the n - 1 strips.
  list->PrimReserve(static_cast<int>((points.size() - 1) * 6), static_cast<int>(points.size() * 2));
  // Read after PrimReserve, which may begin a new vertex offset and restart this index, and before
  // PrimWriteVtx moves it on.
  const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (const ImVec2& pt : points) {
    list->PrimWriteVtx(pt, uv, straight_alpha(top));
    list->PrimWriteVtx(ImVec2(pt.x, baseline), uv, straight_alpha(bottom));
  }
  for (size_t i = 1; i < points.size(); ++i) {
    // With base 0 the first strip has pa 0, qa 1, a 2 and b 3, giving the triangles 0-1-2 and
    // 1-3-2.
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

// The curves pair up by index, upper[i] with lower[i], so spans of different lengths draw nothing.
void fill_between_curves(Painter& p, std::span<const ImVec2> upper, std::span<const ImVec2> lower, uint32_t colour) {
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

void dark_well(Painter& p, ImVec2 min, ImVec2 max) { p.fill_rect(min, max, 0xff100e0d, 4.0f); }

void paint_dashed_line(Painter& p, std::span<const ImVec2> points, float width, uint32_t colour, float dash,
                       float gap) {
  // The negated comparisons also turn away NaN. A dash above zero is what lets the loop below
  // advance.
  if (points.size() < 2 || !(dash > 0.0f) || !(gap >= 0.0f)) return;
  ImDrawList* list = p.list();
  bool drawing = true;
  float left = dash;  // what remains of the present dash or gap
  for (size_t i = 1; i < points.size(); ++i) {
    ImVec2 a = points[i - 1];
    const ImVec2 b = points[i];
    float seg = std::hypot(b.x - a.x, b.y - a.y);
    // A repeated point has no direction, and dividing by its length would give NaN.
    if (!(seg > 0.0f)) continue;
    const ImVec2 dir((b.x - a.x) / seg, (b.y - a.y) / seg);
    // The pattern runs on across corners: with dash 4 and gap 2, a segment of 5 takes the dash and
    // 1 of the gap, and the next segment starts with the other 1. A zero gap passes in one step of
    // no length.
    while (seg > 0.0f) {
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

// Zero and the full scale get no tick: 18 gives 3, 6, 9, 12, 15, and 24 gives 6, 12, 18.
std::vector<float> meter_ticks(float full_scale) {
  std::vector<float> ticks;
  const float step = full_scale <= 18.0f ? 3.0f : 6.0f;
  for (float v = step; v < full_scale; v += step) ticks.push_back(v);
  return ticks;
}

// The bar grows downwards from the top. In a box 102 high the room is 100, so a value of 6 on a
// scale of 24 fills 25.
void meter_bar(Painter& p, ImVec2 min, ImVec2 max, float value, float full_scale) {
  p.fill_rect(min, max, 0xff100e0d, 2.0f);
  const float fraction = std::clamp(value / full_scale, 0.0f, 1.0f);
  const float room = max.y - min.y - 2.0f;
  // clamp lets a NaN through, such as 0 / 0, so it is turned into an empty bar here.
  const float length = (std::isnan(fraction) ? 0.0f : fraction) * room;
  if (length > 0.5f) p.fill_rect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, min.y + 1 + length), 0xff4a6ae0, 1.0f);
  for (float v : meter_ticks(full_scale)) {
    // Same origin and room as the fill, so a tick meets the bar's end at its value.
    const float y = std::round(min.y + 1 + v / full_scale * room) + 0.5f;
    p.hline(min.x, min.x + 3.0f, y, 1.0f, 0xff7f756e);
  }
  // Half a unit inwards keeps the one-unit border within the box.
  const float h = 0.5f;
  p.list()->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), straight_alpha(0xff0c0b0a), 2.0f, 0, 1.0f);
}

// The result has n values whatever the ring holds, the newest at the end. With n 8 and ring.len 5,
// three zeros come first.
std::vector<float> tap_tail(const TapRing& ring, size_t n) {
  std::vector<float> out(n, 0.0f);
  const size_t m = std::min<size_t>(n, ring.len);
  if (m > 0) ring.read_newest(std::span<float>(out).subspan(n - m));
  return out;
}

}  // namespace vq
