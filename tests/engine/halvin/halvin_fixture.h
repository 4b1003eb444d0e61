// Made instruments for the Halvin tests: sine samples written by sox, instrument.json documents built
// from a few fields, a device rig that renders blocks with events, and the measurements.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/halvin/sampled_device.h"
#include "tests/engine/assets/fixtures.h"

namespace vq::test {

// A mono sine (amplitude 0.5) at `hz`, 24-bit, written by sox.
inline bool sox_sine(const std::filesystem::path& out, double hz, double seconds, int rate = 48000) {
  std::filesystem::create_directories(out.parent_path());
  char freq[32], len[32];
  std::snprintf(freq, sizeof freq, "%.6f", hz);
  std::snprintf(len, sizeof len, "%.6f", seconds);
  return run_tool({"sox", "-n", "-r", std::to_string(rate), "-b", "24", "-c", "1", out.string(), "synth", len,
                   "sine", freq, "vol", "0.5"});
}

// Sets an environment variable for a scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One layer {"vel":[lo,hi],"rr":[...takes]} of sample records given as JSON texts.
inline std::string layer_json(int lo, int hi, const std::vector<std::string>& takes) {
  std::string rr;
  for (const auto& t : takes) rr += (rr.empty() ? "" : ",") + t;
  return "{\"vel\":[" + std::to_string(lo) + "," + std::to_string(hi) + "],\"rr\":[" + rr + "]}";
}
inline std::string take_json(const std::string& file, const std::string& extra = "") {
  return "{\"files\":{\"main\":\"" + file + "\"}" + (extra.empty() ? "" : "," + extra) + "}";
}
inline std::string zone_json(int root, int lo, int hi, const std::vector<std::string>& layers) {
  std::string ls;
  for (const auto& l : layers) ls += (ls.empty() ? "" : ",") + l;
  return "{\"root\":" + std::to_string(root) + ",\"keys\":[" + std::to_string(lo) + "," + std::to_string(hi) +
         "],\"layers\":[" + ls + "]}";
}
inline std::string articulation_json(const std::string& id, const std::string& kind,
                                     const std::vector<std::string>& zones, const std::string& extra = "") {
  std::string zs;
  for (const auto& z : zones) zs += (zs.empty() ? "" : ",") + z;
  return "{\"id\":\"" + id + "\",\"kind\":\"" + kind + "\"" + (extra.empty() ? "" : "," + extra) +
         ",\"zones\":[" + zs + "]}";
}
inline std::string manifest_json(const std::string& id, const std::vector<std::string>& articulations,
                                 const std::string& extra = "") {
  std::string as;
  for (const auto& a : articulations) as += (as.empty() ? "" : ",") + a;
  return "{\"id\":\"" + id + "\"" + (extra.empty() ? "" : "," + extra) + ",\"articulations\":[" + as + "]}";
}

inline std::string state_for(const std::filesystem::path& folder, const std::string& articulation = "") {
  std::string s = "{\"instrument\":\"" + folder.string() + "\"";
  if (!articulation.empty()) s += ",\"articulation\":\"" + articulation + "\"";
  return s + "}";
}

struct Event {
  size_t frame;  // from the start of the render
  uint8_t status, d1, d2;
};

// A device at 48 kHz, its state loaded and waited for, rendered in 512-frame blocks.
struct Rig {
  SampledDevice device;
  size_t clock = 0;
  bool stopped = false;  // the host's transport stands still: every block at song position 0

  explicit Rig(const std::optional<std::string>& state, const ParamMap& params = {}) {
    device.set_sample_rate(48000.0f, 1024);
    device.load_state(state);
    if (!params.empty()) device.set_params(params);
    device.set_offline(true);
  }

  // Left channel (and right into `right` when given) of `frames` frames.
  std::vector<float> render(size_t frames, const std::vector<Event>& events = {},
                            std::vector<float>* right = nullptr) {
    std::vector<float> left(frames), r(frames);
    std::vector<BlockEvent> block;
    for (size_t at = 0; at < frames; at += 512) {
      const size_t n = std::min<size_t>(512, frames - at);
      block.clear();
      for (const Event& e : events) {
        if (e.frame >= at && e.frame < at + n)
          block.push_back({static_cast<uint32_t>(e.frame - at), e.status, e.d1, e.d2, 3});
      }
      ProcessContext ctx;
      ctx.events = block;
      ctx.position = stopped ? 0 : clock;
      device.process(std::span<float>(left.data() + at, n), std::span<float>(r.data() + at, n), ctx);
      clock += n;
    }
    if (right) *right = std::move(r);
    return left;
  }
};

inline Event on(size_t frame, int note, int vel = 100) {
  return {frame, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(vel)};
}
inline Event off(size_t frame, int note) { return {frame, 0x80, static_cast<uint8_t>(note), 0}; }

// The shared measurements at the rigs' 48 kHz.
inline double crossing_hz(const std::vector<float>& x, size_t from, size_t to) {
  return zero_cross_hz(x, from, to, 48000.0);
}
inline double tone_amplitude(const std::vector<float>& x, size_t from, size_t to, double hz) {
  return tone_amplitude(x, Bin{.rate = 48000.0, .hz = hz, .from = from, .to = to});
}

}  // namespace vq::test
