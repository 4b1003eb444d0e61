// The centre-zero meter of the effect panels.
#include "panels/fx/tune/effect_painters.h"

#include <algorithm>
#include <cmath>

namespace vq {

// The half width loses one pixel so a full-scale bar stops inside the box. For a box from 0 to 102
// and a value of -0.5, c is 51 and e is 51 - 0.5 * 50 = 26, giving a bar from 26 to 51.
BipolarBar bipolar_bar(float min_x, float max_x, float value) {
  const float c = 0.5f * (min_x + max_x);
  const bool negative = value < 0.0f;  // -0 and NaN take the colour of 0 and above
  if (std::isnan(value)) return {c, c, negative};
  const float e = c + std::clamp(value, -1.0f, 1.0f) * (0.5f * (max_x - min_x) - 1.0f);
  return {std::min(c, e), std::max(c, e), negative};
}

void bipolar_meter(Painter& p, ImVec2 min, ImVec2 max, float value, uint32_t negative, uint32_t positive) {
  p.fill_rect(min, max, 0xff100e0d, 2.0f);
  const BipolarBar bar = bipolar_bar(min.x, max.x, value);
  // Zero and NaN give an empty bar, so only the well and centre line show.
  if (bar.right > bar.left)
    p.fill_rect(ImVec2(bar.left, min.y + 1.0f), ImVec2(bar.right, max.y - 1.0f),
                bar.negative ? negative : positive);
  const float c = 0.5f * (min.x + max.x);
  ImDrawList* l = p.list();
  l->PathLineTo(ImVec2(c, min.y));
  l->PathLineTo(ImVec2(c, max.y));
  l->PathStroke(straight_alpha(0xff7f756e), 0, 1.0f);
  l->AddRect(min, max, straight_alpha(0xff0c0b0a), 2.0f, 0, 1.0f);
}

}  // namespace vq
