// Decoding and resampling speed. Targets: a 3-minute stereo file decodes at 200x real time or faster;
// the resampler runs at 100x real time per channel or faster. Read the "x_realtime" counters.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/assets/resampler.h"

// Measures whole-file decoding for five formats and sample-rate conversion for four rate pairs.
// The decode cases share one path: ffmpeg is spawned to synthesise an encoded file in a temporary
// folder, later calls reuse that file, and the timed loop opens and decodes it again on each pass.
// The resampling case needs no file and converts a sine held in memory. Both report audio seconds
// per second of wall time.
extern char** environ;

namespace {

constexpr double kSeconds = 180.0;

// Starts args[0], looked up on PATH, and waits for it; true means it started and exited normally
// with status 0. args must not be empty. argv borrows the strings' buffers, which stay valid
// because args outlives the call, and the closing null marks the end of the list.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fixtures' folder, made on first use and removed at exit.
struct FixtureDir {
  std::filesystem::path path;
  FixtureDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and path is
    // taken from it afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vq-decode-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~FixtureDir() {
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor run at exit.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& fixture_dir() {
  // Built on the first call and destroyed at normal program exit, so the folder lasts across all
  // the decode cases.
  static const FixtureDir dir;
  return dir.path;
}

// Three minutes of two different tones with a little noise, made once per process.

std::filesystem::path fixture(const std::string& name, const std::vector<std::string>& codec) {
  const auto path = fixture_dir() / name;
  // The library may call a benchmark function several times while it settles on an iteration
  // count; this check spares a new encode each time.
  if (std::filesystem::exists(path)) return path;
  std::vector<std::string> args = {
      "ffmpeg",
      "-nostdin",
      "-hide_banner",
      "-loglevel",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "aevalsrc=0.4*sin(2*PI*440*t)+0.05*random(0)|0.4*sin(2*PI*660*t)+0.05*random(1):s=44100:d=" +
          std::to_string(static_cast<int>(kSeconds))};
  // The codec options must come after the input and before the output path, since ffmpeg applies
  // options to the next file named.
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path.string());
  // An empty path is the failure signal that decode_file turns into a skipped case.
  return run(args) ? path : std::filesystem::path();
}

void decode_file(benchmark::State& state, const std::string& name, const std::vector<std::string>& codec) {
  const auto path = fixture(name, codec);
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not write the fixture");
    return;
  }
  double audio_seconds = 0.0;
  for (auto _ : state) {
    auto r = vq::audio_open(path);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    // Taken from the decoded data, not from kSeconds, so the rate counts what the decoder really
    // delivered. Each pass decodes the same file, so one length times the iterations gives the
    // total.
    audio_seconds = static_cast<double>(r->channels[0].size()) / r->sample_rate;
    benchmark::DoNotOptimize(r->channels[0].data());
  }
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_DecodeWav16(benchmark::State& s) { decode_file(s, "song.wav", {"-c:a", "pcm_s16le"}); }
void BM_DecodeFlac(benchmark::State& s) { decode_file(s, "song.flac", {"-c:a", "flac"}); }
void BM_DecodeMp3(benchmark::State& s) { decode_file(s, "song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}); }
void BM_DecodeAac(benchmark::State& s) { decode_file(s, "song.m4a", {"-c:a", "aac", "-b:a", "192k"}); }
void BM_DecodeVorbis(benchmark::State& s) { decode_file(s, "song.ogg", {"-c:a", "libvorbis"}); }
// UseRealTime makes the rate divide by wall time, so work done on other threads would still count
// through the time it takes.
BENCHMARK(BM_DecodeWav16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAac)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeVorbis)->Unit(benchmark::kMillisecond)->UseRealTime();

// One channel of 30 s; x_realtime is seconds of one channel converted per second.
void BM_Resample(benchmark::State& state) {
  const double from = static_cast<double>(state.range(0));
  const double to = static_cast<double>(state.range(1));
  // The input length follows the source rate: 30 s at 44100 is 1323000 samples.
  const size_t n = static_cast<size_t>(30.0 * from);
  std::vector<std::vector<float>> in(1, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) in[0][i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
  for (auto _ : state) {
    auto out = vq::audio_decode(in, from, to);
    benchmark::DoNotOptimize(out[0].data());
  }
  // Each pass counts as 30 s whatever the rates: 10 passes in 1.5 s read as 200.
  state.counters["x_realtime"] =
      benchmark::Counter(30.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Each pair is source rate, then target rate, read through range(0) and range(1).
BENCHMARK(BM_Resample)
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Args({48000, 22050})
    ->Args({96000, 48000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
