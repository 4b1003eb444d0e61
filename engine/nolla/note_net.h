// The note-detection network: a constant-Q front end and six small convolution layers that turn 22,050 Hz
// mono audio into note, onset and pitch-contour activations for every 256-sample frame. A table holds the
// layers at one of two sets of widths (narrow or wide hidden layers); its size tells which.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/util/result.h"

namespace vq {

inline constexpr uint32_t kNoteNetRate = 22050;
inline constexpr uint32_t kNoteNetHop = 256;
inline constexpr uint32_t kNoteNetKeys = 88;      // MIDI 21..108
inline constexpr uint32_t kNoteNetContour = 264;  // three bins a semitone
inline constexpr uint32_t kNoteNetWindow = 43844;
inline constexpr uint32_t kNoteNetStride = 36164;  // windows overlap by 30 frames
inline constexpr uint32_t kNoteNetKept = 142;      // central frames kept of each window
inline constexpr uint32_t kNoteNetFrames = 172;    // frames a window computes

struct ConvLayer {
  uint32_t out = 0, in = 0, height = 0, width = 0;
  std::vector<float> weights;  // out x in x height x width
  std::vector<float> biases;
};

struct NoteNetWeights {
  std::vector<float> kernel_re, kernel_im;  // 36 x 256
  std::vector<float> kernels;               // kernel_re's rows, then kernel_im's: 72 x 256
  std::vector<float> filter;                // 256 decimation taps
  std::vector<float> bin_scale;             // 309
  ConvLayer layers[6];
  float norm_scale = 1.0f, norm_offset = 0.0f;
};

struct NoteActivations {
  std::vector<float> notes;    // frames x 88
  std::vector<float> onsets;   // frames x 88
  std::vector<float> contour;  // frames x 264
  uint64_t frames = 0;
};

struct JobProgress {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
  std::atomic<bool> stop{false};
};

// The embedded table's bytes (generated at build time). Any thread.
std::string_view note_net_table_bytes();
// Reads a table of either width; refuses one of any other size. Any thread; allocates.
Result<std::shared_ptr<const NoteNetWeights>> note_net_parse(std::string_view bytes);
// The embedded table, loaded once per process. Any thread; allocates on the first call.
const NoteNetWeights& note_net_weights();

// Runs the network over the whole signal with `workers` threads (0 counts as 1, never more than the
// windows); a stopped run or a fault in a worker is a sentence. Job threads; allocates.
Result<NoteActivations> note_net_run(std::span<const float> samples, uint32_t workers, JobProgress& progress);
// The same run with another table's weights.
Result<NoteActivations> note_net_run(std::span<const float> samples, const NoteNetWeights& weights,
                                     uint32_t workers, JobProgress& progress);

// For tests: the normalised log spectrum of one window's 43,844 samples, 172 frames x 309 bins.
std::vector<float> note_net_spectrum(std::span<const float> window);

}  // namespace vq
