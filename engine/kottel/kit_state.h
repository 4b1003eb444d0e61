// The drum-kit device state text: which kit, the user's pad and mic values, the user's samples on pads,
// the chosen mix and the raw switch. Any thread; plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/pad_settings.h"
#include "engine/util/json.h"

namespace vq {

// One user sample placed on a pad.
struct Assign {
  uint8_t note = 0;
  std::string file;
  std::string mode = "replace";  // replace, layer, rr, add_layer
  std::optional<uint64_t> layer;
  std::optional<std::pair<uint8_t, uint8_t>> vel;
  std::optional<std::string> mic;
  std::optional<std::string> name;

  bool operator==(const Assign&) const = default;
};

struct KitState {
  std::optional<std::string> kit;     // folder path
  std::optional<std::string> kit_id;  // installed kit id or pack id
  PadValues pads;
  ParamMaps mics;
  std::vector<Assign> samples;
  std::optional<std::string> mix;
  bool raw = false;
};

// None for the empty state; otherwise compact JSON in field order.
std::optional<std::string> kit_state_write(const KitState& state);
// Never fails: no text, or a text that breaks a rule, gives the empty state.
KitState kit_state_read(const std::optional<std::string>& text);
// None when kit_state_read reads `text` as a state, else the rule it breaks.
std::optional<std::string> kit_state_fault(std::string_view text);
std::string assign_list_text(const std::vector<Assign>& list);

}  // namespace vq
