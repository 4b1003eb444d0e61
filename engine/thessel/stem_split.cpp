// Stem separation: centred STFT of every channel, chunks of 256 frames run through the network by a pool
// of workers, overlap-added masks and one inverse STFT per class and channel.
#include "engine/thessel/stem_split.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "engine/analysis/onsets.h"

namespace vq {

namespace {

// One complex 2048-point transform each way, on buffers of its own; plans are made and destroyed under
// the process's planner lock.
class Fft2048 {
 public:
  // Both plans work in place on buf_, so a transform overwrites its input. FFTW's planner is not
  // thread-safe, hence the lock around making and destroying plans; executing a plan needs none.
  Fft2048() {
    buf_ = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kStemFft));
    if (buf_ == nullptr) throw std::bad_alloc();
    std::lock_guard lock(fftw_planner_mutex());
    forward_ = fftwf_plan_dft_1d(kStemFft, buf_, buf_, FFTW_FORWARD, FFTW_ESTIMATE);
    inverse_ = fftwf_plan_dft_1d(kStemFft, buf_, buf_, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  ~Fft2048() {
    std::lock_guard lock(fftw_planner_mutex());
    if (forward_ != nullptr) fftwf_destroy_plan(forward_);
    if (inverse_ != nullptr) fftwf_destroy_plan(inverse_);
    fftwf_free(buf_);
  }
  Fft2048(const Fft2048&) = delete;
  Fft2048& operator=(const Fft2048&) = delete;

  std::complex<float>* data() { return reinterpret_cast<std::complex<float>*>(buf_); }
  void forward() { fftwf_execute(forward_); }
  void inverse() { fftwf_execute(inverse_); }

 private:
  fftwf_complex* buf_ = nullptr;
  fftwf_plan forward_ = nullptr;
  fftwf_plan inverse_ = nullptr;
};

std::vector<float> hann() {
  std::vector<float> w(kStemFft);
  for (uint32_t t = 0; t < kStemFft; ++t) {
    // Divided by the length, not the length less one, so the window is periodic: 0 at t = 0, 1 at
    // t = 1024, and no second 0 at the end.
    w[t] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(t) / kStemFft));
  }
  return w;
}

// Reflects an index into 0..m-1, again and again for a signal shorter than the reach of a frame.
int64_t reflect(int64_t i, int64_t m) {
  // A single sample has no neighbour to reflect to: the loop below would swing between -1 and 1
  // for ever. For m = 4, -2 becomes 2 and 5 becomes 1, so the end samples are not repeated.
  if (m == 1) return 0;
  while (i < 0 || i >= m) i = i < 0 ? -i : 2 * m - 2 - i;
  return i;
}

struct WorkerShare {
  const std::vector<uint64_t>* starts;
  const std::atomic<bool>* cancel;
  std::atomic<bool>* abort;  // raised by the first worker that fails, so the others stop early
  const StemModel* model;
  std::span<const ChannelSpectrum> spectra;
  std::atomic<uint32_t>* done;
  std::atomic<uint32_t>* progress;
  uint32_t workers;
};

// The chunks i with i mod workers = index, in ascending order; a failure is a sentence.
Result<std::vector<ChunkMasks>> separation_worker(const WorkerShare& s, uint32_t index) {
  std::vector<ChunkMasks> out;
  const size_t n = s.starts->size();
  try {
    for (size_t i = index; i < n; i += s.workers) {
      // Looked at once per chunk, so a chunk under way is finished first. Stopping here returns
      // the masks so far as a success; separate_stems has to check cancel and the other results
      // before it uses them.
      if (s.cancel->load(std::memory_order_relaxed) || s.abort->load(std::memory_order_relaxed)) break;
      auto masks = run_network(*s.model, s.spectra, (*s.starts)[i]);
      if (!masks) return fail(masks.error());
      out.push_back(std::move(*masks));
      const uint32_t d = s.done->fetch_add(1) + 1;
      const double p = std::floor(static_cast<double>(d) / static_cast<double>(n) * 900.0);
      s.progress->store(static_cast<uint32_t>(std::clamp(p, 0.0, 4294967295.0)));
    }
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to split the song");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return out;
}

}  // namespace

// Zero means the processor count is unknown. Otherwise two are left free where possible: 4 gives 2
// workers, 16 gives the ceiling of 8.
uint32_t stem_worker_count(uint32_t processors) {
  if (processors == 0) return 2;
  if (processors <= 2) return 1;
  return std::clamp<uint32_t>(processors - 2, 1, 8);
}

