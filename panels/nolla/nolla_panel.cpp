// The Nolla panel's frame: jobs, the capture's landed takes, drops and dialogs, the settings and the
// notes write-back, then the header, status line, body and footer.
// Index of sections:
// [SECTION] jobs     (detection jobs, the analysis kept with the instance, re-reads, drops, write-back)
// [SECTION] drawing  (status line, header, drop overlay)
// [SECTION] shared   (helpers of the other panel files, arming, the state write, the record button)
// [SECTION] frame    (one frame of the panel)
#include "panels/nolla/nolla_panel.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/nolla/nolla_device.h"
#include "engine/nolla/smf.h"
#include "engine/nolla/take.h"
#include "engine/util/atomic_file.h"
#include "panels/commands/commands.h"
#include "panels/nolla/nolla_frame.h"
#include "panels/param/access.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/key_focus.h"
#include "panels/widgets/sense.h"
#include "platform/threads.h"

namespace vq {

namespace {

using namespace nolla_style::panel;  // the frame's colours and figures

constexpr const char* kPitchNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

ImFont* body_font(const EditorFonts& fonts) { return fonts.body ? fonts.body : ImGui::GetFont(); }

// [SECTION] jobs

// Runs `work` on a thread "nolla-listen" that answers on a new channel; the channel closes at once
// when no thread can be started.
template <typename Work>
DetectionJob start_job(std::string stage, double now, Work work,
                       std::optional<NollaSettings> settings = std::nullopt) {
  // The channel and the progress are shared pointers held by both the panel and the thread. The
  // thread is detached and cannot be stopped: when the panel drops its job, the work runs to its
  // end and the answer goes unread.
  DetectionJob job;
  job.channel = std::make_shared<DetectionChannel>();
  job.progress = std::make_shared<JobProgress>();
  job.stage = std::move(stage);
  job.started = now;
  try {
    std::thread([channel = job.channel, progress = job.progress, work = std::move(work), settings]() mutable {
      name_current_thread("nolla-listen");
      // The work runs without the channel's lock, since poll_job takes that lock every frame and
      // would hold the editor for the whole detection.
      Result<DetectionResult> r = work(*progress);
      std::vector<std::pair<float, float>> peaks;
      std::optional<std::vector<PanelNote>> notes;
      try {
        // The peaks and the notes are made here to spare the frame that work. They are extras:
        // without them the result is still sent, take_result makes the outline itself and poll_job
        // derives the notes. A job started without settings, such as the re-read, never carries
        // notes.
        if (r && r->audio) peaks = nolla_peaks(*r->audio);
        if (r && r->take && r->activations && settings)
          notes = derive_notes(*r->activations, *settings, r->take->bpm, r->take->start);
      } catch (const std::bad_alloc&) {
        peaks.clear();  // made in the frame instead
        notes.reset();
      }
      // The message, its extras and `closed` are set under one lock, so poll_job cannot see a
      // message whose peaks or notes are still to come.
      std::lock_guard<std::mutex> guard(channel->lock);
      channel->message.emplace(std::move(r));
      channel->peaks = std::move(peaks);
      channel->notes = std::move(notes);
      if (settings) channel->notes_for = *settings;
      channel->closed = true;
    }).detach();
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> guard(job.channel->lock);
    job.channel->closed = true;
  }
  return job;
}

// Replaces everything, so a job or derivation still running for the previous track is let go and
// its answer is not taken in. The track has to be stored again at once, or nolla_panel would reset
// the state in every frame.
void reset_state(NollaPanelState& s, const std::string& track) {
  s = NollaPanelState{};
  s.track = track;
}

// Takes in a result: its audio's outline (`peaks` when the job made it), a fresh view, the settings to be
// derived again.
void take_result(NollaPanelState& s, const DetectionResult& r,
                 std::vector<std::pair<float, float>> peaks = {}) {
  // Only reads from `r`, so the caller can still move it into keep_analysis afterwards. An empty
  // `peaks` means none were made, and the outline is computed here, in the frame.
  NollaResult kept;
  kept.source = r.source;
  kept.audio = r.audio;
  if (r.audio) kept.peaks = !peaks.empty() ? std::move(peaks) : nolla_peaks(*r.audio);
  s.result = std::move(kept);
  s.activations = r.activations;
  // A derivation still running belongs to the earlier activations; its notes would otherwise land
  // on the new audio.
  s.deriving.reset();
  // With this false, settings_check derives the notes again. A caller that already has notes for
  // known settings must set it back to true after this call, not before.
  s.settings_cached = false;
  s.view_start = 0.0;
  s.view_length = 0.0;
}

// Kept with the instance, as a capture's analysis is: the editor opened next takes it in rather than
// reading the audio again (seconds of work for a long take, at every open). No notes: derived anew.
// Under the file's stamp from before it was read: a file written again while it was read is read again.
void keep_analysis(NollaFrame& f, DetectionResult&& r, std::vector<PanelNote> notes,
                   const NollaSettings& settings) {
  // take_landed accepts an empty stamp without looking at the file, so a result read from a file
  // without a stamp is not kept: a later change to that file would go unnoticed.
  if (!f.record || r.source_stamp == FileStamp{}) return;
  // Copied out first, because the next line moves `r` away. The result is also allocated before
  // the lock is taken, which keeps the time under it short.
  const FileStamp stamp = r.source_stamp;
  auto kept = std::make_shared<const DetectionResult>(std::move(r));
  const std::lock_guard<std::mutex> guard(f.record->job.lock);
  f.record->job.result = std::move(kept);
  f.record->job.notes = std::move(notes);
  f.record->job.settings = settings;
  f.record->job.result_stamp = stamp;
}

// Takes in the answer of the panel's own job, if there is one yet. An open channel without a
// message means wait; a closed one without a message means the thread never started, and the job
// is dropped without a notice. A message ends the job whether it holds an error, a re-read or a
// new take.
void poll_job(NollaFrame& f, const NollaSettings& settings) {
  NollaPanelState& s = f.s;
  if (!s.job) return;
  std::optional<Result<DetectionResult>> message;
  bool closed = false;
  std::vector<std::pair<float, float>> peaks;
  std::optional<std::vector<PanelNote>> derived;
  NollaSettings derived_for{};
  {
    // Everything is moved out inside this block so that the guard is gone before s.job is reset
    // below: the reset can free the channel, and with it the mutex the guard would still hold.
    std::lock_guard<std::mutex> guard(s.job->channel->lock);
    message = std::move(s.job->channel->message);
    s.job->channel->message.reset();
    closed = s.job->channel->closed;
    peaks = std::move(s.job->channel->peaks);
    derived = std::move(s.job->channel->notes);
    derived_for = s.job->channel->notes_for;
  }
  if (!message) {
    if (closed) s.job.reset();
    return;
  }
  // Read before the reset takes the job away. It only matters for a result that carries a take; a
  // re-read replaces no state, so it is let through whatever the host has loaded since.
  const uint64_t loads_then = s.job->host_loads;
  s.job.reset();
  // A take found in a file after the host loaded another state would replace what the host loaded.
  if (*message && (*message)->take && loads_then != f.snapshot.host_loads) {
    nolla_notice(f.ctx, std::string(kHostLoadedMeanwhile), true);
    return;
  }
  if (!*message) {
    // Keeps re_read from starting the same job again in the next frame, and so in each one after
    // it.
    s.failed_path = f.take.wav;
    nolla_notice(f.ctx, message->error(), true);
    return;
  }
  DetectionResult& r = **message;
  take_result(s, r, std::move(peaks));
  if (!r.activations) return;
  if (!r.take) {  // the audio of the stored take read again: its notes are derived from it as it stands
    keep_analysis(f, std::move(r), {}, {});
    return;
  }
  Take take = *r.take;
  // The notes made on the thread count only if the settings are still those it was given. If a
  // knob moved while the job was listening, they are derived again here from the same activations.
  s.notes = derived && derived_for == settings ? std::move(*derived)
                                               : derive_notes(*r.activations, settings, take.bpm, take.start);
  take_set_notes(take, s.notes);
  // Sends the whole take, since everything about it is new; write_back sends only the notes.
  nolla_set_state(f.ctx, take_to_json(take));
  if (take.notes.empty()) {
    nolla_notice(f.ctx, "No notes found: try more sensitivity", true);
  } else {
    nolla_notice(f.ctx, take_note_count(take.notes.size()) + " from " + take.name, false);
  }
  // settings_check runs later in the same frame. Without this mark it would derive the same notes
  // a second time.
  s.cached = settings;
  s.settings_cached = true;
  // Comes last because it moves `r` away, and the activations and the take were still needed
  // above.
  keep_analysis(f, std::move(r), s.notes, settings);
}

// What the instance's main-thread work made of a finished capture: taken in once, with its notice.
void take_landed(NollaFrame& f) {
  // `landed` changes when a capture has been made into a take, and the state remembers the value
  // it saw last. An editor that has just opened adopts the current value without a notice; after
  // that each change is reported once.
  NollaPanelState& s = f.s;
  if (!f.record) return;
  CaptureJob& job = f.record->job;
  // Held to the end of the function, because the job's result, notes and settings are read
  // throughout and have to belong together.
  std::lock_guard<std::mutex> guard(job.lock);
  if (job.progress) {
    // The time at which this panel first saw the capture's job, which the frame uses as the job's
    // start. -1 stands for no job and makes the next one take a new time.
    if (f.s.capture_job_since < 0.0) f.s.capture_job_since = f.now();
  } else {
    f.s.capture_job_since = -1.0;
  }
  if (!s.landed_seen) {
    // A take that landed while no editor was open comes back through the re-read unless its analysis
    // is this very one.
    s.landed_seen = job.landed;
    // The kept analysis is used only if it was made from the take's own file and that file still
    // has the same stamp. A result without a stamp skips the second test. Otherwise nothing is
    // taken in here, and re_read reads the audio again.
    if (job.result && f.take.wav && job.result->source == *f.take.wav &&
        (job.result_stamp == FileStamp{} || file_stamp(*f.take.wav) == job.result_stamp)) {
      take_result(s, *job.result);
      // keep_analysis stores no notes for a re-read. settings_cached then stays false after
      // take_result, and settings_check derives them for the current settings.
      if (!job.notes.empty()) {
        s.notes = job.notes;
        s.cached = job.settings;
        s.settings_cached = true;
      }
    }
    return;
  }
  if (*s.landed_seen == job.landed) return;
  s.landed_seen = job.landed;
  nolla_notice(f.ctx, job.notice, job.notice_error);
  // The notice above is posted either way. Without a result the panel keeps the audio and notes it
  // already shows.
  if (!job.with_result || !job.result) return;
  take_result(s, *job.result);
  s.notes = job.notes;
  s.cached = job.settings;
  s.settings_cached = true;
}

// Reads the stored take's audio again when the panel has no result for that path. It is called in
// every frame, so the tests for a running job, a matching result and a failed path are what keep
// it from starting over and over.
void re_read(NollaFrame& f) {
  NollaPanelState& s = f.s;
  if (f.job_running() || !f.take.wav) return;
  const std::string& path = *f.take.wav;
  if (s.result && s.result->source == path) return;
  if (s.failed_path && *s.failed_path == path) return;
  std::error_code ec;
  // A missing file is not marked as failed: it is looked for again in each frame and read once it
  // appears. The error code overloads keep a file system error from throwing into the frame.
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) return;
  // The path is captured by value because the take it comes from may be replaced while the thread
  // runs.
  s.job = start_job("Reading the audio again", f.now(),
                    [path](JobProgress& progress) { return detect_recording_job(path, path, progress); });
}

void save_midi(NollaFrame& f, const std::string& path) {
  const std::vector<uint8_t> bytes =
      smf_write(take_copy(f.take), f.take.name.empty() ? "Nolla" : f.take.name);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The error text goes into the notice; an empty answer means the file was written.
  if (auto err = write_file_atomic(path, text)) {
    nolla_notice(f.ctx, "Could not save: " + *err, true);
    return;
  }
  nolla_notice(f.ctx, "Saved " + file_name_of(path), false);
}

void files_and_dialogs(NollaFrame& f, const NollaSettings& settings) {
  EditorServices& sv = f.ctx.services;
  // Only the first of several dropped files is used. A drop made while a job runs, or while Nolla
  // is armed or capturing, starts nothing.
  if (auto audio = take_dropped_audio_files(sv)) {
    if (!f.job_running() && !f.armed && !f.capturing)
      spawn_detection_job(f.s, audio->front(), f.bpm, f.num, f.den, f.now(), f.snapshot.host_loads, settings);
  } else if (sv.dropped_files) {
    // Cleared here, or the same drop would post the notice again in every frame.
    sv.dropped_files.reset();
    nolla_notice(f.ctx, "Nolla listens to audio files: wav, aiff, flac, mp3, ogg, m4a", true);
  }
  // Answers the footer's dialog of the same id. A reply that is not a string value, or one that
  // arrives during a job, starts nothing.
  if (auto opened = take_reply(sv, "nolla_open")) {
    if (opened->is_value() && opened->json().is_string() && !f.job_running())
      spawn_detection_job(f.s, opened->json().get<std::string>(), f.bpm, f.num, f.den, f.now(),
                          f.snapshot.host_loads, settings);
  }
  if (auto saved = take_reply(sv, "nolla_save")) {
    if (saved->is_value() && saved->json().is_string()) save_midi(f, saved->json().get<std::string>());
  }
}

// Takes in the notes derived for `settings`.
void take_derived(NollaFrame& f, std::vector<PanelNote> notes, const NollaSettings& settings) {
  // Every way of deriving notes for moved settings ends here. It only marks the notes as dirty;
  // write_back decides when they go to the device, and whether they differ at all.
  NollaPanelState& s = f.s;
  s.notes = std::move(notes);
  // After a re-read the settings may have moved while no panel derived them (automation with the
  // editor closed): notes that differ from the device take go to it, or the export would not be
  // what is shown.
  if (s.settings_cached || nolla_notes_differ(f.take, s.notes)) s.notes_dirty = true;
  s.cached = settings;
  s.settings_cached = true;
}

// Derives the notes of a long take on a thread of its own: at every frame a setting moved, a derivation
// of 29 minutes held the editor, and with it the host's window, for a third of a second. The notes as
// they were show meanwhile; the last settings asked for are derived when it is done.
bool derive_off_the_frame(NollaFrame& f, const NollaSettings& settings) {
  NollaPanelState& s = f.s;
  // Shorter takes answer false, and settings_check derives them in the frame.
  if (s.activations->frames < kNollaDeriveOffFrameFrames) return false;
  auto job = std::make_shared<NollaDerivation>();
  try {
    // The thread holds its own reference to the activations and copies of the rest, so the panel
    // can take in other audio, or go away, while it works.
    std::thread([job, a = s.activations, settings, bpm = f.take.bpm, start = f.take.start] {
      name_current_thread("nolla-derive");
      std::vector<PanelNote> notes;
      try {
        notes = derive_notes(*a, settings, bpm, start);
      } catch (const std::bad_alloc&) {
        notes.clear();
      }
      const std::lock_guard<std::mutex> guard(job->lock);
      job->notes = std::move(notes);
      job->done = true;
    }).detach();
  } catch (const std::exception&) {
    return false;  // no thread: derived in the frame
  }
  // Set only once the thread is running, so a false return leaves no derivation that would be
  // waited for. deriving_for keeps the settings these notes belong to, as the knobs may have moved
  // on by the time they arrive.
  s.deriving = std::move(job);
  s.deriving_for = settings;
  return true;
}

// With activations the notes follow the settings; without them they are copied from the stored
// take, again in each frame while nothing is cached, so a changed take shows at once.
void settings_check(NollaFrame& f, const NollaSettings& settings) {
  NollaPanelState& s = f.s;
  if (s.activations) {
    if (s.deriving) {
      std::vector<PanelNote> notes;
      {
        const std::lock_guard<std::mutex> guard(s.deriving->lock);
        // While a derivation runs, moved settings start no second one. If 0.4 is being derived and
        // the knob passes 0.5 on its way to 0.6, the notes for 0.4 are taken in first, the
        // comparison below then finds a difference, and 0.6 is derived; 0.5 is skipped.
        if (!s.deriving->done) return;
        notes = std::move(s.deriving->notes);
      }
      // Outside the inner block on purpose: the guard has to let go of the mutex before the object
      // that owns it can be freed.
      s.deriving.reset();
      take_derived(f, std::move(notes), s.deriving_for);
    }
    if (s.settings_cached && settings == s.cached) return;
    if (derive_off_the_frame(f, settings)) return;
    take_derived(f, derive_notes(*s.activations, settings, f.take.bpm, f.take.start), settings);
    return;
  }
  if (s.settings_cached && !s.notes.empty()) return;
  s.notes.clear();
  for (const TakeNote& n : f.take.notes)
    s.notes.push_back({n.start, n.end, static_cast<float>(n.velocity) / 127.0f, n.pitch});
}

// Sends changed notes to the device once no mouse button is held, so dragging a knob writes one
// state at the end rather than one per frame. Until then notes_dirty stays set.
void write_back(NollaFrame& f) {
  NollaPanelState& s = f.s;
  if (!s.notes_dirty) return;
  for (int b = 0; b < 5; ++b)
    if (ImGui::GetIO().MouseDown[b]) return;
  s.notes_dirty = false;
  // A setting dragged away and back can end on the notes the device already has; nothing is
  // written then.
  if (!nolla_notes_differ(f.take, s.notes)) return;
  Take copy = take_copy(f.take);
  take_set_notes(copy, s.notes);
  Json state = Json::object();
  state["notes"] = take_to_json(copy)["notes"];
  nolla_set_state(f.ctx, std::move(state));
}

// [SECTION] drawing

// The status line into `out`, reusing its memory.
void status_text(const NollaFrame& f, std::string& out) {
  // The first state that applies wins: a running job, then capturing, armed, notes, and last the
  // hint for audio or a take without notes. If none applies the line stays empty.
  const NollaPanelState& s = f.s;
  char buf[48];
  out.clear();
  if (f.job_running()) {
    const uint64_t total = f.progress->total.load(), done = f.progress->done.load();
    out += f.stage;
    if (total > 0) {
      // Whole-number division rounds down, so 1 of 3 shows 33% and 100% appears only when done
      // reaches total. The branch on total also keeps this from dividing by zero.
      std::snprintf(buf, sizeof buf, "  %llu%%", static_cast<unsigned long long>(done * 100 / total));
      out += buf;
    } else {
      out += "\u2026";
    }
    return;
  }
  if (f.capturing && f.record) {
    // The lower limit of 1 keeps a sample rate that is still 0 from dividing by zero.
    const double rate = std::max<double>(f.record->sample_rate.load(), 1.0);
    // Rounded to the tenth before the minutes are taken: rounded after, 59.97 s read "0:60.0".
    const double tenths = std::round(static_cast<double>(f.record->write_pos.load()) / rate * 10.0);
    // 61.23 s is 612 tenths: one minute, with 12 tenths left, printed as "1:01.2".
    const double minutes = std::floor(tenths / 600.0);
    std::snprintf(buf, sizeof buf, "Recording  %.0f:%04.1f", minutes, (tenths - minutes * 600.0) / 10.0);
    out = buf;
    return;
  }
  if (f.armed) {
    out = "Armed: press play in your DAW and Nolla writes down what this track plays";
    return;
  }
  if (!s.notes.empty()) {
    // Start at the opposite ends so that the first note sets both.
    int lo = 127, hi = 0;
    for (const PanelNote& n : s.notes) {
      lo = std::min<int>(lo, n.pitch);
      hi = std::max<int>(hi, n.pitch);
    }
    out += f.take.name.empty() ? std::string_view("Notes") : std::string_view(f.take.name);
    out += "  \u00b7  " + take_note_count(s.notes.size()) + ", ";
    out += nolla_note_name(lo);
    out += " to ";
    out += nolla_note_name(hi);
    return;
  }
  if (s.result || !f.take.kind.empty()) out = "No notes yet: raise the sensitivity";
}

void header(NollaFrame& f) {
  Painter& p = f.p;
  const float l = f.cmin.x, t = f.cmin.y, mid = t + kHeaderMiddle;
  for (float dy : kMarkLineDrops)
    p.hline(l + kMarkLineLeft, l + kMarkLineRight, t + dy, kMarkLineWidth, kMarkLines);
  const uint32_t orange = kOrange;
  p.list()->AddTriangleFilled(ImVec2(l + kDropTipX, t + kDropTipY), ImVec2(l + kDropRight, t + kDropBase),
                              ImVec2(l + kDropLeft, t + kDropBase), straight_alpha(orange));
  p.list()->AddCircleFilled(ImVec2(l + kDropTipX, t + kDropHeadY), kDropHeadRadius, straight_alpha(orange),
                            kDropHeadSegments);
  // The texts are chained: `z` of the returned box is its right edge, from which the subtitle
  // starts, and the status line starts from the subtitle's. A wider title therefore moves both.
  const ImVec4 title = p.spaced_text(body_font(f.ctx.fonts), kSmallLabelSize, l + kTitleLeft, mid,
                                     Align::Left, kTitle, "NOLLA", kSmallLabelSpacing);
  const ImVec4 sub = p.text(body_font(f.ctx.fonts), kSubtitleSize, title.z + kSubtitleGap, mid, Align::Left,
                            kMuted, "Audio to MIDI");
  status_text(f, f.s.status);
  const std::string& status = f.s.status;
  nolla_panel_probe().status = status;
  paint_text_elided(p, body_font(f.ctx.fonts), ImVec2(sub.z + kStatusGap, t + kStatusTop),
                    ImVec2(f.cmax.x, t + kStatusBottom), status, kStatusSize, f.capturing ? kRed : kSoftText);
}

void drop_overlay(NollaFrame& f) {
  Painter& p = f.p;
  p.fill_rect(f.body_min, f.body_max, kOverlayFill, kOverlayRounding);
  p.list()->AddRect(ImVec2(f.body_min.x + kOverlayInset, f.body_min.y + kOverlayInset),
                    ImVec2(f.body_max.x - kOverlayInset, f.body_max.y - kOverlayInset),
                    straight_alpha(kOrange), kOverlayRounding, 0, kOverlayLineWidth);
  p.text(body_font(f.ctx.fonts), kOverlayTextSize, (f.body_min.x + f.body_max.x) * 0.5f,
         (f.body_min.y + f.body_max.y) * 0.5f, Align::Center, kOverlayText,
         "Let go to turn this audio into notes");
}

}  // namespace

