// Small model files for the Thessel tests: the trained model from models/, and a builder that writes a
// "KTSPLIT1" file with every tensor a config's network reads, filled by a function of its name.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/thessel/stem_model.h"
#include "engine/util/json.h"
#include "tests/engine/nolla/golden.h"

namespace vq::test {

inline std::vector<uint8_t> trained_model_bytes() {
  std::ifstream f(std::string(VELQUOR_SOURCE_DIR) + "/models/thessel-1.bin", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::shared_ptr<const StemModel> trained_model() {
  const std::vector<uint8_t> bytes = trained_model_bytes();
  auto m = parse_stem_model(bytes);
  return m ? *m : nullptr;
}

// IEEE binary16 of a float (round to nearest even, normal range only; enough for fixture weights).
inline uint16_t float_to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  uint32_t mant = x & 0x7fffffu;
  if (exp <= 0) return static_cast<uint16_t>(sign);
  if (exp >= 31) return static_cast<uint16_t>(sign | 0x7c00u);
  uint32_t h = sign | static_cast<uint32_t>(exp) << 10 | mant >> 13;
  const uint32_t rest = mant & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
  return static_cast<uint16_t>(h);
}

// A model file from a header and raw half-precision data.
inline std::vector<uint8_t> model_file(const Json& header, const std::vector<uint16_t>& halves) {
  const std::string text = header.dump();
  std::vector<uint8_t> out = {'K', 'T', 'S', 'P', 'L', 'I', 'T', '1'};
  const auto h = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(h >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  for (uint16_t v : halves) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

struct NetSpec {
  std::vector<uint32_t> ch{4};
  std::vector<std::pair<uint32_t, uint32_t>> down;
  std::vector<uint32_t> mid_dil;
};

// (name, shape) of every tensor the network of `spec` reads, in the training code's order.
inline std::vector<std::pair<std::string, std::vector<uint64_t>>> net_tensors(const NetSpec& spec) {
  std::vector<std::pair<std::string, std::vector<uint64_t>>> t;
  auto block = [&t](const std::string& p, uint64_t c) {
    for (const char* conv : {".c1", ".n1", ".c2", ".n2"}) {
      const bool is_conv = conv[1] == 'c';
      t.push_back({p + conv + std::string(".weight"),
                   is_conv ? std::vector<uint64_t>{c, c, 3, 3} : std::vector<uint64_t>{c}});
      t.push_back({p + conv + std::string(".bias"), {c}});
    }
  };
  const size_t levels = spec.ch.size();
  t.push_back({"inp.weight", {spec.ch[0], 2, 3, 3}});
  t.push_back({"inp.bias", {spec.ch[0]}});
  for (size_t i = 0; i < levels; ++i) block("enc." + std::to_string(i), spec.ch[i]);
  for (size_t i = 0; i + 1 < levels; ++i) {
    const std::string s = std::to_string(i);
    t.push_back(
        {"down." + s + ".weight", {spec.ch[i + 1], spec.ch[i], spec.down[i].first, spec.down[i].second}});
    t.push_back({"down." + s + ".bias", {spec.ch[i + 1]}});
  }
  for (size_t j = 0; j < spec.mid_dil.size(); ++j) block("mid." + std::to_string(j), spec.ch.back());
  for (size_t i = 0; i + 1 < levels; ++i) {
    const std::string s = std::to_string(i);
    t.push_back({"up." + s + ".weight", {spec.ch[i], spec.ch[i + 1], 1, 1}});
    t.push_back({"up." + s + ".bias", {spec.ch[i]}});
    t.push_back({"fuse." + s + ".weight", {spec.ch[i], 2ull * spec.ch[i], 1, 1}});
    t.push_back({"fuse." + s + ".bias", {spec.ch[i]}});
  }
  for (size_t i = 0; i + 1 < levels; ++i) block("dec." + std::to_string(i), spec.ch[i]);
  t.push_back({"out.weight", {kStemClasses, spec.ch[0], 1, 1}});
  t.push_back({"out.bias", {kStemClasses}});
  return t;
}

inline Json net_config(const NetSpec& spec) {
  Json down = Json::array();
  for (auto [f, t] : spec.down) down.push_back({f, t});
  return {{"ch", spec.ch}, {"down", down}, {"mid_dil", spec.mid_dil}, {"bins", 1024}, {"classes", 4}};
}

// value(name, index) gives each stored value; the header can be edited before it is written.
using TensorFill = std::function<float(const std::string&, size_t)>;

inline std::vector<uint8_t> net_model_file(const NetSpec& spec, const TensorFill& value,
                                           const std::function<void(Json&)>& edit = {}) {
  Json header = {{"tensors", Json::array()}, {"config", net_config(spec)}};
  std::vector<uint16_t> data;
  for (const auto& [name, shape] : net_tensors(spec)) {
    uint64_t count = 1;
    for (uint64_t s : shape) count *= s;
    header["tensors"].push_back({{"name", name}, {"shape", shape}, {"offset", data.size()}});
    for (size_t i = 0; i < count; ++i) data.push_back(float_to_half(value(name, i)));
  }
  if (edit) edit(header);
  return model_file(header, data);
}

// Small deterministic weights: every layer passes a little of its input on, the norms keep their scale.
inline float small_weight(const std::string& name, size_t i) {
  const bool norm = name.find(".n") != std::string::npos;
  if (norm) return name.ends_with(".weight") ? 1.0f : 0.0f;
  const auto h = static_cast<uint32_t>(std::hash<std::string>{}(name) + i * 2654435761u);
  return (static_cast<float>(h % 2001) / 1000.0f - 1.0f) * 0.25f;
}

}  // namespace vq::test
