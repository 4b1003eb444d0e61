// The velquor-host command run as a separate process: listing, rendering effects and instruments,
// parameter setting by name, state files, and its exit codes.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/flac_writer.h"
#include "engine/assets/wav_reader.h"
#include "engine/assets/wav_writer.h"
#include "engine/kottel/pack_installer.h"
#include "engine/util/sha256.h"
#include "tests/engine/kottel/zip_fixture.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tests/support/small_disk.h"

namespace vq::rows_test {
namespace {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult run_host(const std::vector<std::string>& args, const std::string& cwd = {}) {
  const std::filesystem::path dir = scratch_dir();
  const auto out = dir / "cmd.out";
  const auto err = dir / "cmd.err";
  std::string cmd = cwd.empty() ? "" : "cd " + quoted(cwd) + " && ";
  cmd += quoted(VELQUOR_HOST_EXE);
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
  const int status = std::system(cmd.c_str());
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string clap_file(const char* name) { return std::string(VELQUOR_CLAP_DIR) + "/" + name; }

// Share of the signal's energy at `hz` (1 for a pure tone at that frequency).
double tone_share(const std::vector<float>& x, double hz, double rate) {
  double re = 0.0;
  double im = 0.0;
  double energy = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
    energy += static_cast<double>(x[i]) * x[i];
  }
  if (energy <= 0.0) return 0.0;
  return 2.0 * (re * re + im * im) / (static_cast<double>(x.size()) * energy);
}

TEST(Command, ListsTheDeliverable) {
  const auto r = run_host({"list", clap_file("velquor-pellam.clap")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("1 plug-in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("org.velquor.pellam"), std::string::npos);
  EXPECT_NE(r.out.find("parameters:"), std::string::npos);
  EXPECT_NE(r.out.find("audio inputs: 1"), std::string::npos);
  EXPECT_NE(r.out.find("tail: infinite"), std::string::npos);
  EXPECT_EQ(r.out.find("org.velquor.nolla"), std::string::npos);
}

// A file of the current folder named without a folder is that file, not a library the system looks for;
// what is no file is refused with the reason, where loading it would block on a pipe.
TEST(Command, ListsTheFileItIsGivenAndRefusesWhatIsNoFile) {
  const auto here = run_host({"list", "velquor.clap"}, VELQUOR_CLAP_DIR);
  EXPECT_EQ(here.exit_code, 0) << here.err;
  EXPECT_NE(here.out.find("velquor.clap: 49 plug-ins"), std::string::npos) << here.out;
  const auto dir = std::filesystem::path(scratch_dir());
  const auto pipe = dir / "plugin.clap";
  std::filesystem::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::filesystem::path, const char*> refused[] = {{dir, "it is a folder"},
                                                                   {pipe, "it is a named pipe"}};
  for (const auto& [file, why] : refused) {
    const auto r = run_host({"list", file.string()});
    EXPECT_EQ(r.exit_code, 1) << file;
    EXPECT_NE(r.err.find(file.string() + ": " + why), std::string::npos) << r.err;
  }
}

TEST(Command, RendersAToneThroughAnEffect) {
  const auto wav = std::filesystem::path(scratch_dir()) / "eq-tone.wav";
  const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--tone", "440",
                           "--seconds", "0.5", "--rate", "48000", "--block", "333", "--out", wav.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("real-time factor"), std::string::npos) << r.out;
  auto read = wav_read(wav);
  ASSERT_TRUE(std::holds_alternative<WavData>(read)) << std::get<std::string>(read);
  const auto& data = std::get<WavData>(read);
  EXPECT_EQ(data.sample_rate, 48000.0);
  ASSERT_EQ(data.channels.size(), 2u);
  for (const auto& ch : data.channels) {
    ASSERT_EQ(ch.size(), 24000u);
    const std::vector<float> second_half(ch.begin() + 12000, ch.end());
    EXPECT_GT(tone_share(second_half, 440.0, 48000.0), 0.9) << "the tone did not come through";
  }
}

// A render onto a disk that fills part-way: the command fails with a sentence, and no output file that
// looks finished is left.
TEST(Command, RenderingOntoAFullDiskLeavesNoOutputAndSaysWhy) {
  const auto dir = std::filesystem::path(scratch_dir()) / "small-disk";
  std::filesystem::create_directories(dir);
  const auto run = test::run_on_small_disk(dir, 64 * 1024, false, [&]() -> std::string {
    const auto wav = dir / "long.wav";
    const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--noise",
                             "--seconds", "5", "--out", wav.string()});
    std::string wrong;
    if (r.exit_code != 1) wrong += " exit code " + std::to_string(r.exit_code) + ";";
    if (r.err.find("cannot write " + wav.string() + ": the disk is full") == std::string::npos)
      wrong += " no sentence about the full disk;";
    if (r.err.find("No space left") != std::string::npos) wrong += " the system's text;";
    if (!std::filesystem::is_empty(dir)) wrong += " a file was left;";
    return wrong.empty() ? "" : r.err + ":" + wrong;
  });
  if (!run.ran) GTEST_SKIP() << "no small disk here: " << run.reason;
  EXPECT_EQ(run.failure, "");
}

TEST(Command, RendersNotesThroughAnInstrumentAndKeepsItsState) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto wav = dir / "synth-notes.wav";
  const auto state = dir / "synth.state";
  const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.synth", "--notes",
                           "60,64,67", "--seconds", "0.25", "--rate", "44100", "--out", wav.string(),
                           "--save-state", state.string(), "--offline"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto read = wav_read(wav);
  ASSERT_TRUE(std::holds_alternative<WavData>(read)) << std::get<std::string>(read);
  const auto& data = std::get<WavData>(read);
  EXPECT_EQ(data.sample_rate, 44100.0);
  ASSERT_EQ(data.channels.size(), 2u);
  EXPECT_EQ(data.channels[0].size(), 11025u);
  ASSERT_TRUE(std::filesystem::exists(state));
  EXPECT_GT(std::filesystem::file_size(state), 0u);

