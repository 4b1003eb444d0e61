// The split job's thread body.
#include "engine/thessel/split_run.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "engine/assets/resampler.h"
#include "engine/assets/wav_writer.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "platform/threads.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr double kLongestSeconds = 900.0;

std::optional<std::string> start_detached(std::function<void()> body) {
  try {
    start_named_detached("thessel-split", std::move(body));
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string(e.code().message());
  }
}

std::string song_name_of(const std::string& path) {
  const fs::path p(path);
  if (!p.has_filename()) return "Song";
  return to_valid_utf8(p.stem().string());  // ".wav" keeps its only dot
}

// The recorded range of both channels, read once the audio thread has stopped writing.
std::vector<std::vector<float>> copy_recording(SplitJob& job, uint64_t first, uint64_t end) {
  std::vector<std::vector<float>> out(2);
  std::lock_guard lock(job.recording_lock);  // a new take silences the last one under it
  const ThesselRecording* rec = job.recording.load(std::memory_order_acquire);
  if (rec == nullptr) return out;
  const uint64_t e = std::min(end, rec->length);
  const uint64_t from = std::min(first, e);
  for (size_t c = 0; c < 2; ++c) {
    const std::atomic<float>* src = c == 0 ? rec->left.get() : rec->right.get();
    out[c].resize(static_cast<size_t>(e - from));
    for (uint64_t i = from; i < e; ++i) out[c][i - from] = src[i].load(std::memory_order_relaxed);
  }
  return out;
}

// The first split of a new instance starts before its device, rebuilt with the new record, has linked
// and told the record its rate: wait a moment for it rather than write stems at another rate.
double device_rate(const SplitJob& job) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!(job.rate.load() > 0.0) && !job.cancel.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return split_job_rate(job);
}

