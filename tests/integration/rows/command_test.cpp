// The velquor-host command run as a separate process: listing, rendering effects and instruments,
// parameter setting by name, state files, and its exit codes.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/wav_reader.h"
#include "tests/integration/rows/rows_fixture.h"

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

RunResult run_host(const std::vector<std::string>& args) {
  const std::filesystem::path dir = scratch_dir();
  const auto out = dir / "cmd.out";
  const auto err = dir / "cmd.err";
  std::string cmd = quoted(VELQUOR_HOST_EXE);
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
  const auto refused =
      run_host({"render", clap_file("velquor.clap"), "--plugin", "org.velquor.eq", "--state", state.string(),
                "--seconds", "0.1", "--out", (dir / "eq-state.wav").string()});
  EXPECT_EQ(refused.exit_code, 1) << "a synth state loaded into the eq";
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

}  // namespace
}  // namespace vq::rows_test
