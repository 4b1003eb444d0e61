// The EQ panel's header (dB range, analyser traces, output, scale, automatic gain) and the band strip
// below the graph (the selected band's controls, or the help text when none is selected).
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "panels/fx/eq/eq_parts.h"
#include "panels/fx/eq/eq_style.h"
#include "panels/graph/graph.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace eq_style::strip;  // the header's and strip's colours and figures

// The strings are built on the first call and the same array is handed out afterwards, so drawing
// the header each frame builds no labels. Entry i names kRanges[i]; the two lists must keep the
// same order and length.
const std::array<std::string, 4>& range_labels() {
  // The sign is written as UTF-8 bytes and the digits stand in a literal of their own, because a
  // hex escape takes in every hex digit that follows: joined up, the 3 would become part of the
  // escape.
  static const std::array<std::string, 4> labels = {
      "\xC2\xB1"
      "3",
      "\xC2\xB1"
      "6",
      "\xC2\xB1"
      "12",
      "\xC2\xB1"
      "30"};
  return labels;
}
// Half ranges in dB. eq_header stores a picked entry in range_db and finds it again by exact
// comparison, which works because these whole numbers are held exactly in a float.
constexpr float kRanges[4] = {3.0f, 6.0f, 12.0f, 30.0f};

// Indexed by the type value itself, 0 to 7, so band.type serves as the dropdown's selection and
// the picked index is cast straight back to a type.
const std::array<std::string, 8>& type_labels() {
  static const std::array<std::string, 8> labels = [] {
    std::array<std::string, 8> l;
    for (uint8_t t = 0; t < 8; ++t) l[t] = std::string(eq_type_label(t));
    return l;
  }();
  return labels;
}

