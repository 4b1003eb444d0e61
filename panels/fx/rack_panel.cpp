// The rack panel: a card with the kind's name and about line, a row of knobs, the choice and switch rows
// and a well for the kind's picture, all made from the catalog row.
#include "panels/fx/rack_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/util/json.h"
#include "panels/draw/fonts.h"
#include "panels/fx/fx_style.h"
#include "panels/graph/graph.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace fx_style::rack;  // the panel's colours and figures

// Builds an effect panel from its catalog row: each parameter's unit makes it a knob, a choice row
// or a switch, and the labels are worked out from parameter names and help texts. rack_rows does
// that text work once per row and thread, and rack_panel reads the kept result on each draw. It
// places knobs, choices, switches and the picture well from top to bottom, and leaves out rows or
// a well that the remaining height cannot hold. Along the way it refills one shared RackProbe,
// which rack_probe hands out read-only.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One or more ASCII digits after at most one "+", fitting an unsigned 32-bit integer.
bool is_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // A lone "+" is empty by now and is no count.
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps v below 2^32 before the next multiplication, so the 64-bit
    // sum cannot wrap however long the text is.
    if (v > 0xFFFFFFFFull) return false;
  }
  return true;
}

// name is a view and label a copy, so the text behind the catalog row must outlive the kept rows.
// The same goes for the choice and switch rows.
struct KnobRow {
  std::string_view name;
  std::string label;
};
// Choice i stands for the parameter value low + i. With segments false there were too few labels
// in the help text, and the row becomes a plain value field.
struct ChoiceRow {
  std::string_view name;
  std::string label;
  std::vector<std::string> choices;  // the first `count` labels, when there are enough
  size_t count;
  double low;  // trunc(min)
  bool segments;
};
struct SwitchRow {
  std::string_view name;
  std::string label;
};
struct RackRows {
  std::string title;
  std::vector<KnobRow> knobs;
  std::vector<ChoiceRow> choices;
  std::vector<SwitchRow> switches;
};

// The last word of a help text's first phrase after its last ": " ("multiband: low band drive, relative
// to drive_db" gives "drive").
std::string_view help_noun(std::string_view help) {
  const size_t colon = help.rfind(": ");
  if (colon != std::string_view::npos) help.remove_prefix(colon + 2);
  // find answers npos, the largest size, for a mark that is absent, so the minimum is the earliest
  // mark present, or the end of the text.
  help = help.substr(0, std::min({help.find(','), help.find(". "), help.find(" ("), help.size()}));
  while (!help.empty() && help.back() == ' ') help.remove_suffix(1);
  const size_t space = help.rfind(' ');
  return space == std::string_view::npos ? help : help.substr(space + 1);
}

// The rows of a catalog row, made once per editor thread: catalog rows never change, and a warm panel
// allocates nothing.
const RackRows& rack_rows(const DeviceSpec& spec) {
  // The key is the spec's address. Each thread has its own map, so no lock is needed, and
  // references into a std::map stay valid as further entries are added.
  thread_local std::map<const DeviceSpec*, RackRows> made;
  const auto found = made.find(&spec);
  if (found != made.end()) return found->second;
  RackRows rows;
  rows.title = upper(spec.name);
  for (const ParamSpec& p : spec.params) {
    if (p.unit == "enum") {
      // Both ends count: a range of 0 to 3 gives 4 choices.
      ChoiceRow c{p.name,
                  upper(p.name),
                  help_choice_labels(p.help),
                  static_cast<size_t>(std::trunc(p.max - p.min) + 1.0),
                  std::trunc(p.min),
                  false};
      // The resize can only shorten the list, because segments already requires at least count
      // labels. Five labels for four values lose the last one.
      c.segments = c.choices.size() >= c.count;
      if (c.segments) c.choices.resize(c.count);
      rows.choices.push_back(std::move(c));
    } else if (p.unit == "bool") {
      rows.switches.push_back({p.name, upper(p.name)});
    } else {
      rows.knobs.push_back({p.name, rack_knob_label(p.name)});
    }
  }
  // rack_knob_labels skips the same two units in the same order as the loop above, so index i
  // means the same knob in both. Change the two filters together. The labels are replaced only now
  // because a clash shows only once every knob is known.
  const std::vector<std::string> labels = rack_knob_labels(spec);
  for (size_t i = 0; i < rows.knobs.size(); ++i) rows.knobs[i].label = labels[i];
  return made.emplace(&spec, std::move(rows)).first->second;
}

// One record serves every rack panel. Each draw clears it first, so it describes the last rack
// drawn.
RackProbe& probe() {
  static RackProbe p;
  return p;
}

}  // namespace

const RackProbe& rack_probe() { return probe(); }