// [SECTION] shared

NollaPanelProbe& nolla_panel_probe() {
  // One probe for the whole process, filled in as the frame is drawn. With several Nolla panels
  // open it holds what the last one drew.
  static NollaPanelProbe probe;
  return probe;
}

void nolla_notice(PanelContext& ctx, std::string text, bool error) {
  ctx.services.status = StatusMessage{std::move(text), error, ctx.frame_time()};
}

void nolla_small_label(NollaFrame& f, float x, float y, Align align, uint32_t colour, std::string_view text) {
  f.p.spaced_text(body_font(f.ctx.fonts), kSmallLabelSize, x, y, align, colour, text, kSmallLabelSpacing);
}

void nolla_section_label(NollaFrame& f, float x, float y, Align align, uint32_t colour,
                         std::string_view text) {
  // The label font is drawn without added spacing; only the body font that stands in for it gets
  // the letter spacing.
  if (f.ctx.fonts.label) {
    f.p.text(f.ctx.fonts.label, kSectionLabelSize, x, y, align, colour, text);
  } else {
    f.p.spaced_text(body_font(f.ctx.fonts), kSectionLabelSize, x, y, align, colour, text,
                    kSectionLabelSpacing);
  }
}

void nolla_preview_from(RecordBuffer& b, double song_seconds) {
  // With these sequentially ordered stores, a reader that sees the new count also finds the
  // position that belongs to it. The counter makes a second request visible even when the flag is
  // already true.
  b.preview_position.store(song_seconds);
  b.seek_counter.fetch_add(1);
  b.preview_playing.store(true);
}

