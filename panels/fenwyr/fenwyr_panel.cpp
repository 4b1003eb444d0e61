// The chord tool's editor: chord data, live values, the header and the pads and keys.
// Index of sections:
// [SECTION] Cards and texts    (the section card, colours, note names, chord roles, fitted text,
//                              audition sends)
// [SECTION] Header             (set arrows and box, the mode switch, key and scale)
// [SECTION] Pads and keys      (the pad row, the keys section, parameter strips, the sound cards)
// [SECTION] Set browser        (search, mood chips, genre column and the chord-set cards)
// [SECTION] Readings           (knob indexes and texts, the chord view rebuilt from the snapshot)
// [SECTION] The panel          (the frame, and letting go of a held audition)
#include "panels/fenwyr/fenwyr_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/performance.h"
#include "engine/fenwyr/rhythms.h"
#include "engine/util/saturate.h"
#include "engine/util/siphash.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/draw/painter.h"
#include "panels/fenwyr/fenwyr_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace fenwyr_style::panel;  // the panel's colours and figures

// [SECTION] Cards and texts

ImVec4 fenwyr_section_card(Painter& p, ImFont* label, ImVec2 min, ImVec2 max, std::string_view caption,
                           uint32_t accent) {
  // The fill goes first so the edge lies on top of it.
  p.fill_rect(min, max, kSectionFill, kSectionRounding);
  p.list()->AddRect(min, max, straight_alpha(kEdge), kSectionRounding);
  if (!caption.empty()) {
    p.fill_rect(ImVec2(min.x + kTabLeft, min.y + kTabTop), ImVec2(min.x + kTabRight, min.y + kTabBottom),
                accent, kTabRounding);
    if (label)
      p.text(label, kCaptionSize, min.x + kSectionCaptionLeft, min.y + kSectionCaptionMiddle, Align::Left,
             kDim, caption);
  }
  // The card's inner area as x0, y0, x1, y1. It is the same with or without a caption, so a layout
  // placed in it does not shift when the caption is empty.
  return ImVec4(min.x + kCardInset, min.y + kContentTop, max.x - kCardInset, max.y - kContentBottom);
}

namespace {

// Indexed by pitch class, with C at 0: the header passes st.tonic in as the dropdown's index and
// sends the chosen entry as the key. This list and kNoteNames differ only at index 1, Db against
// C#.
constexpr std::array<const char*, 12> kKeyNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                   "F#", "G",  "Ab", "A",  "Bb", "B"};
constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                    "F#", "G",  "Ab", "A",  "Bb", "B"};

// Names a note with 60 as C4: 60 % 12 is 0, "C", and 60 / 12 - 1 is 4. `n` must not be negative,
// since the remainder is used as an array index.
std::string note_name(int n) {
  return std::string(kNoteNames[static_cast<size_t>(n % 12)]) + std::to_string(n / 12 - 1);
}

// Maps a chord's role word to the colour of its dot on the pad. A word not listed here, an empty
// one included, gets the faint colour.
uint32_t role_colour(const std::string& role) {
  if (role == "borrowed") return kAccent;
  if (role == "secondary") return kSecondary;
  if (role == "passing") return kColourAccent;
  if (role == "chromatic") return kChromatic;
  return kFaint;
}

// One line of text, shrunk by half points down to `smallest` to fit, else elided.
void fit_text(Painter& p, ImFont* font, ImVec2 at, Align align, const std::string& text, float size,
              float smallest, float width, uint32_t colour) {
  // With no font there is nothing to measure, so nothing is drawn.
  if (font == nullptr) return;
  while (size > smallest && font->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str()).x > width) size -= kFitStep;
  if (font->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str()).x <= width) {
    p.text(font, size, at.x, at.y, align, colour, text);
    return;
  }
  // paint_text_elided takes a box, not an anchor, so the left edge is worked out from the
  // alignment. For an anchor at 100 and a width of 40 the box starts at 80 when centred, at 60
  // when right-aligned and at 100 when left-aligned.
  const float left = align == Align::Center  ? at.x - width * 0.5f
                     : align == Align::Right ? at.x - width
                                             : at.x;
  paint_text_elided(p, font, ImVec2(left, at.y - (size + kElideLeading) * 0.5f),
                    ImVec2(left + width, at.y + (size + kElideLeading) * 0.5f), text, size, colour);
}

ImVec4 section_card(Painter& p, ImFont* label, ImVec2 min, ImVec2 max, std::string_view caption,
                    uint32_t accent) {
  return fenwyr_section_card(p, label, min, max, caption, accent);
}

// Sends one start or stop of a chord. Velocity goes along only with a start. The callers keep
// st.held_slot in step, so that each start is matched by a stop for the same slot.
void send_audition(PanelContext& ctx, size_t slot, bool on) {
  Json args = {{"track", "plugin"}, {"slot", slot}, {"on", on}};
  if (on) args["velocity"] = 100;
  panel_command(ctx, "fenwyr_audition", std::move(args));
}

// The press-and-hold rule of one pad or key showing `slot`.
void audition_slot(PanelContext& ctx, const Response& r, FenwyrPanelState& st, size_t slot) {
  // Runs every frame for every drawn pad and key, so commands go out only when the state changes.
  // st.held_slot names the chord being heard and st.held_by the widget that started it; both are
  // needed because a pad and a key can show the same slot.
  if (r.dragged) {
    // The hold goes on: nothing is sent again.
    if (st.held_slot == slot && st.held_by == r.id) return;
    if (st.held_slot && st.held_by != r.id) {
      if (st.held_slot == slot) return;  // another widget of the same slot holds it
      // A different widget was pressed while another slot still sounds. The old chord is stopped
      // before the new one starts, so at most one slot is held.
      send_audition(ctx, *st.held_slot, false);
      st.held_slot.reset();
    }
    if (!st.held_slot) {
      st.held_slot = slot;
      st.held_by = r.id;
      send_audition(ctx, slot, true);
    }
  } else if (st.held_slot == slot && st.held_by == r.id) {
    // Only the widget that began the hold may end it. Other widgets showing this slot also come by
    // undragged in every frame, and without the id check they would cut the chord short.
    st.held_slot.reset();
    st.held_by = 0;
    send_audition(ctx, slot, false);
  }
}

// [SECTION] Header

