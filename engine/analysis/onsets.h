// Transient detection for the slicer (spectral flux of a Hann spectrogram, refined to 32-sample blocks)
// and the closing of one run of voiced pitch frames into a sung note.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vq {

// Onset positions in samples, in time order. Analysis thread; allocates. Uses one process-wide
// 1024-point FFT plan, made on first use.
std::vector<uint64_t> hann_spectrogram(std::span<const float> samples, float rate);

// One run of voiced pitch frames.
struct PitchRun {
  uint64_t first_frame = 0;    // index of the run's first frame in the pitch track
  std::vector<float> pitches;  // fractional MIDI note per frame (69 = 440 Hz)
};

struct PitchRunContext {
  uint64_t min_frames = 0;  // shorter runs are dropped
  uint64_t hop = 1;         // pitch track hop in samples, never 0
  float rate = 48000.0f;    // Hz
};

struct SungNote {
  uint64_t start = 0;  // samples
  uint64_t end = 0;    // samples
  uint64_t first_frame = 0;
  uint64_t end_frame = 0;     // exclusive
  int32_t note = 0;           // median pitch rounded
  float pitch = 0.0f;         // median pitch, fractional MIDI note
  float cents = 0.0f;         // (pitch - note) x 100
  float drift_cents = 0.0f;   // spread of the smoothed pitch over the trimmed run, >= 0
  float wobble_cents = 0.0f;  // RMS of raw minus smoothed pitch over the whole run
};

// Analysis thread; allocates. Consumes the run and appends at most one note to `out`.
void pick_onsets(const PitchRunContext& ctx, std::optional<PitchRun> run, std::vector<SungNote>& out);

// Main or analysis thread. The one lock under which every FFTW plan of the library is made or destroyed
// (the planner is not thread-safe; executing a finished plan needs no lock). Its first call also makes
// FFTW's planner wait for planner calls made elsewhere in the process.
std::mutex& fftw_planner_mutex();

}  // namespace vq