  const auto again =
      run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.synth", "--state",
                state.string(), "--seconds", "0.1", "--out", (dir / "synth-again.wav").string()});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // Silent in real-time mode after a state: the render says what --offline would have waited for (a
  // kit, a recording or stems rendered this way came out silent without a word).
  const std::string waits = "nothing waits for what a plug-in or its state loads in the background";
  EXPECT_NE(again.out.find(waits), std::string::npos) << again.out;
  EXPECT_EQ(r.out.find(waits), std::string::npos) << r.out;
  const auto sounding = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.synth",
                                  "--state", state.string(), "--notes", "60", "--seconds", "0.1", "--out",
                                  (dir / "synth-sounding.wav").string()});
  EXPECT_EQ(sounding.exit_code, 0) << sounding.err;
  EXPECT_EQ(sounding.out.find(waits), std::string::npos) << sounding.out;
  // Nothing asked to sound: silence is no news in either mode.
  const auto unasked = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.synth",
                                 "--seconds", "0.1", "--out", (dir / "synth-unasked.wav").string()});
  EXPECT_EQ(unasked.exit_code, 0) << unasked.err;
  EXPECT_EQ(unasked.out.find(waits), std::string::npos) << unasked.out;
  const auto refused =
      run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--state", state.string(),
                "--seconds", "0.1", "--out", (dir / "eq-state.wav").string()});
  EXPECT_EQ(refused.exit_code, 1) << "a synth state loaded into the eq";
  // The plug-in's own reason comes with the refusal.
  EXPECT_NE(refused.err.find("state is for org.velquor.synth, not org.velquor.eq"), std::string::npos)
      << refused.err;
}

// Output past full scale is said: the 24-bit file holds it at full scale. A render that stays inside
// says nothing of the kind.
TEST(Command, SaysWhenTheOutputWentPastFullScale) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto loud = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.synth", "--notes",
                              "36,48,60,64,67,72", "--set", "Gain=6", "--seconds", "0.25", "--out",
                              (dir / "synth-loud.wav").string()});
  ASSERT_EQ(loud.exit_code, 0) << loud.err;
  EXPECT_NE(loud.out.find("beyond full scale, clipped to it"), std::string::npos) << loud.out;
  const auto quiet =
      run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.synth", "--notes", "60",
                "--seconds", "0.25", "--out", (dir / "synth-quiet.wav").string()});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("beyond full scale"), std::string::npos) << quiet.out;
}

