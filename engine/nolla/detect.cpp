// Preparing audio for the note network and the detection jobs.
#include "engine/nolla/detect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_writer.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/util/unique_id.h"

namespace vq {

namespace {

std::string path_text(const std::filesystem::path& p) { return p.string(); }

// The shared last step of all three jobs. The network reads the audio by reference first; only
// then is the buffer moved into the result, so the two steps cannot be swapped.
Result<DetectionResult> analysed(std::vector<float> audio, JobProgress& progress, std::string source,
                                 std::optional<Take> take) {
  Result<NoteActivations> run = note_net_run(audio, detection_workers(), progress);
  // After a requested stop the network's own error is replaced by the fixed word "stopped".
  if (!run) return fail(progress.stop.load() ? "stopped" : run.error());
  DetectionResult r;
  r.source = std::move(source);
  r.take = std::move(take);
  r.audio = std::make_shared<const std::vector<float>>(std::move(audio));
  r.activations = std::make_shared<const NoteActivations>(std::move(*run));
  return r;
}

// A job answers with a sentence whatever goes wrong inside it.
template <typename F>
Result<DetectionResult> guarded(F&& body) {
  // nolla_handoff runs its job on a detached thread, where an exception that got out would end the
  // whole process through std::terminate.
  try {
    return body();
  } catch (const std::exception& e) {
    return fail("Note detection failed: " + exception_sentence(e) + ".");
  } catch (...) {
    return fail("Note detection failed.");
  }
}

}  // namespace

std::filesystem::path nolla_dir() {
  if (const char* env = std::getenv("VELQUOR_NOLLA_DIR")) return env;
  if (auto music = music_dir_as_text()) return *music / "Velquor" / "Nolla";
  std::error_code ec;
  // The overload with an error code does not throw for a failed lookup; it returns an empty path.
  return std::filesystem::current_path(ec);
}

std::vector<float> to_mono_22050(const std::vector<std::vector<float>>& channels, double rate) {
  if (channels.empty() || channels[0].empty()) return {};
  size_t len = channels[0].size();
  // Channels may differ in length; stopping at the shortest keeps c[i] below within bounds.
  for (const auto& c : channels) len = std::min(len, c.size());
  std::vector<float> mono(len, 0.0f);
  // An average rather than a sum, so the mix cannot exceed the loudest channel: 0.5 and 0.3 give
  // 0.4.
  const float scale = 1.0f / static_cast<float>(channels.size());
  for (size_t i = 0; i < len; ++i) {
    float sum = 0.0f;
    for (const auto& c : channels) sum += c[i];
    mono[i] = scale * sum;
  }
  std::vector<std::vector<float>> one;
  one.push_back(std::move(mono));
  std::vector<std::vector<float>> out = audio_decode(std::move(one), rate, kNoteNetRate);
  return out.empty() ? std::vector<float>{} : std::move(out[0]);
}

Result<std::vector<float>> load_audio_for_notes(const std::filesystem::path& path) {
  // Decoding stops a little past the limit, so the sentence below still decides and a long file never
  // fills the memory.
  Result<DecodedAudio> decoded = audio_open_capped(path, kNollaLongestSeconds + 60.0);
  if (!decoded && decoded.error() == kAudioTooLong)
    return fail("That audio is longer than 31 minutes; notes are found in at most 30 minutes at a time.");
  if (!decoded) return fail(decoded.error());
  // Written as a negated `>` so that a NaN rate gives 0 seconds as well, and a zero rate is never
  // divided by.
  const double seconds = decoded->channels.empty() || !(decoded->sample_rate > 0.0)
                             ? 0.0
                             : static_cast<double>(decoded->channels[0].size()) / decoded->sample_rate;
  // 1834.7 s is reported as 30 min 34 s, the fraction being cut off.
  if (seconds > kNollaLongestSeconds)
    return fail("That audio is " + std::to_string(static_cast<int>(seconds) / 60) + " min " +
                std::to_string(static_cast<int>(seconds) % 60) +
                " s long; notes are found in at most 30 minutes at a time.");
  return to_mono_22050(decoded->channels, decoded->sample_rate);
}

uint32_t detection_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 2u : std::min(n, 6u);
}

