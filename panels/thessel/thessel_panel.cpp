// The Thessel panel: header, working card, start page and drop overlay; the stems view is its own file.
#include "panels/thessel/thessel_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "panels/commands/commands.h"
#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace thessel_style::panel;  // the panel's colours and figures

// What one frame derives from the StemSet and the job.
struct Frame {
  bool result = false;  // four stems
  // True once the job holds a loaded bank. `result` can be true before that, and the header
  // controls are then drawn but disabled.
  bool loaded = false;
  bool busy = false, armed = false, playing = false;
  // Song samples. Both stay 0 unless the job reports a range that is not empty, so rec_end -
  // rec_start never wraps below zero.
  uint64_t rec_start = 0, rec_end = 0;
  double rate = 48000.0;
  // Length of the recorded range, not time spent listening; it stays 0 when the rate is not
  // positive.
  double heard = 0.0;  // seconds
  // Armed alone is not enough: nothing counts as being heard until the transport runs as well.
  bool hearing() const { return armed && playing; }
};

// Without a job only `result` is filled in and the rest keeps its defaults, so `busy` being true
// implies that a job exists. thessel_panel relies on that when it dereferences the job for the
// working card.
Frame derive(const StemSet& stems, const ThesselJobView* job) {
  Frame f;
  f.result = stems.files.size() == 4;
  if (!job) return f;
  f.loaded = job->bank != nullptr;
  f.busy = job->running;
  f.armed = job->armed;
  f.playing = job->playing;
  // The samples are unsigned and a fresh job's start is kNothingRecorded, so the order is checked
  // before any subtraction.
  if (job->record_end > job->record_start) {
    f.rec_start = job->record_start;
    f.rec_end = job->record_end;
  }
  // The take's own rate is used here, not the device's. A range from 96000 to 240000 at 48000 Hz
  // gives 144000 / 48000 = 3 seconds heard.
  f.rate = job->record_rate;
  if (f.rate > 0.0) f.heard = static_cast<double>(f.rec_end - f.rec_start) / f.rate;
  return f;
}

// One line cut with "…" to the box, centred in it when it fits whole.
void line_in_box(Painter& p, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                 uint32_t colour) {
  text = single_line(text);  // measured as it is drawn
  const float w = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size()).x;
  // Text exactly as wide as the box still counts as fitting; only wider text goes to the eliding
  // call, which gets the box itself instead of its centre.
  if (w <= max.x - min.x)
    p.text(font, size, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, colour, text);
  else
    paint_text_elided(p, font, min, max, text, size, colour);
}

// A dashed outline: each edge cut into floor(length / 9) pieces, the even ones drawn.
void dashed_rect(Painter& p, ImVec2 a, ImVec2 b, float width, uint32_t colour) {
  ImDrawList* list = p.list();
  // Colours handed straight to the draw list go through straight_alpha first, while the Painter's
  // own calls take them as they are. Calls added here need the same treatment.
  const ImU32 col = straight_alpha(colour);
  const auto edge = [&](ImVec2 from, ImVec2 to) {
    const float len = std::hypot(to.x - from.x, to.y - from.y);
    // With pieces of about 9 px, an edge of 100 px gives n = 11, so pieces 0, 2, 4, 6, 8 and 10
    // are drawn, each about 9.1 px long. An edge shorter than one piece gives n = 0: the loop does
    // not run, and the divisions by n are never reached.
    const int n = static_cast<int>(std::floor(len / kDash));
    for (int i = 0; i < n; i += 2) {
      const float t0 = static_cast<float>(i) / static_cast<float>(n);
      const float t1 = static_cast<float>(i + 1) / static_cast<float>(n);
      list->AddLine(ImVec2(from.x + (to.x - from.x) * t0, from.y + (to.y - from.y) * t0),
                    ImVec2(from.x + (to.x - from.x) * t1, from.y + (to.y - from.y) * t1), col, width);
    }
  };
  // The edges run round the rectangle from corner `a`, so each one starts with a dash at its own
  // first corner. An edge with an even number of pieces ends in a gap.
  edge(a, ImVec2(b.x, a.y));
  edge(ImVec2(b.x, a.y), b);
  edge(b, ImVec2(a.x, b.y));
  edge(ImVec2(a.x, b.y), a);
}

