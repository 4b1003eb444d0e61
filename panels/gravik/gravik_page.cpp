// The Gravik page: rig cache and reply handling each frame, the two-tab header, the capture page in its
// wide and compact forms and the rig library.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/draw/fonts.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace gravik_style::page;  // the page's colours and figures

namespace {

// The false marks a plain message; errors go through set_status_error instead.
void set_status(PanelContext& ctx, std::string text) {
  ctx.services.status = StatusMessage{std::move(text), false, ctx.time};
}

// Runs before anything is drawn, so a reply that arrived since the last frame already shows in
// this one. The order inside matters too: a finished load clears its pending flag before the queue
// is looked at, so a waiting capture starts in the same frame.
void take_replies(PanelContext& ctx, GravikPanelState& state) {
  if (auto r = take_reply(ctx.services, "gv_rigs")) {
    state.rigs_requested = false;
    // A failed read stores an empty list, not a missing one. A missing list is what triggers a
    // request, so leaving it unset would start a new job after each failure.
    state.rig_list = r->is_value() ? rig_entries(r->json()) : std::vector<RigEntry>{};
  }
  // One request at a time: the flag holds back further jobs in the frames until the reply arrives.
  if (!state.rig_list && !state.rigs_requested) {
    state.rigs_requested = true;
    spawn_command_job(ctx, "gv_rigs", "gravik_rigs", Json::object());
  }
  if (auto r = take_reply(ctx.services, "gv_save")) {
    if (r->is_error()) {
      set_status_error(ctx, r->error_text());
    } else if (r->is_value()) {
      // Dropping the list makes the next frame ask for it again, and the new rig comes with it.
      // The typed name is cleared on success alone, so after an error it is still there for
      // another try.
      state.rig_list.reset();
      state.typed_save_name.clear();
      set_status(ctx, "Saved rig " + rig_saved_name(r->json()));
    }
  }
  // A capture chosen while another capture job runs waits for it, the newest choice replacing an older
  // waiting one: started now, it would begin from the rig without the running job's result.
  if (auto r = take_reply(ctx.services, "gv_pick_nam"); r && r->is_value() && r->json().is_string())
    state.nam_load_queued = Json{{"track", "plugin"},
                                 {"file", r->json().get<std::string>()},
                                 {"instrument", state.nam_load_instrument}};
  // A capture's load and its cabinet choice both render the tone analysis on a job; their replies read
  // alike.
  for (const char* id : {"gv_load_nam", "gv_nam_cab"}) {
    auto r = take_reply(ctx.services, id);
    if (!r) continue;
    // Cleared for an error as well as a result; otherwise one failed load would keep the cabinet
    // choice off and the queue waiting.
    state.nam_job_pending = false;
    if (r->is_error())
      set_status_error(ctx, r->error_text());
    else if (r->is_value())
      set_status(ctx, "Loaded NAM capture " + rig_loaded_name(r->json()));
  }
  // The one place a queued capture starts. It needs the flag clear, so a load never overlaps a
  // cabinet change that is still rendering.
  if (state.nam_load_queued && !state.nam_job_pending) {
    state.nam_job_pending = true;
    spawn_command_job(ctx, "gv_load_nam", "gravik_load", std::move(*state.nam_load_queued));
    // Moving the value out leaves the optional engaged, so without this reset an emptied request
    // would be sent once the job ends.
    state.nam_load_queued.reset();
  }
}

// Each tab is as wide as its text plus padding, and the next one starts after it. A click changes
// state.page_tab at once, and since the header is drawn before the body, the body switches in this
// frame while the highlight of an earlier tab follows in the next.
void header_tabs(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  const float w = max.x - min.x;
  float x = min.x + (w < kNarrowFrom ? kNarrowTabsLeft : kTabsLeft);
  static constexpr std::string_view kTabs[] = {"Rig", "Capture from a song"};
  ImFont* font = gv::ui_font(ctx);
  for (int i = 0; i < 2; ++i) {
    const std::string_view label = kTabs[i];
    const float lw = font->CalcTextSizeA(kTabSize, 1e9f, 0.0f, label.data(), label.data() + label.size()).x;
    const ImVec2 a(x, min.y + kTabTop), b(x + lw + kTabPad, min.y + kTabBottom);
    state.note("gv_tab", static_cast<uint32_t>(i), a, b);
    state.texts.push_back(label);
    const Response r = sense_click(widget_id("gv_tab", "plugin", i), a, b);
    const bool selected = state.page_tab == i;
    const uint32_t colour = selected ? gv::kText : r.hovered ? gv::kMid : gv::kDim;
    p.text(font, kTabSize, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, colour, label);
    if (selected)
      p.hline(x + kTabMarkInset, b.x - kTabMarkInset, min.y + kTabMarkDrop, kTabMarkWidth, gv::kAccent);
    if (r.clicked) state.page_tab = static_cast<uint8_t>(i);
    x = b.x + kTabGap;
  }
  // Rounding and then adding a half puts the rule's centre in the middle of a pixel row, which
  // keeps a thin line sharp when the panel sits at a fractional position.
  p.hline(min.x, max.x, std::round(min.y + kTabsRule) + 0.5f, kRuleWidth, gv::kRule);
}

}  // namespace

