// The Thessel stems view: a ruler of song time, one row per stem (lane with its waveform, label column
// with name, M and S latches, level fader and meter, the "Drag WAV" chip and the vocal and drum links),
// the playhead and the bottom bar that records again, opens another song, clears or splits the new take.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "panels/commands/commands.h"
#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/theme/colour.h"
#include "panels/thessel/thessel_panel.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace thessel_style::stems;  // the stems view's colours and figures

// The place of 0 dB on the fader, by the same curve as stem_fader_position: (0 + 60) / 72 = 0.833,
// squared 0.694. If the fader's range or curve changes, this must change with it, or the mark and
// the thumb will disagree at 0 dB.
constexpr double kZeroDbPosition = (60.0 / 72.0) * (60.0 / 72.0);

// Switches are stored as numbers, so anything above the midpoint counts as on.
bool on(const ParamStore& store, std::string_view name) { return param_value(store, name) > 0.5; }

// "{id}_{suffix}" into a reused buffer.
const std::string& param_name(std::string& buf, std::string_view id, std::string_view suffix) {
  // The result refers to `buf` itself, so the next call with the same buffer overwrites it. For
  // example, "vocals" and "mute" give "vocals_mute".
  buf.assign(id);
  buf += '_';
  buf += suffix;
  return buf;
}

// One stem's row for one frame: its index, its edges and the centre lines of its three levels. cyN
// carries the name and latches, cyF the fader, cyC the chip and link.
struct Row {
  size_t i;
  float top, bottom, cyN, cyF, cyC;
  bool audible;
};

// The peaks of each one-pixel column as one mesh of quads.
void waveform(Painter& p, const Row& r, float lane_x, float lane_w, std::span<const float> peaks,
              uint32_t rgb) {
  const size_t count = peaks.size();
  const int n = static_cast<int>(std::floor(lane_w));
  // thessel_stems_view repeats these conditions when it records whether a waveform was drawn, so
  // the two must stay in step.
  if (count == 0 || n < 2) return;
  const double spc = static_cast<double>(count) / n;
  const float c = (r.top + r.bottom) * 0.5f, h = r.bottom - r.top;
  const ImU32 col = straight_alpha(tsl_rgba(rgb, r.audible ? kWaveAlpha : kMutedWaveAlpha));
  ImDrawList* list = p.list();
  // Each rectangle takes 6 indices and 4 vertices, and the space is reserved in advance. The loop
  // must therefore call PrimRect exactly n times: a skipped column or an early exit would leave
  // reserved but unwritten entries in the mesh.
  list->PrimReserve(n * 6, n * 4);
  for (int k = 0; k < n; ++k) {
    size_t a = static_cast<size_t>(std::floor(k * spc));
    a = std::min(a, count - 1);
    const auto next = static_cast<size_t>(std::floor((k + 1) * spc));
    // Each column covers at least one peak. With 1000 peaks over 400 columns spc is 2.5, so column
    // 0 reads peaks 0 to 1 and column 1 reads 2 to 4. With fewer peaks than columns, neighbouring
    // columns repeat the same peak.
    const size_t e = std::min(std::max(a + 1, next), count);
    float v = 0.0f;
    // Takes the loudest peak of the column. Starting from 0 and skipping NaN keeps the power below
    // defined.
    for (size_t j = a; j < e; ++j)
      if (!std::isnan(peaks[j])) v = std::max(v, peaks[j]);
    v = std::pow(v, kWaveCurve);
    // q is half the bar's height. Its lower limit leaves a thin line through silence instead of a
    // gap.
    const float q = std::max(v * (h - kWaveRoom) * kWaveShare, kWaveLeast);
    const float x = lane_x + static_cast<float>(k);
    list->PrimRect(ImVec2(x, c - q), ImVec2(x + 1.0f, c + q), col);
  }
}

}  // namespace

