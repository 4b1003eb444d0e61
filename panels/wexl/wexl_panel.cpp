// The Wexl panel's frame: layout, replies of the file dialog and the cut jobs, the flash levels, the
// overview cache, the header row, dropped files, and the audition of a cut.
#include "panels/wexl/wexl_panel.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "engine/tap.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/wexl/wexl_engine.h"
#include "engine/wexl/wexl_source.h"
#include "panels/commands/commands.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/wexl/wexl_replies.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace wexl_style::panel;  // the frame's colours and figures

// Runs one frame of the panel and holds the rules the drawing files share. wexl_panel is the
// entry: it reads the cut list, takes replies, fixes the layout, brings track, flash levels and
// overview up to date in that order, and then draws from top to bottom. Files from the dialog or a
// drop go through wexl_start_cut, where st.cutting marks the running job and st.next_cut holds the
// one waiting. The job's reply is taken in a later frame, clears the mark and starts the waiting
// cut.
ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

void post_notice(PanelContext& ctx, std::string text, bool error) {
  ctx.services.status = StatusMessage{std::move(text), error, ctx.time};
}

// Step 4 and 5: the dialog's path and the cut job's reply.
void take_replies(PanelContext& ctx, WexlPanelState& st) {
  // A reply that is an error or not a string starts nothing. The new file is cut by the method the
  // current list was made with.
  if (auto r = take_reply(ctx.services, "wexl_pick")) {
    if (r->is_value() && r->json().is_string())
      wexl_start_cut(ctx, st, r->json().get<std::string>(), st.list.how);
  }
  if (auto r = take_reply(ctx.services, "wexl_cut")) {
    // Cleared whatever the reply says, so an error does not leave the panel stuck in cutting. It
    // must come before the waiting cut starts, or wexl_start_cut would see a running job and put
    // that cut back in the queue.
    st.cutting.reset();
    if (r->is_error()) {
      post_notice(ctx, r->error_text(), true);
    } else if (r->is_value()) {
      if (const std::optional<WexlCutReply> cut = wexl_cut_reply_read(r->json()))
        post_notice(ctx, "Cut " + cut->from + " into " + std::to_string(cut->cuts) + " pieces", false);
    }
    if (st.next_cut) {
      // Moved out before the reset, because wexl_start_cut takes references to the path and method
      // and they must outlive next_cut.
      const auto [path, how] = std::move(*st.next_cut);
      st.next_cut.reset();
      wexl_start_cut(ctx, st, path, how);
    }
  }
}

// The cut list of the device state, parsed again only when the text changed.
void read_list(WexlPanelState& st, const DeviceSnapshot& snapshot) {
  // The flag makes the first call parse even if the state is empty text and so equals a fresh
  // list_text.
  if (st.list_read && st.list_text == snapshot.state) return;
  st.list_read = true;
  st.list_text = snapshot.state;
  st.list = slice_list_read(snapshot.state);
}

// One panel state serves whichever track is shown, so a change of track drops the flashes, the
// overview and the pending cuts of the last one. Clearing overview_source makes update_overview
// load again.
void follow_track(WexlPanelState& st, const DeviceSnapshot& snapshot, size_t n) {
  if (st.track != snapshot.track) {
    st.track = snapshot.track;
    st.levels.clear();
    st.overview_source.reset();
    st.overview.clear();
    st.cutting.reset();
    st.next_cut.reset();
  }
  // Runs every frame, since the number of cuts can change within a track. New entries start dark,
  // and wexl_flash_update then walks exactly this many levels.
  st.levels.resize(n, 0.0f);
}

