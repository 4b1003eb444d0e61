// Positioned reads of a file or a buffer, for readers that look at a few places of a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vq {

// Reads up to `n` bytes at `offset` into `buf`: the count read (short or 0 at the end), or -1 on a
// system error.
using ReadAt = std::function<int64_t(int64_t offset, uint8_t* buf, size_t n)>;

}  // namespace vq