// The last chunk is moved back to end exactly on the last frame rather than run past it: with
// chunks of 256, 300 frames end with a start of 44. A song of fewer frames than a chunk gets the
// single start 0.
std::vector<uint64_t> stem_chunk_starts(uint64_t frames) {
  std::vector<uint64_t> starts;
  for (uint64_t s = 0; s + kStemChunkFrames < frames; s += kStemChunkHop) starts.push_back(s);
  starts.push_back(frames >= kStemChunkFrames ? frames - kStemChunkFrames : 0);
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// Frame f is centred on sample f * kStemHop, which is why it starts 1024 samples earlier and the
// edges are filled by reflection. The audio must have at least `channels` channels, none of them
// empty, as separate_stems ensures.
std::vector<ChannelSpectrum> stem_spectra(const std::vector<std::vector<float>>& audio, uint32_t channels) {
  const std::vector<float> w = hann();
  Fft2048 fft;
  std::vector<ChannelSpectrum> spectra(channels);
  for (uint32_t c = 0; c < channels; ++c) {
    const std::vector<float>& x = audio[c];
    const auto m = static_cast<int64_t>(x.size());
    ChannelSpectrum& s = spectra[c];
    s.frames = x.size() / kStemHop + 1;
    s.bins.resize(s.frames * kStemSpectrumBins);
    std::complex<float>* buf = fft.data();
    for (uint64_t f = 0; f < s.frames; ++f) {
      const int64_t first = static_cast<int64_t>(f * kStemHop) - 1024;
      for (uint32_t t = 0; t < kStemFft; ++t) {
        buf[t] = {x[static_cast<size_t>(reflect(first + t, m))] * w[t], 0.0f};
      }
      fft.forward();
      // The input is real, so the upper half of the spectrum mirrors this one and is not kept;
      // separate_stems rebuilds it.
      std::copy(buf, buf + kStemSpectrumBins, s.bins.begin() + static_cast<ptrdiff_t>(f * kStemSpectrumBins));
    }
  }
  return spectra;
}

Result<Stems> separate_stems(const std::shared_ptr<const StemModel>& model,
                             const std::vector<std::vector<float>>& audio, std::atomic<uint32_t>& progress,
                             const std::atomic<bool>& cancel) {
  return separate_stems(model, audio, progress, cancel, 0);
}

Result<Stems> separate_stems(const std::shared_ptr<const StemModel>& model,
                             const std::vector<std::vector<float>>& audio, std::atomic<uint32_t>& progress,
                             const std::atomic<bool>& cancel, uint32_t workers) {
  if (audio.empty() || audio[0].empty()) return fail("the audio is empty");
  if (static_cast<double>(audio[0].size()) / kStemRate > kStemMaxSeconds) {
    return fail("the audio is longer than 15 minutes");
  }
  if (!model) return fail("the stem splitter is not loaded");
  // Channels past the second are ignored, not mixed in.
  const uint32_t channels = std::min<uint32_t>(static_cast<uint32_t>(audio.size()), 2);
  const size_t n = audio[0].size();
  for (uint32_t c = 1; c < channels; ++c) {
    if (audio[c].size() != n) return fail("the audio's channels differ in length");
  }
  const uint32_t classes = model->classes;
  try {
    const std::vector<ChannelSpectrum> spectra = stem_spectra(audio, channels);
    const uint64_t frames = spectra[0].frames;
    const std::vector<uint64_t> starts = stem_chunk_starts(frames);
    if (workers == 0) workers = stem_worker_count(std::thread::hardware_concurrency());
    workers = std::min<uint32_t>(workers, static_cast<uint32_t>(starts.size()));

    std::atomic<uint32_t> done{0};
    std::atomic<bool> abort{false};
    const WorkerShare share{&starts, &cancel, &abort, model.get(), spectra, &done, &progress, workers};
    // Each thread writes only its own slot and the vector does not grow, so no lock is needed. A
    // slot that no thread fills stays a failure.
    std::vector<Result<std::vector<ChunkMasks>>> results(workers, fail("the separation worker did not run"));
    {
      std::vector<std::thread> threads;
      std::string start_error;
      for (uint32_t p = 0; p < workers; ++p) {
        try {
          threads.emplace_back([&share, &results, p] {
            results[p] = separation_worker(share, p);
            if (!results[p]) share.abort->store(true);
          });
        } catch (const std::system_error& e) {
          start_error = e.what();
          // The threads already started must still be joined, as destroying a joinable one ends
          // the process; abort makes them stop at their next chunk.
          abort.store(true);
          break;
        }
      }
      for (std::thread& t : threads) t.join();
      if (!start_error.empty()) return fail("could not start the stem splitter's workers: " + start_error);
    }
    // Comes before the results are used, since cancelled workers hand back incomplete lists that
    // look like successes.
    if (cancel.load()) return fail("cancelled");
    // A worker that failed would leave its chunks silent in every stem; the split is refused instead.
    for (const auto& r : results) {
      if (!r) return fail("the stem splitter failed: " + r.error());
    }
    // Masks that are not numbers give four silent stems, which a split must not call done.
    for (const auto& r : results) {
      for (const ChunkMasks& cm : *r) {
        if (!std::all_of(cm.masks.begin(), cm.masks.end(), [](float v) { return std::isfinite(v); }))
          return fail(
              "the stem splitter failed: its network gave values that are not numbers (a damaged model "
              "file, or such samples in the song)");
      }
    }

    // Ordered class, frame, bin, while a chunk's masks are class, bin, frame; the loop below
    // transposes them so that the synthesis reads one frame's mask as a single run.
    std::vector<float> sums(size_t{classes} * frames * kStemBins, 0.0f);
    std::vector<float> weight(frames, 0.0f);
    for (auto& r : results) {
      for (ChunkMasks& cm : *r) {
        const uint64_t s = cm.start;
        // A song shorter than a chunk leaves columns without a frame: with 200 frames, only the
        // first 200 are added.
        const uint64_t usable = std::min<uint64_t>(frames - s, kStemChunkFrames);
        for (uint64_t j = 0; j < usable; ++j) {
          const auto jj = static_cast<uint32_t>(j);
          // A ramp over 64 frames at each end of the chunk: j = 0 and j = 255 weigh 1/64, 63 to
          // 192 weigh 1. It never reaches 0, so dividing by the summed weight later gives back the
          // mask even where one chunk alone covers a frame.
          const float v = std::min(static_cast<float>(std::min(jj, 255 - jj) + 1) * 0.015625f, 1.0f);
          weight[s + j] += v;
          for (uint32_t k = 0; k < classes; ++k) {
            float* dst = sums.data() + (size_t{k} * frames + s + j) * kStemBins;
            const float* src = cm.masks.data() + size_t{k} * kStemBins * kStemChunkFrames + j;
            for (uint32_t b = 0; b < kStemBins; ++b) dst[b] += src[size_t{b} * kStemChunkFrames] * v;
          }
        }
        cm.masks = {};
      }
    }
    results.clear();

    const std::vector<float> w = hann();
    // Index 0 here is sample -1024 of the song, where frame 0 begins. With a hop of 512 the length
    // ends exactly with the last frame: (frames - 1) * 512 + 2048.
    const size_t total = kStemHop * frames + 1536;
    std::vector<float> wsum(total, 0.0f);
    for (uint64_t f = 0; f < frames; ++f) {
      // The window is applied twice, before the forward and after the inverse transform, so the
      // overlap to divide out is the sum of its squares.
      for (uint32_t t = 0; t < kStemFft; ++t) wsum[f * kStemHop + t] += w[t] * w[t];
    }
    Fft2048 fft;
    std::vector<float> signal(total);
    Stems stems;
    stems.reserve(classes);
    for (uint32_t k = 0; k < classes; ++k) {
      std::vector<std::vector<float>> stem(channels);
      for (uint32_t c = 0; c < channels; ++c) {
        std::fill(signal.begin(), signal.end(), 0.0f);
        std::complex<float>* buf = fft.data();
        for (uint64_t f = 0; f < frames; ++f) {
          const float norm = weight[f] > 0.0f ? 1.0f / weight[f] : 0.0f;
          const std::complex<float>* spec = spectra[c].bins.data() + f * kStemSpectrumBins;
          const float* mask = sums.data() + (size_t{k} * frames + f) * kStemBins;
          for (uint32_t b = 0; b < kStemBins; ++b) buf[b] = spec[b] * (mask[b] * norm);
          // The masks have 1024 bins but the spectrum has one more, at half the sample rate; it
          // borrows the mask of the bin below.
          buf[kStemBins] = spec[kStemBins] * (mask[kStemBins - 1] * norm);
          // Bins 2047 down to 1025 become the conjugates of 1 to 1023, which makes the inverse
          // transform real.
          for (uint32_t b = 1; b < kStemBins; ++b) buf[kStemFft - b] = std::conj(buf[b]);
          fft.inverse();
          float* out = signal.data() + f * kStemHop;
          // FFTW does not scale its transforms, so a round trip multiplies by 2048.
          for (uint32_t t = 0; t < kStemFft; ++t) out[t] += buf[t].real() * (1.0f / 2048.0f) * w[t];
        }
        std::vector<float>& y = stem[c];
        y.resize(n);
        for (size_t i = 0; i < n; ++i) {
          const float ws = wsum[i + 1024];
          y[i] = ws > 1e-8f ? signal[i + 1024] / ws : 0.0f;
        }
      }
      stems.push_back(std::move(stem));
      // The workers took the progress up to 900; the classes share the last 100, so four of them
      // give 925, 950, 975 and 1000.
      progress.store((k + 1) * 100 / classes + 900);
    }
    return stems;
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to split the song");
  }
}

}  // namespace vq
