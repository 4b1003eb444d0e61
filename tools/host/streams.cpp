// State streams over memory.
#include "tools/host/streams.h"

#include <algorithm>
#include <cstring>

namespace vq {

// Gives a plug-in CLAP stream callbacks over memory: ctx leads the static callback back to its
// object, which counts the call, answers the planned failure if this is the one, and otherwise
// moves at most max_per_call_ bytes.
MemoryOutStream::MemoryOutStream(size_t max_per_call, std::optional<uint32_t> fail_on_call,
                                 int64_t fail_result)
    : max_per_call_(std::max<size_t>(max_per_call, 1)),
      fail_on_call_(fail_on_call),
      fail_result_(fail_result) {
  // The stream holds its own address, so a copied or moved object would leave ctx pointing at the
  // old one.
  stream_.ctx = this;
  stream_.write = write;
}

int64_t MemoryOutStream::write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
  auto* self = static_cast<MemoryOutStream*>(s->ctx);
  const uint32_t call = self->calls_++;
  if (self->fail_on_call_ && *self->fail_on_call_ == call) return self->fail_result_;
  if (buffer == nullptr) return -1;
  // With a limit of 4, a 10-byte state goes through as 4, 4 and 2 if the caller advances by each
  // result.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, self->max_per_call_));
  const auto* p = static_cast<const uint8_t*>(buffer);
  self->bytes_.insert(self->bytes_.end(), p, p + n);
  return static_cast<int64_t>(n);
}

MemoryInStream::MemoryInStream(std::span<const uint8_t> bytes, size_t max_per_call,
                               std::optional<uint32_t> fail_on_call, int64_t fail_result)
    : bytes_(bytes),
      max_per_call_(std::max<size_t>(max_per_call, 1)),
      fail_on_call_(fail_on_call),
      fail_result_(fail_result) {
  stream_.ctx = this;
  stream_.read = read;
}

int64_t MemoryInStream::read(const clap_istream_t* s, void* buffer, uint64_t size) {
  auto* self = static_cast<MemoryInStream*>(s->ctx);
  const uint32_t call = self->calls_++;
  if (self->fail_on_call_ && *self->fail_on_call_ == call) return self->fail_result_;
  if (buffer == nullptr) return -1;
  const size_t left = self->bytes_.size() - self->pos_;
  // Once pos_ reaches the end, left is 0 and so is the result, which CLAP defines as end of file.
  const size_t n = static_cast<size_t>(std::min<uint64_t>({size, self->max_per_call_, left}));
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(buffer, self->bytes_.data() + self->pos_, n);
  self->pos_ += n;
  return static_cast<int64_t>(n);
}

}  // namespace vq
