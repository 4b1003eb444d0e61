// FLAC decoding with libFLAC, for the streams FFmpeg's decoder refuses (32 bits per sample).
#pragma once

#include <cstdint>

#include "engine/assets/audio_decode.h"
#include "engine/assets/read_at.h"

namespace vq {

// Decodes the native FLAC stream of the `size`-byte file like audio_open: one or two channels, integer
// full scale at +-1.0, the frames' rate. Stops with kAudioTooLong once channel 0 passes `max_seconds`
// (0: no limit). Any other failure is the cause alone, a phrase ("the stream lost its frame sync") for
// the caller's sentence. Any thread, re-entrant; allocates.
Result<DecodedAudio> flac_decode_native(const ReadAt& read_at, int64_t size, double max_seconds);

}  // namespace vq
