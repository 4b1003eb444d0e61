// Where one logical stream of an Ogg file starts and ends in PCM frames, read from its page headers.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/assets/read_at.h"

namespace vq {

// The granule positions that bound a stream's audio. A granule counts the PCM frames from the stream's
// start up to the end of the last packet completed on its page.
struct OggStreamSpan {
  int64_t first_granule = 0;   // of the first page that completes an audio packet
  uint32_t first_packets = 0;  // audio packets completed up to and including that page
  bool first_is_last = false;  // that page also ends the stream
  int64_t last_granule = 0;    // of the stream's last page
};

// Reads logical stream number `stream` (0 for the first opened) of the `size`-byte file: its first
// audio page after `header_packets` header packets, and its last page among the file's last pages.
// None when a page there fails its checksum, the stream is not found at both ends, or another logical
// stream begins after it (a chained file, whose granules restart). Any thread.
std::optional<OggStreamSpan> ogg_stream_span(const ReadAt& read_at, int64_t size, uint32_t stream,
                                             uint32_t header_packets);

}  // namespace vq
