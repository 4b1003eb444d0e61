// The SYNTH page: layout, oscillator, sub, noise, amp and macros cards, and the macro row.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_wavetable.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

using namespace yorl_style;              // the family's shared figures
using namespace yorl_style::synth_page;  // the page's colours and figures

// Divides the page into three bands and draws each card into its rectangle: oscillators with sub
// and noise on top, filter, amp and effects in the middle, macros and sources at the bottom. The
// top and bottom heights are settled first and the middle band takes what is left. The cards drawn
// here share one Page, which bundles the frame's context, state, live view and snapshot, while the
// other sections receive these directly. Cards adapt to their size by dropping captions or knob
// rows or by changing layout. The destination picker comes last, after the strip has settled the
// source it works on.
ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

// The name must exist in the parameter table: the lookup result is dereferenced without a test.
size_t row_of(std::string_view name) { return *yorl_param_index(name); }
// Each oscillator owns 18 consecutive rows from row 19 on, so k runs from 0 to 17. Oscillator 1,
// value 6 is 19 + 18 + 6 = 43; a k of 18 would already be the next oscillator's switch.
size_t osc_row(size_t osc, size_t k) { return 19 + 18 * osc + k; }

std::string upper(std::string s) {
  // The cast to unsigned char is required because toupper is undefined for negative values, which
  // a plain char may hold for non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the card functions of one frame have in common. It holds references to the caller's
// objects, so it must not outlive the page call that builds it. It is filled by position, so the
// member order matters there.
struct Page {
  PanelContext& ctx;
  YorlPanelState& st;
  const YorlLiveView& live;
  const DeviceSnapshot& snap;
  Painter p;
  ImFont* font;

  void knob(float cx, float cy, float size, size_t row, std::string_view label, uint32_t colour) {
    yorl_knob(ctx, st, live, cx, cy, size, snap, row, label, colour);
  }
  // Reads a row as a switch, with values above 0.5 meaning on.
  bool on(size_t row) { return param_value(ctx.store, yorl_param_table()[row].name) > 0.5; }
};

void chevron_down(Painter& p, float c, float t) {
  const ImVec2 pts[3] = {ImVec2(c - kChevronHalf, t + kChevronBase), ImVec2(c, t + kChevronTip),
                         ImVec2(c + kChevronHalf, t + kChevronBase)};
  // Flags of 0 leave the line open, so the three points form a chevron and not a closed triangle.
  p.list()->AddPolyline(pts, 3, straight_alpha(yorl_alpha(yc::kAccent, 178)), 0, kChevronLine);
}

void chevron_right(Painter& p, float r, float m) {
  const ImVec2 pts[3] = {ImVec2(r + kChevronBase, m + kSideChevronTop),
                         ImVec2(r + kChevronTip, m + kSideChevronMid),
                         ImVec2(r + kChevronBase, m + kSideChevronBottom)};
  p.list()->AddPolyline(pts, 3, straight_alpha(yorl_alpha(yc::kAccent, 178)), 0, kChevronLine);
}

// Laid out from the bottom up: the knob rows and the field row reserve their height first, and the
// wavetable view gets the remainder. The header is placed from page_top, which the page sets to
// the card's own top.
void osc_card(Page& g, size_t osc, ImVec4 card, float page_top) {
  const YorlPictureGroup card_group(g.ctx);
  const bool on = g.on(osc_row(osc, 0));
  // An oscillator that is off dims its accent, and with it the view and the knobs. The lamp below
  // is still given the oscillator's own colour.
  const uint32_t acc = on ? yc::kOsc[osc] : yc::kDim;
  const ImVec4 in = yorl_card(g.p, g.font, card, "01", "", acc);
  const float y = page_top + card::kTitleY;
  yorl_lamp(g.ctx, ImVec4(card.x + kLampLeft, y - kLampHalf, card.x + kLampRight, y + kLampHalf), g.snap,
            osc_row(osc, 0), yc::kOsc[osc]);
  paint_spaced_text(g.p, g.font, card.x + kTitleX, y, 0, "OSC " + std::to_string(osc + 1), kTitleSize,
                    kCaptionSpacing, on ? yc::kBright : yc::kDim);
  const float C = card.z - card.x;
  const float R = C > kWideFrom ? kWideChoice : kNarrowChoice;
  yorl_param_dropdown(
      g.ctx,
      ImVec4(card.z - R - card::kInnerSide, y - kHeaderHalf, card.z - card::kInnerSide, y + kHeaderHalf),
      g.snap, osc_row(osc, 17));
  // The chip fills the space between the title and the choice at the right, so it absorbs changes
  // of card width.
  const ImVec4 chip(card.x + kChipLeft, y - kHeaderHalf, card.z - R - kChipGap, y + kHeaderHalf);
  const Response r = sense_click(yorl_id("yorl_table", osc), lo(chip), hi(chip));
  yorl_box(g.p, chip, r.hovered ? yc::kControlHot : yc::kControl, yc::kLine, kChipRounding);
  const double tv = std::round(param_value(g.ctx.store, yorl_param_table()[osc_row(osc, 1)].name));
  // Rounded and limited to 0..162 before the cast: 12.6 selects 13, 400 selects 162 and -1 selects
  // 0.
  const size_t table = tv > 0.0 ? static_cast<size_t>(std::min(tv, 162.0)) : 0;
  const YorlTableText text = yorl_table_text(g.st, table);
  float name_right = chip.z - kNameGap;
  // The category is painted first because the left edge of its painted area limits the name, which
  // is then cut to fit. On a narrow chip the category is dropped and the name gets the whole
  // width.
  if (chip.z - chip.x > kCategoryFrom) {
    const ImVec4 c = paint_spaced_text(g.p, g.font, chip.z - kChipInset, y, 2, text.category, kCaptionSize,
                                       kCaptionSpacing, yc::kDim);
    name_right = c.x - kNameGap;
  }
  paint_text_cut(g.p, g.font, ImVec2(chip.x + kChipInset, chip.y), ImVec2(name_right, chip.w), text.name,
                 kChipTextSize, on ? yc::kBright : yc::kMiddle);
  if (r.hovered) yorl_hover_text(r, std::string(text.about) + "\nClick to choose a wavetable");
  if (r.clicked) {
    // Only records the request in the panel state, with the oscillator the picker is for and its
    // list scrolled back to the top.
    g.st.picker_open = true;
    g.st.picker_osc = static_cast<uint8_t>(osc);
    g.st.picker_scroll = 0.0f;
  }
  const float w = in.z - in.x, h = in.w - in.y;
  const float k = std::clamp(w / 4.0f - kKnobMargin, kKnobLeast, kKnobMost);
  const float ks = std::round(kSmallKnobShare * k);
  // A second knob row appears only if two rows of knobs and their extra room fit. The same flag
  // decides the reserved height below and the position of the field row, so the three must stay
  // consistent.
  const bool tall = h > 2.0f * k + kTallRoom;
  const float view_bottom = in.w - ((tall ? k + kTallRows : k + kKnobRow) + kFieldsRow);
  yorl_wavetable_view(g.ctx, g.st, g.live, ImVec4(in.x, in.y, in.z, view_bottom), osc, acc, on);
  const int unison = static_cast<int>(param_value(g.ctx.store, yorl_param_table()[osc_row(osc, 10)].name));
  // Painted after the wavetable view so that it lies over the picture; a single voice gets no
  // caption.
  if (unison > 1)
    paint_spaced_text(g.p, g.font, in.z - kVoicesInset, in.y + kVoicesY, 2,
                      std::to_string(unison) + " VOICES", kCaptionSize, kCaptionSpacing,
                      yorl_alpha(acc, 229));
  const float ky = view_bottom + kKnobRowTop + k / 2.0f + kKnobDrop;
  // Held in an optional so that the group can be ended by hand before the field row, while the
  // function goes on.
  std::optional<YorlPictureGroup> group(std::in_place, g.ctx);
  // Offsets within the oscillator's 18 rows, in step with the labels beneath; reorder both
  // together.
  const size_t first[4] = {2, 10, 11, 6};
  const char* labels[4] = {"POSITION", "UNISON", "DETUNE", "LEVEL"};
  // The first knob is larger, and the others are lowered by half the difference so that all
  // bottoms line up. With k = 60 and ks = 40 their centres are 10 lower, and both sizes end at ky
  // + 30.
  for (size_t j = 0; j < 4; ++j)
    g.knob(in.x + w / 4.0f * (static_cast<float>(j) + 0.5f), j == 0 ? ky : ky + (k - ks) / 2.0f,
           j == 0 ? k : ks, osc_row(osc, first[j]), labels[j], acc);
  if (tall) {
    const size_t second[5] = {13, 12, 15, 7, 8};
    const char* labels2[5] = {"WIDTH", "BLEND", "WARP", "PAN", "PHASE"};
    // The pitch is capped, so on a wide card the five knobs stay together around the centre
    // instead of spreading out.
    const float s = std::min(w / 5.0f, kSecondPitchMost), centre = (in.x + in.z) * 0.5f;
    for (size_t j = 0; j < 5; ++j)
      g.knob(centre - 2.5f * s + s * (static_cast<float>(j) + 0.5f),
             view_bottom + kKnobRowTop + k + kKnobRow + kSecondRowMid, kSecondKnob, osc_row(osc, second[j]),
             labels2[j], yorl_alpha(acc, 216));
  }
  group.reset();
  const float rt = view_bottom + kKnobRowTop + k + kKnobRow + (tall ? kSecondRow : 0.0f);
  const float D = w > kWideModeFrom ? kWideMode : kNarrowMode;
  // Three equal fields share what the choice at the right leaves, up to a maximum. If w is 300, D
  // 80 and the gaps 10 and 6, a field slot is 210 / 3 - 6 = 64 wide.
  const float f = std::min((w - D - kModeGap) / 3.0f - kFieldGap, kFieldMost);
  // Below the caption threshold L is zero, so the captions vanish and the fields start at the left
  // edge of their slots.
  const float L = f >= kFieldCaptionFrom ? kFieldCaption : 0.0f;
  const size_t fields[3] = {3, 4, 5};
  const char* captions[3] = {"OCT", "SEMI", "FINE"};
  for (size_t j = 0; j < 3; ++j) {
    const float cl = in.x + (f + kFieldGap) * static_cast<float>(j);
    if (L > 0.0f)
      paint_spaced_text(g.p, g.font, cl + kFieldCaptionX, rt + kFieldCaptionY, 0, captions[j], kCaptionSize,
                        kCaptionSpacing, yc::kDim);
    yorl_param_field(g.ctx, ImVec4(cl + L, rt, cl + f, rt + kFieldHeight), g.snap, osc_row(osc, fields[j]));
  }
  yorl_param_dropdown(g.ctx, ImVec4(in.z - D, rt, in.z, rt + kFieldHeight), g.snap, osc_row(osc, 16));
}

// One layout for two cards: the flag picks the parameter names, the colours and the captions. The
// second knob differs in kind, an octave for the sub and a colour for the noise.
void side_card(Page& g, ImVec4 card, bool sub) {
  const YorlPictureGroup card_group(g.ctx);
  const size_t on_row = row_of(sub ? "sub_on" : "noise_on");
  const bool on = g.on(on_row);
  const uint32_t acc = on ? (sub ? yc::kSub : yc::kMiddle) : yc::kDim;
  const ImVec4 in = yorl_card(g.p, g.font, card, "01", "", acc);
  const float y = card.y + card::kTitleY;
  yorl_lamp(g.ctx, ImVec4(card.x + kLampLeft, y - kLampHalf, card.x + kLampRight, y + kLampHalf), g.snap,
            on_row, sub ? yc::kSub : yc::kBright);
  paint_spaced_text(g.p, g.font, card.x + kTitleX, y, 0, sub ? "SUB" : "NOISE", kTitleSize, kCaptionSpacing,
                    on ? yc::kBright : yc::kDim);
  yorl_param_dropdown(g.ctx,
                      ImVec4(card.x + (sub ? kSubChoiceLeft : kNoiseChoiceLeft), y - kHeaderHalf,
                             card.z - card::kInnerSide, y + kHeaderHalf),
                      g.snap, row_of(sub ? "sub_shape" : "noise_type"));
  const float w = in.z - in.x, h = in.w - in.y;
  const float q = std::clamp(h - kSideKnobTrim, kSideKnobLeast, kSideKnobMost);
  // The two knob centres lie s apart around the middle of the card, never wider than half its
  // inner width each.
  const float s = std::min(w / 2.0f, q + kKnobRoom), c = (in.x + in.z) * 0.5f;
  const float ky = in.y + kSideKnobTop + q / 2.0f + kSideKnobDrop;
  const uint32_t kc = on ? (sub ? yc::kSub : yc::kMiddle) : yc::kDim;
  std::optional<YorlPictureGroup> group(std::in_place, g.ctx);
  g.knob(c - s / 2.0f, ky, q, row_of(sub ? "sub_level" : "noise_level"), "LEVEL", kc);
  g.knob(c + s / 2.0f, ky, q, row_of(sub ? "sub_octave" : "noise_color"), sub ? "OCTAVE" : "COLOUR", kc);
  group.reset();
  // The routing choice is shown only when there is height left below the knobs.
  if (h > q + kRouteFrom) {
    paint_spaced_text(g.p, g.font, in.x, in.w - kRouteCaptionRise, 0, "TO", kCaptionSize, kCaptionSpacing,
                      yc::kDim);
    yorl_param_dropdown(g.ctx, ImVec4(in.x + kRouteChoiceLeft, in.w - kRouteChoiceHeight, in.z, in.w), g.snap,
                        row_of(sub ? "sub_route" : "noise_route"));
  }
}

void amp_card(Page& g, ImVec4 card) {
  const YorlPictureGroup card_group(g.ctx);
  const ImVec4 in = yorl_card(g.p, g.font, card, "03", "AMP", yc::kAmp);
  char readout[96];
  // The temporary string from yorl_value_text lives until the end of this full statement, so its
  // c_str is valid for the call. A longer text would be cut to fit the buffer.
  std::snprintf(readout, sizeof readout, "%s  \xC2\xB7  %s",
                yorl_value_text(0, param_value(g.ctx.store, "level_db")).c_str(),
                param_value(g.ctx.store, "soft_clip") > 0.5 ? "soft clip on" : "soft clip off");
  g.p.text(mono_font(g.ctx.fonts, kReadoutSize), kReadoutSize, card.z - kReadoutRight, card.y + card::kTitleY,
           Align::Right, yc::kDim, readout);
  yorl_latch(g.ctx,
             ImVec4(card.z - kClipLeft, card.y + kClipTop, card.z - card::kInnerSide, card.y + kClipBottom),
             g.snap, row_of("soft_clip"), "CLIP", yc::kAccent);
  const float h = in.w - in.y, w = in.z - in.x;
  const float kA = std::clamp(kAmpKnobShare * h, kAmpKnobLeast, kAmpKnobMost);
  // The graph ends where the knob row's reserve begins, so larger knobs make a lower graph.
  const ImVec4 env(in.x, in.y, in.z, in.w - (kA + kAmpKnobRow));
  // Envelope index 0 is the one the env1_ knobs below edit.
  yorl_env_graph(g.ctx, g.st, g.live, env, g.snap.track, 0, false);
  const float gb = env.w;
  struct K {
    const char* label;
    const char* name;
    float weight, size;
    uint32_t colour;
  };
  // Order matters: the divider in the loop is drawn before index 4, between the envelope knobs and
  // the other three.
  const K knobs[7] = {{"ATTACK", "env1_attack_ms", kEnvWeight, kA, yc::kAmp},
                      {"DECAY", "env1_decay_ms", kEnvWeight, kA, yc::kAmp},
                      {"SUSTAIN", "env1_sustain", kEnvWeight, kA, yc::kAmp},
                      {"RELEASE", "env1_release_ms", kEnvWeight, kA, yc::kAmp},
                      {"LEVEL", "level_db", kOtherWeight, kOtherKnob, yc::kMiddle},
                      {"VELOCITY", "velocity_amp", kOtherWeight, kOtherKnob, yc::kMiddle},
                      {"GLIDE", "glide_ms", kOtherWeight, kOtherKnob, yc::kMiddle}};
  // All seven at every size: velocity and glide are reachable at the default size too.
  const size_t n = 7;
  float total = 0.0f;
  // Dividing by the summed weights makes the seven slots fill the inner width exactly, whatever
  // the weights are.
  for (size_t i = 0; i < n; ++i) total += knobs[i].weight;
  float x = in.x;
  const YorlPictureGroup group(g.ctx);
  for (size_t i = 0; i < n; ++i) {
    const float sw = w * knobs[i].weight / total;
    if (i == 4)
      g.p.fill_rect(ImVec2(x, gb + kRuleTop), ImVec2(x + kRuleWidth, gb + kA + kRuleBottom), yc::kLine);
    // Subtracting half of the knob's own size puts all bottoms at gb + kAmpKnobTop + kA, although
    // the two groups differ in size.
    g.knob(x + sw / 2.0f, gb + kAmpKnobTop + kA - knobs[i].size / 2.0f, knobs[i].size, row_of(knobs[i].name),
           knobs[i].label, knobs[i].colour);
    x += sw;
  }
}

// Chooses between one row of four knobs and a two by two grid. The row is used when a quarter of
// the width is enough for a knob, or when the card is too low for two rows.
void macros_card(Page& g, ImVec4 card) {
  const YorlPictureGroup card_group(g.ctx);
  yorl_box(g.p, card, yc::kCard, yc::kLine, card::kRounding);
  yorl_note_opaque(g.p.list(), card, card::kRounding);
  g.p.list()->AddLine(ImVec2(card.x + card::kTopLineInset, card.y + 0.5f),
                      ImVec2(card.z - card::kTopLineInset, card.y + 0.5f),
                      straight_alpha(yorl_alpha(yc::kMacro, 25)));
  paint_spaced_text(g.p, g.font, card.x + card::kTitleX, card.y + card::kTitleY, 0, "MACROS", kCaptionSize,
                    kCaptionSpacing, yc::kDim);
  const ImVec4 in(card.x + card::kInnerSide, card.y + card::kInnerTop, card.z - card::kInnerSide,
                  card.w - card::kInnerBottom);
  const float q = (in.z - in.x) / 4.0f, h = in.w - in.y;
  // yorl_macro_row takes the drag state as plain numbers instead of the panel state, so the flag
  // is passed as 1 or 0.
  const uint64_t active = g.st.mod_drag_active ? 1 : 0;
  if (q >= kRowFromPitch || h < kRowBelowHeight) {
    // The height sets the size, but the quarter width less its margin has the last word, so
    // neighbouring knobs do not overlap.
    const float z = std::min(q - kRowKnobMargin, std::clamp(h - kRowKnobRoom, kRowKnobLeast, kRowKnobMost));
    yorl_macro_row(g.ctx, active, g.st.mod_drag_source, g.live,
                   ImVec4(in.x, in.y + std::max(0.0f, (h - z - kRowKnobRoom) / 2.0f) - kRowRise, in.z, in.w),
                   g.snap, z);
    return;
  }
  const float c = (in.z - in.x) / 2.0f, z = std::clamp((h - kGridTrim) / 2.0f, kGridKnobLeast, kGridKnobMost);
  // Number of letters that fit a column: 80 points at 8 per letter would give 10.
  const auto cut = static_cast<size_t>(std::floor(c / kLabelLetter));
  const YorlPictureGroup group(g.ctx);
  for (size_t m = 0; m < 4; ++m) {
    std::string label = yorl_macro_name(g.snap.params, m);
    // A macro without a name falls back to its number, counted from one.
    if (label.empty()) label = "MACRO " + std::to_string(m + 1);
    label = upper(label).substr(0, cut);
    // m % 2 is the column and m / 2 the row, so macro index 3 lands in the second column of the
    // second row, centred at 1.5 * c from the left. The parameter rows of the macros are 11 to 14.
    g.knob(in.x + (static_cast<float>(m % 2) + 0.5f) * c,
           in.y + kGridTop + z / 2.0f + static_cast<float>(m / 2) * (z + kGridLabel), z, 11 + m, label,
           yc::kMacro);
  }
}

}  // namespace

