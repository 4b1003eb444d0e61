// Reading the kottel command replies into their records.
#include "panels/kottel/kottel_replies.h"

namespace vq {

namespace {

// Turns the parsed JSON replies into plain records, reading each field through helpers that check
// its type before converting. A missing key, a wrong type or a value that is no object thus falls
// back to an empty or zero default, so the readers below need no error path of their own.
std::string text_of(const Json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_of(const Json& o, const char* key) {
  if (!o.is_object()) return 0.0;
  const auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flag_of(const Json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// Keeps one record per array element: an element that is no object still yields a default record,
// so positions and size match the reply.
template <typename T, typename F>
std::vector<T> list_of(const Json& o, const char* key, F&& read) {
  std::vector<T> out;
  if (!o.is_object()) return out;
  const auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return out;
  out.reserve(it->size());
  for (const Json& e : *it) out.push_back(read(e));
  return out;
}

}  // namespace

// The pointer aims into the installing vector, so it dangles once that vector is changed or the
// reply is replaced.
const PackProgress* KitsReply::install(const std::string& id) const {
  for (const PackProgress& e : installing) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

KitListing kit_listing_read(const Json& item) {
  KitListing k;
  k.id = text_of(item, "id");
  k.name = text_of(item, "name");
  k.category = text_of(item, "category");
  k.about = text_of(item, "about");
  k.license = text_of(item, "license");
  k.credit = text_of(item, "credit");
  k.path = text_of(item, "path");
  if (item.is_object()) {
    if (const auto tags = item.find("tags"); tags != item.end() && tags->is_array()) {
      for (const Json& t : *tags) {
        if (t.is_string()) k.tags.push_back(t.get<std::string>());
      }
    }
    // Stays unset unless the number is stored as unsigned: 16 is kept, while -1 or 16.5 leaves no
    // count, which differs from a count of 0.
    if (const auto pads = item.find("pads"); pads != item.end() && pads->is_number_unsigned()) {
      k.pads = pads->get<uint64_t>();
    }
  }
  k.user = flag_of(item, "user");
  k.disk_mb = number_of(item, "disk_mb");
  k.download_mb = number_of(item, "download_mb");
  return k;
}

KitsReply kits_reply_read(const Json& reply) {
  KitsReply r;
  r.installed = list_of<KitListing>(reply, "installed", kit_listing_read);
  r.downloadable = list_of<KitListing>(reply, "downloadable", kit_listing_read);
  // The values fill PackProgress by position, so their order must follow its fields; swapping two
  // texts would still compile.
  r.installing = list_of<PackProgress>(reply, "installing", [](const Json& e) {
    return PackProgress{text_of(e, "id"), text_of(e, "stage"), text_of(e, "error"), number_of(e, "bytes"),
                        number_of(e, "total")};
  });
  return r;
}

std::string kit_saved_name(const Json& reply) { return text_of(reply, "saved"); }

}  // namespace vq
