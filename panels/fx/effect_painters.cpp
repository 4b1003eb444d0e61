// The centre-zero meter, the knob card frame and the colour helpers of the effect panels.
#include "panels/fx/effect_painters.h"

#include <algorithm>
#include <cmath>

#include "panels/fx/fx_style.h"
#include "panels/theme/colour.h"

namespace vq {

using namespace fx_style::meter;  // the meter's colours and figures

BipolarBar bipolar_bar(float min_x, float max_x, float value) {
  const float c = (min_x + max_x) * 0.5f;
  // NaN has to leave before the clamp, which would return it and spoil both ends. Equal ends mean
  // no bar.
  if (std::isnan(value)) return {c, c, false};
  const float v = std::clamp(value, -1.0f, 1.0f);
  // The full swing is half the width less the inset. From 0 to 200 with an inset of 2, a value of
  // 0.5 ends at 149 and -1 ends at 2.
  const float e = c + v * ((max_x - min_x) * 0.5f - kBarInset);
  return {std::min(c, e), std::max(c, e), value < 0.0f};
}

uint32_t dim_color(uint32_t colour, uint32_t k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Integer form of c * k / 255 with rounding: channel 200 at k = 128 gives t = 25728 and a
    // result of 100, and k = 255 leaves the channel as it was. The alpha byte is scaled like the
    // others.
    const uint32_t t = ((colour >> shift) & 0xffu) * k + 128u;
    out |= (((t + (t >> 8)) >> 8) & 0xffu) << shift;
  }
  return out;
}

uint32_t premul_alpha(uint32_t colour, uint32_t alpha) {
  // The colour's own alpha is dropped and replaced, unlike in dim_color. Alpha must lie within
  // 0..255, since higher bits would be shifted out.
  uint32_t out = alpha << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const double v = static_cast<double>((colour >> shift) & 0xFF) * static_cast<double>(alpha) / 255.0;
    out |= static_cast<uint32_t>(std::clamp(std::round(v), 0.0, 255.0)) << shift;
  }
  return out;
}

KnobCardSize knob_card_size(ImVec2 min, ImVec2 max) {
  namespace card = fx_style::knob_card;
  const bool wide = max.x - min.x >= card::kWideFrom;
  return {wide, wide ? card::kWideMargin : card::kNarrowMargin, wide ? card::kWideKnob : card::kNarrowKnob};
}

KnobCardFrame knob_card_frame(Painter& p, ImVec2 min, ImVec2 max, const KnobCardSize& size, float height) {
  namespace card = fx_style::knob_card;
  KnobCardFrame f;
  f.margin = size.margin;
  f.knob = size.knob;
  // The height is measured up from the bottom margin, so a taller card grows upwards and takes its
  // room from the area above.
  f.card_min = ImVec2(min.x + f.margin, max.y - f.margin - height);
  f.card_max = ImVec2(max.x - f.margin, max.y - f.margin);
  p.fill_rect(f.card_min, f.card_max, theme::kCard, card::kRounding);
  stroke_rect_inside(p, f.card_min, f.card_max, theme::kOutline, card::kRounding);
  f.area_min = ImVec2(min.x + f.margin, min.y + f.margin);
  f.area_max = ImVec2(max.x - f.margin, f.card_min.y - card::kCardGap);
  return f;
}

KnobCardFrame knob_card_frame(Painter& p, ImVec2 min, ImVec2 max) {
  const KnobCardSize size = knob_card_size(min, max);
  // A single row needs the knob's height plus a fixed extra for the card.
  return knob_card_frame(p, min, max, size, size.knob + fx_style::knob_card::kCardExtra);
}

KnobCardRow knob_card_row(const KnobCardFrame& frame, ImVec2 min, ImVec2 max, int count, float spacing) {
  const float n = static_cast<float>(count);
  // A knob gets an equal share of the card, up to knob + spacing. Four 44 px knobs with spacing 40
  // on a 400 px card step by 84, not 100, and the row stays centred. The count divides, so it must
  // be at least 1.
  const float w = std::min((max.x - min.x - 2.0f * frame.margin) / n, frame.knob + spacing);
  return {w, (min.x + max.x) / 2.0f - 0.5f * n * w,
          frame.card_min.y + fx_style::knob_card::kCardTop + frame.knob / 2.0f};
}

void bipolar_meter(Painter& p, ImVec2 min, ImVec2 max, float value, uint32_t negative, uint32_t positive) {
  p.fill_rect(min, max, kWell, kRounding);
  const BipolarBar bar = bipolar_bar(min.x, max.x, value);
  if (bar.right > bar.left)
    p.fill_rect(ImVec2(bar.left, min.y + kBarInset), ImVec2(bar.right, max.y - kBarInset),
                bar.negative ? negative : positive);
  const float c = (min.x + max.x) * 0.5f;
  // The centre line goes over the bar's inner end, so zero stays marked at any value.
  p.list()->PathLineTo(ImVec2(c, min.y));
  p.list()->PathLineTo(ImVec2(c, max.y));
  p.list()->PathStroke(straight_alpha(kCentre), 0, kLineWidth);
  p.list()->AddRect(min, max, straight_alpha(kOutline), kRounding, 0, kLineWidth);
}

}  // namespace vq
