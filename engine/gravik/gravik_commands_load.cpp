// Loading a rig by name (user rigs, the built-in rig presets, the starting rigs) or from a .nam capture,
// a loaded capture's new cabinet choice, and the rig list.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/gravik/capture.h"
#include "engine/gravik/excite.h"
#include "engine/gravik/gravik_commands.h"
#include "engine/gravik/nam.h"
#include "engine/gravik/rig_doc.h"
#include "engine/presets/settings.h"
#include "engine/util/text.h"

namespace vq {
namespace {

using gravik::Rig;
using Knobs = std::vector<std::pair<std::string_view, double>>;

// A pedal as a preset states it. Knobs left out here get no entry in the slot's values; an empty
// list, as for the chorus of "Clean sparkle", states none.
struct SlotRow {
  std::string_view kind;
  Knobs knobs;
};

// One row of the built-in table. The voicing, pedals, cabinet and microphone are written into the
// rig by rig_from_preset, while `params` stays outside it and travels beside the rig in LoadedRig.
// The views point at string literals, so they outlive any caller.
struct RigPreset {
  std::string_view name;
  std::string_view about;
  std::string_view voicing;
  Knobs params;
  std::vector<SlotRow> pre;
  std::string_view cab;
  std::string_view mic;
  double mic_pos = 0.3;
  double mic_dist = 4.0;
  std::vector<SlotRow> post;
  uint8_t instrument = 0;
};

// Filled on the first call and never destroyed, so spans and views taken from it stay valid even
// while the program's statics are torn down. Row order is also the order of the listing and of the
// name search.
const std::vector<RigPreset>& rig_presets() {
  static const std::vector<RigPreset>& rows = *new std::vector<RigPreset>{
      {"Clean sparkle",
       "compressor and chorus into a clean amp, 2x12, hall",
       "clean",
       {{"treble", 2}, {"presence", 1.5}},
       {{"squeeze", {}}, {"chorus", {}}},
       "2x12_open",
       "condenser",
       0.35,
       6,
       {{"hall", {{"size", 55}, {"decay", 2.6}, {"mix", 24}}}},
       0},
      {"Blues crunch",
       "overdrive into an amp on the edge, 1x12, slapback",
       "edge",
       {{"mid", 1.5}},
       {{"overdrive", {{"drive", 3}, {"tone", 6}, {"level", 4}}}},
       "1x12_open",
       "dynamic",
       0.3,
       3,
       {{"echo", {{"time", 120}, {"feedback", 10}, {"mix", 16}}}, {"hall", {{"mix", 12}}}},
       0},
      {"Classic rock",
       "a cranked crunch amp into a 4x12",
       "crunch",
       {{"gain", 3}},
       {},
       "4x12_closed",
       "dynamic",
       0.25,
       2,
       {{"hall", {{"size", 35}, {"decay", 1.2}, {"mix", 10}}}},
       0},
      {"Modern high gain",
       "gate and a tight boost into high gain, 4x12",
       "high_gain",
       {{"tight", 0.4}, {"mid", -1.5}},
       {{"gate", {{"threshold", -52}, {"release", 80}}},
        {"overdrive", {{"drive", 1}, {"tone", 7}, {"level", 6}}}},
       "4x12_closed",
       "dynamic",
       0.2,
       2,
       {{"echo", {{"time", 420}, {"feedback", 18}, {"mix", 7}}}},
       0},
      {"Ambient swells",
       "compressor and tremolo, long echo, big hall",
       "clean",
       {{"treble", 1}},
       {{"squeeze", {{"sustain", 7}}}, {"tremolo", {{"rate", 4}, {"depth", 30}}}},
       "2x12_open",
       "ribbon",
       0.4,
       8,
       {{"echo", {{"time", 720}, {"feedback", 55}, {"mix", 34}}},
        {"hall", {{"size", 90}, {"decay", 7}, {"mix", 42}}}},
       0},
      {"Fuzz wall",
       "fuzz into a crunch amp, 4x12",
       "crunch",
       {{"gain", -4}},
       {{"fuzz", {{"fuzz", 8}, {"tone", 4}}}},
       "4x12_closed",
       "dynamic",
       0.35,
       3,
       {},
       0},
      {"Bass grit",
       "compressor into a gritty bass amp, 8x10",
       "grit",
       {},
       {{"squeeze", {{"sustain", 6}, {"attack", 20}}}},
       "8x10_bass",
       "dynamic",
       0.4,
       6,
       {},
       1},
      {"Bass clean",
       "clean bass amp, 4x10",
       "clean",
       {},
       {{"squeeze", {{"sustain", 4}}}},
       "4x10_bass",
       "dynamic",
       0.3,
       4,
       {},
       1},
  };
  return rows;
}

// `next_id` is advanced in the caller, so consecutive slots get consecutive ids, even across the
// two pedal lists.
gravik::Slot slot_from_preset(const SlotRow& row, uint32_t& next_id) {
  gravik::Slot slot;
  slot.id = next_id++;
  slot.kind = std::string(row.kind);
  for (const auto& [knob, value] : row.knobs) slot.values[std::string(knob)] = value;
  return slot;
}

// The starting rig supplies the amp for the row's instrument and voicing; the row then sets the
// name, pedals, cabinet and microphone. The row's `params` are left to the caller.
Rig rig_from_preset(const RigPreset& row) {
  Rig rig = gravik::starting_rig(row.instrument, row.voicing);
  rig.name = std::string(row.name);
  // One counter serves both lists because the device finds a slot by id alone, looking through
  // `pre` before `post`; a repeated id would reach the first slot only. "Modern high gain" gets
  // gate 1, overdrive 2 and echo 3.
  uint32_t id = 1;
  for (const SlotRow& s : row.pre) rig.chain.pre.push_back(slot_from_preset(s, id));
  for (const SlotRow& s : row.post) rig.chain.post.push_back(slot_from_preset(s, id));
  rig.chain.cab = std::string(row.cab);
  rig.chain.mic = std::string(row.mic);
  rig.chain.mic_pos = row.mic_pos;
  rig.chain.mic_dist = row.mic_dist;
  return rig;
}

std::string instrument_word(uint8_t instrument) { return instrument == 1 ? "bass" : "guitar"; }

}  // namespace

std::span<const RigPresetInfo> rig_preset_infos() {
  // Copied once from the table into a vector that is never freed, since the returned span refers
  // to its storage.
  static const std::vector<RigPresetInfo>& infos = *new std::vector<RigPresetInfo>([] {
    std::vector<RigPresetInfo> out;
    for (const RigPreset& p : rig_presets()) out.push_back({p.name, p.about, p.instrument});
    return out;
  }());
  return infos;
}

std::vector<Rig> starting_rig_list() {
  std::vector<Rig> out;
  // Guitar before bass matters to gravik_load_by_name too: its loose match takes the first hit, so
  // when a guitar and a bass rig both fit a word, the guitar one wins.
  for (const char* v : {"clean", "edge", "crunch", "high_gain", "fuzz"})
    out.push_back(gravik::starting_rig(0, v));
  for (const char* v : {"clean", "grit", "driven"}) out.push_back(gravik::starting_rig(1, v));
  return out;
}

Result<LoadedRig> gravik_load_by_name(const std::string& name) {
  // The user presets are asked with the name as given; the built-in names are compared trimmed and
  // in lower case.
  if (auto preset = user_preset_find("gravik", name)) {
    // A preset whose state does not read as a rig falls through to the built-in names. One that
    // reads but is refused ends the search with the refusal's text.
    if (auto rig = gravik::rig_read(preset->state)) {
      if (std::optional<std::string> refusal = gravik::learned_refusal(*rig)) return fail(*refusal);
      return LoadedRig{std::move(*rig), preset->params};
    }
  }
  const std::string key = lower_case(trim_white_space(name));
  for (const RigPreset& row : rig_presets()) {
    // Whole names only: "blues crunch" matches this table, while "blues" goes on to the starting
    // rigs.
    if (lower_case(row.name) != key) continue;
    ParamMap params;
    for (const auto& [p, v] : row.params) params[std::string(p)] = v;
    return LoadedRig{rig_from_preset(row), std::move(params)};
  }
  const std::vector<Rig> starting = starting_rig_list();
  // Exact names get a full pass of their own, so that a rig whose name merely contains the key
  // cannot win over a later one named exactly so.
  for (const Rig& r : starting) {
    if (lower_case(r.name) == key) return LoadedRig{r, {}};
  }
  // Voicing words are spelled with underscores: "High Gain" has become "high gain" in the key and
  // turns into "high_gain" here.
  std::string as_voicing = key;
  std::replace(as_voicing.begin(), as_voicing.end(), ' ', '_');
  for (const Rig& r : starting) {
    // A blank name that gets this far yields the first starting rig, as an empty key is found in
    // any name.
    if (lower_case(r.name).find(key) != std::string::npos || r.voicing == as_voicing) return LoadedRig{r, {}};
  }
  std::string starting_names, user_names;
  for (const Rig& r : starting) starting_names += (starting_names.empty() ? "" : ", ") + r.name;
  for (const UserPreset& p : user_preset_list("gravik"))
    user_names += (user_names.empty() ? "" : ", ") + p.name;
  return fail("no rig '" + name + "'. Starting rigs: " + starting_names + ". User rigs: " + user_names);
}

Result<LoadedRig> gravik_load_file(const std::string& file, const Json& args) {
  const std::string shown(trim_white_space(file));
  std::string path = shown;
  // With HOME set to /home/u, "~/amps/a.nam" becomes "/home/u/amps/a.nam". When HOME is unset or
  // not valid UTF-8, the path keeps its tilde.
  if (path.size() >= 2 && path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && is_valid_utf8(home)) path = std::string(home) + "/" + path.substr(2);
  }
  Result<gravik::Capture> capture = gravik::nam_file_read(path, shown);
  if (!capture) return fail(capture.error());
  // Proves the capture plays; the model it builds is not kept.
  if (Result<gravik::LoadedNam> model = gravik::load_nam_capture(*capture); !model)
    return fail(model.error());
  const auto word = arg_str(args, "instrument");
  // A missing or unknown word counts as guitar.
  const uint8_t instrument = word && instrument_from_text(*word) == 1 ? 1 : 0;
  // Three outcomes: true adds a cabinet, false leaves it out, and a missing or non-boolean `cab`
  // keeps the automatic choice.
  gravik::CabChoice cab = gravik::CabChoice::automatic;
  if (args.is_object() && args.contains("cab") && args["cab"].is_boolean())
    cab = args["cab"].get<bool>() ? gravik::CabChoice::add : gravik::CabChoice::none;
  return LoadedRig{gravik::tone_analysis(*capture, instrument, cab), {}};
}