// A save row stays fixed at the top and the list scrolls below it. The list is walked twice, once
// for the user's rigs and once for the starting rigs, with one running y and one running row index
// through both passes.
void rig_library(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = gv::ui_font(ctx);
  const float x0 = min.x, y0 = min.y, x1 = max.x;
  // Save row: the typed name (or the loaded rig's) saved as a user rig by a background job.
  const ImVec2 sa(x1 - kSaveWidth, y0), sb(x1, y0 + kFieldHeight);
  state.note("gv_save", 0, sa, sb);
  ImGui::SetCursorScreenPos(ImVec2(x0, y0));
  ImGui::SetNextItemWidth(std::max(x1 - kFieldRoom - x0, kFieldLeast));
  char buf[128];
  // The field edits this copy, refilled from the state each frame and written back when the text
  // changes. It holds 127 bytes and a terminator; a longer name is cut.
  std::snprintf(buf, sizeof buf, "%s", state.typed_save_name.c_str());
  thread_local std::string hint;
  hint.assign("Save as: ").append(state.rig.loaded_rig_name);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(gv::kText));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, straight_alpha(gv::kDim));
  if (ImGui::InputTextWithHint("##gv_save_name", hint.c_str(), buf, sizeof buf)) state.typed_save_name = buf;
  // Must match the three colours pushed above, or the style would leak into whatever ImGui draws
  // next.
  ImGui::PopStyleColor(3);
  p.hline(x0, x1 - kFieldRoom, std::round(y0 + kFieldHeight) + 0.5f, kRuleWidth, gv::kRule);
  const Response save = gravik_button(ctx, sa, sb, "gv_save", "Save", false);
  if (save.clicked) {
    // A name of nothing but spaces counts as empty and falls back to the loaded rig's name, which
    // is the name the hint in the empty field shows.
    const std::string_view name = trim_white_space(state.typed_save_name);
    const std::string chosen = name.empty() ? state.rig.loaded_rig_name : std::string(name);
    spawn_command_job(ctx, "gv_save", "gravik_save", Json{{"track", "plugin"}, {"name", chosen}});
  }
  if (save.hovered)
    ImGui::SetTooltip(
        "Keep this rig, with its knob settings, for any project. Saving under an existing name replaces it. "
        "The record's audio stays with this project.");

  const float T = y0 + kListTop, B = max.y;
  if (!state.rig_list) {
    p.text(font, kReadingSize, (x0 + x1) * 0.5f, (T + B) * 0.5f, Align::Center, gv::kDim,
           "Reading rigs\xE2\x80\xA6");
    state.texts.push_back("Reading rigs\xE2\x80\xA6");
    return;
  }
  const std::vector<RigEntry>& rows = *state.rig_list;
  const size_t n = rows.size();
  // Needed ahead of the drawing, because the "None saved yet" line adds to the height that the
  // scrolling works with.
  const size_t u =
      static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const RigEntry& e) { return e.user; }));
  // Has to agree with what the loops below add to y, or the list would stop scrolling too early or
  // too late. With no saved rigs and five starting ones it is five row pitches plus the fixed
  // extras and the height of the "none" line. An empty list still counts as one row.
  const float content = static_cast<float>(std::max<size_t>(n, 1)) * kRowPitch + kListExtra + kListFoot +
                        (u == 0 ? kNoneHeight : 0.0f);
  list_scroll(ImVec2(x0, T), ImVec2(x1, B), content, state.list_scroll);
  ImGui::PushClipRect(ImVec2(x0, T), ImVec2(x1, B), true);
  float y = T - state.list_scroll;
  uint32_t index = 0;
  char score[16];
  for (const bool user : {true, false}) {
    const std::string_view heading = user ? "YOUR RIGS" : "STARTING RIGS";
    spaced_label(ctx, x0, y + kHeadingDrop, Align::Left, heading, gv::kFaint);
    state.texts.push_back(heading);
    y += kHeadingHeight;
    if (user && u == 0) {
      constexpr std::string_view kNone = "None saved yet. A captured tone saved here loads in any project.";
      p.text(font, kNoneSize, x0, y + kNoneDrop, Align::Left, gv::kDim, kNone);
      state.texts.push_back(kNone);
      y += kNoneHeight;
    }
    for (const RigEntry& e : rows) {
      if (e.user != user) continue;
      // Taken before the visibility test, so a row scrolled out of view still uses up its number.
      // The widget id is made from it, and a row therefore keeps its id while the list scrolls.
      const uint32_t i = index++;
      const float top = y;
      y += kRowPitch;
      // y has already moved on by this point, so skipping a row that lies fully outside the list
      // leaves the places of the later rows unchanged.
      if (top > B || top + kRowHeight < T) continue;
      // Cut to the visible part of the list. The clip rectangle limits the drawing, while this
      // limits the click area, so a row half under the save row takes no clicks meant for that
      // row.
      const ImVec2 a(x0, std::max(top, T)), b(x1, std::min(top + kRowHeight, B));
      state.note("gv_rig_row", i, a, b);
      const Response r = sense_click(widget_id("gv_rig_row", "plugin", static_cast<int>(i)), a, b);
      const bool loaded = e.name == state.rig.loaded_rig_name;
      if (loaded || r.hovered)
        p.fill_rect(ImVec2(x0, top), ImVec2(x1, top + kRowHeight), loaded ? kRowLoaded : kRowHover,
                    kRowRounding);
      if (loaded)
        p.fill_rect(ImVec2(x0, top + kLoadedBarTop), ImVec2(x0 + kLoadedBarWidth, top + kLoadedBarBottom),
                    gv::kAccent);
      const float m = top + kRowMiddle, tt = std::max(top, T);
      // The right edge for the next piece, moved left as pieces are drawn: the score, the MATCH
      // label, then the instrument. A row without a score starts with the instrument at the far
      // right. The name and subtitle get what is left.
      float rr = x1 - kRowRight;
      if (e.score) {
        std::snprintf(score, sizeof score, "%.0f", *e.score);
        const ImVec4 s =
            p.text(mono_font(ctx.fonts, kScoreSize), kScoreSize, rr, m, Align::Right, gv::kMid, score);
        const ImVec4 mt = spaced_label(ctx, s.x - kMatchGap, m, Align::Right, "MATCH", gv::kFaint);
        rr = mt.x - kLabelGap;
      }
      thread_local std::string upper;
      upper.assign(e.instrument);
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char can hold for bytes outside ASCII.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const ImVec4 il = spaced_label(ctx, rr, m, Align::Right, upper, gv::kDim);
      const float nr = std::min(il.x - kLabelGap, x1);
      elided_text(ctx, font, ImVec2(x0 + kNameLeft, tt), ImVec2(nr, std::min(tt + kNameHeight, B)), e.name,
                  kNameSize, loaded ? gv::kAccent : gv::kText);
      elided_text(ctx, font, ImVec2(x0 + kNameLeft, tt + kSubtitleTop),
                  ImVec2(nr, std::min(top + kRowHeight, B)), e.subtitle, kSubtitleSize, gv::kDim);
      state.texts.push_back(e.name);
      if (r.hovered) ImGui::SetTooltip("Click to load this rig into the device. One undo step.");
      if (r.clicked) load_rig("plugin", ctx, e.name);
    }
    y += kGroupGap;
  }
  // Pairs with the clip pushed before the rows. The early return for an unread list comes before
  // that push, so it needs no pop.
  ImGui::PopClipRect();
}

