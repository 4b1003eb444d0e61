// Whole-file audio decoding over FFmpeg, limited to the containers and codecs the system accepts; libFLAC
// for the FLAC depths FFmpeg refuses.
// Index of sections:
// [SECTION] Reading          (the file or buffer behind FFmpeg's stream)
// [SECTION] Accepted lists and sentences (containers, codecs, names, refusals, clean-up)
// [SECTION] WAV headers      (format faults and a data chunk cut short)
// [SECTION] Sample conversion (decoded frames to float channels)
// [SECTION] Decoding         (probing, opening and decoding one source)
// [SECTION] Entry points     (files, capped files, probes and buffers)
#include "engine/assets/audio_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "engine/assets/flac_reader.h"
#include "engine/assets/ogg_pages.h"
#include "engine/assets/resampler.h"
#include "engine/util/text.h"
#include "engine/util/user_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

namespace vq {

namespace {

// [SECTION] Reading

constexpr int kReadBuffer = 64 * 1024;
constexpr unsigned kMaxProbe = 1 << 20;
// No accepted container can be told apart in fewer bytes ("RIFF....WAVE", "FORM....AIFF").
constexpr int64_t kShortestHeader = 12;

void silence_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback([](void*, int, const char*, va_list) {});
  });
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The bytes behind FFmpeg's buffered stream: an open file, or a buffer when `fd` is negative. Remembers
// the last system error for the message.
struct FileSource {
  int fd = -1;
  std::span<const uint8_t> memory;
  int64_t memory_at = 0;
  int64_t bytes_read = 0;
  bool hit_end = false;
  int last_errno = 0;
};

int64_t source_size(const FileSource& src) {
  if (src.fd < 0) return static_cast<int64_t>(src.memory.size());
  struct stat st {};
  if (::fstat(src.fd, &st) != 0) return -1;
  return st.st_size;
}

int read_cb(void* opaque, uint8_t* buf, int size) {
  auto* src = static_cast<FileSource*>(opaque);
  if (src->fd < 0) {
    const int64_t left = static_cast<int64_t>(src->memory.size()) - src->memory_at;
    if (left <= 0 || size <= 0) {
      src->hit_end = true;
      return AVERROR_EOF;
    }
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, src->memory.data() + src->memory_at, static_cast<size_t>(n));
    src->memory_at += n;
    src->bytes_read += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(src->fd, buf, static_cast<size_t>(size));
    if (n > 0) {
      src->bytes_read += n;
      return static_cast<int>(n);
    }
    if (n == 0) {
      src->hit_end = true;
      return AVERROR_EOF;
    }
    if (errno == EINTR) continue;
    src->last_errno = errno;
    return AVERROR(errno);
  }
}

int64_t seek_cb(void* opaque, int64_t offset, int whence) {
  auto* src = static_cast<FileSource*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    const int64_t size = source_size(*src);
    return size < 0 ? AVERROR(errno) : size;
  }
  if (src->fd < 0) {
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? src->memory_at
                         : whence == SEEK_END ? static_cast<int64_t>(src->memory.size())
                                              : -1;
    if (base < 0 || offset < -base || offset > INT64_MAX - base) return AVERROR(EINVAL);
    src->memory_at = base + offset;
    src->hit_end = false;
    return src->memory_at;
  }
  const off_t r = ::lseek(src->fd, offset, whence);
  if (r < 0) return AVERROR(errno);
  src->hit_end = false;
  return r;
}

