// The FX page's card area: the open unit's card (picture, drag pads, switches, knobs), the OUTPUT AND
// VOICE card and the empty state; and the drag pad laid over a unit's picture.
#include <imgui_internal.h>

#include <bit>
#include <cmath>
#include <optional>

#include "engine/dsp/common/levels.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/graph/graph_label.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/knob.h"
#include "panels/yorl/fxview/fx_page.h"
#include "panels/yorl/fxview/fx_preview.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

using namespace yorl_style;           // the family's shared figures
using namespace yorl_style::fx_card;  // the card's colours and figures

// Draws the card area of the effects page and applies what the user does on it. yorl_fx_card picks
// the output card, one unit's card or the empty message. A unit's card first copies the unit's
// parameters into a UnitView, then works downwards through header, picture, switches and knobs,
// handing the next free y along. Changes go to the parameter store and not into that copy, so most
// of the card follows on the next frame. fx_drag_pad stands apart: it reads the store itself and
// drives one or two parameters from a single dot.
void frame(Painter& p, ImVec4 r, uint32_t accent) {
  p.fill_rect(ImVec2(r.x, r.y), ImVec2(r.z, r.w), yc::kCard, card::kRounding);
  // The half-pixel inset centres the stroke on pixel centres when the card lies on whole pixels,
  // which keeps the line sharp.
  p.list()->AddRect(ImVec2(r.x + 0.5f, r.y + 0.5f), ImVec2(r.z - 0.5f, r.w - 0.5f), straight_alpha(yc::kLine),
                    card::kRounding, 0, card::kOutline);
  p.list()->AddLine(ImVec2(r.x + card::kTopLineInset, r.y + 0.5f),
                    ImVec2(r.z - card::kTopLineInset, r.y + 0.5f), straight_alpha(yorl_alpha(accent, 25)),
                    card::kTopLineWidth);
}

struct Control {
  size_t row;
  std::string label;
};

// The row's value in the unit's list (index 0 = fx_<unit>_on); 0 past the list.
float val(std::span<const float> values, size_t on_row, std::string_view name) {
  // An unknown name, a row before the unit or one past its values all read as 0. The lower bound
  // is tested before the subtraction because size_t would wrap. With on_row 120 and ten values,
  // rows 120 to 129 are readable.
  const auto row = yorl_param_index(name);
  if (!row || *row < on_row || *row - on_row >= values.size()) return 0.0f;
  return values[*row - on_row];
}

// What the card shows of one unit: its values (index 0 = fx_<unit>_on), colours and controls.
struct UnitView {
  // A reference member has to be bound when the view is built and rules out assigning one view to
  // another, so unit_view fills it in a single initialiser.
  const YorlFxUnit& unit;
  std::vector<float> values;
  bool on = false;
  uint32_t group_colour = 0;
  uint32_t accent = 0;
  std::vector<Control> knobs, switches;
};

// Reads the unit's contiguous rows, from its on row up to but not including end, in one go.
// Header, picture and pad positions then agree with each other for the whole frame. The unit must
// have at least its on row, since values[0] is read unconditionally.
UnitView unit_view(PanelContext& ctx, size_t u) {
  UnitView v{yorl_fx_unit(u), {}, false, 0, 0, {}, {}};
  const auto table = yorl_param_table();
  const size_t end = yorl_fx_row_end(u);
  v.values.reserve(end - v.unit.on_row);
  for (size_t r = v.unit.on_row; r < end; ++r)
    v.values.push_back(static_cast<float>(param_value(ctx.store, table[r].name)));
  v.on = v.values[0] > 0.5f;
  v.group_colour = yorl_fx_colour(u);
  v.accent = v.on ? v.group_colour : yc::kDim;
  // The unit's first two rows, its on row and the one after, get no knob or switch here.
  for (size_t r = v.unit.on_row + 2; r < end; ++r) {
    // Kinds are compared by order: those up to kYorlStepped become knobs, later ones switches. A
    // new kind must be placed in that order with this test in mind.
    const uint8_t kind = yorl_param_kind(r);
    (kind <= kYorlStepped ? v.knobs : v.switches).push_back({r, yorl_param_caps_label(r)});
  }
  return v;
}

