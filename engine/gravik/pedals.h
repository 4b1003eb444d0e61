// Pedals and rack effects of a rig's chain: the kind table, knob values and the devices built for slots.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/device.h"
#include "engine/gravik/rig.h"

namespace vq::gravik {

struct PedalKnob {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min = 0.0, max = 1.0, def = 0.0;
};

struct PedalKind {
  std::string_view name;
  std::string_view label;
  std::string_view blurb;
  std::span<const PedalKnob> knobs;
  bool rack = false;  // belongs in the post list
};

struct PedalDevice {
  uint32_t id = 0;  // the slot it was built from
  std::unique_ptr<Device> device;
  // Where the fade of its switch stands, 0 (unheard) to 1 (heard), whether it has stopped (one switched
  // off plays on through its fade-out, then stops until it is switched on again) and whether it fades in
  // from empty.
  float fade = 1.0f;
  bool stopped = false;
  bool emptied = false;
};

std::span<const PedalKind> pedal_kinds();
// Any thread; no allocation. Folds blanks, capitals and hyphens and resolves the aliases.
const PedalKind* pedal_kind(std::string_view text);
// Any thread; no allocation. The slot's value of the knob, clamped to the knob, or its default.
double pedal_knob_value(const Slot& slot, std::string_view knob);
// Main thread; allocates. The device kind and parameters of a slot; empty for a kind not in the table.
std::pair<std::string, ParamMap> pedal_build(const Slot& slot);
// Main thread; allocates. The devices of the slots, in order, for those whose kind can be made.
std::vector<PedalDevice> pedal_chain_build(std::span<const Slot> slots, float rate, uint32_t max_block);

}  // namespace vq::gravik