// Keeps st.overview in step with the list's source and loads it just when needed. Most frames end
// at an early return; the order of these tests keeps file and decode work out of them.
void update_overview(WexlPanelState& st, const Tap* tap) {
  if (!st.list.source) {
    st.overview_source.reset();
    st.overview.clear();
    return;
  }
  if (st.overview_source == st.list.source) {
    // An overview made from a whole recording is kept as long as the source stays the same. One
    // that was cut short has its file's stamp checked each frame.
    if (!st.overview_short) return;
    const std::pair<int64_t, uintmax_t> now = file_stamp(*st.list.source);
    const bool still = now == st.overview_seen;
    st.overview_seen = now;
    // Loads again once the stamp differs from the loaded one and has held for two frames in a row.
    // If a file of 100 bytes is seen at 200, 300 and 300, the third look loads it, so a file still
    // being written is not decoded at every step.
    if (now == st.overview_stamp || !still) return;
  }
  const std::pair<int64_t, uintmax_t> stamp = file_stamp(*st.list.source);
  // A file that failed is tried again only when its stamp changes; without this every frame would
  // repeat the failing load.
  if (st.failed_source == st.list.source && st.failed_stamp == stamp) return;
  // While the device's own thread decodes the recording the frame does not wait for it (a two-minute
  // take held the host's main thread for 100 ms): it draws from the cache once the thread is done.
  if (tap && tap->slot(kWexlSlotLoading) >= 0.5f && !wexl_source_cached(*st.list.source)) return;
  const Result<WexlSourcePtr> loaded = wexl_source_load(*st.list.source);
  if (!loaded || !*loaded) {
    st.overview_source.reset();
    st.overview.clear();
    st.failed_source = st.list.source;
    st.failed_stamp = stamp;
    return;
  }
  st.failed_source.reset();
  const Pcm& pcm = (*loaded)->pcm;
  wexl_overview_reduce(pcm, st.overview);
  st.overview_seconds = pcm.sample_rate > 0.0f ? static_cast<double>(pcm.frames) / pcm.sample_rate : 0.0;
  st.overview_source = st.list.source;
  st.overview_short = (*loaded)->cut_short;
  // Takes the stamp that came with the loaded data and not a new one, so a change made to the file
  // since then is still noticed.
  st.overview_stamp = st.overview_seen = (*loaded)->stamp;
}

// The glyph: four short waves that rise and fall, cut by three faint strokes.
void paint_glyph(Painter& p, float L, float y0) {
  ImVec2 pts[25];
  for (int k = 0; k < 25; ++k) {
    const int j = std::min(k / 6, 3);
    pts[k] = ImVec2(
        L + kGlyphLeft + kGlyphWidth * static_cast<float>(k) / 24.0f + kGlyphStep * static_cast<float>(j),
        y0 - kGlyphHeight * std::sin(std::numbers::pi_v<float> * static_cast<float>(k) / 10.0f) +
            kGlyphShift[j]);
  }
  const ImU32 accent = straight_alpha(kAccent);
  // Start and length of each run in pts. They cover all 25 points without sharing any (7 + 7 + 7 +
  // 4), and stroking them separately leaves the breaks between the waves.
  static constexpr int kRuns[4][2] = {{0, 7}, {7, 7}, {14, 7}, {21, 4}};
  for (const auto& run : kRuns)
    p.list()->AddPolyline(pts + run[0], run[1], accent, ImDrawFlags_None, kGlyphWidthLine);
  const uint32_t faint = rgb_word(static_cast<uint8_t>((kAccentR * kStrokeAlpha + 127) / 255),
                                  static_cast<uint8_t>((kAccentG * kStrokeAlpha + 127) / 255),
                                  static_cast<uint8_t>((kAccentB * kStrokeAlpha + 127) / 255), kStrokeAlpha);
  for (int i = 1; i <= 3; ++i) {
    const float x = L + kGlyphLeft + kStrokePitch * static_cast<float>(i) - kStrokeShift;
    p.list()->PathLineTo(ImVec2(x, y0 - kStrokeHalf));
    p.list()->PathLineTo(ImVec2(x, y0 + kStrokeHalf));
    p.list()->PathStroke(straight_alpha(faint), ImDrawFlags_None, kStrokeWidth);
  }
}

