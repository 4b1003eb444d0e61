// The lower part of the Wexl panel: the control row (key mode, play mode, stutter, cut method, mono,
// tuning), the ten effect knobs and, on wide panels, the filter strip, the wobble rate and ten fields.
#include <imgui.h>

#include <array>
#include <cmath>

#include "panels/commands/commands.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/wexl/wexl_panel.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace wexl_style::controls;  // the controls' colours and figures

// Draws the parameter widgets under the pads and turns a change into a parameter write or a cut
// job. wexl_controls is the entry: it empties the recorded field boxes, then has control_row,
// knob_row and, in the wide layout, bottom_row place themselves from the same WexlLayout edges.
// The choice widgets read their index from the store through choice and hand a pick to write_one
// or apply_one. Boxes, labels and option lists are noted in st.drawn along the way.
ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

// A choice parameter's index: rounded, negative as 0.
size_t choice(const ParamStore& store, std::string_view name) {
  // Testing for v > 0.0 also sends NaN to 0, since casting NaN or a negative number to size_t is
  // undefined. So 1.6 gives 2 and -3 gives 0; there is no upper bound here.
  const double v = std::round(param_value(store, name));
  return v > 0.0 ? static_cast<size_t>(v) : 0;
}

// In these lists an entry's position is the number that is stored or sent, so the order is fixed,
// and the narrow and wide forms of a list must agree on it.
const std::array<std::string, 3> kKeyModes = {"Split", "Pads", "Keys"};
const std::array<std::string, 3> kPlayNarrow = {"Gate", "1-shot", "Loop"};
const std::array<std::string, 3> kPlayWide = {"Gate", "One-shot", "Loop"};
const std::array<std::string, 6> kStutterNarrow = {"No stutter", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
const std::array<std::string, 6> kStutterWide = {"Stutter off",  "Stutter 1/8",  "Stutter 1/16",
                                                 "Stutter 1/32", "Stutter 1/8T", "Stutter 1/16T"};
const std::array<std::string, 4> kHowNarrow = {"Notes", "Hits", "1/8 grid", "1/16 grid"};
const std::array<std::string, 4> kHowWide = {"Cut by notes", "Cut by transients", "Cut on 1/8 grid",
                                             "Cut on 1/16 grid"};
const std::array<std::string, 4> kFilters = {"Off", "Low", "High", "Band"};
const std::array<std::string, 6> kWobbleRates = {"1/1", "1/2", "1/4", "1/8", "1/16", "1/4t"};

void write_one(PanelContext& ctx, std::string_view name, size_t index) {
  set_param_value(ctx, name, static_cast<double>(index));
}

// Wraps the index in an object with the parameter's name as its one key, the same form
// wexl_audition_slice uses to set the selected cut.
void apply_one(PanelContext& ctx, const char* name, size_t index) {
  Json v = Json::object();
  v[name] = index;
  apply_json_params(ctx, std::move(v), std::nullopt);
}

void control_row(PanelContext& ctx, WexlPanelState& st, const WexlLayout& lay, size_t n) {
  WexlDrawn& d = st.drawn;
  // One hundredth of the row after kRowRoom is taken off for the gaps. If 800 is left, u is 8 and
  // a share of 20 becomes 160 wide.
  const float u = (lay.R - lay.L - kRowRoom) / 100.0f;
  const float top = lay.V - kRowTop, bottom = lay.V - kRowBottom;
  float x = lay.L;
  // Each call hands out the next box and moves x past it and one gap, so the order of the blocks
  // below is the order on screen.
  const auto next = [&](float width) {
    const ImVec2 a(x, top), b(x + width, bottom);
    x += width + kGap;
    return std::pair(a, b);
  };
  {
    const auto [a, b] = next(kKeysShare * u);
    d.keymap_min = a;
    d.keymap_max = b;
    // The stored value is held to the last of the three options, so a larger number still marks
    // one of them.
    if (const auto k = segmented(ctx, a, b, widget_id("seg", "plugin", "keymap"), kKeyModes,
                                 std::min<size_t>(choice(ctx.store, "keymap"), 2), kAccent))
      write_one(ctx, "keymap", *k);
  }
  {
    const auto [a, b] = next(kPlayShare * u);
    // The span views arrays of namespace scope, so it stays valid in st.drawn after this function
    // returns.
    d.play_options =
        lay.wide ? std::span<const std::string>(kPlayWide) : std::span<const std::string>(kPlayNarrow);
    if (const auto k = segmented(ctx, a, b, widget_id("seg", "plugin", "play"), d.play_options,
                                 choice(ctx.store, "play"), kAccent))
      write_one(ctx, "play", *k);
  }
  {
    const auto [a, b] = next(kStutterShare * u);
    d.stutter_options =
        lay.wide ? std::span<const std::string>(kStutterWide) : std::span<const std::string>(kStutterNarrow);
    if (const auto k = dropdown(ctx, a, b, widget_id("wexl_stut", st.track.c_str(), 0), d.stutter_options,
                                std::min<size_t>(choice(ctx.store, "stutter"), 5)))
      apply_one(ctx, "stutter", *k);
  }
  {
    const auto [a, b] = next(kHowShare * u);
    d.how_min = a;
    d.how_max = b;
    d.how_options =
        lay.wide ? std::span<const std::string>(kHowWide) : std::span<const std::string>(kHowNarrow);
    // The shown method comes from the cut list and not from the last pick, so it changes when the
    // device state does.
    d.how_shown = wexl_how_index(st.list.how);
    const auto k =
        dropdown(ctx, a, b, widget_id("wexl_how", st.track.c_str(), 0), d.how_options, d.how_shown);
    // A new method needs existing cuts to work on and no cut under way. Setting st.cutting here
    // blocks a second job until take_replies gets the wexl_cut reply and clears it.
    if (k && n > 0 && !st.cutting) {
      st.cutting = "re-cut";
      spawn_command_job(ctx, "wexl_cut", "wexl", wexl_recut_args(*k, n));
    }
  }
  {
    const auto [a, b] = next(kToggleShare * u - kToggleLess);
    (void)param_toggle(ctx, a, b, "mono", "MONO", kAccent);
  }
  {
    const auto [a, b] = next(kToggleShare * u - kToggleLess);
    d.tune_label = lay.wide ? "IN TUNE" : "TUNE";
    (void)param_toggle(ctx, a, b, "pitch_lock", d.tune_label, kAccent);
  }
}

void knob_row(PanelContext& ctx, WexlDrawn& d, const WexlLayout& lay) {
  // Index 0 of the filter choice is Off; any higher index lights the arcs. The three filter knobs
  // take the dim colour while it is off but are still drawn and passed to param_knob.
  const bool filter_on = std::round(param_value(ctx.store, "filter")) > 0.5;
  const uint32_t filter_arc = filter_on ? kLit : kDim;
  struct Knob {
    const char* name;
    const char* caption;
    std::string (*text)(double);
    uint32_t colour;
  };
  const Knob knobs[10] = {
      {"cutoff", "FILTER", hz_text, filter_arc},      {"resonance", "RESO", percent_text, filter_arc},
      {"wobble", "WOBBLE", percent_text, filter_arc}, {"drive", "DRIVE", percent_text, kLit},
      {"crush", "CRUSH", percent_text, kLit},         {"squash", "SQUASH", percent_text, kAccent},
      {"comp", "COMP", percent_text, kAccent},        {"delay", "DELAY", percent_text, kLit},
      {"reverb", "REVERB", percent_text, kLit},       {"glide_ms", "GLIDE", ms_text, kLit},
  };
  // Ten equal columns with a knob in the middle of each: a row 800 wide gives s = 80 and centres
  // at 40, 120 and so on from lay.L.
  const float s = (lay.R - lay.L) / 10.0f;  // the row spans the panel, as the rows above and below it do
  const float cy = lay.V + kKnobsTop + lay.K * 0.5f;
  for (int k = 0; k < 10; ++k)
    param_knob(ctx, lay.L + (static_cast<float>(k) + 0.5f) * s, cy, lay.K, knobs[k].name, knobs[k].caption,
               knobs[k].colour, knobs[k].text);
  d.filter_arc = filter_arc;
  d.knob = lay.K;
  d.knob_spacing = s;
}

void bottom_row(PanelContext& ctx, Painter& p, WexlPanelState& st, const WexlLayout& lay) {
  const float L = lay.L, B = lay.B;
  ImFont* caption = font_or(ctx.fonts.body);
  p.spaced_text(caption, kCaptionSize, L + kCaptionLeft, B - kCaptionRise, Align::Left, kDim, "FILTER",
                kCaptionSpacing);
  // The picked index is the value knob_row tests on the next frame to light or dim the filter
  // arcs.
  if (const auto k =
          segmented(ctx, ImVec2(L, B - kStripTop), ImVec2(L + kFilterWidth, B),
                    widget_id("seg", "plugin", "filter"), kFilters, choice(ctx.store, "filter"), kAccent))
    write_one(ctx, "filter", *k);
  p.spaced_text(caption, kCaptionSize, L + kWobbleCaption, B - kCaptionRise, Align::Left, kDim, "WOBBLE",
                kCaptionSpacing);
  if (const auto k = dropdown(ctx, ImVec2(L + kWobbleLeft, B - kStripTop), ImVec2(L + kWobbleRight, B),
                              widget_id("wexl_wr", st.track.c_str(), 0), kWobbleRates,
                              std::min<size_t>(choice(ctx.store, "wobble_rate"), 5)))
    apply_one(ctx, "wobble_rate", *k);
  struct Field {
    const char* name;
    const char* caption;
    UnitKind kind;
  };
  static constexpr Field kFields[10] = {
      {"transpose", "TRANSPOSE", UnitKind::Semitones}, {"attack_ms", "ATTACK", UnitKind::Ms},
      {"release_ms", "RELEASE", UnitKind::Ms},         {"velocity", "VELOCITY", UnitKind::Percent},
      {"delay_sync", "DELAY BEATS", UnitKind::Plain},  {"delay_feedback", "REPEATS", UnitKind::Percent},
      {"reverb_size", "SIZE", UnitKind::Percent},      {"width", "WIDTH", UnitKind::Percent},
      {"split", "KEYS FROM", UnitKind::Note},          {"level_db", "LEVEL", UnitKind::Db},
  };
  // What remains right of kFieldsLeft is split in ten. With 700 left, t is 70 and a field is 70
  // less kFieldGap wide.
  const float t = (lay.R - L - kFieldsLeft) / 10.0f;
  for (int k = 0; k < 10; ++k) {
    const float x = L + kFieldsLeft + static_cast<float>(k) * t;
    ImVec2 a(x, B - kFieldTop);
    const ImVec2 b(x + t - kFieldGap, B);
    // Appended in the order of kFields, so an index into drawn.fields is also an index into that
    // table. It relies on wexl_controls having cleared the list this frame.
    st.drawn.fields.emplace_back(a, b);
    param_field(ctx, a, b, kFields[k].name, kFields[k].caption, kFields[k].kind);
  }
}

}  // namespace

// n is the number of cuts, which the cut method needs for its job. The fields are cleared before
// the width is looked at, so a panel that turns narrow does not keep the boxes of its last wide
// frame.
void wexl_controls(PanelContext& ctx, Painter& p, WexlPanelState& st, const WexlLayout& lay, size_t n) {
  st.drawn.fields.clear();
  control_row(ctx, st, lay, n);
  p.hline(lay.L, lay.R, lay.V - 0.5f, kRuleWidth, kRule);
  knob_row(ctx, st.drawn, lay);
  if (lay.wide) bottom_row(ctx, p, st, lay);
}

}  // namespace vq
