// The small kit the effect pictures share: fractional positions in the rectangle, the accent at an
// opacity, rounding, and the shape appenders. Private to the previews.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "panels/yorl/fxview/fx_preview.h"
#include "panels/yorl/yorl_style.h"

namespace vq::fxpic {

inline constexpr float kLn1000 = 6.9077554f;

// The colour's red, green and blue times k/255 (rounded as the toolkit rounds), alpha k.
inline uint32_t at_opacity(uint32_t colour, uint32_t k) {
  uint32_t out = k << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xFF;
    const uint32_t t = c * k + 128;
    out |= (((t + (t >> 8)) >> 8) & 0xFF) << shift;
  }
  return out;
}

// Halves away from zero; negative counts saturate at 0 where the caller asks for an index.
inline float nearest(float v) { return std::round(v); }
inline int nearest_index(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  return r > 1e6f ? 1000000 : static_cast<int>(r);
}
inline float pos_hz(float f) {
  return std::clamp(std::log(std::max(f, 20.0f) / 20.0f) / kLn1000, 0.0f, 1.0f);
}

struct Pic {
  FxShapes& shapes;
  ImVec4 rect;  // x0, y0, x1, y1
  uint32_t accent;
  bool small;
  int n;  // step count

  float w() const { return rect.z - rect.x; }
  float h() const { return rect.w - rect.y; }
  ImVec2 at(float fx, float fy) const { return ImVec2(rect.x + fx * w(), rect.w - fy * h()); }

  void segment(ImVec2 a, ImVec2 b, float width, uint32_t colour) const {
    FxShape s;
    s.kind = FxShape::Segment;
    s.points = {a, b};
    s.width = width;
    s.colour = colour;
    shapes.push_back(std::move(s));
  }
  void line(float fx0, float fy0, float fx1, float fy1, float width, uint32_t colour) const {
    segment(at(fx0, fy0), at(fx1, fy1), width, colour);
  }
  void polyline(std::vector<ImVec2> pts, float width, uint32_t colour) const {
    if (pts.size() < 2) return;
    FxShape s;
    s.kind = FxShape::Polyline;
    s.points = std::move(pts);
    s.width = width;
    s.colour = colour;
    shapes.push_back(std::move(s));
  }
  // The glowing line: a wide faint pass under the line itself.
  void glow_polyline(const std::vector<ImVec2>& pts, uint32_t colour, float width) const {
    if (pts.size() < 2) return;
    polyline(pts, std::max(width, 0.0f) * yorl_style::painters::kSoftWidth, at_opacity(colour, 17));
    polyline(pts, std::max(width, 0.0f), colour);
  }
  void curve_fill(const std::vector<ImVec2>& pts, float baseline, uint32_t top, uint32_t bottom) const {
    if (pts.size() < 2) return;
    FxShape s;
    s.kind = FxShape::CurveFill;
    s.points = pts;
    s.baseline = baseline;
    s.colour = top;
    s.colour2 = bottom;
    shapes.push_back(std::move(s));
  }
  void filled(ImVec2 a, ImVec2 b, float rounding, uint32_t colour) const {
    FxShape s;
    s.kind = FxShape::FilledRect;
    s.min = ImVec2(std::min(a.x, b.x), std::min(a.y, b.y));
    s.max = ImVec2(std::max(a.x, b.x), std::max(a.y, b.y));
    s.rounding = rounding;
    s.colour = colour;
    shapes.push_back(std::move(s));
  }
  // The main line of a picture: the glowing line when large, a plain thin line when small.
  void main_line(std::vector<ImVec2> pts, float large_width) const {
    if (small) {
      polyline(std::move(pts), yorl_style::fx_pictures::kSmallLine, accent);
    } else {
      glow_polyline(pts, accent, large_width);
    }
  }
  // The curve painter: the filled band to the baseline, then the line.
  void curve_paint(std::vector<ImVec2> pts, float baseline) const {
    curve_fill(pts, baseline, at_opacity(accent, small ? 45 : 56), 0);
    main_line(std::move(pts), yorl_style::fx_pictures::kCurveLine);
  }
};

// The pictures of the other units, reached through yorl_fx_preview.
void dist_picture(const Pic& p, const FxValueSource& P);
void wave_picture(const Pic& p, const FxValueSource& P, size_t unit);
void delay_picture(const Pic& p, const FxValueSource& P);
void reverb_picture(const Pic& p, const FxValueSource& P, bool shimmer);
void shifter_picture(const Pic& p, const FxValueSource& P);
void resonator_picture(const Pic& p, const FxValueSource& P);
void tape_picture(const Pic& p, const FxValueSource& P);

}  // namespace vq::fxpic