Result<LoadedRig> gravik_load_cab(bool cab, const DeviceSnapshot& snapshot) {
  const std::optional<Rig> read = gravik::rig_read(snapshot.state);
  // The same fallback as the device's rig_of, so the command judges the rig that the device plays
  // when the state does not read.
  const Rig rig = read ? *read : gravik::starting_rig(0, "crunch");
  if (!rig.nam)
    return fail("cab alone switches the cabinet after a NAM capture; this Gravik plays no NAM capture");
  // Only the capture, the instrument and the cabinet choice go into the new analysis, so the name
  // has to be put back afterwards.
  Rig next =
      gravik::tone_analysis(*rig.nam, rig.instrument, cab ? gravik::CabChoice::add : gravik::CabChoice::none);
  next.name = rig.name;
  return LoadedRig{std::move(next), snapshot.params};
}

CommandReply gravik_rigs_command(const Json& args) {
  std::optional<uint8_t> filter;
  // An unknown word leaves the filter empty, just as a missing one does, and then every instrument
  // passes.
  if (const auto word = arg_str(args, "instrument")) filter = instrument_from_text(*word);
  const auto passes = [&](uint8_t instrument) { return !filter || *filter == instrument; };
  // Started as an array so that a list with no matches is sent as [] and not as null.
  Json presets = Json::array();
  for (const RigPreset& row : rig_presets()) {
    if (!passes(row.instrument)) continue;
    presets.push_back(Json{{"name", row.name},
                           {"instrument", instrument_word(row.instrument)},
                           {"voicing", row.voicing},
                           {"about", row.about}});
  }
  Json starting = Json::array();
  for (const Rig& r : starting_rig_list()) {
    if (!passes(r.instrument)) continue;
    // "linear" is answered here without a lookup in the voicing table.
    const std::string about = r.voicing == "linear"
                                  ? "no gain stages"
                                  : std::string(gravik::voicing_for(r.voicing, r.instrument).about);
    starting.push_back(Json{{"name", r.name},
                            {"instrument", instrument_word(r.instrument)},
                            {"voicing", r.voicing},
                            {"about", about}});
  }
  Json users = Json::array();
  for (const UserPreset& p : user_preset_list("gravik")) {
    const auto rig = gravik::rig_read(p.state);
    // Presets that do not read as a rig are left out of the list, with or without a filter.
    if (!rig || !passes(rig->instrument)) continue;
    // Both stay null without a report. The score also needs to be marked as scored and finite,
    // because JSON has no form for NaN or infinity; the source is given for any report.
    Json score = nullptr, source = nullptr;
    if (rig->report) {
      if (rig->report->scored && std::isfinite(rig->report->score)) score = rig->report->score;
      source = rig->report->source;
    }
    // A rig that plays a NAM capture shows "nam" in place of its voicing. `captured` tells only
    // whether a report exists, which is separate from holding a NAM capture.
    users.push_back(Json{{"name", p.name},
                         {"instrument", instrument_word(rig->instrument)},
                         {"voicing", rig->nam ? std::string("nam") : rig->voicing},
                         {"captured", rig->report.has_value()},
                         {"score", score},
                         {"source", source},
                         {"nam", rig->nam ? Json(capture_summary(*rig->nam)) : Json(nullptr)}});
  }
  return CommandReply::value(Json{{"rig_presets", std::move(presets)},
                                  {"starting_rigs", std::move(starting)},
                                  {"user_rigs", std::move(users)},
                                  {"folder", user_preset_dir("gravik").string()}});
}

}  // namespace vq
