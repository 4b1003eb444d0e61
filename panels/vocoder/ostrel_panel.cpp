// The vocoder's editor: layout, header, source controls, knob row and synth row; the live display is in
// ostrel_display.cpp.
#include "panels/vocoder/ostrel_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dsp/vocal/tune.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/vocoder/vocoder_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/links.h"

namespace vq {

// The live display card and the NOTES IN KEY grid (ostrel_display.cpp).
void ostrel_display(PanelContext& ctx, const OstrelLayout& l, const OstrelPanelState& st,
                    const OstrelFrame& f, bool sidechain, bool midi_notes, int key, uint16_t in_key,
                    double low_hz, double high_hz, double formant);

namespace {

using namespace vocoder_style::panel;  // the panel's colours and figures

constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};
constexpr std::array<const char*, 6> kPlurals = {"",       "Octaves",  "Fifths",
                                                 "Triads", "Sevenths", "Open chords"};

// Fills the kept vector on the first call and ignores items afterwards, so every distinct set of
// labels needs a vector of its own. The answer refers to that vector, which must outlive its use;
// the callers here pass static ones.
const std::vector<std::string>& list(std::initializer_list<const char*> items,
                                     std::vector<std::string>& keep) {
  if (keep.empty())
    for (const char* s : items) keep.emplace_back(s);
  return keep;
}

// A value to the nearest whole number, negatives as 0.
size_t index_of(double v) { return static_cast<size_t>(std::max(0L, std::lround(v))); }

// Passes all values of one user action in a single call. The span points into the initializer
// list, which lives just until the calling statement ends.
void write(PanelContext& ctx, std::initializer_list<ParamWrite> writes) {
  set_param_values(ctx, std::span<const ParamWrite>(writes.begin(), writes.size()), std::nullopt);
}

void note_text(double note, char* out, size_t size) {
  // The clamp comes before the cast, so that an extreme value cannot overflow the integer.
  const int n = static_cast<int>(std::lround(std::clamp(note, -1000.0, 1000.0)));
  // The second modulo brings negative notes into 0..11. Note 48 gives pitch class 0 and octave 4 -
  // 1, so C3; note -1 gives 11 and, through floor, octave -2, so B-2.
  const int pc = ((n % 12) + 12) % 12;
  std::snprintf(out, size, "%s%d", kNoteNames[static_cast<size_t>(pc)],
                static_cast<int>(std::floor(static_cast<double>(n) / 12.0)) - 1);
}

// Draws a dot and three arcs around the same centre. An arc is 13 points joined by 12 straight
// pieces, and PathStroke empties the path, so the next arc starts afresh.
void mark(Painter& p, float cx, float cy) {
  ImDrawList* dl = p.list();
  dl->AddCircleFilled(ImVec2(cx, cy), kMarkDot, straight_alpha(kAccent));
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j <= 12; ++j) {
      const float a = kArcFrom + static_cast<float>(j) * kArcSweep / 12.0f;
      dl->PathLineTo(ImVec2(cx + kArcRadii[k] * std::cos(a), cy + kArcRadii[k] * std::sin(a)));
    }
    dl->PathStroke(straight_alpha(ostrel_opacity(kAccent, kArcOpacity[k])), 0, kArcWidth);
  }
}

}  // namespace

