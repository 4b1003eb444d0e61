// The kit card from the device state and the pack install status.
#include "engine/kottel/kit_card.h"

#include <filesystem>

#include "engine/kottel/kit_build.h"
#include "engine/kottel/pack_installer.h"
#include "engine/util/text.h"

namespace vq {

// An installed kit ends the work at kit_resolve; otherwise an id, from kit_id or else the last
// folder of the kit path, looks up the pack status that fills the card.
std::optional<KitCard> kit_card(const KitState& state) {
  if (kit_resolve(state)) return std::nullopt;
  return kit_card_of_missing(state);
}

std::optional<KitCard> kit_card_of_missing(const KitState& state) {
  KitCard card;
  if (state.kit_id) {
    card.id = *state.kit_id;
  } else if (state.kit) {
    std::filesystem::path p(*state.kit);
    // A trailing separator leaves no filename: "/kits/foo/" becomes "/kits/foo", giving the id
    // "foo".
    if (!p.has_filename()) p = p.parent_path();
    const std::string last = p.filename().string();
    // A bare root such as "/" has no last name even after parent_path.
    if (last.empty() || !is_valid_utf8(last)) return std::nullopt;
    card.id = last;
  } else {
    return std::nullopt;
  }
  card.starter = card.id == "boom-room";
  const std::optional<PackStatus> status = pack_install_status(card.id);
  if (!status) {
    card.stage = "waiting";
    card.name = slug_words(card.id);
    return card;
  }
  card.name = status->name;
  card.error = status->error;
  // Tested before the stage is copied, so "unavailable" wins and bytes and total stay 0.
  if (status->missing) {
    card.stage = "unavailable";
    return card;
  }
  card.stage = status->stage;
  card.bytes = status->bytes;
  card.total = status->total;
  return card;
}

}  // namespace vq
