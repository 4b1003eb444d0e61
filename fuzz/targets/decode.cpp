// The decoder's front door: content probing, the accepted containers and codecs, and decoding, fed
// from memory through FFmpeg's custom I/O. The first byte picks the file name's extension hint.
#include <cmath>

#include "engine/assets/audio_decode.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kNames[] = {"take",     "take.wav",  "take.mp3", "take.flac", "take.ogg",
                                           "take.m4a", "take.aiff", "take.caf", "take.mkv",  "take.txt"};
  const char* name = kNames[data[0] % std::size(kNames)];
  const vq::Result<vq::DecodedAudio> audio = vq::audio_open_memory({data + 1, size - 1}, name);
  if (!audio) return 0;
  FUZZ_CHECK(audio->channels.size() == 1 || audio->channels.size() == 2);
  FUZZ_CHECK(!audio->channels[0].empty());
  FUZZ_CHECK(audio->channels.back().size() == audio->channels[0].size());
  FUZZ_CHECK(audio->sample_rate > 0.0 && std::isfinite(audio->sample_rate));
  return 0;
}