void card(Painter& p, ImVec2 a, ImVec2 b) {
  p.fill_rect(a, b, tsl::kCard, kCardRounding);
  stroke_rect_inside(p, a, b, tsl::kLine, kCardRounding);
}

// The commands of this file all go out through here; the one change made another way is the "play"
// parameter in header_controls.
void send(PanelContext& ctx, const char* name, Json args) { panel_command(ctx, name, std::move(args)); }

// The "file" argument is what sets this apart from the start page's split button, which sends the
// same command with the track alone.
void send_split_file(PanelContext& ctx, const DeviceSnapshot& snapshot, const std::string& path) {
  Json args = track_command_args(snapshot.track);
  args["file"] = path;
  send(ctx, "thessel_split", std::move(args));
}

// `on` is the state wanted, not a toggle, so the caller passes the opposite of what the job last
// reported.
void send_record(PanelContext& ctx, const DeviceSnapshot& snapshot, bool on) {
  Json args = track_command_args(snapshot.track);
  args["on"] = on;
  send(ctx, "thessel_record", std::move(args));
}

// Step 4: the answers of the two dialogs.
void dialog_results(PanelContext& ctx, const DeviceSnapshot& snapshot) {
  // Built on the first call and then reused, because this runs on every frame and seldom finds a
  // reply.
  static const std::string kOpen(kThesselOpenDialog), kSave(kThesselSaveDialog);
  // A reply that is not a value, or whose value is not a string, is passed over without a command.
  if (auto r = take_reply(ctx.services, kOpen); r && r->is_value() && r->json().is_string())
    send_split_file(ctx, snapshot, r->json().get<std::string>());
  if (auto r = take_reply(ctx.services, kSave); r && r->is_value() && r->json().is_string()) {
    const std::string dir = r->json().get<std::string>();
    Json args = track_command_args(snapshot.track);
    args["dir"] = dir;
    // The command entry leaves its error in the status line; only a save without one is reported here.
    ctx.services.status.reset();
    // The status has to be cleared before this call: an older error left in it would hide the
    // success message, and clearing it afterwards would wipe out this save's own error.
    send(ctx, "thessel_save", std::move(args));
    if (!(ctx.services.status && ctx.services.status->error))
      ctx.services.status = StatusMessage{"Saved the four stems to " + dir, false, ctx.time};
  }
}

// Step 7: held levels fall by 3 per second and rise to each new peak.
void hold_levels(ThesselPanelState& state, const ThesselJobView& job, float dt) {
  // The fall is a factor, not a fixed step: at dt = 0.02 a level is multiplied by 0.94. With dt
  // capped at 0.1 the factor does not drop below 0.7, so one long frame cannot empty the meters.
  const float decay = std::max(0.0f, 1.0f - 3.0f * std::min(dt, 0.1f));
  // The held level comes first in std::max, which returns its first argument when the comparison
  // with a NaN fails. A NaN peak is therefore not stored.
  for (size_t i = 0; i < 4; ++i) state.level[i] = std::max(state.level[i] * decay, job.stem_peaks[i]);
  state.input_level = std::max(state.input_level * decay, job.input_peak);
}

// Writes into the caller's string so that its storage can be reused from frame to frame. Without
// exactly four files the line is a general hint; otherwise it names the source and the time
// covered.
void result_line(const StemSet& stems, std::string& out) {
  if (stems.files.size() != 4) {
    out = "Vocals, drums, bass and everything else";
    return;
  }
  // The lower bound of 1 keeps the divisions below away from a zero rate.
  const double sr = std::max(stems.sr, 1.0);
  // A capture is described by its place in the song: start 480000 and frames 1440000 at 48000 Hz
  // read as 10 seconds to 40 seconds. A file is described by its name and length, because it is
  // lined up with the start of the song.
  if (stems.source == "capture") {
    out = "Recorded from this track  \xC2\xB7  ";
    out += song_time_text(static_cast<double>(stems.start) / sr);
    out += " to ";
    out += song_time_text(static_cast<double>(stems.start + stems.frames) / sr);
    out += " of the song";
  } else {
    out = stems.name;
    out += "  \xC2\xB7  ";
    out += song_time_text(static_cast<double>(stems.frames) / sr);
    out += ", from the start of the song";
  }
}