// The frame, the group and unit names, the chain place, the power and Remove buttons and the about line.
void card_header(PanelContext& ctx, YorlPanelState& state, Painter& p, ImFont* font, const UnitView& v,
                 ImVec4 rect, size_t u, std::span<const uint8_t> chain, bool narrow) {
  ImDrawList* list = p.list();
  const YorlFxUnit& unit = v.unit;
  const bool on = v.on;
  const uint32_t group_colour = v.group_colour, accent = v.accent;
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, hy = y0 + kHeaderY;
  frame(p, rect, accent);
  // The header flows from left to right: the right edge of the painted group name places the unit
  // name, and that one's right edge places the chain text.
  const std::string_view group = yorl_fx_groups()[unit.group].label;
  const ImVec4 g = paint_spaced_text(p, font, x0 + kGroupX, hy, 0, group, kGroupSize, kGroupSpacing,
                                     yorl_alpha(group_colour, 229));
  ImFont* big = ctx.fonts.heading ? ctx.fonts.heading : font;
  const ImVec4 nm =
      p.text(big, kNameSize, g.z + kNameGap, hy, Align::Left, on ? yc::kBright : yc::kMiddle, unit.name);
  if (!narrow) {
    const auto at = std::find(chain.begin(), chain.end(), u);
    char place[48];
    // Places count from 1: for the chain 4, 1, 7 and unit 1 this reads "2 OF 3 IN THE CHAIN".
    std::snprintf(place, sizeof place, "%d OF %d IN THE CHAIN", static_cast<int>(at - chain.begin()) + 1,
                  static_cast<int>(chain.size()));
    paint_spaced_text(p, font, nm.z + kPlaceGap, hy + kPlaceDrop, 0, place, kCaptionSize, kCaptionSpacing,
                      yc::kDim);
  }
  // Power.
  {
    const ImVec2 a(x1 - kPowerLeft, hy - kButtonHalf), b(x1 - kPowerRight, hy + kButtonHalf);
    const Response r = sense_click(yorl_id("yorl_fx_power", u), a, b);
    p.fill_rect(a, b, on ? yorl_alpha(accent, 40) : (r.hovered ? yc::kControlHot : yc::kControl),
                kButtonRounding);
    list->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                  straight_alpha(on ? yorl_alpha(accent, 153) : yc::kLine), kButtonRounding, 0,
                  kButtonOutline);
    paint_spaced_text(p, font, (a.x + b.x) / 2.0f, hy, 1, on ? "ON" : "BYPASSED", kCaptionSize, kPowerSpacing,
                      on ? yorl_toward(accent, yc::kPale, kOnTint) : (r.hovered ? yc::kBright : yc::kMiddle));
    yorl_hover_text(r, "Bypass it and keep its settings");
    if (r.clicked) {
      if (on) {
        // The unit is noted in fx_kept_units before its on row goes to 0, and the search keeps it
        // from being listed twice when it is bypassed repeatedly. Switching it on again leaves the
        // entry in place.
        if (std::find(state.fx_kept_units.begin(), state.fx_kept_units.end(), u) == state.fx_kept_units.end())
          state.fx_kept_units.push_back(static_cast<uint8_t>(u));
        yorl_set_param(ctx, unit.on_row, 0.0);
      } else {
        yorl_set_param(ctx, unit.on_row, 1.0);
      }
    }
  }
  {
    const Response r =
        yorl_chip(ctx, ImVec4(x1 - kRemoveLeft, hy - kButtonHalf, x1 - kRemoveRight, hy + kButtonHalf),
                  yorl_id("yorl_fx_rm", u), "Remove", false);
    yorl_hover_text(r, "Take it out of the chain");
    // The remainder of this frame's card is still drawn from the values already held in v.
    if (r.clicked) yorl_fx_remove(ctx, state, u);
  }
  if (!narrow)
    p.text(font, kAboutSize, x0 + card::kInnerSide, y0 + kAboutY, Align::Left, yc::kMiddle, unit.description);
}

