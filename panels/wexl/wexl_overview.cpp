// The middle of the Wexl panel: the recording's waveform with one band per cut, the playhead and the
// flashes of sounding cuts, and the pad grid below it; a click plays a cut, a right-click on a pad
// reverses it.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "panels/commands/commands.h"
#include "panels/draw/fonts.h"
#include "panels/graph/graph_label.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/wexl/wexl_panel.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace wexl_style::overview;  // the overview's and pads' colours and figures

// Paints the recording and its pads from the state the panel prepared, and turns clicks into
// auditions and commands. wexl_overview_and_pads is the entry: it resets what st.drawn recorded
// last frame, settles which cut is highlighted, then runs waveform, or no_waveform while no
// overview is held, and last pads. Both waveform and pads read the highlight and the flash levels
// by cut index, so a cut's band and pad light together. Cuts are not edited here: a reversal is
// sent as a command and shows once the list is read again.
ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

// The accent at alpha a, premultiplied.
uint32_t accent_at(uint8_t a) {
  // Adding 127 before the division rounds to the nearest step: a channel of 200 at alpha 128 gives
  // 25727 / 255, which is 100.
  const auto pm = [&](uint32_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
  return rgb_word(pm(kAccentR), pm(kAccentG), pm(kAccentB), a);
}

// Rounded and clamped as a long before the cast, because a value above 255 would otherwise wrap
// round to a dark one.
uint8_t channel(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The order of the tests decides the message: a running cut comes first, even if a source is
// already known, then a missing source, and what is left is a source whose overview has not
// arrived.
void no_waveform(PanelContext& ctx, Painter& p, WexlPanelState& st, ImVec2 a, ImVec2 b) {
  WexlDrawn& d = st.drawn;
  if (st.cutting) {
    d.face = WexlDrawn::Face::Cutting;
    d.face_text = "Cutting ";
    d.face_text += *st.cutting;
    d.face_text += "\xE2\x80\xA6";
  } else if (!st.list.source) {
    d.face = WexlDrawn::Face::Drop;
    d.face_text = "Drop a vocal (or any audio file) here, or open one above";
  } else {
    d.face = WexlDrawn::Face::Loading;
    d.face_text = "Loading the recording\xE2\x80\xA6";
  }
  p.text(font_or(ctx.fonts.body), kFaceSize, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, kDim,
         d.face_text);
  // The outline belongs to the empty face alone; wexl_overview_and_pads sets the flag to false
  // each frame, so it does not linger once a waveform is drawn.
  d.drop_outline = ctx.services.drop_hovering;
  if (d.drop_outline)
    p.list()->AddRect(ImVec2(a.x + kDropInset, a.y + kDropInset), ImVec2(b.x - kDropInset, b.y - kDropInset),
                      straight_alpha(kAccent), kDropRounding, ImDrawFlags_None, kDropWidth);
}

// Works in layers, back to front: bands with flash and left edge, then the waveform, then labels,
// then the playhead. The bands take the clicks while they are painted, so the boxes recorded in
// d.bands are the ones that react.
void waveform(PanelContext& ctx, Painter& p, WexlPanelState& st, const WexlLayout& lay, int key_mode,
              size_t selected, double playhead) {
  WexlDrawn& d = st.drawn;
  d.face = WexlDrawn::Face::Waveform;
  d.face_text.clear();
  const ImVec2 a = lay.overview_min, b = lay.overview_max;
  const float x0 = lay.L + kInset, x1 = lay.R - kInset, y_top = a.y + kInsetY, y_bot = b.y - kInsetY;
  const float w = x1 - x0, y_mid = (y_top + y_bot) * 0.5f;
  // The floor keeps the divisions by D defined when the overview has no length, as with a sample
  // rate of 0.
  const double D = std::max(st.overview_seconds, 0.000001);
  // The loudest excursion in either direction sets the scale, so quiet recordings fill the height
  // too. The small starting value prevents a division by zero on silence.
  float peak = 0.0001f;
  for (const auto& [lo, hi] : st.overview) peak = std::max({peak, std::fabs(lo), hi});
  const float scale = (y_bot - y_top) * kWaveShare / peak;
  const std::vector<Slice>& cuts = st.list.slices;
  ImFont* mono = font_or(mono_font(ctx.fonts, kLabelSize));
  for (size_t i = 0; i < cuts.size(); ++i) {
    const Slice& c = cuts[i];
    const float ba = x0 + w * static_cast<float>(c.s / D);
    // A very short cut is widened to kBandLeast so it can still be seen and clicked. The label
    // pass below repeats the same sum and must stay in step with it.
    const float bb = std::max(x0 + w * static_cast<float>(c.e / D), ba + kBandLeast);
    const bool lit = d.highlighted == static_cast<int>(i);
    p.fill_rect(ImVec2(ba, y_top), ImVec2(bb, y_bot), i % 2 == 1 ? kOddBand : kEvenBand);
    if (lit) p.fill_rect(ImVec2(ba, y_top), ImVec2(bb, y_bot), kLitBand);
    // The guard covers a levels list shorter than the cut list; such a cut counts as silent.
    const float level = i < st.levels.size() ? st.levels[i] : 0.0f;
    if (level > 0.01f) {
      const auto alpha =
          static_cast<uint8_t>(std::floor(std::clamp(level * kFlashAlpha * 255.0f, 0.0f, 255.0f)));
      if (alpha > 0) p.fill_rect(ImVec2(ba, y_top), ImVec2(bb, y_bot), accent_at(alpha));
    }
    p.fill_rect(ImVec2(ba, y_top), ImVec2(ba + kBandEdge, y_bot), lit ? kAccent : kEdge);
    const Response r = sense_click(widget_id("wexl_cut", st.track.c_str(), static_cast<int>(i)),
                                   ImVec2(ba, y_top), ImVec2(bb, y_bot));
    if (r.hovered) {
      wexl_band_hover(c, i, st.hover);
      // The text goes in as an argument and not as the format, so a percent sign in it would have
      // no effect.
      ImGui::SetTooltip("%s", st.hover.c_str());
    }
    if (r.clicked) wexl_audition_slice(ctx, i, key_mode);
    d.bands.emplace_back(ImVec2(ba, y_top), ImVec2(bb, y_bot));
  }
  // One short line per pixel column from the cached pairs.
  const int columns = std::max(static_cast<int>(std::floor(w)), 1);
  const size_t pairs = st.overview.size();
  for (int i = 0; i < columns; ++i) {
    // Spreads the pairs over the columns in whole numbers and takes at least one pair for each.
    // With 100 pairs on 200 columns, column 3 gets from = 1 and to = 2, so neighbouring columns
    // share a pair instead of leaving gaps.
    const size_t from = static_cast<size_t>(i) * pairs / static_cast<size_t>(columns);
    const size_t to = std::min(
        pairs, std::max(from + 1, static_cast<size_t>(i + 1) * pairs / static_cast<size_t>(columns)));
    float lo = 0.0f, hi = 0.0f;
    for (size_t k = from; k < to; ++k) {
      lo = std::min(lo, st.overview[k].first);
      hi = std::max(hi, st.overview[k].second);
    }
    // The time at the middle of the column. A cut holds its start but not its end, so where two
    // cuts touch, a column belongs to the later one.
    const double t = (i + 0.5) / columns * st.overview_seconds;
    bool inside = false;
    for (const Slice& c : cuts)
      if (c.s <= t && t < c.e) {
        inside = true;
        break;
      }
    const float x = x0 + static_cast<float>(i) + 0.5f;
    // Screen y grows downwards, so the negative lo lands below the middle and hi above it.
    p.list()->PathLineTo(ImVec2(x, y_mid - lo * scale));
    p.list()->PathLineTo(ImVec2(x, y_mid - hi * scale));
    p.list()->PathStroke(straight_alpha(inside ? kWaveInside : kWaveOutside), ImDrawFlags_None, kWaveLine);
  }
  // The cuts' names and notes over the waveform, which reaches the band's top and bottom when loud.
  for (size_t i = 0; i < cuts.size(); ++i) {
    const Slice& c = cuts[i];
    const float ba = x0 + w * static_cast<float>(c.s / D);
    const float bb = std::max(x0 + w * static_cast<float>(c.e / D), ba + kBandLeast);
    const uint32_t ink = d.highlighted == static_cast<int>(i) ? kAccent : kDim;
    if (bb - ba > kNumberFrom) {
      // Filled just for an unnamed cut, which shows its number counted from 1; a named cut shows
      // its name.
      char num[24] = {};
      if (c.name.empty()) std::snprintf(num, sizeof num, "%zu", i + 1);
      graph_label(p, mono, kLabelSize, ImVec2(ba + kLabelLeft, y_top + kLabelDrop), Align::Left, ink, kWell,
                  c.name.empty() ? std::string_view(num) : std::string_view(c.name));
    }
    if (bb - ba > kNoteFrom && c.pitch)
      graph_label(p, mono, kLabelSize, ImVec2(ba + kLabelLeft, y_bot - kLabelDrop), Align::Left, kDim, kWell,
                  wexl_note_name(*c.pitch));
  }
  (void)selected;
  // A negative playhead means there is none to draw.
  if (playhead >= 0.0) {
    const float x = x0 + w * static_cast<float>(playhead / D);
    p.list()->PathLineTo(ImVec2(x, y_top));
    p.list()->PathLineTo(ImVec2(x, y_bot));
    p.list()->PathStroke(straight_alpha(kBright), ImDrawFlags_None, kPlayheadWidth);
  }
}

// Lays the cuts out row by row and handles each pad's clicks as it is painted. Without cuts it
// records the grid and returns, as there is no cell to size. The three lists filled at the end of
// the loop get one entry per pad and share its index.
void pads(PanelContext& ctx, Painter& p, WexlPanelState& st, const WexlLayout& lay, int key_mode) {
  WexlDrawn& d = st.drawn;
  const std::vector<Slice>& cuts = st.list.slices;
  const size_t n = cuts.size();
  d.grid = wexl_grid(n);
  if (n == 0) return;
  const auto cols = static_cast<float>(d.grid.columns), rows = static_cast<float>(d.grid.rows);
  // The gaps lie between the cells and not outside them, so four columns lose three gaps and the
  // outer pads end flush with the panel's margins.
  const float cw = (lay.R - lay.L - kPadGap * (cols - 1.0f)) / cols;
  const float ch = (lay.pad_bottom - lay.pad_top - kPadGap * (rows - 1.0f)) / rows;
  d.cell_w = cw;
  d.cell_h = ch;
  ImFont* number_font = font_or(mono_font(ctx.fonts, kNumberSize));
  ImFont* small_mono = font_or(mono_font(ctx.fonts, kSmallSize));
  ImFont* name_font = font_or(ctx.fonts.small);
  // In split mode the keys from the split up play the selected cut: a pad there has no key of its own.
  const double split = std::round(param_value(ctx.store, "split"));
  for (size_t i = 0; i < n; ++i) {
    const Slice& c = cuts[i];
    // The remainder gives the column and the quotient the row: with 20 cuts in 12 columns, pad 14
    // sits in column 2 of row 1, both counted from 0.
    const float px = lay.L + static_cast<float>(i % d.grid.columns) * (cw + kPadGap);
    const float py = lay.pad_top + static_cast<float>(i / d.grid.columns) * (ch + kPadGap);
    const ImVec2 a(px, py), b(px + cw, py + ch);
    const float f = i < st.levels.size() ? st.levels[i] : 0.0f;
    const bool lit = d.highlighted == static_cast<int>(i);
    const WexlPadLook look = wexl_pad_look(f, lit);
    p.fill_rect(a, b, look.fill, kPadRounding);
    if (lit)
      stroke_rect_inside(p, a, b, kAccent, kPadRounding, kLitLine);
    else
      stroke_rect_inside(p, a, b, kEdge, kPadRounding);
    char num[24];
    std::snprintf(num, sizeof num, "%zu", i + 1);
    p.text(number_font, kNumberSize, a.x + kPadTextLeft, a.y + kPadTextDrop, Align::Left, look.number, num);
    // Pads start at note 36, which wexl_note_name writes as C2, and go up a semitone per cut.
    const double key = 36.0 + static_cast<double>(i);
    // In mode 1 every pad has a key. In mode 0 just those below the split do: with a split of 48,
    // pads 0 to 11 can show a name. Mode 2 shows none, and narrow cells leave it out.
    const bool note_name = (key_mode == 1 || (key_mode == 0 && key < split)) && cw >= kNoteNameFrom;
    if (note_name)
      p.text(small_mono, kSmallSize, b.x - kPadTextRight, a.y + kPadTextDrop, Align::Right, look.note,
             wexl_note_name(key));
    if (ch > kNameFrom) {
      const uint32_t colour = look.name;
      if (!c.name.empty())
        p.text(name_font, kNameSize, a.x + kPadTextLeft, b.y - kPadTextDrop, Align::Left, colour, c.name);
      else if (c.pitch)
        p.text(name_font, kNameSize, a.x + kPadTextLeft, b.y - kPadTextDrop, Align::Left, colour,
               wexl_note_name(*c.pitch));
      else
        p.text(name_font, kNameSize, a.x + kPadTextLeft, b.y - kPadTextDrop, Align::Left, colour, "\xC2\xB7");
    }
    if (c.rev)
      p.text(font_or(mono_font(ctx.fonts, kRevSize)), kRevSize, b.x - kPadTextRight, b.y - kPadTextDrop,
             Align::Right, look.note, "REV");
    const Response r = sense_click(widget_id("wexl_pad", st.track.c_str(), static_cast<int>(i)), a, b);
    if (r.hovered) ImGui::SetTooltip("Click to hear (and pick it for the keys). Right-click to reverse it.");
    if (r.clicked) wexl_audition_slice(ctx, i, key_mode);
    if (r.secondary_clicked) {
      Json args = Json::object();
      args["target"] = "plugin";
      args["slice"] = i;
      // Sends the wanted state and not a toggle, worked out from the cut as it is drawn now.
      args["reverse"] = !c.rev;
      panel_command(ctx, "wexl_slice", std::move(args));
    }
    d.pads.emplace_back(a, b);
    d.pad_note_names.push_back(note_name);
    d.pad_number_colour.push_back(look.number);
  }
}

}  // namespace

// Turns a flash level into the pad's colours. The fill moves from the resting colour by kPadLight
// times the level; above 0.5 the writing changes to the background colour to stay readable on the
// bright fill, and this takes priority over the highlight's accent.
WexlPadLook wexl_pad_look(float f, bool highlighted) {
  const float g = kPadLight * f;
  const bool dark = f > 0.5f;
  WexlPadLook l;
  l.fill =
      rgb_word(channel(kPadR + kPadLitR * g), channel(kPadG + kPadLitG * g), channel(kPadB + kPadLitB * g));
  l.number = dark ? kBackground : highlighted ? kAccent : kBright;
  l.note = dark ? kBackground : kDim;
  l.name = dark ? kBackground : kText;
  return l;
}

// Has to run after the track, levels and overview were brought up to date for the frame, since it
// reads them as they are. The border is stroked after the contents so that bands reaching the edge
// do not cover it.
void wexl_overview_and_pads(PanelContext& ctx, Painter& p, WexlPanelState& st, const WexlLayout& lay,
                            int key_mode, size_t selected, double playhead) {
  WexlDrawn& d = st.drawn;
  d.bands.clear();
  d.pads.clear();
  d.pad_note_names.clear();
  d.pad_number_colour.clear();
  d.drop_outline = false;
  // In mode 1 each cut has its own key and no cut is selected for the others, so nothing is
  // highlighted; -1 matches no index. It must be set before the waveform and pads are drawn, as
  // both compare against it.
  d.highlighted = key_mode != 1 && !st.list.slices.empty() ? static_cast<int>(selected) : -1;
  d.overview_min = lay.overview_min;
  d.overview_max = lay.overview_max;
  const ImVec2 a = lay.overview_min, b = lay.overview_max;
  p.fill_rect(a, b, kWell, kWellRounding);
  if (st.overview.empty())
    no_waveform(ctx, p, st, a, b);
  else
    waveform(ctx, p, st, lay, key_mode, selected, playhead);
  stroke_rect_inside(p, a, b, kRule, kWellRounding);
  pads(ctx, p, st, lay, key_mode);
}

}  // namespace vq