TEST(Command, SetsParametersByTheirKeyName) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto ok =
      run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.compressor", "--noise", "--set",
                "sc_external=On", "--seconds", "0.1", "--out", (dir / "comp.wav").string()});
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("set sc_external = 1 (On)"), std::string::npos) << ok.out;

  const auto unknown = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.compressor",
                                 "--set", "no_such_knob=1", "--out", (dir / "x.wav").string()});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("no parameter named 'no_such_knob'"), std::string::npos) << unknown.err;
}

// Names as a user types them: any case, the display name or the key; a name that is not there is answered
// with the names that are, and each value set is reported in the plug-in's own text.
TEST(Command, MatchesNamesWithoutCaseAndListsTheNamesThereAre) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto ok = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.reverb", "--noise",
                            "--set", "decay=4", "--set", "MIX=0.35", "--set", "Low_Cut=150", "--seconds",
                            "0.1", "--out", (dir / "reverb.wav").string()});
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  // Each found by its display name or key whatever the case, reported with the plug-in's text of its unit.
  for (const char* line : {"set decay = 4 (4", "set MIX = 0.35 (", "set Low_Cut = 150 (150"})
    EXPECT_NE(ok.out.find(line), std::string::npos) << line << " in " << ok.out;
  EXPECT_NE(ok.out.find(" s)\n", ok.out.find("set decay")), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find(" Hz)\n", ok.out.find("set Low_Cut")), std::string::npos) << ok.out;

  const auto unknown = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.reverb",
                                 "--set", "decy=4", "--out", (dir / "x.wav").string()});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("org.velquor.reverb has no parameter named 'decy'; its parameters are: "),
            std::string::npos)
      << unknown.err;
  for (const char* name : {"Decay", "Mix", "Size", "Low Cut"})
    EXPECT_NE(unknown.err.find(name), std::string::npos) << name << " in " << unknown.err;
}

// A file wider than a stereo effect's input is refused with a sentence: nothing is dropped unheard.
TEST(Command, RefusesAFileWithMoreChannelsThanThePluginsInput) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto in = dir / "three.wav";
  ASSERT_FALSE(wav_write(in, std::vector<std::vector<float>>(3, std::vector<float>(4800, 0.25f)), 48000.0));
  const auto out = dir / "three-refused.wav";
  const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.reverb", "--in",
                           in.string(), "--out", out.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(
                in.string() +
                " has 3 channels and the plug-in's main input takes 2: give it a file of at most 2 channels"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A file rendered through a plug-in with latency (look-ahead, oversampling, an analysis window)
// comes out where it went in, as a host that compensates plays it, and as long as it was.
TEST(Command, RendersAFileInLineWithItselfThroughAPluginsLatency) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto in = dir / "click.wav";
  constexpr size_t kClickAt = 4000;
  std::vector<float> click(9600, 0.0f);
  click[kClickAt] = 0.25f;
  ASSERT_FALSE(wav_write(in, std::vector<std::vector<float>>{click, click}, 48000.0));
  for (const char* id : {"org.velquor.limiter", "org.velquor.clipper", "org.velquor.resonance"}) {
    const auto out = dir / (std::string(id) + "-aligned.wav");
    const auto r = run_host(
        {"render", clap_file("velquor.clap"), "--plugin", id, "--in", in.string(), "--out", out.string()});
    ASSERT_EQ(r.exit_code, 0) << id << ": " << r.err;
    EXPECT_NE(r.out.find("latency of"), std::string::npos) << r.out;
    auto read = wav_read(out);
    ASSERT_TRUE(std::holds_alternative<WavData>(read)) << std::get<std::string>(read);
    const auto& got = std::get<WavData>(read).channels[0];
    ASSERT_EQ(got.size(), click.size()) << id;
    size_t loudest = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (std::abs(got[i]) > std::abs(got[loudest])) loudest = i;
    EXPECT_NEAR(static_cast<double>(loudest), static_cast<double>(kClickAt), 2.0) << id;
  }
}