// The title's measured right edge, title.z, sets where the status starts, and the button's width
// lay.W sets where it must end; longer text is elided between the two.
void header_row(PanelContext& ctx, Painter& p, WexlPanelState& st, const WexlLayout& lay, int key_mode,
                size_t selected) {
  const float y0 = lay.y0;
  paint_glyph(p, lay.L, y0);
  const ImVec4 title = p.spaced_text(font_or(ctx.fonts.body), kCaptionSize, lay.L + kNameLeft, y0,
                                     Align::Left, kBright, "WEXL", kCaptionSpacing);
  const size_t n = st.list.slices.size();
  wexl_status_text(st.list, key_mode, selected, param_value(ctx.store, "split"), st.drawn.status);
  paint_text_elided(p, font_or(ctx.fonts.button), ImVec2(title.z + kStatusGap, y0 - kStatusHalf),
                    ImVec2(lay.R - lay.W - kStatusEnd, y0 + kStatusHalf), st.drawn.status, kStatusSize,
                    kText);

  const ImVec2 a(lay.R - lay.W, y0 - kButtonHalf), b(lay.R, y0 + kButtonHalf);
  const Response r = sense_click(widget_id("wexl_open", st.track.c_str(), 0), a, b);
  p.fill_rect(a, b, r.hovered ? kRule : kWell, kWellRounding);
  stroke_rect_inside(p, a, b, r.hovered ? kAccent : kEdge, kWellRounding);
  // A running cut decides the label first, then whether there are cuts. The click below is ignored
  // while cutting, in line with this label.
  const std::string_view label = st.cutting ? std::string_view("Cutting\xE2\x80\xA6")
                                 : n == 0   ? std::string_view("Open audio file\xE2\x80\xA6")
                                            : std::string_view("Wexl another file\xE2\x80\xA6");
  p.text(font_or(ctx.fonts.button), kButtonSize, (a.x + b.x) * 0.5f, y0, Align::Center,
         r.hovered ? kBright : kText, label);
  st.drawn.button = label;
  st.drawn.button_min = a;
  st.drawn.button_max = b;
  // The dialog answers in a later frame under the name wexl_pick, which take_replies waits for;
  // the two names must match.
  if (r.clicked && !st.cutting) {
    std::vector<std::string> ext(kAudioExtensions.begin(), kAudioExtensions.end());
    request_file_dialog(ctx.services, "wexl_pick", "A vocal (or any audio) to cut into a Wexl", "Audio",
                        std::move(ext));
  }
}

// Takes the dropped files if the mouse is over this panel and cuts the first audio file among
// them; the rest are ignored. If none is audio, the drop is still used up and a notice says what
// is accepted.
void take_drops(PanelContext& ctx, WexlPanelState& st, ImVec2 min, ImVec2 max) {
  if (!ctx.services.dropped_files) return;
  // Without a valid mouse position the place of the drop is unknown, and the panel takes the files
  // anyway.
  if (ImGui::IsMousePosValid()) {
    const ImVec2 at = ImGui::GetIO().MousePos;
    if (at.x < min.x || at.x > max.x || at.y < min.y || at.y > max.y) return;  // left for others
  }
  const std::vector<std::string> paths = std::move(*ctx.services.dropped_files);
  ctx.services.dropped_files.reset();
  for (const std::string& path : paths) {
    if (!is_audio_file(path)) continue;
    wexl_start_cut(ctx, st, path, st.list.how);
    return;
  }
  post_notice(ctx, "Wexl cuts audio files (wav, aiff, flac, mp3, ogg)", true);
}

void append_note(std::string& out, double note) { out += wexl_note_name(note); }

}  // namespace

