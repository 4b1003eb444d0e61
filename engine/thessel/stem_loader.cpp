// Loading saved stems back into a bank.
#include "engine/thessel/stem_loader.h"

#include <cmath>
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
  StemAudio decoded;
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
    std::shared_ptr<const StemBank> bank = stem_bank_build(decoded, rate, scaled_start(set, rate));
    decoded.clear();
    (void)publish_stems(*job, std::move(bank));
  } else {
    std::lock_guard lock(job->status_lock);
    job->error = std::move(error);
  }
  job->loader_idle.store(true);
}

bool stem_loader_start(StemSet set, std::shared_ptr<SplitJob> job, double rate) {
  try {
    start_named_detached("thessel-load", [set = std::move(set), job = std::move(job), rate]() mutable {
      stem_loader_run(std::move(set), std::move(job), rate);
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vq