// Up to n bytes at `offset`, without moving the buffered stream's position: the count, or -1.
int64_t read_source_at(const FileSource& src, int64_t offset, uint8_t* buf, size_t n) {
  if (offset < 0) return -1;
  if (src.fd < 0) {
    const auto size = static_cast<int64_t>(src.memory.size());
    const size_t k = offset >= size ? 0 : static_cast<size_t>(std::min<int64_t>(size - offset, n));
    if (k > 0) std::memcpy(buf, src.memory.data() + offset, k);
    return static_cast<int64_t>(k);
  }
  for (;;) {
    const ssize_t got = ::pread(src.fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

// [SECTION] Accepted lists and sentences

// The decoder's error texts: end of stream, malformed data, or the system's own.
std::string av_error_text(int err, const FileSource& src) {
  if (err == AVERROR_EOF) return "end of stream";
  if (err == AVERROR_INVALIDDATA) return "malformed stream: invalid data found when processing input";
  if (err == AVERROR(ENOMEM)) return "limit reached: out of memory";
  if (err < 0 && err > -4096) return errno_text(-err);
  if (src.last_errno != 0) return errno_text(src.last_errno);
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return std::string("malformed stream: ") + buf;
}

// The text after the last dot of the file name (not a leading dot), when it is valid UTF-8.
std::string extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  return ext;
}

bool accepted_container(const char* name) {
  static constexpr std::string_view kNames[] = {
      "wav", "aiff", "caf", "flac", "mp3", "aac", "mov,mp4,m4a,3gp,3g2,mj2", "ogg", "matroska,webm",
  };
  if (name == nullptr) return false;
  return std::find(std::begin(kNames), std::end(kNames), std::string_view(name)) != std::end(kNames);
}

bool accepted_codec(const AVCodecParameters& par) {
  switch (par.codec_id) {
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_S64LE:
    case AV_CODEC_ID_PCM_S64BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_ALAC:
      return true;
    case AV_CODEC_ID_AAC:
      // Low-complexity AAC, also as the core of HE-AAC; Main, SSR, LTP and the low-delay kinds are not.
      return par.profile == FF_PROFILE_UNKNOWN || par.profile == FF_PROFILE_AAC_LOW ||
             par.profile == FF_PROFILE_AAC_HE || par.profile == FF_PROFILE_AAC_HE_V2;
    default:
      return false;
  }
}

// 1234567 as "1,234,567".
std::string grouped(uint64_t v) {
  std::string digits = std::to_string(v);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The file name as the sentences show it.
std::string shown_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return to_valid_utf8(name.empty() ? path.string() : name);
}

std::string rate_refusal(const std::string& name, double rate) {
  const double mag = std::min(std::fabs(rate), 1e18);
  const std::string shown = (rate < 0.0 ? "-" : "") + grouped(static_cast<uint64_t>(mag));
  return name + " declares a sample rate of " + shown + " Hz; audio from " +
         grouped(static_cast<uint64_t>(kAudioLowestRate)) + " to " +
         grouped(static_cast<uint64_t>(kAudioHighestRate)) + " Hz can be read";
}

bool rate_accepted(double rate) { return rate >= kAudioLowestRate && rate <= kAudioHighestRate; }

struct Cleanup {
  FileSource src;
  AVIOContext* pb = nullptr;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  ~Cleanup() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
    if (pb != nullptr) {
      av_freep(&pb->buffer);
      avio_context_free(&pb);
    }
    if (src.fd >= 0) ::close(src.fd);
  }
};

// A weak probe score means the extension alone chose the reader: keep it only when the content
// by itself points at the same reader.
bool content_confirms(const FileSource& src, const AVInputFormat* chosen) {
  const int64_t size = source_size(src);
  if (size < 0) return false;
  const size_t len = static_cast<size_t>(std::min<int64_t>(size, kMaxProbe));
  std::vector<uint8_t> data(len + AVPROBE_PADDING_SIZE, 0);
  size_t got = 0;
  if (src.fd < 0) {
    if (len > 0) std::memcpy(data.data(), src.memory.data(), len);
    got = len;
  }
  while (got < len) {
    const ssize_t n = ::pread(src.fd, data.data() + got, len - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  AVProbeData pd{};
  pd.filename = "";
  pd.buf = data.data();
  pd.buf_size = static_cast<int>(got);
  int score = 0;
  const AVInputFormat* f = av_probe_input_format3(&pd, 1, &score);
  return f == chosen && score > 0;
}

// [SECTION] WAV headers

// The decoder accepts no more channels than this.
constexpr uint32_t kMostChannels = 512;

// Up to n bytes at `offset`, fewer only at the source's end or on a read error: how many were read.
size_t read_fully_at(const FileSource& src, uint64_t offset, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const int64_t k = read_source_at(src, static_cast<int64_t>(offset + got), buf + got, n - got);
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  return got;
}

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// A RIFF/WAVE chunk: where its header starts, the size it declares and the first bytes of its body.
struct WavChunk {
  uint64_t at = 0;
  uint64_t size = 0;
  std::vector<uint8_t> body;
};

// Whether the source starts as a WAVE file under the form tag `riff` (RIFF; RIFX, big-endian; RF64, BW64).
bool wave_file(const FileSource& src, const char (&riff)[5]) {
  uint8_t head[12];
  return read_fully_at(src, 0, head, 12) == 12 && std::memcmp(head, riff, 4) == 0 &&
         std::memcmp(head + 8, "WAVE", 4) == 0;
}

// The first chunk named `id` of a RIFF/WAVE source (or its 64-bit forms RF64 and BW64, whose format chunk
// is an ordinary one), with up to `body_bytes` of its body; none for another kind of file or when no such
// chunk comes. Walked header by header, so metadata of any size before it (a JUNK pad, a bext or iXML
// chunk) is stepped over, not read.
uint64_t le64(const uint8_t* p) { return le32(p) | (uint64_t{le32(p + 4)} << 32); }

// The size of a chunk of an RF64 or BW64 file whose header gives 0xFFFFFFFF (more than 4 GiB, or a data
// chunk written before its length was known): the ds64 chunk, which comes first, holds the data chunk's
// and lists the others'. None when it holds none (or a 0).
std::optional<uint64_t> ds64_size(const FileSource& src, const uint8_t* chunk_id) {
  uint8_t head[8 + 28];
  if (read_fully_at(src, 12, head, sizeof head) < sizeof head || std::memcmp(head, "ds64", 4) != 0)
    return std::nullopt;
  const uint8_t* body = head + 8;
  if (std::memcmp(chunk_id, "data", 4) == 0) {
    const uint64_t size = le64(body + 8);
    return size > 0 ? std::optional(size) : std::nullopt;
  }
  const uint32_t entries = std::min<uint32_t>(le32(body + 24), 1024);
  for (uint32_t k = 0; k < entries; ++k) {
    uint8_t entry[12];
    if (read_fully_at(src, 12 + sizeof head + 12 * uint64_t{k}, entry, 12) < 12) return std::nullopt;
    if (std::memcmp(entry, chunk_id, 4) == 0 && le64(entry + 4) > 0) return le64(entry + 4);
  }
  return std::nullopt;
}

std::optional<WavChunk> wav_chunk(const FileSource& src, const char (&id)[5], size_t body_bytes) {
  const bool sixty_four = wave_file(src, "RF64") || wave_file(src, "BW64");
  if (!wave_file(src, "RIFF") && !sixty_four) return std::nullopt;
  const int64_t held = source_size(src);
  uint64_t at = 12;
  for (int walked = 0; walked < 65536; ++walked) {
    uint8_t h[8];
    if (read_fully_at(src, at, h, 8) < 8) return std::nullopt;
    uint64_t size = le32(h + 4);
    if (size == 0xFFFFFFFFu && sixty_four) size = ds64_size(src, h).value_or(size);
    if (std::memcmp(h, id, 4) == 0) {
      WavChunk c{at, size, std::vector<uint8_t>(std::min<uint64_t>(size, body_bytes))};
      c.body.resize(read_fully_at(src, at + 8, c.body.data(), c.body.size()));
      return c;
    }
    at += 8 + size + (size & 1);
    if (held >= 0 && at >= static_cast<uint64_t>(held)) return std::nullopt;
  }
  return std::nullopt;
}

// What a RIFF/WAVE format chunk declares that no decoder can play, as a sentence about the file; none
// when the header is plausible (or there is none). The decoder's own refusals of these headers ("Invalid
// argument", "unsupported codec none") mean nothing to a musician.
std::optional<std::string> wav_header_fault(const FileSource& src, const std::string& name) {
  const std::optional<WavChunk> fmt = wav_chunk(src, "fmt ", 26);
  if (!fmt || fmt->size < 16 || fmt->body.size() < 16) return std::nullopt;
  const uint8_t* f = fmt->body.data();
  uint32_t tag = le16(f);
  const uint32_t channels = le16(f + 2);
  const uint32_t rate = le32(f + 4);
  const uint32_t bits = le16(f + 14);
  if (tag == 0xFFFE && fmt->size >= 40 && fmt->body.size() >= 26) tag = le16(f + 24);
  if (channels == 0) return name + " declares 0 channels";
  if (channels > kMostChannels)
    return name + " declares " + grouped(channels) + " channels; at most " + grouped(kMostChannels) +
           " can be read";
  if (!rate_accepted(rate)) return rate_refusal(name, rate);
  if ((tag == 1 || tag == 3) && (bits == 0 || bits > 64))
    return name + " declares " + grouped(bits) + " bits per sample";
  return std::nullopt;
}

// The codec of valid kinds of WAV that the system's FFmpeg names wrongly, each of which would play as
// noise: a big-endian file ("RIFX") is read as little-endian, and an extensible header's valid bits are
// taken for the size of the slots (24 valid bits in 32-bit integers became 24-bit floats, 16 or 20 in 32
// came apart into twice the frames). The slots' size decides, the samples sitting in their top bits.
// Any other file keeps `id`.
AVCodecID wav_codec_mended(const FileSource& src, AVCodecID id) {
  if (wave_file(src, "RIFX")) {
    switch (id) {
      case AV_CODEC_ID_PCM_S16LE:
        return AV_CODEC_ID_PCM_S16BE;
      case AV_CODEC_ID_PCM_S24LE:
        return AV_CODEC_ID_PCM_S24BE;
      case AV_CODEC_ID_PCM_S32LE:
        return AV_CODEC_ID_PCM_S32BE;
      case AV_CODEC_ID_PCM_F32LE:
        return AV_CODEC_ID_PCM_F32BE;
      case AV_CODEC_ID_PCM_F64LE:
        return AV_CODEC_ID_PCM_F64BE;
      default:
        return id;
    }
  }
  const std::optional<WavChunk> fmt = wav_chunk(src, "fmt ", 26);
  if (!fmt || fmt->body.size() < 26) return id;
  const uint8_t* f = fmt->body.data();
  if (le16(f) != 0xFFFE || fmt->size < 40) return id;
  const uint32_t channels = le16(f + 2), align = le16(f + 12), bits = le16(f + 14), format = le16(f + 24);
  if (channels == 0 || align != channels * bits / 8) return id;
  if (format == 1 && bits == 8) return AV_CODEC_ID_PCM_U8;
  if (format == 1 && bits == 16) return AV_CODEC_ID_PCM_S16LE;
  if (format == 1 && bits == 24) return AV_CODEC_ID_PCM_S24LE;
  if (format == 1 && bits == 32) return AV_CODEC_ID_PCM_S32LE;
  if (format == 3 && bits == 32) return AV_CODEC_ID_PCM_F32LE;
  if (format == 3 && bits == 64) return AV_CODEC_ID_PCM_F64LE;
  return id;
}

// True when the RIFF/WAVE data chunk declares more bytes than the source holds: a copy still under way,
// or a file cut off. The placeholder length of a writer that never came back to fill it in (0xFFFFFFFF)
// tells nothing.
bool wav_data_cut_short(const FileSource& src) {
  const std::optional<WavChunk> data = wav_chunk(src, "data", 0);
  if (!data) return false;
  const int64_t held = source_size(src);
  return data->size != 0xFFFFFFFFu && held >= 0 && data->at + 8 + data->size > static_cast<uint64_t>(held);
}

// [SECTION] Sample conversion

// Integer full scale maps to +-1.0.
template <typename T>
inline float sample_to_f32(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::is_same_v<T, uint8_t>)
    return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f);
  else if constexpr (std::is_same_v<T, int16_t>)
    return static_cast<float>(v) * (1.0f / 32768.0f);
  else if constexpr (std::is_same_v<T, int32_t>)
    return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
  else if constexpr (std::is_same_v<T, int64_t>)
    return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
  else
    return static_cast<float>(v);
}

// n samples, stride bytes apart, into d.
template <typename T>
void convert_run(const uint8_t* p, size_t stride, size_t n, float* d) {
  for (size_t i = 0; i < n; ++i) d[i] = sample_to_f32<T>(p + i * stride);
}

using ConvertFn = void (*)(const uint8_t*, size_t, size_t, float*);

ConvertFn converter(AVSampleFormat fmt) {
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      return convert_run<uint8_t>;
    case AV_SAMPLE_FMT_S16:
      return convert_run<int16_t>;
    case AV_SAMPLE_FMT_S32:
      return convert_run<int32_t>;
    case AV_SAMPLE_FMT_S64:
      return convert_run<int64_t>;
    case AV_SAMPLE_FMT_FLT:
      return convert_run<float>;
    case AV_SAMPLE_FMT_DBL:
      return convert_run<double>;
    default:
      return nullptr;
  }
}