// The drag pads laid over the unit's picture, where the unit has them.
void picture_pads(PanelContext& ctx, const UnitView& v, const DeviceSnapshot& snapshot, size_t u, ImVec4 G,
                  float gh) {
  const YorlFxUnit& unit = v.unit;
  const std::vector<float>& values = v.values;
  const uint32_t accent = v.accent;
  const float gl = G.x, gb = G.w, gw = G.z - G.x;
  const std::string& track = snapshot.track;
  // Unlike V, which reads an unknown name as 0, this dereferences the lookup directly, so the
  // names passed must exist in the parameter table.
  const auto row_of = [](std::string_view name) { return *yorl_param_index(name); };
  const float gh_f = gh;
  const auto log_x = [&](float f) { return gl + static_cast<float>(yorl_fx_log_pos(f)) * gw; };
  const auto V = [&](std::string_view name) { return val(values, unit.on_row, name); };
  switch (u) {
    // This dot keeps a fixed place, 95% across and about 91% up. The empty across axis has no
    // mapping, so only vertical movement does anything.
    case 0:
      fx_drag_pad(ctx, {"dist", 0}, ImVec2(gl + 0.95f * gw, gb - 0.914f * gh_f), accent, track, {},
                  {row_of("fx_dist_drive_db"), yorl_pad_drive_axis(gh_f)}, "DRIVE");
      break;
    case 1: {
      const float fc = V("fx_filter_cutoff"), res = V("fx_filter_res");
      // wv is the frequency relative to the cutoff, taken at the cutoff itself, so it is 1 for any
      // cutoff from 1 Hz up. The default type then gives m = q: a resonance of 0.5 makes q = 0.6 +
      // 4.5 = 5.1, a gain of about 14 dB.
      const float q = 0.6f + 9.0f * res, wv = fc / std::max(fc, 1.0f);
      // The floor keeps the divisions by d below away from zero.
      const float d = std::max(std::sqrt((1 - wv * wv) * (1 - wv * wv) + (wv / q) * (wv / q)), 0.000001f);
      float m = 1.0f / d;
      switch (static_cast<int>(std::round(V("fx_filter_type")))) {
        case 1:
          m = wv * wv / d;
          break;
        case 2:
          m = std::min(std::sqrt(q), 3.0f) * (wv / q) / d;
          break;
        case 3:
          m = std::abs(1 - wv * wv) / d;
          break;
        default:
          break;
      }
      // Mix scales the level from 15% at 0 to 100% at 1, so the dot keeps a little of its height
      // even when the mix is fully down.
      const float lvl = gain_to_db_log10(m, 0.00001f) * (0.15f + 0.85f * V("fx_filter_mix"));
      // The height spans 48 dB with 0 dB in the middle: 14 dB lies at 14 / 48 + 0.5, about 79% up.
      // The cap of 0.95 holds the dot below the top edge.
      const float py = gb - std::min(std::clamp(lvl / 48.0f + 0.5f, 0.0f, 1.0f), 0.95f) * gh_f;
      fx_drag_pad(ctx, {"filt", 0}, ImVec2(log_x(fc), py), accent, track,
                  {row_of("fx_filter_cutoff"), yorl_pad_hz_axis(gw)},
                  {row_of("fx_filter_res"), yorl_pad_unit_axis(gh_f)}, "CUTOFF");
      break;
    }
    case 5: {
      const char* bands[3][3] = {{"fx_eq_low_hz", "fx_eq_low_db", "LOW"},
                                 {"fx_eq_mid_hz", "fx_eq_mid_db", "MID"},
                                 {"fx_eq_high_hz", "fx_eq_high_db", "HIGH"}};
      const float lo_hz = V("fx_eq_low_hz"), mid_hz = V("fx_eq_mid_hz"), hi_hz = V("fx_eq_high_hz");
      // Each dot sits on the sum of all three bands at its own frequency, so changing one band can
      // move its neighbours' dots too. The frequencies must be above zero for the logarithms.
      for (int b = 0; b < 3; ++b) {
        const float f = V(bands[b][0]);
        const float lm = std::log2(f / mid_hz);
        // The outer bands fade in octaves around their frequency and reach half their gain there,
        // while the middle one reaches its full gain. With only the low band raised, to +12 dB,
        // its dot reads 6 dB and sits at 6 / 48 + 0.5 = 62.5% of the height.
        const float resp = V("fx_eq_low_db") / (1 + std::exp(2.6f * std::log2(f / lo_hz))) +
                           V("fx_eq_mid_db") * std::exp(-1.6f * V("fx_eq_mid_q") * lm * lm) +
                           V("fx_eq_high_db") / (1 + std::exp(-2.6f * std::log2(f / hi_hz)));
        fx_drag_pad(ctx, {"eq", b}, ImVec2(log_x(f), gb - std::clamp(resp / 48.0f + 0.5f, 0.0f, 1.0f) * gh_f),
                    accent, track, {row_of(bands[b][0]), yorl_pad_hz_axis(gw)},
                    {row_of(bands[b][1]), yorl_pad_gain_axis(gh_f)}, bands[b][2]);
      }
      break;
    }
    case 6:
      if (V("fx_comp_mode") < 0.5f) {
        // Both directions map -60..0 dB onto the picture. A threshold of -24 lies 60% across, and
        // with 6 dB of makeup the dot is 70% up. Vertical dragging sets the ratio, which has no
        // part in the dot's position.
        const float th = V("fx_comp_threshold_db");
        fx_drag_pad(ctx, {"comp", 0},
                    ImVec2(gl + (th + 60.0f) / 60.0f * gw,
                           gb - std::clamp((th + V("fx_comp_makeup_db") + 60.0f) / 60.0f, 0.0f, 1.0f) * gh_f),
                    accent, track, {row_of("fx_comp_threshold_db"), yorl_pad_threshold_axis(gw)},
                    {row_of("fx_comp_ratio"), yorl_pad_ratio_axis(gh_f)}, "THRESHOLD");
      }
      break;
    case 15:
      // Only the horizontal place follows a value; the height is fixed at 12%.
      fx_drag_pad(ctx, {"wah", 0}, ImVec2(log_x(V("fx_wah_low_hz")), gb - 0.12f * gh_f), accent, track,
                  {row_of("fx_wah_low_hz"), yorl_pad_hz_axis(gw)}, {}, "REST");
      break;
    default:
      break;
  }
}