// The returned mapping holds copies of its arguments, so it can outlive this call. It works in
// fader position, not in dB, so the thumb keeps pace with the pointer along the curved scale.
DragMap stem_fader_map(float length, double lo, double hi) {
  return [length, lo, hi](double start, float dx, bool fine) {
    const double k = fine ? 0.2 : 1.0;
    // From 0 dB on a 200 px track, 20 px of travel moves the position from 0.694 to 0.794, which
    // is 4.2 dB; with `fine` it moves to 0.714, which is 0.9 dB. Treating the length as at least 1
    // avoids a division by zero.
    const double pos = std::clamp(stem_fader_position(start) + dx / std::max(length, 1.0f) * k, 0.0, 1.0);
    // Rounding comes before the limits, so a limit that is not a multiple of 0.1 can still be
    // reached exactly.
    return std::clamp(std::round(stem_fader_db(pos) * 10.0) / 10.0, lo, hi);
  };
}

namespace {

// The level fader of one row, over the drag cycle of the toolkit's knobs.
void stem_fader(PanelContext& ctx, Painter& p, const Row& r, float x0, float R, const std::string& name,
                float level, uint32_t rgb, ThesselDrawn::Row& drawn) {
  const float xa = x0 + kFaderInset, xb = R - kFaderInset, L = xb - xa;
  const ImVec2 a(xa, r.cyF - kFaderHalf), b(xb, r.cyF + kFaderHalf);
  const Response resp = sense_drag(widget_id("tsl_fader", "plugin", name.c_str()), a, b);
  param_menu(ctx, resp, name);
  const StoreRange range = store_range(ctx.store, name);
  double lo = range.min, hi = range.max;
  // Where the catalog knows the parameter, its limits replace those of the store.
  if (const ParamSpec* spec = catalog_param(ctx.store, name)) lo = spec->min, hi = spec->max;
  if (resp.double_clicked) set_param_value(ctx, name, 0.0);
  if (resp.drag_started) begin_gesture(ctx, name);
  const double live = param_value(ctx.store, name);
  // The mapping is built only while a drag reads it, so a fader at rest allocates nothing.
  static const DragMap kIdle;
  // The frame on which a drag stops still gets the real mapping, since the cycle handles the
  // release in the same call.
  const double shown =
      resp.dragged || resp.drag_stopped
          ? knob_drag_cycle(ctx, name, resp, live, stem_fader_map(L, lo, hi), DragAxis::Horizontal)
          : knob_drag_cycle(ctx, name, resp, live, kIdle, DragAxis::Horizontal);
  const float pos = static_cast<float>(stem_fader_position(shown));

  p.fill_rect(ImVec2(xa, r.cyF - kTrackHalf), ImVec2(xb, r.cyF + kTrackHalf), tsl::kLine, kTrackRounding);
  p.fill_rect(ImVec2(xa, r.cyF - kTrackHalf), ImVec2(xa + pos * L, r.cyF + kTrackHalf),
              tsl_rgba(rgb, kFillAlpha), kTrackRounding);
  const float lv = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  // The meter shows the square root of the level, so 0.25 fills half the track. It does not use
  // the fader's dB curve, so its end cannot be read against the thumb.
  if (lv > 0.0f)
    p.fill_rect(ImVec2(xa, r.cyF + kMeterTop), ImVec2(xa + std::sqrt(lv) * L, r.cyF + kMeterBottom),
                tsl_rgba(rgb, kMeterAlpha));
  const float zx = xa + static_cast<float>(kZeroDbPosition) * L;
  p.fill_rect(ImVec2(zx - kZeroHalf, r.cyF - kZeroTop), ImVec2(zx + kZeroHalf, r.cyF - kZeroBottom),
              tsl::kCaption);
  const ImVec2 thumb(xa + pos * L, r.cyF);
  ImDrawList* list = p.list();
  list->AddCircleFilled(thumb, resp.active() ? kThumbHot : kThumb, straight_alpha(tsl::kTitle),
                        kThumbSegments);
  list->AddCircle(thumb, resp.active() ? kThumbHot : kThumb, straight_alpha(hex_word(rgb)), kThumbSegments,
                  kThumbRing);
  // `dragged` is tested too, so the value stays on show when the pointer leaves the fader during a
  // drag.
  if (resp.hovered || resp.dragged) {
    char tip[64];
    ImGui::SetTooltip("%s", stem_fader_tooltip(shown, tip));
  }
  drawn.fader_min = a, drawn.fader_max = b, drawn.thumb_x = thumb.x;
}

// (x, y) is the middle dot of the left column; the second column lies one pitch to the right.
void grip(Painter& p, float x, float y, uint32_t colour) {
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 3; ++k)
      p.list()->AddCircleFilled(
          ImVec2(x + kGripPitch * static_cast<float>(c), y - kGripPitch + kGripPitch * static_cast<float>(k)),
          kGripDot, straight_alpha(colour), kGripSegments);
}

