// The Yorl editor's main view.
#include "panels/yorl/yorl_panel.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/dsp/common/levels.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/mod_rows.h"
#include "engine/yorl/yorl_state.h"
#include "engine/yorl/yorl_synth.h"
#include "panels/commands/commands.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/yorl/browser/yorl_browser.h"
#include "panels/yorl/browser/yorl_presets.h"
#include "panels/yorl/compact/yorl_compact.h"
#include "panels/yorl/fxview/fx_page.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/synth/yorl_synth.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_wavetable.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {

namespace {

using namespace yorl_style;             // the family's shared figures
using namespace yorl_style::main_view;  // the main view's colours and figures

ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

constexpr float kPi = 3.14159265358979f;

// Scans the library in order and answers a pointer to the first entry of that name. Null tells the
// header that the name is no factory preset, so it has no category or description to show.
const FactoryPreset* factory_named(std::string_view name) {
  for (const FactoryPreset& f : yorl_preset_library())
    if (f.name == name) return &f;
  return nullptr;
}

// Draws, back to front inside the square, a faint disc and its ring, a pale circle partly covered
// by a shade circle, and three waving strands. Every offset is a multiple of the radius q, so the
// mark scales with the square; t only shifts the phase of the strands.
void paint_emblem(Painter& p, ImVec4 sq, float t) {
  const float cx = (sq.x + sq.z) * 0.5f, cy = (sq.y + sq.w) * 0.5f;
  // Half the shorter side, less half a point that leaves room for the ring's stroke at the edge.
  const float q = std::min(sq.z - sq.x, sq.w - sq.y) * 0.5f - 0.5f;
  ImDrawList* l = p.list();
  // yorl_alpha answers a premultiplied word. Raw ImDrawList calls get it through straight_alpha,
  // while Painter calls such as fill_rect take it as it is.
  l->AddCircleFilled(ImVec2(cx, cy), q, straight_alpha(yorl_alpha(yc::kAccent, 12)));
  l->AddCircle(ImVec2(cx, cy), q, straight_alpha(yorl_alpha(yc::kAccent, 102)), 0, kEmblemOutline);
  l->AddCircleFilled(ImVec2(cx + kMoonX * q, cy - kMoonY * q), kMoonRadius * q,
                     straight_alpha(yorl_alpha(yc::kPale, 229)));
  l->AddCircleFilled(ImVec2(cx + kShadeX * q, cy - kShadeY * q), kShadeRadius * q,
                     straight_alpha(kEmblemShade));
  ImVec2 pts[23];
  for (int k = 0; k < 3; ++k) {
    // off is the strand's height from the centre and hk half the chord there, by Pythagoras: with
    // q = 10 and off = 6 the half chord is 8 before the inset. The max keeps the root real should
    // a strand fall outside the circle.
    const float off = (kStrandFirst + kStrandPitch * static_cast<float>(k)) * q;
    const float yk = cy + off, hk = std::sqrt(std::max(q * q - off * off, 0.0f)) - kStrandInset;
    // 23 points make 22 segments, so j / 22 runs from exactly 0 to exactly 1 and the strand ends
    // at cx - hk and cx + hk.
    for (int j = 0; j < 23; ++j)
      pts[j] =
          ImVec2(cx - hk + 2.0f * hk * static_cast<float>(j) / 22.0f,
                 yk - kStrandWave * q *
                          std::sin(kPi * (kStrandPhaseStep * static_cast<float>(k) +
                                          kStrandCycles * static_cast<float>(j) / 22.0f + kStrandSpeed * t)));
    // The first strand is opaque and each later one fainter by kStrandFade. The clamp comes before
    // the cast because converting an out-of-range float to uint8_t is undefined.
    const auto a =
        static_cast<uint8_t>(std::clamp((1.0f - kStrandFade * static_cast<float>(k)) * 255.0f, 0.0f, 255.0f));
    l->AddPolyline(pts, 23, straight_alpha(yorl_alpha(yc::kAccent, a)), 0,
                   k == 0 ? kStrandLine : kFaintStrandLine);
  }
}

void close_browser(PanelContext& ctx, YorlPanelState& st) { yorl_browser_close(ctx, st); }

// The body tests picker_open before the synth, mod and effect pages, so a picker left open would
// cover the page just chosen.
void set_page(YorlPanelState& st, uint8_t page) {
  st.page = page;
  st.picker_open = false;
}

// Draws the line, halo and source name that follow the pointer during a modulation drag. An origin
// of exactly (0, 0) counts as not yet set, and nothing is drawn then or while ImGui has no valid
// pointer position.
void drag_overlay(PanelContext& ctx, YorlPanelState& st) {
  if (!st.mod_drag_active || (st.mod_drag_origin.x == 0.0f && st.mod_drag_origin.y == 0.0f)) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (!ImGui::IsMousePosValid(&m)) return;
  // The foreground list lies above every window, so the line can cross cards and child windows
  // without being clipped by them.
  ImDrawList* l = ImGui::GetForegroundDrawList();
  const uint32_t c = yorl_source_colour(st.mod_drag_source);
  l->AddLine(st.mod_drag_origin, m, straight_alpha(yorl_alpha(c, 204)), kDragLine);
  l->AddCircleFilled(m, kDragHalo, straight_alpha(yorl_alpha(c, 45)));
  Painter p(l);
  paint_spaced_text(p, yorl_ui_font(ctx.fonts), m.x + kDragLabelX, m.y - kDragLabelY, 0,
                    yorl_mod_source_label(st.mod_drag_source), kCaptionSize, kDragLabelSpacing, c);
}

}  // namespace

