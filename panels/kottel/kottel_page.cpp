// The Kottel page: the frame's reading of the kit and the tap, the header row, the body layouts (wide,
// compact) and the card of a kit that is not installed.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/dsp/common/levels.h"
#include "engine/kottel/kit_card.h"
#include "engine/kottel/kit_library.h"
#include "panels/commands/commands.h"
#include "panels/graph/graph.h"
#include "panels/kottel/kottel_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace kottel;
using namespace kottel_style::page;  // the page's colours and figures

namespace {

// While the kit is missing, how often the kits folder's stamp is compared (seconds): a kit copied in shows
// this soon, and the whole library is read again only when the stamp moved.
constexpr double kMissingLookEvery = 0.25;
// A key with no entry in the kit cache yet counts as loading for this long: the device's rebuild that starts
// its load may come a few frames after the page read the state. Past it, no load is on its way.
constexpr double kLoadStartGrace = 1.0;

// Reads the kit anew through the engine's own functions.
void rebuild_kit_fields(KottelPanelState& s, const DeviceSnapshot& snapshot, double rate, double now) {
  // Another state or rate is another kit; the same one read again keeps what the device opened.
  if (!s.kit_fields_built || snapshot.state != s.kit_text || std::abs(s.kit_rate - rate) >= 0.5)
    s.kit_opened_key = 0;
  // Kept so that a re-read giving the same key leaves kit_key_since alone; only a changed key
  // starts the loading grace anew.
  const uint64_t key_before = s.kit_key;
  s.kit_state = kit_state_read(snapshot.state);
  s.kit_manifest.reset();
  s.kit_view = ResolvedKit{};
  s.kit_mix.reset();
  // Taken before the lookup, so a kit that lands during it still moves the stamp.
  s.kit_stamp = kit_resolve_stamp(s.kit_state);
  s.kit_stamp_at = now;
  // An empty result means the kit was not found. kottel_panel then shows the missing-kit card and
  // watches the folder's stamp instead of reading again every three seconds.
  const auto folder = kit_resolve(s.kit_state);
  s.kit_found = folder.has_value();
  if (folder) {
    if (auto m = read_kit_manifest(*folder))
      s.kit_manifest = std::make_shared<const Manifest>(kit_sample_map(**m, s.kit_state.samples));
  }
  // Without a folder there is nothing to open, and asking would walk the library once more.
  const auto request = folder ? kit_open(s.kit_state, rate) : std::nullopt;
  // Zero stands for no kit to open: kottel_panel asks the cache for no status and never counts it
  // as loading.
  s.kit_key = request ? kit_cache_key(*request) : 0;
  if (s.kit_key != key_before) s.kit_key_since = now;
  s.any_solo = false;
  // kit_view must be built before the solo scan, because kottel_pad_effective takes each pad's
  // base settings from it. Without a manifest the view stays empty and the pads fall back to the
  // defaults.
  if (s.kit_manifest) {
    s.kit_view = kit_build(s.kit_state, *s.kit_manifest);
    s.kit_mix = s.kit_view.mix;
    for (const PadDef& pad : s.kit_manifest->pads) {
      if (kottel_pad_effective(s, pad.note)[kPadSolo] > 0.5) {
        s.any_solo = true;
        break;
      }
    }
  }
  // From here on, the fields record what this reading was made from. kottel_panel compares the
  // state text, rate and library generation with them each frame to decide whether the reading
  // still holds.
  s.kit_text = snapshot.state;
  s.kit_fields_built = true;
  s.kit_rate = rate;
  s.kit_read_at = now;
  s.kit_generation = kit_library_generation().load();
}

// Collects the replies of background jobs and file dialogs by their id. It runs before the page
// asks for a kit list, so a reply that has just landed is used at once and no second listing
// starts.
void take_results(PanelContext& ctx, KottelPanelState& s) {
  if (auto r = take_reply(ctx.services, "kt_kits")) {
    s.kits_busy = false;
    if (r->is_error())
      set_status_error(ctx, r->error_text());
    else
      s.kits_reply = kits_reply_read(r->json());
  }
  if (auto r = take_reply(ctx.services, "kt_save")) {
    if (r->is_error()) {
      set_status_error(ctx, r->error_text());
    } else {
      ctx.services.status = StatusMessage{"Saved kit " + kit_saved_name(r->json()), false, ctx.time};
      // Dropping the list makes kottel_panel start a new listing once no job is running, so the
      // saved kit can appear in it.
      s.kits_reply.reset();
    }
  }
  // Both dialogs answer with a file path. A missing reply, an error or a reply that is not a
  // string is passed over without a message, and nothing is assigned.
  for (const char* id : {"kt_pick_replace", "kt_pick_rr"}) {
    auto r = take_reply(ctx.services, id);
    if (!r || r->is_error() || !r->json().is_string()) continue;
    // The pad is the one stored in dialog_note, not the current selection, which may have moved
    // while the dialog was open.
    Json args = {{"track", "plugin"}, {"pad", s.dialog_note}, {"file", r->json().get<std::string>()}};
    if (std::string_view(id) == "kt_pick_rr")
      args["mode"] = "rr";
    else
      s.hit_selection.reset();
    panel_command(ctx, "kottel_sample_assign", std::move(args));
  }
}

// Copies the audio side's newest values into the page state and updates the two held peaks. The
// rings must already have their 128 entries, as read_newest fills the vectors it is given.
void read_tap(KottelPanelState& s, const Tap* tap, std::array<float, 2>& held) {
  // Everything is zeroed first, so without a tap, or with fewer than two rings, the page shows
  // rest values and not the last frame's. The held peaks are not touched without a tap.
  std::fill(s.ring_a.begin(), s.ring_a.end(), 0.0f);
  std::fill(s.ring_b.begin(), s.ring_b.end(), 0.0f);
  s.bus_gr = s.voices = s.tap_kit_state = 0.0f;
  if (!tap) return;
  if (tap->ring_count() > 0) tap->ring(0).read_newest(s.ring_a);
  if (tap->ring_count() > 1) tap->ring(1).read_newest(s.ring_b);
  s.bus_gr = tap->slot(0);
  s.voices = tap->slot(3);
  s.tap_kit_state = tap->slot(4);
  // Reading a peak also sets its slot back to zero, which needs a non-const tap. Each frame thus
  // gets the highest peak since the last exchange, and the held value drops by the factor
  // kMeterFall until a higher peak replaces it.
  auto* t = const_cast<Tap*>(tap);
  for (int c = 0; c < 2; ++c) held[c] = std::max(t->exchange_slot(1 + c, 0.0f), held[c] * kMeterFall);
}

// The card's sentences when the starter kit could not be fetched and no kit is installed.
constexpr const char* kNoStarterKit = "No drum kit is installed, and the starter kit couldn't be downloaded.";
constexpr const char* kStarterKitByHand =
    "Or make the starter kit here, as the README shows (scripts/make_starter_pack.py).";

// "Without a connection, put a kit folder in {kits folder} and pick it in Browse kits.", the home folder
// written "~". Allocates.
std::string offline_kit_line() {
  // Builds the sentence from the kits folder's path, shortening the home folder only where it ends
  // at a path boundary. With HOME as /home/al, /home/al/kits becomes ~/kits, but /home/alice/kits
  // stays whole. A HOME that is unset, empty or a single character shortens nothing.
  std::string dir = kits_dir().string();
  const char* home = std::getenv("HOME");
  const size_t n = home != nullptr ? std::strlen(home) : 0;
  if (n > 1 && dir.starts_with(home) && (dir.size() == n || dir[n] == '/')) dir = "~" + dir.substr(n);
  return "Without a connection, put a kit folder in " + dir + " and pick it in Browse kits.";
}

// Draws a centred card in the body area, with one branch for each outcome of the missing kit:
// unavailable, damaged, failed, or still on its way. Any stage not named in the first three
// branches is drawn as progress. Texts shown are also added to s.titles, which kottel_panel clears
// every frame.
void missing_kit_card(PanelContext& ctx, Painter& p, KottelPanelState& s, const KitCard& card, ImVec2 min,
                      ImVec2 max) {
  const EditorFonts& f = ctx.fonts;
  dark_well(p, min, max);
  const float W = max.x - min.x;
  // The card keeps its fixed height and gives up width first: it is kCardMost wide unless the area
  // less kCardRoom is narrower.
  const float bw = std::min(W - kCardRoom, kCardMost), bh = kCardHeight;
  const ImVec2 b0((min.x + max.x - bw) * 0.5f, (min.y + max.y - bh) * 0.5f), b1(b0.x + bw, b0.y + bh);
  p.fill_rect(b0, b1, kSection, kCardRounding);
  p.list()->AddRect(b0, b1, straight_alpha(kLine), kCardRounding);
  const float x = b0.x + kCardInset;
  std::string& t = s.scratch;
  // The title is built in s.scratch, so a later use of that string in the same frame overwrites
  // it; the copy in s.titles is the one that lasts.
  const auto title = [&](std::string text) {
    t = std::move(text);
    p.text(ui(f), kCardTitleSize, x, b0.y + kCardTitleDrop, Align::Left, kLight, t);
    s.titles.push_back(t);
  };
  const auto reason = [&] {
    if (card.error)
      paint_text_elided(p, ui(f), ImVec2(x, b0.y + kErrorTop), ImVec2(b1.x - kCardInset, b0.y + kErrorBottom),
                        *card.error, kErrorSize, kGrey);
  };
  // The caller passes the widget id, so the button has its own in each stage. A click only sets
  // browser_open; kottel_panel chooses the browser over the card from the next frame on.
  const auto browse = [&](ImVec2 a, const char* id) {
    if (text_button(ctx, a, ImVec2(a.x + kBrowseWidth, a.y + kCardButtonHeight), id, "Browse kits", false,
                    true)
            .clicked)
      s.browser_open = true;
  };
  const ImVec2 a(x, b1.y - kCardButtonRise);
  if (card.stage == "unavailable") {
    title(card.name + " isn't installed on this computer.");
    p.text(ui(f), kCardTextSize, x, b0.y + kCardTextDrop, Align::Left, kSoft,
           "It isn't in the kit library either. Pick another kit; your pad settings stay.");
    browse(a, "kt_browse2");
  } else if (card.stage == "damaged") {
    // The pack's folder is there but does not give its kit: nothing is downloaded over the user's files.
    title(card.name + " can't be loaded from its folder.");
    reason();
    browse(a, "kt_browse3");
  } else if (card.stage == "failed") {
    // A failed starter kit means there is no kit at all, so its text tells how to go on offline.
    // For any other kit the download's own error is shown below the title.
    title(card.starter ? std::string(kNoStarterKit)
                       : "Couldn't download " + card.name + ". Check your connection.");
    if (card.starter) {
      // Without a kit the page is empty: say what works offline instead of the download's own error.
      if (s.offline_line.empty()) s.offline_line = offline_kit_line();  // the kits folder stays put
      const std::string_view lines[2] = {s.offline_line, kStarterKitByHand};
      for (int i = 0; i < 2; ++i) {
        // y is the middle of the text line, and the box reaches half a line step above and below
        // it, so the two lines meet without overlapping.
        const float y = b0.y + kCardTextDrop + static_cast<float>(i) * kCardLineStep;
        paint_text_elided(p, ui(f), ImVec2(x, y - kCardLineStep / 2.0f),
                          ImVec2(b1.x - kCardInset, y + kCardLineStep / 2.0f), lines[i], kCardTextSize,
                          kSoft);
        s.titles.emplace_back(lines[i]);
      }
    } else {
      reason();
    }
    // The button's rectangle is kept in the state as well as drawn; both must use the same size.
    // The install is asked for with wait set to false, so the command is told not to wait for the
    // download.
    s.retry = {a, ImVec2(a.x + kRetryWidth, a.y + kCardButtonHeight)};
    if (text_button(ctx, a, ImVec2(a.x + kRetryWidth, a.y + kCardButtonHeight), "kt_retry", "Retry", false,
                    true)
            .clicked)
      panel_command(ctx, "kottel_pack_install", Json{{"id", card.id}, {"wait", false}});
    browse(ImVec2(a.x + kBrowseLeft, a.y), "kt_browse");
  } else {
    // Stages without a word of their own, such as waiting and downloading, read as "Getting".
    const char* word = card.stage == "done"        ? "Loading"
                       : card.stage == "verifying" ? "Checking"
                       : card.stage == "unpacking" ? "Unpacking"
                                                   : "Getting";
    t = std::string(word) + " " + card.name + "\xE2\x80\xA6";
    p.text(ui(f), kCardLoadingSize, x, b0.y + kCardTitleDrop, Align::Left, kLight, t);
    s.titles.push_back(t);
    p.text(ui(f), kCardTextSize, x, b0.y + kCardTextDrop, Align::Left, kSoft,
           card.starter ? "Your first drum kit is downloading. It plays as soon as it lands."
                        : "This project's kit is downloading. It loads by itself when it lands.");
    const ImVec2 t0(x, b1.y - kTrackTop), t1(b1.x - kCardInset, b1.y - kTrackBottom);
    p.fill_rect(t0, t1, kWell, kTrackRounding);
    // Only waiting and downloading have a measured share; the later stages show a full bar. An
    // unknown total gives an empty bar, which also avoids dividing by zero, and a byte count above
    // the total is held at 1.
    float frac = 1.0f;
    if (card.stage == "waiting" || card.stage == "downloading")
      frac = card.total > 0 ? std::min(static_cast<float>(card.bytes) / static_cast<float>(card.total), 1.0f)
                            : 0.0f;
    if (frac > 0.0f) p.fill_rect(t0, ImVec2(t0.x + (t1.x - t0.x) * frac, t1.y), kAmber, kTrackRounding);
    char buf[64];
    // Sizes are in units of 1048576 bytes: 52428800 of 104857600 bytes reads "50 / 100 MB". With
    // no total only the received amount is shown, and with neither the text is "starting".
    constexpr double mb = 1048576.0;
    if (card.total > 0)
      std::snprintf(buf, sizeof buf, "%.0f / %.0f MB", card.bytes / mb, card.total / mb);
    else if (card.bytes > 0)
      std::snprintf(buf, sizeof buf, "%.0f MB", card.bytes / mb);
    else
      std::snprintf(buf, sizeof buf, "starting");
    p.text(ui(f), kLabelSize, b1.x - kCardInset, b1.y - kSizeRise, Align::Right, kGrey, buf);
  }
}

// The compact body: pad grid on the left, the selected pad's name and knobs on the right. It reads
// kit_manifest without a check, so the caller must have one.
void narrow_layout(PanelContext& ctx, Painter& p, KottelPanelState& s, ImVec2 min, ImVec2 max, uint8_t note) {
  const float W = max.x - min.x, H = max.y - min.y;
  const auto& pads = s.kit_manifest->pads;
  // The grid is limited by both the width and the height of the body, so a low panel does not get
  // a grid wider than kGridAspect times its height.
  const float gx1 = min.x + std::min(kGridShare * W, kGridAspect * H);
  kottel_pad_grid(ctx, s, min, ImVec2(gx1, max.y), pads, note);
  const float x0 = gx1 + kGap, x1 = max.x;
  std::string_view name;
  for (const PadDef& pad : pads)
    if (pad.note == note) name = pad.name;
  paint_text_elided(p, ui(ctx.fonts), ImVec2(x0, min.y), ImVec2(x1, min.y + kNameHeight), name, kNameSize,
                    kLight);
  // The height left after kKnobRoom is split over three knob rows, then held between the least and
  // greatest knob size. At the least size the three rows may not fit, which is why the third one
  // is tested below.
  const float k = std::clamp((H - kKnobRoom) / 3.0f, kKnobLeast, kKnobMost);
  static constexpr PadKnobEntry kRow1[] = {{kPadTuneSt, "TUNE"}, {kPadDecayMs, "DECAY"}};
  static constexpr PadKnobEntry kRow2[] = {{kPadLevelDb, "LEVEL"}, {kPadDrive, "DRIVE"}};
  const float r1 = min.y + kFirstRow, r2 = r1 + k + kRowExtra + kRowGap;
  kottel_pad_knob_row(ctx, s, x0, r1, x1, k, note, kRow1, kAmber);
  kottel_pad_knob_row(ctx, s, x0, r2, x1, k, note, kRow2, kAmber);
  const float second_bottom = r2 + k + kRowExtra, mid = (x0 + x1) * 0.5f;
  // GLUE and ROOM belong to the whole kit and are left out when their row would run into the hint
  // at the bottom.
  if (max.y > second_bottom + kRowGap + k + kRowExtra + kBusRoom) {
    // The two knobs sit half of g to either side of the middle, closer together when the column is
    // narrow.
    const float g = std::min((x1 - x0) / 2.0f, k + kBusSpacing),
                cy = second_bottom + kRowGap + k / 2.0f + kBusDrop;
    param_knob(ctx, mid - g / 2, cy, k, "glue", "GLUE", kAmber);
    param_knob(ctx, mid + g / 2, cy, k, "room", "ROOM", kAmber);
  }
  p.text(label_font(ctx.fonts), kLabelSize, mid, max.y - kHintRise, Align::Center, kGrey,
         "EXPAND FOR THE FULL KIT");
}

}  // namespace

