// Measuring a reference song: the file's loudness, peaks, tonal balance of its loud passages and its
// width, as the reference list stores them.
#pragma once

#include <span>
#include <string>

#include "engine/pellam/reference_list.h"
#include "engine/util/result.h"

namespace vq {

// Decodes the whole file and measures it; the entry's path is `path` unchanged, its name the file name
// without its last extension. Errors: the decoder's sentence, "that file is shorter than a second: ...",
// "that file is longer than ...", "that file is silent". Any thread (a command job); allocates.
Result<RefEntry> reference_profile(const std::string& path);

// The same measurement of channels already in memory (right may equal left). Any thread; allocates.
Result<Profile> measure_profile(std::span<const float> left, std::span<const float> right,
                                double sample_rate);

}  // namespace vq