// "Drag all four": drags the four stem files once the stem audio is loaded.
void drag_all_tile(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, float ym, const StemSet& stems,
                   bool loaded) {
  const ImGuiID id = widget_id("filedrag", "plugin", "tsl_all");
  // The id is the same in both cases, so the tile keeps its identity when loading finishes. Until
  // then it is only sensed as a click, and the early return further down keeps the drag request
  // out of reach.
  const Response r = loaded ? sense_drag(id, a, b) : sense_click(id, a, b, false);
  const uint32_t fill = !loaded      ? tsl_rgba(tsl::kPaperRgb, kTileIdleAlpha)
                        : r.active() ? tsl_rgba(tsl::kPaperRgb, kTileHotAlpha)
                                     : tsl_rgba(tsl::kPaperRgb, kTileAlpha);
  p.fill_rect(a, b, fill, kTileRounding);
  stroke_rect_inside(
      p, a, b,
      loaded ? tsl_rgba(tsl::kPaperRgb, kTileLineAlpha) : tsl_rgba(tsl::kPaperRgb, kTileIdleLineAlpha),
      kTileRounding);
  const uint32_t ink = loaded ? tsl::kText : tsl_rgba(kTextRgb, kTileIdleInkAlpha);
  for (int c = 0; c < 2; ++c)
    for (int row = 0; row < 3; ++row)
      p.list()->AddCircleFilled(ImVec2(a.x + kGripLeft + kGripPitch * static_cast<float>(c),
                                       ym - kGripPitch + kGripPitch * static_cast<float>(row)),
                                kGripDot, straight_alpha(ink), kGripSegments);
  p.text(thessel_font(ctx, kTileTextSize), kTileTextSize, a.x + kTileTextLeft, ym, Align::Left, ink,
         "Drag all four");
  // Returning after the drawing, not before it, leaves the tile visible in its faded colours while
  // the audio loads.
  if (!loaded) return;
  if (r.hovered || r.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Asked for on the one frame where the drag starts; testing `dragged` instead would repeat the
  // request on each frame of the drag.
  if (r.drag_started) request_file_drag(ctx.services, stems.files);
}

// Places the controls from right to left, starting at x1: the tile, then save, then the switch.
// Each takes its right side from the left edge of the one before, so widening one shifts those to
// its left.
void header_controls(PanelContext& ctx, Painter& p, float x1, float ym, const StemSet& stems, const Frame& f,
                     ThesselDrawn& drawn) {
  const ImVec2 tile_a(x1 - kTileWidth, ym - kControlHalf), tile_b(x1, ym + kControlHalf);
  drag_all_tile(ctx, p, tile_a, tile_b, ym, stems, f.loaded);
  // kSaveWidth includes the gap to the tile, so the button itself is kSaveWidth - kControlGap
  // wide. The switch is measured the same way.
  const ImVec2 save_a(tile_a.x - kSaveWidth, ym - kControlHalf),
      save_b(tile_a.x - kControlGap, ym + kControlHalf);
  // This only asks for a folder. dialog_results picks up the answer at the start of a later frame
  // and sends the save command from there.
  if (thessel_button(ctx, save_a, save_b, "save", "Save stems\xE2\x80\xA6", false, f.loaded))
    request_file_dialog(ctx.services, std::string(kThesselSaveDialog), "Choose a folder for the stems",
                        "folder", {});
  const ImVec2 sw_a(save_a.x - kSwitchWidth, ym - kControlHalf),
      sw_b(save_a.x - kControlGap, ym + kControlHalf);
  static const std::array<std::string, 2> kOptions = {"Stems", "Original"};
  // The option order is the reverse of the parameter's values: "Stems" is index 0 but play = 1,
  // while "Original" is index 1 and play = 0. The write below has to mirror this line.
  const size_t selected = param_value(ctx.store, "play") > 0.5 ? 0 : 1;
  // Picking the option already selected writes nothing, so it causes no needless parameter change.
  if (const auto picked = segmented(ctx, sw_a, sw_b, widget_id("tsl_play", "plugin", "play"), kOptions,
                                    selected, hex_word(tsl::kPaperRgb));
      picked && *picked != selected)
    set_param_value(ctx, "play", *picked == 0 ? 1.0 : 0.0);
  drawn.tile_min = tile_a, drawn.tile_max = tile_b, drawn.tile_live = f.loaded;
  drawn.save_min = save_a, drawn.save_max = save_b;
  drawn.switch_min = sw_a, drawn.switch_max = sw_b;
}

void working_card(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, float W, const ThesselJobView& job,
                  std::string_view track, ThesselDrawn& drawn) {
  card(p, a, b);
  const float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f;
  const float L = std::min(kFanShare * W, kFanMost);
  // NaN is caught before the clamp because std::clamp would let it through into the line and bar
  // coordinates.
  const float pr = std::isnan(job.progress) ? 0.0f : std::clamp(static_cast<float>(job.progress), 0.0f, 1.0f);
  for (size_t i = 0; i < 4; ++i) {
    // Gives -1.5, -0.5, 0.5 and 1.5, which spreads the four lines evenly about the centre.
    const float k = static_cast<float>(i) - 1.5f;
    // The left part of each line keeps a fixed height, while the right end moves away from the
    // middle as progress grows. kFanSpreadFloor gives the ends some spread even at zero progress.
    const float ya = cy - kFanRise + kFanStart * k,
                yb = cy - kFanRise + kFanSpread * k * (pr + kFanSpreadFloor);
    const ImVec2 pts[3] = {
        ImVec2(cx - L / 2, ya), ImVec2(cx - L / 4, ya),
        ImVec2(cx - L / 2 + L * (kFanSpreadFloor + kFanRun * std::max(pr, kFanLeast)), yb)};
    p.list()->AddPolyline(pts, 3, straight_alpha(hex_word(kStems[i].rgb)), 0, kFanWidth);
  }
  drawn.stage = thessel_stage_title(job.stage);
  p.text(thessel_font(ctx, kStageSize), kStageSize, cx, cy + kStageDrop, Align::Center, tsl::kTitle,
         drawn.stage);
  p.fill_rect(ImVec2(cx - L / 2, cy + kBarTop), ImVec2(cx + L / 2, cy + kBarBottom), tsl::kLine,
              kBarRounding);
  // At zero progress the filled part would have no width, so only the empty bar is drawn.
  if (pr > 0.0f)
    p.fill_rect(ImVec2(cx - L / 2, cy + kBarTop), ImVec2(cx - L / 2 + L * pr, cy + kBarBottom),
                hex_word(tsl::kPaperRgb), kBarRounding);
  // Sixteen bytes are ample, since pr lies in 0..1 and the longest text is "100%". The value is
  // rounded, so 0.996 already shows as 100%.
  char pct[16];
  std::snprintf(pct, sizeof pct, "%.0f%%", static_cast<double>(pr) * 100.0);
  drawn.percent = pct;
  p.text(mono_font(ctx.fonts, kPercentSize), kPercentSize, cx, cy + kPercentDrop, Align::Center, tsl::kMuted,
         drawn.percent);
  drawn.cancel_min = ImVec2(cx - kCancelHalf, cy + kCancelTop),
  drawn.cancel_max = ImVec2(cx + kCancelHalf, cy + kCancelBottom);
  // Cancel only sends the command. The card stays until the job no longer reports that it is
  // running.
  if (thessel_button(ctx, drawn.cancel_min, drawn.cancel_max, "cancel", "Cancel", false, true))
    send(ctx, "thessel_cancel", track_command_args(track));
}

void record_card(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, float ty, float H, const Frame& f,
                 const ThesselJobView* job, const DeviceSnapshot& snapshot, const ThesselPanelState& state,
                 ThesselDrawn& drawn) {
  const float cx = (a.x + b.x) * 0.5f, cw = b.x - a.x;
  const float cy = ty + kDiscTop + std::clamp(kDiscDropShare * H, kDiscDropLeast, kDiscDropMost);
  const float R = std::clamp(kDiscShare * H, kDiscLeast, kDiscMost);
  // The clickable area is a square around the disc, scaled by kDiscReach, so its corners respond
  // too, not just the circle.
  const ImVec2 ra(cx - kDiscReach * R, cy - kDiscReach * R), rb(cx + kDiscReach * R, cy + kDiscReach * R);
  const Response r = sense_click(widget_id("tsl_record", "plugin", "record"), ra, rb, true);
  drawn.record_min = ra, drawn.record_max = rb;
  int halo = kHaloAlpha;
  // The sine term is brought into 0..1, so the alpha swings between 255 * kHaloFloor and 255 *
  // (kHaloFloor + kHaloDepth). That sum must not exceed 1, or the cast to uint8_t below no longer
  // holds the value. The pulse depends only on ctx.time and needs no stored phase.
  if (f.hearing())
    halo = static_cast<int>(255.0 * (kHaloFloor + kHaloDepth * (0.5 + 0.5 * std::sin(kHaloRate * ctx.time))));
  ImDrawList* list = p.list();
  list->AddCircleFilled(ImVec2(cx, cy), R + kHaloOver,
                        straight_alpha(tsl_rgba(tsl::kRecordRgb, static_cast<uint8_t>(halo))), kDiscSegments);
  const uint32_t disc = f.armed ? hex_word(tsl::kRecordRgb)
                                : tsl_rgba(tsl::kRecordRgb, r.hovered ? kDiscHoverAlpha : kDiscAlpha);
  list->AddCircleFilled(ImVec2(cx, cy), R, straight_alpha(disc), kDiscSegments);
  // A square marks that a click will stop, a dot that it will start.
  if (f.armed) {
    const float h = kStopShare * R;
    p.fill_rect(ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h), tsl::kTitle, kStopRounding);
  } else {
    list->AddCircleFilled(ImVec2(cx, cy), kDotShare * R, straight_alpha(tsl::kTitle), kDotSegments);
  }
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The look of the disc follows the job's armed flag, not the click, so it changes once the job
  // reports the new state.
  if (r.clicked) send_record(ctx, snapshot, !f.armed);

  // Avoids a division by zero; derive has already left `heard` at 0 for such a rate.
  const double rate = f.rate > 0.0 ? f.rate : 1.0;
  const std::string from = song_time_text(static_cast<double>(f.rec_start) / rate);
  const std::string to = song_time_text(static_cast<double>(f.rec_end) / rate);
  const std::string heard = song_time_text(f.heard);
  // Built in place, so a warm frame reuses the texts' storage.
  std::string& head = drawn.headline;
  std::string& detail = drawn.detail;
  // hearing() implies armed, so it must be tested first, or its text would never be shown.
  if (f.hearing()) {
    head = "Recording. Play everything you want split.";
    detail.assign(heard).append(" heard, ").append(from).append(" to ").append(to);
  } else if (f.armed) {
    head = "Ready. Start playback in your DAW.";
    if (f.heard > 0.0)
      detail.assign(heard).append(" heard so far");
    else
      detail = "Thessel hears this track at each point in the song";
  } else if (f.heard >= 1.0) {
    // A take shorter than one second falls through to the invitation below; the split button uses
    // the same limit.
    head.assign(heard).append(" recorded");
    detail.assign(from).append(" to ").append(to).append(" of the song");
  } else {
    head = "Record, then play the song";
    detail = "The stems will play back in time with it";
  }
  // The texts, the meter and the split button are all placed relative to this line, so they move
  // together when the disc's size changes.
  const float hy = cy + R + kHeadlineGap;
  p.text(thessel_font(ctx, kHeadlineSize), kHeadlineSize, cx, hy, Align::Center, tsl::kTitle, drawn.headline);
  p.text(thessel_font(ctx, kDetailSize), kDetailSize, cx, hy + kDetailDrop, Align::Center, tsl::kMuted,
         drawn.detail);

  const float bw = std::min(kMeterShare * cw, kMeterMost);
  p.fill_rect(ImVec2(cx - bw / 2, hy + kMeterTop), ImVec2(cx + bw / 2, hy + kMeterBottom), tsl::kLine,
              kMeterRounding);
  const float lv = std::isnan(state.input_level) ? 0.0f : std::clamp(state.input_level, 0.0f, 1.0f);
  // The square root lifts quiet input into view: a level of 0.25 fills half the meter. The meter
  // also runs while not armed, in another colour, so the input can be checked before recording.
  if (lv > 0.0f)
    p.fill_rect(ImVec2(cx - bw / 2, hy + kMeterTop),
                ImVec2(cx - bw / 2 + bw * std::sqrt(lv), hy + kMeterBottom),
                f.armed ? hex_word(tsl::kRecordRgb) : tsl::kCaption, kMeterRounding);

  // In a low card the button stops at a fixed distance from the bottom edge instead of following
  // the headline out of the card.
  const float sy = std::min(hy + kSplitDrop, b.y - kSplitAbove);
  drawn.split_min = ImVec2(cx - kSplitHalf, sy - kSplitHalfHeight),
  drawn.split_max = ImVec2(cx + kSplitHalf, sy + kSplitHalfHeight);
  drawn.split_enabled = f.heard >= 1.0;
  // No "file" argument is added here, so the command carries only the track.
  if (thessel_button(ctx, drawn.split_min, drawn.split_max, "split", "Split into stems", true,
                     drawn.split_enabled))
    send(ctx, "thessel_split", track_command_args(snapshot.track));
  // Cleared on each frame so that an error the job no longer reports does not linger in `drawn`.
  drawn.error_line.clear();
  if (job && job->error) {
    drawn.error_line = *job->error;
    line_in_box(p, thessel_font(ctx, kErrorSize),
                ImVec2(cx - (cw - kErrorRoom) / 2, drawn.split_max.y + kErrorTop),
                ImVec2(cx + (cw - kErrorRoom) / 2, drawn.split_max.y + kErrorBottom), drawn.error_line,
                kErrorSize, tsl::kError);
  }
}

