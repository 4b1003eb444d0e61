// The replies of the kottel commands the page runs as jobs, read once into records: the kits listing
// (installed kits, downloadable packs, installs under way) and the saved kit's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/json.h"

namespace vq {

// An installed kit or a downloadable pack. A text the reply lacks (or gives as another type) is empty,
// a number 0.
struct KitListing {
  std::string id, name, category, about, license, credit;
  std::vector<std::string> tags;  // the reply's texts among them, in order
  std::string path;               // installed kits: the folder
  std::optional<uint64_t> pads;   // installed kits: the pad count
  bool user = false;              // a kit the user saved
  double disk_mb = 0.0;           // installed kits
  double download_mb = 0.0;       // packs
};

// A pack install that is under way or has failed.
struct PackProgress {
  std::string id, stage, error;
  double bytes = 0.0, total = 0.0;
  // A damaged folder is not installing either: nothing is on its way until the user installs by hand.
  bool failed() const { return stage == "failed" || stage == "damaged"; }
};

struct KitsReply {
  std::vector<KitListing> installed;
  std::vector<KitListing> downloadable;
  std::vector<PackProgress> installing;

  // The first install entry for the pack id, or null.
  const PackProgress* install(const std::string& id) const;
};

// Editor thread; allocates. A reply of another shape reads as empty lists.
KitsReply kits_reply_read(const Json& reply);
KitListing kit_listing_read(const Json& item);
// The "saved" text of a kottel_kit_save reply ("" when absent).
std::string kit_saved_name(const Json& reply);

}  // namespace vq
