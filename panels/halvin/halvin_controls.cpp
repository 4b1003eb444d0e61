// The Halvin panel's controls: articulation chips, the knob strip with the fretted toggles and string
// lock, the keyboard (with the about box above it) and the fret board.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/halvin/instrument_library.h"
#include "engine/halvin/load_registry.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/halvin/halvin_panel.h"
#include "panels/halvin/halvin_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace halvin_style;            // the palette
using namespace halvin_style::controls;  // the controls' colours and figures

namespace {

// A null face falls back to ImGui's current font, so the drawing and measuring calls below have a
// font to work with even when the wanted face is not there.
ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

// Answers an index into `inst.articulations`, not a chip position. Without a saved text, or when
// the text matches neither an id nor a name, the first playable articulation counts as selected,
// and 0 when the playable list is empty. That 0 need not be a valid index, so check it before
// indexing.
size_t selected_articulation(const LoadedInstrument& inst, const std::optional<std::string>& articulation) {
  // Every id before any name, as the device picks: one articulation's name may be another's id.
  if (articulation) {
    for (size_t i = 0; i < inst.articulations.size(); ++i)
      if (equals_ignoring_ascii_case(inst.articulations[i].id, *articulation)) return i;
    for (size_t i = 0; i < inst.articulations.size(); ++i)
      if (equals_ignoring_ascii_case(inst.articulations[i].name, *articulation)) return i;
  }
  return inst.playable.empty() ? 0 : inst.playable.front();
}

// Works on the pitch class with C as 0: note 61 gives 61 % 12 = 1, a black key, and note 64 gives
// 4, a white one. The note must not be negative, as the remainder would then be negative too and
// match nothing.
bool is_black(int note) {
  const int pc = note % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// `string` counts from 1 at the top row of the fret board. The keyboard passes none, and the
// argument is then left out of the command altogether.
void audition(PanelContext& ctx, int note, std::optional<int> string) {
  Json args{{"track", "plugin"}, {"note", note}};
  if (string) args["string"] = *string;
  args["velocity"] = 96;
  panel_command(ctx, "sampled_audition", std::move(args));
}

// The command carries the articulation's id, not its index. The index may come from the chips or
// from the keyswitch table, so it is checked against the list before use.
void switch_articulation(PanelContext& ctx, const LoadedInstrument& inst, size_t index) {
  if (index >= inst.articulations.size()) return;
  panel_command(ctx, "sampled_articulation",
                Json{{"track", "plugin"}, {"articulation", inst.articulations[index].id}});
}

bool has_kind(const LoadedInstrument& inst, uint8_t kind) {
  return std::any_of(inst.articulations.begin(), inst.articulations.end(),
                     [&](const LoadedArticulation& a) { return a.kind == kind; });
}

}  // namespace

// Reads meter slot 2, where a negative or non-finite value stands for no live articulation. Both
// are ruled out before the cast, because converting them to an unsigned integer is undefined. The
// result is not checked against the articulation count; a caller that indexes with it must do
// that.
std::optional<size_t> halvin_live_articulation(const PanelContext& ctx) {
  if (!ctx.meter) return std::nullopt;
  const float v = ctx.meter->slot(2);
  if (!std::isfinite(v) || v < 0.0f) return std::nullopt;
  return static_cast<size_t>(v);
}

// Draws one chip for each entry of `st.chips`, which take_in fills when an instrument arrives, and
// sends the switch command on a click. `st.instrument` must be set. Two kinds of index meet here:
// `i` is the chip's position, while `st.chips[i].first` is the articulation's index, and the two
// differ once an articulation is not playable.
void halvin_articulation_row(PanelContext& ctx, Painter& p, HalvinPanelState& st,
                             const DeviceSnapshot& snapshot, ImVec4 inner, float top) {
  const LoadedInstrument& inst = *st.instrument;
  const float h = kRowHeight, mid = top + h * 0.5f;
  ImFont* tag = font_or(ctx.fonts.label);
  p.text(tag, kLabelSize, inner.x, mid, Align::Left, kFaint, "ARTICULATION");
  const size_t n = st.chips.size();
  const float left = inner.x + kChipsLeft;
  const float width = std::min(kChipMost * static_cast<float>(n), inner.z - inner.x - kChipsLeft);
  // The divisor is at least 1, so an instrument without playable articulations gives an empty well
  // rather than a division by zero.
  const float chip_w = width / static_cast<float>(std::max<size_t>(n, 1));
  p.fill_rect(ImVec2(left, top), ImVec2(left + width, top + h), kChipWell, kRowRounding);
  (void)snapshot;  // its articulation text was read when the state text changed
  const size_t selected = selected_articulation(inst, st.state_articulation);
  const std::optional<size_t> live = halvin_live_articulation(ctx);
  // A chip position. The live articulation is tried first; the saved one is looked up when nothing
  // is live or when the live one has no chip, as happens if it is not in the playable list.
  std::optional<size_t> lit;
  for (size_t i = 0; i < n && live; ++i)
    if (st.chips[i].first == *live) lit = i;
  for (size_t i = 0; i < n && !lit; ++i)
    if (st.chips[i].first == selected) lit = i;
  const float size = std::clamp(kChipTextShare * h, kChipTextLeast, kChipTextMost);
  for (size_t i = 0; i < n; ++i) {
    const ImVec2 a(left + chip_w * static_cast<float>(i) + kChipInset, top + kChipInset),
        b(left + chip_w * static_cast<float>(i + 1) - kChipInset, top + h - kChipInset);
    // Sensed before the chip is painted, so the hover colour belongs to the same frame as the
    // pointer.
    const Response r = sense_click(widget_id("sm_art", "plugin", static_cast<int>(i)), a, b);
    uint32_t label = kChipText;
    if (lit && *lit == i) {
      p.fill_rect(a, b, lerp_color(kChipHover, kHalvinAccent, kLitFill), kChipRounding);
      stroke_rect_inside(p, a, b, lerp_color(kChipEdge, kHalvinAccent, kLitEdge), kChipRounding);
      label = lerp_color(kHalvinAccent, kWhite, kLitText);
    } else if (r.hovered) {
      p.fill_rect(a, b, kChipHover, kChipRounding);
      label = kChipHoverText;
    }
    p.text(font_or(ctx.fonts.body), size, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, label,
           st.chips[i].second);
    st.drawn.chips.emplace_back(a, b);
    if (r.clicked && !(lit && *lit == i)) switch_articulation(ctx, inst, st.chips[i].first);
  }
  stroke_rect_inside(p, ImVec2(left, top), ImVec2(left + width, top + h), kChipEdge, kRowRounding);
  // Shown when a keyswitch has moved the sound away from the saved articulation. The bound on
  // `*live` keeps a meter value beyond the articulation list from raising the tag.
  if (live && *live != selected && *live < inst.articulations.size())
    p.text(tag, kLabelSize, left + width + kSwitchedGap, mid, Align::Left, kHalvinAccent, "KEYSWITCHED");
}

// Picks the knobs this instrument can use, centres them in one or two rows between `left` and
// `right`, and for a fretted instrument adds the toggles and the string lock underneath. `S` is
// the knob size, and `inner_right` is the edge the string lock may not cross.
void halvin_knob_strip(PanelContext& ctx, Painter& p, HalvinPanelState& st, float left, float right,
                       float top, float S, float inner_right) {
  const LoadedInstrument& inst = *st.instrument;
  const bool fretted = inst.string_count > 0;
  const bool wide = right - left >= kWideFrom;
  struct Knob {
    std::string_view name, label, narrow;
    bool shown;
  };
  // The last column decides whether a knob appears: slide needs strings, the two noise knobs need
  // articulations of the matching kind, and the blend needs at least two outputs. The first five
  // are shown for any instrument.
  const Knob all[] = {
      {"level_db", "Level", "Level", true},
      {"tone", "Tone", "Tone", true},
      {"release_ms", "Release", "Release", true},
      {"vel_curve", "Velocity", "Velocity", true},
      {"humanize", "Humanize", "Humanize", true},
      {"slide_ms", "Slide", "Slide", fretted},
      {"fret_noise", "Fret noise", "Fret nz", fretted && has_kind(inst, kKindNoise)},
      {"release_noise", "Release noise", "Rel. nz", has_kind(inst, kKindRelease)},
      {"blend", "Output blend", "Blend", inst.output_count >= 2},
  };
  std::array<const Knob*, std::size(all)> shown{};
  size_t k = 0;
  for (const Knob& knob : all)
    if (knob.shown) shown[k++] = &knob;
  const float ws = right - left;
  float y = top;
  const auto row = [&](size_t from, size_t count, float cy) {
    // Cells share the width evenly until they reach knob size plus spacing, then stop growing, and
    // the row is centred. With three knobs the centres fall at the middle minus c, the middle, and
    // the middle plus c.
    const float c = std::min(ws / static_cast<float>(std::max<size_t>(count, 1)), S + kKnobSpacing);
    for (size_t i = 0; i < count; ++i) {
      const Knob& k = *shown[from + i];
      const float cx =
          (left + right) * 0.5f - c * static_cast<float>(count) * 0.5f + (static_cast<float>(i) + 0.5f) * c;
      param_knob(ctx, cx, cy, S, k.name, wide ? k.label : k.narrow, kHalvinAccent);
    }
  };
  if (ws >= kOneRowFrom) {
    row(0, k, y + S * 0.5f + kKnobDrop);
  } else {
    // The first row takes the odd knob: seven knobs split into 4 and 3.
    const size_t first = (k + 1) / 2;
    row(0, first, y + S * 0.5f + kKnobDrop);
    row(first, k - first, y + S + kRowExtra + S * 0.5f + kKnobDrop);
    // Moves the base line down by one row, so the toggles placed from `y` below clear the second
    // row of knobs.
    y += S + kRowExtra;
  }
  if (!fretted) return;
  const float rt = y + S + kTogglesTop, rb = rt + kTogglesHeight;
  (void)param_toggle(ctx, ImVec2(left, rt), ImVec2(left + kLegatoWidth, rb), "legato", "Legato",
                     kHalvinAccent);
  (void)param_toggle(ctx, ImVec2(left + kChannelsLeft, rt), ImVec2(left + kChannelsRight, rb), "chan_strings",
                     "String / channel", kHalvinAccent);
  const ImVec4 tag = p.text(font_or(ctx.fonts.label), kLabelSize, left + kStringLeft, (rt + rb) * 0.5f,
                            Align::Left, kFaint, "STRING");
  // The text call answers the drawn rectangle, and its right edge is where the segments begin, so
  // the spacing follows the font in use.
  const float s0 = tag.z + kStringGap;
  const float s1 = std::min(s0 + kLockCell * static_cast<float>(st.string_lock_labels.size()), inner_right);
  // With too little width left the string lock is left out for this frame; its parameter keeps its
  // value.
  if (s1 - s0 > kLockLeast) {
    // The parameter value is the segment's index: 0 is Auto, and 1 upwards are the strings in the
    // order of the labels. Negative values are mapped to 0 before the cast, since a negative
    // double has no defined unsigned conversion.
    const double v = std::round(param_value(ctx.store, "string_lock"));
    const size_t selected = v < 0.0 ? 0 : static_cast<size_t>(v);
    // A view into the panel state, not a copy. take_in makes at most nine labels, Auto and eight
    // strings.
    const std::span<const std::string> labels(st.string_lock_labels.data(),
                                              std::min<size_t>(st.string_lock_labels.size(), 64));
    if (const auto picked =
            segmented(ctx, ImVec2(s0, rt), ImVec2(s1, rb), widget_id("seg", "plugin", "string_lock"), labels,
                      selected, kHalvinAccent))
      set_param_value(ctx, "string_lock", static_cast<double>(*picked));
  }
}

// Splits the rectangle `c`: the keys take a strip of height K at the bottom, and the rest goes to
// the fret board or, for an instrument without strings, to the about text. Needs `st.instrument`
// and the key window that take_in has set. White keys are painted before black ones, because the
// black keys overlap them.
void halvin_keyboard(PanelContext& ctx, Painter& p, HalvinPanelState& st, ImVec4 c, bool narrow) {
  const LoadedInstrument& inst = *st.instrument;
  const bool fretted = inst.string_count > 0;
  const float hc = c.w - c.y;
  const float K =
      fretted ? (narrow ? std::clamp(hc * kNarrowFrettedKeysShare, kNarrowFrettedKeysLeast, kFrettedKeysMost)
                        : std::clamp(hc * kFrettedKeysShare, kFrettedKeysLeast, kFrettedKeysMost))
              : std::clamp(hc * kKeysShare, kKeysLeast, kKeysMost);
  if (fretted) {
    halvin_fret_board(ctx, p, st, c, K);
  } else {
    const ImVec2 a(c.x, c.y), b(c.z, c.w - K - kKeysGap);
    // On a low panel the keys leave no height for the box, and then it is skipped.
    if (b.y > a.y) {
      p.fill_rect(a, b, kWell, kBoxRounding);
      stroke_rect_inside(p, a, b, kLine, kBoxRounding);
      const std::string& about = inst.manifest.about;
      const float wrap = std::max(c.z - c.x - kAboutInsets, kAboutLeast);
      ImFont* font = font_or(ctx.fonts.body);
      // The last line may start inside the box and run past its lower edge; the clip cuts it
      // there. Passing true intersects the clip with the one already in force.
      p.list()->PushClipRect(a, b, true);
      // Line height 1.42 times the size: wrapped lines are laid out one by one.
      const char* s = about.data();
      const char* end = about.data() + about.size();
      float y = c.y + kAboutInset;
      while (s < end && y < b.y) {
        // This ImGui call takes a scale rather than a size, hence the division by the font's own
        // size.
        const char* brk = font->CalcWordWrapPositionA(kAboutSize / font->FontSize, s, end, wrap);
        // When not even one character fits, the wrap position is the start itself. Stepping one
        // byte on keeps the loop moving.
        if (brk == s) brk = s + 1;
        const char* line_end = brk;
        // A newline inside the wrapped stretch ends the line early. The line is drawn without it
        // and reading resumes after it, so two newlines in a row leave one blank line.
        if (const char* nl = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(brk - s))))
          line_end = nl, brk = nl + 1;
        p.list()->AddText(font, kAboutSize, ImVec2(c.x + kAboutInset, y), straight_alpha(kDim), s, line_end);
        y += kAboutSize * kAboutLine;
        // Spaces after the break are skipped, so a wrapped line starts flush with the left edge.
        s = brk;
        while (s < end && *s == ' ') ++s;
      }
      p.list()->PopClipRect();
    }
  }
  const ImVec2 kmin(c.x, c.w - K), kmax(c.z, c.w);
  st.drawn.keys_min = kmin;
  st.drawn.keys_max = kmax;
  p.fill_rect(kmin, kmax, kWell, kKeysRounding);
  const int lo = st.keys_lo, hi = st.keys_hi;
  int white_count = 0;
  // The white keys share the width and the black ones take none of their own. A window from 36 to
  // 95 is five octaves, so 35 white keys.
  for (int n = lo; n <= hi; ++n) white_count += is_black(n) ? 0 : 1;
  const float w = (c.z - c.x) / static_cast<float>(std::max(white_count, 1));
  const std::optional<size_t> live_raw = halvin_live_articulation(ctx);
  // For the key colours, no live articulation is treated as index 0. The click handling further
  // down uses `live_raw`, which still tells none from 0.
  const size_t live = live_raw.value_or(0);
  const auto switch_of = [&](int note) -> std::optional<size_t> {
    for (const auto& [n, a] : st.keyswitches)
      if (n == note) return a;
    return std::nullopt;
  };
  const auto in_range = [&](int n) { return n >= inst.manifest.range[0] && n <= inst.manifest.range[1]; };
  ImFont* mono = font_or(ctx.fonts.mono_small ? ctx.fonts.mono_small : ctx.fonts.body);
  int j = 0;
  for (int n = lo; n <= hi; ++n) {
    if (is_black(n)) continue;
    uint32_t base = kKeyOut;
    // A keyswitch colour wins over the range colour, so a switch that lies inside the playable
    // range still shows as a switch.
    if (const auto sw = switch_of(n))
      base = *sw == live ? lerp_color(kSwitchLive, kHalvinAccent, kSwitchLiveTint)
                         : lerp_color(kSwitch, kHalvinAccent, kSwitchTint);
    else if (in_range(n))
      base = kKeyIn;
    const float x0 = c.x + static_cast<float>(j) * w + kKeyGap,
                x1 = c.x + static_cast<float>(j + 1) * w - kKeyGap;
    // The smoothed note level, from 0 to 1, is the blend weight: a silent key keeps its base
    // colour and a full level shows the accent.
    p.fill_rect(ImVec2(x0, kmin.y), ImVec2(x1, kmax.y), lerp_color(base, kHalvinAccent, st.note_levels[n]),
                kKeyRounding);
    if (w >= kOctaveFrom && n % 12 == 0)
      p.text(mono, kOctaveSize, (x0 + x1) * 0.5f, kmax.y - kOctaveRise, Align::Center, kOctaveText,
             halvin_note_name(n));
    ++j;
  }
  j = 0;
  for (int n = lo; n <= hi; ++n) {
    if (is_black(n)) {
      uint32_t base = kBlackOut;
      if (switch_of(n))
        base = lerp_color(kBlackSwitch, kHalvinAccent, kBlackSwitchTint);
      else if (in_range(n))
        base = kBlackIn;
      // `j` counts the white keys passed so far, which puts the black key's centre on the boundary
      // between its neighbours. From a window start at 36, note 36 raises j to 1 and note 37 is
      // centred at c.x + w.
      const float edge = c.x + static_cast<float>(j) * w;
      p.fill_rect(ImVec2(edge - kBlackHalf * w, kmin.y),
                  ImVec2(edge + kBlackHalf * w, kmin.y + kBlackShare * K),
                  lerp_color(base, kHalvinAccent, st.note_levels[n]), kKeyRounding);
    } else {
      ++j;
    }
  }
  stroke_rect_inside(p, kmin, kmax, kLine, kKeysRounding);
  // The whole keyboard is one click area, and the key is worked out from the pointer's x.
  const Response r = sense_click(widget_id("sm_keys", "plugin", 0), kmin, kmax);
  if (r.hovered)
    ImGui::SetTooltip("%s", st.keyswitches.empty()
                                ? "Playable range lit"
                                : "Tinted keys are keyswitches: playing one switches articulation");
  if (!r.clicked) return;
  // The pointer's distance from the left edge in white-key widths: a click 2.6 widths in gives 2,
  // the third white key, which is E when the window starts at a C. The loop below turns that count
  // back into a note.
  const int jj = static_cast<int>(std::floor((ImGui::GetIO().MousePos.x - c.x) / w));
  if (jj < 0) return;
  int k = 0;
  for (int n = lo; n <= hi; ++n) {
    if (is_black(n)) continue;
    if (k++ != jj) continue;
    if (const auto sw = switch_of(n)) {
      // Already sounding and saved: a command would only rebuild the device under the held notes.
      if (live_raw != sw || selected_articulation(inst, st.state_articulation) != *sw)
        switch_articulation(ctx, inst, *sw);
    } else if (in_range(n))
      audition(ctx, n, std::nullopt);
    return;
  }
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid and drawing a label allocates nothing. Notes outside 0 to 127 are clamped: 130 gives
// the name of 127.
const std::string& halvin_note_name(int note) {
  static const std::array<std::string, 128> names = [] {
    std::array<std::string, 128> n;
    for (int i = 0; i < 128; ++i) n[static_cast<size_t>(i)] = note_name(i);
    return n;
  }();
  return names[static_cast<size_t>(std::clamp(note, 0, 127))];
}