void file_card(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, float ty, ThesselDrawn& drawn) {
  const float fx = (a.x + b.x) * 0.5f;
  // The dashed zone is only a picture: nothing is sensed here, because thessel_panel takes dropped
  // files for the whole panel.
  const ImVec2 za(a.x + kZoneInset, ty + kZoneTop), zb(b.x - kZoneInset, b.y - kZoneBottom);
  dashed_rect(p, za, zb, kZoneLine, tsl::kEdge);
  const float zx = (za.x + zb.x) * 0.5f, zy = (za.y + zb.y) * 0.5f;
  paint_stem_fan(p, zx, zy - kZoneFanRise, kZoneFan, true);
  p.text(thessel_font(ctx, kDropTitleSize), kDropTitleSize, zx, zy + kDropTitleDrop, Align::Center,
         tsl::kTitle, "Drop a song here");
  p.text(thessel_font(ctx, kDropNoteSize), kDropNoteSize, zx, zy + kDropNoteDrop, Align::Center, tsl::kMuted,
         "WAV, AIFF, FLAC, MP3. It lines up with the start of your song.");
  // Measured from the card's bottom edge, not from the zone, so the button keeps its place
  // whatever the height.
  drawn.open_min = ImVec2(fx - kOpenHalf, b.y - kOpenTop),
  drawn.open_max = ImVec2(fx + kOpenHalf, b.y - kOpenBottom);
  if (thessel_button(ctx, drawn.open_min, drawn.open_max, "open", "Open audio file\xE2\x80\xA6", false, true))
    thessel_request_open(ctx.services);
}

