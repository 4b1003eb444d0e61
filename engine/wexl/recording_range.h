// The recording a Wexl instrument keeps: a time range of at most 120 s taken from an audio file, mixed to
// mono for the analysis, and written as a WAV of its own in the Wexl recordings folder. All run on the
// command's thread; they allocate and do I/O.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/json.h"
#include "engine/util/result.h"

namespace vq {

inline constexpr double kWexlLongestSeconds = 120.0;
// The longest file a range is taken from: the whole file is decoded before the range is cut.
inline constexpr double kWexlLongestFileSeconds = 1800.0;
inline constexpr std::string_view kWexlRecordingTooLong =
    "this Wexl's recording is longer than 120 s: cut a range of it from the file";

struct AudioRange {
  std::vector<std::vector<float>> channels;  // one or two, equal lengths
  double rate = 0.0;                         // the file's own rate
  std::string name;                          // the file's stem, or "Audio"
};

// The members `start` and `end` (seconds) of `args` choose the range; it never exceeds 120 s.
Result<AudioRange> load_audio_range(const std::string& path, const Json& args);

// No channels: empty; one: a copy; two or more: the mean of the first two over the shorter one.
std::vector<float> mix_to_mono(const std::vector<std::vector<float>>& channels);

// VELQUOR_WEXLS_DIR, else Music/Velquor/Wexls, else the temporary folder's Velquor/Wexls. Not created.
std::filesystem::path wexls_dir();

// The display name with everything but Unicode letters, digits and "-" turned into "_", trimmed of "_".
std::string clean_recording_name(const std::string& name);

// Normalises to a 0.89 peak, writes "{name}_{id}.wav" into wexls_dir and preloads it into the source
// cache. The path text, or the sentence of what failed.
Result<std::string> save_wexl_recording(std::vector<std::vector<float>> channels, double rate,
                                        const std::string& name);

}  // namespace vq