std::string detection_ms_text(std::string_view name, double value) {
  // Only join_ms has an off state; min_ms at 0.4 prints "0 ms".
  if (name == "join_ms" && value < 0.5) return "off";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f ms", value);
  return buf;
}

// Octaves are numbered so that 60 is C4 and 21 is A0; 0 gives C-1. The clamp keeps a negative
// pitch from indexing before the names.
std::string nolla_note_name(int pitch) {
  const int n = std::clamp(pitch, 0, 255);
  return std::string(kPitchNames[n % 12]) + std::to_string(n / 12 - 1);
}

// Returns the lowest and highest row to show: the notes' span plus a margin, kept within 0 to 127.
// A span that is too small grows by a row at both ends per round; when one end reaches its limit,
// the other goes on alone.
std::pair<int, int> nolla_pitch_rows(const std::vector<PanelNote>& notes) {
  int bottom = kEmptyLowest, top = kEmptyHighest;
  if (!notes.empty()) {
    int lo = 255, hi = 0;
    for (const PanelNote& n : notes) {
      lo = std::min<int>(lo, n.pitch);
      hi = std::max<int>(hi, n.pitch);
    }
    bottom = lo < kPitchMargin ? 0 : lo - kPitchMargin;
    top = hi >= 127 - kPitchMargin ? 127 : hi + kPitchMargin;
  }
  while (top - bottom < kLeastRows) {
    top = std::min(top + 1, 127);
    bottom = std::max(bottom - 1, 0);
  }
  return {bottom, top};
}