// Draws a section's background, border and optional caption, and returns the area left for its
// content: x and y are the top left corner, z and w the bottom right.
ImVec4 kottel_section_frame(const EditorFonts& fonts, Painter& p, ImVec2 min, ImVec2 max,
                            std::string_view title) {
  p.fill_rect(min, max, kSection, kRounding);
  p.list()->AddRect(min, max, straight_alpha(kLine), kRounding);
  if (!title.empty()) caption(p, fonts, min.x + kFrameCaptionLeft, min.y + kFrameCaptionDrop, title);
  return ImVec4(min.x + kFrameInset, min.y + kFrameTop, max.x - kFrameInset, max.y - kFrameBottom);
}

// The pad's settings as the kit itself gives them, before the user's edits. A note the kit view
// does not hold gets the defaults, so callers need not check it first.
PadSettings kottel_pad_base(const KottelPanelState& s, uint8_t note) {
  const auto it = s.kit_view.pads.find(note);
  return it != s.kit_view.pads.end() ? it->second : pad_settings_defaults();
}

// Lays the edits stored in the device state over the kit's own settings for the note. It relies on
// kit_state and kit_view coming from the same reading, which rebuild_kit_fields sees to.
PadSettings kottel_pad_effective(const KottelPanelState& s, uint8_t note) {
  return pad_settings_for_note(s.kit_state.pads, note, kottel_pad_base(s, note));
}