bool yorl_compact(float width, float height) {
  return width < kCompactBelowWidth || height < kCompactBelowHeight;
}
bool yorl_wide(bool compact, float header_width) { return !compact && header_width > kWideFrom; }

// Finds the loaded name and wraps around at both ends. A name not in the library answers 0
// whichever way the step goes. The size is added twice so that a step back stays non-negative in
// unsigned arithmetic: with 10 presets, index 0 and step -1 give (0 + 10 + 9) % 10 = 9, and index
// 9 with step 1 gives (9 + 10 + 11) % 10 = 0.
std::optional<size_t> yorl_step_preset(std::string_view loaded, int step) {
  const auto lib = yorl_preset_library();
  if (lib.empty()) return std::nullopt;
  for (size_t i = 0; i < lib.size(); ++i)
    if (lib[i].name == loaded)
      return (i + lib.size() + static_cast<size_t>(step + static_cast<int>(lib.size()))) % lib.size();
  return 0;
}

void yorl_refresh_preset(YorlPanelState& st, const DeviceSnapshot& snapshot) {
  // The whole text is the key: a user table changed in the middle of a state of equal length counts.
  const std::string_view text = snapshot.state ? std::string_view(*snapshot.state) : std::string_view();
  const uint64_t hash =
      siphash(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0, 0, 1, 3) ^
      text.size();
  // Called each frame, so the state is parsed only when the track or the hash differs. An empty
  // name means nothing has been read yet and forces a read even if the key happens to match.
  if (st.snapshot_track == snapshot.track && st.state_hash == hash && !st.preset_name.empty()) return;
  const YorlState s = yorl_state_read(snapshot.state);
  st.preset_name = s.preset ? *s.preset : std::string("Init");
  // All three slots are rewritten, so a table missing from the new state clears the old one. Each
  // refresh makes new shared objects, and a holder of an earlier table keeps its own unchanged.
  for (size_t i = 0; i < 3; ++i)
    st.user_tables[i] =
        i < s.user.size() && s.user[i] ? std::make_shared<const UserTable>(*s.user[i]) : nullptr;
  st.snapshot_track = snapshot.track;
  st.state_hash = hash;
}