// The velocity is first rounded to the MIDI steps 1 to 127, so 0.5 is coloured as 64/127 and 0
// looks like 1. Two linear ramps, below and above kNoteBend, then give the colour; in the upper
// one blue stays constant.
uint32_t nolla_note_colour(float velocity) {
  const double v = std::clamp(std::round(static_cast<double>(velocity) * 127.0), 1.0, 127.0) / 127.0;
  double r, g, b;
  if (v < kNoteBend) {
    const double t = v / kNoteBend;
    r = kNoteLowR + kNoteLowToR * t, g = kNoteLowG + kNoteLowToG * t, b = kNoteLowB + kNoteLowToB * t;
  } else {
    const double t = (v - kNoteBend) / kNoteHighSpan;
    r = kNoteHighR + kNoteHighToR * t, g = kNoteHighG + kNoteHighToG * t, b = kNoteHighB;
  }
  const auto byte = [](double c) { return static_cast<uint8_t>(std::clamp(std::round(c), 0.0, 255.0)); };
  return rgb_word(byte(r), byte(g), byte(b));
}

// The end nearer to the note moves to it, and a tie goes to the low end: with 40 to 80, note 70
// gives 40 to 70 and note 60 gives 60 to 80. Each end is stopped at the other, so low never passes
// high.
std::pair<double, double> nolla_range_move(double low, double high, int note) {
  const double n = note;
  if (std::fabs(n - low) > std::fabs(n - high)) return {low, std::max(n, low)};
  return {std::min(n, high), high};
}