// Two layouts over the same state. The compact one has the A/B row, a text column, the plot and
// the knob row, then returns. The wide one has a source block, a status band with the plot and one
// of three sections, the tone strip, and a column on the right for loading captures and for the
// rig library.
void capture_page(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = gv::ui_font(ctx);
  const RigCache& c = state.rig;
  const char* word = c.instrument == 1 ? "bass" : "guitar";
  // Kept between frames so their storage is reused, and so that the views put in state.texts still
  // point at live text after the page returns.
  thread_local std::string t1, t2, t3;
  char buf[256];
  if (compact) {
    const float L = min.x + kCompactInsetX, R = max.x - kCompactInsetX, T = min.y + kCompactInsetY,
                B = max.y - kCompactInsetY, W = R - L;
    ab_section(ctx, ImVec2(L, T), ImVec2(R, T + kAbHeight), state, true);
    rule_h(min.x, max.x, T + kCompactRule);
    // N ends the text column: a share of the width, held between a least and a most, so the plot
    // takes the space gained on a wide panel.
    const float a = T + kCompactBody, N = L + std::clamp(kTextShare * W, kTextLeast, kTextMost),
                pw = N - L - kTextGap;
    // The knob row hangs from the bottom edge, but never comes closer to the heading than
    // kKnobRowLeast, so on a very low panel it keeps clear of the text above it.
    const float K = std::max(B - kKnobRowRise, a + kKnobRowLeast);
    const std::string_view heading = c.report ? "MATCH" : "STARTING RIG";
    spaced_label(ctx, L, a + kCompactHeadingDrop, Align::Left, heading, gv::kDim);
    state.texts.push_back(heading);
    if (c.report) {
      if (c.report->scored) {
        std::snprintf(buf, sizeof buf, "%.0f", c.report->score);
        t1.assign(buf);
        const ImVec4 n = p.text(mono_font(ctx.fonts, kScoreBigSize), kScoreBigSize, L - kScoreNudge,
                                a + kScoreDrop, Align::Left, gv::kText, t1);
        p.text(font, kOfSize, n.z + kOfGap, a + kOfDrop, Align::Left, gv::kDim, "of 100");
        state.texts.push_back(t1);
      } else {
        p.text(gv::title_font(ctx), kNotScoredSize, L, a + kScoreDrop, Align::Left, gv::kText, "Not scored");
        state.texts.push_back("Not scored");
      }
      // The title may wrap, so its height hh is added to the drop of the confidence line below it.
      const float hh = paragraph(ctx, font, L, a + kExplainDrop, pw, kExplainSize, gv::kMid, c.explain_title);
      std::snprintf(buf, sizeof buf, "confidence %s",
                    c.report->confidence >= 0.7    ? "high"
                    : c.report->confidence >= 0.45 ? "fair"
                                                   : "low");
      t2.assign(buf);
      paragraph(ctx, font, L, a + kConfidenceDrop + hh, pw, kConfidenceSize, gv::kDim, t2);
      state.texts.push_back(t2);
    } else if (c.capture_line) {
      const float hh = paragraph(ctx, font, L, a + kLineDrop, pw, kLineSize, gv::kText, "NAM capture");
      paragraph(ctx, font, L, a + kSecondDrop + hh, pw, kSecondSize, gv::kDim, *c.capture_line);
      state.texts.push_back("NAM capture");
      state.texts.push_back(*c.capture_line);
    } else {
      t2.assign(c.voicing_label).append(" voicing, generic cabinet.");
      const float hh = paragraph(ctx, font, L, a + kLineDrop, pw, kLineSize, gv::kText, t2);
      paragraph(ctx, font, L, a + kSecondDrop + hh, pw, kSecondSize, gv::kDim,
                "Expand to capture a tone from a song.");
      state.texts.push_back(t2);
      state.texts.push_back("Expand to capture a tone from a song.");
    }
    // The plot is left out when the space between the text column and the right edge, or above the
    // knob row, is too small to read a curve in. The knobs do not depend on it and are drawn
    // either way.
    if (K - (a + kPlotTop) > kPlotLeastHeight && R - (N + kPlotGap) > kPlotLeastWidth) {
      state.note("gv_plot", 0, ImVec2(N + kPlotGap, a + kPlotTop), ImVec2(R, K));
      response_plot(ctx, ImVec2(N + kPlotGap, a + kPlotTop), ImVec2(R, K), c, true);
    }
    tone_strip_compact(ctx, L, R, K);
    return;
  }

  const float L = min.x + kWideInsetX, R = max.x - kWideInsetX, T = min.y + kWideInsetY,
              B = max.y - kWideInsetY, W = R - L;
  ab_section(ctx, ImVec2(L, T), ImVec2(R, T + kAbHeight), state, false);
  rule_h(min.x, max.x, T + kWideRule);
  const float rc = std::clamp(kColumnShare * W, kColumnLeast, kColumnMost);
  // E is the right edge of the main area and X the left edge of the load column, one column gap
  // apart. With R at 1000, a column of 260 and a gap of 20, E is 720 and X is 740.
  const float E = R - rc - kColumnGap, X = E + kColumnGap;
  rule_v(E + kColumnRule, T + kWideRule, max.y);
  const float a = T + kWideBody;
  // Source block.
  spaced_label(ctx, L, a + kWideHeadingDrop, Align::Left, "SOURCE", gv::kDim);
  const float sw = std::min(E - L, kSourceMost);
  std::snprintf(buf, sizeof buf, "Capture the %s tone of a record", word);
  t1.assign(buf);
  // y becomes the bottom of the title, so the paragraph below it moves down when the title wraps.
  float y =
      a + kTitleDrop + paragraph(ctx, gv::title_font(ctx), L, a + kTitleDrop, sw, kTitleSize, gv::kText, t1);
  state.texts.push_back(t1);
  std::snprintf(
      buf, sizeof buf,
      "In Velquor, drop a song on a track, drag over a few seconds where the %s is exposed, and Gravik "
      "learns its amp and cabinet. Save the rig there and it shows up here, in Your rigs.",
      word);
  t2.assign(buf);
  y += kParagraphGap;
  y += paragraph(ctx, font, L, y, sw, kParagraphSize, gv::kMid, t2);
  panel_link(ctx.fonts, L, y + kLinkDrop, Align::Left, "Open Velquor, the free DAW", ctx.store.maker_url(),
             "gv_open", gv::kAccent, gv::kText);
  rule_h(L, E, a + kSourceRule);
  // Status band.
  const std::string_view heading = c.report ? "MATCH" : c.capture_line ? "NAM CAPTURE" : "START HERE";
  spaced_label(ctx, L, a + kStatusHeadingDrop, Align::Left, heading, gv::kDim);
  state.texts.push_back(heading);
  const float ws = std::clamp(kStatusShare * (E - L), kStatusLeast, kStatusMost);
  // The status section has its width fixed first, and the plot takes the rest of the main area to
  // its left. Both share the same top and bottom, measured from the two ends of the page, so extra
  // height goes to this band.
  const ImVec2 pa(L, a + kStatusTop), pb(E - ws - kPlotRight, B - kStatusBottom);
  state.note("gv_plot", 0, pa, pb);
  response_plot(ctx, pa, pb, c, false);
  const ImVec2 s0(E - ws, a + kStatusTop), s1(E, B - kStatusBottom);
  state.note("gv_status", 0, s0, s1);
  if (c.report)
    match_section(ctx, s0, s1, state);
  else if (c.capture_line)
    nam_section(ctx, s0, s1, state);
  else
    start_page(ctx, s0, s1, state);
  rule_h(L, E, B - kToneRule);
  // Tone section.
  const float t = B - kToneTop;
  spaced_label(ctx, L, t + kWideHeadingDrop, Align::Left, "TONE  \xC2\xB7  ON TOP OF THE CAPTURED TONE",
               gv::kDim);
  const ImVec2 ra(E - kResetWidth, t - kResetRise), rb(E, t + kResetDrop);
  state.note("gv_reset", 0, ra, rb);
  const Response reset = gravik_button(ctx, ra, rb, "gv_reset", "Reset", false);
  if (reset.hovered) ImGui::SetTooltip("Back to the tone as captured. One undo step.");
  // Sends the reset as one command and changes nothing here; the knobs follow when the new state
  // comes back.
  if (reset.clicked) panel_command(ctx, "gravik_set", Json{{"track", "plugin"}, {"reset", true}});
  tone_strip_wide(ctx, L, E, t);
  // Load column.
  spaced_label(ctx, X, a + kWideHeadingDrop, Align::Left, "LOAD A CAPTURE", gv::kDim);
  // The button is placed by this paragraph's height, so it stays below the text however often a
  // narrow column makes it wrap.
  const float ph =
      paragraph(ctx, font, X, a + kTitleDrop, R - X, kParagraphSize, gv::kMid,
                "Any .nam amp, pedal or full-rig capture (Neural Amp Modeler) plays here, with the "
                "tone knobs and cabinet around it.");
  const ImVec2 la(X, a + kTitleDrop + ph + kLoadGap), lb(X + kLoadWidth, a + kTitleDrop + ph + kLoadBottom);
  state.note("gv_load", 0, la, lb);
  state.texts.push_back("Load .nam file\xE2\x80\xA6");
  if (gravik_button(ctx, la, lb, "gv_nam_plug", "Load .nam file\xE2\x80\xA6", true).clicked)
    pick_nam_capture(ctx, state);
  // Rigs column.
  const float h = std::min(kLoadMost, kLoadShare * (B - a));
  rule_h(X, R, a + h + kRigsRule);
  spaced_label(ctx, X, a + h + kRigsHeadingDrop, Align::Left, "RIGS", gv::kDim);
  rig_library(ctx, ImVec2(X, a + h + kRigsTop), ImVec2(R, B), state);
}

