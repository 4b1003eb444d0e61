// The Gravik amp's commands (A/B, amp values, chain edits) and the helpers they share.
#pragma once

#include <optional>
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

// Edits the chain (or swaps the amp) of `rig` as `args` says. On an error the copy may be half edited;
// the caller drops it.
CommandReply gravik_chain_edit(gravik::Rig& rig, const Json& args);

}  // namespace vq
