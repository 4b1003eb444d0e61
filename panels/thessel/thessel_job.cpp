// The Thessel panel's read of its device's split job.
#include "panels/thessel/thessel_job.h"

#include "engine/util/json.h"

namespace vq {

StemSet stem_set_read(const std::optional<std::string>& text) {
  StemSet s;
  if (!text) return s;
  const Json j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return s;
  const auto str = [&](const char* key, std::string& out) {
    if (const auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  str("id", s.id);
  str("name", s.name);
  str("source", s.source);
  if (const auto it = j.find("files"); it != j.end() && it->is_array())
    for (const Json& f : *it)
      if (f.is_string()) s.files.push_back(f.get<std::string>());
  if (const auto it = j.find("start"); it != j.end() && it->is_number_unsigned())
    s.start = it->get<uint64_t>();
  if (const auto it = j.find("frames"); it != j.end() && it->is_number_unsigned())
    s.frames = it->get<uint64_t>();
  if (const auto it = j.find("sr"); it != j.end() && it->is_number()) s.sr = it->get<double>();
  return s;
}

// Until the device's job registry is in the engine, no job is found and the panel shows a fresh device.
bool thessel_job_read(const std::string&, ThesselJobView&) { return false; }

}  // namespace vq