void wav_chip(PanelContext& ctx, Painter& p, const Row& r, float x0, const StemSet& stems, uint32_t rgb,
              ThesselDrawn::Row& drawn) {
  const ImVec2 a(x0 + kChipLeft, r.cyC - kChipHalf), b(x0 + kChipRight, r.cyC + kChipHalf);
  // A stem without a file gets a faded chip that cannot be dragged.
  const bool file = r.i < stems.files.size();
  const ImGuiID id = widget_id("filedrag", "plugin", static_cast<int>(r.i));
  // As with the tile that drags all four, the id does not depend on whether a file is there.
  const Response resp = file ? sense_drag(id, a, b) : sense_click(id, a, b, false);
  const bool hot = file && resp.active();
  p.fill_rect(a, b, tsl_rgba(rgb, !file ? kChipIdleAlpha : hot ? kChipHotAlpha : kChipAlpha), kChipRounding);
  stroke_rect_inside(p, a, b, tsl_rgba(rgb, file ? kChipLineAlpha : kChipIdleLineAlpha), kChipRounding);
  const uint32_t ink = file ? tsl::kText : tsl_rgba(kTextRgb, kChipIdleInkAlpha);
  grip(p, x0 + kGripLeft, r.cyC, ink);
  p.text(thessel_font(ctx, kChipTextSize), kChipTextSize, x0 + kChipTextLeft, r.cyC, Align::Left, ink,
         "Drag WAV");
  drawn.chip = true, drawn.chip_min = a, drawn.chip_max = b;
  // Everything after this indexes stems.files with r.i, so the return also guards that access.
  if (!file) return;
  if (resp.hovered || resp.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (resp.drag_started) request_file_drag(ctx.services, {stems.files[r.i]});
}

void instrument_link(PanelContext& ctx, Painter& p, const Row& r, float x0, float R, uint32_t rgb,
                     ThesselDrawn::Row& drawn) {
  struct Link {
    const char* text;
    const char* tooltip;
    const char* path;
  };
  static constexpr Link kLinks[2] = {
      {"Wexl it in Velquor \xE2\x80\xBA", "Velquor, the free DAW, cuts this vocal into a playable instrument",
       "instruments/wexl/"},
      {"Make a kit in Velquor \xE2\x80\xBA", "Velquor, the free DAW, turns these drums into a playable kit",
       "instruments/kottel/"},
  };
  // There are only two links, so r.i must be 0 or 1; thessel_stems_view calls this for the first
  // two rows only.
  const Link& link = kLinks[r.i];
  ImFont* font = thessel_font(ctx, kLinkSize);
  const ImVec2 ext = font->CalcTextSizeA(kLinkSize, 1e9f, 0.0f, link.text);
  const float left = x0 + kLinkLeft;
  // In a column too narrow for the text the link is left out entirely, before any click area
  // exists, and drawn.link keeps its false.
  if (left + ext.x >= R - kLinkRoom) return;
  const ImVec2 a(left - kLinkPad, r.cyC - ext.y * 0.5f - kLinkPad),
      b(left + ext.x + kLinkPad, r.cyC + ext.y * 0.5f + kLinkPad);
  const Response resp = sense_click(widget_id("tsl_hook", "plugin", static_cast<int>(r.i)), a, b, true);
  p.text(font, kLinkSize, left, r.cyC, Align::Left, resp.hovered ? hex_word(rgb) : tsl::kMuted, link.text);
  drawn.link = true;
  if (resp.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", link.tooltip);
  }
  if (resp.clicked) {
    std::string url(ctx.store.maker_url());
    // The paths have no leading slash, so one is added unless the base already ends with it.
    if (url.empty() || url.back() != '/') url += '/';
    open_url(url + link.path);
  }
}

void ruler(PanelContext& ctx, Painter& p, float y0, float lane_x, float lane_w, double t_start, double t_end,
           double d, ThesselDrawn& drawn) {
  const double interval = thessel_tick_interval(lane_w, d);
  // Both lists are emptied and filled together, so an index refers to the same tick in each.
  drawn.ticks.clear();
  drawn.tick_x.clear();
  ImFont* mono = mono_font(ctx.fonts, kTickSize);
  // Ticks fall on multiples of the interval in song time, not at steps from the lane's edge: with
  // t_start = 7 and an interval of 5, the first is ceil(1.4) * 5 = 10.
  for (double t = std::ceil(t_start / interval) * interval; t <= t_end; t += interval) {
    // With t_start = 7 and d = 60, the tick at 10 seconds lies 3 / 60, or 5 %, of the way along
    // the lane.
    const float x = lane_x + static_cast<float>((t - t_start) / d * lane_w);
    p.fill_rect(ImVec2(x - kTickHalf, y0 + kTickTop), ImVec2(x + kTickHalf, y0 + kTickBottom), tsl::kCaption);
    drawn.ticks.push_back(song_time_text(t));
    drawn.tick_x.push_back(x);
    p.text(mono, kTickSize, x + kTickTextLeft, y0 + kTickTextDrop, Align::Left, tsl::kCaption,
           drawn.ticks.back());
  }
}

void bottom_bar(PanelContext& ctx, Painter& p, float x0, float x1, float y1, std::string_view track,
                const ThesselJobView* job, bool soloing, ThesselDrawn& drawn) {
  // `armed` includes the test for a job, and the armed branch below dereferences `job` on the
  // strength of it.
  const bool armed = job && job->armed;
  const float ya = y1 - kBarHeight, mid = y1 - kBarMiddle;
  drawn.again_label = armed ? "Stop recording" : "Record again";
  drawn.again_min = ImVec2(x0, ya), drawn.again_max = ImVec2(x0 + kAgainRight, y1);
  if (thessel_button(ctx, drawn.again_min, drawn.again_max, "again", drawn.again_label, false, true)) {
    Json args = track_command_args(track);
    // Sends the state wanted next, matching the label chosen above.
    args["on"] = !armed;
    panel_command(ctx, "thessel_record", std::move(args));
  }
  drawn.open2_min = ImVec2(x0 + kOpenLeft, ya), drawn.open2_max = ImVec2(x0 + kOpenRight, y1);
  if (thessel_button(ctx, drawn.open2_min, drawn.open2_max, "open2", "Split another file\xE2\x80\xA6", false,
                     true))
    thessel_request_open(ctx.services);
  drawn.clear_min = ImVec2(x0 + kClearLeft, ya), drawn.clear_max = ImVec2(x0 + kClearRight, y1);
  if (thessel_button(ctx, drawn.clear_min, drawn.clear_max, "clear", "Clear", false, true))
    panel_command(ctx, "thessel_clear", track_command_args(track));
  drawn.split2 = armed;
  // Cleared first so that the text of an earlier take does not remain once recording has stopped.
  drawn.heard_text.clear();
  if (armed) {
    const double rate = job->record_rate > 0.0 ? job->record_rate : 1.0;
    // The subtraction is unsigned, so a range not yet begun, whose start lies past its end, has to
    // count as 0 instead of wrapping to a huge length.
    const uint64_t span = job->record_end > job->record_start ? job->record_end - job->record_start : 0;
    const double heard = static_cast<double>(span) / rate;
    // The same one-second minimum as on the start page.
    drawn.split2_enabled = heard >= 1.0;
    drawn.split2_min = ImVec2(x0 + kSplitLeft, ya), drawn.split2_max = ImVec2(x0 + kSplitRight, y1);
    if (thessel_button(ctx, drawn.split2_min, drawn.split2_max, "split2", "Split the new take", true,
                       drawn.split2_enabled))
      panel_command(ctx, "thessel_split", track_command_args(track));
    drawn.heard_text = song_time_text(heard);
    drawn.heard_text += " heard";
    p.text(thessel_font(ctx, kHeardSize), kHeardSize, x0 + kHeardLeft, mid, Align::Left,
           hex_word(tsl::kRecordRgb), drawn.heard_text);
  }
  // The hint gives way as soon as a take is armed, a stem is soloed or the vocals are already
  // muted.
  drawn.hint = !armed && !soloing && !on(ctx.store, "vocals_mute");
  if (drawn.hint)
    p.text(thessel_font(ctx, kHintSize), kHintSize, x1, mid, Align::Right, tsl::kCaption,
           "M on Vocals for a backing track");
}

}  // namespace