// Fills `x` with frets + 1 positions, from x[0] at the nut to the last fret at nut + length; with
// no frets only the nut remains. Spacing narrows up the neck as on a real one, softened or
// sharpened by the compression factor. At a factor of 1 with 24 frets, fret 12 would lie at (1 -
// 0.5) / (1 - 0.25), two thirds of the length.
void halvin_fret_positions(float nut, float length, int frets, std::vector<float>& x) {
  x.assign(static_cast<size_t>(std::max(frets, 0)) + 1, nut);
  if (frets <= 0) return;
  // The unscaled distance to the last fret. Dividing by it makes the frets fill the given length
  // exactly, whatever their number.
  const double whole = 1.0 - std::pow(2.0, -kFretCompression * frets / 12.0);
  for (int f = 0; f <= frets; ++f)
    x[static_cast<size_t>(f)] =
        nut + static_cast<float>(length * (1.0 - std::pow(2.0, -kFretCompression * f / 12.0)) / whole);
}

// Draws the neck in layers, each over the one before: wood, inlays, hand position, frets, nut,
// strings and the notes being played. The strings have to come after the hand tint, which would
// otherwise cover them. A click at the end is turned into a string and a fret.
void halvin_fret_board(PanelContext& ctx, Painter& p, HalvinPanelState& st, ImVec4 c, float K) {
  const LoadedInstrument& inst = *st.instrument;
  const float T = c.y, bb = c.w - K - kKeysGap;
  // Returns before the neck rectangle is recorded, so on a panel this low it stays at the zero
  // size halvin_panel gave it.
  if (bb - T < kBoardLeast) return;
  // At most eight strings are drawn, the number that smooth_activity follows.
  const int n = static_cast<int>(std::min<uint64_t>(inst.string_count, 8));
  const int F = inst.frets;
  p.fill_rect(ImVec2(c.x, T), ImVec2(c.z, bb), kWell, kBoxRounding);
  const ImVec2 nmin(c.x + kNeckLeft, T), nmax(c.z - kNeckRight, bb - kNeckFoot);
  st.drawn.neck_min = nmin;
  st.drawn.neck_max = nmax;
  p.fill_rect(nmin, nmax, st.wood);
  const float wn = nmax.x - nmin.x, hn = nmax.y - nmin.y;
  const float o = std::clamp(wn / static_cast<float>(F + 2), kOpenLeast, kOpenMost);
  const float N = nmin.x + o;
  // The vector is kept in the panel state, so its storage is reused from frame to frame.
  halvin_fret_positions(N, wn - o, F, st.fret_x);
  const std::vector<float>& x = st.fret_x;
  const float s = hn / static_cast<float>(std::max(n, 1));
  // The middle of the space where a finger goes for fret f. Fret 0 is the open column left of the
  // nut; fret 5 lies between x[4] and x[5].
  const auto fret_mid = [&](int f) { return f == 0 ? (nmin.x + N) * 0.5f : (x[f - 1] + x[f]) * 0.5f; };
  static constexpr int kInlays[] = {3, 5, 7, 9, 12, 15, 17, 19, 21, 24};
  for (int m : kInlays) {
    // `x` ends at index F, so an inlay beyond the last fret must be skipped before its position is
    // read.
    if (m > F) continue;
    const float cx = (x[m - 1] + x[m]) * 0.5f;
    const float rad = std::clamp(kInlayShare * (x[m] - x[m - 1]), kInlayLeast, kInlayMost);
    if (m == 12 || m == 24) {
      p.list()->AddCircleFilled(ImVec2(cx, nmin.y + kDoubleInlayHigh * hn), rad, straight_alpha(kInlay));
      p.list()->AddCircleFilled(ImVec2(cx, nmin.y + kDoubleInlayLow * hn), rad, straight_alpha(kInlay));
    } else {
      p.list()->AddCircleFilled(ImVec2(cx, nmin.y + kInlayMiddle * hn), rad, straight_alpha(kInlay));
    }
  }
  const float hand = ctx.meter ? ctx.meter->slot(4) : 0.0f;
  if (std::isfinite(hand) && hand >= 1.0f && F >= 1) {
    // A hand at fret 5 tints from x[4] to x[5 + kHandFrets], or to the last fret if that comes
    // first. The check on `h` that follows keeps a hand position beyond the neck from reading past
    // the end of `x`.
    const int h = std::max(static_cast<int>(std::lround(hand)), 1);
    const int e = std::min(static_cast<int>(std::lround(hand)) + kHandFrets, F);
    if (h <= F) {
      p.fill_rect(ImVec2(x[h - 1], nmin.y), ImVec2(x[e], nmax.y),
                  lerp_color(st.wood, kHalvinAccent, kHandTint));
      if (s >= kHandLabelFrom)
        p.text(font_or(ctx.fonts.label), kLabelSize, x[h - 1] + kHandLabelLeft, nmin.y + kHandLabelDrop,
               Align::Left, lerp_color(kFaint, kHalvinAccent, kHandTextTint), "HAND");
    }
  }
  for (int f = 1; f <= F; ++f) {
    // A centre half a pixel off the grid makes a line one pixel wide cover one whole column
    // instead of blurring over two.
    const float fx = std::round(x[f]) + 0.5f;
    const float fw = f % 12 == 0 ? kOctaveFret : kFretWidth;
    p.fill_rect(ImVec2(fx - fw * 0.5f, nmin.y), ImVec2(fx + fw * 0.5f, nmax.y), kFret);
  }
  p.fill_rect(ImVec2(N - kNutHalf, nmin.y), ImVec2(N + kNutHalf, nmax.y), kNut);
  ImFont* body = font_or(ctx.fonts.body);
  const float num_y = nmax.y + kNumberDrop;
  p.text(body, kNumberSize, fret_mid(0), num_y, Align::Center, kFaint,
         st.fret_labels.empty() ? "0" : st.fret_labels[0]);
  for (int f = 1; f <= F && static_cast<size_t>(f) < st.fret_labels.size(); ++f) {
    const bool marked = std::find(std::begin(kInlays), std::end(kInlays), f) != std::end(kInlays);
    p.text(body, kNumberSize, fret_mid(f), num_y, Align::Center, marked ? kDim : kFaint, st.fret_labels[f]);
  }
  for (int i = 0; i < n; ++i) {
    // The first open note is drawn at the bottom. On six strings i = 0 goes to row 5 and i = 5 to
    // row 0, and since the width grows with the row, the bottom string is the thickest.
    const int r = n - 1 - i;
    const float y = std::round(T + (static_cast<float>(r) + 0.5f) * s) + 0.5f;
    const float width =
        kThinString + kStringSpread * static_cast<float>(r) / static_cast<float>(std::max(n - 1, 1));
    p.fill_rect(ImVec2(nmin.x, y - width * 0.5f), ImVec2(nmax.x, y + width * 0.5f), kString);
    if (static_cast<size_t>(i) < st.string_names.size()) {
      // Weight 600 from the semibold face, which holds ASCII only.
      const std::string& name = st.string_names[i];
      const bool ascii =
          std::all_of(name.begin(), name.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
      p.text(ascii && ctx.fonts.mark ? ctx.fonts.mark : body,
             std::clamp(kNameShare * s, kNameLeast, kNameMost), c.x + kNameLeft, y, Align::Left, kText, name);
    }
    const int open = inst.open_notes[i];
    if (s >= kOpenNoteFrom)
      p.text(body, kNumberSize, nmin.x - kOpenNoteRight, y, Align::Right, kFaint, halvin_note_name(open));
    const float v = st.string_levels[i];
    // smooth_activity keeps the last fret after a note ends, so its mark fades where it was played
    // until the level drops under this threshold.
    if (v > kLevelLeast && st.string_frets[i] >= 0) {
      // Capped at the last fret because `f` indexes `x` here and in fret_mid.
      const int f = std::min(st.string_frets[i], F);
      const float from = f == 0 ? N : x[f];
      const float lit_w = width + kLitWiden;
      p.fill_rect(ImVec2(from, y - lit_w * 0.5f), ImVec2(nmax.x, y + lit_w * 0.5f),
                  lerp_color(kString, kHalvinAccent, v));
      const float rad = std::clamp(kPlayedShare * s, kPlayedLeast, kPlayedMost);
      const ImVec2 dot(fret_mid(f), y);
      p.list()->AddCircleFilled(
          dot, rad, straight_alpha(lerp_color(st.wood, kHalvinAccent, kDotLeast + kDotRange * v)));
      p.list()->AddCircle(dot, rad, straight_alpha(lerp_color(kDotEdge, kHalvinAccent, kDotEdgeTint)), 0,
                          kLineWidth);
      p.text(body, std::clamp(kPlayedTextShare * rad, kPlayedTextLeast, kPlayedTextMost), dot.x, dot.y,
             Align::Center, kDotText, halvin_note_name(open + f));
    }
  }
  const Response resp = sense_click(widget_id("sm_board", "plugin", 0), nmin, nmax);
  if (resp.hovered) ImGui::SetTooltip("Click a fret to hear the note on that string");
  if (!resp.clicked || n == 0) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The clamp covers a click on the lower edge, where the division can give n.
  const int row = std::clamp(static_cast<int>(std::floor((m.y - T) / s)), 0, n - 1);
  std::optional<int> fret;
  // The spans include their left edge but not their right one, so they do not overlap and a click
  // on a fret line belongs to the space to its right.
  if (m.x >= nmin.x && m.x < N) fret = 0;
  for (int f = 1; f <= F && !fret; ++f)
    if (m.x >= x[f - 1] && m.x < x[f]) fret = f;
  if (!fret) return;
  // Rows count from the top and `open_notes` from the bottom. With six strings, a click in the
  // second row at fret 3 plays open_notes[4] + 3 on string 2. take_in numbers the string lock
  // labels the same way, and the two must stay in step.
  audition(ctx, inst.open_notes[n - 1 - row] + *fret, row + 1);
}

}  // namespace vq
