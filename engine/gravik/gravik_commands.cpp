// The Gravik amp's commands: arguments checked, the device's rig edited, replies written.
#include "engine/gravik/gravik_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/catalog.h"
#include "engine/gravik/cab.h"
#include "engine/gravik/capture.h"
#include "engine/gravik/names.h"
#include "engine/gravik/pedals.h"
#include "engine/gravik/rig_doc.h"
#include "engine/presets/settings.h"
#include "engine/util/text.h"

namespace vq {
namespace {

using gravik::Rig;
using gravik::Slot;

// This one key looks up the parameter spec and default values and marks saved presets. op_amp
// searches presets with it, so a preset saved under another type would not be found there.
constexpr std::string_view kKind = "gravik";

// Drops a trailing unit: ASCII letters, spaces and the micro sign (so "µs" goes too).
std::string_view drop_unit(std::string_view s) {
  // Works backwards one character at a time, so "3 dB" becomes "3" and "20 µs" becomes "20". Text
  // made up of letters alone ends up empty, which number_arg then refuses. Digits and signs such
  // as '%' stop the loop.
  for (;;) {
    if (s.empty()) return s;
    const unsigned char c = static_cast<unsigned char>(s.back());
    if (c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      s.remove_suffix(1);
    } else if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 && (c == 0xB5)) {
      // The micro sign is two bytes in UTF-8, C2 B5, so both must match and both go. Removing one
      // would leave half a character behind.
      s.remove_suffix(2);
    } else {
      return s;
    }
  }
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Returns a separate rig, so edits to it reach the device only when the caller writes its text
// back to snapshot.state. A state that can't be read, such as that of a device never given a rig,
// yields the guitar "crunch" rig.
Rig loaded_rig(const DeviceSnapshot& snapshot) {
  if (auto rig = gravik::rig_read(snapshot.state)) return std::move(*rig);
  return gravik::starting_rig(0, "crunch");
}

// The text a command stores for a rig. A value that does not write (one that is not finite goes out as
// null) would leave a rig that no longer reads, so the command fails rather than store or save it.
Result<std::string> rig_text(const Rig& rig) {
  // The text is parsed back purely as a test. The parsed rig is dropped and the written text is
  // what gets returned.
  std::string text = gravik::rig_write(rig);
  if (const Result<Rig> back = gravik::rig_parse(text); !back) {
    return fail("this rig can't be stored: written out, it would no longer read (" + back.error() + ")");
  }
  return text;
}

// Clamps each edit to its parameter's range and stops at the first unknown name. Edits ahead of
// that name are already in target by then, so a caller with names from elsewhere should pass a
// scratch map, as load_command does.
Result<bool> gravik_apply_params(ParamMap& target, const ParamMap& edits) {
  const DeviceSpec* spec = builtin_spec(kKind);
  if (spec == nullptr) return fail("unknown builtin '" + std::string(kKind) + "'");
  for (const auto& [name, value] : edits) {
    const ParamSpec* p = nullptr;
    for (const ParamSpec& q : spec->params) {
      if (q.name == name) p = &q;
    }
    if (p == nullptr) {
      std::string valid;
      for (const ParamSpec& q : spec->params) {
        if (!valid.empty()) valid += ", ";
        valid += q.name;
      }
      return fail("'" + std::string(kKind) + "' has no parameter '" + name + "'. Valid: " + valid);
    }
    target[name] = std::clamp(value, p->min, p->max);
  }
  return true;
}

// Takes the whole parameter map after clamping, so the reply shows the values really in force,
// including parameters the command did not touch.
CommandReply edits_reply(const ParamMap& params) {
  Json edits = Json::object();
  for (const auto& [name, value] : params) edits[name] = finite_or_null(value);
  return CommandReply::value(Json{{"edits", std::move(edits)}});
}

CommandReply apply_and_reply(DeviceSnapshot& snapshot, const ParamMap& edits) {
  const Result<bool> ok = gravik_apply_params(snapshot.params, edits);
  if (!ok) return CommandReply::error(ok.error());
  return edits_reply(snapshot.params);
}

CommandReply ab_command(const Json& args, DeviceSnapshot& snapshot) {
  const auto it = args.is_object() ? args.find("target") : args.end();
  if (!args.is_object() || it == args.end() || !it->is_boolean()) {
    return CommandReply::error("target: true or false");
  }
  const bool on = it->get<bool>();
  // Switching on needs a target section in the rig. Switching off is accepted for any rig, and the
  // short circuit then avoids reading the state at all.
  if (on && !loaded_rig(snapshot).target) {
    return CommandReply::error(
        "this rig has no target section to play (it was loaded, not captured in this project)");
  }
  return apply_and_reply(snapshot, ParamMap{{"ab", on ? 1.0 : 0.0}});
}

CommandReply set_command(const Json& args, DeviceSnapshot& snapshot) {
  const DeviceSpec* spec = builtin_spec(kKind);
  if (spec == nullptr) return CommandReply::error("unknown builtin '" + std::string(kKind) + "'");
  bool reset = false;
  if (args.is_object()) {
    const auto r = args.find("reset");
    reset = r != args.end() && r->is_boolean() && r->get<bool>();
  }
  ParamMap edits;
  // Walks the spec rather than the arguments, so keys that name no parameter are ignored. "ab" is
  // skipped because ab_command owns it with its own check; a reset therefore leaves it as it was.
  for (const ParamSpec& p : spec->params) {
    if (p.name == "ab") continue;
    const std::string name(p.name);
    // The base for relative values: the current setting, or the default on a reset. With gain at 5
    // and a default of 3, "+2" gives 7, but 5 together with reset.
    double base = p.def;
    if (!reset) {
      const auto present = snapshot.params.find(name);
      if (present != snapshot.params.end()) base = present->second;
    }
    const auto given = args.is_object() ? args.find(name) : args.end();
    // An explicit null counts as not given, so it neither fails nor changes the parameter.
    if (args.is_object() && given != args.end() && !given->is_null()) {
      const Result<double> v = number_arg(*given, base, name);
      if (!v) return CommandReply::error(v.error());
      edits[name] = *v;
    } else if (reset) {
      // On a reset, parameters that were not given still need an edit to bring them back to their
      // defaults.
      edits[name] = p.def;
    }
  }
  if (edits.empty()) {
    return CommandReply::error(
        "nothing to set: give gain, bass, mid, treble, presence, tight, cab_blend, level_db or input_db");
  }
  return apply_and_reply(snapshot, edits);
}

// The description of a saved rig.
std::string rig_about(const Rig& rig) {
  // A NAM capture is described first and returns early, so its voicing name is not mentioned.
  if (rig.nam) return "NAM capture (" + capture_summary(*rig.nam) + ")";
  // "linear" gets its own wording here and is kept away from voicing_for.
  const std::string_view label =
      rig.voicing == "linear" ? "EQ only" : gravik::voicing_for(rig.voicing, rig.instrument).label;
  std::string about = std::string(label) + " voicing";
  if (rig.report) about += ", captured from " + rig.report->source;
  return about;
}

CommandReply save_command(const Json& args, const DeviceSnapshot& snapshot) {
  const auto name = arg_str_required(args, "name");
  if (!name) return CommandReply::error(name.error());
  Rig rig = loaded_rig(snapshot);
  rig.name = std::string(trim_white_space(*name));
  // The target section and its level are left out of the saved copy, and "ab" is erased from the
  // parameters below to match, since ab_command allows it only with a target. The device's own rig
  // keeps its target, as this works on a copy.
  rig.target.reset();
  rig.target_rms = 0.0;
  const std::string word = rig.instrument == 1 ? "bass" : "guitar";
  UserPreset preset;
  preset.name = rig.name;
  preset.type = std::string(kKind);
  preset.category = word;
  preset.about = rig_about(rig);
  preset.tags = {word, rig.nam ? std::string("nam") : rig.voicing};
  preset.params = snapshot.params;
  preset.params.erase("ab");
  // The text is checked before user_preset_save, so a rig that would not read back never reaches
  // the disk.
  Result<std::string> text = rig_text(rig);
  if (!text) return CommandReply::error(text.error());
  preset.state = std::move(*text);
  const Result<std::filesystem::path> file = user_preset_save(preset);
  if (!file) return CommandReply::error(file.error());
  return CommandReply::value(Json{{"saved", preset.name}, {"file", file->string()}});
}

CommandReply load_command(const Json& args, DeviceSnapshot& snapshot) {
  const auto file = arg_str(args, "file");
  const bool has_file = file && !trim_white_space(*file).empty();
  // A cab choice counts by itself only if no "rig" key is present. The order of preference is
  // file, then cab alone, then rig name, so a non-blank file wins even if a rig is named too.
  const bool cab_alone =
      args.is_object() && !args.contains("rig") && args.contains("cab") && args["cab"].is_boolean();
  const auto name = arg_str(args, "rig");
  if (!has_file && !cab_alone && !name)
    return CommandReply::error("give rig (a rig name) or file (a .nam capture)");
  Result<LoadedRig> loaded = has_file    ? gravik_load_file(*file, args)
                             : cab_alone ? gravik_load_cab(args["cab"].get<bool>(), snapshot)
                                         : gravik_load_by_name(*name);
  if (!loaded) return CommandReply::error(loaded.error());
  // Starts from the defaults, not from the device's current settings, so a parameter the loaded
  // rig doesn't mention doesn't carry over from the previous one.
  ParamMap params = builtin_default_params(kKind);
  const Result<bool> ok = gravik_apply_params(params, loaded->params);
  if (!ok) return CommandReply::error(ok.error());
  Result<std::string> text = rig_text(loaded->rig);
  if (!text) return CommandReply::error(text.error());
  // Parameters and state are replaced together, after the last step that can fail. A refused load
  // leaves the device as it was.
  snapshot.params = std::move(params);
  snapshot.state = std::move(*text);
  return CommandReply::value(Json{{"rig", loaded->rig.name}});
}

CommandReply rig_command(const Json& args, DeviceSnapshot& snapshot) {
  Rig rig = loaded_rig(snapshot);
  CommandReply reply = gravik_chain_edit(rig, args);
  // An operation may fail after changing part of the rig, for instance op_set with a bad knob
  // name. Returning here discards that half-edited copy.
  if (reply.is_error()) return reply;
  Result<std::string> text = rig_text(rig);
  if (!text) return CommandReply::error(text.error());
  snapshot.state = std::move(*text);
  return reply;
}

// Chain editing.

uint32_t next_slot_id(const gravik::Chain& chain) {
  // One more than the highest id in both lists, because slots are addressed by id alone whether
  // they sit in pre or post. Ids 1 and 4 give 5; an empty chain gives 1.
  uint32_t top = 0;
  for (const Slot& s : chain.pre) top = std::max(top, s.id);
  for (const Slot& s : chain.post) top = std::max(top, s.id);
  return top + 1;
}

std::optional<uint32_t> slot_id_arg(const Json& args) {
  const auto it = args.find("slot");
  if (it == args.end() || !it->is_number()) return std::nullopt;
  // Clamped before the cast, since converting an out-of-range double to uint32_t is undefined. A
  // fraction is cut off, so 2.9 means slot 2.
  const double v = std::clamp(it->get<double>(), 0.0, 4294967295.0);
  return static_cast<uint32_t>(v);
}

// Any JSON number, limited to 0..len.
std::optional<size_t> position_arg(const Json& args, std::string_view key, size_t len) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Written as a negated comparison so that NaN also lands on 0.
  if (!(v > 0.0)) return 0;
  // Compared as doubles first, so a huge value never reaches the cast. With len 3, 1.8 gives 1 and
  // 7 gives 3, which as an insert position means the end.
  return v >= static_cast<double>(len) ? len : static_cast<size_t>(v);
}

// A slot's place as list and index; a null list means not found. It holds only until that list is
// changed.
struct Found {
  std::vector<Slot>* list = nullptr;
  size_t index = 0;
};

Found find_slot(gravik::Chain& chain, uint32_t id) {
  for (std::vector<Slot>* list : {&chain.pre, &chain.post}) {
    for (size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].id == id) return {list, i};
    }
  }
  return {};
}