// Picks the first interval whose ticks lie at least kTickLeast px apart. For 600 px over 240 s the
// candidates give 12.5, 25, 37.5, 75, 150 and 300 px. The duration must be above zero; the stems
// view passes at least 0.001.
double thessel_tick_interval(double width, double duration) {
  for (const double interval : {5.0, 10.0, 15.0, 30.0, 60.0, 120.0})
    if (width * interval / duration >= kTickLeast) return interval;
  // Used when even two minutes are too close together; here the spacing is no longer checked.
  return 300.0;
}

double stem_fader_position(double db) {
  // The range -60..+12 dB is scaled to 0..1 and squared, which gives the upper levels more of the
  // track: -60 dB lies at 0, -24 dB at 0.25, 0 dB at 0.694 and +12 dB at 1.
  const double t = std::clamp((db + 60.0) / 72.0, 0.0, 1.0);
  // std::clamp lets NaN through, so it is caught here and placed at the bottom.
  return std::isnan(t) ? 0.0 : t * t;
}

const char* stem_fader_tooltip(double db, std::span<char> out) {
  char value[32];
  // The fader moves in steps of 0.1 dB from -60, so the lowest position and the step above it both
  // read as "-inf".
  if (db <= -59.9 || std::isnan(db))
    std::snprintf(value, sizeof value, "-inf");
  else
    std::snprintf(value, sizeof value, "%+.1f dB", db);
  // snprintf stops at the size of `out`, so a shorter buffer gets a shortened text.
  std::snprintf(out.data(), out.size(), "%s  (double-click: 0 dB)", value);
  return out.data();
}