// Lists the kits in the background. Only one listing runs at a time: a call while one is running
// is dropped, whatever its online value. take_results clears the flag when the reply arrives, with
// or without an error.
void kottel_start_kits_job(PanelContext& ctx, KottelPanelState& s, bool online) {
  if (s.kits_busy) return;
  s.kits_busy = true;
  s.kits_started_at = ctx.time;
  spawn_command_job(ctx, "kt_kits", "kottel_kits", Json{{"online", online}});
}

// Draws one frame of the page. The order matters: job replies first, then the kit reading, then
// the tap and pad lights, then the cache status, and only then the header and body, which draw
// from all of these. The held peaks belong to the caller and last between frames.
void kottel_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  KottelPanelState& s, std::array<float, 2>& held_peaks) {
  s.titles.clear();
  s.kit_rows.clear();
  s.waveform_columns = 0;
  s.pad_cell_notes.fill(-1);
  // Holding a shared pointer of its own keeps the tap alive until this frame is drawn.
  const std::shared_ptr<Tap> tap = ctx.meter;
  take_results(ctx, s);
  // On the first frame every per-note array gets one entry for each of the 128 MIDI notes. This
  // must come before read_tap. The audition times start in the past, so a pad does not flash as if
  // just played.
  if (s.pad_glow.size() != 128) {
    s.pad_glow.assign(128, 0.0f);
    s.pad_gr.assign(128, 0.0f);
    s.audition_time.assign(128, -10.0);
    s.ring_a.assign(128, 0.0f);
    s.ring_b.assign(128, 0.0f);
  }
  // The device's own rate wins once the tap reports a plausible one, since the kit cache key
  // depends on the rate; until then the store's rate is used.
  double rate = ctx.store.sample_rate();
  if (tap && tap->sample_rate() > 1000.0f) rate = tap->sample_rate();
  // The last reading is kept while the state text, the rate (within 0.5 Hz) and the library
  // generation are unchanged.
  bool keep = s.kit_fields_built && snapshot.state == s.kit_text && std::abs(s.kit_rate - rate) < 0.5 &&
              s.kit_generation == kit_library_generation().load();
  // A found kit is read again after three seconds, which picks up edits to its files. A missing
  // one is read again only when its folder stamp moves.
  if (keep && s.kit_found) {
    keep = ctx.time - s.kit_read_at < 3.0;
  } else if (keep && ctx.time - s.kit_stamp_at >= kMissingLookEvery) {
    // A missing kit's lookup reads every kit of the library: only once the folder has changed.
    s.kit_stamp_at = ctx.time;
    keep = kit_resolve_stamp(s.kit_state) == s.kit_stamp;
  }
  if (!keep) rebuild_kit_fields(s, snapshot, rate, ctx.time);
  if (s.kit_found)
    s.card.reset();
  else
    s.card = kit_card_of_missing(s.kit_state);
  // The rings filled here feed the glow and reduction loop that follows.
  read_tap(s, tap.get(), held_peaks);
  for (size_t i = 0; i < 128; ++i) {
    // Rises at once to a new reading and then falls by a fixed factor each frame, so a short
    // reduction stays visible.
    s.pad_gr[i] = std::max(s.ring_b[i], s.pad_gr[i] * kReductionFall);
    // The flash of an audition falls in a straight line and reaches zero kFlashSeconds after the
    // click; the clamp holds it within 0 to 1 before and after that.
    const float flash = std::clamp(
        static_cast<float>((s.audition_time[i] - ctx.time + kFlashSeconds) * kFlashRate), 0.0f, 1.0f);
    s.pad_glow[i] = std::max(std::max(s.ring_a[i] * kRingGain, flash), s.pad_glow[i] * kGlowFall);
  }
  KitCacheStatus status = s.kit_key ? kit_cache_status(s.kit_key) : KitCacheStatus{};
  // Any status but Missing shows that the cache knows this key, so it is remembered as the kit the
  // device opened.
  if (status.state != KitCacheStatus::State::Missing) {
    s.kit_opened_key = s.kit_key;
  } else if (s.kit_opened_key != 0 && s.kit_opened_key != s.kit_key) {
    // The kit changed on disk under the same state (its kit.json written again): the device keeps the kit
    // it opened until the state changes, so that one is shown.
    status = kit_cache_status(s.kit_opened_key);
  }
  using State = KitCacheStatus::State;
  // A key the cache does not know yet counts as loading only for the grace time after it changed.
  // A zero key never does.
  s.kit_loading = status.state == State::Loading || (status.state == State::Missing && s.kit_key != 0 &&
                                                     ctx.time - s.kit_key_since < kLoadStartGrace);

  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, kPage);
  // The header's step chips need the list of installed kits even while the browser is closed, so
  // an offline listing is started when there is none.
  if (!s.kits_reply && !s.kits_busy) kottel_start_kits_job(ctx, s, false);
  const float W = (max.x - min.x) - kMargins;
  kottel_header(ctx, min, max, s, status, held_peaks, W);

  const ImVec2 b0(min.x + kMargin, min.y + kBodyTop), b1(max.x - kMargin, max.y - kMargin);
  // Too small a panel still gets its header, but no body.
  if (b1.x <= b0.x || b1.y <= b0.y) return;
  const bool wide = W >= kWideFrom;
  // Without a manifest there are no pads to draw. The wide page shows the card or the browser; the
  // compact page has no browser, so there an open browser gives way to the hint text.
  if (!s.kit_manifest) {
    if (s.card && !s.browser_open) {
      missing_kit_card(ctx, p, s, *s.card, b0, b1);
    } else if (!wide) {
      constexpr std::string_view pick = "Pick a kit: click the kit name above";
      p.text(ui(ctx.fonts), kPickSize, (b0.x + b1.x) * 0.5f, (b0.y + b1.y) * 0.5f, Align::Center, kSoft,
             pick);
      s.titles.emplace_back(pick);
    } else {
      kottel_kit_browser(ctx, s, b0, b1, "");
    }
    return;
  }
  const auto& pads = s.kit_manifest->pads;
  // The selection is kept if this kit has that pad. Otherwise note 36 is taken, the General MIDI
  // bass drum, or the first pad if the kit has no 36. The result is stored back, so a selection
  // from an earlier kit does not linger.
  uint8_t note = 36;
  const auto has = [&](uint8_t n) {
    return std::any_of(pads.begin(), pads.end(), [&](const PadDef& d) { return d.note == n; });
  };
  if (s.selected_pad && has(*s.selected_pad))
    note = *s.selected_pad;
  else if (!has(36) && !pads.empty())
    note = pads.front().note;
  s.selected_pad = note;
  if (!wide) {
    narrow_layout(ctx, p, s, b0, b1, note);
    return;
  }
  const float L = std::clamp(kLeftShare * W, kLeftLeast, kLeftMost);
  const size_t mics = s.kit_manifest->mics.size();
  // The mixer is worth its height only with two or more mics; with fewer, the grid takes most of
  // that space.
  const float e = mics >= 2 ? kMixerHeight : kNoMixer;
  // The bus and the mixer have fixed heights and the grid gets the rest. The grid never goes below
  // kGridLeast, so in a low panel the bus is pushed down instead.
  const float grid_bottom = std::max(b0.y + kGridLeast, b1.y - kBusHeight - e);
  kottel_pad_grid(ctx, s, b0, ImVec2(b0.x + L, grid_bottom), pads, note);
  const float bus_top = grid_bottom + kGap;
  kottel_kit_bus(ctx, s, ImVec2(b0.x, bus_top), ImVec2(b0.x + L, bus_top + kBusHeight), snapshot.params);
  if (mics >= 2)
    kottel_mic_mixer(ctx, s, ImVec2(b0.x, bus_top + kMixerTop), ImVec2(b0.x + L, b1.y), s.kit_manifest->mics);
  const ImVec2 r0(b0.x + L + kGap, b0.y);
  // The browser and the pad editor share the right column. The editor gets the loaded kit only in
  // the Loaded state and must otherwise cope with a null pointer. The pointer is borrowed from
  // status, which lives to the end of this function.
  if (s.browser_open)
    kottel_kit_browser(ctx, s, r0, b1, s.kit_manifest->id);
  else
    kottel_pad_editor(ctx, s, r0, b1, pads, note,
                      status.state == KitCacheStatus::State::Loaded ? status.kit.get() : nullptr);
}