// Appends the first one or two channels of a decoded buffer from frame `skip` on; a buffer with fewer
// channels than the output repeats its first channel.
void append_frame(const AVFrame& f, std::vector<std::vector<float>>& out, size_t skip = 0) {
  const int nb = f.ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(f.format);
  const int bps = av_get_bytes_per_sample(fmt);
  const ConvertFn convert = converter(fmt);
  if (nb <= 0 || bps <= 0 || f.nb_samples <= 0 || convert == nullptr) return;
  if (skip >= static_cast<size_t>(f.nb_samples)) return;
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  const size_t n = static_cast<size_t>(f.nb_samples) - skip;
  const auto width = static_cast<size_t>(bps);
  for (size_t c = 0; c < out.size(); ++c) {
    const size_t src_ch = std::min(c, static_cast<size_t>(nb) - 1);
    std::vector<float>& dst = out[c];
    const size_t at = dst.size();
    dst.resize(at + n);
    if (planar)
      convert(f.extended_data[src_ch] + skip * width, width, n, dst.data() + at);
    else
      convert(f.extended_data[0] + (skip * static_cast<size_t>(nb) + src_ch) * width,
              width * static_cast<size_t>(nb), n, dst.data() + at);
  }
}

// [SECTION] Decoding
ReadAt reader_of(const FileSource& src) {
  return [&src](int64_t offset, uint8_t* buf, size_t n) { return read_source_at(src, offset, buf, n); };
}