// Takes the text after the last ": " and cuts it at each ", ". "Mode: 0 = Soft, 1 = Hard (loud)"
// gives "Soft" and "Hard": the count goes first, then the bracket, then the equals sign. An empty
// text still gives one empty label.
std::vector<std::string> help_choice_labels(std::string_view help) {
  const size_t colon = help.rfind(": ");
  std::string_view list = colon == std::string_view::npos ? help : help.substr(colon + 2);
  std::vector<std::string> out;
  while (true) {
    const size_t cut = list.find(", ");
    std::string_view piece = list.substr(0, cut);
    if (const size_t sp = piece.find(' '); sp != std::string_view::npos && is_count(piece.substr(0, sp)))
      piece.remove_prefix(sp + 1);
    if (const size_t paren = piece.find(" ("); paren != std::string_view::npos)
      piece = piece.substr(0, paren);
    // A sentence after the last item describes the list, it is no part of the label.
    if (const size_t stop = piece.find(". "); stop != std::string_view::npos) piece = piece.substr(0, stop);
    // Once the count is gone, "= Soft" has no space before its sign, so this search misses it and
    // the loop below strips it. This line serves pieces such as "low = Warm", which becomes
    // "Warm".
    if (const size_t eq = piece.rfind(" = "); eq != std::string_view::npos) piece.remove_prefix(eq + 3);
    while (piece.substr(0, 2) == "= ") piece.remove_prefix(2);
    out.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    list.remove_prefix(cut + 2);
  }
  return out;
}

