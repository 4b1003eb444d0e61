// libFLAC's stream decoder over positioned reads, its frames appended as float channels.
#include "engine/assets/flac_reader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vq {

namespace {

// Decodes a native FLAC stream by letting libFLAC pull bytes and push frames through callbacks
// that share one Reading. flac_decode_native sets up that state on its stack, runs the decoder to
// the end and then picks the result from what the callbacks recorded. Reading and seeking move the
// position `at`, while on_write appends the samples of each frame to `out`. The flags carry the
// reason for a stop back to flac_decode_native, since a callback's status code alone does not tell
// it.
struct Reading {
  const ReadAt* read_at = nullptr;
  int64_t size = 0;
  int64_t at = 0;
  double max_seconds = 0.0;
  DecodedAudio out;
  bool too_long = false;
  bool read_failed = false;
  bool has_status = false;
  FLAC__StreamDecoderErrorStatus status = FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC;
};

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                      void* data) {
  auto& r = *static_cast<Reading*>(data);
  // A request for no bytes could otherwise read 0 and pass for the end of the stream.
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  const int64_t n = (*r.read_at)(r.at, buffer, *bytes);
  if (n < 0) {
    r.read_failed = true;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  *bytes = static_cast<size_t>(n);
  // A short read is fine: `at` moves by what arrived and libFLAC asks again for the rest.
  r.at += n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus on_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
  auto& r = *static_cast<Reading*>(data);
  // Compared unsigned, before the cast, so a huge offset cannot turn negative; an offset equal to
  // the size is allowed.
  if (offset > static_cast<FLAC__uint64>(r.size)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  r.at = static_cast<int64_t>(offset);
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<FLAC__uint64>(static_cast<Reading*>(data)->at);
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus on_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
  *length = static_cast<FLAC__uint64>(static_cast<Reading*>(data)->size);
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool on_eof(const FLAC__StreamDecoder*, void* data) {
  const auto& r = *static_cast<Reading*>(data);
  return r.at >= r.size;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
  auto& r = *static_cast<Reading*>(data);
  const uint32_t channels = frame->header.channels;
  const uint32_t bits = frame->header.bits_per_sample;
  // Keeps the shift by bits - 1 below within 0..31.
  if (channels == 0 || bits == 0 || bits > 32) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  // The first frame fixes the output's channel count: six channels give file_channels 6 and two
  // vectors. A later frame with fewer channels repeats its last one, so the vectors stay equally
  // long.
  if (r.out.channels.empty()) {
    r.out.file_channels = channels;
    r.out.channels.resize(std::min<uint32_t>(channels, 2));
  }
  // A frame without a rate keeps the previous one, at first the 44100 set by flac_decode_native.
  if (frame->header.sample_rate > 0) r.out.sample_rate = frame->header.sample_rate;
  // Integer full scale at +-1.0, as FFmpeg's decoder gives the lower depths (left-aligned in 32 bits).
  const double scale = 1.0 / static_cast<double>(uint64_t{1} << (bits - 1));
  const size_t n = frame->header.blocksize;
  for (size_t c = 0; c < r.out.channels.size(); ++c) {
    const FLAC__int32* src = buffer[std::min<size_t>(c, channels - 1)];
    std::vector<float>& dst = r.out.channels[c];
    const size_t at = dst.size();
    dst.resize(at + n);
    // At 16 bits the scale is 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5. The product
    // is formed in double because a 32-bit sample can exceed float's precision; it is rounded
    // once, at the end.
    for (size_t i = 0; i < n; ++i) dst[at + i] = static_cast<float>(static_cast<double>(src[i]) * scale);
  }
  // Checked after the append, so `out` may overshoot by one block. With 10 seconds at 48000 Hz,
  // 480000 frames pass and 480001 stop the decoding.
  if (r.max_seconds > 0.0 &&
      static_cast<double>(r.out.channels[0].size()) > r.max_seconds * r.out.sample_rate) {
    r.too_long = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto& r = *static_cast<Reading*>(data);
  // Keeps the first error, as later ones may merely follow from it.
  if (!r.has_status) r.status = status;
  r.has_status = true;
}

std::string cause_of(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      return "the stream lost its frame sync";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      return "a frame header is damaged";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      return "a frame fails its checksum";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
      return "the stream uses a coding the decoder does not know";
    default:
      return "the stream is damaged";
  }
}

struct DecoderFree {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

Result<DecodedAudio> flac_decode_native(const ReadAt& read_at, int64_t size, double max_seconds) {
  const std::unique_ptr<FLAC__StreamDecoder, DecoderFree> decoder(FLAC__stream_decoder_new());
  if (!decoder) return fail("the decoder could not start (out of memory)");
  Reading r;
  r.read_at = &read_at;
  r.size = size;
  r.max_seconds = max_seconds;
  r.out.sample_rate = 44100.0;
  if (FLAC__stream_decoder_init_stream(decoder.get(), on_read, on_seek, on_tell, on_length, on_eof, on_write,
                                       nullptr, on_error, &r) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return fail("the decoder could not start");
  const bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) != 0;
  // Ends the decoding while `r` still exists: it is declared after `decoder` and so destroyed
  // before it.
  FLAC__stream_decoder_finish(decoder.get());
  // Tested first, because `out` already holds samples when the limit stops the decoding.
  if (r.too_long) return fail(std::string(kAudioTooLong));
  // Samples decoded before a read or stream error still count as a result; the causes below are
  // told only when there are none.
  if (!r.out.channels.empty() && !r.out.channels[0].empty()) return std::move(r.out);
  if (r.read_failed) return fail("the file could not be read");
  if (r.has_status) return fail(cause_of(r.status));
  return fail(ran ? "the stream holds no audio frames" : "the stream's metadata is damaged");
}

}  // namespace vq