std::string take_bar_name(double start, double bpm, uint8_t num, uint8_t den) {
  // Zero parts count as 1, and the tempo is held to at least 1 below, so the bar length stays
  // above zero.
  const double n = num == 0 ? 1.0 : num, d = den == 0 ? 1.0 : den;
  // Beats are quarter notes, scaled by 4 / d. At 120 bpm a 4/4 bar lasts 2 s and a 6/8 bar 1.5 s,
  // so a 4/4 take starting at 5 s gets floor(2.5) + 1 = bar 3.
  const double bar_len = n * (60.0 / std::max(bpm, 1.0)) * 4.0 / d;
  const double bar = std::floor(start / bar_len) + 1.0;
  // Casting an infinite or NaN value to an integer is undefined, so such a start shows bar 1.
  const long long shown = std::isfinite(bar) ? static_cast<long long>(bar) : 1;
  return "Take at bar " + std::to_string(shown);
}

Result<DetectionResult> detect_file_job(const std::filesystem::path& path, const std::string& name,
                                        JobProgress& progress, double bpm, uint8_t num, uint8_t den) {
  return guarded([&]() -> Result<DetectionResult> {
    const FileStamp stamp = file_stamp(path);
    Result<std::vector<float>> audio = load_audio_for_notes(path);
    if (!audio) return fail(audio.error());
    // 2205 samples are 0.1 s at 22,050 Hz, counted after resampling, so the limit is the same for
    // every file rate.
    if (audio->size() < 2205) return fail("that file is too short to hold notes");
    Take t;
    t.kind = "file";
    t.name = name;
    t.wav = path_text(path);
    t.bpm = bpm;
    t.num = num;
    t.den = den;
    // Measured here because the next call moves the audio away.
    t.len_s = static_cast<double>(audio->size()) / kNoteNetRate;
    Result<DetectionResult> r = analysed(std::move(*audio), progress, path_text(path), std::move(t));
    if (r) r->source_stamp = stamp;
    return r;
  });
}

Result<DetectionResult> detect_recording_job(const std::filesystem::path& path, const std::string& source,
                                             JobProgress& progress) {
  return guarded([&]() -> Result<DetectionResult> {
    const FileStamp stamp = file_stamp(path);
    Result<std::vector<float>> audio = load_audio_for_notes(path);
    if (!audio) return fail(audio.error());
    // The source is stored as given and may differ from the path that was read. With no take, the
    // result carries only the audio and its activations.
    Result<DetectionResult> r = analysed(std::move(*audio), progress, source, std::nullopt);
    if (r) r->source_stamp = stamp;
    return r;
  });
}

// The WAV is written before any analysis, so a later failure still leaves the recording on disk. A
// failure before on_disk runs leaves wav_written false, and nolla_land then keeps the capture in
// memory.
Result<DetectionResult> detect_take_job(std::vector<float> samples, double rate, JobProgress& progress,
                                        double bpm, double start, uint8_t num, uint8_t den,
                                        const std::function<void()>& on_disk) {
  return guarded([&]() -> Result<DetectionResult> {
    const std::filesystem::path folder = nolla_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that already exists is no error for create_directories; ec is set only when it
    // cannot be made.
    if (ec) return fail("cannot make " + folder.string() + ": " + ec.message());
    const std::filesystem::path wav = folder / (unique_id("take") + ".wav");
    std::vector<std::vector<float>> channels;
    channels.push_back(std::move(samples));
    if (auto err = wav_write(wav, channels, rate)) return fail(*err);
    // The callback is optional, and calling an empty std::function would throw.
    if (on_disk) on_disk();
    std::vector<float> audio = to_mono_22050(channels, rate);
    // Frees the full-rate samples before the network runs; ten minutes at 48000 Hz are about 115
    // MB of floats.
    channels.clear();
    Take t;
    t.kind = "capture";
    t.name = take_bar_name(start, bpm, num, den);
    t.wav = path_text(wav);
    t.start = start;
    t.bpm = bpm;
    t.num = num;
    t.den = den;
    t.len_s = static_cast<double>(audio.size()) / kNoteNetRate;
    // The source is the same text as the take's wav, which ties the activations to that file.
    return analysed(std::move(audio), progress, path_text(wav), std::move(t));
  });
}

}  // namespace vq