void start_page(PanelContext& ctx, Painter& p, ImVec2 a, ImVec2 b, const Frame& f, const ThesselJobView* job,
                const DeviceSnapshot& snapshot, const ThesselPanelState& state, ThesselDrawn& drawn) {
  const float W = b.x - a.x, H = b.y - a.y;
  // The left card is rounded down to whole pixels and the right card takes all that remains, so
  // the rounding leaves no strip at the right edge.
  const float cw = std::floor(kRecordShare * (W - kCardGap));
  const ImVec2 ra = a, rb(a.x + cw, b.y), fa(a.x + cw + kCardGap, a.y), fb = b;
  card(p, ra, rb);
  card(p, fa, fb);
  // Both cards share this height, which keeps the two captions and what hangs below them level
  // with each other.
  const float ty = a.y + std::max(kCaptionShare * H, kCaptionLeast);
  ImFont* small = thessel_font(ctx, kCaptionSize);
  p.spaced_text(small, kCaptionSize, (ra.x + rb.x) * 0.5f, ty + kCaptionDrop, Align::Center, tsl::kCaption,
                "FROM THIS TRACK", kSpacedCaps);
  p.spaced_text(small, kCaptionSize, (fa.x + fb.x) * 0.5f, ty + kCaptionDrop, Align::Center, tsl::kCaption,
                "OR A FILE", kSpacedCaps);
  record_card(ctx, p, ra, rb, ty, H, f, job, snapshot, state, drawn);
  file_card(ctx, p, fa, fb, ty, drawn);
}

