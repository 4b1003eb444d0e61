// The amp rig's hooks record.
#include "engine/gravik/gravik_hooks.h"

#include "engine/gravik/capture.h"
#include "engine/gravik/gravik_device.h"
#include "engine/gravik/nam.h"
#include "engine/gravik/rig_doc.h"

namespace vq {

namespace {

// A learned model that reads but overflows, plays silence or plays far past full scale is refused as a
// bad .nam file is, rather than left to play nothing with no word said.
std::optional<std::string> rig_fault(std::string_view text) {
  const Result<gravik::Rig> rig = gravik::rig_parse(text);
  if (!rig) return rig.error();
  return gravik::learned_refusal(*rig);
}

}  // namespace

const KindHooks kGravikHooks = {
    // A rig carries its capture's weights: at most a NAM file's worth, written back as text.
    .max_state_bytes = 3 * gravik::kNamFileLimit,
    .state_fault = rig_fault,
    .state_update = gravik_update_message,
};

}  // namespace vq
