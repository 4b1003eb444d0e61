// Reading whole audio files into float channels, and converting channels between sample rates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/result.h"

namespace vq {

// One or two equal-length float channels (nominal range -1..1) at the rate they were decoded at.
struct DecodedAudio {
  std::vector<std::vector<float>> channels;  // channel 0 left (or only), channel 1 right
  double sample_rate = 0.0;                  // Hz
  uint32_t file_channels = 0;                // the file's own channel count, before the cut to two
  bool cut_short = false;  // a WAV data chunk ends before the length it declares (read as far as it goes)
};

// Decodes the whole file at its own rate: WAV, AIFF/AIFF-C, CAF, FLAC, MPEG audio, ADTS AAC, MP4/M4A,
// Ogg, Matroska/WebM with PCM, ADPCM, FLAC, MPEG audio, AAC, Vorbis or ALAC; the content decides, the
// extension is only a hint. Files with more than two channels keep their first two. A float file's NaN
// and infinite samples read as 0 (a render that blew up for one sample), whoever decodes it.
// Any thread, re-entrant; allocates.
Result<DecodedAudio> audio_open(const std::filesystem::path& path);

// Streams outside these rates are refused with a sentence naming the file and its rate: a header that
// lies about its rate would otherwise be stretched to thousands of times its length by the resampling.
inline constexpr double kAudioLowestRate = 1000.0;     // Hz
inline constexpr double kAudioHighestRate = 768000.0;  // Hz

// audio_open that stops decoding once the file holds more than `max_seconds` at its own rate and then
// fails with kAudioTooLong, so a long file never fills the memory. A length in seconds is the same at
// every rate: channels that pass the cap stay within max_seconds * to_rate frames when audio_decode
// converts them, so a caller's limit after resampling is met before anything is allocated for it.
// Any thread, re-entrant; allocates.
inline constexpr std::string_view kAudioTooLong = "the file is longer than the limit";
// What a decoding that runs out of memory fails with.
inline constexpr std::string_view kAudioNoMemory = "not enough memory to open this audio file";
Result<DecodedAudio> audio_open_capped(const std::filesystem::path& path, double max_seconds);

// The same probing and accepted lists as audio_open, without decoding: none when the file opens as
// audio, else audio_open's sentence (it cannot open, has no accepted container, no audio track or no
// decoder). Whether it decodes to samples is left to the decoding. Any thread, re-entrant.
std::optional<std::string> audio_probe(const std::filesystem::path& path);

// The same probing, accepted list and decoding for a file already in memory; `name` serves only as the
// extension hint. Any thread, re-entrant; allocates.
Result<DecodedAudio> audio_open_memory(std::span<const uint8_t> bytes, const std::filesystem::path& name);

// Converts channels from one rate to the other with the fixed windowed-sinc resampler; every output
// channel is round(n * to_rate / from_rate) frames long (n = length of channel 0). Rates closer than
// 0.5 Hz hand the input back untouched (same vectors). Any thread; allocates.
std::vector<std::vector<float>> audio_decode(std::vector<std::vector<float>> channels, double from_rate,
                                             double to_rate);

}  // namespace vq