// Without a total the bar runs from 0 to a fifth and starts over about every 3.3 s: after 5 s, x
// is 1.5 and the result is 0.1. The lower limit of 0.02 leaves a sliver visible at the very start.
double nolla_progress_fraction(uint64_t done, uint64_t total, double now, double started) {
  double f;
  if (total != 0) {
    f = static_cast<double>(done) / static_cast<double>(total);
  } else {
    const double x = 0.3 * (now - started);
    f = 0.2 * (x - std::floor(x));
  }
  return std::clamp(f, 0.02, 1.0);
}

// One lowest and highest pair per 64 samples, the last block being shorter if need be: 130 samples
// give three pairs. Both start at 0, so each pair includes the zero line even where the audio lies
// wholly on one side of it.
std::vector<std::pair<float, float>> nolla_peaks(const std::vector<float>& audio) {
  std::vector<std::pair<float, float>> peaks;
  peaks.reserve(audio.size() / 64 + 1);
  for (size_t i = 0; i < audio.size(); i += 64) {
    float lo = 0.0f, hi = 0.0f;
    for (size_t k = i; k < std::min(audio.size(), i + 64); ++k) {
      lo = std::min(lo, audio[k]);
      hi = std::max(hi, audio[k]);
    }
    peaks.emplace_back(lo, hi);
  }
  return peaks;
}