// The unit's picture in its well, with frequency ticks, drag pads and the rate line.
void card_picture(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, Painter& p,
                  ImFont* font, const UnitView& v, const DeviceSnapshot& snapshot, size_t u, ImVec4 G,
                  float gh) {
  ImDrawList* list = p.list();
  const std::vector<float>& values = v.values;
  const uint32_t accent = v.accent;
  const float gt = G.y;
  const float gl = G.x, gb = G.w, gw = G.z - G.x;
  paint_well(p, G);
  // The key has to cover everything the preview depends on, or an outdated picture would stay on
  // screen. The first two values are left out of the loop below; the on state still counts through
  // the accent, which turns to kDim when the unit is off.
  YorlHasher h = hash_str_fresh("fxview");
  hash_rect(h, G).u64(u);
  hash_tag_i32(h, static_cast<int32_t>(accent));
  for (size_t i = 2; i < values.size(); ++i) h.f32(values[i]);
  list->PushClipRect(ImVec2(G.x, G.y), ImVec2(G.z, G.w), true);
  // Shapes go into the scratch list given to the callback, not into the window's list. Whatever
  // moves by itself from frame to frame, such as the rate line below, is painted outside this call
  // so that it doesn't have to be part of the key.
  yorl_cached_picture(ctx, state, list, ui_id_index("fxview", 0), h.finish() ^ yorl_ppp_key(), G,
                      [&](ImDrawList& scratch) {
                        FxShapes shapes;
                        const YorlPreviewValues src{values};
                        yorl_fx_preview(shapes, u, G, FxValueSource(src), accent, false);
                        paint_fx_shapes(&scratch, shapes);
                      });
  list->PopClipRect();
  const auto log_x = [&](float f) { return gl + static_cast<float>(yorl_fx_log_pos(f)) * gw; };
  // The pads come after the picture because draw order decides what lies on top.
  picture_pads(ctx, v, snapshot, u, G, gh);
  if ((u == 2 || u == 3 || u == 4 || u == 10) && live.live) {
    const std::string rate = "fx_" + std::string(yorl_fx_id(u)) + "_rate_hz";
    const float hz = val(values, v.unit.on_row, rate);
    // val gives 0 for a unit without such a row, so a missing rate simply draws no line.
    if (hz > 0.0f) {
      // The factor 0.5 makes the line cross the picture once in two cycles, and only the fraction
      // counts: time 3.3 at 1 Hz gives 1.65, which is 65% across.
      const float ph = live.time * hz * 0.5f;
      const float x = gl + (ph - std::trunc(ph)) * gw;
      list->AddLine(ImVec2(x, gt), ImVec2(x, gb), straight_alpha(yorl_alpha(yc::kPale, 127)), kRateLine);
    }
  }
  if (u == 1 || u == 3 || u == 5 || u == 11 || u == 15) {
    const std::pair<float, const char*> ticks[] = {{50, "50"},   {100, "100"}, {500, "500"},
                                                   {1000, "1k"}, {5000, "5k"}, {10000, "10k"}};
    // Ticks use the same logarithmic mapping as the pads, so a dot at 1000 Hz stands on the "1k"
    // mark.
    for (const auto& [f, t] : ticks)
      graph_label(p, font, kTickSize, ImVec2(log_x(f) + kTickInset, gb - kTickRise), Align::Left, yc::kDim,
                  yc::kWell, t);
  }
  paint_outline(p, G);
}

