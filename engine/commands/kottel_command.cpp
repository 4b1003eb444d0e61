// kottel_kit_load, kottel_mix and kottel_pack_install, and the relative number reader.
#include "engine/commands/kottel_command.h"

#include <cmath>
#include <cstdlib>

#include "engine/catalog.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_save.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/kottel_bus.h"
#include "engine/kottel/pack_installer.h"
#include "engine/net/download.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Folds A to Z only, so accented letters must match byte for byte.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

// Every failure returns before snapshot.state is written, so a bad kit name or manifest leaves the
// loaded kit in place.
CommandReply kit_load(const Json& args, DeviceSnapshot& snapshot) {
  const auto text = arg_str_required(args, "kit");
  if (!text) return CommandReply::error(text.error());
  const auto found = kit_find(kits_dir(), *text);
  if (!found) return CommandReply::error("no kit '" + *text + "'");
  const auto manifest = parse_kit_manifest(found->folder);
  if (!manifest) return CommandReply::error(manifest.error());
  bool keep = false;
  if (args.is_object()) {
    if (auto it = args.find("keep_shaping"); it != args.end() && it->is_boolean()) keep = it->get<bool>();
  }
  const KitState old = kit_state_read(snapshot.state);
  KitState next;
  next.kit = to_valid_utf8(found->folder.string());
  next.kit_id = manifest->id;
  // Without keep_shaping the new kit starts from a blank state. With it pads, mics and raw carry
  // over, but the chosen mix and the samples do not.
  if (keep) {
    next.pads = old.pads;
    next.mics = old.mics;
    next.raw = old.raw;
  }
  snapshot.state = kit_state_write(next);
  Json reply = Json::object();
  reply["id"] = manifest->id;
  reply["kit"] = manifest->name;
  return CommandReply::value(std::move(reply));
}

std::string bus_names() {
  std::string out;
  for (const ParamSpec& row : builtin_spec("kottel")->params)
    out += (out.empty() ? "" : ", ") + std::string(row.name);
  return out;
}

// With empty args no setting changes and the call just reports. Otherwise the keys apply in a
// fixed order, mix, raw, bus, since each builds on the state left by the one before.
CommandReply mix(const Json& args, DeviceSnapshot& snapshot) {
  KitState state = kit_state_read(snapshot.state);
  const auto folder = kit_resolve(state);
  if (!folder) return CommandReply::error("this Kottel has no kit loaded (kottel_kit_load)");
  const auto manifest = read_kit_manifest(*folder);
  if (!manifest) return CommandReply::error(manifest.error());
  const Manifest& m = **manifest;
  const auto rows = builtin_spec("kottel")->params;
  if (args.is_object() && !args.empty()) {
    if (auto it = args.find("mix"); it != args.end() && it->is_string()) {
      const std::string wanted = it->get<std::string>();
      if (m.mixes.empty()) return CommandReply::error(m.name + " has no mixes");
      const MixDef* found = nullptr;
      for (const MixDef& x : m.mixes) {
        if (ascii_iequal(x.name, wanted)) {
          found = &x;
          break;
        }
      }
      if (!found) {
        std::string names;
        for (const MixDef& x : m.mixes) names += (names.empty() ? "" : ", ") + x.name;
        return CommandReply::error(m.name + " has no mix '" + wanted + "'. Mixes: " + names);
      }
      // The first mix is the default and is stored as none. For another, the manifest's spelling
      // is stored and not the caller's, so room typed for Room is kept as Room.
      state.mix =
          found->name == m.mixes.front().name ? std::nullopt : std::optional<std::string>(found->name);
      state.raw = false;
    }
    // Choosing a mix turns raw off, and reading raw afterwards lets an explicit raw in the same
    // call win.
    if (auto it = args.find("raw"); it != args.end() && it->is_boolean()) state.raw = it->get<bool>();
    if (auto it = args.find("bus"); it != args.end() && it->is_object()) {
      // Built after mix and raw are settled, so that relative bus values start from the kit as it
      // now stands.
      const ResolvedKit kit = kit_build(state, m);
      for (const auto& [key, value] : it->items()) {
        size_t row = rows.size();
        for (size_t r = 0; r < rows.size(); ++r) {
          if (rows[r].name == key) row = r;
        }
        if (row == rows.size())
          return CommandReply::error("the kit bus has no '" + key + "'. Bus: " + bus_names());
        // An offset is taken from the value in effect and the result is then converted to its
        // stored form: with 2 in effect, "+3" asks for 5.
        const double before = kit_bus_value(kit, snapshot.params, row);
        const Result<double> wanted = arg_number_relative(value, before, key);
        if (!wanted) return CommandReply::error(wanted.error());
        snapshot.params[key] = kit_bus_stored_value(kit, row, *wanted);
      }
    }
  }
  snapshot.state = kit_state_write(state);
  // Built again outside the bus branch, because the reply needs it whether or not bus was given.
  const ResolvedKit kit = kit_build(state, m);
  Json settings = Json::object();
  for (size_t r = 0; r < rows.size(); ++r) {
    const double v = kit_bus_value(kit, snapshot.params, r);
    // Rounded to two decimals, so 1.236 reports as 1.24; a value that is not finite becomes null.
    settings[std::string(rows[r].name)] =
        std::isfinite(v) ? Json(std::round(v * 100.0) / 100.0) : Json(nullptr);
  }
  Json mixes = Json::array();
  for (const MixDef& x : m.mixes) mixes.push_back(Json{{"about", x.about}, {"name", x.name}});
  Json reply = Json::object();
  reply["kit_settings"] = std::move(settings);
  reply["mix"] = kit.mix ? Json(*kit.mix) : Json(nullptr);
  reply["mixes"] = std::move(mixes);
  reply["raw"] = kit.raw;
  reply["track"] = "";
  return CommandReply::value(std::move(reply));
}