// Places everything from the outside in: margins first, then the controls measured up from the
// bottom, then the pads above them, and the overview gets what is left. A narrow panel keeps the
// values WexlLayout starts with.
WexlLayout wexl_layout(ImVec2 min, ImVec2 max, size_t cuts) {
  WexlLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  if (l.wide) {
    l.m = kWideMargin;
    l.K = kWideKnob;
    l.E = kWideExtra;
    l.W = kWideButton;
  }
  l.L = min.x + l.m;
  l.R = max.x - l.m;
  l.T = min.y + l.m;
  l.B = max.y - l.m;
  l.y0 = l.T + kHeaderMiddle;
  l.V = l.B - l.E - l.K - kControlsRoom;
  l.pad_bottom = l.V - kPadsAbove;
  // The pads get a share of the height between the overview's top and their own bottom, held
  // between a least and a most height. The overview absorbs the difference.
  const float P = std::clamp(kPadsShare * (l.pad_bottom - (l.T + kOverviewTop)), kPadsLeast, kPadsMost);
  l.pad_top = l.pad_bottom - P;
  l.overview_min = ImVec2(l.L, l.T + kOverviewTop);
  // With no cuts there are no pads, so the overview reaches down over their place.
  l.overview_max = ImVec2(l.R, cuts == 0 ? l.pad_bottom : l.pad_top - kOverviewGap);
  return l;
}

WexlGrid wexl_grid(size_t n) {
  WexlGrid g;
  // Up to 8 cuts keep 8 columns so that a few pads do not grow too wide; 9 to 16 fill one row, 17
  // to 24 use 12 columns, and more are split over two rows. For 33 cuts this gives 17 columns and
  // 2 rows.
  g.columns = n <= 8 ? 8 : n <= 16 ? n : n <= 24 ? 12 : (n + 1) / 2;
  // Division rounded up. Columns is at least 8, so it is never a division by zero; 0 cuts give 0
  // rows.
  g.rows = (n + g.columns - 1) / g.columns;
  return g;
}

// Rounds to a whole note and numbers octaves so that 60 is C4 and 36 is C2.
std::string wexl_note_name(double note) {
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // A foreign state may carry any number: keep it where an int holds it.
  const double r = std::isfinite(note) ? std::clamp(std::round(note), -1.0e6, 1.0e6) : 0.0;
  const int k = static_cast<int>(r);
  return std::string(kNames[((k % 12) + 12) % 12]) + std::to_string(k / 12 - 1);
}

// Gives 0, 1 or 2 for any input. The negated test sends NaN to 0 along with zero and negative
// values, and the bound is applied before the cast so that a huge value does not overflow the int.
int wexl_key_mode(double keymap) {
  if (!(keymap > 0.0)) return 0;
  return static_cast<int>(std::min(std::round(keymap), 2.0));
}

// The device's own slot wins over the parameter when a tap exists. The result is a valid index
// whenever there are cuts: with n = 10, 3.9 gives 3 and 12.7 gives 9. With no cuts it is 0, so
// callers must check n before indexing.
size_t wexl_selected(const Tap* tap, double slice_param, size_t n) {
  const double v = tap ? static_cast<double>(tap->slot(kWexlSlotSelected)) : slice_param;
  if (n == 0 || !(v > 0.0)) return 0;
  return static_cast<size_t>(std::min(std::trunc(v), static_cast<double>(n - 1)));
}

// Builds the sentence in the caller's string, which is cleared and refilled each frame and can
// keep its memory. Without cuts the text is an invitation and the other arguments are not used.
void wexl_status_text(const SliceList& list, int key_mode, size_t selected, double split, std::string& out) {
  out.clear();
  const size_t n = list.slices.size();
  if (n == 0) {
    out = "Open or drop a recording to cut it into a playable instrument";
    return;
  }
  // Checks the index itself and adds nothing if the selected cut has no pitch.
  const auto sung = [&] {
    if (selected < n && list.slices[selected].pitch) {
      out += " (sung ";
      append_note(out, *list.slices[selected].pitch);
      out += ")";
    }
  };
  switch (key_mode) {
    case 1:
      out += std::to_string(n);
      out += " cuts of ";
      out += list.from;
      out += ", one per key from C2";
      return;
    case 2:
      out += "Cut ";
      out += std::to_string(selected + 1);
      out += " of ";
      out += list.from;
      sung();
      out += " across the whole keyboard";
      return;
    default:
      out += std::to_string(n);
      out += " cuts of ";
      out += list.from;
      out += ". Pads C2\xE2\x80\x93";
      // The last pad's note: the first is 36, so n cuts end at 35 + n. With 8 cuts that is 43,
      // written G2.
      append_note(out, 35.0 + static_cast<double>(n));
      out += " pick a cut, keys from ";
      append_note(out, split);
      out += " play cut ";
      out += std::to_string(selected + 1);
      sung();
      return;
  }
}