void header(PanelContext& ctx, FenwyrPanelState& st, float L, float T, float R) {
  Painter p(ImGui::GetWindowDrawList());
  const float xl = L + kMargin, xr = R - kMargin, W = xr - xl;
  // The label font is optional and falls back to the body font. The body font is tested separately
  // where text is drawn with it directly.
  ImFont* label = ctx.fonts.label ? ctx.fonts.label : ctx.fonts.body;
  ImFont* body = ctx.fonts.body;
  // The mark, drawn: a gold tile with a stack of three chord bars, shortest on top.
  p.fill_rect(ImVec2(xl, T + kMarkTop), ImVec2(xl + kMarkSize, T + kMarkBottom), kGold, kMarkRounding);
  // Bar i starts kBarPitch lower and is kBarGrowth wider than the one before.
  for (int i = 0; i < 3; ++i) {
    const float y = T + kBarsTop + kBarPitch * static_cast<float>(i),
                w = kBarShortest + kBarGrowth * static_cast<float>(i);
    p.fill_rect(ImVec2(xl + kBarLeft, y), ImVec2(xl + kBarLeft + w, y + kBarHeight), kMarkBars, kBarRounding);
  }
  p.list()->AddCircleFilled(ImVec2(xl + kDotLeft, T + kDotTop), kDotRadius, straight_alpha(kMarkBars));

  // Set stepper.
  for (int i = 0; i < 2; ++i) {
    const ImVec2 a(L + kStepperLeft + kStepperPitch * i, T + kStepperTop),
        b(a.x + kStepperWidth, a.y + kStepperHeight);
    const Response r = sense_click(widget_id("fw_step", "plugin", i), a, b);
    chip(ctx, a, b, r, i == 0 ? "\u2039" : "\u203a", false, kGold);
    if (r.hovered) ImGui::SetTooltip("%s", i == 0 ? "Previous chord set" : "Next chord set");
    if (r.clicked) {
      const std::vector<ChordSet>& sets = chord_sets();
      // Stays 0 when st.set_key matches no set in the library, so either arrow then goes to the
      // first set. The library must not be empty, since sets[target] is read below.
      size_t target = 0;
      // Finds the current set by its folded name, the form st.set_key is kept in, and steps with
      // wrap-around. With 10 sets, previous from 0 is (0 + 9) % 10 = 9 and next from 9 is 0. The
      // size is added before 1 is taken off because size_t can't go below zero.
      for (size_t k = 0; k < sets.size(); ++k) {
        if (fenwyr::fold_name(sets[k].name) == st.set_key) {
          target = i == 0 ? (k + sets.size() - 1) % sets.size() : (k + 1) % sets.size();
          break;
        }
      }
      // Only the command is sent. The name and chords shown change when a later snapshot with the
      // new set passes through fenwyr_chord_view_rebuild.
      panel_command(ctx, "fenwyr_set", Json{{"track", "plugin"}, {"set", sets[target].name}});
    }
  }

  // Set box.
  const float x0 = L + kSetBoxLeft;
  // Three limits, and the last one wins: a share of the width between two bounds, then no further
  // than the controls on the right allow, then at least kSetBoxSmallest, even where that leaves
  // less room for them.
  float w = std::clamp(kSetBoxShare * W, kSetBoxLeast, kSetBoxMost);
  w = std::min(w, xr - (W >= kWideFrom ? kWideRightRoom : kNarrowRightRoom) - x0 - kSetBoxGap);
  w = std::max(w, kSetBoxSmallest);
  const Response box = sense_click(widget_id("fw_setbox", "plugin", 0), ImVec2(x0, T + kBoxTop),
                                   ImVec2(x0 + w, T + kBoxBottom));
  p.fill_rect(ImVec2(x0, T + kBoxTop), ImVec2(x0 + w, T + kBoxBottom),
              st.browser_open ? kSetBoxOpen
              : box.hovered   ? kFaceHover
                              : kFace,
              kBoxRounding);
  p.list()->AddRect(ImVec2(x0, T + kBoxTop), ImVec2(x0 + w, T + kBoxBottom), straight_alpha(kEdge),
                    kBoxRounding);
  if (body)
    paint_text_elided(p, body, ImVec2(x0 + kSetNameLeft, T + kBoxTop),
                      ImVec2(x0 + w - kSetNameRight, T + kBoxBottom), st.set_name, kSetNameSize, kText);
  if (box.hovered) ImGui::SetTooltip("Browse chord sets by genre and mood");
  // The header is drawn before fenwyr_panel looks at browser_open, so the browser opens or closes
  // in the frame of the click.
  if (box.clicked) st.browser_open = !st.browser_open;
  const float cx = x0 + w - kArrowRight, cy = T + kArrowMiddle;
  p.list()->AddTriangleFilled(ImVec2(cx - kArrowHalf, cy - kArrowTop),
                              ImVec2(cx + kArrowHalf, cy - kArrowTop), ImVec2(cx, cy + kArrowTip),
                              straight_alpha(kDim));

  // Mode, scale and key.
  static const std::vector<std::string> kModes = {"Chords", "Scale lock"};
  // The parameter is a number; anything above 0.5 counts as "Scale lock", index 1 in kModes.
  const size_t mode = param_value(ctx.store, "mode") > 0.5 ? 1 : 0;
  if (const auto m = segmented(ctx, ImVec2(xr - kModeWidth, T + kControlTop), ImVec2(xr, T + kControlBottom),
                               widget_id("fw_mode", "plugin", 0), kModes, mode, kAccent)) {
    apply_json_params(ctx, Json{{"mode", *m}}, std::nullopt);
  }
  // segmented() gives back only a choice, so hovering is tested on its rectangle here. The false
  // leaves the current clip rectangle out of the test.
  if (ImGui::IsMouseHoveringRect(ImVec2(xr - kModeWidth, T + kControlTop), ImVec2(xr, T + kControlBottom),
                                 false))
    ImGui::SetTooltip(
        "Chords: keys play chords. Scale lock: no chords; every note (a melody) snaps into the key.");
  // Built once, in the order of SCALES. The dropdown's index is used on both lists: the display
  // text is shown, and the matching `name` is what the command carries.
  static const std::vector<std::string> kScaleLabels = [] {
    std::vector<std::string> v;
    for (const Scale& s : SCALES) v.emplace_back(s.display);
    return v;
  }();
  if (const auto s = dropdown(ctx, ImVec2(xr - kScaleLeft, T + kControlTop),
                              ImVec2(xr - kScaleRight, T + kControlBottom),
                              widget_id("fw_scale", "plugin", 0), kScaleLabels, st.scale)) {
    panel_command(ctx, "fenwyr_set", Json{{"track", "plugin"}, {"scale", std::string(SCALES[*s].name)}});
  }
  // The list is in pitch class order, so st.tonic serves directly as the selected index.
  static const std::vector<std::string> kKeys(kKeyNames.begin(), kKeyNames.end());
  if (const auto k =
          dropdown(ctx, ImVec2(xr - kKeyLeft, T + kControlTop), ImVec2(xr - kKeyRight, T + kControlBottom),
                   widget_id("fw_key", "plugin", 0), kKeys, st.tonic)) {
    panel_command(ctx, "fenwyr_set", Json{{"track", "plugin"}, {"key", kKeys[*k]}});
  }
  // In a narrow panel the KEY caption is not drawn and this stays at the right edge, which leaves
  // kGenreEnd to set the limit below. In a wide one it becomes the caption's left edge, taken from
  // the rectangle that text() returns.
  float key_left = xr;
  if (W >= kWideFrom)
    key_left =
        p.text(label, kCaptionSize, xr - kKeyCaptionRight, T + kArrowMiddle, Align::Right, kFaint, "KEY").x;

  // Genre, moods and about between the set box and the key, ending a gap before the key's caption.
  const float a = x0 + w + kGenreGap, b = std::min(xr - kGenreEnd, key_left - kMoodsGap);
  // Room decides what is shown: below kGenreLeast nothing, then the genre, and from kMoodsLeast on
  // the moods and description as well.
  if (b - a > kGenreLeast) {
    std::string genre = st.set_genre;
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(genre.begin(), genre.end(), genre.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const ImVec4 g = p.text(label, kCaptionSize, a, T + kArrowMiddle, Align::Left, kGold, genre);
    // g.z is the right edge of the genre just drawn, so the line after it starts behind the text
    // however long the genre is.
    if (b - a > kMoodsLeast && body) {
      paint_text_elided(p, body, ImVec2(g.z + kMoodsGap, T + kMoodsTop), ImVec2(b, T + kMoodsBottom),
                        st.set_line, kMoodsSize, kDim);
    }
  }
}

// [SECTION] Pads and keys

void pad_row(PanelContext& ctx, FenwyrPanelState& st, ImVec2 min, ImVec2 max, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* label = ctx.fonts.label ? ctx.fonts.label : ctx.fonts.body;
  const float W = max.x - min.x, H = max.y - min.y;
  const bool one_row = W >= kOneRowFrom;
  // The unit of width for the one-row layout: a main pad takes kMainPadShare of it and a colour
  // pad takes one.
  const float c = (W - kPadRoom) / kPadColumns;
  const float row_h = one_row ? H : (H - kPadGap) / 2;
  // The slots in drawing order: seven main chords, 0 to 6, then five colour chords, 14 to 18.
  // Slots 7 to 13 have no pad in this row; the pads layout of keys_section shows 7 to 10 of them.
  constexpr size_t kSlots[] = {0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 17, 18};
  float x = min.x;
  for (size_t i = 0; i < 12; ++i) {
    const size_t slot = kSlots[i];
    const bool main = i < 7;
    float w = 0, top = min.y;
    if (one_row) {
      w = main ? kMainPadShare * c : c;
      // x already stands one kPadGap past the last main pad. Adding the difference makes the space
      // between the two groups exactly kGroupGap.
      if (i == 7) x += kGroupGap - kPadGap;
    } else {
      // In two rows each group fills the full width by itself, seven pads above and five below, so
      // the colour pads come out wider. x starts over at the first of them.
      w = main ? (W - kMainRowRoom) / 7 : (W - kColourRowRoom) / 5;
      if (i == 7) x = min.x;
      if (!main) top = min.y + row_h + kPadGap;
    }
    const ImVec2 a(x, top), b(x + w, top + row_h);
    // Moved on before the check below, so a slot without chord data leaves a hole instead of
    // shifting the pads after it.
    x += w + kPadGap;
    if (slot >= st.pad_chords.size()) continue;
    const PadChord& chord = st.pad_chords[slot];
    const Response r = sense_drag(widget_id("fw_pad", "plugin", static_cast<int>(slot)), a, b);
    audition_slot(ctx, r, st, slot);
    const uint32_t accent = main ? kAccent : kColourAccent;
    // 1 while the slot is active, then fading by a factor of 0.82 a frame, as set in fenwyr_panel
    // before the pads are drawn.
    const float glow = st.glow[slot];
    p.fill_rect(a, b, lerp_color(r.hovered ? kFaceHover : kFace, accent, kPadGlowBase + kPadGlowShare * glow),
                kPadRounding);
    std::optional<size_t> rank;
    // The place of this slot in the suggestion list, empty if it is not suggested. The loop ends
    // at the first match, so a slot listed twice keeps its better place.
    for (size_t j = 0; j < st.suggestions.size() && !rank; ++j)
      if (st.suggestions[j].slot == slot) rank = j;
    // One border per pad, in order of weight: playing, suggested, plain. After release the glow
    // goes 0.82, 0.67, 0.55, 0.45, so the bright border stays for three more frames before a
    // suggestion's green can show.
    if (glow > 0.5f) {
      p.list()->AddRect(a, b, straight_alpha(lift_color(accent, kGlowLift)), kPadRounding, 0, kGlowWidth);
    } else if (rank) {
      const uint32_t green =
          *rank == 0 ? with_alpha(kGreen, kFirstAlpha / 255.0f) : with_alpha(kGreen, kOtherAlpha / 255.0f);
      p.list()->AddRect(a, b, straight_alpha(green), kPadRounding, 0, *rank == 0 ? kFirstWidth : kOtherWidth);
    } else {
      p.list()->AddRect(a, b, straight_alpha(kEdge), kPadRounding);
    }
    char name[8];
    // Main pads read 1 to 7, for i from 0 to 6. Colour pads read C1 to C5, for i from 7 to 11,
    // hence i - 6. Both formats take a size_t.
    std::snprintf(name, sizeof name, main ? "%zu" : "C%zu", main ? i + 1 : i - 6);
    p.text(label, kCaptionSize, a.x + kPadInset, a.y + kPadTextTop, Align::Left,
           lerp_color(accent, kPadNameText, kPadNameTint), name);
    if (w > kNumeralLeast)
      fit_text(p, ctx.fonts.body, ImVec2(b.x - kPadInset, a.y + kPadTextTop), Align::Right, chord.numeral,
               kNumeralSize, kNumeralSmallest, kNumeralShare * w, kDim);
    // The symbol is shrunk to the pad's width and elided only below kSymbolSmallest, so long chord
    // names stay readable on narrow pads.
    fit_text(p, ctx.fonts.heading ? ctx.fonts.heading : ctx.fonts.body,
             ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f + (compact ? kCompactDrop : kDrop)), Align::Center,
             chord.symbol, compact ? kSymbolCompact : kSymbolSize, kSymbolSmallest, w - kSymbolRoom,
             glow > 0.5f ? kGlowText : kText);
    // The footer needs enough width in every layout, but enough height only in the compact one.
    if ((!compact || row_h > kFooterLeast) && w > kFooterWidth) {
      // 255 stands for a slot with no trigger key. It has to be caught before note_name, which
      // would turn it into an ordinary note.
      if (chord.trigger_key != 255 && ctx.fonts.mono)
        p.text(ctx.fonts.mono, kTriggerSize, a.x + kPadInset, b.y - kFooterRise, Align::Left, kFaint,
               note_name(chord.trigger_key));
      p.list()->AddCircleFilled(ImVec2(b.x - kRoleDotRight, b.y - kFooterRise), kRoleDot,
                                straight_alpha(role_colour(chord.role_word)));
      // The first suggestion reads NEXT and all the others OR.
      if (rank && label)
        p.text(label, kCaptionSize, b.x - kNextRight, b.y - kFooterRise, Align::Right, kGreen,
               *rank == 0 ? "NEXT" : "OR");
    }
    if (r.hovered) {
      std::string names;
      for (const std::string& n : chord.note_names) names += (names.empty() ? "" : " ") + n;
      const std::string key = chord.trigger_key == 255 ? "-" : note_name(chord.trigger_key);
      // The suggestion's reason is read through `rank`, so the two texts differ only in that last
      // line.
      if (rank) {
        ImGui::SetTooltip(
            "%s  \u00b7  %s  \u00b7  %s\n%s\nClick and hold to hear it through the track's instrument. Key "
            "%s.\nSuggested next (%s).",
            chord.symbol.c_str(), chord.numeral.c_str(), chord.role_label.c_str(), names.c_str(), key.c_str(),
            st.suggestions[*rank].reason.c_str());
      } else {
        ImGui::SetTooltip(
            "%s  \u00b7  %s  \u00b7  %s\n%s\nClick and hold to hear it through the track's instrument. Key "
            "%s.",
            chord.symbol.c_str(), chord.numeral.c_str(), chord.role_label.c_str(), names.c_str(),
            key.c_str());
      }
    }
  }
  if (!compact && one_row) {
    // Seven main pads' widths from the left edge; kGroupRuleAt covers the gaps passed on the way.
    // A change of the gaps between pads has to be matched there to keep the rule between the
    // groups.
    const float sx = min.x + 7 * kMainPadShare * c + kGroupRuleAt;
    p.list()->AddRectFilled(ImVec2(sx - kRuleHalf, min.y + kRuleInset),
                            ImVec2(sx + kRuleHalf, max.y - kRuleInset), straight_alpha(kGroupRule));
  }
}