// The panel's notes go through take_set_notes first, so both sides are compared in the stored form
// and not as float velocities against whole numbers.
bool nolla_notes_differ(const Take& take, const std::vector<PanelNote>& notes) {
  Take converted;
  take_set_notes(converted, notes);
  return converted.notes != take.notes;
}

void spawn_detection_job(NollaPanelState& state, const std::string& path, double bpm, uint8_t num,
                         uint8_t den, double now, uint64_t host_loads,
                         const std::optional<NollaSettings>& settings) {
  // Replaces any job the panel already had; that job's thread runs on, but its answer is no longer
  // read.
  state.job.reset();
  const std::string name = file_name_of(path);
  state.job = start_job(
      "Listening to " + name, now,
      [path, name, bpm, num, den](JobProgress& progress) {
        return detect_file_job(path, name, progress, bpm, num, den);
      },
      settings);
  // poll_job compares this with the count at the end of the job and refuses the new take if the
  // host loaded another state in between.
  state.job->host_loads = host_loads;
}

void nolla_toggle_arm(EditorServices& services, double now, const std::shared_ptr<RecordBuffer>& record) {
  if (!record) {
    services.status = StatusMessage{"Nolla is not running yet: start the audio engine", true, now};
    return;
  }
  RecordBuffer& b = *record;
  if (b.armed.load()) {
    // Read before the disarm, so the test below is about the capture that is being ended.
    const uint64_t position = b.write_pos.load();
    recorder_disarm(b);
    b.capturing.store(false);
    if (position != 0) {
      // The flag is set before the wake so that the work it wakes finds it. A capture that
      // recorded nothing sets no flag and wakes nothing.
      b.finished.store(true);
      nolla_wake();
    }
    return;
  }
  // A capture not yet made into a take is handed off before the store starts again.
  if (auto err = nolla_handoff(record, true)) services.status = StatusMessage{*err, true, now};
  if (auto err = recorder_arm(record)) services.status = StatusMessage{*err, true, now};
}

