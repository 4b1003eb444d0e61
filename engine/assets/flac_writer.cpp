// 24-bit FLAC through libFLAC: STREAMINFO with MD5, one 4096-byte PADDING block, 4096-frame blocks.
#include "engine/assets/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/util/saturate.h"
#include "engine/util/user_file.h"

namespace vq {
namespace {

constexpr uint32_t kBits = 24;
constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kPaddingBytes = 4096;
constexpr size_t kRunFrames = 8192;
constexpr size_t kWriteBuffer = 8192;
constexpr uint32_t kMaxRate = 1048575;                    // largest rate STREAMINFO holds
constexpr uint64_t kMaxFrames = (uint64_t{1} << 36) - 1;  // largest total STREAMINFO holds

constexpr unsigned kVorbisCommentType = 4;
constexpr uint32_t kMaxSubsetRate = 655350;  // above it the stream leaves the streamable subset

// The file behind the encoder. libFLAC always inserts a VORBIS_COMMENT block; the stream is meant to
// hold STREAMINFO and PADDING only, so that block is dropped on the way out. Offsets the encoder asks
// for are in its own (logical) numbering and mapped around the dropped bytes.
struct Sink {
  FILE* file = nullptr;
  int io_errno = 0;  // first system error of a write or seek

  // Metadata parsing, until the last metadata block has passed.
  bool in_metadata = true;
  size_t marker_left = 4;  // "fLaC"
  unsigned char header[4] = {};
  size_t header_fill = 0;
  uint64_t body_left = 0;
  bool dropping = false;
  bool last_block = false;
  uint64_t logical = 0;     // bytes the encoder has written or seeked to
  uint64_t drop_start = 0;  // logical offset of the dropped block
  uint64_t dropped = 0;     // its size including the header

  bool put(const unsigned char* p, size_t n) {
    if (n != 0 && std::fwrite(p, 1, n, file) != n) {
      if (io_errno == 0) io_errno = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  // Passes the encoder's bytes on, leaving out the VORBIS_COMMENT block.
  bool write(const unsigned char* p, size_t n) {
    while (n > 0 && in_metadata) {
      if (marker_left > 0) {
        const size_t k = std::min(marker_left, n);
        if (!put(p, k)) return false;
        marker_left -= k, p += k, n -= k, logical += k;
      } else if (header_fill < 4) {
        header[header_fill++] = *p++;
        --n, ++logical;
        if (header_fill == 4) {
          body_left = (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
          last_block = (header[0] & 0x80) != 0;
          dropping = (header[0] & 0x7f) == kVorbisCommentType && !last_block;
          if (dropping) {
            drop_start = logical - 4;
            dropped = 4 + body_left;
          } else if (!put(header, 4)) {
            return false;
          }
          if (body_left == 0) finish_block();
        }
      } else {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(body_left, n));
        if (!dropping && !put(p, k)) return false;
        body_left -= k, p += k, n -= k, logical += k;
        if (body_left == 0) finish_block();
      }
    }
    if (n > 0) {
      if (!put(p, n)) return false;
      logical += n;
    }
    return true;
  }

  void finish_block() {
    header_fill = 0;
    dropping = false;
    if (last_block) in_metadata = false;
  }

  bool seek(uint64_t to) {
    uint64_t physical = to;
    if (dropped != 0 && to >= drop_start) {
      if (to < drop_start + dropped) return false;  // inside the dropped block: never asked for
      physical = to - dropped;
    }
    if (fseeko(file, static_cast<off_t>(physical), SEEK_SET) != 0) {
      if (io_errno == 0) io_errno = errno;
      return false;
    }
    logical = to;
    return true;
  }
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t, uint32_t, void* client) {
  return static_cast<Sink*>(client)->write(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                          : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
  return static_cast<Sink*>(client)->seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                  : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<Sink*>(client)->logical;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDelete {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct MetadataDelete {
  void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
};

std::string encoding_failed(const std::string& what) { return "FLAC encoding failed: " + what; }

// The encoder's own state text, with the system's text when a write or seek failed underneath.
std::string encoder_error(FLAC__StreamEncoder* enc, const Sink& sink) {
  std::string what = FLAC__stream_encoder_get_resolved_state_string(enc);
  if (sink.io_errno != 0) what += std::string(" (") + std::strerror(sink.io_errno) + ")";
  return encoding_failed(what);
}

// Refusals made before the encoder sees anything; libFLAC itself would accept some of them.
std::optional<std::string> refusal(std::span<const std::vector<float>> channels, uint32_t rate) {
  const uint64_t frames = channels.empty() ? 0 : channels[0].size();
  if (rate == 0 || rate > kMaxRate) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "invalid sample rate %u Hz (expected 1 to %u)", rate, kMaxRate);
    return encoding_failed(buf);
  }
  if (frames == 0) return encoding_failed("invalid total samples: no frames to encode");
  if (frames > kMaxFrames) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "invalid total samples: %llu frames (at most %llu)",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(kMaxFrames));
    return encoding_failed(buf);
  }
  const size_t used = std::min<size_t>(channels.size(), 2);
  for (size_t c = 1; c < used; ++c) {
    if (channels[c].size() < frames) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "channel %zu holds %zu frames, expected at least %llu", c + 1,
                    channels[c].size(), static_cast<unsigned long long>(frames));
      return encoding_failed(buf);
    }
  }
  return std::nullopt;
}

// Encodes into an open file; the file is left open for the caller.
std::optional<std::string> encode(Sink& sink, std::span<const std::vector<float>> channels, uint32_t rate) {
  const uint32_t nch = static_cast<uint32_t>(std::clamp<size_t>(channels.size(), 1, 2));
  const uint64_t frames = channels[0].size();

  std::unique_ptr<FLAC__StreamEncoder, EncoderDelete> enc(FLAC__stream_encoder_new());
  std::unique_ptr<FLAC__StreamMetadata, MetadataDelete> padding(
      FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
  if (!enc || !padding) return encoding_failed("out of memory");
  padding->length = kPaddingBytes;
  FLAC__StreamMetadata* blocks[1] = {padding.get()};

  bool ok = FLAC__stream_encoder_set_compression_level(enc.get(), 5);
  ok = ok && FLAC__stream_encoder_set_channels(enc.get(), nch);
  ok = ok && FLAC__stream_encoder_set_bits_per_sample(enc.get(), kBits);
  ok = ok && FLAC__stream_encoder_set_sample_rate(enc.get(), rate);
  ok = ok && FLAC__stream_encoder_set_blocksize(enc.get(), kBlockSize);
  ok = ok && FLAC__stream_encoder_set_streamable_subset(enc.get(), rate <= kMaxSubsetRate);
  ok = ok && FLAC__stream_encoder_set_total_samples_estimate(enc.get(), frames);
  ok = ok && FLAC__stream_encoder_set_metadata(enc.get(), blocks, 1);
  if (!ok) return encoder_error(enc.get(), sink);

  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(enc.get(), write_cb, seek_cb, tell_cb, nullptr, &sink);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) return encoder_error(enc.get(), sink);
    return encoding_failed(FLAC__StreamEncoderInitStatusString[init]);
  }

