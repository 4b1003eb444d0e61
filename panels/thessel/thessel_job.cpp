// The Thessel panel's read of its device's split job.
#include "panels/thessel/thessel_job.h"

#include <mutex>

namespace vq {

bool thessel_job_read(ThesselJobLink& link, const std::string& id, ThesselJobView& view) {
  if (id.empty()) {
    link.job.reset();
    link.id.clear();
    return false;
  }
  // While no job is held, the lookup runs again on every call, so a job registered later is still
  // picked up. Once one is held, only a different id replaces it.
  if (!link.job || link.id != id) {
    link.job = split_job_find(id);
    link.id = id;
  }
  if (!link.job) return false;
  SplitJob& job = *link.job;
  {
    // One lock covers these copies, so stage, progress and error belong to the same moment. The
    // atomics below are loaded one by one and may differ by a block.
    std::lock_guard lock(job.status_lock);
    view.running = job.running;
    view.stage = job.stage;
    view.progress = job.progress;
    view.error = job.error;
    view.result_waiting = job.result.has_value();
  }
  view.armed = job.armed.load();
  view.playing = job.playing.load();
  view.record_start = job.rec_first.load();
  view.record_end = job.rec_end.load();
  view.rate = split_job_rate(job);
  const double made_at = job.rec_rate.load();
  view.record_rate = made_at > 0.0 ? made_at : view.rate;
  view.position = job.song_position.load();
  view.loader_idle = job.loader_idle.load();
  view.bank = split_job_load_bank(job);
  for (size_t i = 0; i < 4; ++i) {
    // A span owns nothing; view.bank keeps the bank behind it alive.
    view.peaks[i] = view.bank ? std::span<const float>(view.bank->peaks[i]) : std::span<const float>();
    // Taking the peak leaves 0 behind, so a second read in the same frame would miss it.
    view.stem_peaks[i] = job.stem_peaks[i].exchange(0.0f);
  }
  view.input_peak = job.input_peak.exchange(0.0f);
  return true;
}

}  // namespace vq
