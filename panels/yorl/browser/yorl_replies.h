// The reply of the Yorl favourites job, read once into a record.
#pragma once

#include <string>
#include <vector>

#include "engine/util/json.h"

namespace vq {

// The favourite Yorl presets the sound list names, by preset name.
struct YorlFavouritesReply {
  std::vector<std::string> names;  // in the reply's order
};

// Editor thread; allocates. Only "items" entries with an "id" text of a Yorl preset count; a reply of
// another shape reads as no favourites.
YorlFavouritesReply yorl_favourites_reply_read(const Json& reply);

}  // namespace vq
