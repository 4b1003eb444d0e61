// The plug-in row table, one line per row, and the once-per-process selection of a library's row.
#include "clap-plugins/src/rows.h"

#include <array>
#include <atomic>
#include <cstring>

#include "engine/util/text.h"

namespace vq {
namespace {

using K = RowKind;

// A row's position is its identity elsewhere: select_plugin_row stores the index and
// row_index_of_plugin_id returns it, so "yorl" is 0, "wexl" is 3 and "vocoder" is 7. Inserting or
// reordering rows shifts those numbers. Both searches stop at the first match, so a repeated id
// would leave the later row unreachable through them.
std::vector<PluginRow> build_rows() {
  return {
      {"yorl", "Yorl", {"synthesizer", "stereo"}, "Instrument|Synth", K::Instrument},
      {"moravel", "Mrvl", {"synthesizer", "mono", "stereo"}, "Instrument|Synth", K::Instrument},
      {"kottel", "Ktll", {"drum-machine", "sampler", "drum", "stereo"}, "Instrument|Drum", K::Instrument},
      {"wexl", "Wexl", {"sampler", "stereo"}, "Instrument|Sampler", K::Instrument},
      {"sampled", "Smpl", {"sampler", "stereo"}, "Instrument|Sampler", K::Instrument},
      {"synth", "Bsyn", {"synthesizer", "stereo"}, "Instrument|Synth", K::Instrument},
      {"drums", "Drum", {"drum-machine", "drum", "stereo"}, "Instrument|Drum", K::Instrument},
      {"vocoder", "Ovqx", {"vocoder", "filter", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"fenwyr", "Fwyq", {"chords", "utility"}, "Fx|Tools", K::NoteEffect},
      {"tune", "Tune", {"pitch-correction", "pitch-shifter", "stereo"}, "Fx|Pitch Shift", K::AudioEffect},
      {"gravik", "Grvk", {"distortion", "stereo"}, "Fx|Distortion", K::AudioEffect},
      {"voice", "Voic", {"pitch-shifter", "stereo"}, "Fx|Pitch Shift", K::AudioEffect},
      {"resonance", "Rsnc", {"equalizer", "mixing", "stereo"}, "Fx|EQ", K::AudioEffect},
      {"rider", "Ridr", {"mixing", "utility", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"halftime", "HTim", {"glitch", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"thessel", "Tqsv", {"utility", "mixing", "stereo"}, "Fx|Tools", K::AudioEffect},
      {"nolla", "Nlqa", {"analyzer", "utility", "stereo"}, "Fx|Analyzer", K::AudioEffect},
      {"pellam", "Pllm", {"analyzer", "mastering", "mixing", "stereo"}, "Fx|Analyzer", K::AudioEffect},
      {"peregal", "Pqgz", {"glitch", "pitch-shifter", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"eq", "Pequ", {"equalizer", "mixing", "stereo"}, "Fx|EQ", K::AudioEffect},
      {"compressor", "Comp", {"compressor", "mixing", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"gate", "Gate", {"gate", "expander", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"deesser", "DeEs", {"de-esser", "mixing", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"limiter", "Limt", {"limiter", "mastering", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"multiband", "MbCp", {"compressor", "mastering", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"fet", "FetC", {"compressor", "mixing", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"opto", "Opto", {"compressor", "mixing", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"buscomp", "BusC", {"compressor", "mastering", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"clipper", "Clip", {"limiter", "distortion", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"transient", "Trns", {"transient-shaper", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"imager", "Imgr", {"utility", "mixing", "stereo"}, "Fx|Spatial", K::AudioEffect},
      {"tubeeq", "TbEQ", {"equalizer", "mixing", "stereo"}, "Fx|EQ", K::AudioEffect},
      {"bassenh", "BsEn", {"mixing", "stereo"}, "Fx|Restoration", K::AudioEffect},
      {"saturator", "Satu", {"distortion", "stereo"}, "Fx|Distortion", K::AudioEffect},
      {"retro", "Retr", {"distortion", "lo-fi", "stereo"}, "Fx|Distortion", K::AudioEffect},
      {"amp", "Ampl", {"distortion", "stereo"}, "Fx|Distortion", K::AudioEffect},
      {"delay", "Dlay", {"delay", "stereo"}, "Fx|Delay", K::AudioEffect},
      {"reverb", "Rvrb", {"reverb", "stereo"}, "Fx|Reverb", K::AudioEffect},
      {"chorus", "Chrs", {"chorus", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"phaser", "Phsr", {"phaser", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"flanger", "Flng", {"flanger", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"tremolo", "Trem", {"tremolo", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"shimmer", "Shmr", {"reverb", "pitch-shifter", "stereo"}, "Fx|Reverb", K::AudioEffect},
      {"ott", "MbSq", {"compressor", "stereo"}, "Fx|Dynamics", K::AudioEffect},
      {"distortion", "Dist", {"distortion", "stereo"}, "Fx|Distortion", K::AudioEffect},
      {"shifter", "FShf", {"frequency-shifter", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"gater", "Gatr", {"glitch", "stereo"}, "Fx|Modulation", K::AudioEffect},
      {"autowah", "AWah", {"filter", "stereo"}, "Fx|Filter", K::AudioEffect},
      {"pump", "Pump", {"compressor", "stereo"}, "Fx|Dynamics", K::AudioEffect},
  };
}

// The largest size_t value stands for "no row"; no index into the table can reach it, so one
// atomic word holds both the state and the index.
constexpr size_t kNoRow = static_cast<size_t>(-1);
// Holds either kNoRow or an index found in the table. It leaves kNoRow at most once and then stays
// fixed for the life of the process.
std::atomic<size_t> g_selected{kNoRow};

}  // namespace

// The vector lives on the heap behind a static reference, so no destructor runs for it at exit and
// spans handed out earlier stay valid even during static teardown. The rows are const and can be
// read from several threads without a lock.
std::span<const PluginRow> plugin_rows() {
  // A function-local static is a one-time initialisation: concurrent first callers wait for one build.
  static const std::vector<PluginRow>& rows = *new std::vector<PluginRow>(build_rows());
  return rows;
}

// Looks the id up first and touches the shared selection only for a known row, so a failed lookup
// leaves the selection as it was. With nothing selected, "yorl" stores 0 and gives true; "wexl"
// (3) then gives false, while "yorl" again gives true.
bool select_plugin_row(const char* id) {
  // Has to come before strlen, which has undefined behaviour on a null pointer.
  if (id == nullptr) return false;
  const std::string_view text(id, std::strlen(id));
  if (!is_valid_utf8(text)) return false;
  const auto rows = plugin_rows();
  size_t found = kNoRow;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == text) {
      found = i;
      break;
    }
  }
  if (found == kNoRow) return false;
  // The exchange takes this by reference and overwrites it with the value it saw when it fails, so
  // it needs a local variable and cannot be given the constant.
  size_t expected = kNoRow;
  // Set once: a later caller with another row never overwrites the first selection.
  g_selected.compare_exchange_strong(expected, found, std::memory_order_acq_rel);
  // Reads the selection back instead of using the exchange's result: a failed exchange still
  // counts as success when the row already stored is the same one, as when two threads select the
  // same id at once.
  return g_selected.load(std::memory_order_acquire) == found;
}

std::optional<size_t> selected_row() {
  const size_t v = g_selected.load(std::memory_order_acquire);
  // Keeps the sentinel inside this file, so callers never get it as an index.
  if (v == kNoRow) return std::nullopt;
  return v;
}

std::string plugin_id(const PluginRow& row) {
  std::string out(kPluginIdPrefix);
  const std::string_view id = row.id;
  // The four characters "vlq:" are replaced, not kept: "vlq:abc" becomes
  // "org.velquor.community.abc", while "eq" takes the other branch and becomes "org.velquor.eq".
  if (id.size() >= 4 && id.substr(0, 4) == "vlq:") {
    out += "community.";
    out += id.substr(4);
  } else {
    out += id;
  }
  return out;
}

bool has_external_sidechain(const PluginRow& row) {
  // The kind is tested before the id, so an instrument or note effect gives false whatever its id.
  if (row.kind != RowKind::AudioEffect) return false;
  // The array size is written out and must grow with the list. A size larger than the number of
  // entries would leave empty views at the end, and those would match an empty id.
  static constexpr std::array<std::string_view, 6> kIds = {"gate",    "pump",      "buscomp",
                                                           "vocoder", "multiband", "compressor"};
  for (const auto& k : kIds)
    if (row.id == k) return true;
  return false;
}

bool has_branded_editor(std::string_view id) {
  // These 12 ids and the 37 in is_effect_row split the 49 rows with no overlap, so a new row
  // belongs in exactly one of the two lists. An id outside the table gives false from both.
  static constexpr std::array<std::string_view, 12> kIds = {"yorl",    "wexl",   "moravel", "gravik",
                                                            "vocoder", "kottel", "fenwyr",  "sampled",
                                                            "thessel", "nolla",  "pellam",  "peregal"};
  for (const auto& k : kIds)
    if (id == k) return true;
  return false;
}

bool is_effect_row(std::string_view id) {
  // Membership does not follow RowKind: "synth" and "drums" are Instrument rows yet are listed
  // here, while "gravik" is an AudioEffect and is not. The order has no effect on the result.
  static constexpr std::array<std::string_view, 37> kIds = {
      "eq",        "amp",       "fet",       "ott",        "gate",      "tune",    "opto",     "pump",
      "delay",     "synth",     "drums",     "retro",      "voice",     "rider",   "gater",    "reverb",
      "phaser",    "imager",    "chorus",    "tubeeq",     "limiter",   "deesser", "flanger",  "tremolo",
      "buscomp",   "clipper",   "bassenh",   "shimmer",    "autowah",   "shifter", "halftime", "multiband",
      "saturator", "transient", "resonance", "compressor", "distortion"};
  for (const auto& k : kIds)
    if (id == k) return true;
  return false;
}

bool snaps_to_classic_steps(std::string_view id) {
  // Only these four ids match; other dynamics rows such as "compressor" and "limiter" give false.
  return id == "buscomp" || id == "clipper" || id == "opto" || id == "fet";
}

bool is_au_music_effect(const PluginRow& row) {
  return row.kind == RowKind::AudioEffect && row.id == "peregal";
}

// Builds each row's full id through plugin_id, so the prefix rule stays in one place. The argument
// must carry the prefix: "org.velquor.vocoder" gives 7, plain "vocoder" gives none. It neither
// reads nor changes the selected row.
std::optional<size_t> row_index_of_plugin_id(std::string_view id) {
  const auto rows = plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (plugin_id(rows[i]) == id) return i;
  return std::nullopt;
}

}  // namespace vq