void keys_section(PanelContext& ctx, FenwyrPanelState& st, ImVec2 min, ImVec2 max,
                  const std::array<bool, 128>& lit, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  const int base = st.base_note;
  const ImVec4 in = section_card(p, ctx.fonts.label, min, max, st.keys_caption, kAccent);
  // The controls share the caption's line, so a narrow compact card leaves them out. The
  // parameters keep working; only their controls are gone.
  if (!compact || max.x - min.x > kControlsFrom) {
    static const std::vector<std::string> kLayouts = {"Keys", "Pads"};
    // Held at zero or above before the cast, because a negative number would become a huge index.
    const size_t layout = static_cast<size_t>(std::max(0L, std::lround(param_value(ctx.store, "layout"))));
    if (const auto l = segmented(ctx, ImVec2(max.x - kLayoutLeft, min.y + kSectionControlTop),
                                 ImVec2(max.x - kCardInset, min.y + kSectionControlBottom),
                                 widget_id("seg", "plugin", "layout"), kLayouts, layout, kAccent)) {
      set_param_value(ctx, "layout", static_cast<double>(*l));
    }
    static const std::vector<std::string> kOutside = {"Others: ignored", "Others: pass", "Others: in key"};
    const size_t outside =
        static_cast<size_t>(std::clamp(std::lround(param_value(ctx.store, "outside")), 0L, 2L));
    if (const auto o = dropdown(ctx, ImVec2(max.x - kOutsideLeft, min.y + kSectionControlTop),
                                ImVec2(max.x - kOutsideRight, min.y + kSectionControlBottom),
                                widget_id("fw_outside", "plugin", 0), kOutside, outside)) {
      apply_json_params(ctx, Json{{"outside", *o}}, std::nullopt);
    }
    // The octave buttons move base_note, which only the keys follow. The pads layout lights up
    // from fixed notes, 36 to 51.
    if (!st.pads_layout) {
      for (int i = 0; i < 2; ++i) {
        const ImVec2 a(max.x - kOctaveLeft + kOctavePitch * i, min.y + kSectionControlTop),
            b(a.x + kOctaveWidth, min.y + kSectionControlBottom);
        const Response r = sense_click(widget_id("fw_oct", "plugin", i), a, b);
        chip(ctx, a, b, r, i == 0 ? "\u2212" : "+", false, kAccent);
        if (r.hovered) ImGui::SetTooltip("Move the trigger keys an octave");
        // The limit of 96 keeps the two octaves drawn from the base, up to 96 + 23 = 119, inside
        // the 128 notes of `lit`. From 90, a step up gives 96 and not 102.
        if (r.clicked)
          apply_json_params(ctx, Json{{"base_note", std::clamp(base + (i == 0 ? -12 : 12), 0, 96)}},
                            std::nullopt);
      }
    }
  }
  ImFont* font = ctx.fonts.body;
  if (st.pads_layout) {
    const float cw = (in.z - in.x - kGridRoom) / 4, ch = (in.w - in.y - kGridRoom) / 4;
    for (int pad = 0; pad < 16; ++pad) {
      // Pads 0 to 6 take the main slots 0 to 6, pads 7 to 11 the colour slots 14 to 18, and pads
      // 12 to 15 the slots 7 to 10. Pad 8 gives 15, pad 13 gives 8.
      const size_t slot = pad < 7 ? pad : pad < 12 ? pad + 7 : pad - 5;
      // Rows are counted from the bottom: pad 0 lies at the lower left and pad 15 at the upper
      // right.
      const float x = in.x + (pad % 4) * (cw + kGridGap), y = in.y + (3 - pad / 4) * (ch + kGridGap);
      // Lit by its note being held or by its chord sounding, so a chord started from the pad row
      // lights up here too.
      const bool on = lit[static_cast<size_t>(36 + pad)] || (slot < 24 && st.glow[slot] > 0.5f);
      p.fill_rect(ImVec2(x, y), ImVec2(x + cw, y + ch), on ? kPadLit : kFace, kGridRounding);
      p.list()->AddRect(ImVec2(x, y), ImVec2(x + cw, y + ch), straight_alpha(kEdge), kGridRounding);
      if (slot < st.pad_chords.size())
        fit_text(p, font, ImVec2(x + cw * 0.5f, y + ch * 0.5f), Align::Center, st.pad_chords[slot].symbol,
                 kGridText, kGridTextSmallest, cw - kGridTextRoom, kText);
    }
    return;
  }
  if (base + 24 > 255) return;
  // The strip between in.y and `top` is kept free for the chord tags of the black keys, which are
  // too narrow to carry a symbol themselves.
  const float top = in.y + (compact ? kCompactKeysTop : kKeysTop), bottom = in.w, h = bottom - top;
  // Two octaves hold fourteen white keys.
  const float w = (in.z - in.x) / 14;
  // Lights the key that belongs to an auditioned chord, even when the press began on a pad. 255
  // means none and matches no key, since the loops below stop at 254 or earlier.
  const uint8_t held_key =
      st.held_slot && *st.held_slot < st.pad_chords.size() ? st.pad_chords[*st.held_slot].trigger_key : 255;
  // Gives a note's slot and, through `black`, its colour. The colour pattern is counted from the
  // base note, not from C: distance 13 is 13 % 12 = 1, a black key, whatever the base is.
  auto slot_of = [&](int note, bool& black) {
    const int d = note - base, o = d % 12;
    black = o == 1 || o == 3 || o == 6 || o == 8 || o == 10;
    return fenwyr_key_slot(d);
  };
  // White keys are drawn in a first pass and black ones in a second, because later shapes cover
  // earlier ones and a black key lies over two white neighbours.
  int white = 0;
  for (int note = base; note < base + 24; ++note) {
    bool black = false;
    const size_t slot = static_cast<size_t>(slot_of(note, black));
    if (black) continue;
    const float x = in.x + white * w;
    ++white;
    const ImVec2 a(x, top), b(x + w - kKeyGap, bottom);
    const Response r = sense_drag(widget_id("fw_key", "plugin", note), a, b);
    audition_slot(ctx, r, st, slot);
    const bool on = lit[static_cast<size_t>(note)] || held_key == note;
    p.list()->AddRectFilled(a, b,
                            straight_alpha(on                 ? kWhiteLit
                                           : note - base < 12 ? kWhiteLower
                                                              : kWhiteUpper),
                            kKeyRounding, ImDrawFlags_RoundCornersBottom);
    if (slot < st.pad_chords.size())
      fit_text(p, font, ImVec2(x + w * 0.5f, bottom - kKeySymbolRise), Align::Center,
               st.pad_chords[slot].symbol, kKeySymbolSize, kKeySymbolSmallest, w - kKeySymbolRoom,
               kKeySymbol);
    // The number under the symbol repeats every seven slots: slot 2 and slot 9 both read 3.
    p.text(ctx.fonts.label ? ctx.fonts.label : font, kCaptionSize, x + w * 0.5f, bottom - kDegreeRise,
           Align::Center, note - base < 12 ? kDegreeLower : kDegreeUpper, std::to_string(slot % 7 + 1));
  }
  white = 0;
  for (int note = base; note < base + 24; ++note) {
    bool black = false;
    const size_t slot = static_cast<size_t>(slot_of(note, black));
    if (!black) {
      ++white;
      continue;
    }
    // `white` is the number of white keys already passed, so this is the border between two of
    // them. The first black key comes after one white key and sits at in.x + w, less the small
    // shift.
    const float cxk = in.x + white * w - kBlackShift, bw = kBlackShare * w;
    // The black key's length is h - kBlackRoom, at most kBlackMost of the height and at least
    // kBlackLeast of it. The outer max is applied last, so the lower bound wins on a very short
    // keyboard.
    const float kb = top + std::max(kBlackLeast * h, std::min(kBlackMost * h, h - kBlackRoom));
    const ImVec2 a(cxk - bw * 0.5f, top), b(cxk + bw * 0.5f, kb);
    const Response r = sense_drag(widget_id("fw_key", "plugin", note), a, b);
    audition_slot(ctx, r, st, slot);
    const bool on = lit[static_cast<size_t>(note)] || held_key == note;
    p.list()->AddRectFilled(a, b, straight_alpha(on ? kBlackLit : kBlack), kBlackRounding,
                            ImDrawFlags_RoundCornersBottom);
    if (slot < st.pad_chords.size()) {
      // Half the tag's width, from the tightest of three limits: a share of the key width, the
      // room across two white keys, and a stricter limit for narrow keys. 1e9 takes the last one
      // out of the comparison when the keys are wide enough.
      const float half =
          0.5f * std::min({kTagShare * w, 2 * w - kTagRoom, w < kTagNarrow ? w - kTagNarrowRoom : 1e9f});
      p.fill_rect(ImVec2(cxk - half, in.y), ImVec2(cxk + half, top - kTagGap), on ? kTagLit : kTag,
                  kTagRounding);
      fit_text(p, font, ImVec2(cxk, (in.y + top - kTagGap) * 0.5f), Align::Center, st.pad_chords[slot].symbol,
               kTagText, kTagTextSmallest, 2 * half - kTagTextRoom, kText);
    }
  }
  if (!compact) {
    // The line between the octaves, after seven white keys.
    const float sx = in.x + 7 * w;
    p.list()->AddRectFilled(ImVec2(sx - kOctaveRuleHalf, top), ImVec2(sx + kOctaveRuleHalf, in.w),
                            straight_alpha(with_alpha(kAccent, kOctaveRuleAlpha / 255.0f)));
  }
}