// Draws one frame of the page. The order counts: the track change is handled first, then the rig
// cache is refreshed, last frame's places and texts are dropped, and replies are taken, all before
// the first piece is drawn from that state.
void gravik_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  GravikPanelState& state, uint64_t generation) {
  // A half-typed name and a waiting capture belong to the track they were made on, so they are
  // dropped when the panel shows another one. The rig list is kept, as it is not tied to a track.
  if (snapshot.track != state.track) {
    state.track = snapshot.track;
    state.typed_save_name.clear();
    state.nam_job_pending = false;
    state.nam_load_queued.reset();
  }
  rig_cache_refresh(state, snapshot, generation);
  // Both lists describe a single frame: the drawing code below fills them again, and without the
  // clearing they would grow with each frame.
  state.places.clear();
  state.texts.clear();
  take_replies(ctx, state);
  Painter p(ImGui::GetWindowDrawList());
  // No fill of the background: the editor clears to it (the palette's), and a second coat is a whole
  // window of overdraw for a software renderer.
  header_tabs(ctx, min, max, state);
  const ImVec2 body(min.x, min.y + kBodyTop);
  const float w = max.x - min.x;
  // Reads the tab after header_tabs may have changed it. Too little height below the header or too
  // little width is enough on its own to choose the compact page.
  if (state.page_tab == 0)
    rig_view(ctx, body, max, state);
  else
    capture_page(ctx, body, max, state, max.y - body.y < kCompactBelow || w < kNarrowFrom);
}

}  // namespace vq
