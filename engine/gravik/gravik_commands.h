// The Gravik amp's commands (A/B, amp values, chain edits) and the helpers they share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "engine/gravik/rig.h"

namespace vq {

// Editor or command job thread; works on `snapshot` alone. NotHandled for names it does not own.
CommandReply gravik_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

// Any thread; pure. A typed number: absolute, or relative to `base` when the text starts with a sign.
Result<double> number_arg(const Json& value, double base, std::string_view name);
// 0 guitar, 1 bass, none for any other word.
std::optional<uint8_t> instrument_from_text(std::string_view text);
Json chain_json(const gravik::Rig& rig);
Json slots_json(const std::vector<gravik::Slot>& slots);
// Any thread; allocates; never fails. One line on a capture's network, e.g. "LSTM, 1 x 24 hidden".
std::string capture_summary(const gravik::Capture& capture);

// A built-in rig preset's name and description, in table order.
struct RigPresetInfo {
  std::string_view name;
  std::string_view about;
  uint8_t instrument = 0;  // 0 guitar, 1 bass
};
// Any thread after the first call; no allocation then.
std::span<const RigPresetInfo> rig_preset_infos();

// A rig to play with the parameter values to set over the defaults.
struct LoadedRig {
  gravik::Rig rig;
  ParamMap params;
};

// Main or job thread; allocates. The eight built-in starting rigs, guitar first.
std::vector<gravik::Rig> starting_rig_list();
// Reads the user presets. A user rig, a built-in rig preset or a starting rig, in that order.
Result<LoadedRig> gravik_load_by_name(const std::string& name);
// A command's thread; reads the file and renders the tone analysis (seconds of work). A .nam capture
// wrapped into a rig, for the instrument and cabinet choice of `args`.
Result<LoadedRig> gravik_load_file(const std::string& file, const Json& args);
// A command's thread; renders the tone analysis. The snapshot's capture again with the cabinet `cab`
// decides, keeping the rig's name and every parameter.
Result<LoadedRig> gravik_load_cab(bool cab, const DeviceSnapshot& snapshot);
CommandReply gravik_rigs_command(const Json& args);

// Edits the chain (or swaps the amp) of `rig` as `args` says. On an error the copy may be half edited;
// the caller drops it.
CommandReply gravik_chain_edit(gravik::Rig& rig, const Json& args);

}  // namespace vq