// A strip bound to a parameter: shows the rounded value, writes the chosen index one-shot.
void param_strip(PanelContext& ctx, ImVec2 a, ImVec2 b, const char* name,
                 const std::vector<std::string>& items, uint32_t accent) {
  const auto at = static_cast<size_t>(std::max(0L, std::lround(param_value(ctx.store, name))));
  if (const auto i = segmented(ctx, a, b, widget_id("seg", "plugin", name), items, at, accent)) {
    // Lives until the end of the block, so the one-element span over it stays valid during the
    // call.
    const ParamWrite w{name, static_cast<double>(*i)};
    set_param_values(ctx, std::span<const ParamWrite>(&w, 1), std::nullopt);
  }
}

void field_label(PanelContext& ctx, Painter& p, float x, float y, const char* text) {
  if (ctx.fonts.label) p.text(ctx.fonts.label, kCaptionSize, x, y, Align::Left, kFaint, text);
}

void sound_cards(PanelContext& ctx, float xl, float xr, float yc) {
  Painter p(ImGui::GetWindowDrawList());
  // The width left once the gaps are taken out. Voicing and playing get fixed shares, and the
  // arpeggiator takes all that remains up to xr, so changing a share needs no change to the third
  // card.
  const float U = (xr - xl) - kSoundGaps;
  const float v0 = xl, v1 = xl + kVoicingShare * U, p0 = v1 + kSoundGap, p1 = p0 + kPlayingShare * U,
              a0 = p1 + kSoundGap, a1 = xr;
  const float y1 = yc + kSoundHeight;

  // VOICING.
  {
    section_card(p, ctx.fonts.label, ImVec2(v0, yc), ImVec2(v1, y1), "VOICING", kAccent);
    // Two equal columns with kHalfGap between them: il is the left edge of the first and xr2 that
    // of the second.
    const float il = v0 + kCardInset, iw = (v1 - kCardInset) - il, h2 = (iw - kHalfGap) / 2,
                xr2 = il + h2 + kHalfGap;
    field_label(ctx, p, il, yc + kRow1Label, "STYLE");
    static const std::vector<std::string> kStyles = {"Producer", "Close",  "Open",  "Spread",
                                                     "Drop 2",   "Drop 3", "Shell", "Quartal"};
    // Rounded and kept within 0 to 7, the eight entries of kStyles, so the index stays in the
    // list.
    const auto style =
        static_cast<size_t>(std::clamp(std::lround(param_value(ctx.store, "voicing")), 0L, 7L));
    if (const auto i = dropdown(ctx, ImVec2(il, yc + kRow1Top), ImVec2(il + h2, yc + kRow1Bottom),
                                widget_id("fw_style", "plugin", 0), kStyles, style))
      apply_json_params(ctx, Json{{"voicing", *i}}, std::nullopt);
    field_label(ctx, p, xr2, yc + kRow1Label, "BASS");
    // The entries stand for the parameter values -1, 0, 1 and 2 in this order. The choice is
    // therefore written as index - 1, and fenwyr_bass_index does the reverse; a new entry has to
    // be added in both places.
    static const std::vector<std::string> kBass = {"Set", "Off", "\u22121", "\u22122"};
    if (const auto i = segmented(ctx, ImVec2(xr2, yc + kRow1Top), ImVec2(xr2 + h2, yc + kRow1Bottom),
                                 widget_id("fw_bass", "plugin", 0), kBass,
                                 fenwyr_bass_index(param_value(ctx.store, "bass")), kAccent))
      apply_json_params(ctx, Json{{"bass", static_cast<int>(*i) - 1}}, std::nullopt);
    field_label(ctx, p, il, yc + kRow2Label, "COMPLEXITY");
    param_strip(ctx, ImVec2(il, yc + kRow2Top), ImVec2(il + h2, yc + kRow2Bottom), "complexity",
                {"Triad", "7th", "Set", "+1", "+2"}, kAccent);
    field_label(ctx, p, xr2, yc + kRow2Label, "ON TOP");
    static const std::vector<std::string> kTop = {"Any", "Root", "3rd", "5th", "7th", "Tension"};
    // The value written for each entry of kTop: choosing "7th", index 4, writes 7.
    // fenwyr_top_index holds the same table for the way back, so both must be changed together.
    constexpr int kTopValues[] = {0, 1, 3, 5, 7, 9};
    const size_t top_at = fenwyr_top_index(param_value(ctx.store, "top"));
    if (const auto i =
            dropdown(ctx, ImVec2(xr2, yc + kRow2Top), ImVec2(xr2 + kTopShare * h2, yc + kRow2Bottom),
                     widget_id("fw_top", "plugin", 0), kTop, top_at))
      apply_json_params(ctx, Json{{"top", kTopValues[*i]}}, std::nullopt);
    param_toggle(ctx, ImVec2(xr2 + kTopShare * h2 + kLeadGap, yc + kRow2Top),
                 ImVec2(xr2 + h2, yc + kRow2Bottom), "lead", "Lead", kAccent);
    param_knob(ctx, il + kKnobLeft * iw, yc + kVoicingKnobs, kKnob, "voices", "VOICES", kAccent,
               [](double v) { return fenwyr_knob_text("voices", v); });
    param_knob(ctx, il + kKnobRight * iw, yc + kVoicingKnobs, kKnob, "register", "REGISTER", kAccent,
               [](double v) { return fenwyr_knob_text("register", v); });
  }
  // PLAYING.
  {
    section_card(p, ctx.fonts.label, ImVec2(p0, yc), ImVec2(p1, y1), "PLAYING", kGold);
    const float il = p0 + kCardInset, ir = p1 - kCardInset, iw = ir - il, h2 = iw / 2;
    field_label(ctx, p, il, yc + kRow1Label, "STRUM");
    param_strip(ctx, ImVec2(il, yc + kRow1Top), ImVec2(il + h2, yc + kRow1Bottom), "strum_dir",
                {"Up", "Down", "Alt"}, kGold);
    param_toggle(ctx, ImVec2(il + h2 + kLatchGap, yc + kRow1Top), ImVec2(ir, yc + kRow1Bottom), "latch",
                 "Hold / latch", kGold);
    const char* names[] = {"strum_ms", "velocity", "accent", "humanize_ms", "humanize_vel"};
    const char* labels[] = {"STRUM", "VELOCITY", "ACCENT", "HUMAN T", "HUMAN V"};
    // Five knobs centred in five equal columns: with iw at 500 they stand at 50, 150, 250, 350 and
    // 450 from the left.
    for (int i = 0; i < 5; ++i) {
      // Only velocity gets a text of its own, because a value below 0.5 reads "played" there. The
      // others leave the formatter null.
      ValueFormatter f = nullptr;
      if (i == 1) f = [](double v) { return fenwyr_knob_text("velocity", v); };
      param_knob(ctx, il + (iw / 5) * (i + 0.5f), yc + kPlayingKnobs, kPlayingKnob, names[i], labels[i],
                 kGold, f);
    }
  }
  // ARPEGGIATOR.
  {
    section_card(p, ctx.fonts.label, ImVec2(a0, yc), ImVec2(a1, y1), "ARPEGGIATOR", kPink);
    const float il = a0 + kCardInset, ir = a1 - kCardInset, iw = ir - il, rw = kRateShare * (iw - kCardInset);
    // The index is the value of "arp". "Off" must stay at 0 for the veil below, and "Rhythm" at 6
    // for the pattern dropdown, which writes that number.
    static const std::vector<std::string> kArp = {"Off", "Up", "Down", "Up-dn", "Rand", "Chord", "Rhythm"};
    param_strip(ctx, ImVec2(il, yc + kArpTop), ImVec2(ir, yc + kArpBottom), "arp", kArp, kPink);
    static const std::vector<std::string> kRates = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
    // Lengths in beats, in the order of kRates: a quarter is 1, an eighth 0.5, an eighth triplet
    // 1/3. fenwyr_rate_index searches an equal table, so the two have to stay alike.
    constexpr double kBeats[] = {1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
    const size_t rate_at = fenwyr_rate_index(param_value(ctx.store, "arp_rate"));
    if (const auto i = dropdown(ctx, ImVec2(il, yc + kRateTop), ImVec2(il + rw, yc + kRateBottom),
                                widget_id("fw_rate", "plugin", 0), kRates, rate_at))
      apply_json_params(ctx, Json{{"arp_rate", kBeats[*i]}}, std::nullopt);
    // Labels in the order of RHYTHM_NAMES, made once; the index is what arp_pattern stores.
    static const std::vector<std::string> kPatterns = [] {
      std::vector<std::string> v;
      for (const RhythmName& r : RHYTHM_NAMES) v.emplace_back(r.label);
      return v;
    }();
    // The limit of 19 stands for twenty patterns. It is written out here and does not follow the
    // length of RHYTHM_NAMES.
    const auto pattern =
        static_cast<size_t>(std::clamp(std::lround(param_value(ctx.store, "arp_pattern")), 0L, 19L));
    // Choosing a pattern also sets "arp" to 6, the Rhythm mode, in the same write, so the choice
    // takes effect without a second click.
    if (const auto i =
            dropdown(ctx, ImVec2(il + rw + kPatternGap, yc + kRateTop), ImVec2(ir, yc + kRateBottom),
                     widget_id("fw_pat", "plugin", 0), kPatterns, pattern))
      apply_json_params(ctx, Json{{"arp_pattern", *i}, {"arp", 6}}, std::nullopt);
    param_knob(ctx, il + kArpKnobLeft * iw, yc + kArpKnobs, kKnob, "arp_octaves", "OCTAVES", kPink,
               [](double v) { return fenwyr_knob_text("arp_octaves", v); });
    param_knob(ctx, il + kArpKnobRight * iw, yc + kArpKnobs, kKnob, "arp_gate", "GATE", kPink,
               [](double v) { return fenwyr_knob_text("arp_gate", v); });
    // The veil dims the card while the arpeggiator is off. It is drawn last to lie over the
    // controls and is only paint, so they still react.
    if (param_value(ctx.store, "arp") < 0.5) {
      p.fill_rect(ImVec2(il, yc + kVeilTop), ImVec2(ir, yc + kVeilBottom),
                  with_alpha(kVeil, kVeilAlpha / 255.0f), kVeilRounding);
    }
  }
}

// [SECTION] Set browser

// The mood chips, in the order they are offered.
const std::array<std::string, 12>& browser_moods() {
  // st.browser_mood stores an index into this array, and the word itself goes to
  // chord_set_matches. Changing the order changes what a stored index means, and a word has to be
  // one the library's matching knows.
  static const std::array<std::string, 12> kMoods = {"happy",  "sad",       "dark",     "dreamy",
                                                     "tense",  "uplifting", "romantic", "nostalgic",
                                                     "smooth", "warm",      "euphoric", "hypnotic"};
  return kMoods;
}

// "all", then the library's genres in order; the library never changes, so they are made once.
const std::vector<std::string>& browser_genres() {
  // unique() removes only neighbouring duplicates, so the sort has to come first. "all" is put in
  // front after the sorting, which fixes it at index 0, where genre_column and browser_filter
  // expect it.
  static const std::vector<std::string> kGenres = [] {
    std::vector<std::string> g;
    for (const ChordSet& s : chord_sets()) g.push_back(s.genre);
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
    g.insert(g.begin(), "all");
    return g;
  }();
  return kGenres;
}

// The genres as the column shows them, upper case.
const std::vector<std::string>& browser_genre_captions() {
  // Same length and order as browser_genres(), so one index serves both lists. The genre itself is
  // kept unchanged for comparing with the sets.
  static const std::vector<std::string> kGenreCaptions = [] {
    std::vector<std::string> g = browser_genres();
    for (std::string& t : g)
      std::transform(t.begin(), t.end(), t.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return g;
  }();
  return kGenreCaptions;
}

// The cards' texts, made once: the library never changes.
struct CardTexts {
  std::string meta, chords;
};
const std::vector<CardTexts>& browser_card_texts() {
  // One entry per set in the order of chord_sets(): set_cards reads it with the set's own index,
  // so no set may be left out here.
  static const std::vector<CardTexts> kCardTexts = [] {
    std::vector<CardTexts> out;
    for (const ChordSet& set : chord_sets()) {
      CardTexts t;
      std::string moods;
      // The separator is added only when something is already there, so there is none at the
      // front.
      for (const std::string& m : set.moods) moods += (moods.empty() ? "" : " ") + m;
      t.meta = set.genre + "  \u00b7  " + key_name(set.key) + "  \u00b7  " + moods;
      for (const Chord& c : set_chords_in_key(set, std::nullopt).main)
        t.chords += (t.chords.empty() ? "" : "  ") + chord_symbol(c);
      out.push_back(std::move(t));
    }
    return out;
  }();
  return kCardTexts;
}

// Which sets pass the mood and the search (genre aside), and how many pass the chosen genre too.
struct BrowserFilter {
  // One flag per set, by library index. The loops over it stop at 64 or at the library's end,
  // whichever comes first, so a library of more than 64 sets needs a larger array to be listed in
  // full.
  std::array<bool, 64> passes_mood_query{};
  size_t passing = 0;
  // Points into the static list of browser_genres(), so it stays valid after browser_filter
  // returns.
  const std::string* genre = nullptr;  // the chosen genre, or "all"
};

// The search field, Close, and the mood chips; a mood chip toggles and takes the list back to its top.
void browser_top(PanelContext& ctx, FenwyrPanelState& st, Painter& p, ImVec2 min, ImVec2 max) {
  ImFont* body = ctx.fonts.body;
  const std::array<std::string, 12>& kMoods = browser_moods();
  // Search field and Close.
  text_field(ctx, ImVec2(min.x + kQueryLeft, min.y + kFieldTop),
             ImVec2(min.x + kQueryRight, min.y + kFieldBottom), "##fw_query", "Search name, genre, mood",
             st.browser_query);
  {
    const ImVec2 a(max.x - kCloseLeft, min.y + kFieldTop), b(max.x - kCardInset, min.y + kFieldBottom);
    const Response r = sense_click(widget_id("fw_close", "plugin", 0), a, b);
    chip(ctx, a, b, r, "Close", false, kGold);
    if (r.clicked) st.browser_open = false;
  }
  // Mood chips.
  float x = min.x + kMoodsLeft;
  // Chips are as wide as their text, so without the body font there is nothing to measure and the
  // row is left out.
  for (size_t i = 0; i < kMoods.size() && body; ++i) {
    const float w = body->CalcTextSizeA(kChipText, 1e9f, 0.0f, kMoods[i].c_str()).x + kChipPad;
    // The first chip that doesn't fit ends the row, the shorter ones after it included; a cut-off
    // chip is not drawn.
    if (x + w > max.x - kMoodsEnd) break;
    const ImVec2 a(x, min.y + kChipTop), b(x + w, min.y + kChipBottom);
    const Response r = sense_click(widget_id("fw_mood", "plugin", static_cast<int>(i)), a, b);
    const bool on = st.browser_mood == i;
    p.fill_rect(a, b, on ? kMoodOn : r.hovered ? kFaceHover : kFace, kChipRounding);
    p.text(body, kChipText, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, on ? kText : kDim,
           kMoods[i]);
    if (r.clicked) {
      // A second click on the chosen mood takes it off again, so at most one mood is active.
      if (on) {
        st.browser_mood.reset();
      } else {
        st.browser_mood = i;
      }
      // The list changes with the mood, and an old scroll position could lie past the end of a
      // shorter one.
      st.browser_scroll = 0;
    }
    x += w + kChipGap;
  }
}

// The mood chosen and the search typed, applied to the whole library.
BrowserFilter browser_filter(const FenwyrPanelState& st) {
  const std::array<std::string, 12>& kMoods = browser_moods();
  const std::vector<std::string>& kGenres = browser_genres();
  const std::vector<ChordSet>& sets = chord_sets();
  BrowserFilter out;
  std::optional<std::string> mood;
  if (st.browser_mood) mood = kMoods[*st.browser_mood];
  std::optional<std::string> query;
  // The typed text is read as a C string up to its terminating zero. Blanks alone leave `query`
  // empty, so they do not filter anything.
  if (const std::string_view q = trim_white_space(st.browser_query.data()); !q.empty())
    query = std::string(q);
  // An index past the list falls back to "all".
  out.genre = st.browser_genre < kGenres.size() ? &kGenres[st.browser_genre] : &kGenres[0];
  for (size_t k = 0; k < sets.size() && k < out.passes_mood_query.size(); ++k) {
    out.passes_mood_query[k] = chord_set_matches(sets[k], mood, query);
    // The bool counts as 0 or 1. The genre goes into the total but not into the flags, because
    // genre_column needs the flags of every genre to count its rows.
    out.passing += out.passes_mood_query[k] && (*out.genre == "all" || sets[k].genre == *out.genre);
  }
  return out;
}

// The genre column: each genre with the count of sets passing the mood and the search.
void genre_column(PanelContext& ctx, FenwyrPanelState& st, Painter& p, ImVec2 min, ImVec2 max,
                  const BrowserFilter& f) {
  ImFont* label = ctx.fonts.label ? ctx.fonts.label : ctx.fonts.body;
  const std::vector<std::string>& kGenres = browser_genres();
  const std::vector<std::string>& kGenreCaptions = browser_genre_captions();
  const std::vector<ChordSet>& sets = chord_sets();
  const std::array<bool, 64>& passes_mood_query = f.passes_mood_query;
  // The rows share the column's height evenly between a least and a most. With many genres in a
  // low panel the lower bound wins and the rows run longer than the column.
  const float g = std::clamp(
      (max.y - kContentBottom - (min.y + kContentTop) - kColumnGap) / static_cast<float>(kGenres.size()),
      kGenreRowLeast, kGenreRowMost);
  for (size_t i = 0; i < kGenres.size(); ++i) {
    const float y0 = min.y + kContentTop + i * g;
    const ImVec2 a(min.x + kCardInset, y0), b(min.x + kGenreRight, y0 + g - kGenreRowGap);
    const Response r = sense_click(widget_id("fw_gen", "plugin", static_cast<int>(i)), a, b);
    // Counted for this row's genre, whichever one is chosen, so the numbers tell what a click
    // would show. Row 0 is "all" and leaves out the comparison.
    size_t count = 0;
    for (size_t k = 0; k < sets.size() && k < passes_mood_query.size(); ++k)
      count += passes_mood_query[k] && (i == 0 || sets[k].genre == kGenres[i]);
    if (i == st.browser_genre) {
      p.fill_rect(a, b, kGenreOn, kGenreRounding);
    } else if (r.hovered) {
      p.fill_rect(a, b, kFace, kGenreRounding);
    }
    // A genre with no passing set is shown faint but can still be chosen.
    p.text(label, kCaptionSize, min.x + kGenreTextLeft, (a.y + b.y) * 0.5f, Align::Left,
           i == st.browser_genre ? kText
           : count == 0          ? kFaint
                                 : kDim,
           kGenreCaptions[i]);
    if (ctx.fonts.mono)
      p.text(ctx.fonts.mono, kCaptionSize, min.x + kGenreCountRight, (a.y + b.y) * 0.5f, Align::Right, kFaint,
             std::to_string(count));
    if (r.clicked) {
      st.browser_genre = i;
      st.browser_scroll = 0;
    }
  }
}

// The cards of the passing sets in columns, scrolled; a click chooses the set, a double click also closes.
void set_cards(PanelContext& ctx, FenwyrPanelState& st, Painter& p, ImVec2 min, ImVec2 max,
               const BrowserFilter& f) {
  ImFont* body = ctx.fonts.body;
  const std::vector<CardTexts>& kCardTexts = browser_card_texts();
  const std::vector<ChordSet>& sets = chord_sets();
  const std::array<bool, 64>& passes_mood_query = f.passes_mood_query;
  const size_t passing = f.passing;
  const std::string& genre = *f.genre;
  const ImVec2 lmin(min.x + kCardsLeft, min.y + kContentTop),
      lmax(max.x - kCardInset, max.y - kContentBottom);
  const float lw = lmax.x - lmin.x;
  // At least one column, also when the area is narrower than a card; the divisions below depend on
  // it not being zero.
  const int columns = std::max(1, static_cast<int>(lw / kCardColumn));
  const float cw = (lw - kListGap * (columns - 1)) / columns;
  // The height is counted in rows, rounded up: 7 sets in 3 columns give (7 + 2) / 3 = 3 rows.
  list_scroll(lmin, lmax, kCardPitch * static_cast<float>((passing + columns - 1) / columns),
              st.browser_scroll);
  // The place in the grid, counting only sets that pass. `k` stays the library index and is used
  // for the widget id and the texts, so a card keeps its id when the filter moves it.
  size_t n = 0;
  for (size_t k = 0; k < sets.size() && k < passes_mood_query.size(); ++k) {
    if (!passes_mood_query[k] || !(genre == "all" || sets[k].genre == genre)) continue;
    const ChordSet& set = sets[k];
    const float x0 = lmin.x + (n % columns) * (cw + kCardGap);
    const float y0 = lmin.y + static_cast<float>(n / columns) * kCardRowPitch - st.browser_scroll;
    // Counted before the visibility check, so cards scrolled out of view still take up their
    // place.
    ++n;
    // Cards entirely above or below the list are neither drawn nor sensed.
    if (y0 + kCardHeight < lmin.y || y0 > lmax.y) continue;
    const ImVec2 a(x0, y0), b(x0 + cw, y0 + kCardHeight);
    // The clickable area is cut to the list, so the hidden part of a half-scrolled card can't take
    // clicks meant for the chips above it.
    const Response r = sense_click(widget_id("fw_set", "plugin", static_cast<int>(k)),
                                   ImVec2(a.x, std::max(a.y, lmin.y)), ImVec2(b.x, std::min(b.y, lmax.y)));
    // Compared in folded form, because st.set_key is stored that way.
    const bool chosen = fenwyr::fold_name(set.name) == st.set_key;
    p.fill_rect(a, b, chosen ? kSetBoxOpen : r.hovered ? kFaceHover : kFace, kCardRounding);
    if (chosen) p.list()->AddRect(a, b, straight_alpha(kGold), kCardRounding);
    if (body) {
      const ImVec4 name =
          p.text(body, kCardNameSize, x0 + kCardTextLeft, y0 + kCardNameTop, Align::Left, kText, set.name);
      paint_text_elided(p, body, ImVec2(name.z + kMetaGap, y0 + kMetaTop),
                        ImVec2(b.x - kCardTextRight, y0 + kMetaBottom), kCardTexts[k].meta, kMetaSize,
                        kFaint);
      paint_text_elided(p, body, ImVec2(x0 + kCardTextLeft, y0 + kAboutTop),
                        ImVec2(b.x - kCardTextRight, y0 + kAboutBottom), set.about, kAboutSize, kDim);
      paint_text_elided(p, body, ImVec2(x0 + kCardTextLeft, y0 + kChordsTop),
                        ImVec2(b.x - kCardTextRight, b.y), kCardTexts[k].chords, kChordsSize, kChords);
    }
    // Every click sends the set. The double click is looked at inside this branch and only adds
    // the closing.
    if (r.clicked) {
      panel_command(ctx, "fenwyr_set", Json{{"track", "plugin"}, {"set", set.name}});
      if (r.double_clicked) st.browser_open = false;
    }
  }
}

// The CHORD SETS overlay: search, mood chips, genre column and the cards of the passing sets.
void set_browser(PanelContext& ctx, FenwyrPanelState& st, ImVec2 min, ImVec2 max) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* label = ctx.fonts.label ? ctx.fonts.label : ctx.fonts.body;
  section_card(p, ctx.fonts.label, min, max, "CHORD SETS", kGold);
  // Drawn before the filter is made, so a mood click or typed text already counts in this frame.
  // The filter is then fixed: a genre clicked in the column reaches the cards in the next frame.
  browser_top(ctx, st, p, min, max);
  const BrowserFilter f = browser_filter(st);
  if (ctx.fonts.label)
    p.text(label, kCaptionSize, min.x + kCountRight, min.y + kCountMiddle, Align::Right, kFaint,
           std::to_string(f.passing));
  genre_column(ctx, st, p, min, max, f);
  set_cards(ctx, st, p, min, max, f);
}

void now_playing(PanelContext& ctx, const FenwyrPanelState& st, ImVec2 min, ImVec2 max,
                 const std::array<bool, 128>& sounding, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  section_card(p, ctx.fonts.label, min, max, "NOW PLAYING", kGold);
  // The last chord stays on show after its notes end. A remembered slot past the present chords
  // gives null, and the card then shows a dash and a hint instead.
  const PadChord* shown =
      st.last_played && *st.last_played < st.pad_chords.size() ? &st.pad_chords[*st.last_played] : nullptr;
  // Any sounding note brightens the symbol and the note names; in silence they are dimmed.
  const bool lit = std::any_of(sounding.begin(), sounding.end(), [](bool b) { return b; });
  ImFont* big = ctx.fonts.heading ? ctx.fonts.heading : ctx.fonts.body;
  ImFont* body = ctx.fonts.body;
  const float y = min.y + kContentTop + (compact ? kCompactSymbolDrop : kSymbolDrop);
  const ImVec4 sym =
      p.text(big, compact ? kBigCompact : kBig, min.x + kSymbolLeft, y, Align::Left, lit ? kText : kDim,
             shown ? std::string_view(shown->symbol) : std::string_view("\u2014"));
  if (body) {
    paint_text_elided(
        p, body, ImVec2(sym.z + kDetailGap, y - kDetailHalf), ImVec2(max.x - kCardInset, y + kDetailHalf),
        shown ? std::string_view(shown->detail) : std::string_view("Play a key or a pad"), kDetailSize, kDim);
  }
  // The small keyboard takes the height left between the symbol line and the line of note names.
  const float kt = y + (compact ? kCompactKeysDrop : kKeysDrop),
              kb = max.y - kContentBottom - (compact ? kCompactNamesRoom : kNamesRoom), kh = kb - kt;
  // Notes 36 to 96 hold 36 white keys, five octaves of seven and the C on top. kWhiteKeys has to
  // agree with that range for the keys to fill the card.
  const float pitch = (max.x - kCardInset - (min.x + kCardInset)) / kWhiteKeys;
  auto is_black = [](int n) {
    const int pc = n % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
  };
  int white = 0;
  for (int n = 36; n <= 96; ++n) {
    if (is_black(n)) continue;
    const float x = min.x + kCardInset + white * pitch;
    ++white;
    p.list()->AddRectFilled(ImVec2(x, kt), ImVec2(x + pitch - kWhiteGap, kb),
                            straight_alpha(sounding[static_cast<size_t>(n)] ? kGold : kWhite), kWhiteRounding,
                            ImDrawFlags_RoundCornersBottom);
    // Only the Cs are numbered: note 48 reads 48 / 12 - 1 = 3, the octave numbering of note_name.
    if (!compact && n % 12 == 0 && ctx.fonts.mono)
      p.text(ctx.fonts.mono, kOctaveSize, x + pitch * 0.5f, kb - kOctaveRise, Align::Center, kOctaveText,
             std::to_string(n / 12 - 1));
  }
  // Second pass, for the black keys on top of the white ones. `white` again counts the white keys
  // passed: note 37 has one before it and is centred one pitch from the left.
  white = 0;
  for (int n = 36; n <= 96; ++n) {
    if (!is_black(n)) {
      ++white;
      continue;
    }
    const float cx = min.x + kCardInset + white * pitch, w = kBlackWidth * pitch;
    p.list()->AddRectFilled(ImVec2(cx - w * 0.5f, kt), ImVec2(cx + w * 0.5f, kt + kBlackLength * kh),
                            straight_alpha(sounding[static_cast<size_t>(n)] ? kBlackSounding : kBlack),
                            kSmallBlackRounding, ImDrawFlags_RoundCornersBottom);
  }
  if (shown && body) {
    paint_text_elided(p, body, ImVec2(min.x + kSymbolLeft, kb + kNamesGap),
                      ImVec2(max.x - kCardInset, max.y - kContentBottom), shown->names_line,
                      compact ? kNamesCompact : kNamesSize, lit ? kText : kFaint);
  }
}

}  // namespace

