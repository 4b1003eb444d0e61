// Kit resolution, the manifest memo and the merge of table defaults, kit.json, the mix and the state.
#include "engine/kottel/kit_build.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "engine/kottel/kit_library.h"
#include "engine/util/siphash.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// An entry without a write time never counts as a hit, so its folder is parsed again on the next
// read.
struct MemoEntry {
  bool has_time = false;
  fs::file_time_type time{};
  std::shared_ptr<const Manifest> manifest;
};

struct Memo {
  std::mutex lock;
  std::map<fs::path, MemoEntry> entries;  // paths compare component by component
};

Memo& memo() {
  static Memo* m = new Memo;  // lives as long as the process
  return *m;
}

// Overlays the named controls and leaves the others as an earlier layer set them, so the order of
// calls decides which value wins. Unknown keys are skipped.
void apply_settings(PadSettings& s, const ParamMap& values) {
  const auto table = pad_control_table();
  for (const auto& [key, value] : values) {
    if (const auto row = pad_control_lookup(key))
      s[*row] = std::clamp(value, table[*row].min, table[*row].max);
  }
}

void apply_mic(MicSettings& m, const ParamMap& values) {
  for (const auto& [key, value] : values) {
    if (key == "level_db") m.level_db = value;
    if (key == "pan") m.pan = value;
    if (key == "mute") m.mute = value;
  }
}

}  // namespace

std::vector<PadRef> pad_refs(const Manifest& manifest) {
  std::vector<PadRef> refs;
  refs.reserve(manifest.pads.size());
  for (const PadDef& p : manifest.pads) refs.push_back({p.note, p.name, p.group});
  return refs;
}

// A state folder that holds kit.json wins outright. Otherwise the kit is searched for in the kits
// folder, by kit_id if there is one, else by the last component of the stored path.
std::optional<fs::path> kit_resolve(const KitState& state) {
  std::string query;
  if (state.kit) {
    const fs::path folder(*state.kit);
    std::error_code ec;
    if (fs::is_regular_file(folder / "kit.json", ec)) return folder;
    if (state.kit_id) {
      query = *state.kit_id;
    } else {
      fs::path p = folder;
      // A path ending in a separator has no filename, so "/x/Drums/" is first cut to "/x/Drums" to
      // yield "Drums". A bare root still yields an empty name and is refused below.
      if (!p.empty() && !p.has_filename()) p = p.parent_path();
      const std::string last = p.filename().string();
      if (last.empty() || !is_valid_utf8(last)) return std::nullopt;
      query = last;
    }
  } else if (state.kit_id) {
    query = *state.kit_id;
  } else {
    return std::nullopt;
  }
  if (auto found = kit_find(kits_dir(), query)) return found->folder;
  return std::nullopt;
}

// The state's own texts are not hashed, only whether its folder holds kit.json, so stamps are
// comparable only for the same state.
uint64_t kit_resolve_stamp(const KitState& state) {
  SipHash13 h;
  h.write_u64(kits_folder_stamp(kits_dir()));
  if (state.kit) {
    std::error_code ec;
    h.write_u8(fs::is_regular_file(fs::path(*state.kit) / "kit.json", ec) ? 1 : 0);
  }
  return h.finish();
}

Result<std::shared_ptr<const Manifest>> read_kit_manifest(const fs::path& folder) {
  std::error_code ec;
  // The time is read before parsing: if the file is rewritten meanwhile, the entry keeps the older
  // time and the next read parses again.
  const fs::file_time_type time = fs::last_write_time(folder / "kit.json", ec);
  const bool has_time = !ec;
  Memo& m = memo();
  {
    // The lock covers the lookup but not the parse, so two threads may parse the same folder at
    // once; the later one replaces the entry, and both results stay valid through their shared
    // pointers.
    std::lock_guard lock(m.lock);
    const auto it = m.entries.find(folder);
    if (it != m.entries.end() && has_time && it->second.has_time && it->second.time == time)
      return it->second.manifest;
  }
  Result<Manifest> parsed = parse_kit_manifest(folder);
  if (!parsed) return fail(parsed.error());
  auto shared = std::make_shared<const Manifest>(std::move(*parsed));
  std::lock_guard lock(m.lock);
  // The size is tested before inserting, so up to 65 folders are held and the next insertion
  // starts over with one. Manifests still in use survive through their callers' pointers.
  if (m.entries.size() > 64) m.entries.clear();
  m.entries[folder] = MemoEntry{has_time, time, shared};
  return shared;
}

ResolvedKit kit_build(const KitState& state, const Manifest& manifest) {
  ResolvedKit out;
  for (const PadDef& pad : manifest.pads) {
    PadSettings s = pad_settings_defaults();
    apply_settings(s, pad.settings);
    out.pads[pad.note] = s;
  }
  for (const auto& [name, values] : manifest.mix) apply_mic(out.mics[name], values);
  out.raw = state.raw;
  // A raw kit stops here with the pad settings and mic values from the manifest; no mix name, mix
  // overlay or bus is applied.
  if (state.raw || manifest.mixes.empty()) return out;
  const MixDef* mix = &manifest.mixes.front();
  // An unknown mix name falls back to the first mix, as does a state without one.
  if (state.mix) {
    for (const MixDef& m : manifest.mixes) {
      if (equals_ignoring_ascii_case(m.name, *state.mix)) {
        mix = &m;
        break;
      }
    }
  }
  out.mix = mix->name;
  const std::vector<PadRef> refs = pad_refs(manifest);
  const auto settle = [&](uint8_t note, const ParamMap& values) {
    // try_emplace keeps settings already built for the note; only a note without an entry starts
    // from the defaults.
    auto [it, fresh] = out.pads.try_emplace(note, pad_settings_defaults());
    apply_settings(it->second, values);
  };
  // One pass per selector kind, from broad to narrow, so the result does not depend on the map's
  // order: if "all" sets a control to 3 and a pad's own selector sets it to 5, that pad ends at 5.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& [selector, values] : mix->pads) {
      const std::string key = lower_case(trim_white_space(selector));
      const bool all = key == "all";
      const bool group = key.starts_with("group:");
      if (pass == 0 && all) {
        for (const PadDef& p : manifest.pads) settle(p.note, values);
      } else if (pass == 1 && group) {
        // Skips the six characters of "group:", so "Group:Toms" leaves "toms". The view points
        // into key, which must outlive it.
        const std::string_view word = std::string_view(key).substr(6);
        for (const PadDef& p : manifest.pads) {
          if (equals_ignoring_ascii_case(p.group, word)) settle(p.note, values);
        }
      } else if (pass == 2 && !all && !group) {
        if (const auto note = pad_lookup(refs, key)) settle(*note, values);
      }
    }
  }
  for (const auto& [name, values] : mix->mics) apply_mic(out.mics[name], values);
  out.bus = mix->bus;
  return out;
}

MicSettings mic_settings(const ParamMaps& state_mics, std::string_view name, const MicSettings& base) {
  MicSettings out = base;
  if (const auto it = state_mics.find(name); it != state_mics.end()) apply_mic(out, it->second);
  return out;
}

// The name is lower-cased before hashing, so spellings that differ only in ASCII case share an id.
// The closing byte is part of the hash, and changing it would change the ids.
uint64_t mic_id(std::string_view name) {
  SipHash13 h;
  h.write(lower_case(name));
  h.write_u8(0xFF);
  return h.finish();
}

}  // namespace vq