// Bits per sample in a FLAC track's STREAMINFO, 0 when it carries none.
uint32_t flac_bits(const AVCodecParameters& par) {
  if (par.extradata == nullptr || par.extradata_size < 34) return 0;
  return ((par.extradata[12] & 1u) << 4 | static_cast<uint32_t>(par.extradata[13]) >> 4) + 1;
}

// FFmpeg's FLAC decoder stops at 24 bits per sample; libFLAC reads every depth of a native FLAC file.
Result<DecodedAudio> decode_with_libflac(const FileSource& src, const std::string& shown,
                                         double max_seconds) {
  Result<DecodedAudio> got = flac_decode_native(reader_of(src), source_size(src), max_seconds);
  if (!got) {
    if (got.error() == kAudioTooLong) return got;
    return fail("file decoded to zero samples: " + shown + " could not be read as FLAC: " + got.error());
  }
  if (!rate_accepted(got->sample_rate)) return fail(rate_refusal(shown, got->sample_rate));
  return got;
}

// A Vorbis stream's last packet holds more frames than the stream: FFmpeg trims them by its own sum of
// packet lengths, which on a stream of a page or two ends it a short block early or leaves the padding
// on. The granules say where the stream ends instead. Decoder frame 0 lies
// at granule first_granule - `through_first` (the frames decoded through that page), unless that page
// also ends the stream: its granule then cuts only the end. `skipped` frames were dropped at the start.
// False, cutting nothing, when the granules do not fit what was decoded.
constexpr int64_t kVorbisLongestBlock = 8192;
bool cut_to_span(std::vector<std::vector<float>>& channels, const OggStreamSpan& span, int64_t through_first,
                 int64_t skipped) {
  if (through_first < 0 || channels.empty()) return false;
  const int64_t origin = span.first_is_last ? 0 : span.first_granule - through_first;
  const int64_t begin = std::max(skipped, -origin) - skipped;
  const int64_t end = span.last_granule - origin - skipped;
  const auto have = static_cast<int64_t>(channels[0].size());
  if (end <= begin || end > have || have - end > kVorbisLongestBlock || begin > kVorbisLongestBlock)
    return false;
  for (std::vector<float>& ch : channels) {
    ch.resize(static_cast<size_t>(end));
    ch.erase(ch.begin(), ch.begin() + begin);
  }
  return true;
}