// [SECTION] Readings

size_t fenwyr_bass_index(double bass) {
  // Turns the bass value into its entry in the strip: below zero gives 0, and 0, 1 and 2 give 1, 2
  // and 3. Larger values stay at the last entry, so 5 also gives 3.
  const long b = std::lround(bass);
  return b < 0 ? 0 : static_cast<size_t>(std::min(b, 2L) + 1);
}

size_t fenwyr_top_index(double top) {
  constexpr int kTopValues[] = {0, 1, 3, 5, 7, 9};
  const double t = static_cast<double>(std::lround(top));
  // Both sides are whole numbers, so the tolerance amounts to equality. A value with no entry,
  // such as 2, falls through to 0, "Any".
  for (size_t i = 0; i < 6; ++i)
    if (std::fabs(kTopValues[i] - t) <= 0.5) return i;
  return 0;
}

size_t fenwyr_rate_index(double beats) {
  constexpr double kBeats[] = {1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
  // The tolerance lets a rounded triplet match: a stored 0.333 is 0.0003 away from 1/3 and finds
  // index 2. A length not in the table shows as index 3, "1/16".
  for (size_t i = 0; i < 6; ++i)
    if (std::fabs(kBeats[i] - beats) <= 0.001) return i;
  return 3;
}

// Gives a knob's value as text. For voices, register and velocity the bottom of the range reads as
// a word instead of a number. A name not handled here is taken as a fraction and shown in percent:
// 0.85 reads "85%".
std::string fenwyr_knob_text(std::string_view name, double v) {
  if (name == "voices") return v < 0.5 ? std::string("set") : std::to_string(std::lround(v));
  // Below 36 the register reads "set"; 60 reads "C4". The clamp keeps the cast to int in range.
  if (name == "register")
    return v < 36 ? std::string("set") : note_name(static_cast<int>(std::clamp(v, 0.0, 255.0)));
  if (name == "velocity") return v < 0.5 ? std::string("played") : std::to_string(std::lround(v));
  if (name == "arp_octaves") return std::to_string(std::lround(v)) + " oct";
  return std::to_string(std::lround(v * 100)) + "%";
}

bool fenwyr_chord_view_rebuild(FenwyrPanelState& st, const DeviceSnapshot& snapshot) {
  // The inputs' text is hashed piece by piece, so an unchanged frame costs one hash and no allocation.
  SipHash13 h;
  // Parameters are hashed in the order they are listed, so the same values in another order give
  // another hash and a rebuild.
  for (const auto& [name, value] : snapshot.params) {
    char v[40];
    // 17 significant digits tell any two different doubles apart, so the smallest change of a
    // value changes the hash.
    const int n = std::snprintf(v, sizeof v, "=%.17g;", value);
    h.write(name);
    // snprintf returns the length it wanted to write, or a negative number on failure. The clamp
    // keeps the length within what `v` really holds, between 0 and 39.
    h.write(v, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof v) - 1)));
  }
  if (snapshot.state) h.write(*snapshot.state);
  h.write_u8(0xFF);
  const uint64_t hash = h.finish();
  // The check for empty chords makes the first call build the view even if the hash happened to
  // equal the starting value of chord_hash.
  if (hash == st.chord_hash && !st.pad_chords.empty()) return false;

  const FenwyrState state = fenwyr_state_from_json(snapshot.state);
  const ChordRows rows = fenwyr_chords_from_params(&snapshot.params, state);
  // Saturated and then limited to 0 to 255, because the base is stored in eight bits below.
  const int base =
      std::clamp(round_saturate<int>(fenwyr_param(&snapshot.params, fenwyr_row("base_note"))), 0, 255);
  const bool pads = fenwyr_param(&snapshot.params, fenwyr_row("layout")) > 0.5;
  std::vector<PadChord> chords;
  const std::vector<Voicing> voicings = voice_rows(rows);
  for (const ChordRow& row : rows.rows) {
    // Voicings are looked up by row.index, but the chords are appended in row order. The rest of
    // the panel reads st.pad_chords by slot, so the rows must come in slot order without gaps.
    const Voicing& v = voicings[row.index];
    PadChord c;
    c.symbol = chord_symbol(row.chord);
    c.numeral = chord_numeral(row.chord, rows.key.tonic);
    const ChordFunction f = approach_chords(row.chord, rows.key);
    c.role_word = std::string(chord_kind_word(f.kind));
    c.role_label = chord_role_label(f);
    std::array<uint8_t, 12> notes{};
    // Fills up to twelve notes and returns how many are in use; only those are copied.
    const uint8_t n = voicing_notes(v, notes);
    c.voicing_notes.assign(notes.begin(), notes.begin() + n);
    c.note_names = spell_notes(c.voicing_notes, row.chord, rows.key);
    c.trigger_key = fenwyr_trigger_key(row.index, pads, base);
    c.detail = c.numeral + "  \u00b7  " + c.role_label;
    for (const std::string& n : c.note_names) c.names_line += (c.names_line.empty() ? "" : "  ") + n;
    chords.push_back(std::move(c));
  }
  st.pad_chords = std::move(chords);
  st.set_name = rows.set->name;
  st.set_key = fenwyr::fold_name(rows.set->name);
  st.set_genre = rows.set->genre;
  st.set_moods.clear();
  for (const std::string& m : rows.set->moods) st.set_moods += (st.set_moods.empty() ? "" : " \u00b7 ") + m;
  st.set_about = rows.set->about;
  // Stored once the chords are in place, together with the texts made from the same snapshot; from
  // here on an equal snapshot returns early.
  st.chord_hash = hash;
  st.genre_caption = st.set_genre;
  std::transform(st.genre_caption.begin(), st.genre_caption.end(), st.genre_caption.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  st.set_line = st.set_moods + "  \u00b7  " + st.set_about;
  // The range covers the 24 keys drawn: a base of 48 reads C3 to B4, since 48 + 23 = 71.
  st.keys_caption = pads ? "PADS  \u00b7  16 FROM C1"
                         : "KEYS  \u00b7  " + note_name(base) + "\u2013" + note_name(base + 23);
  st.scale = rows.key.scale;
  st.pads_layout = pads;
  st.tonic = static_cast<uint8_t>(rows.key.tonic.pitch_class());
  st.base_note = static_cast<uint8_t>(base);
  return true;
}

