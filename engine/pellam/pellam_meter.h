// Pellam, the mix reference meter: passes the host's audio through untouched while it measures loudness,
// true peak, third-octave tonal balance, width and correlation, publishes them through its Tap, and plays a
// decoded reference song in place of the mix, loudness-matched, while the panel asks for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/util/paths.h"

namespace vq {

// The Tap of the meter: 7 rings of 1024 values and these cells.
namespace pellam_cell {
inline constexpr int kCounter = 0;  // band read-outs so far, written last (release)
inline constexpr int kMomentary = 1, kShortTerm = 2, kIntegrated = 3, kRange = 4;  // LUFS, LU
inline constexpr int kTruePeak = 5, kTruePeakHold = 6;                             // dBTP
inline constexpr int kPlr = 7, kSeconds = 8, kLoudFrames = 9, kShortTermMax = 10, kSamplePeak = 11;
inline constexpr int kCorrelation = 12;
inline constexpr int kAbWeight = 13, kMatchGainDb = 14, kReadyMask = 15, kAnalyses = 16;
inline constexpr int kLiveTotalDb = 17;
inline constexpr int kResetRequest = 40, kAbRequest = 41;  // written by the panel
}  // namespace pellam_cell

namespace pellam_ring {
inline constexpr size_t kLiveTone = 0, kLoudTone = 1, kLoudWidth = 2, kLoudCorrelation = 3,
                        kLiveCorrelation = 4, kDisplay = 5, kHistory = 6;
inline constexpr size_t kCount = 7, kLength = 1024;
}  // namespace pellam_ring

inline constexpr int kPellamDisplayBins = 60;

// The interpolation filter of the true-peak meter: four phases of 12 taps, phase k at 12k .. 12k + 11.
extern const std::array<float, 48> kTruePeakTaps;

// The longest reference song that is decoded and kept (a whole song is held in memory).
inline constexpr double kPellamMaxReferenceSeconds = 600.0;

// A decoded reference song at the rate of the device that asked for it. Immutable once built.
struct RefAudio {
  std::string path;
  std::vector<float> left, right;
  float sample_rate = 0.0f;
  float integrated_lufs = -120.0f;
  FileStamp stamp;  // the file's write time and size when it was decoded
};

// Main thread; allocates. The factory's builder of the kind "pellam".
std::unique_ptr<Device> pellam_new();

// Songs decoded by the reference analyses of this process so far (the cache spares the others).
// Any thread.
uint64_t pellam_reference_decodes();

// The most samples that one process call of any meter has taken into its band transform (a whole N-point
// frame takes N) since the last ask, which starts the count anew. Any thread.
uint32_t pellam_take_most_points_per_call();

}  // namespace vq