// The row of switches and choices under the picture; gives the y below it.
float card_switches(PanelContext& ctx, Painter& p, ImFont* font, const UnitView& v,
                    const DeviceSnapshot& snapshot, ImVec4 rect, float y) {
  const float x0 = rect.x, x1 = rect.z;
  const uint32_t group_colour = v.group_colour;
  // Without switches no height is used. unit_card makes the same choice when it adds up ch, and
  // the two must agree or the knobs would miss their reserved place.
  if (v.switches.empty()) return y;
  float x = x0 + card::kInnerSide;
  const float limit = x1 - card::kInnerSide;
  for (const Control& sw : v.switches) {
    if (yorl_param_kind(sw.row) == kYorlEnum) {
      paint_spaced_text(p, font, x, y + kSwitchCaptionY, 0, sw.label, kCaptionSize, kCaptionSpacing,
                        yc::kDim);
      const float lw =
          spaced_text_width(font, sw.label, kSwitchMeasureSize, kCaptionSpacing) + kSwitchCaptionGap;
      // The row doesn't wrap: the first control that doesn't fit ends it, and those after it are
      // not shown at this width.
      if (x + lw + kChoiceWidth > limit) break;
      yorl_param_dropdown(ctx, ImVec4(x + lw, y + kSwitchTop, x + lw + kChoiceWidth, y + kSwitchBottom),
                          snapshot, sw.row);
      x += lw + kChoiceWidth + kSwitchGap;
    } else {
      // The width is estimated from the label's length in bytes and not measured.
      const float b = kLatchBase + kLatchLetter * static_cast<float>(sw.label.size());
      if (x + b > limit) break;
      yorl_latch(ctx, ImVec4(x, y + kSwitchTop, x + b, y + kSwitchBottom), snapshot, sw.row, sw.label,
                 group_colour);
      x += b + kLatchGap;
    }
  }
  return y + kSwitchRow;
}

