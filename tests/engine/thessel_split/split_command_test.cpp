// A split through the thessel commands with the trained model: a garbage model file and too short a
// song are refused with their sentences, and a 10 s bass-and-drums mix gives four 24-bit stems of the
// song's length in the record's folder, with the bass and the drums mostly in their own stems. The
// garbage model comes first: the model cache keeps the first good model for the life of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "engine/assets/audio_decode.h"
#include "engine/assets/wav_writer.h"
#include "engine/commands/dispatch.h"
#include "engine/thessel/stem_model.h"
#include "engine/thessel/thessel_commands.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

constexpr double kRate = 44100.0;

Json run(const char* name, DeviceSnapshot& snap, const Json& args = Json::object()) {
  const CommandReply r = dispatch_command(name, args, snap);
  if (r.is_error()) return Json{{"error_reply", r.error_text()}};
  return r.is_value() ? r.json() : Json();
}

// Splits `song` through the commands on a device at 44.1 kHz; the last status reply.
Json split(DeviceSnapshot& snap, const std::filesystem::path& song) {
  run("thessel_status", snap);
  split_job_for_id(stem_set_read(snap.state).id)->rate.store(kRate);
  const Json started = run("thessel_split", snap, Json{{"file", song.string()}});
  EXPECT_EQ(started, Json({{"started", true}})) << started.dump();
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  Json status;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = run("thessel_status", snap);
  } while (status["splitting"] == true && std::chrono::steady_clock::now() < until);
  return status;
}

DeviceSnapshot fresh() {
  DeviceSnapshot s;
  s.kind = "thessel";
  s.label = "thessel";
  return s;
}

TEST(ThesselSplit, AGarbageModelAndTooShortASongAreRefused) {
  test::TempDir dir;
  const test::ScopedEnv stems("VELQUOR_THESSEL_DIR", (dir.path() / "stems").string());
  const std::string garbage(4096, 'x');
  const auto model = dir.write("garbage.bin", garbage);
  const test::ScopedEnv named("VELQUOR_THESSEL_MODEL", model.string());
  const auto song = dir.path() / "song.wav";
  ASSERT_FALSE(wav_write(song, std::vector<std::vector<float>>(2, std::vector<float>(44100, 0.1f)), kRate));
  DeviceSnapshot snap = fresh();
  const Json refused = split(snap, song);
  const auto parsed =
      parse_stem_model(std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(refused["error"], parsed.error());
  EXPECT_EQ(refused["stage"], "stopped");
  EXPECT_EQ(refused["stems"], nullptr);

  const auto short_song = dir.path() / "short.wav";
  ASSERT_FALSE(
      wav_write(short_song, std::vector<std::vector<float>>(1, std::vector<float>(22049, 0.1f)), kRate));
  EXPECT_EQ(split(snap, short_song)["error"], "that is too short to split (under half a second)");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "stems"));
}

struct Mix {
  std::vector<float> bass, drums;
};

// Ten seconds at 120 BPM: a bass line of saw-like notes and a kit of kick, snare and hats.
Mix bass_and_drums() {
  const size_t n = static_cast<size_t>(kRate * 10);
  Mix m{std::vector<float>(n), std::vector<float>(n)};
  const double notes[] = {41.2, 41.2, 55.0, 49.0, 36.7, 36.7, 49.0, 55.0};
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> white(-1.0f, 1.0f);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double beat = std::fmod(t, 0.5);  // quarter notes
    const double f = notes[static_cast<size_t>(t / 0.5) % 8];
    phase += f / kRate;
    const double saw = 2.0 * (phase - std::floor(phase)) - 1.0;
    m.bass[i] =
        static_cast<float>(0.3 * (saw - 0.5 * std::sin(2.0 * M_PI * phase)) * std::min(1.0, beat * 50.0));
    const bool snare_beat = static_cast<size_t>(t / 0.5) % 2 == 1;
    const double kick = snare_beat
                            ? 0.0
                            : std::sin(2.0 * M_PI * (50.0 * beat + 60.0 * (1 - std::exp(-beat * 30)) / 30)) *
                                  std::exp(-beat * 12.0);
    const double snare = snare_beat ? white(noise) * std::exp(-beat * 25.0) * 0.5 : 0.0;
    const double hat =
        std::fmod(t, 0.25) < 0.03 ? white(noise) * 0.15 * std::exp(-std::fmod(t, 0.25) * 80.0) : 0.0;
    m.drums[i] = static_cast<float>(0.6 * kick + snare + hat);
  }
  return m;
}

double dot(const std::vector<float>& a, const std::vector<float>& b) {
  double s = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) s += static_cast<double>(a[i]) * b[i];
  return s;
}

TEST(ThesselSplit, ABassAndDrumsMixSplitsIntoFourStemsWithEachSourceMostlyInItsOwn) {
  test::TempDir dir;
  const test::ScopedEnv stems("VELQUOR_THESSEL_DIR", (dir.path() / "stems").string());
  const test::ScopedEnv named("VELQUOR_THESSEL_MODEL",
                              std::string(VELQUOR_SOURCE_DIR) + "/models/thessel-1.bin");
  const Mix mix = bass_and_drums();
  std::vector<float> sum(mix.bass.size());
  for (size_t i = 0; i < sum.size(); ++i) sum[i] = mix.bass[i] + mix.drums[i];
  const auto song = dir.path() / "Groove.wav";
  ASSERT_FALSE(wav_write(song, std::vector<std::vector<float>>{sum, sum}, kRate));
  DeviceSnapshot snap = fresh();
  const Json status = split(snap, song);
  ASSERT_EQ(status["error"], nullptr) << status.dump();
  ASSERT_EQ(status["landed"], true);
  const StemSet set = stem_set_read(snap.state);
  ASSERT_EQ(set.files.size(), 4u);
  EXPECT_EQ(set.frames, sum.size());
  std::vector<std::vector<float>> left;
  for (const std::string& file : set.files) {
    const std::filesystem::path p(file);
    EXPECT_EQ(p.parent_path(), dir.path() / "stems" / ("Groove " + set.id));
    const std::string bytes = test::read_file(p);
    ASSERT_GT(bytes.size(), 40u);
    EXPECT_EQ(static_cast<int>(bytes[34]), 24) << file;
    Result<DecodedAudio> back = audio_open(p);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->channels.size(), 2u);
    EXPECT_EQ(back->channels[0].size(), sum.size());
    left.push_back(std::move(back->channels[0]));
  }
  // The share of each source that each stem carries (its projection on the source).
  const double bb = dot(mix.bass, mix.bass), dd = dot(mix.drums, mix.drums);
  double bass_share[4], drum_share[4];
  for (size_t k = 0; k < 4; ++k) {
    bass_share[k] = dot(left[k], mix.bass) / bb;
    drum_share[k] = dot(left[k], mix.drums) / dd;
  }
  EXPECT_GT(bass_share[2], bass_share[0] + bass_share[1] + bass_share[3])
      << bass_share[0] << " " << bass_share[1] << " " << bass_share[2] << " " << bass_share[3];
  EXPECT_GT(drum_share[1], drum_share[0] + drum_share[2] + drum_share[3])
      << drum_share[0] << " " << drum_share[1] << " " << drum_share[2] << " " << drum_share[3];
}

}  // namespace
}  // namespace vq
