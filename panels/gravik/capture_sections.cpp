// The capture page's sections: the A/B row that names the rig and switches to the record, the NAM
// capture section with its cabinet choice, the match section and the start page with its rig chips.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/draw/fonts.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/param/access.h"

namespace vq {

using namespace gravik_style::capture;  // the sections' colours and figures

namespace {

constexpr std::string_view kDot = "  \xC2\xB7  ";

// Both bounds are inclusive: 0.7 reads "high", 0.45 reads "fair" and 0.44 reads "low". The compact
// capture page spells out the same two bounds itself, and match_section changes its track colour
// at 0.45, so a new bound has to be set in all three places.
const char* confidence_word(double c) { return c >= 0.7 ? "high" : c >= 0.45 ? "fair" : "low"; }

// One reused text per caller, so a section that writes the same line every frame allocates nothing.
std::string& scratch(int which) {
  // Valid slots are 0 to 7 and the index is not checked. ab_section writes 0 to 2, match_section 3
  // to 5 and start_page 6 and 7. A slot keeps its text after the section returns, until the next
  // write to it, so a view pushed to state.texts stays readable. A new line needs a slot of its
  // own, or it would overwrite a text already listed in this frame.
  thread_local std::string texts[8];
  return texts[which];
}

}  // namespace

// 1 is bass and any other value reads as guitar. The words must stay plain lower-case ASCII:
// ab_section turns them into capitals by letter arithmetic, and start_page compares them with each
// rig's instrument to choose its chips.
const char* instrument_word(const RigCache& rig) { return rig.instrument == 1 ? "bass" : "guitar"; }

// The fixed answers are views of literals and leave `out` untouched. For any other method the
// sentence is built in `out` and the result points into it, so `out` must outlive the returned
// view. An empty isolation gives an empty view, which details_line takes as nothing to say.
std::string_view isolation_text(std::string_view isolation, std::string& out) {
  if (isolation.empty()) return {};
  if (isolation == "model") return "isolated by the separation model";
  if (isolation == "exposed") return "taken as it is";
  out.assign("isolated by ").append(isolation);
  return out;
}

std::string limit_text(std::string_view limit) {
  std::string out(limit);
  // The mark is five characters long with its leading space, so "the bass (di) part" becomes "the
  // bass part". Each search starts from the front again and the loop ends when no mark is left.
  for (size_t at; (at = out.find(" (di)")) != std::string::npos;) out.erase(at, 5);
  return out;
}

// Joins up to three pieces with the dot: the seconds used, how the part was isolated when that is
// known, and what the fit was made with. With 12.34 seconds, isolation "exposed" and a DI, it
// gives "12.3 s used", "taken as it is" and "fitted with your DI".
std::string details_line(const gravik::Report& r) {
  char secs[48];
  std::snprintf(secs, sizeof secs, "%.1f s used", r.used_seconds);
  // Declared outside the if because `t` may be a view into it while it is appended.
  std::string iso;
  std::string out = secs;
  if (const std::string_view t = isolation_text(r.isolation, iso); !t.empty()) out.append(kDot).append(t);
  out.append(kDot).append(r.fitted_with == "di" ? "fitted with your DI"
                                                : "fitted with built-in string signals");
  return out;
}

// Laid out from both ends. The tabs take the right end, then the LISTEN label and the status text
// each move the limit M further left. The mark and the rig name start at the left, and in the wide
// form the instrument and the origin line fill what remains before M. The compact form stops after
// the name.
void ab_section(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state, bool compact) {
  const RigCache& c = state.rig;
  Painter p(ImGui::GetWindowDrawList());
  const float m = (min.y + max.y) * 0.5f;
  const float W = compact ? kCompactTabsWidth : kTabsWidth, O = compact ? kCompactMarkHalf : kMarkHalf,
              gap = compact ? kCompactMarkGap : kMarkGap;
  const float tsize = compact ? kCompactNameSize : kNameSize, tlimit = compact ? kCompactNameMost : kNameMost;
  std::string& rig_label = scratch(0);
  rig_label.assign("My ").append(instrument_word(c)).append(" through the rig");
  const std::string_view wide[] = {rig_label, "The record"};
  static constexpr std::string_view kCompact[] = {"Rig", "Record"};
  const ImVec2 ta(max.x - W, min.y + kTabsTop), tb(max.x, min.y + kTabsBottom);
  state.note("gv_ab", 0, ta, tb);
  // The lit tab comes from the stored parameter and not from the last click, so a switch made
  // elsewhere shows here as well. A click only sends the command, with `target` true for the
  // second tab, the record.
  const bool record = param_value(ctx.store, "ab") > 0.5;
  if (const auto i = gravik_tabs(
          ctx, ta, tb, "gv_ab",
          compact ? std::span<const std::string_view>(kCompact) : std::span<const std::string_view>(wide),
          record ? 1 : 0, c.has_target))
    panel_command(ctx, "gravik_ab", Json{{"track", "plugin"}, {"target", *i == 1}});
  if (ImGui::IsMouseHoveringRect(ta, tb))
    ImGui::SetTooltip("%s",
                      c.has_target ? "Hear the section the rig was captured from in place of your track, "
                                     "at the same loudness, then switch back."
                      : !c.report  ? "Nothing captured yet: capture a tone to compare your track with the "
                                     "record."
                                   : "This rig was loaded, not captured in this project, so there is no "
                                     "record to compare with.");
  // M is the x that nothing drawn from the left may pass. It starts one gap left of the tabs and
  // moves left past each piece drawn against it, so the right-hand pieces have to be drawn before
  // the name is measured.
  float M = max.x - W - kListenGap;
  if (!compact) {
    const ImVec4 l = spaced_label(ctx, M, m, Align::Right, "LISTEN", gv::kDim);
    M = l.x - kTextGap;
    if (!c.has_target) {
      const std::string_view status =
          c.report ? "no record to compare: this rig was loaded" : "nothing to compare yet";
      state.texts.push_back(status);
      const ImVec4 s = p.text(gv::ui_font(ctx), kBodySize, M, m, Align::Right, gv::kDim, status);
      M = s.x - kTextGap;
    }
  }
  rig_header_mark(p, ImVec2(min.x, m - O), ImVec2(min.x + 2 * O, m + O));
  const float U = min.x + 2 * O + gap;
  // The width the name may take: its own limit or the space up to M, whichever is less. With U at
  // 60, a limit of 200 and M at 220, A is 160, so a name 150 wide is drawn whole and one 170 wide
  // is elided.
  const float A = std::min(U + tlimit, M) - U;
  ImFont* title = gv::title_font(ctx);
  const std::string_view name = single_line(c.loaded_rig_name);  // measured as it is drawn
  const float tw = title->CalcTextSizeA(tsize, 1e9f, 0.0f, name.data(), name.data() + name.size()).x;
  if (tw < A)
    p.text(title, tsize, U, m, Align::Left, gv::kText, name);
  else
    elided_text(ctx, gv::ui_font(ctx), ImVec2(U, min.y), ImVec2(U + std::max(A, kNameLeast), max.y), name,
                tsize, gv::kText);
  state.texts.push_back(c.loaded_rig_name);  // the stored name: `name` may be a view of a scratch buffer
  // The width the name really took, so the instrument label follows a short name closely and an
  // elided one at its cut edge.
  const float D = std::min(tw, A);
  if (compact) return;
  std::string& upper = scratch(1);
  upper.assign(instrument_word(c));
  // This shift holds for the letters a to z alone, which is all that instrument_word returns.
  for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
  const ImVec4 inst =
      spaced_label(ctx, U + D + kInstrumentGap, m + kInstrumentDrop, Align::Left, upper, gv::kAccent);
  state.note("gv_ab_inst", 0, ImVec2(inst.x, inst.y), ImVec2(inst.z, inst.w));
  std::string& line = scratch(2);
  // The order decides the wording. A loaded NAM capture comes before any report, and the test for
  // a missing report must come before the last two branches, because both read the report's
  // source.
  if (c.capture_line)
    line.assign("NAM capture").append(kDot).append(c.capture_name);
  else if (!c.report)
    line.assign(c.voicing_label)
        .append(" voicing")
        .append(kDot)
        .append("a starting rig, nothing captured yet");
  else if (c.learned == 1)
    line.assign("Learned amp").append(kDot).append("captured from ").append(c.report->source);
  else
    line.assign(c.voicing_label)
        .append(" voicing")
        .append(kDot)
        .append("captured from ")
        .append(c.report->source);
  const float lx = inst.z + kLineGap;
  // A line squeezed into less than kLineLeast would be little more than an ellipsis, so it is left
  // out, and then it is not listed in state.texts either.
  if (M - lx > kLineLeast) {
    elided_text(ctx, gv::ui_font(ctx), ImVec2(lx, min.y), ImVec2(M, max.y), line, kLineSize, gv::kDim);
    state.texts.push_back(line);
  }
}

// Stacks its pieces downwards: each paragraph returns its height, which is added to y, so a long
// rig name that wraps pushes the cabinet choice and the button down instead of running into them.
void nam_section(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  const RigCache& c = state.rig;
  const float s0 = min.x, ws = max.x - min.x;
  ImFont* ui = gv::ui_font(ctx);
  float y = min.y + kTop;
  y += paragraph(ctx, gv::title_font(ctx), s0, y, ws, kTitleSize, gv::kText, c.loaded_rig_name);
  state.texts.push_back(c.loaded_rig_name);
  y += kNameGap;
  if (c.capture_line) {
    y += paragraph(ctx, ui, s0, y, ws, kBodySize, gv::kMid, *c.capture_line);
    state.texts.push_back(*c.capture_line);
  }
  y += kAboutGap;
  y += paragraph(
      ctx, ui, s0, y, ws, kBodySize, gv::kDim,
      "A NAM capture plays in place of Gravik's amp. Gain drives it harder or softer, Tightness opens "
      "a low cut ahead of it, and the tone knobs and cabinet sit after it.");
  const float g = y + kCabGap;
  spaced_label(ctx, s0, g + kCabHeadingDrop, Align::Left, "CABINET AFTER THE CAPTURE", gv::kDim);
  state.texts.push_back("CABINET AFTER THE CAPTURE");
  static constexpr std::string_view kCab[] = {"Add Gravik's", "None (in the capture)"};
  const ImVec2 ta(s0, g + kCabTop), tb(s0 + std::min(ws, kCabMost), g + kCabBottom);
  state.note("gv_nam_cab", 0, ta, tb);
  // The choice renders the tone analysis again (seconds of work): it runs as a job, and the strip waits
  // while that or a capture load runs instead of starting from the rig the running job will replace.
  if (const auto i =
          gravik_tabs(ctx, ta, tb, "gv_nam_cab", kCab, c.cab_after_capture ? 0 : 1, !state.nam_job_pending)) {
    // Set before the job starts, so the strip is already off in the next frame and a second click
    // cannot start a second render. take_replies clears it when the reply for "gv_nam_cab"
    // arrives, whether that is a result or an error; the job's id and the id read there must stay
    // the same.
    state.nam_job_pending = true;
    spawn_command_job(ctx, "gv_nam_cab", "gravik_load", Json{{"track", "plugin"}, {"cab", *i == 0}});
  }
  y = g + kCabNoteTop;
  y += paragraph(ctx, ui, s0, y, ws, kCabNoteSize, gv::kDim,
                 "Amp-only and preamp captures want a cabinet; full-rig captures already have one.");
  const ImVec2 ba(s0, y + kAgainTop), bb(s0 + kAgainWidth, y + kAgainBottom);
  state.note("gv_nam_again", 0, ba, bb);
  if (gravik_button(ctx, ba, bb, "gv_nam_again", "Load another .nam\xE2\x80\xA6", false).clicked)
    pick_nam_capture(ctx, state);
}

// Draws nothing without a report. The score and the confidence sit side by side at fixed drops
// from the top; the explanation and the limits below them flow by the heights of their paragraphs,
// and the limits stop at the bottom edge.
void match_section(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  const RigCache& c = state.rig;
  if (!c.report) return;
  const gravik::Report& r = *c.report;
  Painter p(ImGui::GetWindowDrawList());
  const float s0 = min.x, s1 = min.y, s2 = max.x, s3 = max.y, ws = s2 - s0;
  ImFont* ui = gv::ui_font(ctx);
  spaced_label(ctx, s0, s1 + kHeadingDrop, Align::Left, "HOW CLOSE", gv::kDim);
  char buf[160];
  // A report without a score leaves r.score unread and says so in words, so that a zero is not
  // taken for a bad match.
  if (r.scored) {
    std::snprintf(buf, sizeof buf, "%.0f", r.score);
    const ImVec4 n = p.text(mono_font(ctx.fonts, kScoreSize), kScoreSize, s0 - kScoreNudge, s1 + kScoreDrop,
                            Align::Left, gv::kText, buf);
    p.text(ui, kOfSize, n.z + kOfGap, s1 + kOfDrop, Align::Left, gv::kDim, "of 100");
  } else {
    p.text(gv::title_font(ctx), kNotScoredSize, s0 - kNotScoredNudge, s1 + kNotScoredDrop, Align::Left,
           gv::kText, "Not scored");
    p.text(ui, kBodySize, s0, s1 + kByEarDrop, Align::Left, gv::kDim, "judge it by ear with A/B");
  }
  // The confidence column starts at half the width, but at least kConfidenceLeast from the left,
  // which keeps it clear of the score on a narrow section.
  const float h = s0 + std::max(ws / 2.0f, kConfidenceLeast);
  spaced_label(ctx, h, s1 + kHeadingDrop, Align::Left, "CONFIDENCE", gv::kDim);
  const ImVec2 va(h, s1 + kTrackTop), vb(h + std::min(s2 - h, kTrackMost), s1 + kTrackBottom);
  state.note("gv_confidence", 0, va, vb);
  value_track(va, vb, r.confidence, r.confidence >= 0.45 ? gv::kAccent : kWarm);
  // The doubled percent sign prints one. A confidence of 0.62 on a guitar rig gives "fair: 62 % of
  // what was read was the guitar".
  std::snprintf(buf, sizeof buf, "%s: %.0f %% of what was read was the %s", confidence_word(r.confidence),
                r.confidence * 100.0, instrument_word(c));
  std::string& conf = scratch(3);
  conf.assign(buf);
  paragraph(ctx, ui, h, s1 + kConfidenceTextDrop, s2 - h, kBodySize, gv::kMid, conf);
  state.texts.push_back(conf);
  rule_h(s0, s2, s1 + kPlayingRule);
  spaced_label(ctx, s0, s1 + kPlayingHeadingDrop, Align::Left, "WHAT IS PLAYING", gv::kDim);
  const ImVec2 dot(s0 + kDotLeft, s1 + kDotDrop);
  // 0 and 1 are the values that capture_explanation titles as a learned amp, and they get the
  // accent dot with its halo. 2 is the quick match, with a plain dot.
  if (c.learned != 2) {
    p.list()->AddCircleFilled(dot, kHaloRadius, straight_alpha(kLearnedHalo));
    p.list()->AddCircleFilled(dot, kDotRadius, straight_alpha(gv::kAccent));
  } else {
    p.list()->AddCircleFilled(dot, kDotRadius, straight_alpha(gv::kMid));
  }
  float y = s1 + kPlayingTop;
  y += paragraph(ctx, ui, s0 + kIndent, y, ws - kIndent, kExplainSize, gv::kText, c.explain_title);
  state.texts.push_back(c.explain_title);
  y += kExplainGap;
  y += paragraph(ctx, ui, s0 + kIndent, y, ws - kIndent, kBodySize, gv::kMid,
                 trim_white_space(c.explain_text));
  y += kTextGapAfter;
  y += paragraph(ctx, ui, s0 + kIndent, y, ws - kIndent, kDetailsSize, gv::kDim, c.details);
  state.texts.push_back(c.details);
  y += kLimitsGap;
  // The limits get their rule and heading only if at least kLimitsLeast of height is left below
  // the explanation and there is something to list.
  if (!(y < s3 - kLimitsLeast) || c.limit_texts.empty()) return;
  rule_h(s0, s2, y);
  spaced_label(ctx, s0, y + kLimitsHeadingDrop, Align::Left, "WHAT LIMITS IT", gv::kDim);
  float yy = y + kLimitsTop;
  const float lw = std::max(ws - kIndent, kLimitLeast);
  for (size_t i = 0; i < c.limit_texts.size(); ++i) {
    const std::string& t = c.limit_texts[i];
    // The last argument makes this a measuring pass: the height is needed first to tell whether
    // the limit fits, and the call further down draws it. Both calls must use the same width, size
    // and text, or the measured height would not be the drawn one.
    const float lh = paragraph(ctx, ui, s0 + kIndent, yy, lw, kBodySize, gv::kMid, t, false);
    if (yy + lh > s3) {
      // Counts the limit that did not fit as well: with five limits and the third too tall, i is 2
      // and the line reads "3 more". Its tooltip then lists the same three in full, with a blank
      // line between them.
      std::snprintf(buf, sizeof buf, "%zu more", c.limit_texts.size() - i);
      const ImVec4 m = p.text(ui, kMoreSize, s0 + kIndent, yy + kMoreDrop, Align::Left, gv::kDim, buf);
      std::string& more = scratch(4);
      more.assign(buf);
      state.texts.push_back(more);
      state.note("gv_limits_more", 0, ImVec2(m.x, m.y), ImVec2(m.z, m.w));
      if (ImGui::IsMouseHoveringRect(ImVec2(m.x, m.y), ImVec2(m.z, m.w))) {
        std::string& tip = scratch(5);
        tip.clear();
        for (size_t k = i; k < c.limit_texts.size(); ++k) {
          if (k > i) tip.append("\n\n");
          tip.append(c.limit_texts[k]);
        }
        ImGui::SetTooltip("%s", tip.c_str());
      }
      return;
    }
    p.list()->AddLine(ImVec2(s0, yy + kDashDrop), ImVec2(s0 + kDashWidth, yy + kDashDrop),
                      straight_alpha(gv::kDim), kRuleWidth);
    paragraph(ctx, ui, s0 + kIndent, yy, lw, kBodySize, gv::kMid, t);
    state.texts.push_back(t);
    yy += lh + kLimitGap;
  }
}

// Shown when there is neither a report nor a NAM capture. Everything is clipped to the section,
// since the steps are drawn without a height check; the chips below them do check the bottom edge.
void start_page(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  const RigCache& c = state.rig;
  Painter p(ImGui::GetWindowDrawList());
  ImGui::PushClipRect(min, max, true);
  ImFont* ui = gv::ui_font(ctx);
  const float x0 = min.x, x1 = max.x;
  const char* word = instrument_word(c);
  char buf[200];
  std::snprintf(buf, sizeof buf, "Play your %s through the tone of a record.", word);
  std::string& head = scratch(6);
  head.assign(buf);
  state.texts.push_back(head);
  float y = min.y + kTop;
  y += paragraph(ctx, gv::title_font(ctx), x0, y, x1 - x0, kTitleSize, gv::kText, head) + kHeadGap;
  std::snprintf(buf, sizeof buf,
                "Velquor, the free DAW, learns the %s tone of any song; saved rigs show up here.", word);
  std::string& body1 = scratch(7);
  body1.assign(buf);
  const std::string_view titles[] = {"Capture a record's tone in Velquor", "Or load a NAM capture"};
  const std::string_view bodies[] = {
      body1,
      "Any .nam amp, pedal or full-rig capture plays here, with the tone knobs around it: \"Load .nam "
      "file\xE2\x80\xA6\" under Load a capture, top right."};
  for (int s = 0; s < 2; ++s) {
    const ImVec2 cc(x0 + kStepLeft, y + kStepDrop);
    p.list()->AddCircle(cc, kStepRadius, straight_alpha(kStepRing), 0, kRuleWidth);
    // One digit and its terminator, "1" or "2". The digit is built from a single character, so the
    // steps cannot go past nine this way.
    const char num[2] = {static_cast<char>('1' + s), 0};
    p.text(mono_font(ctx.fonts, kStepNumberSize), kStepNumberSize, cc.x, cc.y, Align::Center, gv::kAccent,
           num);
    p.text(ui, kStepTitleSize, x0 + kStepTextLeft, y + kStepDrop, Align::Left, gv::kText, titles[s]);
    state.texts.push_back(titles[s]);
    y += kStepTitleHeight;
    y += paragraph(ctx, ui, x0 + kStepTextLeft, y, x1 - x0 - kStepTextLeft, kBodySize, gv::kMid, bodies[s]) +
         kStepGap;
  }
  y += kRuleGap;
  rule_h(x0, x1, y);
  y += kStartingGap;
  spaced_label(ctx, x0, y + kStartingHeadingDrop, Align::Left, "OR PLAY A STARTING RIG", gv::kDim);
  state.texts.push_back("OR PLAY A STARTING RIG");
  y += kStartingGap;
  // Until the rig list has been read there are no chips, only the heading; they appear in the
  // frame after take_replies stores the list, or in that same frame.
  if (state.rig_list) {
    float x = x0;
    uint32_t index = 0;
    for (const RigEntry& e : *state.rig_list) {
      // Saved rigs have their place in the library, so the chips show the starting rigs for the
      // current instrument alone.
      if (e.user || e.instrument != word) continue;
      // The instrument is dropped from the chip, since all chips share it: "Warm guitar" shows as
      // "Warm". The label is a view into e.name, and loading and the lit test keep using the full
      // name.
      std::string_view label = e.name;
      while (label.ends_with(" guitar")) label.remove_suffix(7);
      while (label.ends_with(" bass")) label.remove_suffix(5);
      const float w =
          ui->CalcTextSizeA(kButtonTextSize, 1e9f, 0.0f, label.data(), label.data() + label.size()).x +
          kButtonPad;
      if (x + w > x1) {
        x = x0;
        y += kButtonPitch;
      }
      // Leaves the loop instead of returning, so the clip rectangle pushed at the top is still
      // popped. Later chips could only be placed on this row or lower, so none of them is tried.
      if (y + kButtonHeight > max.y) break;
      const ImVec2 a(x, y), b(x + w, y + kButtonHeight);
      const bool lit = e.name == c.loaded_rig_name;
      state.note("gv_start", index, a, b);
      state.texts.push_back(label);
      const Response r = gravik_button_keyed(ctx, a, b, "gv_start", index, label, lit);
      if (r.hovered) ImGui::SetTooltip("%s", e.subtitle.c_str());
      // The chip of the loaded rig ignores clicks, which avoids loading the same rig again over
      // the current settings.
      if (r.clicked && !lit) load_rig("plugin", ctx, e.name);
      x += w + kButtonGap;
      ++index;
    }
  }
  ImGui::PopClipRect();
}

}  // namespace vq