// Gets the panel's full rectangle, not the padded body, so the header is covered as well.
void drop_overlay(PanelContext& ctx, Painter& p, ImVec2 min, ImVec2 max) {
  p.fill_rect(min, max, kOverlay, kOverlayRounding);
  stroke_rect_inside(p, ImVec2(min.x + kOverlayInset, min.y + kOverlayInset),
                     ImVec2(max.x - kOverlayInset, max.y - kOverlayInset), hex_word(tsl::kPaperRgb),
                     kOverlayRounding, kOverlayLine);
  p.text(thessel_font(ctx, kOverlayTextSize), kOverlayTextSize, (min.x + max.x) * 0.5f,
         (min.y + max.y) * 0.5f, Align::Center, tsl::kText, "Let go to split this song");
}

}  // namespace

// The start page and the stems view both come through here. The shared dialog id leads either
// answer to dialog_results, which splits the chosen file.
void thessel_request_open(EditorServices& services) {
  request_file_dialog(services, std::string(kThesselOpenDialog), "Choose a song to split", "Audio",
                      {kAudioExtensions.begin(), kAudioExtensions.end()});
}

std::string_view thessel_stage_title(std::string_view stage) {
  struct Title {
    std::string_view stage, shown;
  };
  // The keys must match the job's stage texts exactly; a text that differs in a single letter is
  // shown as it is.
  static constexpr Title kTitles[] = {
      {"starting", "Getting ready"},
      {"reading the file", "Reading the file"},
      {"downloading the stem splitter", "Downloading the splitter (once)"},
      {"getting the stem splitter", "Getting ready"},
      {"splitting", "Splitting"},
      {"finishing", "Writing the stems"},
      {"saving the stems", "Writing the stems"},
  };
  for (const Title& t : kTitles)
    if (t.stage == stage) return t.shown;
  // This view points into the caller's own string, unlike the titles above, so it lasts only as
  // long as that string does.
  return stage;
}