// Builds the frame's view and updates the caller's peaks, which carry the meter fall from one
// frame to the next. It must run once per frame: a second call would find the peak slots already
// emptied and would let the meters fall twice as fast.
YorlLiveView yorl_live_view(PanelContext& ctx, const DeviceSnapshot& snapshot, YorlPeaks& peaks) {
  YorlLiveView v;
  v.rows = yorl_mod_rows(snapshot.params);
  // Time moves in steps of a twentieth of a second, so 1.234 becomes 1.2. What is drawn from it
  // changes at most twenty times a second, however fast the frames come.
  v.time = static_cast<float>(std::floor(ctx.time * 20.0) / 20.0);
  v.live = true;
  const std::shared_ptr<Tap> tap = snapshot.kind == "yorl" ? ctx.meter : nullptr;
  if (tap) {
    v.voices = tap->slot(kYorlSlotVoices);
    v.cpu = tap->slot(kYorlSlotCpu);
    for (size_t s = 0; s < kYorlSources; ++s) v.values[s] = tap->slot(kYorlSlotSources + static_cast<int>(s));
    // Reading swaps in zero, so the next read covers only what has sounded since this one.
    const float l = tap->exchange_slot(kYorlSlotPeakLeft, 0.0f),
                r = tap->exchange_slot(kYorlSlotPeakRight, 0.0f);
    // A louder peak shows at once and a quieter one lets the bar fall by a tenth per frame: 0.8
    // held against a new 0.3 gives 0.72. NaN needs its own case, since std::max with NaN as its
    // first argument answers NaN and the meter would never recover.
    peaks.left = std::isnan(peaks.left) ? l : std::max(peaks.left * 0.9f, l);
    peaks.right = std::isnan(peaks.right) ? r : std::max(peaks.right * 0.9f, r);
  } else {
    // Without a tap the meters fade out, from 1.0 to 0.85 to 0.72, and voices and CPU keep their
    // defaults. The macros are read from the parameter store into entries 15 to 18.
    peaks.left *= 0.85f;
    peaks.right *= 0.85f;
    for (size_t m = 0; m < 4; ++m)
      v.values[15 + m] = static_cast<float>(param_value(ctx.store, "macro" + std::to_string(m + 1)));
  }
  return v;
}

// Opening notes the page being left before overwriting it, and shuts the wavetable picker. Closing
// goes through yorl_browser_close, as choosing another tab does.
void yorl_browser_toggle(PanelContext& ctx, YorlPanelState& st) {
  if (st.page == kYorlPagePresets) {
    close_browser(ctx, st);
    return;
  }
  st.previous_page = st.page;
  st.page = kYorlPagePresets;
  st.picker_open = false;
}

// Returns early while any of ImGui's five buttons is down. It has to run after the body: in the
// frame of the release the pages must still find the drag to take the drop.
void yorl_end_drags(YorlPanelState& st) {
  for (int b = 0; b < 5; ++b)
    if (ImGui::IsMouseDown(b)) return;
  st.mod_drag_active = false;
  st.effect_drag.reset();
}

