// Memory streams for plug-in state, with a limit on the bytes moved per call and an optional failure, so
// that a plug-in's handling of short reads and writes can be exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq {

inline constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

// A growing byte buffer behind a clap_ostream. Main thread; writes allocate.
class MemoryOutStream {
 public:
  // `max_per_call` bytes at most per write (at least 1). With `fail_on_call` set, that call (counted
  // from 0) answers `fail_result` (0 or negative) and writes nothing.
  explicit MemoryOutStream(size_t max_per_call = kUnlimited, std::optional<uint32_t> fail_on_call = {},
                           int64_t fail_result = -1);
  MemoryOutStream(const MemoryOutStream&) = delete;
  MemoryOutStream& operator=(const MemoryOutStream&) = delete;

  const clap_ostream_t* clap() const { return &stream_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t calls() const { return calls_; }

 private:
  static int64_t write(const clap_ostream_t* s, const void* buffer, uint64_t size);

  std::vector<uint8_t> bytes_;
  size_t max_per_call_;
  std::optional<uint32_t> fail_on_call_;
  int64_t fail_result_;
  uint32_t calls_ = 0;
  clap_ostream_t stream_{};
};

// Reads a caller-owned byte span (it must outlive the stream). Main thread; never allocates.
class MemoryInStream {
 public:
  explicit MemoryInStream(std::span<const uint8_t> bytes, size_t max_per_call = kUnlimited,
                          std::optional<uint32_t> fail_on_call = {}, int64_t fail_result = -1);
  MemoryInStream(const MemoryInStream&) = delete;
  MemoryInStream& operator=(const MemoryInStream&) = delete;

  const clap_istream_t* clap() const { return &stream_; }
  size_t position() const { return pos_; }
  uint32_t calls() const { return calls_; }

 private:
  static int64_t read(const clap_istream_t* s, void* buffer, uint64_t size);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  size_t max_per_call_;
  std::optional<uint32_t> fail_on_call_;
  int64_t fail_result_;
  uint32_t calls_ = 0;
  clap_istream_t stream_{};
};

}  // namespace vq