// Works upwards from the bottom edge: the bottom block gives b, the knob row lies above it at e,
// and the controls row above that between c0 and c1. The display gets what remains between the
// header and c0, so a taller bottom block makes the display shorter.
OstrelLayout ostrel_layout(ImVec2 min, ImVec2 max) {
  OstrelLayout l;
  const float w = max.x - min.x, h = max.y - min.y;
  l.wide = w >= kWideFrom;
  l.tall = h >= kTallFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.x0 = min.x + m;
  l.y0 = min.y + m;
  l.x1 = max.x - m;
  l.y1 = max.y - m;
  l.header = l.tall ? kTallHeader : kShortHeader;
  l.yc = l.y0 + l.header / 2 - kHeaderRise;
  // The synth row needs both width and height. The space kept for it in b and the drawing of it in
  // ostrel_panel depend on the same condition and must stay in step.
  l.second_row = l.wide && l.tall;
  // A field needs about 50 points to show a value such as "9.00 kHz" beside its neighbours; narrower, the
  // eleven take a second line and the block above moves up by it.
  if (l.second_row && (l.x1 - l.x0 - kFieldsLeft) / 11 < kFieldLeast) l.field_lines = 2;
  l.b = l.wide && l.tall ? l.y1 - kTwoRowsBottom - kFieldLine * static_cast<float>(l.field_lines - 1)
        : l.wide         ? l.y1 - kWideBottom
                         : l.y1 - kNarrowBottom;
  l.e = l.b - kKnobRow;
  l.c0 = l.e - kControlsTop;
  l.c1 = l.e - kControlsBottom;
  // Room for the notes grid is taken off the card only in a wide panel, the same flag
  // ostrel_display tests before drawing the grid.
  l.card_right = l.wide ? l.x1 - kNotesWidth : l.x1;
  return l;
}

std::string ostrel_note_name(double note) {
  char t[24];
  note_text(note, t, sizeof t);
  return t;
}

// The texts are chosen by parameter name; a name without a case of its own is treated as a
// fraction and shown in percent, so 0.5 reads "50 %".
std::string ostrel_knob_text(std::string_view name, double v) {
  char t[32];
  if (name == "bands") {
    std::snprintf(t, sizeof t, "%ld", std::lround(v));
  } else if (name == "formant") {
    // Values that would round to zero get a fixed text, since the signed format would print "+0.0"
    // or "-0.0" for them.
    if (std::fabs(v) < 0.05) {
      std::snprintf(t, sizeof t, "0.0 st");
    } else {
      std::snprintf(t, sizeof t, "%+.1f st", v);
    }
  } else if (name == "release_ms") {
    // One decimal below 100 ms and none from there on: 45.5 reads "45.5 ms" and 250 reads "250
    // ms".
    std::snprintf(t, sizeof t, v < 100 ? "%.1f ms" : "%.0f ms", v);
  } else {
    std::snprintf(t, sizeof t, "%.0f %%", v * 100);
  }
  return t;
}

// The sidechain is tested first, as notes, chord and key play no part in its sentence. Notes 0
// with chord 3 and key 9 gives "Triads on every sung note, from A" followed by the scale's label.
void ostrel_sentence(bool sidechain, int notes, int chord, int key, int scale, double root,
                     std::string& out) {
  out.clear();
  const std::span<const TuneScale> scales = tune_scales();
  // The clamps keep the table lookups in range for callers that pass unchecked values. The limit
  // of 12 relies on the scale table having at least 13 entries.
  const std::string_view scale_name = scales[static_cast<size_t>(std::clamp(scale, 0, 12))].label;
  const char* key_name = kNoteNames[static_cast<size_t>(std::clamp(key, 0, 11))];
  if (sidechain) {
    out = "The sidechain input speaks the words";
  } else if (notes == 0) {
    if (chord <= 0) {
      out = "One note on the sung melody";
    } else {
      // Chord is at least 1 here, so the empty first entry of the plurals is not reached.
      out.append(kPlurals[static_cast<size_t>(std::min(chord, 5))]).append(" on every sung note, from ");
      out.append(key_name).append(" ").append(scale_name);
    }
  } else if (notes == 1) {
    char t[24];
    note_text(root, t, sizeof t);
    out.append("One held chord on ").append(t);
  } else if (notes == 2) {
    out = "Plays the notes the host sends it";
  } else {
    // Any other value of notes lands here, not just 3.
    out.append("Chords from ").append(key_name).append(" ").append(scale_name);
    out.append(" that move only when the melody leaves them");
  }
}