TEST(Command, ReportsThePluginsOwnProcessTimeApartFromTheWallTime) {
  const auto wav = std::filesystem::path(scratch_dir()) / "timed.wav";
  const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.compressor",
                           "--noise", "--seconds", "0.2", "--block", "64", "--out", wav.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  double cpu_ms = -1.0;
  double factor = -1.0;
  double wall_ms = -1.0;
  const size_t at = r.out.find("plug-in process CPU time");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(
      std::sscanf(r.out.c_str() + at,
                  "plug-in process CPU time %lf ms, real-time factor %lfx; whole render %lf ms wall time",
                  &cpu_ms, &factor, &wall_ms),
      3)
      << r.out;
  EXPECT_GT(cpu_ms, 0.0);
  EXPECT_LE(cpu_ms, wall_ms) << "the process calls alone cannot take longer than the whole render";
  // 0.2 s of audio over the CPU time, both as printed: the time rounded to 0.01 ms (so within 0.005),
  // the factor within 0.05. A preemption outside the process calls can leave a share of a tenth of a
  // millisecond, where the time's rounding alone moves the factor by several per cent.
  EXPECT_GE(factor, 200.0 / (cpu_ms + 0.005) - 0.05);
  if (cpu_ms > 0.005) {
    EXPECT_LE(factor, 200.0 / (cpu_ms - 0.005) + 0.05);
  }
  EXPECT_EQ(r.out.find("non-finite"), std::string::npos) << r.out;
}

TEST(Command, ReadsAnyDecodedFormatResampledToTheRate) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto flac = dir / "tone-44k.flac";
  const double in_rate = 44100.0;
  std::vector<float> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / in_rate));
  const std::vector<std::vector<float>> channels = {tone, tone};
  ASSERT_FALSE(flac_write(flac, channels, 44100).has_value());

  const auto wav = dir / "from-flac.wav";
  const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--in",
                           flac.string(), "--rate", "48000", "--out", wav.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("resampling"), std::string::npos) << r.out;
  auto read = wav_read(wav);
  ASSERT_TRUE(std::holds_alternative<WavData>(read)) << std::get<std::string>(read);
  const auto& data = std::get<WavData>(read);
  EXPECT_EQ(data.sample_rate, 48000.0);
  EXPECT_EQ(data.channels[0].size(), 24000u) << "half a second at the new rate";
  const std::vector<float> middle(data.channels[0].begin() + 4000, data.channels[0].end() - 4000);
  EXPECT_GT(tone_share(middle, 441.0, 48000.0), 0.9) << "the tone kept its pitch through the resampler";

  // An input that the rate would make longer than a WAV file holds is refused before it is resampled
  // (which took gigabytes, or ended the tool when they were not there).
  const auto long_in = dir / "ten-minutes-8k.wav";
  ASSERT_FALSE(
      wav_write(long_in, std::vector<std::vector<float>>(1, std::vector<float>(600 * 8000, 0.0f)), 8000.0));
  const auto too_long =
      run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--in", long_in.string(),
                "--rate", "1500000", "--out", (dir / "never.wav").string()});
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_NE(too_long.err.find("is longer than a WAV file holds"), std::string::npos) << too_long.err;
  EXPECT_EQ(too_long.out.find("resampling"), std::string::npos) << too_long.out;

  const auto text = dir / "not-audio.ogg";
  std::ofstream(text) << "this is a text file, not audio";
  const auto bad = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--in",
                             text.string(), "--out", (dir / "never-bad.wav").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("cannot read " + text.string() + ": "), std::string::npos) << bad.err;
  EXPECT_GT(bad.err.size(), ("velquor-host: cannot read " + text.string() + ": \n").size())
      << "the decoder's sentence follows";
  // A sentence of the decoder's that names the file already is not prefixed with it again.
  const auto folder = dir / "a-folder.wav";
  std::filesystem::create_directories(folder);
  const auto named = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--in",
                               folder.string(), "--out", (dir / "never-folder.wav").string()});
  EXPECT_EQ(named.exit_code, 1);
  const size_t first = named.err.find(folder.string());
  ASSERT_NE(first, std::string::npos) << named.err;
  EXPECT_EQ(named.err.find(folder.string(), first + 1), std::string::npos) << named.err;
}