// Sizes the controls first and gives the picture what is left. Switches and knobs therefore keep
// their size while the picture shrinks and finally drops out on a low card.
void unit_card(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
               const DeviceSnapshot& snapshot, size_t u, std::span<const uint8_t> chain, bool narrow) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const UnitView v = unit_view(ctx, u);
  const std::vector<Control>& knobs = v.knobs;
  const std::vector<Control>& switches = v.switches;
  const uint32_t accent = v.accent;
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w;
  card_header(ctx, state, p, font, v, rect, u, chain, narrow);

  const float s = narrow ? kNarrowKnob : kWideKnob, W = x1 - x0 - card::kSidesTrim;
  const size_t n = knobs.size();
  // As many columns as fit, but no more than there are knobs. The inner max keeps the upper bound
  // at 1 for a unit without knobs, because std::clamp needs its bounds in order.
  const size_t c =
      std::clamp<size_t>(static_cast<size_t>(std::floor(W / (s + kKnobPitch))), 1, std::max<size_t>(n, 1));
  // Rounds up: nine knobs in four columns need (9 + 3) / 4 = 3 rows.
  const size_t rows = std::max<size_t>((n + c - 1) / c, 1);
  const float ch =
      static_cast<float>(rows) * (s + kKnobRow) + (switches.empty() ? 0.0f : kSwitchRow) + kKnobsFoot;
  const float gt = y0 + card::kInnerTop + (narrow ? kNarrowPictureTop : kPictureTop);
  // The smaller of a fixed share of the card and the space above the controls wins. If the share
  // allows 150 pixels but the controls leave 60, gh is 60; it can also be negative, which the test
  // below covers.
  const float gh = std::min(kPictureShare * (y1 - card::kInnerBottom - (y0 + card::kInnerTop)),
                            (y1 - card::kInnerBottom) - ch - gt - kPictureGap);
  float y = gt;
  // When the picture is skipped y stays at gt, so the controls move up into its place.
  if (gh > kPictureLeast) {
    const ImVec4 G(x0 + card::kInnerSide, gt, x1 - card::kInnerSide, gt + gh);
    card_picture(ctx, state, live, p, font, v, snapshot, u, G, gh);
    y = G.w + kPictureBelow;
  }
  y = card_switches(ctx, p, font, v, snapshot, rect, y);
  const YorlPictureGroup knob_group(ctx);
  for (size_t k = 0; k * c < n; ++k) {
    const float top = y + static_cast<float>(k) * (s + kKnobRow);
    // A row that would reach too far past the card's bottom ends the loop, so on a very low card
    // the later knobs are not reachable.
    if (top + (s + kKnobRow) > y1 + kKnobsOverhang) break;
    // The last row may be shorter, and each row is centred by its own count: nine knobs in four
    // columns give 4, 4 and 1, the last one in the middle of the card.
    const size_t m = std::min(c, n - k * c);
    const float E = std::min(W / static_cast<float>(m), s + kKnobRoom);
    for (size_t i = 0; i < m; ++i) {
      const Control& kn = knobs[k * c + i];
      const float cx =
          (x0 + x1) / 2.0f - static_cast<float>(m) * E / 2.0f + (static_cast<float>(i) + 0.5f) * E;
      yorl_knob(ctx, state, live, cx, top + s / 2.0f + kKnobTop, s, snapshot, kn.row, kn.label, accent);
    }
  }
}

}  // namespace

void yorl_output_card(PanelContext& ctx, const YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                      const DeviceSnapshot& snapshot) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w;
  frame(p, rect, yc::kPale);
  paint_spaced_text(p, font, x0 + card::kTitleX, y0 + card::kTitleY, 0, "OUTPUT AND VOICE", kCaptionSize,
                    kCaptionSpacing, yc::kDim);
  static constexpr std::pair<const char*, const char*> kRows[3][3] = {
      {{"LEVEL", "level_db"}, {"VELOCITY", "velocity_amp"}, {"MONO BELOW", "mono_below"}},
      {{"GLIDE", "glide_ms"}, {"PITCH", "pitch"}, {"FINE", "fine"}},
      {{"BEND", "bend_range"}, {"NOTE BEND", "mpe_bend_range"}, {"CHAOS RATE", "chaos_rate"}}};
  // The three rows share the height left above the voice row. The lower clamp can make them taller
  // than that space, and the loop's break then drops the rows that don't fit.
  const float h = std::clamp((y1 - card::kInnerBottom - (y0 + card::kInnerTop) - kVoiceRow) / 3.0f,
                             kOutputRowLeast, kOutputRowMost);
  const float E = std::min((x1 - x0 - card::kSidesTrim) / 3.0f, kOutputPitchMost);
  // Held in an optional so that it can be ended by reset right after the knobs, before the voice
  // row is painted, instead of lasting until the function returns.
  std::optional<YorlPictureGroup> group(std::in_place, ctx);
  for (int o = 0; o < 3; ++o) {
    if (y0 + kOutputTop + static_cast<float>(o + 1) * h > y1 - kOutputFoot) break;
    for (int i = 0; i < 3; ++i) {
      const float cx = (x0 + x1) / 2.0f - 1.5f * E + (static_cast<float>(i) + 0.5f) * E;
      yorl_knob(ctx, state, live, cx, y0 + kOutputTop + static_cast<float>(o) * h + kOutputKnobDrop,
                kOutputKnob, snapshot, *yorl_param_index(kRows[o][i].second), kRows[o][i].first, yc::kPale);
    }
  }
  group.reset();
  const float yb = y1 - kVoiceRowTop;
  paint_spaced_text(p, font, x0 + card::kInnerSide, yb + kVoiceCaptionY, 0, "VOICES", kCaptionSize,
                    kCaptionSpacing, yc::kDim);
  yorl_param_field(ctx, ImVec4(x0 + kVoicesLeft, yb, x0 + kVoicesRight, yb + kVoiceRowHeight), snapshot,
                   *yorl_param_index("voices"));
  // q is the width of each latch: the space right of kLatchesLeft, less one gap, split in two.
  const float q = (x1 - card::kInnerSide - (x0 + kLatchesLeft) - kLatchesGap) / 2.0f;
  yorl_latch(ctx, ImVec4(x0 + kLatchesLeft, yb, x0 + kLatchesLeft + q, yb + kVoiceRowHeight), snapshot,
             *yorl_param_index("glide_legato"), "LEGATO GLIDE", yc::kPale);
  yorl_latch(ctx,
             ImVec4(x0 + kSecondLatchLeft + q, yb, x0 + kSecondLatchLeft + 2.0f * q, yb + kVoiceRowHeight),
             snapshot, *yorl_param_index("soft_clip"), "SOFT CLIP", yc::kPale);
}