  std::vector<FLAC__int32> run(kRunFrames * nch);
  for (uint64_t at = 0; at < frames; at += kRunFrames) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kRunFrames, frames - at));
    for (uint32_t c = 0; c < nch; ++c) {
      const float* src = channels[c].data() + at;
      for (size_t i = 0; i < count; ++i) run[i * nch + c] = flac_sample_from_float(src[i]);
    }
    if (!FLAC__stream_encoder_process_interleaved(enc.get(), run.data(), static_cast<uint32_t>(count))) {
      return encoder_error(enc.get(), sink);
    }
  }
  if (!FLAC__stream_encoder_finish(enc.get())) return encoder_error(enc.get(), sink);
  if (sink.io_errno != 0) return encoder_error(enc.get(), sink);
  return std::nullopt;
}

}  // namespace

int32_t flac_sample_from_float(float x) {
  const float c = std::clamp(x, -1.0f, 1.0f);  // NaN passes through and saturates to 0
  return std::min(saturate_cast<int32_t>(c * 8388608.0f), int32_t{8388607});
}

std::optional<std::string> flac_write(const std::filesystem::path& path,
                                      std::span<const std::vector<float>> channels, uint32_t sample_rate) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return file_fault(path, ec.value(), FileUse::write);
  }
  if (auto refused = write_target_refusal(path)) return refused;

  std::filesystem::path dest, temp;
  Result<int> opened = open_partial(path, dest, temp);
  if (!opened) return opened.error();
  Sink sink;
  sink.file = ::fdopen(*opened, "wb");
  if (sink.file == nullptr) {
    const int err = errno;
    ::close(*opened);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return file_fault(path, err, FileUse::write);
  }
  std::setvbuf(sink.file, nullptr, _IOFBF, kWriteBuffer);

  auto fail = [&](std::string message) -> std::optional<std::string> {
    if (sink.file != nullptr) std::fclose(sink.file);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return message;
  };

  if (auto refused = refusal(channels, sample_rate)) return fail(*refused);
  // A write or seek that failed underneath the encoder is told as what it is (a full disk, ...), not as
  // the encoder's state.
  if (auto failed = encode(sink, channels, sample_rate))
    return fail(sink.io_errno != 0 ? file_fault(path, sink.io_errno, FileUse::write) : *failed);

  // The data must be on disk before the rename makes it the file the user sees.
  if (std::fflush(sink.file) != 0 || ::fsync(fileno(sink.file)) != 0)
    return fail(file_fault(path, errno != 0 ? errno : EIO, FileUse::write));
  const int closed = std::fclose(sink.file);
  sink.file = nullptr;
  if (closed != 0) return fail(file_fault(path, errno != 0 ? errno : EIO, FileUse::write));

  std::error_code ec;
  std::filesystem::rename(temp, dest, ec);
  if (ec) return fail(file_fault(path, ec.value(), FileUse::write));
  return std::nullopt;
}

}  // namespace vq