TEST(Command, ServesAnotherVendorsPlugin) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto wav = dir / "foreign.wav";
  const std::vector<std::string> base = {"render",    VELQUOR_FOREIGN_CLAP,
                                         "--plugin",  "com.example.foreign",
                                         "--tone",    "440",
                                         "--seconds", "0.1",
                                         "--block",   "480",
                                         "--out",     wav.string()};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return run_host(args);
  };
  // By module path and name, and by numeric id; a render mode it lacks is a note, not a failure.
  const auto r = with({"--set", "Input/Gain=0.5", "--set", "8=0.5", "--offline"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("set Input/Gain = 0.5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("set 8 = 0.5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no offline render mode; rendering in real-time mode"), std::string::npos) << r.out;
  auto read = wav_read(wav);
  ASSERT_TRUE(std::holds_alternative<WavData>(read));
  float peak = 0.0f;
  for (float x : std::get<WavData>(read).channels[0]) peak = std::max(peak, std::abs(x));
  EXPECT_NEAR(peak, 0.125f, 0.002f) << "both gains of 0.5 applied to the 0.5 tone";

  const auto ambiguous = with({"--set", "Gain=1"});
  EXPECT_EQ(ambiguous.exit_code, 1);
  EXPECT_NE(ambiguous.err.find("ambiguous"), std::string::npos) << ambiguous.err;

  // Non-finite samples are counted; scripts can ask for a failing exit.
  const auto poisoned = with({"--set", "Poison=1"});
  ASSERT_EQ(poisoned.exit_code, 0) << poisoned.err;
  EXPECT_NE(poisoned.out.find("20 non-finite output samples"), std::string::npos) << poisoned.out;
  const auto strict = with({"--set", "Poison=1", "--fail-on-nonfinite"});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.err.find("20 non-finite output samples"), std::string::npos) << strict.err;
}

TEST(Command, RunsAMonoPluginOncePerChannelOfAStereoFile) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto in = dir / "two-tones.wav";
  std::vector<std::vector<float>> channels(2, std::vector<float>(4800));
  for (size_t i = 0; i < 4800; ++i) {
    channels[0][i] =
        0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    channels[1][i] =
        0.25f * static_cast<float>(std::sin(2.0 * M_PI * 660.0 * static_cast<double>(i) / 48000.0));
  }
  ASSERT_FALSE(wav_write(in, channels, 48000.0).has_value());
  const auto wav = dir / "mono-twice.wav";
  const auto r = run_host({"render", VELQUOR_FOREIGN_CLAP, "--plugin", "com.example.foreign-mono", "--in",
                           in.string(), "--set", "Input/Gain=0.5", "--block", "256", "--out", wav.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("mono plug-in fed 2 channels: one instance per channel"), std::string::npos) << r.out;
  auto read = wav_read(wav);
  ASSERT_TRUE(std::holds_alternative<WavData>(read));
  const auto& out = std::get<WavData>(read).channels;
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[1].size(), channels[1].size());
  // Each output channel is its own input channel through its own instance, the setting applied to both.
  double off = 0.0;
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i < out[ch].size(); ++i)
      off = std::max(off, std::abs(static_cast<double>(out[ch][i]) - 0.5 * channels[ch][i]));
  EXPECT_LT(off, 1e-4);

  // A plug-in that takes one channel and gives two cannot run once per channel: refused, not cut down.
  const auto refused = run_host({"render", VELQUOR_FOREIGN_CLAP, "--plugin", "com.example.foreign-widen",
                                 "--in", in.string(), "--out", (dir / "never-widened.wav").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find(
                "velquor-host: " + in.string() +
                " has 2 channels and the plug-in's main input takes 1: give it a file of at most 1 channel"),
            std::string::npos)
      << refused.err;
}