void yorl_fx_card(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                  const DeviceSnapshot& snapshot, std::optional<uint64_t> shown,
                  std::span<const uint8_t> chain, bool narrow, bool library_shown) {
  // The output card's number is tested before the unit range. A number that is neither falls
  // through to the empty message, just as no number does.
  if (shown && *shown == FX_OUTPUT_CARD) {
    yorl_output_card(ctx, state, live, rect, snapshot);
    return;
  }
  if (shown && *shown < kYorlFxUnits) {
    unit_card(ctx, state, live, rect, snapshot, static_cast<size_t>(*shown), chain, narrow);
    return;
  }
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = yorl_ui_font(ctx.fonts);
  frame(p, rect, yc::kAccent);
  const float m = ((rect.w - card::kInnerBottom) + (rect.y + card::kInnerTop)) / 2.0f,
              cx = (rect.x + rect.z) / 2.0f;
  p.text(ctx.fonts.heading ? ctx.fonts.heading : font, kEmptyTitleSize, cx, m - kEmptyTitleRise,
         Align::Center, yc::kMiddle, "No effects on this sound yet");
  p.text(font, kEmptyTextSize, cx, m + kEmptyTextDrop, Align::Center, yc::kDim,
         library_shown ? "Drag one in from the library, or press + Add effect"
                       : "Press + Add effect to start a chain");
}