// No value means success, including when "values" is absent or not an object; a string is the
// error message. Knobs set before a failing one stay set in the slot, so callers must drop the
// slot or rig on an error.
std::optional<std::string> slot_set_values(Slot& slot, const Json& args) {
  const auto it = args.find("values");
  if (it == args.end() || !it->is_object()) return std::nullopt;
  const gravik::PedalKind* kind = gravik::pedal_kind(slot.kind);
  if (kind == nullptr) return "unknown slot kind";
  for (const auto& [key, value] : it->items()) {  // object keys come in byte order
    const gravik::PedalKnob* knob = nullptr;
    for (const gravik::PedalKnob& k : kind->knobs) {
      // A knob answers to its exact name or to its label in any letter case.
      if (k.name == key || lower_case(k.label) == lower_case(key)) {
        knob = &k;
        break;
      }
    }
    if (knob == nullptr) {
      std::string names;
      for (const gravik::PedalKnob& k : kind->knobs) {
        if (!names.empty()) names += ", ";
        names += k.name;
      }
      return std::string(kind->label) + " has no knob '" + key + "'; it has " + names;
    }
    // The knob's present value is the base for relative text: at 4, "+3" asks for 7, which is then
    // limited to the knob's range.
    const Result<double> v = number_arg(value, gravik::pedal_knob_value(slot, knob->name), key);
    if (!v) return v.error();
    // Stored under the knob's own name even if the label was given, so both spellings change the
    // same entry.
    slot.values[std::string(knob->name)] = std::clamp(*v, knob->min, knob->max);
  }
  return std::nullopt;
}

