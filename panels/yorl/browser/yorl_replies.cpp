// Reading the Yorl favourites reply into its record.
#include "panels/yorl/browser/yorl_replies.h"

#include "panels/yorl/browser/yorl_presets.h"

namespace vq {

// Turns the reply into preset names by cutting the prefix off matching ids: "preset:yorl:Glass"
// gives "Glass". Types are checked before each read, so a malformed entry is skipped and the ones
// after it still count.
YorlFavouritesReply yorl_favourites_reply_read(const Json& reply) {
  YorlFavouritesReply r;
  if (!reply.is_object()) return r;
  const auto items = reply.find("items");
  if (items == reply.end() || !items->is_array()) return r;
  for (const Json& item : *items) {
    if (!item.is_object()) continue;
    const auto id = item.find("id");
    if (id == item.end() || !id->is_string()) continue;
    const std::string& text = id->get_ref<const std::string&>();
    if (text.starts_with(kYorlSoundPrefix)) r.names.push_back(text.substr(kYorlSoundPrefix.size()));
  }
  return r;
}

}  // namespace vq
