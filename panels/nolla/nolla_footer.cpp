// The Nolla footer: record, open, play and hear; the transcription controls; the grid snap; and the
// MIDI column with its drag tile, Save MIDI and the hand-off to Velquor.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "engine/nolla/nolla_device.h"
#include "engine/nolla/smf.h"
#include "engine/util/atomic_file.h"
#include "engine/util/unique_id.h"
#include "panels/commands/commands.h"
#include "panels/nolla/nolla_frame.h"
#include "panels/param/access.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/links.h"
#include "platform/process.h"

namespace vq {

namespace {

using namespace nolla_style::footer;  // the footer's colours and figures

ImFont* body_font(const EditorFonts& fonts) { return fonts.body ? fonts.body : ImGui::GetFont(); }

// Gives the drag export and the Save MIDI dialog the same stem, without an extension: the callers
// append ".mid". An unnamed take becomes "Nolla" before the name is sanitized.
std::string take_file_name(const Take& take) {
  return sanitize_file_name(take.name.empty() ? "Nolla" : take.name);
}

// Whether the DAW's URL scheme has a handler: xdg-mime names one and ends well.
bool velquor_scheme_registered() {
  // Polls the child in 2 ms sleeps on the calling thread, so the click that asked can hold its
  // frame for up to about 3 seconds. A child that cannot be started, or that is still running at
  // the deadline, counts as no handler.
  auto child = ChildProcess::spawn("xdg-mime", {"query", "default", "x-scheme-handler/velquor"}, true);
  if (!child) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!child->poll()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string& out = child->output();
  // -1: no status known (a host that reaps its children itself took it); xdg-mime prints a handler only
  // when there is one.
  const int code = child->exit_code();
  return (code == 0 || code == -1) && out.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

// Writes the take as a MIDI file into the MIDI folder under nolla_dir() and returns its path, or
// nothing when the folder or the file cannot be written. The file name comes from the take's name
// alone, so exporting a take of the same name again replaces the earlier file.
std::optional<std::string> nolla_export_midi(const Take& take) {
  const std::filesystem::path folder = nolla_dir() / "MIDI";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // create_directories reports no error for a folder that is already there, so only a real failure
  // ends here.
  if (ec) return std::nullopt;
  const std::vector<uint8_t> bytes = smf_write(take_copy(take), take.name.empty() ? "Nolla" : take.name);
  const std::filesystem::path file = folder / (take_file_name(take) + ".mid");
  // write_file_atomic answers with an error on failure and with nothing on success, so the true
  // branch is the failed one.
  if (write_file_atomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return std::nullopt;
  return file.string();
}

// Saves the take as JSON under a fresh id, then puts only that id in the URL. The file has to be
// complete before open_url runs, because the receiver gets nothing but the id to find it by.
void nolla_hand_off(PanelContext& ctx, const Take& take) {
  std::string id = unique_id("nolla");
  // The id serves both as a file name and as the end of a URL, so every character other than ASCII
  // letters, digits, '-' and '_' is replaced: "nolla:4.2" would become "nolla_4_2".
  for (char& c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) c = '_';
  }
  const std::filesystem::path folder = nolla_dir();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::optional<std::string> text = take_write(take);
  // The order of the tests matters: a folder error or a take that gave no text stops before
  // `*text` is read for the write.
  if (ec || !text || write_file_atomic(folder / (id + ".json"), *text)) {
    nolla_notice(ctx, "Could not write the take for Velquor", true);
    return;
  }
  if (velquor_scheme_registered()) {
    open_url("velquor://nolla/" + id);
    nolla_notice(ctx, "Sent to Velquor: it opens on a new piano track", false);
  } else {
    // Trailing slashes are cut so that the path appended below does not start with a double one.
    // The JSON written above stays on disk in this branch; sending again writes a new file under a
    // new id.
    std::string page(ctx.store.maker_url());
    while (!page.empty() && page.back() == '/') page.pop_back();
    open_url(page + "/plugins/nolla/?from=plugin");
    nolla_notice(ctx, "Velquor is free: get it, then send the notes again", false);
  }
}

namespace {

// `active` is false while a job runs or the take has no notes. The tile then keeps its widget id
// but uses a disabled click sense instead of the drag sense, and both buttons are disabled with
// it.
void midi_column(NollaFrame& f, float X, float M, float T, float B, bool active) {
  Painter& p = f.p;
  const ImVec2 a(X, T + kTileTop), b(X + M, T + kTileBottom);
  const Response r = active ? sense_drag(widget_id("filedrag", "plugin", "nolla_midi"), a, b)
                            : sense_click(widget_id("filedrag", "plugin", "nolla_midi"), a, b, false);
  uint32_t fill = kTileIdle, border = kTileIdleLine, text = kTileIdleText;
  if (active) {
    fill = r.hovered || r.dragged ? kTileHover : kTile;
    border = kTileLine;
    text = kTileText;
  }
  p.fill_rect(a, b, fill, kTileRounding);
  p.list()->AddRect(a, b, straight_alpha(border), kTileRounding, 0, kTileLineWidth);
  const float cy = (a.y + b.y) * 0.5f;
  for (float gx : {X + kGripLeft, X + kGripRight})
    for (float gy : {cy - kGripPitch, cy, cy + kGripPitch})
      p.list()->AddCircleFilled(ImVec2(gx, gy), kGripDot, straight_alpha(text), kGripSegments);
  const char* label = active ? "Drag MIDI to your DAW" : "Drag MIDI (no notes yet)";
  nolla_panel_probe().tile_label = label;
  p.text(body_font(f.ctx.fonts), kTileTextSize, X + kTileTextLeft, cy, Align::Left, text, label);
  if (r.hovered) {
    if (active) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip(
        "Drag into your DAW's timeline (drop it at bar 1 to line a recorded take up) or onto the desktop");
  }
  // The export runs once, when the drag starts, because the file must exist before its path is
  // handed over. A failed export starts no drag and leaves midi_drag_time alone, so the label
  // below does not appear for it.
  if (active && r.drag_started) {
    if (auto file = nolla_export_midi(f.take)) {
      request_file_drag(f.ctx.services, {*file});
      f.s.midi_drag_time = f.now();
    }
  }

  const ImVec2 s0(X, T + kSaveTop), s1(X + M / 2.0f - kSaveGap, T + kSaveBottom);
  nolla_panel_probe().save_button = ImVec4(s0.x, s0.y, s1.x, s1.y);
  if (nolla_button(f.ctx, s0, s1, "nolla_save", "Save MIDI\u2026", false, active)) {
    // Nothing is saved here. The reply comes back under the same "nolla_save" id, and the panel's
    // files_and_dialogs picks it up in a later frame and writes the take as it stands then, so the
    // two ids must stay equal.
    f.ctx.services.file_dialog =
        FileDialogRequest{"nolla_save", "Save MIDI", "", {"mid"}, take_file_name(f.take) + ".mid"};
  }
  if (nolla_button(f.ctx, ImVec2(X + M / 2.0f + kSaveGap, T + kSaveTop), ImVec2(X + M, T + kSaveBottom),
                   "nolla_velquor", "Open in Velquor", true, active))
    nolla_hand_off(f.ctx, f.take);
  if (f.s.midi_drag_time && f.now() - *f.s.midi_drag_time < 2.5)
    nolla_small_label(f, X + M / 2.0f, B - kDroppedRise - kDroppedCentre, Align::Center, kDim,
                      "DROPPED A MIDI FILE");
}

void range_strip(NollaFrame& f, float cx, float half, float T) {
  Painter& p = f.p;
  // Both ends are rounded to whole notes, so the drawing, the comparison with the moved ends and
  // the note names below work from the same numbers.
  const double low = std::round(param_value(f.ctx.store, "low")),
               high = std::round(param_value(f.ctx.store, "high"));
  const float x0 = cx - half + kStripInset, x1 = cx + half - kStripInset, w = std::max(x1 - x0, 1.0f);
  p.fill_rect(ImVec2(x0, T + kStripTop), ImVec2(x1, T + kStripBottom), kStrip, kStripRounding);
  // The strip spans notes 21 to 108 in 87 steps. The upper edge uses high - 20 rather than high -
  // 21, so a range of one note still has width: 60 to 72 fills from 39/87 to 52/87. At high 108
  // that gives 88/87, hence the limit to x1.
  const float sel0 = x0 + w * static_cast<float>(low - 21.0) / 87.0f,
              sel1 = std::min(x0 + w * static_cast<float>(high - 20.0) / 87.0f, x1);
  if (sel1 > sel0)
    p.fill_rect(ImVec2(sel0, T + kStripTop), ImVec2(sel1, T + kStripBottom), kStripChosen, kStripRounding);
  // Marks the Cs: nolla_note_name gives C1 for 24 and C8 for 108.
  for (int n = 24; n <= 108; n += 12) {
    const float x = x0 + w * static_cast<float>(n - 21) / 87.0f;
    p.fill_rect(ImVec2(x - kOctaveHalf, T + kStripTop), ImVec2(x + kOctaveHalf, T + kStripBottom), kOctave);
  }
  const ImVec2 a(cx - half, T + kStripReachTop), b(cx + half, T + kStripReachBottom);
  nolla_panel_probe().range_strip = ImVec4(a.x, a.y, b.x, b.y);
  const Response r = sense_drag(widget_id("nolla_range", "plugin", "range"), a, b);
  // A plain click moves an end just as a drag does. The position is tested first because ImGui
  // reports an invalid one when there is no mouse, and that would otherwise be turned into a note.
  if (ImGui::IsMousePosValid() && (r.dragged || r.clicked)) {
    const float px = ImGui::GetIO().MousePos.x;
    // The inverse of the drawing's scale: the left end gives 21 and the middle gives 0.5 * 87 + 21
    // = 64.5, rounded to 65. The sensed area is wider than the strip, so the fraction is clamped
    // and a pointer beyond it means the end note.
    const int note = static_cast<int>(std::round(std::clamp((px - x0) / w, 0.0f, 1.0f) * 87.0f + 21.0f));
    // nolla_range_move changes one end at most, so comparing with the old values writes only the
    // one that moved.
    const auto [nl, nh] = nolla_range_move(low, high, note);
    if (nh != high) set_param_value(f.ctx, "high", nh, std::string("nolla-range-high"));
    if (nl != low) set_param_value(f.ctx, "low", nl, std::string("nolla-range-low"));
  }
  // One drag can move first one end and then the other, as the nearer end is chosen anew in each
  // frame, so the release ends the gesture of both.
  if (r.drag_stopped) {
    end_gesture(f.ctx, "low");
    end_gesture(f.ctx, "high");
  }
  if (r.double_clicked) {
    const ParamWrite all[] = {{"low", 21.0}, {"high", 108.0}};
    set_param_values(f.ctx, all, std::nullopt);
  }
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImGui::SetTooltip(
        "Notes outside this range are left out. Drag either end; double-click for the whole keyboard.");
  }
  nolla_section_label(f, cx, T + kRangeCaption, Align::Center, kLabel, "RANGE");
  const std::string text =
      nolla_note_name(static_cast<int>(low)) + " \u2013 " + nolla_note_name(static_cast<int>(high));
  p.text(mono_font(f.ctx.fonts, kRangeTextSize), kRangeTextSize, cx, T + kRangeText, Align::Center, kBright,
         text);
}

void grid_snap(NollaFrame& f, float sx, float sw, float T) {
  Painter& p = f.p;
  nolla_small_label(f, sx, T + kSnapCaption, Align::Left, kLabel, "SNAP TO THE SONG'S GRID");
  static const std::string kOptions[] = {"Off", "1/4", "1/8", "1/16", "1/32"};
  // The value is an index into kOptions. It is held at 0 or above because converting a negative
  // double to size_t is undefined.
  const double q = std::max(std::round(param_value(f.ctx.store, "quantize")), 0.0);
  if (auto picked =
          segmented(f.ctx, ImVec2(sx, T + kSnapTop), ImVec2(sx + sw, T + kSnapBottom),
                    widget_id("seg", "plugin", "quantize"), kOptions, static_cast<size_t>(q), kAccent))
    set_param_value(f.ctx, "quantize", static_cast<double>(*picked));
  // The 0.5 limit agrees with the rounding above: what rounds to 0 is Off. The strength is then
  // drawn dim but can still be dragged.
  const bool on = param_value(f.ctx.store, "quantize") >= 0.5;
  const double strength = param_value(f.ctx.store, "q_strength");
  nolla_section_label(f, sx, T + kStrengthCaption, Align::Left, on ? kLabel : kDim, "STRENGTH");
  const ImVec2 t0(sx + kTrackLeft, T + kTrackTop), t1(sx + sw - kTrackRight, T + kTrackBottom);
  const float tw = std::max(t1.x - t0.x, 1.0f);
  p.fill_rect(t0, t1, kLine, kTrackRounding);
  // Strength is a percentage, so 25 fills a quarter of the track. The clamp keeps the handle on
  // the track; the printed number is the unclamped value.
  const float fx = t0.x + tw * static_cast<float>(std::clamp(strength / 100.0, 0.0, 1.0));
  p.fill_rect(t0, ImVec2(fx, t1.y), on ? kAccent : kQuiet, kTrackRounding);
  const uint32_t handle = on ? kBright : kDim;
  p.list()->AddCircleFilled(ImVec2(fx, (t0.y + t1.y) * 0.5f), kHandleRadius, straight_alpha(handle),
                            kHandleSegments);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f%%", strength);
  p.text(mono_font(f.ctx.fonts, kStrengthTextSize), kStrengthTextSize, sx + sw, T + kStrengthCaption,
         Align::Right, handle, buf);
  // The sensed area reaches past the track on all sides, while the value is still measured from
  // the track's own left edge. A press in the left margin therefore clamps to 0 and one in the
  // right margin to 100.
  const Response r =
      sense_drag(widget_id("nolla_strength", "plugin", "q_strength"), ImVec2(t0.x - kReachX, t0.y - kReachY),
                 ImVec2(t1.x + kReachX, t1.y + kReachY));
  if (ImGui::IsMousePosValid() && (r.dragged || r.clicked)) {
    const float px = ImGui::GetIO().MousePos.x;
    set_param_value(f.ctx, "q_strength", std::round(std::clamp((px - t0.x) / tw, 0.0f, 1.0f) * 100.0f),
                    std::string("nolla-strength"));
  }
  if (r.drag_stopped) end_gesture(f.ctx, "q_strength");
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

}  // namespace

// Lays out from both edges inwards: the transport column W wide on the left, the MIDI column M
// wide on the right, and the knobs, range and snap in what remains between them.
void nolla_footer(NollaFrame& f, ImVec2 min, ImVec2 max) {
  Painter& p = f.p;
  const float L = min.x, T = min.y, R = max.x, B = max.y;
  const float W = f.wide ? kWideTransport : kNarrowTransport, M = f.wide ? kWideMidi : kNarrowMidi,
              K = f.wide ? kWideKnob : kNarrowKnob;
  p.fill_rect(min, max, kFill, kRounding);
  p.list()->AddRect(min, max, straight_alpha(kLine), kRounding, 0, kLineWidth);
  const bool job = f.job_running();

  // Record and its word.
  if (record_button(L + kRecordX, (T + B) * 0.5f - kRecordRise, kRecordRadius, f.armed, f.capturing, f.now(),
                    "foot") &&
      !job)
    nolla_toggle_arm(f.ctx.services, f.now(), f.record);
  // Capturing wins when both flags are set, the same order in which record_button chooses its
  // mark.
  const char* word = f.capturing ? "STOP" : f.armed ? "ARMED" : "RECORD";
  nolla_panel_probe().record_word = word;
  nolla_small_label(f, L + kRecordX, B - kRecordWordRise, Align::Center,
                    f.capturing || f.armed ? kRed : kLabel, word);

  // Open, play and hear.
  if (nolla_button(f.ctx, ImVec2(L + kButtonsLeft, T + kOpenTop), ImVec2(L + kInset + W, T + kOpenBottom),
                   "nolla_open", "Open audio\u2026", false, !job && !f.armed))
    request_file_dialog(f.ctx.services, "nolla_open", "Audio to turn into notes", "Audio",
                        {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"});
  // The button follows the playhead slot of the meter and not the flag it sets itself. A negative
  // slot means nothing is playing; 0 is a real position, hence >=.
  const bool playing = f.ctx.meter && f.ctx.meter->slot(kNollaSlotPlayhead) >= 0.0f;
  const float pw = (W - kPlayRoom) / 2.0f - kPlayGap;
  if (nolla_button(f.ctx, ImVec2(L + kButtonsLeft, T + kPlayTop),
                   ImVec2(L + kButtonsLeft + pw, T + kPlayBottom), "nolla_play", playing ? "Stop" : "Play",
                   false, !f.armed && !f.capturing && !f.s.notes.empty()) &&
      f.record) {
    if (playing) {
      f.record->preview_playing.store(false);
    } else {
      // Finds the earliest note, since the list is not assumed to be sorted. `n.start == n.start`
      // is false for NaN, which leaves such notes out.
      double first = std::numeric_limits<double>::infinity();
      for (const PanelNote& n : f.s.notes)
        if (n.start == n.start) first = std::min(first, n.start);
      first = std::max(first, 0.0);
      // Note times count from the take's start, so adding it gives song time, and 0.2 s of lead-in
      // is taken off: a first note at 1.5 s in a take starting at 10 s plays from 11.3 s. The
      // outer limit keeps an early note from asking for a time before 0.
      nolla_preview_from(*f.record, std::max(first + f.take.start - 0.2, 0.0));
    }
  }
  const ImVec2 h0(L + kButtonsLeft + pw + kHearGap, T + kPlayTop), h1(h0.x + pw, T + kPlayBottom);
  const bool hear = param_value(f.ctx.store, "preview") > 0.5;
  const Response hr = pill_button(f.ctx, h0, h1, widget_id("nolla_hear", "plugin", f.snapshot.kind.c_str()),
                                  "Hear notes", hear, kAccent);
  if (hr.hovered)
    ImGui::SetTooltip("Play the notes with a soft piano voice over the audio while the song plays");
  if (hr.clicked) set_param_value(f.ctx, "preview", hear ? 0.0 : 1.0);
  // f.progress is only non-null while a job runs, so this test also guards the reads through it
  // below.
  if (job) {
    const ImVec2 b0(L + kButtonsLeft, T + kProgressTop), b1(L + kInset + W, T + kProgressBottom);
    p.fill_rect(b0, b1, kLine, kProgressRounding);
    const double frac =
        nolla_progress_fraction(f.progress->done.load(), f.progress->total.load(), f.now(), f.job_started);
    p.fill_rect(b0, ImVec2(b0.x + (b1.x - b0.x) * static_cast<float>(frac), b1.y), kAccent,
                kProgressRounding);
  }

  const float X = R - kInset - M;
  midi_column(f, X, M, T, B, !job && !f.take.notes.empty());
  p.fill_rect(ImVec2(L + kInset + W + kColumnGap, T + kInset),
              ImVec2(L + kInset + W + kRuleRight, B - kInset), kLine);
  p.fill_rect(ImVec2(X - kColumnGap, T + kInset), ImVec2(X - kRuleLeft, B - kInset), kLine);

  // The transcription controls and the snap section.
  const float kl = L + kInset + W + kControlsGap, kr = X - kControlsGap;
  // The snap section takes a share of the middle within fixed limits and is set against its right
  // side. The columns for the knobs and the range strip divide what is left, so changing the share
  // moves them all.
  const float sw = std::clamp(kSnapShare * (kr - kl), kSnapLeast, kSnapMost), sx = kr - sw;
  const float cw = (sx - kKnobsGap - kl) / kKnobColumns;
  struct KnobRow {
    const char* name;
    const char* label;
  };
  // kTexts below is read with the same index, so the two lists must keep the same order and
  // length, and the loop's bound of 3 must follow them.
  static constexpr KnobRow kKnobs[] = {
      {"sensitivity", "SENSITIVITY"}, {"min_ms", "SHORTEST"}, {"join_ms", "JOIN GAPS"}};
  // Built once: a knob's formatter is handed over every frame.
  static const ValueFormatter kTexts[] = {
      [](double v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.0f%%", v * 100.0);
        return std::string(buf);
      },
      [](double v) { return detection_ms_text("min_ms", v); },
      [](double v) { return detection_ms_text("join_ms", v); },
  };
  for (int i = 0; i < 3; ++i) {
    const float cx = kl + (static_cast<float>(i) + 0.5f) * cw;
    param_knob(f.ctx, cx, T + kKnobTop + K / 2.0f, K, kKnobs[i].name, kKnobs[i].label, kAccent, kTexts[i]);
  }
  range_strip(f, kl + kRangeColumn * cw, (cw - kRangeRoom) / 2.0f, T);
  grid_snap(f, sx, sw, T);
}

}  // namespace vq