CommandReply chain_reply(const Rig& rig) { return CommandReply::value(Json{{"chain", chain_json(rig)}}); }

CommandReply op_add(Rig& rig, const Json& args) {
  const auto kind_text = arg_str_required(args, "kind");
  if (!kind_text) return CommandReply::error(kind_text.error());
  const gravik::PedalKind* kind = gravik::pedal_kind(*kind_text);
  if (kind == nullptr) return CommandReply::error(gravik::pedal_not_found_message());
  Slot slot;
  slot.kind = std::string(kind->name);
  slot.id = next_slot_id(rig.chain);
  // Values are applied before the slot joins the chain, so a bad knob adds nothing.
  if (auto e = slot_set_values(slot, args)) return CommandReply::error(*e);
  // The kind decides the list: rack units go to post, others to pre. The limit of 8 counts for
  // each list separately.
  std::vector<Slot>& list = kind->rack ? rig.chain.post : rig.chain.pre;
  if (list.size() >= 8) return CommandReply::error("that part of the rig is full (8 at most)");
  const size_t at = position_arg(args, "at", list.size()).value_or(list.size());
  // Copied now because the slot is moved from on the next line and the reply still needs its id.
  const uint32_t id = slot.id;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
  return CommandReply::value(Json{{"added", id}, {"chain", chain_json(rig)}});
}

