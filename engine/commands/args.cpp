// Argument getters and JSON helpers shared by every command handler.
#include <charconv>
#include <cmath>

#include "engine/commands/reply.h"
#include "engine/presets/migration.h"
#include "engine/yorl/presets_alias.h"

namespace vq {

std::optional<std::string> arg_str(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The unsigned test comes first because it also covers values above the int64 maximum; a signed
// value counts only from 0 up. Text, -1 and 3.0 all give none.
std::optional<uint64_t> arg_whole(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

Result<std::string> arg_str_required(const Json& args, std::string_view key) {
  if (auto s = arg_str(args, key)) return std::move(*s);
  return fail("missing '" + std::string(key) + "'");
}

// Moves the value out before erase, which would destroy it. A null preset still comes back as a
// value; none means the key was absent or args is no object.
std::optional<Json> take_preset_arg(Json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("preset");
  if (it == args.end()) return std::nullopt;
  Json v = std::move(*it);
  args.erase(it);
  return v;
}

std::vector<std::string> json_arg_string_list(const Json& value, std::string_view key) {
  std::vector<std::string> out;
  if (!value.is_object()) return out;
  auto it = value.find(key);
  if (it == value.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    // Other elements are skipped, so ["a", 1, "b"] gives a and b.
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

Json json_range_pair(uint8_t low, uint8_t high) { return Json::array({low, high}); }

std::string f32_shortest_text(float value) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  // A bare integer gets a decimal point so it still reads as a float: 3 becomes 3.0, while 0.5 and
  // 1e+20 stay as they are.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

void json_write_level_db(std::string& out, bool first_entry, int indent, float value) {
  if (!first_entry) out += ',';
  out += '\n';
  // A negative indent would turn into a huge size_t, so it counts as 0.
  out.append(static_cast<size_t>(indent < 0 ? 0 : indent), ' ');
  out += "\"level_db\": ";
  out += f32_shortest_text(value);
}

// Tessiv and moravel preset names both pass through legacy_preset_name, but a tessiv id changes
// its prefix even when the name maps to itself. An id that matches no case returns unchanged.
std::string sound_id_normalize(std::string_view id) {
  constexpr std::string_view kTessivPreset = "preset:tessiv:";
  constexpr std::string_view kMoravelPreset = "preset:moravel:";
  constexpr std::string_view kYorlPreset = "preset:yorl:";
  if (id == "inst:tessiv") return "inst:moravel";
  if (id.starts_with(kTessivPreset)) {
    return std::string(kMoravelPreset) + legacy_preset_name(id.substr(kTessivPreset.size()));
  }
  if (id.starts_with(kMoravelPreset)) {
    const std::string_view rest = id.substr(kMoravelPreset.size());
    std::string mapped = legacy_preset_name(rest);
    if (mapped != rest) return std::string(kMoravelPreset) + mapped;
    return std::string(id);
  }
  if (id.starts_with(kYorlPreset)) {
    const std::string_view rest = id.substr(kYorlPreset.size());
    std::string mapped = yorl_preset_alias(rest);
    if (mapped != rest) return std::string(kYorlPreset) + mapped;
    return std::string(id);
  }
  return std::string(id);
}

}  // namespace vq