// The parts of the job that can fail; the result or the sentence.
Result<StemSet> run(SplitInput& in, const StemSplitter& splitter) {
  SplitJob& job = *in.record;
  double rate = 0.0;
  std::vector<std::vector<float>> audio;
  std::string name, source;
  uint64_t start = 0;
  if (in.file) {
    set_stage(job, "reading the file", 0.0);
    // A little past the longest song, so the length check below still decides at the device's rate.
    Result<DecodedAudio> decoded = audio_open_capped(*in.file, kLongestSeconds + 1.0);
    if (!decoded) {
      if (decoded.error() == kAudioTooLong) return fail("that is longer than 15 minutes");
      return fail(decoded.error());
    }
    rate = device_rate(job);
    audio = resample_channels(std::move(decoded->channels), decoded->sample_rate, rate);
    name = in.name ? *in.name : song_name_of(*in.file);
    source = "file";
  } else {
    const uint64_t first = job.rec_first.load(), end = job.rec_end.load();
    if (!(first < end)) return fail(nothing_recorded_text(job));
    rate = split_job_rate(job);
    split_job_disarm(job);
    const uint64_t from = job.rec_first.load();
    audio = copy_recording(job, from, job.rec_end.load());
    name = in.name ? *in.name : "Captured";
    source = "capture";
    start = from;
    // A take made before the host changed its rate is brought to the device's rate, and so is its place.
    const double made_at = job.rec_rate.load();
    if (made_at > 0.0 && std::fabs(made_at - rate) >= 0.5) {
      audio = resample_channels(std::move(audio), made_at, rate);
      start = static_cast<uint64_t>(std::llround(static_cast<double>(from) * rate / made_at));
    }
  }

  const uint64_t n = audio.empty() ? 0 : audio[0].size();
  const double half = 0.5 * rate;
  if (n < (half > 0.0 ? static_cast<uint64_t>(half) : 0))
    return fail("that is too short to split (under half a second)");
  if (static_cast<double>(n) / rate > kLongestSeconds) return fail("that is longer than 15 minutes");

  set_stage(job, "getting the stem splitter", 0.0);
  Result<std::shared_ptr<const StemModel>> model =
      splitter.model([&job](std::string_view stage, double f) { set_stage(job, stage, f); }, job.cancel);
  if (job.cancel.load()) return fail("cancelled");
  if (!model) return fail(model.error());

  set_stage(job, "splitting", 0.0);
  audio.resize(std::min<size_t>(audio.size(), 2));
  const std::vector<std::vector<float>> at_44k = resample_channels(std::move(audio), rate, kStemRate);
  std::atomic<uint32_t> counter{0};
  std::atomic<bool> finished{false};
  std::optional<Result<Stems>> outcome;
  try {
    std::thread splitting([&] {
      name_current_thread("thessel-split");
      try {
        outcome.emplace(splitter.separate(*model, at_44k, counter, job.cancel));
      } catch (...) {
        outcome.reset();
      }
      finished.store(true);
    });
    while (!finished.load()) {
      set_stage(job, "splitting", counter.load() / 1000.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    splitting.join();
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  if (!outcome) return fail("the splitter stopped unexpectedly");
  if (!*outcome) return fail(outcome->error());
  if (job.cancel.load()) return fail("cancelled");

  set_stage(job, "finishing", 0.98);
  Stems stems = fit_stems(std::move(outcome->value()), rate, n);
  outcome.reset();

  set_stage(job, "saving the stems", 0.99);
  const std::string safe = thessel_file_name(name);
  const auto stem_path = [&](const fs::path& in, size_t k) {
    return in / (safe + " - " + std::string(kStemNames[k]) + ".wav");
  };
  // A folder of its own: the stems of an earlier split of the song are named by saved states (the
  // host's undo, a project saved then, a duplicated track), and written over they played this split.
  fs::path folder;
  for (int copy = 1;; ++copy) {
    if (copy == 1000) return fail("there are 999 splits of " + safe + " already; move some of them away");
    folder = thessel_stems_dir() / (safe + " " + job.id + (copy > 1 ? " " + std::to_string(copy) : ""));
    std::error_code taken;
    bool used = false;
    for (size_t k = 0; k < kStemCount && !used; ++k) used = fs::exists(stem_path(folder, k), taken);
    if (!used) break;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot make " + folder.string() + ": " + ec.message());
  StemSet set;
  for (size_t k = 0; k < kStemCount && k < stems.size(); ++k) {
    const fs::path path = stem_path(folder, k);
    // The writer itself writes beside the place and renames, so a broken stem never has the real name.
    if (auto err = wav_write(path, stems[k], rate)) return fail(*err);
    set.files.push_back(path.string());
  }

  std::shared_ptr<StemBank> bank = stem_bank_build(stems, rate, start);
  bank->files = set.files;
  {
    // The split's stems become the latest request, so a stem load still running cannot replace them.
    std::lock_guard lock(job.load_lock);
    job.load_request = std::make_pair(set.files, rate);
    (void)publish_stems(job, std::move(bank));
  }
  set.id = job.id;
  set.name = name;
  set.source = source;
  set.start = start;
  set.sr = rate;
  set.frames = n;
  return set;
}

}  // namespace

const StemSplitter& default_stem_splitter() {
  static const StemSplitter s{
      [](const StemModelProgress& progress, const std::atomic<bool>& cancel) {
        return get_stem_model(progress, &cancel);
      },
      [](const std::shared_ptr<const StemModel>& model, const std::vector<std::vector<float>>& audio,
         std::atomic<uint32_t>& progress,
         const std::atomic<bool>& cancel) { return separate_stems(model, audio, progress, cancel); },
      start_detached};
  return s;
}

void set_stage(SplitJob& record, std::string_view stage, double progress) {
  std::lock_guard lock(record.status_lock);
  if (record.stage != stage) record.stage = stage;
  record.progress = progress;
}

void split_job(SplitInput input) {
  const StemSplitter& splitter = input.splitter != nullptr ? *input.splitter : default_stem_splitter();
  std::optional<Result<StemSet>> outcome;
  try {
    outcome.emplace(run(input, splitter));
  } catch (...) {
    outcome.emplace(fail("the splitter stopped unexpectedly"));
  }
  SplitJob& job = *input.record;
  {
    std::lock_guard lock(job.status_lock);
    job.running = false;
    job.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - input.started).count();
    if (*outcome) {
      job.result = std::move(outcome->value());
      job.stage = "done";
      job.progress = 1.0;
    } else {
      job.error = outcome->error();
      job.stage = "stopped";
    }
  }
  if (*outcome) thessel_landing_counter().fetch_add(1);
}

Stems fit_stems(Stems stems, double rate, uint64_t frames) {
  for (auto& stem : stems) {
    stem = resample_channels(std::move(stem), kStemRate, rate);
    for (auto& ch : stem) ch.resize(static_cast<size_t>(frames), 0.0f);
  }
  return stems;
}

fs::path thessel_stems_dir() {
  if (const char* env = std::getenv("VELQUOR_THESSEL_DIR")) return env;
  if (auto music = music_dir_as_text()) return *music / "Velquor" / "Thessel";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "Velquor" / "Thessel";
}

std::string thessel_file_name(std::string_view name) {
  std::string replaced;
  for (size_t i = 0; i < name.size();) {
    const Utf8Char c = decode_utf8(name, i);
    const bool keep = c.valid && (is_unicode_alphanumeric(c.cp) || c.cp == U' ' || c.cp == U'-' ||
                                  c.cp == U'_' || c.cp == U'(' || c.cp == U')');
    if (keep) {
      replaced.append(name.substr(i, c.length));
    } else {
      replaced += '_';
    }
    i += c.length;
  }
  const std::string_view trimmed = trim_white_space(replaced);
  if (trimmed.empty()) return "Song";
  size_t bytes = 0;
  for (int count = 0; count < 60 && bytes < trimmed.size(); ++count)
    bytes += decode_utf8(trimmed, bytes).length;
  return std::string(trimmed.substr(0, bytes));
}

}  // namespace vq