// A plug-in's word on its channels and parameters is bounded: a port of a billion channels is refused in a
// sentence and two billion parameters of which one answers are read as the one, where either aborted the
// tool with nothing printed. The listing goes on to every plug-in of the file.
TEST(Command, BoundsWhatAPluginClaims) {
  const auto out = (std::filesystem::path(scratch_dir()) / "odd.wav").string();
  const std::string wide_sentence =
      "the plug-in's audio input 0 says it has 1073741824 channels, more than the 256 a port can have";
  const std::string count_sentence =
      "params count says 2000000000 parameters, more than the 1048576 a plug-in can have: only the first "
      "1048576 indexes are read";

  const auto listed = run_host({"list", VELQUOR_ODD_CLAP});
  EXPECT_EQ(listed.exit_code, 1) << listed.err;
  const size_t wide = listed.out.find("[0] com.example.odd-wide");
  const size_t refused = listed.out.find("  not activated: " + wide_sentence);
  const size_t many = listed.out.find("[1] com.example.odd-many-params");
  ASSERT_NE(wide, std::string::npos) << listed.out;
  EXPECT_LT(wide, refused) << listed.out;
  EXPECT_LT(refused, many) << listed.out;
  EXPECT_NE(listed.out.find("\"Gain\"", many), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("[6] com.example.odd-late"), std::string::npos) << listed.out;
  EXPECT_NE(listed.err.find("warning: " + count_sentence), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("warning: params get_info refused 1048575 indexes below the count, the first 1"),
            std::string::npos)
      << listed.err;

  // A port count's word is read as its first ports, and the refusals behind them told once each.
  const size_t ports = listed.out.find("[7] com.example.odd-many-ports");
  EXPECT_NE(ports, std::string::npos) << listed.out;
  for (const char* sentence :
       {"audio ports count says 100000 input ports, more than the 1024 a plug-in can have: only the first "
        "1024 are read",
        "audio ports get refused 1023 indexes below the count, the first 1"})
    EXPECT_NE(listed.err.find(std::string("warning: ") + sentence), std::string::npos) << sentence;
  size_t lines = 0;
  for (size_t at = listed.err.find("below the count"); at != std::string::npos;
       at = listed.err.find("below the count", at + 1))
    ++lines;
  EXPECT_LT(lines, 40u);

  const auto wide_render = run_host(
      {"render", VELQUOR_ODD_CLAP, "--plugin", "com.example.odd-wide", "--tone", "440", "--out", out});
  EXPECT_EQ(wide_render.exit_code, 1);
  EXPECT_NE(wide_render.err.find("velquor-host: " + wide_sentence), std::string::npos) << wide_render.err;

  const auto set = run_host({"render", VELQUOR_ODD_CLAP, "--plugin", "com.example.odd-many-params", "--tone",
                             "440", "--seconds", "0.01", "--set", "Gain=0.25", "--out", out});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_NE(set.out.find("set Gain = 0.25"), std::string::npos) << set.out;
  EXPECT_NE(set.err.find(count_sentence), std::string::npos) << set.err;
}