void wexl_band_hover(const Slice& cut, size_t i, std::string& out) {
  char buf[64];
  out = "Cut ";
  out += std::to_string(i + 1);
  // Cut times are in seconds, so a cut from 1.0 to 1.25 reads 250 ms.
  std::snprintf(buf, sizeof buf, " \xC2\xB7 %.0f ms", (cut.e - cut.s) * 1000.0);
  out += buf;
  if (cut.pitch) {
    out += " \xC2\xB7 sung ";
    append_note(out, *cut.pitch);
  }
  if (cut.rev) out += " \xC2\xB7 reversed";
  if (cut.tune != 0.0f) {
    // The shortest text that reads back as the value, with its sign.
    out += cut.tune > 0.0f ? " \xC2\xB7 +" : " \xC2\xB7 ";
    // to_chars writes no terminating zero, hence the append up to end. A negative number brings
    // its own minus, so just the plus is added above: 1.5 reads +1.5 st.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cut.tune);
    if (ec == std::errc()) out.append(buf, end);
    out += " st";
  }
  out += " \xC2\xB7 click to hear";
}

// Reduces the recording to a fixed number of lowest and highest values, whatever its length. Empty
// audio leaves the pairs at zero, so the list is not empty and the panel draws a flat line instead
// of the loading face.
void wexl_overview_reduce(const Pcm& pcm, std::vector<std::pair<float, float>>& out) {
  out.assign(kWexlOverviewPairs, {0.0f, 0.0f});
  const uint64_t N = pcm.frames;
  const uint64_t chans = std::min<uint64_t>(pcm.channels, 2);
  if (chans == 0 || N == 0) return;
  const auto value = [&](uint64_t f) {
    const auto at = [&](uint64_t c) {
      // Channels lie one after the other, N samples each, and each block of kPcmBlockFrames frames
      // has its own scale per channel.
      return static_cast<float>(pcm.samples[c * N + f]) * pcm.scales[c * pcm.blocks + f / kPcmBlockFrames];
    };
    return chans == 1 ? at(0) : (at(0) + at(1)) * 0.5f;
  };
  for (uint64_t v = 0; v < kWexlOverviewPairs; ++v) {
    const uint64_t a = v * N / kWexlOverviewPairs;
    // Each pair covers at least one frame, so a recording with fewer frames than pairs repeats
    // frames and leaves no holes.
    const uint64_t b = std::min(N, std::max(a + 1, (v + 1) * N / kWexlOverviewPairs));
    float lo = 0.0f, hi = 0.0f;
    // Looks at every fourth frame to save work, so a peak between them may be missed. Both ends
    // start at 0, which keeps the zero line within every pair.
    for (uint64_t f = a; f < b; f += 4) {
      const float x = value(f);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    out[v] = {lo, hi};
  }
}

// Exchanging the slot with 0 takes the peak since the last frame and starts a new one, so this
// must run once per frame. A louder peak lights the level at once; otherwise it falls evenly.
void wexl_flash_update(std::vector<float>& levels, Tap* tap, float dt) {
  // A full flash fades in 0.4 seconds. The cap on dt limits the fall to 0.25 a frame, so a long
  // stall does not wipe a flash out at once.
  const float d = std::min(dt, 0.1f) * 2.5f;
  for (size_t i = 0; i < levels.size(); ++i) {
    float h = 0.0f;
    if (tap && i < static_cast<size_t>(kWexlLevelSlots))
      h = std::min(3.0f * tap->exchange_slot(kWexlSlotLevels + static_cast<int>(i), 0.0f), 1.0f);
    float& level = levels[i];
    level = level < h ? h : std::max(0.0f, level - d);
  }
}

// Turns the dropdown's index into the job's arguments; the order of kHow has to follow kHowNarrow
// and kHowWide. Index 3 with 10 cuts gives grid, a step of 0.25 and 16 slices, as at least 16 are
// requested.
Json wexl_recut_args(size_t k, size_t n) {
  static constexpr const char* kHow[4] = {"notes", "transients", "grid", "grid"};
  Json args = Json::object();
  args["how"] = kHow[std::min<size_t>(k, 3)];
  args["grid"] = k == 3 ? 0.25 : 0.5;
  args["slices"] = std::max<size_t>(n, 16);
  return args;
}

// Unknown or empty names count as notes, which is also what wexl_start_cut sends for an empty
// method.
size_t wexl_how_index(std::string_view how) {
  if (how == "grid") return 2;
  if (how == "transients") return 1;
  return 0;
}

// At most one cut runs at a time. The method is copied into the queue or the arguments because the
// view may point into st.list, which a later read replaces.
void wexl_start_cut(PanelContext& ctx, WexlPanelState& st, const std::string& path, std::string_view how) {
  if (st.cutting) {
    st.next_cut.emplace(path, std::string(how));  // the newest waits; an older waiting one is dropped
    return;
  }
  const std::filesystem::path name = std::filesystem::path(path).filename();
  // Even an empty name sets the optional, and that alone marks the cut as running. The conversion
  // keeps the name valid as UTF-8 for drawing.
  st.cutting = name.empty() ? std::string() : to_valid_utf8(name.string());
  Json args = Json::object();
  args["source"] = path;
  args["how"] = how.empty() ? std::string("notes") : std::string(how);
  // No job, no reply: the cut is not pending, or every later file would wait for it for good.
  if (!spawn_command_job(ctx, "wexl_cut", "wexl", std::move(args))) st.cutting.reset();
}

void wexl_audition_slice(PanelContext& ctx, size_t index, int key_mode) {
  // In mode 1 each cut has its own key, so there is no selection to move. In the other modes the
  // click also picks the cut the keys will play.
  if (key_mode != 1) {
    Json v = Json::object();
    v["slice"] = index;
    apply_json_params(ctx, std::move(v), std::nullopt);
  }
  // Named by its cut, the audition plays as the cut's pad in every key mode; a key would carry the
  // key mode's pitch (a key from the split up, or any key in keys mode, plays against the root).
  Json args = Json::object();
  args["target"] = "plugin";
  args["slice"] = index;
  panel_command(ctx, "wexl_audition", std::move(args));
}

// The order of the calls matters. The list is read before the replies because a new cut takes its
// method from it, and the layout needs the number of cuts.
void wexl_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                WexlPanelState& st) {
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, kBackground);
  const float dt = ImGui::GetIO().DeltaTime;
  read_list(st, snapshot);
  const int key_mode = wexl_key_mode(param_value(ctx.store, "keymap"));
  take_replies(ctx, st);
  // A reply may have changed the device state: the frame draws what the snapshot holds now.
  const size_t n = st.list.slices.size();
  const WexlLayout lay = wexl_layout(min, max, n);
  Tap* tap = ctx.meter.get();
  const size_t selected = wexl_selected(tap, param_value(ctx.store, "slice"), n);
  const double playhead = tap ? static_cast<double>(tap->slot(kWexlSlotPlayhead)) : 0.0;
  // Sizes the levels for the update after it and drops the last track's overview before
  // update_overview decides whether to load.
  follow_track(st, snapshot, n);
  wexl_flash_update(st.levels, tap, dt);
  update_overview(st, tap);

  st.drawn.wide = lay.wide;
  header_row(ctx, p, st, lay, key_mode, selected);
  // Taken before the overview is drawn, so an empty panel shows the cutting message in the same
  // frame as the drop.
  take_drops(ctx, st, min, max);
  wexl_overview_and_pads(ctx, p, st, lay, key_mode, selected, playhead);
  wexl_controls(ctx, p, st, lay, n);
}

}  // namespace vq