void nolla_set_state(PanelContext& ctx, Json value) {
  Json args = Json::object();
  args["state"] = std::move(value);
  panel_command(ctx, "nolla_set", std::move(args));
}

bool nolla_button(PanelContext& ctx, ImVec2 min, ImVec2 max, const char* id, std::string_view label,
                  bool primary, bool enabled) {
  // A disabled button still occupies its id and rectangle. It shows no hover, takes no keyboard
  // focus and returns false; an enabled one returns true for a click or for activation by key.
  const Response r = sense_click(widget_id("nolla_btn", "plugin", id), min, max, enabled);
  const bool hover = enabled && r.hovered;
  uint32_t fill = kFill, border = kLine, text = kDim;
  if (enabled && primary) {
    fill = hover ? kAccentHover : kAccent;
    border = kAccent;
    text = kPrimaryText;
  } else if (enabled) {
    fill = hover ? kLine : kFill;
    border = hover ? kAccent : kQuiet;
    text = hover ? kBright : kLabel;
  }
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, fill, kButtonRounding);
  p.list()->AddRect(min, max, straight_alpha(border), kButtonRounding, 0, kButtonLineWidth);
  ImFont* font = body_font(ctx.fonts);
  p.text(font, kButtonTextSize, (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, text, label);
  bool keyed = false;
  if (enabled) {
    const KeyFocus key = key_focus(r);
    if (key.focused)
      p.list()->AddRect(ImVec2(min.x - kFocusOver, min.y - kFocusOver),
                        ImVec2(max.x + kFocusOver, max.y + kFocusOver), straight_alpha(kAccent),
                        kFocusRounding, 0, kFocusWidth);
    keyed = key.activated;
  }
  if (hover) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return enabled && (r.clicked || keyed);
}

bool record_button(float cx, float cy, float radius, bool armed, bool capturing, double now,
                   const char* salt) {
  const ImVec2 min(cx - radius, cy - radius), max(cx + radius, cy + radius);
  // `salt` keeps the ids of several record buttons in one panel apart.
  const Response r = sense_click(widget_id("nolla_rec", "plugin", salt), min, max);
  Painter p(ImGui::GetWindowDrawList());
  ImDrawList* dl = p.list();
  dl->AddCircleFilled(ImVec2(cx, cy), radius, straight_alpha(r.hovered ? kRecordHover : kRecordFace),
                      kRecordSegments);
  const uint32_t red = kRed;
  // The idle ring is translucent, so its channels are multiplied by its alpha before packing, as
  // the pulsing mark's are below.
  const uint32_t ring = armed || capturing ? red
                                           : rgb_word(kRedR * kRingAlpha / 255, kRedGB * kRingAlpha / 255,
                                                      kRedGB * kRingAlpha / 255, kRingAlpha);
  dl->AddCircle(ImVec2(cx, cy), radius - kRingInset, straight_alpha(ring), kRecordSegments, kRingWidth);
  const float mark = kMarkShare * radius;
  if (capturing) {
    p.fill_rect(ImVec2(cx - mark * 0.5f, cy - mark * 0.5f), ImVec2(cx + mark * 0.5f, cy + mark * 0.5f), red,
                kStopRounding);
  } else if (armed) {
    // The sine is shifted from -1..1 to 0..1, then scaled by the depth and raised by the floor, so
    // the armed mark fades but does not vanish as long as the floor is above 0.
    const double a = std::clamp(
        ((std::sin(kPulseRate * now) * 0.5 + 0.5) * kPulseDepth + kPulseFloor) * 255.0, 0.0, 255.0);
    const auto alpha = static_cast<uint8_t>(a);
    // Adding 127 makes the division round to the nearest step: 201 at alpha 100 gives 79, where
    // plain division would give 78.
    const auto pm = [alpha](int c) { return static_cast<uint8_t>((c * alpha + 127) / 255); };
    dl->AddCircleFilled(ImVec2(cx, cy), mark,
                        straight_alpha(rgb_word(pm(kRedR), pm(kRedGB), pm(kRedGB), alpha)), kMarkSegments);
  } else {
    dl->AddCircleFilled(ImVec2(cx, cy), mark, straight_alpha(red), kMarkSegments);
  }
  const KeyFocus key = key_focus(r);
  if (key.focused)
    dl->AddCircle(ImVec2(cx, cy), radius + kRecordFocusOver, straight_alpha(red), kRecordSegments,
                  kRecordFocusWidth);
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r.clicked || key.activated;
}