CommandReply op_set(Rig& rig, const Json& args) {
  const auto id = slot_id_arg(args);
  if (!id) return CommandReply::error("slot: the slot id");
  const Found f = find_slot(rig.chain, *id);
  if (f.list == nullptr) return CommandReply::error("no such slot");
  Slot& slot = (*f.list)[f.index];
  const auto on = args.find("on");
  // "on" and "values" are both optional and can come in one call. A request with neither just
  // returns the chain.
  if (on != args.end() && on->is_boolean()) slot.on = on->get<bool>();
  if (auto e = slot_set_values(slot, args)) return CommandReply::error(*e);
  return chain_reply(rig);
}

CommandReply op_remove(Rig& rig, const Json& args) {
  const auto id = slot_id_arg(args);
  if (!id) return CommandReply::error("slot: the slot id");
  // The id may be in either list, so both are swept and the total size tells whether anything
  // went.
  const size_t before = rig.chain.pre.size() + rig.chain.post.size();
  std::erase_if(rig.chain.pre, [&](const Slot& s) { return s.id == *id; });
  std::erase_if(rig.chain.post, [&](const Slot& s) { return s.id == *id; });
  if (rig.chain.pre.size() + rig.chain.post.size() == before) return CommandReply::error("no such slot");
  return chain_reply(rig);
}

