// The analog synthesiser's shell hooks: its own stepped units and choice labels, and its name map
// built at instance init.
#include "engine/moravel/moravel_hooks.h"

#include <array>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"

namespace vq {
namespace {

constexpr std::array<std::string_view, 3> kSteppedUnits = {"st", "oct", "steps"};

void moravel_prepare() { (void)moravel_param_index("cutoff"); }

}  // namespace

const KindHooks kMoravelHooks = {
    .prepare = moravel_prepare,
    .stepped_units = kSteppedUnits,
    .param_choices = moravel_param_choices,
    .max_state_bytes = 64u << 10,
    .state_fault = moravel_state_fault,
};

}  // namespace vq