// Draws and handles one frame in a fixed order. Preset name and live view are brought up to date
// first, then the header is laid out from both ends towards the middle, its clicks are applied,
// one body page runs, and the drag overlay, backdrop and bookkeeping close the frame. Clicks on
// the name box, star, Init and tabs are only noted while the header is drawn.
void yorl_panel(PanelContext& ctx, ImVec4 R, const DeviceSnapshot& snapshot, YorlPeaks& peaks,
                YorlPanelState& st) {
  const auto start = std::chrono::steady_clock::now();
  yorl_take_job_answers(ctx, st);
  yorl_refresh_preset(st, snapshot);
  const YorlLiveView live = yorl_live_view(ctx, snapshot, peaks);

  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  yorl_backdrop_begin(list);
  const float W = R.z - R.x, H = R.w - R.y;
  const bool compact = yorl_compact(W, H);
  const float pad = compact ? kCompactPad : kPad, hh = compact ? kCompactHeaderHeight : kHeaderHeight,
              emblem = compact ? kCompactEmblem : kEmblem;
  const float gap = compact ? kCompactBodyGap : kBodyGap, sep = compact ? kCompactRuleGap : kRuleGap;
  const ImVec4 head(R.x + pad, R.y + pad, R.z - pad, R.y + pad + hh);
  const float hw = head.z - head.x, cy = (head.y + head.w) * 0.5f;
  const bool wide = yorl_wide(compact, hw);
  const float mode_w = wide ? kWideModes : kModes, tabs_max = wide ? kWideTabsMost : kTabsMost;
  // Taken once, so the whole header agrees on one page. The body reads st.page again and sees a
  // change made by this frame's clicks.
  const bool browsing = st.page == kYorlPagePresets;
  const std::string_view track = snapshot.track;

  // Header, left part.
  float x = head.x;
  // The mark stands still, as a picture would: strands moving with the frame time would redraw an idle
  // editor twenty times a second.
  paint_emblem(p, ImVec4(x, cy - emblem / 2.0f, x + emblem, cy + emblem / 2.0f), 0.0f);
  x += emblem + kEmblemGap;
  if (wide)
    x = paint_spaced_text(p, font, x, cy, 0, "YORL", kWordSize, kWordSpacing, yc::kBright).z + kWordGap;
  for (int i = 0; i < 2; ++i) {
    const float bx = x + kStepPitch * static_cast<float>(i);
    const Response r =
        yorl_chip(ctx, ImVec4(bx, cy - kChipHalf, bx + kStepWidth, cy + kChipHalf),
                  yorl_row_id("yorl_step", track, i), i == 0 ? "\xE2\x80\xB9" : "\xE2\x80\xBA", false);
    yorl_hover_text(r, i == 0 ? "Previous preset" : "Next preset");
    // Only sends the command; the name on show follows when a later snapshot brings the changed
    // state to yorl_refresh_preset. An empty library sends nothing.
    if (r.clicked)
      if (auto k = yorl_step_preset(st.preset_name, i == 0 ? -1 : 1))
        panel_command(ctx, "synth_patch",
                      Json{{"track", "plugin"}, {"preset", std::string(yorl_preset_library()[*k].name)}});
  }
  x += kStepsWidth;
  const float Rr = head.z - x;
  // The name box gets what remains after the room reserved for its neighbours: in the full layout
  // the modes, tabs, description, star and Init. The clamp may exceed that in a very narrow
  // header.
  float bw = compact ? std::clamp(Rr - kCompactBoxRoom, kCompactBoxLeast, kCompactBoxMost)
                     : std::clamp(Rr -
                                      (mode_w + kModeGap + tabs_max + kTabsGap +
                                       (wide ? kWideDescription : kNarrowDescription)) -
                                      kBoxSlack - kStarInitRoom,
                                  kBoxLeast, kBoxMost);
  // NaN passes through std::clamp unchanged, because every comparison with it is false.
  if (std::isnan(bw)) bw = compact ? kCompactBoxLeast : kBoxLeast;
  const ImVec4 box(x + kBoxGap, cy - kBoxHalf, x + kBoxGap + bw, cy + kBoxHalf);
  // Sensed before painting, so the fill can show the hover in the same frame.
  const Response nb = sense_click(ImGui::GetID("yorl_name_box"), lo(box), hi(box));
  p.fill_rect(lo(box), hi(box),
              browsing     ? yorl_alpha(yc::kAccent, 30)
              : nb.hovered ? yc::kControlHot
                           : yc::kControl,
              kBoxRounding);
  stroke_rect_inside(p, lo(box), hi(box), browsing ? yorl_alpha(yc::kAccent, 153) : yc::kLine, kBoxRounding);
  paint_text_cut(p, font, ImVec2(box.x + kBoxTextX, box.y), ImVec2(box.z - kBoxTextRight, box.w),
                 st.preset_name, compact ? kCompactNameSize : kNameSize, yc::kBright);
  const ImVec2 chev[3] = {ImVec2(box.z - kChevronLeft, cy - kChevronRise),
                          ImVec2(box.z - kChevronMid, cy + kChevronDrop),
                          ImVec2(box.z - kChevronRight, cy - kChevronRise)};
  list->AddPolyline(chev, 3, straight_alpha(yc::kMiddle), 0, kChevronLine);
  yorl_hover_text(nb, "Browse presets: search, favourites, audition with the arrow keys");
  const ImVec4 star(box.z + kStarGap, cy - kStarHalf, box.z + kStarRight, cy + kStarHalf);
  const Response sr = sense_click(ImGui::GetID("yorl_star"), lo(star), hi(star));
  // Asked for on hover, ahead of the click that is handled once the header is drawn.
  if (sr.hovered) yorl_favourites_request(ctx, st);
  const bool fav =
      std::find(st.favourites.begin(), st.favourites.end(), st.preset_name) != st.favourites.end();
  paint_star(p, (star.x + star.z) * 0.5f, cy, kStarRadius, fav,
             fav          ? yc::kMacro
             : sr.hovered ? yc::kMiddle
                          : yc::kDim);
  yorl_hover_text(sr, fav ? "Remove from favourites" : "Add to favourites");
  const Response init =
      yorl_chip_tip(ctx, ImVec4(star.z + kInitGap, cy - kChipHalf, star.z + kInitRight, cy + kChipHalf),
                    "yorl_init", "Init", false);
  yorl_hover_text(
      init,
      "Start from a blank patch: one plain oscillator, no filter, no modulation, no effects. Undo brings "
      "the old sound back.");
  // The left limit of the free middle. From here x restarts at the right edge and moves left past
  // each block, and x - xi is the room still open.
  const float xi = star.z + kInitRight + kInfoGap;

  // Header, right part.
  x = head.z;
  for (int c = 0; c < 2; ++c) {
    const float peak = c == 0 ? peaks.left : peaks.right;
    const ImVec4 bar(x - kMeterWidth, cy - kMeterTop + kMeterPitch * static_cast<float>(c), x,
                     cy - kMeterBottom + kMeterPitch * static_cast<float>(c));
    p.fill_rect(lo(bar), hi(bar), yc::kWell, kMeterRounding);
    // Maps -48 dB to 0 dB onto the bar's width: a peak of 0.5 is about -6 dB and fills 0.875 of
    // it. The colour goes by the linear peak instead, changing above 0.5 and 0.9.
    const float level = std::clamp((gain_to_db_log10(peak, 1e-7f) + 48.0f) / 48.0f, 0.0f, 1.0f);
    if (level > 0.0f)
      p.fill_rect(lo(bar), ImVec2(bar.x + kMeterWidth * level, bar.w),
                  peak > 0.9f   ? yc::kRed
                  : peak > 0.5f ? yc::kPale
                                : yc::kAccent,
                  kMeterRounding);
  }
  x -= kMeterWidth + kMeterGap;
  std::optional<uint8_t> chosen_page;
  bool toggle_browser = false;
  if (compact) {
    // The tabs give way in a narrow header and while browsing; the name box then closes the
    // browser. A tab's index is stored directly as the page number, so the labels must keep the
    // order of the page constants.
    if (hw > kCompactTabsFrom && !browsing) {
      static constexpr std::string_view kTabs3[] = {"SYNTH", "MOD", "FX"};
      ImGui::PushID(snapshot.track.c_str());
      if (auto t = yorl_tabs(ctx, ImVec4(x - kCompactTabsWidth, cy - kChipHalf, x, cy + kChipHalf),
                             ImGui::GetID("yorl_views_c"), kTabs3, st.page, {}))
        chosen_page = static_cast<uint8_t>(*t);
      ImGui::PopID();
      x -= kCompactTabsPitch;
    }
  } else {
    if (wide) {
      char cpu[24];
      std::snprintf(cpu, sizeof cpu, "%.1f%%", static_cast<double>(live.cpu) * 100.0);
      const ImVec4 cr =
          p.text(mono_font(ctx.fonts, kCpuSize), kCpuSize, x, cy, Align::Right, yc::kMiddle, cpu);
      x = paint_spaced_text(p, font, cr.x - kCpuGap, cy, 2, "CPU", kCaptionSize, kCaptionSpacing, yc::kDim)
              .x -
          kCpuLabelGap;
      // One dot per allowed voice, 1 to 16, lit from the left: with 4 allowed and 2 sounding, the
      // first two are pale.
      const int n = std::clamp(static_cast<int>(param_value(ctx.store, "voices")), 1, 16);
      for (int k = 0; k < n; ++k)
        list->AddCircleFilled(ImVec2(x - static_cast<float>(n - k) * kVoiceDotPitch + kVoiceDotInset, cy),
                              kVoiceDot,
                              straight_alpha(static_cast<float>(k) < live.voices ? yc::kPale : yc::kLineHot));
      x -= static_cast<float>(n) * kVoiceDotPitch + kVoiceDotsGap;
      x = paint_spaced_text(p, font, x, cy, 2, "VOICES", kCaptionSize, kCaptionSpacing, yc::kDim).x -
          kVoicesGap;
    }
    static constexpr std::string_view kModes[] = {"Poly", "Mono", "Legato"};
    // Rounded and kept from going negative before the cast to size_t, which is undefined for a
    // negative double.
    const double mode = std::max(0.0, std::round(param_value(ctx.store, "mode")));
    if (auto m = yorl_segments(ctx, ImVec4(x - mode_w, cy - kChipHalf, x, cy + kChipHalf),
                               yorl_row_id("yorl_mode", track, 0), kModes, static_cast<size_t>(mode)))
      yorl_set_param(ctx, 2, static_cast<double>(*m));
    x -= mode_w + kModeGap;
    const float F = x - xi;
    const float tw = wide ? std::clamp(F - kWideTabsTrim, kWideTabsLeast, kWideTabsMost)
                          : std::clamp(F - kTabsTrim, kTabsLeast, kTabsMost);
    static constexpr std::string_view kTabs4[] = {"SYNTH", "MOD", "FX", "PRESETS"};
    if (auto t = yorl_tabs(ctx, ImVec4(x - tw, cy - kTabsHalf, x, cy + kTabsHalf),
                           yorl_row_id("yorl_views", track, 0), kTabs4, st.page, {})) {
      // The fourth tab toggles instead of choosing a page, so clicking PRESETS while browsing
      // closes the browser.
      if (*t == 3)
        toggle_browser = true;
      else
        chosen_page = static_cast<uint8_t>(*t);
    }
    x -= tw + kTabsGap;
  }
  const float F2 = x - xi;
  if (const FactoryPreset* f = factory_named(st.preset_name)) {
    if (F2 > kCategoryFrom) {
      std::string cat(f->category);
      // The cast to unsigned char is needed because std::toupper is undefined for negative char
      // values.
      for (char& c : cat) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const ImVec4 cr =
          paint_spaced_text(p, font, xi, cy, 0, cat, kCaptionSize, kCaptionSpacing, yc::kAccent);
      if (x - cr.z > kDescriptionFrom)
        paint_text_cut(p, font, ImVec2(cr.z + kDescriptionGap, head.y), ImVec2(x, head.w), f->description,
                       kDescriptionSize, yc::kMiddle);
    }
  } else if (F2 > kYoursFrom && st.preset_name != "Init") {
    paint_spaced_text(p, font, xi, cy, 0, "YOUR PRESET", kCaptionSize, kCaptionSpacing, yc::kMacro);
  }
  // Rounding and adding a half centres the rule between two whole coordinates, so 52.3 becomes
  // 52.5 and a one-point line covers one row, not parts of two.
  p.hline(R.x + pad, R.z - pad, std::round(head.w + sep) + 0.5f, kRuleWidth, yc::kLine);

  // Header actions, after the header is drawn.
  if (sr.clicked) yorl_favourite_set(ctx, st, st.preset_name, !fav);
  if (init.clicked) panel_command(ctx, "synth_patch", Json{{"track", "plugin"}, {"init", true}});
  if (nb.clicked || toggle_browser) yorl_browser_toggle(ctx, st);
  // The browser is closed first and the page set after, so the chosen tab wins over whatever page
  // closing leaves.
  if (chosen_page) {
    if (st.page == kYorlPagePresets) close_browser(ctx, st);
    set_page(st, *chosen_page);
  }

  // Body.
  const ImVec4 body(R.x + pad, head.w + gap, R.z - pad, R.w - pad);
  // The order sets precedence: the browser hides an open picker, and the picker hides the pages.
  // The compact view replaces only the synth page; the mod and effect pages serve both sizes.
  if (st.page == kYorlPagePresets) {
    yorl_preset_browser(ctx, st, body, compact);
  } else if (st.picker_open) {
    yorl_wavetable_picker(ctx, st, body);
  } else if (st.page == kYorlPageMod) {
    yorl_mod_page(ctx, st, live, body, snapshot);
  } else if (st.page == kYorlPageFx) {
    yorl_fx_page(ctx, st, live, body, snapshot);
  } else if (compact) {
    yorl_compact_view(ctx, st, live, body, snapshot);
  } else {
    yorl_synth_page(ctx, st, live, body, snapshot);
  }
  drag_overlay(ctx, st);
  // Has to follow the last drawing into list, when the opaque cards of the frame are all known.
  yorl_backdrop_end(list, R, kBackdropTop, kBackdropBottom);
  yorl_end_drags(st);
  yorl_recent_update(st, [] { return yorl_recent_path(); });
  // Measured from the top of the function, so it covers layout, input handling and building the
  // draw lists. A line is printed only when yorl_timing_add answers one.
  const auto ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (auto line = yorl_timing_add(st, ms)) std::fputs(line->c_str(), stdout);
}

}  // namespace vq