// Drops the unit endings before underscores turn into spaces, since the endings are matched with
// their underscore: "low_gain_db" gives "LOW GAIN".
std::string rack_knob_label(std::string_view name) {
  for (const std::string_view ending : {"_ms", "_db", "_hz", "_s"})
    while (name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending)
      name.remove_suffix(ending.size());
  std::string out = upper(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::vector<std::string> rack_knob_labels(const DeviceSpec& spec) {
  std::vector<const ParamSpec*> knobs;
  for (const ParamSpec& p : spec.params)
    if (p.unit != "enum" && p.unit != "bool") knobs.push_back(&p);
  std::vector<std::string> out;
  for (const ParamSpec* p : knobs) out.push_back(rack_knob_label(p->name));
  // Clashes are counted in this untouched copy. Counting in out would miss the second of two equal
  // labels once the first had been extended.
  std::vector<std::string> plain = out;
  for (size_t i = 0; i < knobs.size(); ++i) {
    if (std::count(plain.begin(), plain.end(), plain[i]) < 2) continue;
    const std::string noun = upper(help_noun(knobs[i]->help));
    // Two knobs labelled "LOW" whose help nouns are "drive" and "attack" become "LOW DRIVE" and
    // "LOW ATTACK". An empty noun, or one equal to the label, adds nothing.
    if (!noun.empty() && noun != plain[i]) out[i] += " " + noun;
  }
  return out;
}

RackLayout rack_layout(float content_left, float content_top, float content_width, size_t knobs) {
  (void)content_left;
  RackLayout l;
  l.knob = content_width > kWideFrom ? kWideKnob : kNarrowKnob;
  // Zero knobs count as one, which avoids a division by zero. The cap keeps a few knobs together
  // at the left instead of spreading them over the whole width.
  l.cell = std::min(content_width / static_cast<float>(std::max<size_t>(knobs, 1)), l.knob + kKnobSpacing);
  l.knob_y = content_top + kKnobsTop + l.knob / 2.0f;
  // The knob's height is included even when there are no knobs, so the rows start at the same
  // place either way.
  l.rows_y = content_top + kKnobsTop + l.knob + kRowsBelowKnobs;
  return l;
}

void rack_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot, const Tap* tap) {
  const DeviceSpec* spec = builtin_spec(snapshot.kind);
  if (!spec) return;
  PanelContext& ctx = args.ctx;
  RackProbe& pr = probe();
  pr = RackProbe{};
  const RackRows& rows = rack_rows(*spec);
  Painter p(ImGui::GetWindowDrawList());
  const float x0 = min.x, y0 = min.y, x1 = max.x, y1 = max.y;
  const ImVec2 k0(x0 + kCardMargin, y0 + kCardMargin), k1(x1 - kCardMargin, y1 - kCardMargin);
  p.fill_rect(k0, k1, theme::kCard, kCardRounding);
  stroke_rect_inside(p, k0, k1, theme::kOutline, kCardRounding);
  if (!rows.title.empty()) {
    p.fill_rect(ImVec2(x0 + kTitleBarLeft, y0 + kTitleBarTop),
                ImVec2(x0 + kTitleBarRight, y0 + kTitleBarBottom), kAccent, kTitleBarRounding);
    paint_caption(p, ctx.fonts, ImVec2(x0 + kTitleLeft, y0 + kTitleMiddle), 0, rows.title, kTitle);
  }
  const ImVec2 c0(x0 + kContentInset, y0 + kContentTop), c1(x1 - kContentInset, y1 - kContentBottom);
  const float cw = c1.x - c0.x;
  ImFont* body = ctx.fonts.body ? ctx.fonts.body : ImGui::GetFont();
  paint_text_elided(p, body, c0, ImVec2(c1.x, c0.y + kAboutHeight), spec->about, kAboutSize, kTitle);

  const RackLayout l = rack_layout(c0.x, c0.y, cw, rows.knobs.size());
  // Each knob sits in the middle of its cell: with cells 80 wide the centres are 40, 120 and 200
  // from the left.
  for (size_t i = 0; i < rows.knobs.size(); ++i)
    param_knob(ctx, c0.x + (static_cast<float>(i) + 0.5f) * l.cell, l.knob_y, l.knob, rows.knobs[i].name,
               rows.knobs[i].label, kAccent);

  float ry = l.rows_y;
  for (const ChoiceRow& c : rows.choices) {
    // Leaving the loop keeps ry where the row did not fit, so the same height test below also
    // leaves out the switches.
    if (ry + kRowHeight > c1.y) break;
    ++pr.choice_rows;
    paint_caption(p, ctx.fonts, ImVec2(c0.x + kRowLabelInset, ry + kRowLabelMiddle), 0, c.label, kRowLabel);
    if (!c.segments) {
      ++pr.fields;
      ImVec2 f0(c0.x + kRowControlsLeft, ry);
      param_field(ctx, f0, ImVec2(c0.x + kFieldRight, ry + kRowHeight), c.name, "", UnitKind::Plain);
    } else {
      // Turns the stored value into an index: with low 1, a stored 3 selects index 2. Values below
      // low, and NaN, fall to 0 before the cast to an unsigned type.
      const double picked = std::round(param_value(ctx.store, c.name)) - c.low;
      const size_t selected = picked > 0.0 ? static_cast<size_t>(picked) : 0;
      const float right = c0.x + kRowControlsLeft +
                          std::min(cw - kSegmentsRoomLeft, kSegmentWidth * static_cast<float>(c.count));
      // A string_view need not end in a zero byte, so the widget id gets its C string from this
      // copy.
      const std::string key(c.name);
      if (const auto pick = segmented(
              ctx, ImVec2(c0.x + kRowControlsLeft, ry), ImVec2(right, ry + kRowHeight),
              widget_id("rack_seg", snapshot.track.c_str(), key.c_str()), c.choices, selected, kAccent)) {
        // The reverse of the index step above: index 2 with low 1 writes 3.
        Json change = Json::object();
        change[key] = static_cast<double>(*pick) + c.low;
        apply_json_params(ctx, std::move(change), std::nullopt);
      }
    }
    ry += kRowStep;
  }
  // All switches share one row, so a single height test covers them, and they step to the right by
  // kSwitchStep.
  if (ry + kRowHeight <= c1.y)
    for (size_t j = 0; j < rows.switches.size(); ++j) {
      const float x = c0.x + kRowControlsLeft + kSwitchStep * static_cast<float>(j);
      ++pr.switches;
      (void)param_toggle(ctx, ImVec2(x, ry), ImVec2(x + kSwitchWidth, ry + kRowHeight), rows.switches[j].name,
                         rows.switches[j].label, kAccent);
    }

  // ry is not moved on after the switches, so kWellGap is measured from the top of their row,
  // whether or not there are any.
  const float vy = ry + kWellGap;
  // With too little height left there is no picture, and the probe's well flag stays as the reset
  // left it.
  if (c1.y - vy <= kLeastWell) return;
  const ImVec2 w0(c0.x, vy), w1 = c1;
  dark_well(p, w0, w1);
  pr.well = true;
  pr.well_min = w0;
  pr.well_max = w1;
  // The picture is clipped one point inside the well and also to the clip already in force. The
  // clip is popped before scope_frame, so the frame along the edge is not cut by it.
  p.list()->PushClipRect(ImVec2(w0.x + 1.0f, w0.y + 1.0f), ImVec2(w1.x - 1.0f, w1.y - 1.0f), true);
  const RackWell well{p,
                      w0,
                      w1,
                      ImVec2(w0.x + kPictureInsetX, w0.y + kPictureInsetY),
                      ImVec2(w1.x - kPictureInsetX, w1.y - kPictureInsetY),

                      kAccent,
                      args.live != 0,
                      tap,
                      args,
                      snapshot.track,
                      &pr.caption};
  rack_visual(snapshot.kind, well);
  p.list()->PopClipRect();
  scope_frame(p, w0, w1);
}

}  // namespace vq
