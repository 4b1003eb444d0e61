// The one WAV writer: a fixed 68-byte extensible header, 24-bit samples through an 8192-byte buffer,
// and the two lengths patched in place at the end.
#include "engine/assets/wav_writer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "engine/util/saturate.h"
#include "engine/util/user_file.h"

namespace vq {

namespace {

constexpr size_t kHeaderBytes = 68;
constexpr size_t kBufferBytes = 8192;

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f) {}
  ~Writer() { abandon(); }

  void abandon() {
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
  }

  // Each returns false after recording the error text.
  bool put(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      if (used_ == buf_.size() && !flush()) return false;
      const size_t take = std::min(n, buf_.size() - used_);
      std::memcpy(buf_.data() + used_, bytes, take);
      used_ += take;
      bytes += take;
      n -= take;
    }
    return true;
  }
  bool flush() {
    if (used_ > 0) {
      errno = 0;
      if (std::fwrite(buf_.data(), 1, used_, f_) != used_) return fail();
      used_ = 0;
    }
    errno = 0;
    if (std::fflush(f_) != 0) return fail();
    return true;
  }
  bool patch_u32(long offset, uint32_t value) {
    uint8_t b[4];
    put_u32(b, value);
    errno = 0;
    if (std::fseek(f_, offset, SEEK_SET) != 0) return fail();
    errno = 0;
    if (std::fwrite(b, 1, 4, f_) != 4) return fail();
    return true;
  }
  // The data must be on disk before the rename makes it the file the user sees.
  bool sync() {
    errno = 0;
    if (::fsync(fileno(f_)) != 0) return fail();
    return true;
  }
  bool close() {
    std::FILE* f = f_;
    f_ = nullptr;
    errno = 0;
    if (std::fclose(f) != 0) return fail();
    return true;
  }
  // The system error number of the first failure.
  int error() const { return error_; }

 private:
  bool fail() {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }

  std::FILE* f_;
  std::array<uint8_t, kBufferBytes> buf_{};
  size_t used_ = 0;
  int error_ = 0;
};

std::array<uint8_t, kHeaderBytes> header(uint16_t channels, uint32_t rate) {
  static constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::array<uint8_t, kHeaderBytes> h{};
  uint8_t* p = h.data();
  std::memcpy(p + 0, "RIFF", 4);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put_u32(p + 16, 40);
  put_u16(p + 20, 0xFFFE);
  put_u16(p + 22, channels);
  put_u32(p + 24, rate);
  put_u32(p + 28, static_cast<uint32_t>(uint64_t{channels} * rate * 3));
  put_u16(p + 32, static_cast<uint16_t>(channels * 3));
  put_u16(p + 34, 24);
  put_u16(p + 36, 22);
  put_u16(p + 38, 24);
  // One channel is the front centre: marked front left, other software took it for the left of a pair
  // (ffmpeg made a stereo file of it, and refused to convert it to AAC or Opus).
  const uint32_t mask_bits = std::min<uint32_t>(channels, 18);
  put_u32(p + 40, channels == 1 ? 0x4u : (uint32_t{1} << mask_bits) - 1);
  std::memcpy(p + 44, kPcmSubFormat, 16);
  std::memcpy(p + 60, "data", 4);
  return h;  // both lengths stay 0 until the file is finished
}

int32_t encode_sample(float x) {
  if (std::isnan(x)) return 0;
  const double clamped = std::clamp(static_cast<double>(x), -1.0, 1.0);
  return round_saturate<int32_t>(clamped * 8388607.0);
}

}  // namespace

uint64_t wav_max_frames(size_t channels) {
  // The RIFF length (data + 60) must fit in 32 bits.
  return (uint64_t{std::numeric_limits<uint32_t>::max()} - 60) / (std::max<uint64_t>(channels, 1) * 3);
}

std::optional<std::string> wav_write(const std::filesystem::path& path,
                                     std::span<const std::vector<float>> channels, double sample_rate) {
  if (channels.empty()) return "no channels to write";
  if (channels.size() > std::numeric_limits<uint16_t>::max()) return "too many channels for a WAV file";
  const size_t frames = channels[0].size();
  for (size_t c = 1; c < channels.size(); ++c) {
    if (channels[c].size() < frames) {
      return "channel " + std::to_string(c) + " has " + std::to_string(channels[c].size()) +
             " frames, fewer than the " + std::to_string(frames) + " of channel 0";
    }
  }
  if (frames > wav_max_frames(channels.size())) return "audio too long for a WAV file";
  const uint64_t data_bytes = uint64_t{frames} * channels.size() * 3;

  const uint32_t rate = saturate_cast<uint32_t>(sample_rate);
  const uint16_t channel_count = static_cast<uint16_t>(channels.size());

  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return file_fault(path, ec.value(), FileUse::write);
  }
  if (auto refused = write_target_refusal(path)) return refused;
  // Written beside its place and renamed in only when complete: a full disk or a kill never leaves a
  // file under the real name that looks finished.
  std::filesystem::path dest, part;
  Result<int> opened = open_partial(path, dest, part);
  if (!opened) return opened.error();
  std::FILE* f = ::fdopen(*opened, "wb");
  if (f == nullptr) {
    const int err = errno != 0 ? errno : EIO;
    ::close(*opened);
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return file_fault(path, err, FileUse::write);
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // our own buffer is the only one
  Writer w(f);
  const auto failed = [&](int err) -> std::optional<std::string> {
    w.abandon();
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return file_fault(path, err, FileUse::write);
  };

  const auto h = header(channel_count, rate);
  if (!w.put(h.data(), h.size())) return failed(w.error());
  for (size_t n = 0; n < frames; ++n) {
    for (const auto& channel : channels) {
      const auto v = static_cast<uint32_t>(encode_sample(channel[n]));
      const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16)};
      if (!w.put(b, 3)) return failed(w.error());
    }
  }
  if (!w.flush()) return failed(w.error());
  if (!w.patch_u32(4, static_cast<uint32_t>(data_bytes + 60))) return failed(w.error());
  if (!w.patch_u32(64, static_cast<uint32_t>(data_bytes))) return failed(w.error());
  if (!w.flush() || !w.sync()) return failed(w.error());
  if (!w.close()) return failed(w.error());
  std::error_code ec;
  std::filesystem::rename(part, dest, ec);
  if (ec) return failed(ec.value());
  return std::nullopt;
}

}  // namespace vq