// Draws the four macros in equal columns at the size the caller picked; the size is not limited to
// the column here. It takes the drag values directly, so it can be used without a panel state.
void yorl_macro_row(PanelContext& ctx, uint64_t drag_active, uint64_t drag_source, const YorlLiveView& live,
                    ImVec4 rect, const DeviceSnapshot& snapshot, float size) {
  const float c = (rect.z - rect.x) / 4.0f;
  // The floor at zero matters because converting a negative float to an unsigned type is
  // undefined; a rectangle with no width simply yields empty labels.
  const auto cut = static_cast<size_t>(std::max(0.0f, std::floor(c / kLabelLetter)));
  const YorlPictureGroup group(ctx);
  for (size_t m = 0; m < 4; ++m) {
    std::string label = yorl_macro_name(snapshot.params, m);
    if (label.empty()) label = "MACRO " + std::to_string(m + 1);
    label = upper(label).substr(0, cut);
    yorl_knob(ctx, drag_active, drag_source, live, rect.x + (static_cast<float>(m) + 0.5f) * c,
              rect.y + size / 2.0f + kRowKnobTop, size, snapshot, 11 + m, label, yc::kMacro);
  }
}

void yorl_synth_page(PanelContext& ctx, YorlPanelState& state, const YorlLiveView& live, ImVec4 r,
                     const DeviceSnapshot& snapshot) {
  // Positional initialisation, which must follow the order of the members in Page.
  Page g{ctx, state, live, snapshot, Painter(ImGui::GetWindowDrawList()), yorl_ui_font(ctx.fonts)};
  const float W = r.z - r.x, H = r.w - r.y;
  const float K = H - kTwoGaps;
  const float S = std::clamp(K * kBottomShare, kBottomLeast, kBottomMost);
  // T is a share of the height left after the bottom band and the gaps. The middle band gets no
  // figure of its own: it is whatever remains between mt and mb.
  const float T = std::round((K - S) * kTopShare);
  const float side = std::clamp(W * kSideShare, kSideLeast, kSideMost);
  // The side column's width is settled first, and the three oscillator cards divide the rest
  // equally.
  const float C = (W - side - kThreeGaps) / 3.0f;
  for (size_t n = 0; n < 3; ++n) {
    const float x = r.x + static_cast<float>(n) * (C + kCardGap);
    osc_card(g, n, ImVec4(x, r.y, x + C, r.y + T), r.y);
    if (n > 0) {
      // The plus sign belongs to the gap on the card's left, so the first card has none.
      const float px = x - kPlusX, py = r.y + T / 2.0f - kPlusRise;
      g.p.list()->AddLine(ImVec2(px - kPlusHalf, py), ImVec2(px + kPlusHalf, py), straight_alpha(yc::kDim),
                          kPlusLine);
      g.p.list()->AddLine(ImVec2(px, py - kPlusHalf), ImVec2(px, py + kPlusHalf), straight_alpha(yc::kDim),
                          kPlusLine);
    }
  }
  // Sub and noise split the top band's height with one gap between them, so together they end
  // level with the oscillators.
  const float half = (T - kCardGap) / 2.0f;
  side_card(g, ImVec4(r.z - side, r.y, r.z, r.y + half), true);
  side_card(g, ImVec4(r.z - side, r.y + half + kCardGap, r.z, r.y + T), false);
  const float U = W - kTwoGaps, mt = r.y + T + kCardGap, mb = r.w - S - kCardGap;
  // fr and ar are the right edges of the filter and amp cards. The effects card has no share of
  // its own and runs from ar to the page's edge.
  const float fr = r.x + kFilterShare * U;
  const float ar = fr + kCardGap + kAmpShare * U;
  // The arrows follow the signal's path between cards: from the oscillators down to the filter,
  // then on to the amp and the effects.
  chevron_down(g.p, (r.x + fr) * 0.5f, r.y + T);
  chevron_right(g.p, fr, mt);
  chevron_right(g.p, ar, mt);
  yorl_filter_section(ctx, state, live, ImVec4(r.x, mt, fr, mb), snapshot);
  amp_card(g, ImVec4(fr + kCardGap, mt, ar, mb));
  yorl_fx_summary(ctx, state, live, ImVec4(ar + kCardGap, mt, r.z, mb), snapshot);
  // The macros card has a limited width, and the sources strip beside it takes the remaining
  // width.
  const float mr = r.x + std::clamp(kMacrosShare * W, kMacrosLeast, kMacrosMost);
  macros_card(g, ImVec4(r.x, r.w - S, mr, r.w));
  yorl_sources_strip(ctx, state, live, ImVec4(mr + kCardGap, r.w - S, r.z, r.w), snapshot);
  // Must come after the sources strip, which stores the selected source and may have closed the
  // picker in this very frame. Being last also puts it after the cards it covers.
  if (state.dest_picker_open)
    yorl_destination_picker(ctx, state, live.rows, r, snapshot.track, state.mod_source.value_or(5));
}

}  // namespace vq