// [SECTION] The panel

void fenwyr_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  FenwyrPanelState& st) {
  // Must come first: the pads, keys and suggestions below all read what it fills. The generation
  // tells the suggestions that the chord data moved.
  if (fenwyr_chord_view_rebuild(st, snapshot)) ++st.chord_generation;

  // Live values: sounding notes, held keys, the active chord slots, the last chord played.
  std::array<bool, 128> sounding{}, lit{};
  std::array<bool, 24> active{};
  if (ctx.meter) {
    // Reads a meter slot as a set of bits. The slots are floats, which hold whole numbers exactly
    // up to 2^24, so the 16 flags packed into one survive. Negative readings become 0 before the
    // cast.
    auto bits = [&](int slot) {
      return saturate_cast<uint32_t>(static_cast<double>(std::max(0.0f, ctx.meter->slot(slot))));
    };
    // Eight slots of 16 notes cover all 128: note 60 is bit 12 of slot 3 when sounding, and bit 12
    // of slot 16 when held.
    for (int k = 0; k < 8; ++k) {
      const uint32_t sound = bits(k), held = bits(13 + k);
      for (int b = 0; b < 16; ++b) {
        sounding[static_cast<size_t>(16 * k + b)] = (sound >> b) & 1u;
        lit[static_cast<size_t>(16 * k + b)] = (held >> b) & 1u;
      }
    }
    const uint32_t low = bits(8), high = bits(9);
    // Chord slots come twelve to a meter slot: chord slot 14 is bit 2 of `high`.
    for (size_t s = 0; s < 12; ++s) {
      active[s] = (low >> s) & 1u;
      active[12 + s] = (high >> s) & 1u;
    }
    // Counted from one, so that 0 can mean no chord. In that case st.last_played keeps its earlier
    // value and the card goes on showing that chord.
    if (const uint32_t last = bits(10); last >= 1) st.last_played = last - 1;
  }
  // An auditioned pad lights up in the frame of the next draw without waiting for the meter to
  // report it.
  if (st.held_slot && *st.held_slot < 24) active[*st.held_slot] = true;
  // Full at once, then faded by a fixed factor per frame, so the speed of the fade follows the
  // frame rate. The pads and keys take a value above 0.5 as lit.
  for (size_t s = 0; s < 24; ++s) st.glow[s] = active[s] ? 1.0f : st.glow[s] * 0.82f;

  // Suggestions, only when the chord data or the last chord played moved.
  if (st.suggestion_generation != st.chord_generation || st.suggestion_last != st.last_played) {
    // Noted before the work, so that an empty result is kept as well and not worked out again in
    // every frame.
    st.suggestion_generation = st.chord_generation;
    st.suggestion_last = st.last_played;
    st.suggestions.clear();
    if (st.last_played && *st.last_played < st.pad_chords.size()) {
      // The chord rows are rebuilt here because the view keeps only texts and notes, while the
      // suggestions need the rows themselves.
      const ChordRows rows =
          fenwyr_chords_from_params(&snapshot.params, fenwyr_state_from_json(snapshot.state));
      st.suggestions = next_chord_suggestions(rows, *st.last_played);
    }
  }

  const float L = min.x, T = min.y, R = max.x, B = max.y;
  header(ctx, st, L, T, R);
  const float xl = L + kMargin, xr = R - kMargin, W = xr - xl;
  const float yb = T + kHeaderHeight, H = (B - kMargin) - yb;
  // The browser takes the place of everything under the header, so no pad or key is drawn or
  // sensed while it is open.
  if (st.browser_open) {
    set_browser(ctx, st, ImVec2(xl, yb), ImVec2(xr, B - kMargin));
    return;
  }
  const bool compact = H < kCompactBelow;
  if (compact) {
    // Pads take half the height within bounds. Below kOneRowFrom they stand in two rows and use
    // bounds of their own.
    const float hp = W >= kOneRowFrom ? std::clamp(H / 2, kCompactPadsLeast, kCompactPadsMost)
                                      : std::clamp(H / 2, kTwoRowPadsLeast, kTwoRowPadsMost);
    pad_row(ctx, st, ImVec2(xl, yb), ImVec2(xr, yb + hp), true);
    const float y2 = yb + hp + kCompactGap;
    // A compact panel too narrow for both cards leaves out the now-playing card and gives the keys
    // the full width.
    if (W > kOneRowFrom) {
      const float xs = xr - std::min(std::max(kNowShare * W, kNowLeast), kNowMost);
      keys_section(ctx, st, ImVec2(xl, y2), ImVec2(xs - kCompactGap, B - kMargin), lit, true);
      now_playing(ctx, st, ImVec2(xs, y2), ImVec2(xr, B - kMargin), sounding, true);
    } else {
      keys_section(ctx, st, ImVec2(xl, y2), ImVec2(xr, B - kMargin), lit, true);
    }
    return;
  }
  // From here on heights are shares of H within bounds, and each row starts below the one before,
  // so a change to one row moves all the rows under it.
  const float hp = std::clamp(kPadsShare * H, kPadsLeast, kPadsMost);
  pad_row(ctx, st, ImVec2(xl, yb), ImVec2(xr, yb + hp), false);
  const float y2 = yb + hp + kGap, hk = std::clamp(kKeysShare * H, kKeysLeast, kKeysMost);
  const float xs = xr - std::clamp(kWideNowShare * W, kWideNowLeast, kWideNowMost);
  keys_section(ctx, st, ImVec2(xl, y2), ImVec2(xs - kGap, y2 + hk), lit, false);
  now_playing(ctx, st, ImVec2(xs, y2), ImVec2(xr, y2 + hk), sounding, false);
  const float yc = y2 + hk + kGap;
  sound_cards(ctx, xl, xr, yc);
  // Progressions get whatever is left under the sound cards, and are skipped when that is too low.
  if ((B - kMargin) - (yc + kSoundRow) > kProgressionsLeast)
    fenwyr_progressions(ctx, st, ImVec2(xl, yc + kSoundRow), ImVec2(xr, B - kMargin));
}

// Ends a hold without its widget. audition_slot stops a chord only when the pad or key is drawn
// and seen released, so this covers the case where that drawing no longer happens. With nothing
// held it does nothing, so it can be called repeatedly.
void fenwyr_panel_let_go(PanelContext& ctx, FenwyrPanelState& st) {
  if (!st.held_slot) return;
  const size_t slot = *st.held_slot;
  // The slot is copied above because the reset clears it. With the state cleared, a further call
  // sends no second stop.
  st.held_slot.reset();
  st.held_by = 0;
  send_audition(ctx, slot, false);
}

}  // namespace vq
