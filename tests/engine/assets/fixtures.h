// Test fixtures made at test time: a private temp folder, known signals and the sox/ffmpeg command lines.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/signals.h"
#include "tests/support/wav_bytes.h"

extern char** environ;

namespace vq::test {

// A folder of its own under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vq-decode-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a program with a fixed argument vector (no shell), its output thrown away; true on exit 0.
inline bool run_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Channel c of the test signal: a sine of its own frequency, so channels can be told apart.
inline double tone_hz(size_t channel) { return 440.0 + 220.0 * static_cast<double>(channel); }
inline constexpr double kToneAmp = 0.5;

inline std::vector<std::vector<float>> make_tones(size_t channels, size_t frames, double rate) {
  std::vector<std::vector<float>> out;
  for (size_t c = 0; c < channels; ++c)
    out.push_back(sine({.rate = rate, .hz = tone_hz(c), .amp = kToneAmp, .frames = frames}));
  return out;
}

// Interleaved little-endian f32 samples, the input of the converters.
inline bool write_raw_f32(const std::filesystem::path& path, const std::vector<std::vector<float>>& ch) {
  std::ofstream f(path, std::ios::binary);
  const size_t frames = ch.empty() ? 0 : ch[0].size();
  for (size_t n = 0; n < frames; ++n)
    for (const auto& c : ch) f.write(reinterpret_cast<const char*>(&c[n]), sizeof(float));
  return static_cast<bool>(f);
}

inline const char* layout_name(size_t channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : channels == 6 ? "5.1" : "";
}

// ffmpeg -f f32le ... -i raw <codec args...> out
inline bool ffmpeg_from_raw(const std::filesystem::path& raw, size_t channels, int rate,
                            const std::vector<std::string>& codec_args, const std::filesystem::path& out) {
  std::vector<std::string> args = {
      "ffmpeg", "-nostdin",  "-hide_banner", "-loglevel",          "error",      "-y",
      "-f",     "f32le",     "-ar",          std::to_string(rate), "-ch_layout", layout_name(channels),
      "-i",     raw.string()};
  args.insert(args.end(), codec_args.begin(), codec_args.end());
  args.push_back(out.string());
  return run_tool(args);
}

// sox -t raw -e floating-point -b 32 ... raw <output args...> out
inline bool sox_from_raw(const std::filesystem::path& raw, size_t channels, int rate,
                         const std::vector<std::string>& out_args, const std::filesystem::path& out) {
  std::vector<std::string> args = {"sox",
                                   "-t",
                                   "raw",
                                   "-e",
                                   "floating-point",
                                   "-b",
                                   "32",
                                   "-L",
                                   "-r",
                                   std::to_string(rate),
                                   "-c",
                                   std::to_string(channels),
                                   raw.string()};
  args.insert(args.end(), out_args.begin(), out_args.end());
  args.push_back(out.string());
  return run_tool(args);
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace vq::test