// [SECTION] frame

void nolla_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                 NollaPanelState& state) {
  // Each frame first settles the state and then draws: the take is read, finished work is taken
  // in, new jobs may start, notes are derived and written back, and only then are header, body and
  // footer drawn from the outcome.
  NollaPanelProbe& probe = nolla_panel_probe();
  ++probe.frames;
  Painter p(ImGui::GetWindowDrawList());
  // No fill of the background: the editor clears to it (the palette's), and a second coat is a whole
  // window of overdraw for a software renderer.
  if (!state.track || *state.track != snapshot.track) reset_state(state, snapshot.track);
  // The take is parsed again only when the device's state text has changed; take_read_once forces
  // the first read. A state sent during this frame therefore shows in `take` only when a later
  // snapshot carries it.
  if (!state.take_read_once || state.take_text != snapshot.state) {
    state.take = take_read(snapshot.state);
    state.take_text = snapshot.state;
    state.take_read_once = true;
  }
  const Take& take = state.take;
  NollaFrame f{ctx, p, state, snapshot, take, find_record_buffer(ctx.meter)};
  if (f.record) {
    f.armed = f.record->armed.load();
    f.capturing = f.record->capturing.load();
  }
  if (const Tap* tap = ctx.meter.get()) {
    // A tempo of 1 or less, or NaN, fails the comparison and leaves 120.
    const float tempo = tap->slot(kNollaSlotTempo);
    f.bpm = tempo > 1.0f ? tempo : 120.0;
    // Converting a float outside a byte's range is undefined, so it is clamped first. NaN and
    // anything below 1 become 1, 3.9 becomes 3 and 300 becomes 255, so neither part of the time
    // signature can be 0.
    const auto byte = [](float v) {
      const float c = std::clamp(v == v ? v : 0.0f, 0.0f, 255.0f);
      return c < 1.0f ? uint8_t{1} : static_cast<uint8_t>(c);
    };
    f.num = byte(tap->slot(kNollaSlotNumerator));
    f.den = byte(tap->slot(kNollaSlotDenominator));
  }
  f.wide = max.x - min.x >= kWideFrom;
  NollaSettings settings{};
  for (size_t i = 0; i < settings.size(); ++i) settings[i] = param_value(ctx.store, kNollaSettingNames[i]);

  // The job the frame shows: the panel's own, else the capture's take job; looked at again after each
  // step that may start one.
  const auto see_job = [&] {
    // Cleared first, so a job that has just ended is no longer shown. The stage is only a view
    // into the panel job's own text, which is why this has to run again after any step that may
    // have replaced the job.
    f.progress.reset();
    if (state.job) {
      f.progress = state.job->progress;
      f.job_started = state.job->started;
      f.stage = state.job->stage;
    } else if (f.record) {
      std::lock_guard<std::mutex> guard(f.record->job.lock);
      if (f.record->job.progress) {
        f.progress = f.record->job.progress;
        f.job_started = state.capture_job_since;
        f.stage = "Listening to the take";
      }
    }
  };
  // Finished work is taken in before anything new is started: re_read and the drops look at the
  // job the frame sees, and a job that has just ended must not block them.
  poll_job(f, settings);
  take_landed(f);
  see_job();
  re_read(f);
  see_job();
  files_and_dialogs(f, settings);
  see_job();
  settings_check(f, settings);
  write_back(f);

  const float inset = f.wide ? kWideInset : kNarrowInset;
  f.cmin = ImVec2(min.x + inset, min.y + inset);
  f.cmax = ImVec2(max.x - inset, max.y - inset);
  const float footer_h = f.wide ? kWideFooter : kNarrowFooter;
  f.body_min = ImVec2(f.cmin.x, f.cmin.y + kBodyTop);
  // In a very short window the footer would reach above the body's top; the limit leaves a body of
  // no height instead of a negative one.
  f.body_max = ImVec2(f.cmax.x, std::max(f.body_min.y, f.cmax.y - footer_h - kBodyGap));
  header(f);
  p.fill_rect(f.body_min, f.body_max, kBodyFill, kBodyRounding);
  const bool notes_view = state.result || !take.kind.empty() || f.armed || f.capturing || f.job_running();
  probe.empty_state = !notes_view;
  if (notes_view) {
    nolla_notes_view(f);
  } else {
    nolla_empty_state(f);
  }
  // The outline is drawn after the contents so that they cannot cover it, and the drop overlay
  // lies over both.
  p.list()->AddRect(f.body_min, f.body_max, straight_alpha(kRule), kBodyRounding, 0, kBodyLineWidth);
  probe.overlay = ctx.services.drop_hovering;
  if (ctx.services.drop_hovering) drop_overlay(f);
  nolla_footer(f, ImVec2(f.cmin.x, f.cmax.y - footer_h), f.cmax);
}

}  // namespace vq