// Decodes what `r.src` holds; `path` gives only the extension hint. A probe stops once the decoder
// opens and answers no samples.
// decoding stops and fails with kAudioTooLong once channel 0 passes `max_seconds` (0: no limit).
Result<DecodedAudio> decode_source(Cleanup& r, const std::filesystem::path& path, bool probe = false,
                                   double max_seconds = 0.0) {
  auto* buf = static_cast<unsigned char*>(av_malloc(kReadBuffer));
  if (buf == nullptr) return fail("unsupported audio file: limit reached: out of memory");
  r.pb = avio_alloc_context(buf, kReadBuffer, 0, &r.src, read_cb, nullptr, seek_cb);
  if (r.pb == nullptr) {
    av_free(buf);
    return fail("unsupported audio file: limit reached: out of memory");
  }

  const std::string ext = extension_hint(path);
  const std::string hint = ext.empty() ? std::string() : "hint." + ext;
  const AVInputFormat* in_fmt = nullptr;
  const int score =
      av_probe_input_buffer2(r.pb, &in_fmt, hint.empty() ? nullptr : hint.c_str(), nullptr, 0, kMaxProbe);
  if (score < 0 && score != AVERROR_INVALIDDATA && score != AVERROR_EOF)
    return fail("unsupported audio file: " + av_error_text(score, r.src));
  bool found = score >= 0 && in_fmt != nullptr && accepted_container(in_fmt->name);
  if (found && score < AVPROBE_SCORE_RETRY && !hint.empty()) found = content_confirms(r.src, in_fmt);
  if (!found) {
    if (r.src.hit_end && r.src.bytes_read < kShortestHeader)
      return fail("unsupported audio file: end of stream");
    return fail("unsupported audio file: unsupported feature: core (probe): no suitable container reader");
  }
  const std::string shown = shown_name(path);
  if (std::string_view(in_fmt->name) == "wav")
    if (auto fault = wav_header_fault(r.src, shown)) return fail(*fault);

  r.fmt = avformat_alloc_context();
  if (r.fmt == nullptr) return fail("unsupported audio file: limit reached: out of memory");
  r.fmt->pb = r.pb;
  r.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (const int err = avformat_open_input(&r.fmt, hint.c_str(), in_fmt, nullptr); err < 0)
    return fail("unsupported audio file: " + av_error_text(err, r.src));  // r.fmt is freed and null here

  // The first track that declares a sample rate, else the container's default track.
  if (r.fmt->nb_streams == 0) return fail("no audio track in file");
  int track = -1;
  for (unsigned i = 0; i < r.fmt->nb_streams && track < 0; ++i)
    if (r.fmt->streams[i]->codecpar->sample_rate > 0) track = static_cast<int>(i);
  for (unsigned i = 0; i < r.fmt->nb_streams && track < 0; ++i)
    if ((r.fmt->streams[i]->disposition & AV_DISPOSITION_DEFAULT) != 0) track = static_cast<int>(i);
  if (track < 0) track = 0;
  AVStream* st = r.fmt->streams[track];
  for (unsigned i = 0; i < r.fmt->nb_streams; ++i)
    if (static_cast<int>(i) != track) r.fmt->streams[i]->discard = AVDISCARD_ALL;

  if (std::string_view(in_fmt->name) == "wav")
    st->codecpar->codec_id = wav_codec_mended(r.src, st->codecpar->codec_id);
  const AVCodecParameters& par = *st->codecpar;
  if (par.sample_rate != 0 && !rate_accepted(par.sample_rate))
    return fail(rate_refusal(shown, par.sample_rate));
  const AVCodec* dec = accepted_codec(par) ? avcodec_find_decoder(par.codec_id) : nullptr;
  if (dec == nullptr) {
    // The library's short codec name ("wmav2", "adpcm_g726") is no help to a user: its long name is
    // ("Windows Media Audio 2"); "none" is what a bogus format tag reads as.
    const AVCodecDescriptor* desc =
        par.codec_id != AV_CODEC_ID_NONE ? avcodec_descriptor_get(par.codec_id) : nullptr;
    const char* name = desc == nullptr ? nullptr : desc->long_name != nullptr ? desc->long_name : desc->name;
    const std::string what =
        name != nullptr && std::string_view(name) != "none"
            ? "its audio is stored as " + std::string(name) + ", which cannot be played here"
            : "it declares an audio format that no decoder here knows (the file may be "
              "damaged or written by an unusual program)";
    return fail("no decoder: " + shown + ": " + what +
                "; convert it to WAV, FLAC, AIFF, MP3, AAC, Ogg Vorbis or ALAC and choose it again");
  }
  const bool native_flac = std::string_view(in_fmt->name) == "flac" && par.codec_id == AV_CODEC_ID_FLAC;
  if (native_flac && flac_bits(par) == 32) {
    if (probe) return DecodedAudio{};
    return decode_with_libflac(r.src, shown, max_seconds);
  }
  r.codec = avcodec_alloc_context3(dec);
  if (r.codec == nullptr) return fail("no decoder: limit reached: out of memory");
  if (const int err = avcodec_parameters_to_context(r.codec, &par); err < 0)
    return fail("no decoder: " + av_error_text(err, r.src));
  r.codec->pkt_timebase = st->time_base;
  r.codec->thread_count = 1;  // frame threading would only add delay for audio
  // With a readable span the ends are cut here: the decoder then reports its skips instead of applying them.
  std::optional<OggStreamSpan> span;
  if (!probe && std::string_view(in_fmt->name) == "ogg" && par.codec_id == AV_CODEC_ID_VORBIS)
    span = ogg_stream_span(reader_of(r.src), source_size(r.src), static_cast<uint32_t>(track), 3);
  if (span) r.codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  if (const int err = avcodec_open2(r.codec, dec, nullptr); err < 0)
    return fail("no decoder: " + av_error_text(err, r.src));
  if (probe) return DecodedAudio{};

  r.pkt = av_packet_alloc();
  r.frame = av_frame_alloc();
  if (r.pkt == nullptr || r.frame == nullptr) return fail("no decoder: limit reached: out of memory");

  DecodedAudio out;
  out.sample_rate = par.sample_rate > 0 ? static_cast<double>(par.sample_rate) : 44100.0;
  bool have_layout = false;
  // Room for the declared length, but never more than the file's size can plausibly hold: a header
  // is not trusted with a large allocation.
  size_t reserve = 0;
  if (st->duration > 0 && st->time_base.den > 0 && par.sample_rate > 0) {
    const double bytes = static_cast<double>(std::max<int64_t>(source_size(r.src), 0));
    const double frames = static_cast<double>(st->duration) * av_q2d(st->time_base) * par.sample_rate;
    double cap = std::min(16.0 * bytes, static_cast<double>(1 << 25));
    if (max_seconds > 0.0) cap = std::min(cap, max_seconds * par.sample_rate + 1.0);
    if (frames > 0.0) reserve = static_cast<size_t>(std::min(frames, cap)) + 4096;
  }

  bool too_long = false;
  bool bad_rate = false;
  // Reported skips, applied as the decoder would: the start ones at once, the end ones only when the
  // span does not serve (each as the end position in channel 0 and its frame count).
  int64_t pending_skip = 0;
  int64_t skipped = 0;
  int64_t decoded = 0;
  int64_t through_first = -1;
  uint32_t packets_sent = 0;
  std::vector<std::pair<size_t, size_t>> end_trims;
  // Returns false when the decoder failed in a way that ends decoding.
  auto drain = [&]() -> bool {
    for (;;) {
      const int err = avcodec_receive_frame(r.codec, r.frame);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
      if (err == AVERROR_INVALIDDATA) continue;
      if (err < 0) return false;
      if (r.frame->sample_rate > 0) {
        out.sample_rate = static_cast<double>(r.frame->sample_rate);
        if (!rate_accepted(out.sample_rate)) {
          bad_rate = true;
          return false;
        }
      }
      if (!have_layout && r.frame->ch_layout.nb_channels > 0) {
        out.file_channels = static_cast<uint32_t>(r.frame->ch_layout.nb_channels);
        out.channels.resize(std::min(r.frame->ch_layout.nb_channels, 2));
        for (auto& ch : out.channels) ch.reserve(reserve);
        have_layout = true;
      }
      size_t skip = 0;
      size_t end_trim = 0;
      if (span) {
        const int64_t n = std::max(r.frame->nb_samples, 0);
        const AVFrameSideData* side = av_frame_get_side_data(r.frame, AV_FRAME_DATA_SKIP_SAMPLES);
        if (side != nullptr && side->size >= 10) {
          const auto u32 = [&](int at) {
            return static_cast<uint32_t>(side->data[at]) | static_cast<uint32_t>(side->data[at + 1]) << 8 |
                   static_cast<uint32_t>(side->data[at + 2]) << 16 |
                   static_cast<uint32_t>(side->data[at + 3]) << 24;
          };
          if (const auto start = static_cast<int32_t>(u32(0)); start > 0) pending_skip = start;
          end_trim = u32(4);
        }
        decoded += n;
        skip = static_cast<size_t>((r.frame->flags & AV_FRAME_FLAG_DISCARD) != 0 ? n
                                                                                 : std::min(pending_skip, n));
        pending_skip = std::max<int64_t>(0, pending_skip - n);
        skipped += static_cast<int64_t>(skip);
        if (end_trim == 0 || end_trim > static_cast<size_t>(n) - skip) end_trim = 0;
      }
      if (have_layout) append_frame(*r.frame, out.channels, skip);
      if (have_layout && end_trim > 0) end_trims.emplace_back(out.channels[0].size(), end_trim);
      av_frame_unref(r.frame);
      if (max_seconds > 0.0 && have_layout &&
          static_cast<double>(out.channels[0].size()) > max_seconds * out.sample_rate) {
        too_long = true;
        return false;
      }
    }
  };

  bool decoder_ok = true;
  while (av_read_frame(r.fmt, r.pkt) >= 0) {
    if (r.pkt->stream_index != track) {
      av_packet_unref(r.pkt);
      continue;
    }
    const int err = avcodec_send_packet(r.codec, r.pkt);
    av_packet_unref(r.pkt);
    ++packets_sent;
    if (err == AVERROR_INVALIDDATA) continue;  // a malformed packet is skipped
    if (err < 0 && err != AVERROR(EAGAIN)) {
      decoder_ok = false;
      break;
    }
    if (!drain()) {
      decoder_ok = false;
      break;
    }
    if (span && packets_sent == span->first_packets) through_first = decoded;
  }
  if (decoder_ok && avcodec_send_packet(r.codec, nullptr) >= 0) drain();
  if (bad_rate) return fail(rate_refusal(shown, out.sample_rate));
  if (too_long) return fail(std::string(kAudioTooLong));
  if (span && !cut_to_span(out.channels, *span, through_first, skipped))
    for (auto at = end_trims.rbegin(); at != end_trims.rend(); ++at)
      for (std::vector<float>& ch : out.channels)
        ch.erase(ch.begin() + static_cast<std::ptrdiff_t>(at->first - at->second),
                 ch.begin() + static_cast<std::ptrdiff_t>(at->first));

  if (out.channels.empty() || out.channels[0].empty()) {
    // A FLAC file FFmpeg could make nothing of may still read with libFLAC.
    if (native_flac) {
      Result<DecodedAudio> again = decode_with_libflac(r.src, shown, max_seconds);
      if (again || again.error() == kAudioTooLong) return again;
    }
    return fail("file decoded to zero samples");
  }
  out.cut_short = std::string_view(in_fmt->name) == "wav" && wav_data_cut_short(r.src);
  return out;
}

