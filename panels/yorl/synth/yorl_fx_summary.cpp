// The EFFECTS card of the SYNTH page: the switched-on units in chain order, their mix knobs and the
// ways into the FX page.
#include <algorithm>
#include <string>

#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"

namespace vq {

namespace {

using namespace yorl_style;              // the family's shared figures
using namespace yorl_style::fx_summary;  // the summary's colours and figures

// Reads the effect units' settings from the parameter store and draws them as a card of clickable
// chips with a few mix knobs. Units are sorted by position, filtered by their switch, then reduced
// to those with a mix row, so chips and knobs share one order. A click on a chip or on the rack
// button changes the panel state's page, and a chip also leaves its unit there to be opened.
constexpr size_t kOffsets[18] = {0, 14, 20, 27, 35, 42, 51, 61, 72, 80, 92, 97, 104, 111, 118, 121, 131, 139};

}  // namespace

float yorl_fx_unit_value(const ParamStore& store, size_t unit, size_t i) {
  // A unit's rows are contiguous: unit 2, value 1 is row 362 + 20 + 1 = 383. Neither index is
  // checked, and an i past the unit's last row reads the next unit's values.
  return static_cast<float>(param_value(store, yorl_param_table()[362 + kOffsets[unit] + i].name));
}

std::array<uint8_t, 17> yorl_fx_chain_order(const ParamStore& store) {
  std::array<uint8_t, 17> order{};
  float pos[17];
  for (uint8_t u = 0; u < 17; ++u) {
    order[u] = u;
    pos[u] = yorl_fx_unit_value(store, u, 1);
  }
  // Insertion sort: equal (and NaN) positions keep unit order.
  for (size_t i = 1; i < order.size(); ++i)
    for (size_t j = i; j > 0 && pos[order[j]] < pos[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
  return order;
}

void yorl_fx_active_into(const ParamStore& store, std::vector<uint8_t>& active) {
  active.clear();
  // Filtering after the sort keeps chain order. An exact 0.5 counts as off.
  for (uint8_t u : yorl_fx_chain_order(store))
    if (yorl_fx_unit_value(store, u, 0) > 0.5f) active.push_back(u);
}

std::vector<std::pair<uint8_t, size_t>> yorl_fx_mix_rows(const std::vector<uint8_t>& units, size_t count) {
  std::vector<std::pair<uint8_t, size_t>> out;
  for (uint8_t u : units) {
    // Units without a mix row are skipped and do not use up the count.
    if (out.size() == count) break;
    if (auto row = yorl_param_index("fx_" + std::string(yorl_fx_unit_names()[u]) + "_mix"))
      out.emplace_back(u, *row);
  }
  return out;
}

void yorl_fx_summary(PanelContext& ctx, YorlPanelState& st, const YorlLiveView& live, ImVec4 r,
                     const DeviceSnapshot& snapshot) {
  const YorlPictureGroup card_group(ctx);
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const ImVec4 in = yorl_card(p, font, r, "04", "EFFECTS", yc::kAccent);
  const Response rack =
      yorl_chip_tip(ctx, ImVec4(r.z - kRackLeft, r.y + kRackTop, r.z - kRackRight, r.y + kRackBottom),
                    "yorl_open_fx", "Rack  \xE2\x80\xBA", false);
  yorl_hover_text(rack, "Every effect in the rack, its order and controls");
  if (rack.clicked) st.page = kYorlPageFx;
  // Kept between frames so a warm frame allocates nothing.
  static std::vector<uint8_t> active;
  yorl_fx_active_into(ctx.store, active);
  if (active.empty()) {
    p.text(font, kTextSize, in.x, in.y + kDryY, Align::Left, yc::kMiddle, "Dry: no effects are on.");
    p.text(font, kTextSize, in.x, in.y + kDryHintY, Align::Left, yc::kDim, "Open the rack to add some.");
    return;
  }
  float x = in.x, y = in.y + kChipMid;
  for (size_t i = 0; i < active.size(); ++i) {
    const std::string_view name = yorl_fx_unit_names()[active[i]];
    const float w =
        font->CalcTextSizeA(kChipMeasureSize, 1e9f, 0.0f, name.data(), name.data() + name.size()).x +
        kChipPadding;
    // The x > in.x test keeps a chip wider than the card on its current row instead of wrapping an
    // already empty one.
    if (x > in.x && x + w > in.z) {
      x = in.x;
      y += kChipRowPitch;
    }
    const ImVec2 a(x, y - kChipHalf), b(x + w, y + kChipHalf);
    // The id follows the unit number, so a chip keeps its identity when the chain is reordered.
    const Response c = sense_click(yorl_id("yorl_fxchip", active[i]), a, b);
    yorl_box(p, ImVec4(a.x, a.y, b.x, b.y), c.hovered ? yc::kControlHot : yorl_alpha(yc::kAccent, 20),
             yorl_alpha(yc::kAccent, 102), kChipRounding);
    p.text(font, kTextSize, x + w * 0.5f, y, Align::Center, yc::kBright, name);
    yorl_hover_text(c, "Open it in the rack");
    if (c.clicked) {
      st.fx_open_unit = active[i];
      st.page = kYorlPageFx;
    }
    x += w + kChipGap;
    // The arrow hangs off this chip's right edge, so before a wrap it ends the row.
    if (i + 1 < active.size()) {
      const float m = b.x + kArrowX;
      const ImVec2 pts[3] = {ImVec2(m - kArrowBack, y - kArrowHalf), ImVec2(m + kArrowTip, y),
                             ImVec2(m - kArrowBack, y + kArrowHalf)};
      p.list()->AddPolyline(pts, 3, straight_alpha(yc::kDim), 0, kArrowLine);
    }
  }
  const auto mixes = yorl_fx_mix_rows(active, 4);
  // y is the middle of the last chip row, so extra rows shrink the room for knobs.
  const float b = y + kMixTop, room = in.w - b;
  if (!mixes.empty() && room > kMixFrom) {
    paint_spaced_text(p, font, in.x, b + kMixCaptionY, 0, "MIX", kCaptionSize, kCaptionSpacing, yc::kDim);
    const float z = std::clamp(room - kMixKnobTrim, kMixKnobLeast, kMixKnobMost);
    const auto n = static_cast<float>(mixes.size());
    // The knobs are centred as a block: two of them sit at centre - s/2 and centre + s/2.
    const float s = std::min((in.z - in.x) / n, z + kKnobRoom), centre = (in.x + in.z) * 0.5f;
    const YorlPictureGroup group(ctx);
    for (size_t j = 0; j < mixes.size(); ++j)
      yorl_knob(ctx, st, live, centre - n * s / 2.0f + s * (static_cast<float>(j) + 0.5f),
                b + kMixCaptionRoom + kKnobDrop + z / 2.0f, z, snapshot, mixes[j].second,
                yorl_fx_unit_names()[mixes[j].first], yc::kAccent);
  }
  // With knobs shown the footer needs spare height below them; without mix rows it is drawn
  // regardless. Three active units give "14 more".
  if (mixes.empty() || in.w - (b + kFooterKnobs) > kFooterLeast)
    p.text(font, kFooterSize, in.x, in.w - kFooterRise, Align::Left, yc::kDim,
           std::to_string(17 - active.size()) + " more in the rack, off");
}

}  // namespace vq
