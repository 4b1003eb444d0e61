// The Gravik page's display copy of the rig, the rig list rows, the amp and cabinet faces and the
// command helpers every section shares.
#include <cmath>
#include <string>

#include "engine/gravik/cab.h"
#include "engine/gravik/gravik_commands.h"
#include "engine/gravik/names.h"
#include "engine/gravik/rig.h"
#include "engine/gravik/rig_doc.h"
#include "engine/util/siphash.h"
#include "panels/commands/commands.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/port/services.h"

namespace vq {

namespace {

// The strings are literals, so views into this table stay good for the whole run. "clean" stands
// under both instruments, so a voicing picks out a row only together with its instrument number.
constexpr AmpHead kAmpHeads[] = {
    {0, "clean", "Glass", "amp_clean"},    {0, "edge", "Honey", "amp_edge"},
    {0, "crunch", "Brit", "amp_crunch"},   {0, "high_gain", "Monolith", "amp_high_gain"},
    {0, "fuzz", "Furnace", "amp_fuzzamp"}, {1, "clean", "Deep Blue", "amp_bass_clean"},
    {1, "grit", "Iron", "amp_bass_grit"},  {1, "driven", "Anvil", "amp_bass_driven"},
};

std::string voicing_label(uint8_t instrument, std::string_view voicing) {
  if (voicing == "linear") return "EQ only";
  return std::string(gravik::voicing_for(voicing, instrument).label);
}

std::string text_or_empty(const Json& e, const char* key) {
  const auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The subtitle takes the first text it finds: a NAM name, then for a user row its "source", then
// its voicing with underscores turned to spaces ("high_gain" gives "high gain voicing"). Starting
// rows use "about" instead. An element that is no object still yields a row, blank but for the
// user flag.
RigEntry entry_of(const Json& e, bool user) {
  RigEntry r;
  r.user = user;
  if (!e.is_object()) return r;
  if (const auto s = e.find("score"); s != e.end() && s->is_number()) r.score = s->get<double>();
  r.name = text_or_empty(e, "name");
  r.instrument = text_or_empty(e, "instrument");
  const auto nam = e.find("nam");
  if (nam != e.end() && nam->is_string()) {
    r.subtitle = "NAM capture: " + nam->get<std::string>();
  } else if (user) {
    const auto source = e.find("source");
    if (source != e.end() && source->is_string()) {
      r.subtitle = "captured from " + source->get<std::string>();
    } else {
      std::string v = text_or_empty(e, "voicing");
      for (char& c : v)
        if (c == '_') c = ' ';
      r.subtitle = v + " voicing";
    }
  } else {
    r.subtitle = text_or_empty(e, "about");
  }
  return r;
}

}  // namespace

std::span<const AmpHead> amp_heads() { return kAmpHeads; }

std::string amp_head_rig_name(const AmpHead& head) {
  return gravik::starting_rig(head.instrument, head.voicing).name;
}

void rig_cache_refresh(GravikPanelState& state, const DeviceSnapshot& snapshot, uint64_t generation) {
  RigCache& c = state.rig;
  if (c.valid && c.key == snapshot.track && c.generation == generation) return;
  // Stored before the hash is compared, so a new generation with unchanged text costs one hash and
  // the following frames return at the check above.
  c.generation = generation;
  const std::string_view text = snapshot.state ? std::string_view(*snapshot.state) : std::string_view();
  SipHash13 h;
  h.write(text);
  h.write_u8(0xff);
  const uint64_t hash = h.finish();
  if (c.valid && c.key == snapshot.track && c.state_hash == hash) return;

  std::optional<gravik::Rig> read = gravik::rig_read(snapshot.state);
  // A state that yields no rig shows the guitar's crunch starting rig, so the copies below have a
  // rig to read.
  const gravik::Rig rig = read ? std::move(*read) : gravik::starting_rig(0, "crunch");
  c.loaded_rig_name = rig.name;
  c.voicing = rig.voicing;
  c.instrument = rig.instrument == 1 ? 1 : 0;
  c.voicing_label = voicing_label(c.instrument, rig.voicing);
  c.cab_db = rig.cab_db;
  c.capture_file = rig.nam ? rig.nam->file : std::string();
  c.chain = rig.chain;
  c.report = rig.report;
  c.has_target = rig.target.has_value();
  c.learned = rig.learned ? (rig.learned->solo ? 1 : 0) : 2;
  c.cab_after_capture = false;
  // One cabinet value beyond 0.01 in either direction is enough: a curve of 0.005s counts as flat,
  // while a single -0.5 sets the flag. Without a NAM capture the flag stays false whatever the
  // curve holds.
  if (rig.nam)
    for (const float v : rig.cab_db)
      if (std::fabs(v) > 0.01f) c.cab_after_capture = true;
  c.capture_line.reset();
  if (rig.nam)
    c.capture_line = capture_summary(*rig.nam) +
                     (c.cab_after_capture ? ", with Gravik's cabinet after it" : ", with no cabinet added");
  c.capture_name = rig.nam ? rig.nam->name : std::string();
  c.details = rig.report ? details_line(*rig.report) : std::string();
  c.limit_texts.clear();
  if (rig.report)
    for (const std::string& l : rig.report->limits) c.limit_texts.push_back(limit_text(l));
  // The explanation is made from the cache itself, so it has to follow the assignments above;
  // called earlier, it could describe the previous rig.
  CaptureExplanation e = capture_explanation(c);
  c.explain_title = std::move(e.title);
  c.explain_text = std::move(e.text);
  c.state_hash = hash;
  c.key = snapshot.track;
  c.valid = true;
}

// A missing list, or one that is no array, is skipped, so a reply with one list still gives its
// rows.
std::vector<RigEntry> rig_entries(const Json& reply) {
  std::vector<RigEntry> rows;
  if (!reply.is_object()) return rows;
  for (const auto& [key, user] : {std::pair{"user_rigs", true}, std::pair{"starting_rigs", false}}) {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_array()) continue;
    for (const Json& e : *it) rows.push_back(entry_of(e, user));
  }
  return rows;
}

std::string rig_saved_name(const Json& reply) {
  return reply.is_object() ? text_or_empty(reply, "saved") : std::string();
}

std::string rig_loaded_name(const Json& reply) {
  return reply.is_object() ? text_or_empty(reply, "rig") : std::string();
}

// On guitar "edge" and "fuzz" give 1x12_open, "clean" gives 2x12_open and the rest, such as
// "crunch", give 4x12_closed. On bass a voicing other than "clean" gives 8x10_bass.
std::string_view stock_cab(uint8_t instrument, std::string_view voicing) {
  if (instrument == 1) return voicing == "clean" ? "4x10_bass" : "8x10_bass";
  if (voicing == "edge" || voicing == "fuzz") return "1x12_open";
  return voicing == "clean" ? "2x12_open" : "4x12_closed";
}

std::string_view cab_picture_id(std::string_view name) {
  if (name == "1x12_open") return "cab_c112";
  if (name == "2x12_open") return "cab_c212";
  if (name == "4x12_closed") return "cab_c412";
  if (name == "4x10_bass") return "cab_b410";
  if (name == "8x10_bass") return "cab_b810";
  return "cab_ccap";
}

std::string_view pedal_picture_id(std::string_view kind) {
  struct Row {
    std::string_view kind, art;
  };
  static constexpr Row kRows[] = {
      {"overdrive", "pedal_drive"}, {"fuzz", "pedal_fuzz"},     {"squeeze", "pedal_comp"},
      {"gate", "pedal_gate"},       {"chorus", "pedal_chorus"}, {"phaser", "pedal_phaser"},
      {"flanger", "pedal_flanger"}, {"tremolo", "pedal_trem"},  {"echo", "rack_delay"},
      {"hall", "rack_reverb"},
  };
  for (const Row& r : kRows)
    if (r.kind == kind) return r.art;
  return "rack_eq";
}

AmpHeadArt amp_head_art(const GravikPanelState& state) {
  const RigCache& c = state.rig;
  if (c.capture_line) return {"NAM capture", "amp_cap", true};
  if (!c.report && c.learned == 2) {
    for (const AmpHead& h : kAmpHeads)
      if (h.instrument == c.instrument && h.voicing == c.voicing) return {h.label, h.art, false};
    // Reached when no built-in head matches, as with "linear", labelled "EQ only". The title
    // points into the cache, so it must not be kept past the next rebuild.
    return {c.voicing_label, "amp_cap", true};
  }
  return {"Captured amp", "amp_cap", true};
}

// A cabinet chosen in the chain wins if its id is known; an unknown id falls through to the rig's
// own curve. A report or learned model then names it captured, and a NAM capture with a flat curve
// counts as holding its own cabinet.
CabinetArt cabinet_art(const GravikPanelState& state) {
  const RigCache& c = state.rig;
  if (c.chain.cab)
    if (const gravik::CabKind* k = gravik::cab_kind(*c.chain.cab))
      return {k->id, k->label, cab_picture_id(k->id)};
  if (c.report || c.learned != 2) return {"own", "Captured cabinet", "cab_ccap"};
  if (!c.capture_line || c.cab_after_capture)
    return {"own", "Stock cabinet", cab_picture_id(stock_cab(c.instrument, c.voicing))};
  return {"own", "In the capture", "cab_ccap"};
}

// A "track" already in `args` is overwritten, so the parameter decides which track is changed.
void send_gravik_rig(PanelContext& ctx, std::string_view track, Json args) {
  args["track"] = std::string(track);
  panel_command(ctx, "gravik_rig", std::move(args));
}

void load_rig(std::string_view track, PanelContext& ctx, std::string_view name) {
  panel_command(ctx, "gravik_load", Json{{"track", std::string(track)}, {"rig", std::string(name)}});
}

void pick_nam_capture(PanelContext& ctx, GravikPanelState& state) {
  // Fixed when the dialog is asked for, so a rig change while it is open does not alter the
  // instrument kept for the capture.
  state.nam_load_instrument = state.rig.instrument == 1 ? "bass" : "guitar";
  request_file_dialog(ctx.services, "gv_pick_nam", "Load a NAM capture", "NAM capture", {"nam"});
}

}  // namespace vq