// Every non-finite sample (a float file's render that blew up) read as 0, so that one bad sample costs
// that sample, not the seconds a filter bank or a network spreads it over, nor a slicer's peak or a
// voice's filters for good.
void zero_non_finite(std::vector<std::vector<float>>& channels) {
  for (std::vector<float>& c : channels)
    for (float& v : c)
      if (!std::isfinite(v)) v = 0.0f;
}

}  // namespace

// [SECTION] Entry points

// A file too big for the memory left fails with a sentence: the growing channels' bad_alloc ended the
// host from whichever thread decoded.
Result<DecodedAudio> decode_guarded(Cleanup& r, const std::filesystem::path& path, bool probe = false,
                                    double max_seconds = 0.0) {
  try {
    Result<DecodedAudio> out = decode_source(r, path, probe, max_seconds);
    if (out) zero_non_finite(out->channels);
    return out;
  } catch (const std::bad_alloc&) {
    return fail(std::string(kAudioNoMemory));
  }
}

Result<DecodedAudio> audio_open(const std::filesystem::path& path) {
  silence_ffmpeg();
  Cleanup r;
  Result<int> opened = open_regular_for_reading(path, FileUse::open);
  if (!opened) return fail(opened.error());
  r.src.fd = *opened;
  return decode_guarded(r, path);
}

Result<DecodedAudio> audio_open_capped(const std::filesystem::path& path, double max_seconds) {
  silence_ffmpeg();
  Cleanup r;
  Result<int> opened = open_regular_for_reading(path, FileUse::open);
  if (!opened) return fail(opened.error());
  r.src.fd = *opened;
  return decode_guarded(r, path, false, max_seconds);
}

std::optional<std::string> audio_probe(const std::filesystem::path& path) {
  silence_ffmpeg();
  Cleanup r;
  Result<int> opened = open_regular_for_reading(path, FileUse::open);
  if (!opened) return opened.error();
  r.src.fd = *opened;
  auto found = decode_guarded(r, path, true);
  if (!found) return found.error();
  return std::nullopt;
}

Result<DecodedAudio> audio_open_memory(std::span<const uint8_t> bytes, const std::filesystem::path& name) {
  silence_ffmpeg();
  Cleanup r;
  r.src.memory = bytes;
  return decode_guarded(r, name);
}

std::vector<std::vector<float>> audio_decode(std::vector<std::vector<float>> channels, double from_rate,
                                             double to_rate) {
  return resample_channels(std::move(channels), from_rate, to_rate);
}

}  // namespace vq
