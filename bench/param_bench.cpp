// The cost of one knob move on the audio thread as the shell makes it: set_param by catalog index, and
// for a declined index the whole set by index (set_values, or set_params for a device that reads only
// maps), against the full re-read of the parameter map by name (set_params with the map changed at that
// row). The Yorl rack row is one the synth declines.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"

namespace {

struct Move {
  const char* kind;
  const char* row;  // the parameter the knob moves
};

constexpr Move kMoves[] = {
    {"eq", "b1_freq"},         {"eq", "b12_gain"},        {"reverb", "mix"},
    {"reverb", "low_cut"},     {"drums", "tune_st"},      {"compressor", "ratio"},
    {"multiband", "low_freq"}, {"saturator", "drive_db"}, {"yorl", "filter1_cutoff"},
    {"yorl", "fx_reverb_mix"},
};

struct Rig {
  std::unique_ptr<vq::Device> device;
  vq::ParamMap map;
  size_t index = 0;
  double low = 0.0, high = 0.0;  // the two values the knob moves between
  double* slot = nullptr;        // the row's entry in the map
  std::vector<double> values;    // the same values by catalog index
};

Rig rig(const Move& m) {
  Rig r;
  r.device = vq::make_device(m.kind);
  r.device->set_sample_rate(48000.0f, 512);
  r.map = vq::builtin_default_params(m.kind);
  r.device->set_params(r.map);
  const vq::DeviceSpec* spec = vq::builtin_spec(m.kind);
  for (size_t i = 0; i < spec->params.size(); ++i) {
    if (spec->params[i].name != m.row) continue;
    r.index = i;
    r.low = spec->params[i].min + 0.3 * (spec->params[i].max - spec->params[i].min);
    r.high = spec->params[i].min + 0.6 * (spec->params[i].max - spec->params[i].min);
  }
  r.slot = &r.map.find(std::string_view(m.row))->second;
  for (const vq::ParamSpec& p : spec->params) r.values.push_back(r.map.find(p.name)->second);
  return r;
}

void by_index(benchmark::State& state, Move m) {
  Rig r = rig(m);
  bool up = false;
  for (auto _ : state) {
    up = !up;
    const double v = up ? r.high : r.low;
    *r.slot = v;  // the shell keeps its values current either way
    r.values[r.index] = v;
    if (!r.device->set_param(r.index, v) && !r.device->set_values(r.values)) r.device->set_params(r.map);
  }
}

void full_reread(benchmark::State& state, Move m) {
  Rig r = rig(m);
  bool up = false;
  for (auto _ : state) {
    up = !up;
    *r.slot = up ? r.high : r.low;
    r.device->set_params(r.map);
  }
}

const bool registered = [] {
  for (const Move& m : kMoves) {
    const std::string name = std::string(m.kind) + "/" + m.row;
    benchmark::RegisterBenchmark(("BM_KnobMove_SetParam/" + name).c_str(), by_index, m);
    benchmark::RegisterBenchmark(("BM_KnobMove_FullReread/" + name).c_str(), full_reread, m);
  }
  return true;
}();

}  // namespace