// The inverse of stem_fader_position within its range: 0 gives -60 dB, 0.25 gives -24 dB and 1
// gives +12 dB. Positions outside 0..1 are limited first, which also keeps the square root
// defined.
double stem_fader_db(double position) { return std::sqrt(std::clamp(position, 0.0, 1.0)) * 72.0 - 60.0; }

bool latch_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view id_text, std::string_view label,
                  bool on_state, uint32_t rgb, const char* tooltip) {
  ImGui::PushID("tsl_latch");
  // The end of the text is passed explicitly because a string_view need not end in a zero byte.
  // The pushed scope keeps these short ids apart from others in the window.
  const ImGuiID id = ImGui::GetID(id_text.data(), id_text.data() + id_text.size());
  ImGui::PopID();
  const Response r = sense_click(id, min, max, true);
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, on_state ? hex_word(rgb) : r.hovered ? tsl::kLine : tsl::kCard, kLatchRounding);
  stroke_rect_inside(p, min, max, on_state ? hex_word(rgb) : tsl::kEdge, kLatchRounding);
  p.text(thessel_font(ctx, kLatchTextSize), kLatchTextSize, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f,
         Align::Center, on_state ? tsl::kBackground : tsl::kMuted, label);
  if (r.hovered) ImGui::SetTooltip("%s", tooltip);
  // The latch changes nothing itself: the caller writes the parameter, so what was drawn in this
  // frame still shows the old state.
  return r.clicked;
}