CommandReply op_move(Rig& rig, const Json& args) {
  const auto id = slot_id_arg(args);
  if (!id) return CommandReply::error("slot: the slot id");
  const auto to_it = args.find("to");
  // Checked before the slot is taken out, which also guarantees that position_arg below has a
  // number to return and can be dereferenced.
  if (to_it == args.end() || !to_it->is_number()) return CommandReply::error("to: the new position");
  const Found f = find_slot(rig.chain, *id);
  if (f.list == nullptr) return CommandReply::error("no such slot");
  Slot slot = std::move((*f.list)[f.index]);
  f.list->erase(f.list->begin() + static_cast<std::ptrdiff_t>(f.index));
  // The position is counted in the list without the moved slot. In A, B, C, moving A to 1 gives B,
  // A, C, and to 2 gives B, C, A. A slot stays in its own list; it can't cross between pre and
  // post.
  const size_t to = *position_arg(args, "to", f.list->size());
  f.list->insert(f.list->begin() + static_cast<std::ptrdiff_t>(to), std::move(slot));
  return chain_reply(rig);
}

CommandReply op_cab(Rig& rig, const Json& args) {
  gravik::Chain& chain = rig.chain;
  if (const auto cab = arg_str(args, "cab")) {
    // "own" clears the choice; chain_json reports an empty choice with the same word.
    if (lower_case(trim_white_space(*cab)) == "own") {
      chain.cab.reset();
    } else if (const gravik::CabKind* kind = gravik::cab_kind(*cab)) {
      chain.cab = std::string(kind->id);
    } else {
      return CommandReply::error(gravik::cab_not_found_message(*cab));
    }
  }
  if (const auto mic = arg_str(args, "mic")) {
    const std::string m = lower_case(trim_white_space(*mic));
    if (!gravik::mic_find(m)) return CommandReply::error("mic: dynamic, ribbon or condenser");
    chain.mic = m;
  }
  // Microphone position and distance accept relative text against their current values and are
  // limited afterwards: a distance of 28 with "+5" asks for 33 and becomes 30.
  if (const auto it = args.find("mic_pos"); it != args.end()) {
    const Result<double> v = number_arg(*it, chain.mic_pos, "mic_pos");
    if (!v) return CommandReply::error(v.error());
    chain.mic_pos = std::clamp(*v, 0.0, 1.0);
  }
  if (const auto it = args.find("mic_dist"); it != args.end()) {
    const Result<double> v = number_arg(*it, chain.mic_dist, "mic_dist");
    if (!v) return CommandReply::error(v.error());
    chain.mic_dist = std::clamp(*v, 1.0, 30.0);
  }
  return chain_reply(rig);
}

