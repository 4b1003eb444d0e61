// Writing and reading the StemSet's JSON form.
#include "engine/thessel/stem_set.h"

#include <array>

#include "engine/util/json.h"
#include "engine/util/result.h"
#include "engine/util/unique_id.h"

namespace vq {

namespace {

constexpr std::string_view kIdPrefix = "ths_";
constexpr std::string_view kIdLetters = "abcdefghjkmnpqrstuvwxyz23456789";

// A count written as a plain integer: no sign, fraction or exponent.
bool read_count(const Json& v, uint64_t& out) {
  if (!v.is_number_unsigned()) return false;
  out = v.get<uint64_t>();
  return true;
}

bool read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_files(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  for (const Json& f : v) {
    if (!f.is_string()) return false;
    out.push_back(f.get<std::string>());
  }
  return true;
}

constexpr std::array<std::string_view, 7> kFields = {"id", "name",   "files", "start",
                                                     "sr", "frames", "source"};

bool read_field(StemSet& s, size_t index, const Json& v) {
  switch (index) {
    case 0:
      return read_text(v, s.id);
    case 1:
      return read_text(v, s.name);
    case 2:
      return read_files(v, s.files);
    case 3:
      return read_count(v, s.start);
    case 4:
      if (!v.is_number()) return false;
      s.sr = v.get<double>();
      return true;
    case 5:
      return read_count(v, s.frames);
    default:
      return read_text(v, s.source);
  }
}

}  // namespace

std::optional<std::string> stem_set_write(const StemSet& set) {
  if (set.id.empty() && set.name.empty() && set.files.empty() && set.source.empty() && set.start == 0 &&
      set.frames == 0 && set.sr == 0.0)
    return std::nullopt;
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = set.id;
  o["name"] = set.name;
  if (!set.files.empty()) o["files"] = set.files;
  o["start"] = set.start;
  o["sr"] = set.sr;
  o["frames"] = set.frames;
  if (!set.source.empty()) o["source"] = set.source;
  return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The set of a state text, or why the text is not one; stem_set_read reads a fault as the empty set.
Result<StemSet> read_set(std::string_view text) {
  const StrictJson read = json_read_strict(text);
  if (!read.value || !read.duplicate.empty())
    return fail(json_text_fault(text).value_or("the state is not one JSON value"));
  const Json& doc = *read.value;
  const auto wrong = [](size_t i) { return fail("\"" + std::string(kFields[i]) + "\" has the wrong type"); };
  StemSet s;
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      for (size_t i = 0; i < kFields.size(); ++i) {
        if (key == kFields[i] && !read_field(s, i, value)) return wrong(i);
      }
    }
    return s;
  }
  if (doc.is_array()) {
    for (size_t i = 0; i < doc.size() && i < kFields.size(); ++i) {
      if (!read_field(s, i, doc[i])) return wrong(i);
    }
    return s;
  }
  return fail("the state is neither an object nor an array");
}

}  // namespace

StemSet stem_set_read(const std::optional<std::string>& state) {
  if (!state) return {};
  Result<StemSet> set = read_set(*state);
  return set ? std::move(*set) : StemSet{};
}

std::optional<std::string> stem_set_fault(std::string_view text) {
  Result<StemSet> set = read_set(text);
  if (!set) return set.error();
  return std::nullopt;
}

std::string thessel_new_id() { return unique_id("ths"); }

bool thessel_id_valid(std::string_view id) {
  if (id.size() != kIdPrefix.size() + 6 || id.substr(0, kIdPrefix.size()) != kIdPrefix) return false;
  for (char c : id.substr(kIdPrefix.size()))
    if (kIdLetters.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace vq
