// Loading saved stems back into a bank.
#include "engine/thessel/stem_loader.h"

#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "platform/threads.h"

namespace vq {

namespace {

uint64_t scaled_start(const StemSet& set, double rate) {
  if (!(set.sr > 0.0)) return set.start;
  const double v = std::round(static_cast<double>(set.start) * rate / set.sr);
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace

void stem_loader_run(StemSet set, std::shared_ptr<SplitJob> job, double rate) {
  std::optional<std::string> error;
  std::shared_ptr<StemBank> bank;  // freed here, after the lock, when it comes too late to play
  StemAudio decoded;
  try {
    for (const std::string& path : set.files) {
      Result<DecodedAudio> audio = audio_open_capped(path, kStemLongestSeconds);
      if (!audio) {
        error = audio.error() == kAudioTooLong ? "a stem file is longer than 15 minutes (" + path + ")"
                                               : "a stem file is missing (" + path + "): " + audio.error();
        break;
      }
      decoded.push_back(audio_decode(std::move(audio->channels), audio->sample_rate, rate));
    }
    if (!error) {
      bank = stem_bank_build(decoded, rate, scaled_start(set, rate));
      bank->files = set.files;
    }
  } catch (const std::bad_alloc&) {
    // Ended the host from this thread.
    bank.reset();
    error = std::string(kAudioNoMemory);
  }
  decoded.clear();
  std::lock_guard lock(job->load_lock);
  // A later state load or split has asked for other stems meanwhile: they, not these, are what plays.
  const bool current =
      job->load_request && job->load_request->first == set.files && job->load_request->second == rate;
  if (current && bank) {
    (void)publish_stems(*job, std::move(bank));
    // The stems play now: a missing file of an earlier try is no longer the news (a split's is).
    std::lock_guard status(job->status_lock);
    if (!job->running) job->error.reset();
  } else if (current && error) {
    // Forgotten, so the same state loaded again (the drive mounted, the file put back) tries again.
    job->load_request.reset();
    std::lock_guard status(job->status_lock);
    job->error = std::move(error);
  }
  stem_loader_count_out(*job);
}

void stem_loader_count_out(SplitJob& job) {
  if (job.loaders > 0) --job.loaders;  // a run started by hand was never counted
  job.loader_idle.store(job.loaders == 0);
}

bool stem_loader_start(StemSet set, std::shared_ptr<SplitJob> job, double rate) {
  SplitJob& record = *job;  // `job` is gone into the thread's body by the time a start fails
  try {
    start_named_detached("thessel-load", [set = std::move(set), job = std::move(job), rate]() mutable {
      stem_loader_run(std::move(set), std::move(job), rate);
    });
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(record.load_lock);
    stem_loader_count_out(record);
    return false;
  }
}

}  // namespace vq