// One square around the dot senses the mouse, and each axis with a mapping runs its own menu,
// gesture and drag cycle on that shared response. The id is built from id_text, the unit and the
// index, so the same pad under another id_text counts as a different widget.
void fx_drag_pad(PanelContext& ctx, PadKey key, ImVec2 centre, uint32_t accent, std::string_view id_text,
                 const PadAxis& across, const PadAxis& updown, std::string_view label) {
  ImGui::PushID(id_text.data(), id_text.data() + id_text.size());
  ImGui::PushID(key.unit.data(), key.unit.data() + key.unit.size());
  // The index is passed as a pointer value, which ImGui hashes without reading through it.
  const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(static_cast<intptr_t>(key.index)));
  ImGui::PopID();
  ImGui::PopID();
  const ImVec2 a(centre.x - kPadGrab, centre.y - kPadGrab), b(centre.x + kPadGrab, centre.y + kPadGrab);
  const Response base = sense_drag(id, a, b);
  const auto table = yorl_param_table();
  for (int axis = 0; axis < 2; ++axis) {
    const PadAxis& ax = axis == 0 ? across : updown;
    if (!ax.mapping) continue;
    Response r = base;
    // The second axis gets an id hashed from the pad's own, so the two parameters don't enter
    // knob_drag_cycle under the same id.
    if (axis == 1) r.id = ImHashStr("updown", 0, id);
    const std::string_view name = table[ax.row].name;
    const auto learn = learn_info(ctx.store, name);
    if (learn && learn->is_learning) paint_learn_highlight(a, b);
    // A two-axis pad offers the menu of its across parameter only.
    if (axis == 0 || !across.mapping) {
      // Popup names are resolved against the id stack, so this push gives each pad a menu of its
      // own. The chosen action is carried out after EndPopup.
      ImGui::PushID(static_cast<int>(r.id));
      if (r.secondary_clicked) ImGui::OpenPopup("##pad-menu");
      if (ImGui::BeginPopup("##pad-menu")) {
        const ParamAction act = midi_learn_menu(learn, true);
        ImGui::EndPopup();
        if (act != ParamAction::None) param_action(ctx, name, act);
      }
      ImGui::PopID();
    }
    const double v = param_value(ctx.store, name);
    const ParamSpec& spec = table[ax.row];
    const StoreRange range = store_range(ctx.store, name);
    // Comes before knob_drag_cycle, so the gesture is open before the cycle can change the value.
    if (r.drag_started) begin_gesture(ctx, name);
    const YorlPadMapping map = *ax.mapping;
    const bool horizontal = axis == 0;
    // The value is computed from the start value and the whole distance since the press, not added
    // up frame by frame, so coming back to the press point gives the start value again. Screen y
    // grows downwards: an upward drag hands the mapping a negative distance. With fine on, 50
    // pixels count as 10.
    knob_drag_cycle(ctx, name, r, v, [&, map, horizontal](double start, float, bool fine) {
      const ImGuiIO& io = ImGui::GetIO();
      float d =
          horizontal ? io.MousePos.x - io.MouseClickedPos[0].x : io.MousePos.y - io.MouseClickedPos[0].y;
      if (fine) d *= 0.2f;
      // Snapping comes first, so a snapped value cannot end up outside the store's range.
      return std::clamp(yorl_snap(spec.unit, map(start, d)), range.min, range.max);
    });
  }
  // Runs after both drag cycles, so the defaults are the last values this pad sets in the frame.
  // Both parameters of a two-axis pad are reset together.
  if (base.double_clicked) {
    if (across.mapping) yorl_set_param(ctx, across.row, table[across.row].def);
    if (updown.mapping) yorl_set_param(ctx, updown.row, table[updown.row].def);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool active = base.hovered || base.dragged;
  list->AddCircleFilled(centre, active ? kPadHaloHot : kPadHalo,
                        straight_alpha(yorl_alpha(accent, active ? 56 : 30)));
  list->AddCircleFilled(centre, active ? kPadDotHot : kPadDot, straight_alpha(active ? yc::kPale : accent));
  // The ring in the well's colour sets the dot apart from the curve beneath it.
  list->AddCircle(centre, active ? kPadDotHot : kPadDot, straight_alpha(yc::kWell), 0, kPadRing);
  Painter p(list);
  graph_label(p, yorl_ui_font(ctx.fonts), kPadLabelSize, ImVec2(centre.x, centre.y - kPadLabelRise),
              Align::Center, active ? yc::kPale : yorl_alpha(accent, 216), yc::kWell, label,
              kPadLabelSpacing);
  if (base.hovered && !base.dragged) {
    // The values are read from the store again here, so the tooltip shows what the handling above
    // has left there.
    std::string lines;
    for (const PadAxis* ax : {&across, &updown}) {
      if (!ax->mapping) continue;
      if (!lines.empty()) lines += '\n';
      lines += yorl_param_display_name(ax->row) + ": " +
               yorl_value_text(ax->row, param_value(ctx.store, table[ax->row].name));
    }
    const char* hint = across.mapping && updown.mapping ? "Drag across and up/down"
                       : across.mapping                 ? "Drag across"
                                                        : "Drag up/down";
    // The parameter text is passed as an argument and not as the format, so a percent sign in a
    // value is printed as it is.
    ImGui::SetTooltip("%s\n%s \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset", lines.c_str(), hint);
  }
}

}  // namespace vq
