// Reading the Halvin command replies into their records.
#include "panels/halvin/halvin_replies.h"

#include "panels/halvin/halvin_art.h"

namespace vq {

namespace {

// A missing key and a value of another type both give nullopt, while an empty string counts as a
// value, so a caller can tell "" from nothing.
std::optional<std::string> text_of(const Json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::vector<InstrumentListEntry> instrument_list_read(const Json& reply) {
  std::vector<InstrumentListEntry> list;
  if (!reply.is_object()) return list;
  const auto it = reply.find("installed");
  if (it == reply.end() || !it->is_array()) return list;
  for (const Json& e : *it) {
    // Entries that are not objects are dropped, so an index into the list may differ from the
    // index in the reply.
    if (!e.is_object()) continue;
    InstrumentListEntry entry;
    entry.name = text_of(e, "name").value_or(std::string());
    entry.path = text_of(e, "path").value_or(std::string());
    entry.family = text_of(e, "family").value_or(std::string());
    entry.thumb = text_of(e, "thumb");
    // Needs the thumb and family read above, so it comes after them.
    entry.art_key = thumb_art_source(entry.thumb, entry.family).first;
    list.push_back(std::move(entry));
  }
  return list;
}

SfzImportReply sfz_import_read(const Json& reply) {
  SfzImportReply r;
  if (!reply.is_object()) return r;
  const auto it = reply.find("imported");
  if (it == reply.end() || !it->is_array() || it->empty()) return r;
  // The emptiness test above makes this index valid; later imports are not read.
  const Json& first = (*it)[0];
  if (!first.is_object()) return r;
  // Counts the object's members, not their values: {"a": 3, "b": 1} gives 2.
  if (const auto rep = first.find("report"); rep != first.end() && rep->is_object())
    if (const auto ig = rep->find("ignored"); ig != rep->end() && ig->is_object()) r.ignored = ig->size();
  // Without a name text the record's default stays; an empty text does replace it.
  if (std::optional<std::string> name = text_of(first, "name")) r.name = std::move(*name);
  r.path = text_of(first, "path");
  return r;
}

}  // namespace vq
