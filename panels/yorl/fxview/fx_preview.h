// The pictures of the seventeen Yorl effect units (transfer curves, responses, echoes, tails, level
// patterns), computed from the unit's parameter values into a list of shapes that a caller paints or
// tessellates once and caches.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq {

// One shape of a picture; colours are premultiplied colour words.
struct FxShape {
  enum Kind : uint8_t { Segment, Polyline, FilledRect, CurveFill };
  Kind kind = Segment;
  std::vector<ImVec2> points;  // Segment: two; Polyline and CurveFill: the curve
  ImVec2 min{}, max{};         // FilledRect
  float width = 1.0f;          // stroke width
  float rounding = 0.0f;       // FilledRect corner radius
  float baseline = 0.0f;       // CurveFill: the y the band reaches down (or up) to
  uint32_t colour = 0;         // stroke, fill, or CurveFill at the curve
  uint32_t colour2 = 0;        // CurveFill at the baseline
};
using FxShapes = std::vector<FxShape>;

// P(i): the value of the unit's row i places after its fx_<unit>_on row. Borrows what it is made from.
class FxValueSource {
 public:
  template <typename F>
  explicit FxValueSource(const F& f)
      : object_(&f), call_([](const void* o, size_t i) { return (*static_cast<const F*>(o))(i); }) {}
  float operator()(size_t i) const { return call_(object_, i); }

 private:
  const void* object_;
  float (*call_)(const void*, size_t);
};

// The table defaults of unit u's rows (library thumbnails). Any thread.
struct YorlPreviewDefaults {
  size_t unit;
  float operator()(size_t i) const;
};
// Element i of a list of live values, 0 past its end (the open card). Any thread.
struct YorlPreviewValues {
  std::span<const float> values;
  float operator()(size_t i) const { return i < values.size() ? values[i] : 0.0f; }
};

// Appends unit u's picture fitted to (min, max) in `accent` (opaque colour word); small for the cards and
// the library, large for the open card. Units past 16 append nothing. Any thread; allocates.
void yorl_fx_preview(FxShapes& shapes, size_t unit, ImVec4 rect, const FxValueSource& source, uint32_t accent,
                     bool small);

// The distortion's transfer function of type t at drive d dB for input x. Any thread.
float yorl_dist_shape(int type, float drive_db, float x);

// The display's pixels-per-point as a picture's content keys take it: the 32-bit pattern shifted left by
// 17, XORed into the hash. Editor thread.
uint64_t yorl_ppp_key();

// Paints the shapes into a draw list, in order. Editor thread.
void paint_fx_shapes(ImDrawList* list, std::span<const FxShape> shapes);

}  // namespace vq
