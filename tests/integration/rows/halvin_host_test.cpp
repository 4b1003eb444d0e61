// Halvin through the project's host with an instrument made here: the note's pitch, the saved state
// that names the instrument and renders the same again, and silence for a broken instrument.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/wav_reader.h"
#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

namespace fs = std::filesystem;

int host(const std::string& args) {
  const std::string cmd = std::string("'") + VELQUOR_HOST_EXE + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<float> left_of(const fs::path& wav) {
  auto read = wav_read(wav);
  if (!std::holds_alternative<WavData>(read)) return {};
  return std::get<WavData>(read).channels.at(0);
}

// Upward zero crossings, interpolated (the engine's signal kit does not link with the host library).
double crossing_hz(const std::vector<float>& x, size_t from, size_t to, double rate) {
  double first = -1.0, last = -1.0;
  int count = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first >= 0.0)
        ++count;
      else
        first = t;
      last = t;
    }
  }
  return count > 0 ? rate * count / (last - first) : 0.0;
}

class ScopedLibrary {
 public:
  explicit ScopedLibrary(const fs::path& dir) {
    if (const char* old = std::getenv("VELQUOR_INSTRUMENTS_DIR")) old_ = old;
    setenv("VELQUOR_INSTRUMENTS_DIR", dir.c_str(), 1);
  }
  ~ScopedLibrary() {
    if (old_.empty())
      unsetenv("VELQUOR_INSTRUMENTS_DIR");
    else
      setenv("VELQUOR_INSTRUMENTS_DIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(HalvinHost, PlaysTheZoneSampleAtTheNotesPitchAndRestoresItsInstrument) {
  const fs::path dir = fs::path(scratch_dir()) / "halvin-host";
  const fs::path lib = dir / "lib";
  fs::create_directories(lib / "keys");
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 -c 1 '" + (lib / "keys" / "c4.wav").string() +
                         "' synth 2 sine 261.6255653 vol 0.5")
                            .c_str()),
            0);
  std::ofstream(lib / "keys" / "instrument.json")
      << R"({"id":"keys","articulations":[{"id":"sus","kind":"sustain","zones":[{"root":60,"keys":[48,72],)"
         R"("layers":[{"vel":[1,127],"rr":[{"files":{"main":"c4.wav"}}]}]}]}]})";
  ScopedLibrary env(lib);
  const fs::path first = dir / "first.wav", second = dir / "second.wav", state = dir / "halvin.state";
  const std::string common = "render '" + std::string(VELQUOR_CLAP_DIR) +
                             "/velquor.clap' --plugin org.velquor.sampled " +
                             "--notes 67 --seconds 1 --rate 48000 --offline ";
  ASSERT_EQ(host(common + "--out '" + first.string() + "' --save-state '" + state.string() + "'"), 0);
  const auto a = left_of(first);
  ASSERT_EQ(a.size(), 48000u);
  EXPECT_NEAR(crossing_hz(a, 4800, 30000, 48000.0), 392.0, 0.5);

  // The saved state names the instrument: with another instrument first in the library it still plays it.
  fs::create_directories(lib / "aaa");
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 -c 1 '" + (lib / "aaa" / "a.wav").string() +
                         "' synth 2 sine 100 vol 0.5")
                            .c_str()),
            0);
  std::ofstream(lib / "aaa" / "instrument.json")
      << R"({"id":"aaa","name":"AAA","articulations":[{"id":"sus","kind":"sustain","zones":[{"root":60,"keys":[0,127],)"
         R"("layers":[{"vel":[1,127],"rr":[{"files":{"main":"a.wav"}}]}]}]}]})";
  ASSERT_EQ(host(common + "--out '" + second.string() + "' --state '" + state.string() + "'"), 0);
  EXPECT_EQ(left_of(second), a);

  // A broken instrument.json: the new instance starts on it and stays silent.
  fs::remove_all(lib / "keys");
  std::ofstream(lib / "aaa" / "instrument.json") << R"({"id":"aaa","articulations":[{"id":"x"}]})";
  const fs::path broken = dir / "broken.wav";
  ASSERT_EQ(host(common + "--out '" + broken.string() + "'"), 0);
  const auto silent = left_of(broken);
  ASSERT_EQ(silent.size(), 48000u);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace vq::rows_test