// [SECTION] Header

void kottel::kottel_mark(Painter& p, ImVec2 centre, float d, uint32_t colour) {
  // Draws the round mark. Points are given as fractions of the radius, so the shape scales with d,
  // while line widths and dot size stay fixed and weigh more in a small mark.
  const float r = d * 0.5f;
  ImDrawList* l = p.list();
  l->AddCircle(centre, r - 0.5f, straight_alpha(with_alpha(colour, kMarkRingAlpha)), kMarkSegments,
               kMarkRingWidth);
  const ImVec2 a(centre.x - 0.55f * r, centre.y + 0.45f * r), b(centre.x, centre.y - 0.6f * r),
      c(centre.x + 0.55f * r, centre.y + 0.45f * r);
  l->AddTriangleFilled(a, b, c, straight_alpha(with_alpha(colour, kMarkFillAlpha)));
  const ImVec2 line[7] = {
      {centre.x - 0.7f * r, centre.y + 0.1f * r},   {centre.x - 0.4f * r, centre.y + 0.1f * r},
      {centre.x - 0.25f * r, centre.y - 0.35f * r}, {centre.x, centre.y + 0.4f * r},
      {centre.x + 0.25f * r, centre.y - 0.2f * r},  {centre.x + 0.4f * r, centre.y + 0.1f * r},
      {centre.x + 0.7f * r, centre.y + 0.1f * r}};
  l->AddPolyline(line, 7, straight_alpha(colour), 0, kMarkLineWidth);
  const uint32_t dot = straight_alpha(with_alpha(colour, kMarkDotAlpha));
  for (int i = -1; i <= 1; ++i)
    l->AddCircleFilled(ImVec2(centre.x + i * kMarkDotPitch * r, centre.y + kMarkDotDrop * r), kMarkDot, dot);
}

