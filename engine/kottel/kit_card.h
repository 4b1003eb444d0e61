// What the Kottel panel shows while the device's kit is not installed: which kit, its readable name and
// how its pack install stands. Editor thread; takes the install lock for one copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/kottel/kit_state.h"

namespace vq {

struct KitCard {
  std::string id;
  std::string name;
  std::string stage;  // waiting, unavailable, downloading, verifying, unpacking, done, failed, damaged
  std::optional<std::string> error;
  uint64_t bytes = 0;
  uint64_t total = 0;
  bool starter = false;  // the starter kit a new instance asks for
};

// None when the state's kit is installed, or when the state names no kit.
std::optional<KitCard> kit_card(const KitState& state);
// kit_card for a state the caller has already found missing (kit_resolve gave none): no library lookup,
// so a frame can ask for it. None when the state names no kit.
std::optional<KitCard> kit_card_of_missing(const KitState& state);

}  // namespace vq
