// The command chain: one step per family, in the order the commands are offered, with its kind gate.
#include "engine/commands/dispatch.h"

#include <array>

#include "engine/commands/sounds.h"
#include "engine/dsp/eq/eq_command.h"
#include "engine/fenwyr/fenwyr_command.h"
#include "engine/gravik/gravik_commands.h"
#include "engine/halvin/sampled_commands.h"
#include "engine/kottel/kottel_command.h"
#include "engine/moravel/moravel_command.h"
#include "engine/nolla/nolla_set.h"
#include "engine/pellam/pellam_references.h"
#include "engine/thessel/thessel_commands.h"
#include "engine/wexl/wexl_command.h"
#include "engine/yorl/yorl_commands.h"

namespace vq {
namespace {

using FamilyHandler = CommandReply (*)(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

CommandReply fenwyr_set_step(std::string_view, const Json& args, DeviceSnapshot& snapshot) {
  return fenwyr_set(snapshot, args);
}

CommandReply eq_step(std::string_view, const Json& args, DeviceSnapshot& snapshot) {
  return eq_band_add(snapshot, args);
}

// The table row lets just two names through, so whatever is not the save is synth_patch. A third
// name added there needs its own branch here.
CommandReply yorl_step(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name == "synth_preset_save") return yorl_preset_save_command(args, snapshot);
  return yorl_patch_command(args, snapshot);
}

// Here the patch is tested and the save is the fallback, again relying on the two names in the
// table.
CommandReply moravel_step(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name == "moravel_patch") return moravel_patch_command(args, snapshot);
  return moravel_preset_save_command(args, snapshot);
}

CommandReply sound_step(std::string_view name, const Json& args, DeviceSnapshot&) {
  if (name == "sound_list") return sound_list_command();
  return sound_favorite_command(args);
}

// An unused slot of names is an empty view, and an empty first slot means no name check at all.
// Names therefore have to fill the array from the front, eight at most.
struct Step {
  std::string_view kind;                  // empty: any kind
  std::array<std::string_view, 8> names;  // empty: the handler matches names itself
  FamilyHandler handler;
};

// One line per step, in chain order.
const Step kChain[] = {
    {"", {}, kottel_command},                        // 1 kottel kits
    {"", {}, gravik_command},                        // 2 gravik rigs
    {"wexl", {"wexl", "wexl_slice"}, wexl_command},  // 3 slicer
    {"thessel",
     {"thessel_status", "thessel_land", "thessel_save", "thessel_split", "thessel_clear", "thessel_record",
      "thessel_cancel"},
     thessel_command},                            // 4 stem splitter
    {"nolla", {"nolla_set"}, nolla_set_command},  // 5 transcriber
    {"pellam",
     {"pellam_reference_add", "pellam_reference_remove"},
     pellam_reference_command},                                              // 6 references
    {"yorl", {"synth_preset_save", "synth_patch"}, yorl_step},               // 7 wavetable synth
    {"moravel", {"moravel_preset_save", "moravel_patch"}, moravel_step},     // 8 analog synth
    {"fenwyr", {"fenwyr_set"}, fenwyr_set_step},                             // 9 chord tool
    {"eq", {"eq_band_add"}, eq_step},                                        // 10 EQ
    {"sampled", {"sampled_load", "sampled_articulation"}, sampled_command},  // 11 instruments
    {"", {"sampled_instruments", "sampled_import_sfz"}, sampled_command},    // 11 instruments, any kind
    {"", {"sound_list", "sound_favorite"}, sound_step},                      // 12 sound favourites
};

// Both gates must pass: on kind eq, eq_band_add reaches the EQ step, on kind wexl it does not.
// sampled_command stands in two rows since sampled_load needs a sampled device and
// sampled_import_sfz does not.
bool step_takes(const Step& step, std::string_view name, const DeviceSnapshot& snapshot) {
  if (!step.kind.empty() && snapshot.kind != step.kind) return false;
  if (step.names[0].empty()) return true;
  for (std::string_view n : step.names) {
    // Without the empty test an empty command name would match the unused slots.
    if (!n.empty() && n == name) return true;
  }
  return false;
}

}  // namespace

// Table order decides who answers first, and the steps share one snapshot, so a handler that
// declines has to leave it as it found it, or later steps would see its edits. An error reply ends
// the chain just as a success does.
CommandReply dispatch_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  for (const Step& step : kChain) {
    if (!step_takes(step, name, snapshot)) continue;
    CommandReply reply = step.handler(name, args, snapshot);
    // kottel_command and gravik_command have no gate in the table, so commands of other families
    // pass through them and go on from here.
    if (!reply.is_not_handled()) return reply;
  }
  return CommandReply::not_handled();
}

}  // namespace vq