void thessel_stems_view(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view track,
                        const StemSet& stems, const ThesselJobView* job, ThesselPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  ThesselDrawn& drawn = state.drawn;
  const float x0 = min.x, y0 = min.y, x1 = max.x, y1 = max.y;
  const float W = x1 - x0, H = y1 - y0;
  // Four equal rows share the height left after kRowsRoom. In a low panel kRowLeast wins, and the
  // rows then take more than that share.
  const float h = std::max(kRowLeast, (H - kRowsRoom) / 4.0f);
  const float R = x0 + std::min(kColumnMost, std::max(kColumnLeast, kColumnShare * W));
  const float lane_x = R + kLaneGap, lane_w = x1 - R - kLaneGap;

  const double s = std::max(stems.sr, 1.0);
  const double t_start = static_cast<double>(stems.start) / s;
  const double t_end = static_cast<double>(stems.start + stems.frames) / s;
  // Keeps the divisions by d in the ruler and the playhead defined for a set without frames.
  const double d = std::max(t_end - t_start, 0.001);
  ruler(ctx, p, y0, lane_x, lane_w, t_start, t_end, d, drawn);

  // One buffer serves all the parameter names below, so each name must be used before the next one
  // is built.
  thread_local std::string name;
  // Solo has to be known for all four stems before the first row is drawn, since a solo on the
  // last row also silences the rows above it.
  bool soloing = false;
  for (const StemRow& stem : kStems)
    if (on(ctx.store, param_name(name, stem.id, "solo"))) {
      soloing = true;
      break;
    }

  const bool loaded = job && job->bank;
  // A load that ended without stems says why, once across the lanes, instead of loading for ever.
  const bool failed = job && !loaded && job->loader_idle && job->error;
  drawn.lane_message.clear();
  for (size_t i = 0; i < 4; ++i) {
    const StemRow& stem = kStems[i];
    Row r{};
    r.i = i;
    r.top = y0 + kRowsTop + static_cast<float>(i) * (h + kRowGap);
    r.bottom = r.top + h;
    // The three centre lines build on one another: the fader hangs below the name and the chip
    // below the fader, each by a share of the row height held between two limits.
    r.cyN = r.top + std::min(kNameMost, std::max(kNameLeast, kNameShare * h));
    r.cyF = r.cyN + std::min(kFaderMost, std::max(kFaderLeast, kFaderShare * h));
    r.cyC = r.cyF + std::min(kChipLineMost, std::max(kChipLineLeast, kChipLineShare * h));
    const bool muted = on(ctx.store, param_name(name, stem.id, "mute"));
    const bool soloed = on(ctx.store, param_name(name, stem.id, "solo"));
    // Mute wins over solo: a stem with both is not audible. Without any solo, every stem that is
    // not muted is.
    r.audible = !muted && (!soloing || soloed);
    ThesselDrawn::Row& dr = drawn.rows[i];
    // Resets the whole record, because the flags for chip, link, waveform and loading are only
    // ever set to true below.
    dr = ThesselDrawn::Row{};
    dr.audible = r.audible;

    const ImVec2 la(lane_x, r.top), lb(x1, r.bottom);
    p.fill_rect(la, lb, tsl::kLane, kLaneRounding);
    stroke_rect_inside(p, la, lb, tsl::kLine, kLaneRounding);
    dr.lane_min = la, dr.lane_max = lb;
    if (loaded) {
      waveform(p, r, lane_x, lane_w, job->peaks[i], stem.rgb);
      dr.waveform = !job->peaks[i].empty() && lane_w >= 2.0f;
    } else if (!failed) {
      p.text(thessel_font(ctx, kLoadingSize), kLoadingSize, (la.x + lb.x) * 0.5f, (la.y + lb.y) * 0.5f,
             Align::Center, tsl::kCaption, "Loading\xE2\x80\xA6");
      dr.loading = true;
    }

    p.fill_rect(ImVec2(x0, r.top), ImVec2(R, r.bottom), tsl::kCard, kColumnRounding);
    p.fill_rect(ImVec2(x0, r.top), ImVec2(x0 + kStripeWidth, r.bottom),
                r.audible ? hex_word(stem.rgb) : tsl_rgba(stem.rgb, kMutedStripeAlpha), kStripeRounding);
    p.text(thessel_font(ctx, kNameSize), kNameSize, x0 + kNameLeft, r.cyN, Align::Left,
           r.audible ? tsl::kTitle : tsl::kMuted, stem.name);

    // Gives the ids "m0" to "m3"; changing the first letter below turns them into "s0" to "s3", so
    // the latches of all rows stay distinct.
    char id_text[4] = {'m', static_cast<char>('0' + i), 0, 0};
    dr.mute_min = ImVec2(R - kMuteLeft, r.cyN - kLatchHalf),
    dr.mute_max = ImVec2(R - kMuteRight, r.cyN + kLatchHalf);
    if (latch_button(ctx, dr.mute_min, dr.mute_max, id_text, "M", muted, stem.rgb, "Mute"))
      set_param_value(ctx, param_name(name, stem.id, "mute"), muted ? 0.0 : 1.0);
    id_text[0] = 's';
    dr.solo_min = ImVec2(R - kSoloLeft, r.cyN - kLatchHalf),
    dr.solo_max = ImVec2(R - kSoloRight, r.cyN + kLatchHalf);
    if (latch_button(ctx, dr.solo_min, dr.solo_max, id_text, "S", soloed, stem.rgb, "Solo"))
      set_param_value(ctx, param_name(name, stem.id, "solo"), soloed ? 0.0 : 1.0);

    // The fader receives a reference to the shared name buffer, so nothing inside stem_fader may
    // build another name in it.
    stem_fader(ctx, p, r, x0, R, param_name(name, stem.id, "db"), state.level[i], stem.rgb, dr);

    // A row too low for the third line leaves out the chip and the link instead of drawing them
    // past its edge.
    if (r.bottom > r.cyC + kChipRowRoom) {
      wav_chip(ctx, p, r, x0, stems, stem.rgb, dr);
      if (i < 2) instrument_link(ctx, p, r, x0, R, stem.rgb, dr);
    }
  }
  if (failed) {
    drawn.lane_message = *job->error;
    // Starts from two row heights below the top of the rows, which puts the message near the
    // middle of the four lanes.
    const float mid = y0 + kRowsTop + 2.0f * h + kMessageDrop;
    paint_text_elided(p, thessel_font(ctx, kMessageSize), ImVec2(lane_x + kMessageInset, mid - kMessageHalf),
                      ImVec2(x1 - kMessageInset, mid + kMessageHalf), drawn.lane_message, kMessageSize,
                      tsl::kError);
  }

  // The position is in samples at the device's rate, while the lane's times come from the stems'
  // own rate, so the two are compared in seconds. Position 720000 at 48000 Hz is 15 s; on a lane
  // from 10 s to 40 s that is one sixth of the way along.
  const double pos = job && job->rate > 0.0 ? static_cast<double>(job->position) / job->rate : 0.0;
  // Outside the stems' range no playhead is drawn. Without a job the position counts as 0, so it
  // shows only for stems that start at 0.
  drawn.playhead = t_start <= pos && pos <= t_end;
  if (drawn.playhead) {
    const float x = lane_x + static_cast<float>((pos - t_start) / d * lane_w);
    drawn.playhead_x = x;
    // Drawn after the rows so that it lies over the lanes.
    p.fill_rect(ImVec2(x - kPlayheadHalf, y0 + kPlayheadTop),
                ImVec2(x + kPlayheadHalf, y0 + kRowsTop + 4.0f * h + kPlayheadPast),
                hex_word(tsl::kPaperRgb));
    p.list()->AddTriangleFilled(ImVec2(x - kHeadHalf, y0), ImVec2(x + kHeadHalf, y0),
                                ImVec2(x, y0 + kHeadDepth), straight_alpha(hex_word(tsl::kPaperRgb)));
  }

  bottom_bar(ctx, p, x0, x1, y1, track, job, soloing, drawn);
}

}  // namespace vq