CommandReply op_amp(Rig& rig, const Json& args) {
  const auto amp = arg_str_required(args, "amp");
  if (!amp) return CommandReply::error(amp.error());
  uint8_t instrument = rig.instrument;
  if (const auto word = arg_str(args, "instrument")) {
    // A word that is not recognised is passed over, and the rig's present instrument stays in use.
    if (const auto i = instrument_from_text(*word)) instrument = *i;
  }
  std::string voicing = lower_case(trim_white_space(*amp));
  // Voicing names are looked up in lower case with underscores, so "My Amp" is tried as "my_amp".
  // The saved-rig search below uses the text as given.
  std::replace(voicing.begin(), voicing.end(), ' ', '_');
  // Changing the amp replaces the rig but keeps the player's pedals, rack and microphone, so the
  // chain is set aside here and put into the new rig at the end.
  gravik::Chain chain = rig.chain;
  Rig next;
  // Built-in voicings of the chosen instrument come first, so a saved rig with the same name is
  // not reached from here.
  if (gravik::voicing_find(instrument, voicing) != nullptr) {
    next = gravik::starting_rig(instrument, voicing);
    const gravik::CabKind* cab = chain.cab ? gravik::cab_kind(*chain.cab) : nullptr;
    // The voicing's default cab is used if none was chosen or if the current one belongs to the
    // other instrument, such as a guitar cab under a bass amp. Otherwise the chosen cab stays.
    if (!chain.cab || (cab != nullptr && cab->bass != (instrument == 1))) {
      chain.cab = std::string(gravik::voicing_default_cab(instrument, voicing));
    }
  } else {
    const std::optional<UserPreset> saved = user_preset_find(kKind, *amp);
    if (!saved) return CommandReply::error(gravik::amp_not_found_message(instrument, *amp));
    std::optional<Rig> read = saved->state ? gravik::rig_read(saved->state) : std::nullopt;
    if (!read) return CommandReply::error("that saved rig can't be read");
    if (std::optional<std::string> refusal = gravik::learned_refusal(*read))
      return CommandReply::error(*refusal);
    next = std::move(*read);
    // A saved rig brings its own cab choice, even an empty one, while the other chain settings
    // still come from the current rig.
    chain.cab = next.chain.cab;
  }
  next.chain = std::move(chain);
  rig = std::move(next);
  return CommandReply::value(Json{{"amp", rig.name}, {"chain", chain_json(rig)}});
}

}  // namespace

// A JSON number is taken as it is. Text with a leading sign is an offset from base: with base 5,
// "-1.5" gives 3.5, while the number -1.5 gives -1.5. No range is applied here, so callers clamp
// the result.
Result<double> number_arg(const Json& value, double base, std::string_view name) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return fail(std::string(name) + ": give a number");
  const std::string& given = value.get_ref<const std::string&>();
  const std::string_view text = drop_unit(trim_white_space(given));
  // std::from_chars accepts a leading minus but not a plus, so pluses are removed first. The
  // original text is kept because its sign decides below whether the value is relative.
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double parsed = 0.0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, parsed);
  // from_chars also reads "nan(...)" and "inf", which are no setting (a knob set to NaN replied ok).
  if (digits.empty() || ec != std::errc() || ptr != end || !std::isfinite(parsed)) {
    return fail(std::string(name) + ": '" + given + "' is not a number (use 3, \"+2\" or \"-1.5\")");
  }
  const bool relative = !text.empty() && (text.front() == '+' || text.front() == '-');
  return relative ? base + parsed : parsed;
}

// The codes 0 for guitar and 1 for bass are the ones Rig::instrument holds. Unknown words give no
// value, leaving the fallback to the caller.
std::optional<uint8_t> instrument_from_text(std::string_view text) {
  const std::string t = lower_case(trim_white_space(text));
  if (t == "gtr" || t == "guitar" || t == "electric guitar") return uint8_t{0};
  if (t == "bass" || t == "bass guitar") return uint8_t{1};
  return std::nullopt;
}

