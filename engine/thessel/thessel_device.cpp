// The Thessel device: recording by song position, the stem mix and the link to its split-job record.
#include "engine/thessel/thessel_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/dsp/common/levels.h"
#include "engine/thessel/stem_loader.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, kThesselParams> kRows = {
    "vocals_db",  "drums_db",    "bass_db",    "other_db",  "vocals_mute", "drums_mute", "bass_mute",
    "other_mute", "vocals_solo", "drums_solo", "bass_solo", "other_solo",  "play",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Levels, mutes and solos each run in stem order.
constexpr size_t kLevelRow = row("vocals_db"), kMuteRow = row("vocals_mute"), kSoloRow = row("vocals_solo");
static_assert(row("other_db") == kLevelRow + 3 && row("other_mute") == kMuteRow + 3 &&
              row("other_solo") == kSoloRow + 3);

// Non-negative floats order like their bit patterns, so a maximum can be kept by compare and swap.
void raise_to(std::atomic<float>& slot, float value) {
  float old = slot.load(std::memory_order_relaxed);
  while (value > old && !slot.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
}

void lower_to(std::atomic<uint64_t>& slot, uint64_t value) {
  uint64_t old = slot.load(std::memory_order_relaxed);
  while (value < old && !slot.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
}

void raise_to(std::atomic<uint64_t>& slot, uint64_t value) {
  uint64_t old = slot.load(std::memory_order_relaxed);
  while (value > old && !slot.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::array<float, kStemCount> stem_gains(std::span<const double> values) {
  bool any_solo = false;
  for (size_t s = 0; s < kStemCount; ++s) any_solo = any_solo || values[kSoloRow + s] >= 0.5;
  std::array<float, kStemCount> out{};
  for (size_t s = 0; s < kStemCount; ++s) {
    if (values[kMuteRow + s] >= 0.5) continue;
    if (any_solo && values[kSoloRow + s] < 0.5) continue;
    if (values[kLevelRow + s] <= -59.9) continue;
    out[s] = db_to_gain_pow(static_cast<float>(values[kLevelRow + s]));
  }
  return out;
}

// A map names only what changes: a row it lacks keeps its value.
ThesselDevice::ThesselDevice() : bound_("thessel", kRows, ParamPolicy::Clamped) {
  auto [meters, tap] = Tap::with_meters(2, 0);
  meters_ = std::move(meters);
  tap_ = std::move(tap);
}

ThesselDevice::~ThesselDevice() { link(nullptr); }

void ThesselDevice::adopt_tap(const std::shared_ptr<Tap>& previous) {
  // One Tap for the instance's life: it names the instance that owns the device id.
  if (previous && previous->ring_count() == tap_->ring_count()) tap_ = previous;
}

void ThesselDevice::link(std::shared_ptr<SplitJob> job) {
  if (job) {
    job->devices.fetch_add(1);
    job->linked_once.store(true);
  }
  if (job_) job_->devices.fetch_sub(1);
  bank_.reset();
  job_ = std::move(job);
}

void ThesselDevice::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate_ = rate;
  meters_set_rate(meters_, *tap_, rate);
  coefficient_ = 1.0f - std::exp(-1.0f / (0.01f * rate));
  if (job_) job_->rate.store(static_cast<double>(rate));
}

void ThesselDevice::set_params(const ParamMap& params) { bound_.read_named(params); }

bool ThesselDevice::set_values(std::span<const double> values) {
  bound_.assign(values);
  return true;
}

bool ThesselDevice::set_param(uint64_t index, double value) { return bound_.set(index, value); }

void ThesselDevice::reset() { settle(); }

void ThesselDevice::settle() { gains_ = stem_gains(bound_.values()); }

void ThesselDevice::load_state(const std::optional<std::string>& state) {
  StemSet set = stem_set_read(state);
  if (set.id.empty()) {
    link(nullptr);
    seen_generation_ = kNothingRecorded;
    state_ = std::move(set);
    return;
  }
  std::shared_ptr<SplitJob> job = split_job_for_id(set.id);
  if (split_job_claim(*job, tap_) == SplitJobClaim::refused) {
    // Another instance owns the id (a duplicated track, a pasted state). Until this instance's
    // main-thread callback gives it an id of its own, it touches nothing of the record (no load, no
    // recording) and plays the owner's stems only when they are the ones its state names.
    link(nullptr);
    const std::shared_ptr<const StemBank> active = split_job_load_bank(*job);
    if (active && std::fabs(active->rate - sample_rate_) < 0.5 && active->files == set.files) bank_ = active;
    seen_generation_ = kNothingRecorded;
    state_ = std::move(set);
    thessel_landing_counter().fetch_add(1);
    return;
  }
  job->rate.store(static_cast<double>(sample_rate_));
  if (set.files.size() == kStemCount) {
    bool start = false;
    {
      // Loaders and splits publish under this lock, so the active bank cannot change until the request
      // below is recorded.
      std::lock_guard lock(job->load_lock);
      const std::shared_ptr<const StemBank> active = split_job_load_bank(*job);
      // The same id can name another song's stems (an undo, a recalled state after a new split).
      const bool playable =
          active && std::fabs(active->rate - sample_rate_) < 0.5 && active->files == set.files;
      auto request = std::make_pair(set.files, static_cast<double>(sample_rate_));
      if (!playable && job->load_request != request) {
        start = true;
        ++job->loaders;
        job->loader_idle.store(false);
      }
      // Recorded even when nothing loads, so a loader still running for an older state drops its bank.
      job->load_request = std::move(request);
    }
    if (start) (void)stem_loader_start(stem_set_copy(set), job, sample_rate_);
  }
  split_job_prune(*job);
  link(std::move(job));
  seen_generation_ = kNothingRecorded;
  state_ = std::move(set);
  refresh_stems();
}

void ThesselDevice::set_offline(bool offline) {
  if (!offline || !job_) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!job_->loader_idle.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  seen_generation_ = kNothingRecorded;
  refresh_stems();
}

void ThesselDevice::refresh_stems() {
  if (!job_) return;
  const uint64_t g = job_->generation.load(std::memory_order_seq_cst);
  if (g == seen_generation_) return;
  seen_generation_ = g;
  // The bank let go of here is still on the record's retained list, so this never frees it.
  bank_ = split_job_load_bank(*job_);
}

void ThesselDevice::record_block(std::span<const float> left, std::span<const float> right,
                                 uint64_t position) {
  SplitJob& job = *job_;
  job.writers.fetch_add(1, std::memory_order_seq_cst);
  // Checked after announcing the copy, so a disarming thread either sees it or stops it here.
  ThesselRecording* rec = job.recording.load(std::memory_order_acquire);
  bool record = job.armed.load(std::memory_order_seq_cst) && rec != nullptr && position < rec->length;
  if (record) {
    const double rate = static_cast<double>(sample_rate_);
    double made_at = job.rec_rate.load(std::memory_order_relaxed);
    if (made_at == 0.0) {
      job.rec_rate.store(rate, std::memory_order_relaxed);
      made_at = rate;
    }
    if (std::fabs(made_at - rate) >= 0.5) {
      // The host's rate changed under the take: it ends where it is rather than mixing two rates.
      job.armed.store(false, std::memory_order_seq_cst);
      record = false;
    }
  }
  if (record) {
    const uint64_t k = std::min<uint64_t>(left.size(), rec->length - position);
    for (uint64_t i = 0; i < k; ++i) {
      rec->left[position + i].store(left[i], std::memory_order_relaxed);
      rec->right[position + i].store(right[i], std::memory_order_relaxed);
    }
    lower_to(job.rec_first, position);
    raise_to(job.rec_end, position + k);
  }
  if (rec != nullptr && position + left.size() > rec->length && job.armed.load(std::memory_order_relaxed))
    job.played_past_end.store(true, std::memory_order_relaxed);
  job.writers.fetch_sub(1, std::memory_order_seq_cst);
}

bool ThesselDevice::mix_block(std::span<float> left, std::span<float> right, uint64_t p,
                              const std::array<float, kStemCount>& targets) {
  const StemBank& b = *bank_;
  const uint64_t n = left.size();
  if (!(p + n > b.start && p < b.start + b.length)) return false;
  std::array<float, kStemCount> g = gains_;
  std::array<float, kStemCount> peak{};
  const float c = coefficient_;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t q = p + i;
    if (q < b.start || q >= b.start + b.length) continue;
    const size_t k = static_cast<size_t>(q - b.start);
    float l = 0.0f, r = 0.0f;
    for (size_t s = 0; s < kStemCount; ++s) {
      g[s] += (targets[s] - g[s]) * c;
      const float sl = static_cast<float>(b.left[s][k]) * kStemScale;
      const float sr = static_cast<float>(b.right[s][k]) * kStemScale;
      l += g[s] * sl;
      r += g[s] * sr;
      peak[s] = std::max({peak[s], std::fabs(sl), std::fabs(sr)});
    }
    left[i] = l;
    right[i] = r;
  }
  gains_ = g;
  if (job_) {
    for (size_t s = 0; s < kStemCount; ++s) raise_to(job_->stem_peaks[s], peak[s]);
  }
  return true;
}

void ThesselDevice::process(std::span<float> left_all, std::span<float> right_all,
                            const ProcessContext& ctx) {
  const size_t n = std::min(left_all.size(), right_all.size());
  const std::span<float> left = left_all.first(n);
  const std::span<float> right = right_all.first(n);
  TapRing& in_ring = tap_->ring(0);
  for (size_t i = 0; i < n; ++i)
    meter_push(meters_[0], in_ring, std::max(std::fabs(left[i]), std::fabs(right[i])));

  if (job_) refresh_stems();
  if (job_ || bank_) {
    bool armed = false;
    if (job_) {
      SplitJob& job = *job_;
      job.playing.store(ctx.playing, std::memory_order_relaxed);
      job.song_position.store(ctx.position, std::memory_order_relaxed);
      float in_peak = 0.0f;
      for (size_t i = 0; i < n; ++i) in_peak = std::max({in_peak, std::fabs(left[i]), std::fabs(right[i])});
      raise_to(job.input_peak, in_peak);  // std::max keeps the first argument over a NaN sample

      armed = job.armed.load(std::memory_order_seq_cst);
      if (armed && ctx.playing && n > 0) record_block(left, right, ctx.position);
    }

    const std::array<float, kStemCount> targets = stem_gains(bound_.values());
    const bool plays = bank_ && !armed && bound_[row("play")] >= 0.5 && ctx.playing &&
                       std::fabs(bank_->rate - sample_rate_) < 0.5 &&
                       mix_block(left, right, ctx.position, targets);
    if (!plays) gains_ = targets;
  }

  TapRing& out_ring = tap_->ring(1);
  for (size_t i = 0; i < n; ++i)
    meter_push(meters_[1], out_ring, std::max(std::fabs(left[i]), std::fabs(right[i])));
}

std::unique_ptr<Device> make_thessel_device() { return std::make_unique<ThesselDevice>(); }

}  // namespace vq