void paint_stem_fan(Painter& p, float x, float y, float s, bool dimmed) {
  for (size_t i = 0; i < 4; ++i) {
    // The first two points of a line share one height, giving a straight run; the last uses
    // kFanEndPitch, so the spacing changes from the bend onwards.
    const float k = static_cast<float>(i) - 1.5f;
    const ImVec2 pts[3] = {ImVec2(x - kFanOut * s, y + kFanPitch * s * k),
                           ImVec2(x - kFanBend * s, y + kFanPitch * s * k),
                           ImVec2(x + kFanOut * s, y + kFanEndPitch * s * k)};
    const uint32_t c = dimmed ? tsl_rgba(kStems[i].rgb, kFanDimAlpha) : hex_word(kStems[i].rgb);
    // The stroke scales with the icon but has a lower limit, so small icons keep a visible line.
    p.list()->AddPolyline(pts, 3, straight_alpha(c), 0, std::max(kFanStroke * s, kFanStrokeLeast));
  }
}

// The order within a frame matters: the stem set is read first because its id finds the job, and
// the job's values then decide what is sent and which body is drawn. Replies, landing and drops
// are handled before drawing; the overlay comes last.
void thessel_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   ThesselPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, tsl::kBackground);
  // The device state is parsed only when its text changes, not on every frame. stems_read tells
  // "not read yet" apart from a state text that is really empty.
  if (!state.stems_read || state.stems_text != snapshot.state) {
    state.stems_text = snapshot.state;
    state.stems = stem_set_read(snapshot.state);
    state.stems_read = true;
  }
  const StemSet& stems = state.stems;
  // When the read fails, state.job may still hold values from an earlier job, so everything below
  // must go through this pointer and not through state.job.
  const ThesselJobView* job = thessel_job_read(state.link, stems.id, state.job) ? &state.job : nullptr;
  const Frame f = derive(stems, job);
  ThesselDrawn& drawn = state.drawn;

  dialog_results(ctx, snapshot);

  // A waiting result is landed once; `landed` clears on the first frame without one.
  if (job && job->result_waiting) {
    // Without the flag the command would go out on every frame until the device has taken the
    // result over.
    if (!state.landed) {
      state.landed = true;
      send(ctx, "thessel_land", track_command_args(snapshot.track));
    }
  } else {
    // Also reached when no job is found, so the next waiting result is sent again.
    state.landed = false;
  }

  // The files are taken before `busy` is tested, so a drop made during a split is discarded
  // instead of starting another split later. Of several files only the first is used.
  if (auto dropped = take_dropped_audio_files(ctx.services); dropped && !f.busy)
    send_split_file(ctx, snapshot, dropped->front());

  // The read has already emptied the job's peaks, so they are folded into the held levels here,
  // once per frame and before anything draws them.
  if (job) hold_levels(state, *job, ImGui::GetIO().DeltaTime);

  const float pad = max.x - min.x < kNarrowFrom ? kNarrowPad : kWidePad;
  const float x0 = min.x + pad, y0 = min.y + pad, x1 = max.x - pad, y1 = max.y - pad, W = x1 - x0;
  const float ym = y0 + kHeaderMiddle;
  const ImVec2 body_a(x0, y0 + kBodyTop), body_b(x1, y1);

  paint_stem_fan(p, x0 + kFanLeft, ym, kFanSize, false);
  p.spaced_text(thessel_font(ctx, kNameSize), kNameSize, x0 + kNameLeft, ym - kNameRise, Align::Left,
                tsl::kTitle, "THESSEL", kSpacedCaps);
  result_line(stems, drawn.result_line);
  paint_text_elided(p, thessel_font(ctx, kResultSize), ImVec2(x0 + kNameLeft, ym + kResultTop),
                    ImVec2(x0 + kNameLeft + std::max(kResultShare * W, kResultLeast), ym + kResultBottom),
                    drawn.result_line, kResultSize, tsl::kMuted);
  drawn.result_controls = f.result;
  if (f.result) header_controls(ctx, p, x1, ym, stems, f, drawn);

  // A running split takes precedence over stems already present, so splitting again hides the
  // stems view until it ends. The job can be dereferenced because `busy` is only set from one.
  if (f.busy) {
    drawn.body = ThesselDrawn::Body::Working;
    working_card(ctx, p, body_a, body_b, W, *job, snapshot.track, drawn);
  } else if (f.result) {
    drawn.body = ThesselDrawn::Body::Stems;
    thessel_stems_view(ctx, body_a, body_b, snapshot.track, stems, job, state);
  } else {
    drawn.body = ThesselDrawn::Body::Start;
    start_page(ctx, p, body_a, body_b, f, job, snapshot, state, drawn);
  }

  // Drops are ignored during a split, so the overlay does not invite one then.
  drawn.overlay = !f.busy && ctx.services.drop_hovering;
  if (drawn.overlay) drop_overlay(ctx, p, min, max);
}

}  // namespace vq