namespace {

// A non-negative JSON integer under `key`, else 0.
uint64_t config_count(const Json& j, std::string_view key) {
  if (!j.is_object()) return 0;
  const auto it = j.find(key);
  if (it == j.end()) return 0;
  // The JSON library keeps unsigned and signed integers apart, so both kinds are tried. Negative
  // numbers and fractions fall through to 0.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

}  // namespace

std::string capture_summary(const gravik::Capture& capture) {
  // Parsing with exceptions off turns bad text into a value that is not an object. The counts then
  // read 0 instead of the command failing, as in "LSTM, 0 x 0 hidden".
  const Json config = Json::parse(capture.config, nullptr, false);
  const std::string& arch = capture.architecture;
  if (arch == "LSTM") {
    return "LSTM, " + std::to_string(config_count(config, "num_layers")) + " x " +
           std::to_string(config_count(config, "hidden_size")) + " hidden";
  }
  if (arch == "Linear") return "Linear, " + std::to_string(config_count(config, "receptive_field")) + " taps";
  if (arch != "WaveNet") return arch;
  const Json* layers = nullptr;
  if (config.is_object()) {
    const auto it = config.find("layers");
    if (it != config.end() && it->is_array()) layers = &*it;
  }
  // The channel count and the size word that follows from it come from the first layer group
  // alone. A count outside the four listed gets no size word.
  const uint64_t channels =
      layers != nullptr && !layers->empty() ? config_count(layers->front(), "channels") : 0;
  const char* size = channels == 4    ? " (nano)"
                     : channels == 8  ? " (feather)"
                     : channels == 12 ? " (lite)"
                     : channels == 16 ? " (standard)"
                                      : "";
  // Counts the dilations of each group and joins them. Two groups of 10 dilations with 16 channels
  // in the first read "WaveNet (standard), 16 channels, 10 + 10 layers".
  std::string counts;
  if (layers != nullptr) {
    for (const Json& layer : *layers) {
      if (!counts.empty()) counts += " + ";
      size_t n = 0;
      if (layer.is_object()) {
        const auto d = layer.find("dilations");
        if (d != layer.end() && d->is_array()) n = d->size();
      }
      counts += std::to_string(n);
    }
  }
  return "WaveNet" + std::string(size) + ", " + std::to_string(channels) + " channels, " + counts + " layers";
}

Json slots_json(const std::vector<Slot>& slots) {
  Json out = Json::array();
  for (const Slot& s : slots) {
    const gravik::PedalKind* kind = gravik::pedal_kind(s.kind);
    Json values = Json::object();
    if (kind != nullptr) {
      // Goes through the kind's knobs rather than the slot's stored values, so knobs that were
      // never set are listed too. Rounding affects the reply, not the rig.
      for (const gravik::PedalKnob& k : kind->knobs) {
        values[std::string(k.name)] = finite_or_null(round2(gravik::pedal_knob_value(s, k.name)));
      }
    }
    // A slot of unknown kind is still listed, with "?" as its name and no values, so its id can be
    // seen and used to remove it.
    out.push_back(Json{{"slot", s.id},
                       {"kind", s.kind},
                       {"name", kind != nullptr ? std::string(kind->label) : std::string("?")},
                       {"on", s.on},
                       {"values", std::move(values)}});
  }
  return out;
}

Json chain_json(const Rig& rig) {
  const gravik::Chain& c = rig.chain;
  return Json{{"pedals", slots_json(c.pre)},
              {"rack", slots_json(c.post)},
              {"cab", c.cab ? *c.cab : std::string("own")},
              {"mic", c.mic},
              {"mic_pos", finite_or_null(round2(c.mic_pos))},
              {"mic_dist", finite_or_null(round2(c.mic_dist))}};
}

// The operations rely on args being an object, which is settled here. On an error the rig may be
// partly changed, so pass a copy and keep it only on success, as rig_command does.
CommandReply gravik_chain_edit(Rig& rig, const Json& args) {
  if (!args.is_object()) return CommandReply::error("missing 'op'");
  const auto op = arg_str_required(args, "op");
  if (!op) return CommandReply::error(op.error());
  if (*op == "add") return op_add(rig, args);
  if (*op == "set") return op_set(rig, args);
  if (*op == "remove") return op_remove(rig, args);
  if (*op == "move") return op_move(rig, args);
  // Empties pedals and rack but leaves cab and microphone alone. The next slot added gets id 1
  // again.
  if (*op == "clear") {
    rig.chain.pre.clear();
    rig.chain.post.clear();
    return chain_reply(rig);
  }
  if (*op == "cab") return op_cab(rig, args);
  if (*op == "amp") return op_amp(rig, args);
  return CommandReply::error("op '" + *op + "': add, set, remove, move, clear, cab or amp");
}

CommandReply gravik_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (name == "gravik_ab") return ab_command(args, snapshot);
  if (name == "gravik_set") return set_command(args, snapshot);
  if (name == "gravik_rig") return rig_command(args, snapshot);
  if (name == "gravik_save") return save_command(args, snapshot);
  if (name == "gravik_rigs") return gravik_rigs_command(args);
  if (name == "gravik_load") return load_command(args, snapshot);
  // A distinct reply rather than an error, so an unknown name can be told from a command that
  // failed.
  return CommandReply::not_handled();
}

}  // namespace vq