CommandReply kit_save_command(const Json& args, DeviceSnapshot& snapshot) {
  const auto name = arg_str_required(args, "name");
  if (!name) return CommandReply::error(name.error());
  std::optional<std::string> category = arg_str(args, "category");
  KitState state = kit_state_read(snapshot.state);
  const auto folder = kit_save(kits_dir(), state, *name, category);
  if (!folder) return CommandReply::error(folder.error());
  // Read back from the new folder so the state and the reply carry the id and name that were
  // saved. A failure here leaves the snapshot on its old kit.
  const auto manifest = parse_kit_manifest(*folder);
  if (!manifest) return CommandReply::error(manifest.error());
  state.kit = to_valid_utf8(folder->string());
  state.kit_id = manifest->id;
  // The state now points at the saved folder, so its separate sample entries are dropped.
  state.samples.clear();
  snapshot.state = kit_state_write(state);
  Json reply = Json::object();
  reply["id"] = manifest->id;
  reply["pads"] = manifest->pads.size();
  reply["path"] = to_valid_utf8(folder->string());
  reply["saved"] = manifest->name;
  return CommandReply::value(std::move(reply));
}

CommandReply pack_install(const Json& args) {
  const auto id = arg_str_required(args, "id");
  if (!id) return CommandReply::error(id.error());
  // The reply reports a start, not a result, and the device's own kit is not touched.
  pack_install_start(kits_dir(), packs_url(), *id);
  return CommandReply::value(Json{{"installing", *id}});
}

}  // namespace

// A JSON number is absolute even when negative, while text with a leading sign is an offset: -3
// sets -3, but "-3" with present at 6 gives 3. true counts as 1 and false as 0.
Result<double> arg_number_relative(const Json& value, double present, std::string_view key) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return fail(std::string(key) + ": give a number");
  const std::string original = value.get<std::string>();
  std::string t(trim_white_space(original));
  // Units written after the number (dB, ms, st) fall away with spaces.
  while (!t.empty()) {
    const unsigned char c = static_cast<unsigned char>(t.back());
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!letter && c != ' ') break;
    t.pop_back();
  }
  // A minus stays in the text for strtod, so only plus signs are skipped below. "+2 dB" has become
  // "+2" by now and gives 6 when present is 4; "-1.5" gives 2.5.
  const bool relative = !t.empty() && (t.front() == '+' || t.front() == '-');
  size_t start = 0;
  while (start < t.size() && t[start] == '+') ++start;
  const std::string number = t.substr(start);
  // Decimal only: strtod would also take hexadecimal.
  const bool decimal = number.find_first_not_of("0123456789.eE+-") == std::string::npos;
  char* end = nullptr;
  const double v = number.empty() || !decimal ? 0.0 : std::strtod(number.c_str(), &end);
  // The end check catches text that passes the character test but is only partly a number, such as
  // 1e5+2, and the finite check catches 1e999. The empty and decimal tests go first because strtod
  // was not called in those cases and end is still null.
  if (number.empty() || !decimal || end != number.c_str() + number.size() || !std::isfinite(v)) {
    return fail(std::string(key) + ": '" + original + "' is not a number (use 3, \"+2\" or \"-1.5\")");
  }
  return relative ? present + v : v;
}

// The chain offers this handler commands whatever the device kind, so it matches exact names and
// declines the rest.
CommandReply kottel_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name == "kottel_kit_load") return kit_load(args, snapshot);
  if (name == "kottel_mix") return mix(args, snapshot);
  if (name == "kottel_pack_install") return pack_install(args);
  if (name == "kottel_kit_save") return kit_save_command(args, snapshot);
  // The kit list, pad, mic and sample commands are not served yet.
  return CommandReply::not_handled();
}

}  // namespace vq
