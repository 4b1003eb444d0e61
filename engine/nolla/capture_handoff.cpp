// The hand-off of a finished capture to its take job and the landing of the job's answer.
#include "engine/nolla/capture_handoff.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "engine/catalog.h"
#include "engine/nolla/detect.h"
#include "engine/nolla/nolla_set.h"
#include "engine/nolla/take.h"
#include "platform/threads.h"

namespace vq {

namespace {

double round_away(double v) { return std::round(v); }  // std::round rounds halves away from zero

// Moves a store that has nothing left to hand off back to idle and lets go of its memory; a newer
// capture (armed, running or waiting for its hand-off) keeps it.
void drop_capture(RecordBuffer& b) {
  if (b.armed.load() || b.capturing.load() || b.finished.load()) return;
  recorder_release(b);
  b.write_pos.store(0);
  b.lost.store(0);
  b.finished.store(false);
  b.capturing.store(false);
}

}  // namespace

NollaSettings nolla_settings(const ParamMap& params) {
  // Zeroed first, so a setting found neither in the parameters nor in the catalog ends as 0.
  NollaSettings s{};
  const DeviceSpec* spec = builtin_spec("nolla");
  for (size_t i = 0; i < s.size(); ++i) {
    const auto it = params.find(kNollaSettingNames[i]);
    if (it != params.end()) {
      s[i] = it->second;
      continue;
    }
    if (spec) {
      for (const ParamSpec& p : spec->params)
        if (p.name == kNollaSettingNames[i]) s[i] = p.def;
    }
  }
  return s;
}

std::vector<PanelNote> derive_notes(const NoteActivations& a, const NollaSettings& s, double bpm,
                                    double start) {
  // The detour through float means the notes are derived from the nearest float value of the
  // setting, held to 0..1.
  const double sensitivity = std::clamp(static_cast<double>(static_cast<float>(s[0])), 0.0, 1.0);
  std::vector<PanelNote> notes =
      notes_from_activations(a, note_settings_from(sensitivity, s[1], s[2], s[3], s[4]));
  snap_notes(notes, s[5], s[6], bpm, start);
  return notes;
}

void take_set_notes(Take& take, std::span<const PanelNote> notes) {
  std::vector<TakeNote> out;
  out.reserve(notes.size());
  for (const PanelNote& n : notes) {
    const double v = round_away(static_cast<double>(n.velocity) * 127.0);
    // NaN is caught and the range clamped before the cast, because converting an out-of-range
    // double to an integer is undefined. 0.5 gives 63.5, rounded to 64; 0.001 rounds to 0 and is
    // raised to 1.
    const uint8_t velocity = !(v == v) ? 1 : static_cast<uint8_t>(std::clamp(v, 1.0, 127.0));
    out.push_back(
        {round_away(n.start * 10000.0) / 10000.0, round_away(n.end * 10000.0) / 10000.0, n.pitch, velocity});
  }
  take.notes = std::move(out);
}

std::atomic<uint64_t>& nolla_signal() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

void nolla_wake() { nolla_signal().fetch_add(1, std::memory_order_acq_rel); }

void recorder_release(RecordBuffer& b) {
  if (b.armed.load()) return;
  // A block that saw the store armed may still be writing into a chunk.
  while (b.in_write.load()) std::this_thread::yield();
  // exchange empties the slot as it takes the pointer, so a repeated call finds null, which
  // delete[] ignores.
  for (auto& slot : b.chunks) delete[] slot.exchange(nullptr);
}

// The checks and the setting of job.progress happen under two separate locks, so it is the
// main-thread rule that keeps two hand-offs from both passing the checks.
std::optional<std::string> nolla_handoff(const std::shared_ptr<RecordBuffer>& b, bool retry_kept) {
  CaptureJob& job = b->job;
  {
    std::lock_guard<std::mutex> guard(job.lock);
    // finished stays set when this returns early, so the capture is picked up by a later call.
    if (job.progress || job.answer) return std::nullopt;
    const bool due = b->finished.load() || (retry_kept && job.kept);
    if (!due) return std::nullopt;
    // This attempt now answers for the kept capture; a failed thread start, or nolla_land when no
    // WAV was written, sets the flag again.
    job.kept = false;
  }
  // Must come before drop_capture below, which does nothing while finished is set.
  b->finished.store(false);
  const uint64_t count = std::min(b->write_pos.load(), kRecordCapacity);
  const uint32_t stored_rate = b->sample_rate.load();
  // A rate of 0 becomes 1 so that the division for `start` stays defined.
  const double rate = stored_rate == 0 ? 1.0 : static_cast<double>(stored_rate);
  // At 48000 Hz the threshold is 9600 samples.
  if (static_cast<double>(count) < 0.2 * rate) {
    drop_capture(*b);
    return std::nullopt;
  }
  // A copy, so the store still holds the recording if the thread cannot start or the WAV cannot be
  // written.
  std::vector<float> samples = recorder_copy(*b, 0, count);
  const double bpm = b->tempo.load();
  const uint16_t sig = b->time_sig.load();
  // The upper byte is the numerator and the lower the denominator: 0x0608 is 6/8.
  const auto num = static_cast<uint8_t>(sig >> 8), den = static_cast<uint8_t>(sig & 0xFF);
  const double start = static_cast<double>(b->start_pos.load()) / rate;

  auto progress = std::make_shared<JobProgress>();
  {
    std::lock_guard<std::mutex> guard(job.lock);
    // Set before the thread starts. Set afterwards, it could overwrite the reset of a job that had
    // already finished, and every later hand-off would be refused.
    job.progress = progress;
    job.wav_written = false;
  }
  // A store released before the thread gets going ends the job with nothing done; once locked, the
  // store lives until the job is over.
  std::weak_ptr<RecordBuffer> weak = b;
  try {
    std::thread([weak, progress, samples = std::move(samples), rate, bpm, start, num, den]() mutable {
      name_current_thread("nolla-listen");
      std::shared_ptr<RecordBuffer> store = weak.lock();
      if (!store) return;
      CaptureJob& j = store->job;
      const auto on_disk = [&j] {
        std::lock_guard<std::mutex> guard(j.lock);
        j.wav_written = true;
      };
      Result<DetectionResult> r =
          detect_take_job(std::move(samples), rate, *progress, bpm, start, num, den, on_disk);
      {
        std::lock_guard<std::mutex> guard(j.lock);
        // The answer appears and the progress goes under one lock, so nolla_handoff cannot see a
        // moment with neither and start a second job.
        j.answer.emplace(std::move(r));
        j.progress.reset();
      }
      // Raised only after the answer is in place, so the callback it brings about finds it.
      nolla_wake();
    }).detach();
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> guard(job.lock);
    job.progress.reset();
    // finished is already cleared, so this flag is what marks the recording for another try, and
    // only a call with retry_kept acts on it.
    job.kept = true;
    return std::string(
        "The take could not be analysed: no thread could be started. The recording is kept "
        "until you press record again.");
  }
  return std::nullopt;
}

void nolla_land(RecordBuffer& b, DeviceSnapshot& snapshot) {
  std::optional<Result<DetectionResult>> answer;
  bool written = false;
  {
    std::lock_guard<std::mutex> guard(b.job.lock);
    if (!b.job.answer) return;
    answer = std::move(b.job.answer);
    // A moved-from optional still holds a value; without the reset the same answer would land
    // again on the next call.
    b.job.answer.reset();
    written = b.job.wav_written;
    // A capture whose WAV never reached the disk stays in memory for a later try.
    if (!written) b.job.kept = true;
  }
  // If a newer capture is using the store by now, drop_capture leaves it alone.
  if (written) drop_capture(b);

  const NollaSettings settings = nolla_settings(snapshot.params);
  std::shared_ptr<const DetectionResult> result;
  std::vector<PanelNote> notes;
  std::string notice;
  bool error = false;
  // Tests the Result inside the optional, which is known to be filled here: false means the job
  // failed.
  if (!*answer) {
    notice = answer->error();
    if (!written) notice += ". The recording is kept until you press record again.";
    error = true;
  } else {
    DetectionResult& r = **answer;
    if (r.take && r.activations) {
      Take take = *r.take;
      // Uses the tempo and start stored with the take, not values read at landing time, so the
      // grid matches the recording.
      notes = derive_notes(*r.activations, settings, take.bpm, take.start);
      take_set_notes(take, notes);
      Json args = Json::object();
      args["state"] = take_to_json(take);
      const CommandReply reply = nolla_set_command("nolla_set", args, snapshot);
      if (reply.is_error()) {
        notice = reply.error_text();
        error = true;
      } else if (take.notes.empty()) {
        // The empty take has already been applied at this point; only the notice is marked as an
        // error.
        notice = "No notes found: try more sensitivity";
        error = true;
      } else {
        notice = take_note_count(take.notes.size()) + " from " + take.name;
      }
    }
    // Kept even when the command refused the take. The notes went into a copy, so r.take itself
    // still has none.
    result = std::make_shared<const DetectionResult>(std::move(r));
  }
  std::lock_guard<std::mutex> guard(b.job.lock);
  ++b.job.landed;
  // Read before `result` is moved away below. A failed job counts as a landing too, but leaves the
  // previous result, notes and settings in place.
  b.job.with_result = result != nullptr;
  if (result) {
    b.job.result = std::move(result);
    b.job.notes = std::move(notes);
    b.job.settings = settings;
    b.job.result_stamp = {};
  }
  b.job.notice = std::move(notice);
  b.job.notice_error = error;
}

void nolla_main_thread(const std::shared_ptr<Tap>& tap, DeviceSnapshot& snapshot) {
  std::shared_ptr<RecordBuffer> b = find_record_buffer(tap);
  if (!b) return;
  // Landing first empties the answer slot, so a capture that finished while the job ran can be
  // handed off in this same call.
  nolla_land(*b, snapshot);
  if (auto err = nolla_handoff(b, false)) {
    std::lock_guard<std::mutex> guard(b->job.lock);
    ++b->job.landed;
    b->job.with_result = false;
    b->job.notice = std::move(*err);
    b->job.notice_error = true;
  }
}

}  // namespace vq