// Loads a kit from its folder. While the card of a missing kit is up, keep_shaping asks that the
// pad settings stay, so picking a substitute does not discard the user's work.
void kottel_load_kit(PanelContext& ctx, const KottelPanelState& state, const std::string& folder) {
  Json args{{"track", "plugin"}, {"kit", folder}};
  if (state.card) args["keep_shaping"] = true;
  panel_command(ctx, "kottel_kit_load", std::move(args));
}

// Draws the header from both ends: left grows past the name box and mix controls, cursor moves in
// from the right edge past the link and texts. What lies between them goes to the category and
// description, which are drawn last.
void kottel_header(PanelContext& ctx, ImVec2 min, ImVec2 max, KottelPanelState& s,
                   const KitCacheStatus& status, const std::array<float, 2>& held, float W) {
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& f = ctx.fonts;
  const float T = min.y, X0 = min.x, X1 = max.x - kHeaderRight, mid = T + kHeaderMiddle;
  const bool wide = W >= kWideFrom;
  kottel_mark(p, ImVec2(X0 + kMarkLeft, mid), kMarkSize, kAmber);

  // Step chips.
  for (int i = 0; i < 2; ++i) {
    const ImVec2 a(X0 + (i ? kNextLeft : kPrevLeft), T + kChipTop), b(a.x + kStepWidth, a.y + kChipHeight);
    s.steps[i] = {a, b};
    const Response r = sense_click(widget_id("kt_step", "plugin", i), a, b);
    chip(ctx, a, b, r, i ? "\xE2\x80\xBA" : "\xE2\x80\xB9", false, kAmber);
    if (r.hovered) ImGui::SetTooltip(i ? "Next kit" : "Previous kit");
    // Stepping needs the installed list. Before it has arrived, or when it is empty, a click does
    // nothing.
    if (!r.clicked || !s.kits_reply || s.kits_reply->installed.empty()) continue;
    const std::vector<KitListing>& kits = s.kits_reply->installed;
    const size_t n = kits.size();
    size_t target = 0;
    if (s.kit_manifest) {
      for (size_t k = 0; k < n; ++k) {
        if (kits[k].id == s.kit_manifest->id) {
          // Steps wrap round at both ends: with three kits, previous from index 0 gives (0 + 3 -
          // 1) % 3 = 2 and next from index 2 gives 0. A current kit that is not in the list leaves
          // the target at the first kit.
          target = i ? (k + 1) % n : (k + n - 1) % n;
          break;
        }
      }
    }
    kottel_load_kit(ctx, s, kits[target].path);
  }

  // Kit name box.
  const float nw = std::clamp(kNameShare * W, kNameLeast, kNameMost);
  const ImVec2 n0(X0 + kNameLeft, T + kChipTop), n1(n0.x + nw, n0.y + kChipHeight);
  s.name_box = {n0, n1};
  const Response nr = sense_click(widget_id("kt_kitname", "plugin", ""), n0, n1);
  p.fill_rect(n0, n1, s.browser_open ? kNameBoxOpen : nr.hovered ? kCellHover : kCell, kRounding);
  p.list()->AddRect(n0, n1, straight_alpha(kLine), kRounding);
  if (s.kit_manifest) {
    s.shown_name = s.kit_manifest->name;
  } else if (s.card) {
    s.shown_name = s.card->name;
  } else {
    s.shown_name = "No kit loaded";
  }
  paint_text_elided(p, ui(f), ImVec2(n0.x + kNameTextLeft, n0.y), ImVec2(n1.x - kNameTextRight, n1.y),
                    s.shown_name, kNameSize, kLight);
  const float nm = (n0.y + n1.y) * 0.5f;
  p.list()->AddTriangleFilled(ImVec2(n1.x - kArrowLeft, nm - kArrowRise),
                              ImVec2(n1.x - kArrowRight, nm - kArrowRise),
                              ImVec2(n1.x - kArrowMiddle, nm + kArrowDrop), straight_alpha(kSoft));
  if (nr.hovered) ImGui::SetTooltip("Browse kits: installed and downloadable");
  if (nr.clicked) {
    s.browser_open = !s.browser_open;
    // Each opening asks for a fresh offline list, so kits added since the last one show up.
    if (s.browser_open) kottel_start_kits_job(ctx, s, false);
  }
  float left = n1.x + kAfterName;

  // Mixed/Raw and the mix.
  if (s.kit_manifest && !s.kit_manifest->mixes.empty()) {
    static const std::string kRawLabels[] = {"Mixed", "Raw"};
    const ImVec2 a(n1.x + kAfterName, T + kMixTop), b(a.x + kMixWidth, a.y + kMixHeight);
    if (const auto c = segmented(ctx, a, b, widget_id("kt_rawsw", "plugin", ""), kRawLabels,
                                 s.kit_state.raw ? 1 : 0, kAmber))
      panel_command(ctx, "kottel_mix", Json{{"track", "plugin"}, {"raw", *c == 1}});
    if (ImGui::IsMouseHoveringRect(a, b))
      ImGui::SetTooltip(
          "Mixed: the kit as produced (pad EQ, compression, bus). Raw: the samples as recorded. Your own "
          "edits "
          "stay on top either way.");
    const auto& mixes = s.kit_manifest->mixes;
    // A reused vector holds the names for the dropdown, so it must be cleared before it is filled.
    // Its order matches mixes, and the chosen index is turned back into a name through it.
    std::vector<std::string>& names = mix_names_scratch();
    names.clear();
    for (const MixDef& m : mixes) names.push_back(m.name);
    size_t sel = 0;
    const auto find = [&](const std::optional<std::string>& n) -> std::optional<size_t> {
      if (!n) return std::nullopt;
      for (size_t i = 0; i < mixes.size(); ++i)
        if (mixes[i].name == *n) return i;
      return std::nullopt;
    };
    // The mix the kit view settled on comes first, then the one named in the state. If neither is
    // among the kit's mixes, the first entry is shown.
    if (auto i = find(s.kit_mix))
      sel = *i;
    else if (auto j = find(s.kit_state.mix))
      sel = *j;
    const ImVec2 c(b.x + kMixGap, a.y), d(c.x + kMixWidth, b.y);
    if (const auto ch = dropdown(ctx, c, d, widget_id("kt_mixsel", "plugin", ""), names, sel))
      panel_command(ctx, "kottel_mix", Json{{"track", "plugin"}, {"mix", names[*ch]}});
    // Painted after the dropdown so that it lies over it and dims the mix, which raw playback does
    // not use.
    if (s.kit_state.raw)
      p.fill_rect(ImVec2(c.x + kVeilInset, c.y + kVeilInset), ImVec2(d.x - kVeilInset, d.y - kVeilInset),
                  with_alpha(kRawVeil, kRawVeilAlpha / 255.0f), kRounding);
    left = d.x + kAfterMix;
  }

  // Right side: meters, link, status, voices.
  for (int c = 0; c < 2; ++c) {
    const ImVec2 a(X1 - kMeterWidth, T + (c ? kSecondMeterTop : kMeterTop)), b(X1, a.y + kMeterHeight);
    p.fill_rect(a, b, kWell, kMeterRounding);
    const float v = held[c];
    // The floor is a positive number of decibels, so a gain of 1 (0 dB) fills the bar and a level
    // that far below it empties it. The small second argument keeps a silent channel from taking
    // the logarithm of zero.
    const float frac = std::clamp((kMeterFloorDb + gain_to_db_log10(v, 1e-7f)) / kMeterFloorDb, 0.0f, 1.0f);
    const uint32_t col = v > kMeterHotFrom ? kMeterHot : v > kMeterWarmFrom ? kMeterWarm : kMeterCool;
    if (frac > 0.0f) p.fill_rect(a, ImVec2(a.x + kMeterWidth * frac, b.y), col, kMeterRounding);
  }
  float cursor = X1 - kRightStart;
  if (wide) {
    const ImVec4 lr = panel_link(f, cursor, mid, Align::Right, "Break a song into a kit: open in Velquor",
                                 ctx.store.maker_url(), "kt_extract", kGrey, kLight);
    s.site_link = {ImVec2(lr.x, lr.y), ImVec2(lr.z, lr.w)};
    kottel_mark(p, ImVec2(lr.x - kLinkMarkLeft, mid), kLinkMarkSize, kAmber);
    cursor = lr.x - kAfterLink;
  }
  char buf[96];
  buf[0] = 0;
  bool loading_fraction = false;
  switch (status.state) {
    case KitCacheStatus::State::Missing:
      // A kit the cache does not know is called loading only if the device's own state slot
      // agrees; otherwise the line stays empty.
      if (s.kit_loading && s.tap_kit_state > 0.25f) std::snprintf(buf, sizeof buf, "LOADING");
      break;
    case KitCacheStatus::State::Loading:
      std::snprintf(buf, sizeof buf, "LOADING %.0f%%", status.progress * 100.0);
      loading_fraction = true;
      break;
    case KitCacheStatus::State::Loaded: {
      // Every round robin of every layer counts as one hit: a pad with 3 layers of 4 round robins
      // adds 12.
      size_t hits = 0;
      for (const LoadedPad& pad : status.kit->pads)
        for (const LoadedKitLayer& layer : pad.layers) hits += layer.round_robins.size();
      const size_t m = status.kit->mic_hashes.size();
      std::snprintf(buf, sizeof buf, "%.1f MB  \xC2\xB7  %zu hits  \xC2\xB7  %zu mic%s",
                    static_cast<double>(status.kit->memory_bytes) / 1048576.0, hits, m, m == 1 ? "" : "s");
      break;
    }
    case KitCacheStatus::State::Failed:
      std::snprintf(buf, sizeof buf, "KIT FAILED TO LOAD");
      break;
  }
  s.shown_status.clear();
  const bool loaded = status.state == KitCacheStatus::State::Loaded;
  // Places a text at the cursor and moves the cursor left past it. If the text would come too near
  // the left controls it is not drawn, the cursor stays and the result is false. The width is
  // estimated from the byte count, so a two-byte character counts double.
  const auto right_text = [&](std::string_view t, uint32_t colour) {
    const float w = kCharWidth * static_cast<float>(t.size());
    if (cursor - w <= left + kRightLeast) return false;
    p.text(label_font(f), kLabelSize, cursor, mid, Align::Right, colour, t);
    cursor -= w + kRightGap;
    return true;
  };
  // The compact header has room only for the loading percentage. shown_status is set only if the
  // text was really drawn.
  if (buf[0] && (wide || loading_fraction) && right_text(buf, loaded ? kGrey : kAmber)) s.shown_status = buf;
  if (wide) {
    std::snprintf(buf, sizeof buf, "%d VOICES", static_cast<int>(std::lround(s.voices)));
    right_text(buf, kGrey);
  }

  // Category and description.
  if (wide && s.kit_manifest) {
    std::string& cat = s.scratch;
    cat = s.kit_manifest->category;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    for (char& c : cat) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ImVec4 cr = p.text(label_font(f), kLabelSize, left, mid, Align::Left, kAmber, cat);
    // The description is drawn only if enough room is left between the category and the right-hand
    // texts, and is shortened to fit there.
    if (cursor > cr.z + kAboutLeast) {
      std::string_view about = s.kit_manifest->about;
      if (s.kit_state.raw) {
        about = "Raw: the samples as recorded, only the kit's level calibration.";
      } else if (s.kit_mix) {
        // The active mix's own description replaces the kit's, unless it is empty.
        for (const MixDef& m : s.kit_manifest->mixes)
          if (m.name == *s.kit_mix && !m.about.empty()) about = m.about;
      }
      paint_text_elided(p, ui(f), ImVec2(cr.z + kAboutGap, T + kAboutTop), ImVec2(cursor, T + kAboutBottom),
                        about, kAboutSize, kSoft);
    }
  }
}

}  // namespace vq