namespace {

// The source settings the header and the controls row both read.
struct OstrelVoice {
  bool sidechain;
  // The rounded parameter without an upper limit, handed to the segmented strip as the selected
  // index; notes is the same value capped at 3 and decides the branches.
  size_t notes_index;
  int notes;
  size_t chord;
  // Already clamped by ostrel_panel to 0..11 and 0..12, so the controls row uses them as list
  // indexes directly.
  int key, scale;
};

// The mark, the title, the sentence saying what plays, and the sung and played notes at the right.
void header(PanelContext& ctx, Painter& p, const OstrelLayout& l, const OstrelFrame& f, const OstrelVoice& v,
            OstrelPanelState& st) {
  const EditorFonts& fonts = ctx.fonts;
  const bool sidechain = v.sidechain;
  mark(p, l.x0 + kMarkLeft, l.yc);
  const ImVec4 title = spaced_caption(p, fonts, l.x0 + kTitleLeft, l.yc, Align::Left, kTitle, "OSTREL");
  // The sentence is built in the panel state's string, so that its storage is reused from frame to
  // frame.
  ostrel_sentence(sidechain, v.notes, static_cast<int>(v.chord), v.key, v.scale,
                  param_value(ctx.store, "root"), st.sentence);
  ImFont* mono = fonts.mono ? fonts.mono : fonts.body;
  if (fonts.body)
    p.text(fonts.body, kSentenceSize, title.z + kSentenceGap, l.yc, Align::Left, kSentence, st.sentence);
  // The readouts are laid out from the right edge inwards. X moves left only when the played note
  // is drawn, so without it the sung note takes the right edge.
  float X = l.x1;
  char t[24];
  // A value of 1 or less means there is no note. With the sidechain the played note is left out,
  // because the built-in synth is not the carrier then.
  if (f.lowest > 1 && !sidechain && mono) {
    note_text(f.lowest, t, sizeof t);
    const ImVec4 r = p.text(mono, kNoteSize, X, l.yc, Align::Right, kAccent, t);
    const ImVec4 c = spaced_caption(p, fonts, r.x - kNoteGap, l.yc, Align::Right, kCaption, "PLAYS");
    X = c.x - kReadoutGap;
  }
  if (f.sung > 1 && mono) {
    note_text(f.sung, t, sizeof t);
    const ImVec4 r = p.text(mono, kNoteSize, X, l.yc, Align::Right, kSung, t);
    spaced_caption(p, fonts, r.x - kNoteGap, l.yc, Align::Right, kCaption, "SUNG");
  }
}

// The carrier, then (for the built-in synth) where its notes come from and the chord, root, key and scale.
void controls_row(PanelContext& ctx, Painter& p, const OstrelLayout& l, const OstrelVoice& v) {
  const ParamStore& store = ctx.store;
  const EditorFonts& fonts = ctx.fonts;
  const bool sidechain = v.sidechain;
  const size_t notes_index = v.notes_index, chord = v.chord;
  const int notes = v.notes, key = v.key, scale = v.scale;
  // Label lists kept across frames, filled on first use. The long and short source names need
  // separate vectors, because list does not refill one that already has entries.
  static std::vector<std::string> carriers, sources, short_sources, shapes, names, scale_names;
  // u is a hundredth of the width left once kRowRoom is taken off; the shares below are multiples
  // of it, and x moves on by a control's width plus a gap.
  const float u = (l.x1 - l.x0 - kRowRoom) / 100, cm = (l.c0 + l.c1) / 2;
  float x = l.x0;
  // A pick comes back as an index that is also the parameter's value: 0 for the synth, 1 for the
  // sidechain. The row itself changes on a later frame, since v was read before this call.
  if (const auto i = dropdown(ctx, ImVec2(x, l.c0), ImVec2(x + kCarrierShare * u, l.c1),
                              widget_id("dropdown", "plugin", "ostrel_carrier"),
                              list({"Carrier: built-in synth", "Carrier: sidechain input"}, carriers),
                              sidechain ? 1 : 0))
    write(ctx, {{"carrier", static_cast<double>(*i)}});
  x += kCarrierShare * u + kGap;
  if (sidechain) {
    if (fonts.body)
      p.text(fonts.body, kHintSize, x + kHintLeft, cm, Align::Left, kCaption,
             "Route an instrument to Ostrel's sidechain (Carrier) input; the voice goes in the main input.");
  } else {
    // Narrow, "Hold chord" would run into its neighbours: it is shortened to "Hold".
    const ImVec2 s0(x, l.c0), s1(x + kSourceShare * u, l.c1);
    const std::vector<std::string>& labels = segment_fits(fonts, s0, s1, 4, "Hold chord")
                                                 ? list({"Melody", "Hold chord", "MIDI", "Harmony"}, sources)
                                                 : list({"Melody", "Hold", "MIDI", "Harmony"}, short_sources);
    if (const auto i =
            segmented(ctx, s0, s1, widget_id("seg", "plugin", "notes"), labels, notes_index, kAccent))
      write(ctx, {{"notes", static_cast<double>(*i)}});
    x += kSourceShare * u + kGap;
    // With notes from the host, the chord, key and scale controls give way to a hint and a link.
    if (notes == 2) {
      if (fonts.body) {
        const ImVec4 a =
            p.text(fonts.body, kHintSize, x + kHostLeft, cm, Align::Left, kSentence, "Notes: from the host");
        const ImVec4 b = p.text(fonts.body, kHintSize, a.z + kHostGap, cm, Align::Left, kCaption,
                                "Chords read from the song:");
        panel_link(fonts, b.z + kLinkGap, cm, Align::Left, "Open in Velquor", store.maker_url(), "chords",
                   kSentence, kTitle);
      }
    } else {
      // The order of the labels is the meaning of the chord parameter and must match the plurals
      // used in the sentence.
      if (const auto i =
              dropdown(ctx, ImVec2(x, l.c0), ImVec2(x + kChordShare * u, l.c1),
                       widget_id("dropdown", "plugin", "ostrel_chord"),
                       list({"Unison", "Octave", "Fifth", "Triad", "Seventh", "Open"}, shapes), chord))
        write(ctx, {{"chord", static_cast<double>(*i)}});
      x += kChordShare * u + kGap;
      // The root field is shown for the held chord alone; in the other modes x does not advance
      // and the key and scale lists move left into its place.
      if (notes == 1) {
        ImVec2 a(x, l.c0);
        param_field(ctx, a, ImVec2(x + kRootShare * u, l.c1), "root", "", UnitKind::Note);
        x += kRootShare * u + kGap;
      }
      // Choosing a key also sets follow_project to 0 and writes the current scale along with it,
      // so that key and scale are set together as the pair shown on screen. The scale list below
      // does the same the other way round.
      if (const auto i =
              dropdown(ctx, ImVec2(x, l.c0), ImVec2(x + kKeyShare * u, l.c1),
                       widget_id("dropdown", "plugin", "ostrel_key"),
                       list({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, names),
                       static_cast<size_t>(key)))
        write(ctx, {{"follow_project", 0.0},
                    {"key", static_cast<double>(*i)},
                    {"scale", static_cast<double>(scale)}});
      x += kKeyShare * u + kGap;
      // The labels are copied once. Thirteen entries match the 0..12 range the scale is clamped
      // to.
      if (scale_names.empty())
        for (size_t i = 0; i < 13; ++i) scale_names.emplace_back(tune_scales()[i].label);
      if (const auto i = dropdown(ctx, ImVec2(x, l.c0), ImVec2(x + kScaleShare * u, l.c1),
                                  widget_id("dropdown", "plugin", "ostrel_scale"), scale_names,
                                  static_cast<size_t>(scale)))
        write(
            ctx,
            {{"follow_project", 0.0}, {"key", static_cast<double>(key)}, {"scale", static_cast<double>(*i)}});
    }
  }
}

// The six knobs under the display, with the freeze toggle at the right.
void knob_row(PanelContext& ctx, Painter& p, const OstrelLayout& l) {
  p.hline(l.x0, l.x1, l.e - 0.5f, kRuleWidth, kHairline);
  const float s = l.wide ? kWideKnob : kNarrowKnob, r = l.wide ? kWideToggle : kNarrowToggle;
  // The knobs stand at their normal spacing while there is room, and closer together when a sixth
  // of the width left of the toggle is less.
  const float pitch = std::min((l.x1 - l.x0 - r - kToggleGap) / 6, s + kKnobSpacing);
  const float ky = l.e + kKnobsTop + s / 2;
  struct KnobRow {
    const char* name;
    const char* label;
  };
  static constexpr KnobRow kKnobs[] = {{"formant", "FORMANT"},    {"bands", "BANDS"},
                                       {"clarity", "CLARITY"},    {"consonants", "CONSONANTS"},
                                       {"release_ms", "RELEASE"}, {"mix", "MIX"}};
  for (int i = 0; i < 6; ++i) {
    const std::string_view name = kKnobs[i].name;
    // A knob sits in the middle of its share of the row, hence the half added to i. The first one,
    // formant, has its own size factor and colour.
    param_knob(ctx, l.x0 + (static_cast<float>(i) + 0.5f) * pitch, ky, i == 0 ? kFormantKnob * s : s, name,
               kKnobs[i].label, i == 0 ? kFormant : kAccent,
               [name](double v) { return ostrel_knob_text(name, v); });
  }
  param_toggle(ctx, ImVec2(l.x1 - r, ky - kToggleHalf), ImVec2(l.x1, ky + kToggleHalf), "freeze",
               l.wide ? "FREEZE VOWEL" : "FREEZE", kFreeze);
}

// The synth's wave and octave, and the fine settings as fields, on one or two lines.
void second_row(PanelContext& ctx, Painter& p, const OstrelLayout& l) {
  static std::vector<std::string> waves, octaves;
  const ParamStore& store = ctx.store;
  const EditorFonts& fonts = ctx.fonts;
  const float y2 = l.y1 - kSecondRow;
  spaced_caption(p, fonts, l.x0 + kCaptionLeft, y2 + kCaptionDrop, Align::Left, kCaption, "SYNTH WAVE");
  if (const auto i =
          segmented(ctx, ImVec2(l.x0, y2 + kStripDrop), ImVec2(l.x0 + kWaveWidth, l.y1),
                    widget_id("seg", "plugin", "wave"), list({"Saw", "Square", "Pulse", "Super"}, waves),
                    index_of(param_value(store, "wave")), kAccent))
    write(ctx, {{"wave", static_cast<double>(*i)}});
  spaced_caption(p, fonts, l.x0 + kOctaveCaption, y2 + kCaptionDrop, Align::Left, kCaption, "OCTAVE");
  // The parameter runs from -2 to 2 and the strip's index from 0 to 4, so 2 is added here and
  // taken off again when writing: octave -1 selects the second segment, and picking the fifth
  // writes +2.
  const long octave = std::clamp(std::lround(param_value(store, "octave")), -2L, 2L);
  if (const auto i =
          segmented(ctx, ImVec2(l.x0 + kOctaveLeft, y2 + kStripDrop), ImVec2(l.x0 + kOctaveRight, l.y1),
                    widget_id("seg", "plugin", "ostrel_oct"), list({"-2", "-1", "0", "+1", "+2"}, octaves),
                    static_cast<size_t>(octave + 2), kAccent))
    write(ctx, {{"octave", static_cast<double>(*i) - 2.0}});
  struct FieldRow {
    const char* name;
    const char* label;
    UnitKind kind;
  };
  static constexpr FieldRow kFields[] = {
      {"detune", "DETUNE", UnitKind::Percent}, {"noise", "BREATH", UnitKind::Percent},
      {"snap", "SNAP", UnitKind::Percent},     {"glide_ms", "GLIDE", UnitKind::Ms},
      {"attack_ms", "ATTACK", UnitKind::Ms},   {"sharpness", "SHARP", UnitKind::Percent},
      {"low_hz", "LOW", UnitKind::Hz},         {"high_hz", "HIGH", UnitKind::Hz},
      {"gate_db", "GATE", UnitKind::Db},       {"width", "WIDTH", UnitKind::Percent},
      {"output_db", "OUTPUT", UnitKind::Db},
  };
  // Eleven fields fill one line; on two lines the first takes six and the second five.
  const int per_line = l.field_lines == 1 ? 11 : 6;
  const float q = (l.x1 - l.x0 - kFieldsLeft) / static_cast<float>(per_line);
  for (int i = 0; i < 11; ++i) {
    // The last line stays at y2 and the first of two lies one line above it. The integer division
    // picks the line: with six to a line, field 7 falls on the second line in its second column.
    const float top = y2 - kFieldLineF * static_cast<float>(l.field_lines - 1 - i / per_line);
    ImVec2 a(l.x0 + kFieldsLeft + static_cast<float>(i % per_line) * q, top);
    param_field(ctx, a, ImVec2(a.x + q - kFieldGap, top + kFieldLine), kFields[i].name, kFields[i].label,
                kFields[i].kind);
  }
}

}  // namespace

void ostrel_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, OstrelPanelState& st) {
  // A fresh state has an empty owner, so the first frame resets everything and then marks it;
  // later frames keep the smoothed levels and the held note.
  if (st.owner != "plugin") {
    st = OstrelPanelState{};
    st.owner = "plugin";
  }
  const ParamStore& store = ctx.store;
  const bool sidechain = index_of(param_value(store, "carrier")) != 0;
  const size_t notes_index = index_of(param_value(store, "notes"));
  // The settings are rounded and limited once here, before anything uses them as an index, and
  // then handed on to the header, the display and the controls row.
  const int notes = static_cast<int>(std::min<size_t>(notes_index, 3));
  const size_t chord = std::min<size_t>(index_of(param_value(store, "chord")), 5);
  const int key = std::clamp(static_cast<int>(std::lround(param_value(store, "key"))), 0, 11);
  const int scale = std::clamp(static_cast<int>(std::lround(param_value(store, "scale"))), 0, 12);
  // One bit per pitch class, with C at bit 0. The modulo wraps intervals past B: key 9 with
  // interval 3 sets bit 0.
  uint16_t in_key = 0;
  for (const uint8_t i : tune_scales()[static_cast<size_t>(scale)].intervals)
    in_key |= 1u << ((key + i) % 12);
  const OstrelVoice v{sidechain, notes_index, notes, chord, key, scale};

  const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
  // Runs once per frame and before any drawing, because it moves the smoothed levels on and the
  // header and the display both read its result.
  const OstrelFrame f = ostrel_update(st, ctx.meter.get(), param_value(store, "bands"), dt);

  const OstrelLayout l = ostrel_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  // The background covers the whole panel, so it has to be drawn before everything else.
  p.fill_rect(min, max, kBackground);

  header(ctx, p, l, f, v, st);
  ostrel_display(ctx, l, st, f, sidechain, notes == 2, key, in_key, param_value(store, "low_hz"),
                 param_value(store, "high_hz"), param_value(store, "formant"));
  controls_row(ctx, p, l, v);
  knob_row(ctx, p, l);
  if (l.second_row) second_row(ctx, p, l);
}

}  // namespace vq