// --set holds a value to the parameter's range whether the plug-in parsed the text or the tool did: a
// parser's 1e9 for a [0, 1] gain once went to the plug-in and out as samples far past full scale.
TEST(Command, HoldsASetValueToTheParametersRange) {
  const auto out = std::filesystem::path(scratch_dir()) / "loose.wav";
  struct Case {
    const char* file;
    const char* plugin;
    const char* set;
    const char* sentence;
  };
  const Case cases[] = {
      {VELQUOR_ODD_CLAP, "com.example.odd-loose-text", "Gain=0.5",
       "parameter 'Gain' does not accept '0.5': the plug-in reads it as 1000000000, outside its range [0, "
       "1]"},
      {VELQUOR_FOREIGN_CLAP, "com.example.foreign", "Input/Gain=5",
       "parameter 'Input/Gain' does not accept '5': it is outside its range [0, 2]"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out);
    const auto r = run_host({"render", c.file, "--plugin", c.plugin, "--tone", "440", "--seconds", "0.01",
                             "--set", c.set, "--out", out.string()});
    EXPECT_EQ(r.exit_code, 1) << c.plugin << "\n" << r.out;
    EXPECT_NE(r.err.find(std::string("velquor-host: ") + c.sentence), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.plugin;
  }
}

// A latency past any plug-in's is refused before the render: compensated, 4294967280 samples ran a
// hundredth of a second's render for over a minute.
TEST(Command, RefusesALatencyPastAnyPlugins) {
  const auto out = std::filesystem::path(scratch_dir()) / "far.wav";
  std::filesystem::remove(out);
  const auto r = run_host({"render", VELQUOR_ODD_CLAP, "--plugin", "com.example.odd-far-latency", "--seconds",
                           "0.01", "--block", "65536", "--out", out.string()});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("velquor-host: the plug-in reports a latency of 4294967280 samples (89478.485 s at "
                       "48000 Hz), more than the 60 s a render compensates"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A one-frame render keeps its note held through that frame (note-on and note-off on one frame sounded
// nothing), and a silent one is put down to its length, not to the real-time mode. An effect takes no
// notes, and is told so: its silence is no note's (it was put down to a note too short to sound).
TEST(Command, HoldsTheNoteOfAOneFrameRender) {
  const auto out = std::filesystem::path(scratch_dir()) / "one-frame.wav";
  struct Case {
    const char* plugin;
    const char* seconds;  // at 1000 Hz
    std::vector<float> expected;
    bool too_short;
    bool takes_notes;
  };
  const Case cases[] = {
      {"com.example.odd-held", "0.001", {0.5f}, false, true},
      {"com.example.odd-late", "0.001", {0.0f}, true, true},
      {"com.example.odd-late", "0.002", {0.0f, 0.5f}, false, true},
      {"com.example.odd-loose-text", "0.001", {0.0f}, false, false},
      // An effect's note input takes controllers, not notes to play.
      {"org.velquor.compressor", "0.001", {0.0f}, false, false},
  };
  for (const auto& c : cases) {
    const bool ours = std::string_view(c.plugin).starts_with("org.velquor.");
    const auto r = run_host({"render", ours ? clap_file("velquor.clap") : std::string(VELQUOR_ODD_CLAP),
                             "--plugin", c.plugin, "--notes", "60", "--rate", "1000", "--seconds", c.seconds,
                             "--out", out.string()});
    ASSERT_EQ(r.exit_code, 0) << c.plugin << "\n" << r.err;
    auto read = wav_read(out);
    ASSERT_TRUE(std::holds_alternative<WavData>(read)) << std::get<std::string>(read);
    const auto& left = std::get<WavData>(read).channels[0];
    ASSERT_EQ(left.size(), c.expected.size()) << c.plugin;
    for (size_t i = 0; i < left.size(); ++i)
      EXPECT_NEAR(left[i], c.expected[i], 1e-4) << c.plugin << " " << c.seconds << " frame " << i;
    EXPECT_EQ(r.out.find("real-time mode"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("note: the output is silent; one frame is too short for a note to sound") !=
                  std::string::npos,
              c.too_short)
        << r.out;
    EXPECT_EQ(r.out.find("note: the plug-in plays no notes; --notes played nothing") == std::string::npos,
              c.takes_notes)
        << r.out;
  }
}

// A file given to a plug-in that takes no audio is refused as that, not as "a file of at most 0 channels",
// and a mono file is told as one channel (it was "1 channels").
TEST(Command, RefusesAFileForAPluginThatTakesNoAudio) {
  const auto dir = std::filesystem::path(scratch_dir());
  for (const size_t channels : {size_t{1}, size_t{2}}) {
    const auto in = dir / ("for-no-input-" + std::to_string(channels) + ".wav");
    ASSERT_FALSE(
        wav_write(in, std::vector<std::vector<float>>(channels, std::vector<float>(480, 0.25f)), 48000.0)
            .has_value());
    const std::string has = channels == 1 ? " has 1 channel" : " has 2 channels";
    // A main input of no channels, and an instrument with no input port at all.
    for (const char* plugin : {"com.example.odd-no-input", "com.example.odd-held"}) {
      const auto r = run_host({"render", VELQUOR_ODD_CLAP, "--plugin", plugin, "--in", in.string(), "--out",
                               (dir / "never-no-input.wav").string()});
      EXPECT_EQ(r.exit_code, 1) << plugin;
      EXPECT_NE(r.err.find("velquor-host: " + in.string() + has +
                           " and the plug-in takes no audio input: render it without --in"),
                std::string::npos)
          << plugin << ": " << r.err;
    }
  }
}

TEST(Command, InstallsAPackAndWaitsForIt) {
  const auto dir = std::filesystem::path(scratch_dir()) / "install-pack";
  std::filesystem::remove_all(dir);
  const auto packs = dir / "packs", kits = dir / "kits";
  std::filesystem::create_directories(packs);
  ASSERT_FALSE(
      wav_write(dir / "kick.wav", std::vector<std::vector<float>>(1, std::vector<float>(4800, 0.5f)), 48000.0)
          .has_value());
  const std::string zip = kottel_test::make_zip(
      {{"tiny-kit/kit.json",
        R"({"id":"tiny-kit","name":"Tiny Kit","pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/kick.wav"}}]}]}]})",
        true},
       {"tiny-kit/samples/kick.wav", read_file(dir / "kick.wav"), true}});
  std::ofstream(packs / "tiny-kit.zip", std::ios::binary) << zip;
  std::ofstream(packs / "index.json") << R"([{"id":"tiny-kit","name":"Tiny Kit","bytes":)" << zip.size()
                                      << R"(,"sha256":")" << sha256_hex(kottel_test::bytes_of(zip)) << "\"}]";
  const std::string url = "file://" + packs.string() + "/";
  const auto install = [&](const std::string& id, const std::string& from) {
    const std::string cmd =
        "VELQUOR_KITS_DIR=" + quoted(kits.string()) + " VELQUOR_PACKS_URL=" + quoted(from) + " ";
    RunResult r;
    const auto out = dir / "out.txt", err = dir / "err.txt";
    const int status = std::system((cmd + quoted(VELQUOR_HOST_EXE) + " install-pack " + quoted(id) + " >" +
                                    quoted(out.string()) + " 2>" + quoted(err.string()))
                                       .c_str());
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  };
  const auto r = install("tiny-kit", url);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("installed pack tiny-kit in " + (kits / "tiny-kit").string()), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::is_regular_file(kits / "tiny-kit" / "samples" / "kick.wav"));
  const auto again = install("tiny-kit", url);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("installed already"), std::string::npos) << again.out;

  // A failed install fails the command with the installer's sentence.
  const auto missing = install("no-such-kit", url);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("velquor-host: no pack 'no-such-kit' in the index"), std::string::npos)
      << missing.err;
  const auto nowhere = install("other-kit", "file://" + (dir / "nowhere").string() + "/");
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_NE(nowhere.err.find("cannot read " + (dir / "nowhere" / "index.json").string()), std::string::npos)
      << nowhere.err;
}

TEST(Command, ExitCodesSeparateBadUsageFromFailures) {
  const auto dir = std::filesystem::path(scratch_dir());
  const std::string out = (dir / "never.wav").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{}, 2},
      {{"play", clap_file("velquor.clap")}, 2},
      {{"list"}, 2},
      {{"render", clap_file("velquor.clap"), "--out", out}, 2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq"}, 2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--rate", "fast"},
       2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--tone", "440",
        "--noise"},
       2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--notes", "60,x"},
       2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--bogus"}, 2},
      // Longer than a WAV file holds (it once threw out of the vector it asked for), and a rate the file
      // would store as 0 Hz.
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--seconds", "1e20"},
       2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--seconds",
        "20000"},
       2},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--rate", "0.5"}, 2},
      // Less than a frame: it once wrote an empty file and said it rendered.
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--out", out, "--seconds", "1e-9"},
       2},
      {{"list", (dir / "missing.clap").string()}, 1},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.nope", "--out", out}, 1},
      {{"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--in",
        (dir / "missing.wav").string(), "--out", out},
       1},
  };
  for (const auto& c : cases) {
    const auto r = run_host(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err.rfind("velquor-host: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A state that is no file is refused with the reason: a folder once threw out of the tool, and a pipe
// blocked it for good.
TEST(Command, RefusesAStatePathThatIsNoFile) {
  const auto dir = std::filesystem::path(scratch_dir());
  const auto pipe = dir / "state.fifo";
  std::filesystem::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string out = (dir / "stateless.wav").string();
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {dir, "it is a folder"},
      {pipe, "it is a named pipe"},
      {dir / "missing.state", "there is no such file"}};
  for (const auto& [state, why] : cases) {
    const auto r = run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--state",
                             state.string(), "--seconds", "0.1", "--out", out});
    EXPECT_EQ(r.exit_code, 1) << state << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot read " + state.string() + ": " + why), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace vq::rows_test
