// The Yorl factory presets in plain form, for tests that drive them through the host (whose event list
// cannot share a translation unit with the engine's).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vq::rows_test {

struct PresetToPlay {
  std::string name;
  std::string category;
  std::vector<std::pair<std::string, double>> settings;  // parameter name and plain value
  std::optional<std::string> device_state;               // the preset's tables in their user slots
  std::string problem;                                   // why the preset could not be prepared
};

// The library in text order.
std::vector<PresetToPlay> yorl_presets_to_play();

}  // namespace vq::rows_test