// Slopes in dB per octave, parallel to slope_labels: the dropdown works with indices, and this
// table turns an index into the value written. Index 3, for example, writes 24.
constexpr double kSlopes[8] = {6, 12, 18, 24, 36, 48, 72, 96};
const std::array<std::string, 8>& slope_labels() {
  static const std::array<std::string, 8> labels = {"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                                    "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"};
  return labels;
}

// Indexed by the place value, 0 to 4, in the order of eq_place_label; the segment picked is
// written to the band unchanged.
const std::array<std::string, 5>& place_labels() {
  static const std::array<std::string, 5> labels = [] {
    std::array<std::string, 5> l;
    for (uint8_t p = 0; p < 5; ++p) l[p] = std::string(eq_place_label(p));
    return l;
  }();
  return labels;
}

// Each of these three picks falls back when its font was not loaded: small and footer fall back to
// body, and body to ImGui's current font, so callers get a font without testing for null.
ImFont* prop(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }
ImFont* prop_small(const EditorFonts& f) { return f.small ? f.small : prop(f); }
ImFont* prop_11(const EditorFonts& f) { return f.footer ? f.footer : prop(f); }

// The text goes through "%s" because SetTooltip takes a format string; a percent sign in a tip
// would otherwise be read as a conversion.
void tooltip(const Response& r, const char* text) {
  if (r.hovered) ImGui::SetTooltip("%s", text);
}

// Writes a single field with no drag tag, so the write stands by itself and joins no gesture. The
// field is a kEq... index, not a parameter name; eq_write_band builds the name.
void one_shot(PanelContext& ctx, size_t band, size_t field, double value) {
  const std::pair<size_t, double> w[] = {{field, value}};
  eq_write_band(ctx, band, w, std::nullopt);
}

// Two 1.4-point strokes crossing 3.5 points each way from the centre.
void draw_x_mark(Painter& p, ImVec2 c, uint32_t colour) {
  const float d = kMarkHalf;
  ImDrawList* dl = p.list();
  dl->PathLineTo(ImVec2(c.x - d, c.y - d));
  dl->PathLineTo(ImVec2(c.x + d, c.y + d));
  // PathStroke also empties the path, so the second diagonal starts afresh and is not joined to
  // the first.
  dl->PathStroke(straight_alpha(colour), 0, kMarkWidth);
  dl->PathLineTo(ImVec2(c.x - d, c.y + d));
  dl->PathLineTo(ImVec2(c.x + d, c.y - d));
  dl->PathStroke(straight_alpha(colour), 0, kMarkWidth);
}

// Looks up the parameter name from the band and field index and leaves display and editing to
// param_field, so the strip has no write of its own for FREQ, GAIN, Q, THRESHOLD or RANGE.
void field(PanelContext& ctx, ImVec2 min, ImVec2 max, size_t band, size_t f, std::string_view caption,
           UnitKind kind) {
  param_field(ctx, min, max, eq_band_spec(band, f).name, caption, kind);
}

EqStripSpots::Box box(float x0, float y0, float x1, float y1) { return {ImVec2(x0, y0), ImVec2(x1, y1)}; }

// The controls in the sizes z: one row on a wide panel, PLACEMENT and DYNAMIC on a second row on a narrow
// one; on one row the note name follows FREQ when `note`.
EqStripSpots spots_in(const EqLayout& lay, const EqBand& band, const Sizes& z, bool note) {
  // The boxes start out empty, and an empty box reads as not shown. A control that gets no box
  // below is therefore left out, and band_controls tests shown() for those that can be missing.
  EqStripSpots s;
  // The size set is recognised by its address, so callers must pass kCompact itself; a copy with
  // equal figures would leave compact false and bring back the long button labels and the wide
  // PLACEMENT offset.
  s.compact = lay.wide && &z == &kCompact;
  const float gl = lay.graph_min.x, gr = lay.graph_max.x;
  const float x0 = gl + kInset, r1 = lay.strip_min.y + z.row_offset;
  s.r1 = r1;
  const float xt = x0 + z.type_offset;
  s.type = box(xt, r1 + kControlTop, xt + z.type_w, r1 + kControlBottom);
  const float xf = xt + z.freq_offset;
  s.freq = box(xf, r1, xf + z.freq_w, r1 + kControlBottom);
  // From here x is the left edge of the next free place. Each optional control moves it on only
  // when present, so Q closes up to the left when NOTE, GAIN or SLOPE is absent.
  float x = xf + z.freq_advance;
  if (lay.wide && note) {
    s.note = box(x, r1, x + kNowRoom, r1 + kControlBottom);
    x += kNoteAdvance;
  }
  const bool gain_type = eq_gain_type(band.type);
  if (gain_type) {
    s.gain = box(x, r1, x + z.gain_w, r1 + kControlBottom);
    x += z.gain_advance;
  }
  if (eq_cut_type(band.type)) {
    s.slope = box(x, r1 + kControlTop, x + z.slope_w, r1 + kControlBottom);
    x += z.slope_advance;
  }
  const float xq = x;
  s.q = box(xq, r1, xq + z.q_w, r1 + kControlBottom);

  // Delete, Listen, Bypass from the right.
  s.del = box(gr - kDeleteLeft, r1 + kControlTop, gr - kDeleteRight, r1 + kControlBottom);
  // Laid out from right to left: each button's right edge comes from the left edge of the one
  // before it. Bypass ends up leftmost, and its left edge y0 is the limit for the run coming from
  // the left.
  const float l1 = s.del.min.x - kButtonGap, l0 = l1 - z.listen_w;
  s.listen = box(l0, r1 + kControlTop, l1, r1 + kControlBottom);
  const float y1 = l0 - kButtonGap, y0 = y1 - z.bypass_w;
  s.bypass = box(y0, r1 + kControlTop, y1, r1 + kControlBottom);

  // On one row PLACEMENT is measured from Q's left edge, so the offset has to cover Q's own width
  // too. On a narrow panel it starts the second row at the left inset.
  const float xp = !lay.wide ? x0 : xq + (s.compact ? kPlaceOffsetCompact : kPlaceOffsetWide);
  const float r2 = lay.wide ? r1 : r1 + kSecondRow;
  s.r2 = r2;
  s.place = box(xp, r2 + kControlTop, xp + z.place_w, r2 + kControlBottom);
  // A range of 0.05 dB or less in either direction counts as dynamics off, the same limit as for
  // the dynamic handle in the graph. band_controls repeats this test for the On/Off pill, so the
  // two must agree.
  const bool dyn_on = std::fabs(band.dyn_range) > 0.05;
  // Dynamics belong to gain types. A band of another type gets none of these boxes, even when its
  // dyn_range is not zero.
  if (gain_type) {
    const float xd = xp + z.dyn_offset;
    s.dyn = box(xd, r2 + kControlTop, xd + z.dyn_w, r2 + kControlBottom);
    if (dyn_on) {
      const float xth = xd + z.out_w, xr = xth + z.dyn_advance, x3 = xr + z.dyn_advance;
      s.thresh = box(xth, r2, xth + z.out_w, r2 + kControlBottom);
      s.range = box(xr, r2, xr + z.out_w, r2 + kControlBottom);
      // On a wide panel NOW appears only if it ends left of Bypass. It gives way by itself here,
      // which is why run_fits does not count it and it cannot force the row into smaller sizes.
      if (!lay.wide || x3 + kNowRoom < y0) s.now = box(x3, r2, x3 + kNowRoom, r2 + kControlBottom);
    }
  }
  // On a narrow panel the note name takes the right end of the second row, but only while
  // THRESHOLD, RANGE and NOW are not there to use that row.
  if (!lay.wide && !(gain_type && dyn_on))
    s.note = box(gr - kInset - kNowRoom, r2, gr - kInset, r2 + kControlBottom);
  return s;
}

// True when the row's left-to-right run ends before Bypass.
bool run_fits(const EqStripSpots& s) {
  // Takes the furthest right edge of the boxes that are shown. Empty boxes are skipped, and a run
  // that ends exactly where Bypass begins still fits.
  float end = 0.0f;
  for (const EqStripSpots::Box* b :
       {&s.type, &s.freq, &s.note, &s.gain, &s.slope, &s.q, &s.place, &s.dyn, &s.thresh, &s.range})
    if (b->shown()) end = std::max(end, b->max.x);
  return end <= s.bypass.min.x;
}

// Draws and handles the strip for band b, which must be a valid index of a band that is on;
// eq_strip checks the latter. Values come from the frame's view v, while edits go out as parameter
// writes, so v keeps the old values for the rest of this call.
void band_controls(PanelContext& ctx, const EqLayout& lay, EqPanelState& st, const EqView& v, size_t b) {
  Painter p(ImGui::GetWindowDrawList());
  const EqBand& band = v.bands[b];
  const EqStripSpots s = eq_strip_spots(lay, band);
  const bool long_labels = lay.wide && !s.compact;
  const uint32_t c = eq_band_colour(b);
  // Bands are numbered from 1 on the badge and in solo_band, where 0 means none; b stays the
  // 0-based index for fields and widget ids. Band index 4 shows as 5.
  const size_t n = b + 1;
  const float gl = lay.graph_min.x;
  const float sy0 = lay.strip_min.y, sy1 = lay.strip_max.y;
  const float x0 = gl + kInset, r1 = s.r1, r2 = s.r2;

  p.list()->AddRectFilled(ImVec2(gl, sy0), ImVec2(gl + kStripeWidth, sy1), straight_alpha(c), kRounding,
                          ImDrawFlags_RoundCornersLeft);
  p.list()->AddCircleFilled(ImVec2(x0 + kBadgeRadius, r1 + kBadgeDrop), kBadgeRadius, straight_alpha(c));
  char number[4];
  std::snprintf(number, sizeof number, "%zu", n);
  paint_text_aligned(p, ImVec2(x0 + kBadgeRadius, r1 + kBadgeDrop), 1, number,
                     mono_font(ctx.fonts, kBadgeSize), kBadgeSize, kBandNumber);

  // TYPE
  paint_caption(p, ctx.fonts, ImVec2(s.type.min.x + kCaptionIndent, r1 + kCaptionDrop), 0, "TYPE",
                kCaptionGrey);
  // The band index is part of the widget id, so the same control has a different id for each band.
  // The old type is passed along because the type change compares both types to decide on Q and
  // slope.
  if (const auto pick =
          dropdown(ctx, s.type.min, s.type.max, widget_id("eq_type", "plugin", static_cast<int>(b)),
                   type_labels(), band.type))
    eq_band_type_change(ctx, b, band.type, static_cast<uint8_t>(*pick));
  // FREQ
  field(ctx, s.freq.min, s.freq.max, b, kEqFreq, "FREQ", UnitKind::Hz);
  if (lay.wide && s.note.shown()) {
    const float x = s.note.min.x;
    paint_caption(p, ctx.fonts, ImVec2(x + kCaptionIndent, r1 + kCaptionDrop), 0, "NOTE", kCaptionGrey);
    p.text(prop_small(ctx.fonts), kValueSize, x + kCaptionIndent, r1 + kValueDrop, Align::Left, kTextGrey,
           hz_to_note_name(band.freq));
  }
  if (s.gain.shown()) field(ctx, s.gain.min, s.gain.max, b, kEqGain, "GAIN", UnitKind::Db);
  if (s.slope.shown()) {
    paint_caption(p, ctx.fonts, ImVec2(s.slope.min.x + kCaptionIndent, r1 + kCaptionDrop), 0, "SLOPE",
                  kCaptionGrey);
    // Exact comparison finds the current slope, so 24 gives index 3. A slope equal to no entry
    // leaves the first one, 6 dB/oct, marked; the band changes only when an entry is picked.
    size_t sel = 0;
    for (size_t i = 0; i < 8; ++i)
      if (kSlopes[i] == band.slope) sel = i;
    if (const auto pick = dropdown(ctx, s.slope.min, s.slope.max,
                                   widget_id("eq_slope", "plugin", static_cast<int>(b)), slope_labels(), sel))
      one_shot(ctx, b, kEqSlope, kSlopes[*pick]);
  }
  field(ctx, s.q.min, s.q.max, b, kEqQ, "Q", UnitKind::Plain);

  // Delete, Listen, Bypass from the right.
  const ImVec2 d0 = s.del.min, d1 = s.del.max;
  // The click area is read before anything is painted, because the fill and the mark take their
  // colours from this frame's hover state.
  const Response del = sense_click(widget_id("eq_del", "plugin", static_cast<int>(b)), d0, d1);
  p.fill_rect(d0, d1, del.hovered ? kDeleteHovered : kButton, kButtonRounding);
  stroke_rect_inside(p, d0, d1, kOutline, kButtonRounding);
  draw_x_mark(p, ImVec2((d0.x + d1.x) * 0.5f, (d0.y + d1.y) * 0.5f),
              del.hovered ? kDeleteMarkHovered : kTextGrey);
  tooltip(del, "Delete this band (Delete key)");

  const bool listening = eq_solo_number(v.solo) == n;
  const Response listen =
      pill_button(ctx, s.listen.min, s.listen.max, widget_id("eq_solo", "plugin", static_cast<int>(b)),
                  long_labels ? "Listen" : "S", listening, kListenAccent);
  tooltip(listen, "Hear only what this band works on (or Alt-drag the band)");
  const Response byp =
      pill_button(ctx, s.bypass.min, s.bypass.max, widget_id("eq_byp", "plugin", static_cast<int>(b)),
                  long_labels ? "Bypass" : "Byp", band.bypass, kBypassAccent);
  tooltip(byp, "Keep the band but take it out of the signal");

  // PLACEMENT
  paint_caption(p, ctx.fonts, ImVec2(s.place.min.x + kCaptionIndent, r2 + kCaptionDrop), 0, "PLACEMENT",
                kCaptionGrey);
  const auto place =
      segmented(ctx, s.place.min, s.place.max, widget_id("eq_place", "plugin", static_cast<int>(b)),
                place_labels(), band.place, c);
  // DYNAMIC
  const bool dyn_on = std::fabs(band.dyn_range) > 0.05;
  // Declared outside the block so the click can be acted on after drawing; it stays false for a
  // band without the DYNAMIC pill.
  bool dyn_clicked = false;
  if (s.dyn.shown()) {
    paint_caption(p, ctx.fonts, ImVec2(s.dyn.min.x + kCaptionIndent, r2 + kCaptionDrop), 0, "DYNAMIC",
                  kCaptionGrey);
    const Response dyn =
        pill_button(ctx, s.dyn.min, s.dyn.max, widget_id("eq_dyn", "plugin", static_cast<int>(b)),
                    dyn_on ? "On" : "Off", dyn_on, c);
    tooltip(dyn, "Let this band's gain move with the level inside it");
    dyn_clicked = dyn.clicked;
  }
  if (s.thresh.shown()) field(ctx, s.thresh.min, s.thresh.max, b, kEqDynThresh, "THRESHOLD", UnitKind::Db);
  if (s.range.shown()) field(ctx, s.range.min, s.range.max, b, kEqDynRange, "RANGE", UnitKind::Db);
  if (s.now.shown()) {
    const float x3 = s.now.min.x;
    // A bypassed band reads as 0 whatever its meter offset says. The band colour marks a movement
    // of more than 0.05 dB; smaller ones stay grey.
    const float now = band.bypass ? 0.0f : v.offsets[b];
    paint_caption(p, ctx.fonts, ImVec2(x3 + kCaptionIndent, r2 + kCaptionDrop), 0, "NOW", kCaptionGrey);
    p.text(prop_small(ctx.fonts), kValueSize, x3 + kCaptionIndent, r2 + kValueDrop, Align::Left,
           std::fabs(now) > 0.05f ? c : kTextGrey, format_unit_value(UnitKind::Db, now));
  }
  if (!lay.wide && s.note.shown())
    p.text(prop_small(ctx.fonts), kValueSize, s.note.max.x, r2 + kValueDrop, Align::Right, kTextGrey,
           hz_to_note_name(band.freq));

  // Choices carried out after drawing, so one frame draws one band throughout.
  if (place) one_shot(ctx, b, kEqPlace, static_cast<double>(*place));
  // The range doubles as the on/off state: off writes 0 and on writes -6 dB. An earlier range is
  // not remembered, so a band at +4 that is switched off and on again comes back at -6.
  if (dyn_clicked) one_shot(ctx, b, kEqDynRange, dyn_on ? 0.0 : -6.0);
  if (byp.clicked) {
    // Both fields go out in one write, so toggling bypass also states that the band is on.
    const std::pair<size_t, double> w[] = {{kEqBypass, band.bypass ? 0.0 : 1.0}, {kEqOn, 1.0}};
    eq_write_band(ctx, b, w, std::nullopt);
  }
  if (listen.clicked) {
    Json obj = Json::object();
    // solo_band is one parameter for the whole EQ, not a band field, so it is written directly.
    // Listening to band 5 writes 5, which replaces any other band's number; clicking again writes
    // 0.
    obj["solo_band"] = listening ? 0.0 : static_cast<double>(n);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  // Comes last because it clears the selection in st. The index b was passed by value and remains
  // valid, and the strip turns to the help text on the next frame.
  if (del.clicked) eq_delete_band(ctx, st, b);
}

void help(PanelContext& ctx, const EqLayout& lay, const EqView& v) {
  // Built once: the text depends on the platform's modifier names, not on the panel's state.
  static const std::string text = eq_help_text();
  Painter p(ImGui::GetWindowDrawList());
  const float gl = lay.graph_min.x, gr = lay.graph_max.x;
  const float centre = (lay.strip_min.y + lay.strip_max.y) * 0.5f;
  p.text(prop_11(ctx.fonts), kHelpSize, gl + kInset, lay.wide ? centre : centre - kHelpRise, Align::Left,
         kTextGrey, text);
  // The band count at every size: on the help's line, or on its first line when it takes two.
  char count[32];
  std::snprintf(count, sizeof count, "%zu / %zu bands", v.bands_on, kEqBands);
  p.text(mono_font(ctx.fonts, kCountSize), kCountSize, gr - kInset, lay.wide ? centre : centre - kHelpRise,
         Align::Right, kCaptionGrey, count);
  // A narrow panel splits the help over two lines, placed above and below the strip's centre by
  // the same kHelpRise.
  if (!lay.wide) {
    static constexpr const char* kMore =
        "Right-click for type, slope, placement, dynamics  \xC2\xB7  Alt-drag to listen  \xC2\xB7  Delete "
        "removes";
    ImFont* font = prop_small(ctx.fonts);
    p.list()->AddText(font, kValueSize, ImVec2(gl + kInset, centre + kHelpRise), straight_alpha(kCaptionGrey),
                      kMore);
  }
}

}  // namespace

// A narrow panel has two rows and takes its one layout without a fit test. A wide one tries the
// candidates in order and returns the first whose run clears Bypass. If none does, the compact row
// without the note name is used untested. The candidates hold pointers so that spots_in can
// recognise kCompact by address.
EqStripSpots eq_strip_spots(const EqLayout& lay, const EqBand& band) {
  if (!lay.wide) return spots_in(lay, band, kNarrow, false);
  // The least change that fits: first the note name goes, then the row takes the narrow sizes.
  for (const auto& [z, note] :
       {std::pair<const Sizes*, bool>{&kWide, true}, {&kWide, false}, {&kCompact, true}}) {
    const EqStripSpots s = spots_in(lay, band, *z, note);
    if (run_fits(s)) return s;
  }
  return spots_in(lay, band, kCompact, false);
}

// Lays out two groups that grow towards each other: RANGE and ANALYZER from the graph's left edge,
// OUT, SCALE and Auto from its right. The left group changes display choices kept in st, whereas
// the right group edits the parameters output_db, scale and auto_gain.
void eq_header(PanelContext& ctx, const EqLayout& lay, EqPanelState& st, const EqView& v) {
  const Sizes& z = lay.wide ? kWide : kNarrow;
  Painter p(ImGui::GetWindowDrawList());
  const float hy0 = lay.header_top, hy1 = lay.header_bottom, hc = lay.header_centre;
  const float gl = lay.graph_min.x, gr = lay.graph_max.x;

  // RANGE
  float x = gl;
  // The captions show at every size: the header has room for them beside the narrow controls too.
  x = paint_caption(p, ctx.fonts, ImVec2(gl, hc), 0, "RANGE", kCaptionGrey).z + kCaptionGap;
  // Index 2 is 12 dB, the panel's default, and stays marked if range_db equals no entry.
  size_t sel = 2;
  for (size_t i = 0; i < 4; ++i)
    if (st.range_db == kRanges[i]) sel = i;
  if (const auto pick =
          segmented(ctx, ImVec2(x, hy0), ImVec2(x + z.range_w, hy1), widget_id("eq_range", "plugin", "range"),
                    range_labels(), sel, kRangeAccent))
    st.range_db = kRanges[*pick];
  x += z.range_w + z.range_gap;
  // ANALYZER
  x = paint_caption(p, ctx.fonts, ImVec2(x, hc), 0, "ANALYZER", kCaptionGrey).z + kCaptionGap;
  const Response pre = pill_button(ctx, ImVec2(x, hy0), ImVec2(x + z.pill_w, hy1),
                                   widget_id("eq_pre", "plugin", "pre"), "Pre", st.show_pre, kPreAccent);
  tooltip(pre, "Show the spectrum going in");
  // The pill was already drawn with the old state, so its new look appears on the next frame.
  if (pre.clicked) st.show_pre = !st.show_pre;
  x += z.pill_w + kPillGap;
  const Response post =
      pill_button(ctx, ImVec2(x, hy0), ImVec2(x + z.pill_w, hy1), widget_id("eq_post", "plugin", "post"),
                  "Post", st.show_post, kPostAccent);
  tooltip(post, "Show the spectrum coming out");
  if (post.clicked) st.show_post = !st.show_post;

  // OUT, SCALE and Auto from the right.
  ImVec2 out0(gr - z.out_w, hy0);
  param_field(ctx, out0, ImVec2(gr, hy1), "output_db", "", UnitKind::Db);
  // The caption's painted left edge, not a fixed width, sets where the next group to the left
  // ends. SCALE and Auto therefore shift with the measured width of the captions, and the order
  // OUT, SCALE, Auto matters.
  const float out_caption =
      paint_caption(p, ctx.fonts, ImVec2(gr - z.out_w - kFieldCaptionGap, hc), 2, "OUT", kCaptionGrey).x;
  const float s1 = out_caption - z.group_gap;
  ImVec2 s0(s1 - z.scale_w, hy0);
  param_field(ctx, s0, ImVec2(s1, hy1), "scale", "", UnitKind::Percent);
  const float scale_caption =
      paint_caption(p, ctx.fonts, ImVec2(s1 - z.scale_w - kFieldCaptionGap, hc), 2, "SCALE", kCaptionGrey).x;
  const float a1 = scale_caption - z.group_gap;
  char label[24] = "Auto";
  // The make-up figure needs a wide panel, a meter to read it from and the automatic gain switched
  // on; otherwise the label stays plain "Auto". A gain of 2.34 reads "Auto +2.3".
  if (lay.wide && v.meter && param_value(ctx.store, "auto_gain") > 0.5) {
    // A make-up that rounds to zero shows as +0.0, never -0.0.
    const double g = v.auto_gain_db;
    std::snprintf(label, sizeof label, "Auto %+.1f", std::fabs(g) < 0.05 ? 0.0 : g);
  }
  (void)param_toggle(ctx, ImVec2(a1 - z.auto_w, hy0), ImVec2(a1, hy1), "auto_gain", label, kAutoAccent);
}

void eq_strip(PanelContext& ctx, const EqLayout& lay, EqPanelState& st, const EqView& v) {
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(lay.strip_min, lay.strip_max, kStripFill, kRounding);
  stroke_rect_inside(p, lay.strip_min, lay.strip_max, kOutline, kRounding);
  // The selection is tested before it is used as an index, and it must lie below the number of
  // bands. A band that was switched off while still selected gets the help text; the selection
  // itself is left as it is here.
  if (st.selected_band && v.bands[*st.selected_band].on)
    band_controls(ctx, lay, st, v, *st.selected_band);
  else
    help(ctx, lay, v);
}

}  // namespace vq
