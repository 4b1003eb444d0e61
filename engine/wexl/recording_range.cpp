// Taking a range of an audio file as a Wexl recording and writing it as a WAV of its own.
#include "engine/wexl/recording_range.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_writer.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/util/unique_id.h"
#include "engine/wexl/wexl_source.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

std::string display_name(const std::string& path) {
  const fs::path p(path);
  if (!p.has_filename()) return "Audio";
  const std::string stem = p.stem().string();  // ".wav" keeps its only dot
  if (stem.empty() || !is_valid_utf8(stem)) return "Audio";
  return stem;
}

}  // namespace

Result<AudioRange> load_audio_range(const std::string& path, const Json& args) {
  Result<DecodedAudio> decoded = audio_open_capped(path, kWexlLongestFileSeconds);
  if (!decoded && decoded.error() == kAudioTooLong)
    return fail("that file is longer than 30 minutes: cut a shorter piece of it to take a range from");
  if (!decoded) return fail(decoded.error());
  DecodedAudio& audio = *decoded;
  if (audio.channels.empty() || audio.channels[0].empty() || !(audio.sample_rate > 0.0))
    return fail("that file has no audio");
  const double rate = audio.sample_rate;
  double length = static_cast<double>(audio.channels[0].size()) / rate;
  double start = 0.0;
  if (args.is_object()) {
    if (const auto it = args.find("start"); it != args.end() && it->is_number())
      start = std::max(it->get<double>(), 0.0);
    if (const auto it = args.find("end"); it != args.end() && it->is_number())
      length = std::min(length, it->get<double>());
  }
  const double stop = std::min(start + kWexlLongestSeconds, length);
  // Written so that a NaN bound refuses the range too.
  if (!(start + 0.1 < stop)) return fail("that range of the file is empty");

  AudioRange range;
  range.rate = rate;
  range.name = display_name(path);
  const size_t from = static_cast<size_t>(start * rate);
  for (size_t c = 0; c < std::min<size_t>(audio.channels.size(), 2); ++c) {
    std::vector<float>& ch = audio.channels[c];
    const size_t to = std::min(static_cast<size_t>(stop * rate), ch.size());
    const size_t lo = std::min(from, to);
    range.channels.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(lo),
                                ch.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return range;
}

std::vector<float> mix_to_mono(const std::vector<std::vector<float>>& channels) {
  if (channels.empty()) return {};
  if (channels.size() == 1) return channels[0];
  const size_t n = std::min(channels[0].size(), channels[1].size());
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = (channels[0][i] + channels[1][i]) * 0.5f;
  return out;
}

fs::path wexls_dir() {
  if (const char* env = std::getenv("VELQUOR_WEXLS_DIR")) return env;
  if (auto music = music_dir_as_text()) return *music / "Velquor" / "Wexls";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "Velquor" / "Wexls";
}

std::string clean_recording_name(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const Utf8Char c = decode_utf8(name, i);
    if (c.valid && (c.cp == U'-' || is_unicode_alphanumeric(c.cp))) {
      out.append(name, i, c.length);
    } else {
      out += '_';
    }
    i += c.length;
  }
  const size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

constexpr size_t kRecordingNameBytes = 200;

Result<std::string> save_wexl_recording(std::vector<std::vector<float>> channels, double rate,
                                        const std::string& name) {
  const fs::path folder = wexls_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot make " + folder.string() + ": " + ec.message());

  // Cut to whole characters of at most 200 bytes: with the id, the extension and the writer's hidden
  // temporary name around it, it still fits the 255 bytes a file system allows a name.
  std::string clean = clean_recording_name(name);
  if (clean.size() > kRecordingNameBytes) {
    size_t cut = 0;
    for (size_t i = 0; i < clean.size();) {
      const size_t next = i + decode_utf8(clean, i).length;
      if (next > kRecordingNameBytes) break;
      cut = i = next;
    }
    clean.resize(cut);
  }
  fs::path path;
  do {  // a fresh id never lands on a recording already kept
    path = folder / (clean + "_" + unique_id("wexl") + ".wav");
  } while (fs::exists(path, ec));

  float peak = 0.0f;
  for (const auto& ch : channels) {
    for (float v : ch) peak = std::max(peak, std::fabs(v));
  }
  if (peak > 1e-5f) {
    const float gain = 0.89f / peak;
    for (auto& ch : channels) {
      for (float& v : ch) v *= gain;
    }
  }

  // The writer fills a hidden name beside it and renames it in whole: a failed write leaves nothing.
  if (auto error = wav_write(path, channels, rate)) return fail(*error);
  const std::string text = to_valid_utf8(path.string());
  Result<WexlSourcePtr> loaded = wexl_source_load(text);
  if (!loaded) return fail(loaded.error());
  return text;
}

}  // namespace vq
