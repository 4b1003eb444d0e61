// Display names of Yorl parameters and modulation sources.
#include "panels/yorl/names/yorl_names.h"

#include <array>
#include <cctype>

#include "engine/yorl/yorl_params.h"
#include "panels/yorl/yorl_knob.h"

namespace vq {

namespace {

struct UnitName {
  std::string_view word, group;
};
// The words match the key part after "fx_" and must be followed by "_".
constexpr std::array<UnitName, 17> kUnits = {{{"dist", "Distortion"},
                                              {"filter", "Filter"},
                                              {"chorus", "Chorus"},
                                              {"phaser", "Phaser"},
                                              {"flanger", "Flanger"},
                                              {"eq", "EQ"},
                                              {"comp", "Compressor"},
                                              {"delay", "Delay"},
                                              {"reverb", "Reverb"},
                                              {"shimmer", "Shimmer"},
                                              {"dimension", "Dimension"},
                                              {"shifter", "Shifter"},
                                              {"resonator", "Resonator"},
                                              {"gate", "Gate"},
                                              {"tape", "Tape Stop"},
                                              {"wah", "Auto Wah"},
                                              {"pump", "Pump"}}};

// A key must equal the whole fragment left after the unit suffix is cut, not a part of it.
struct Replacement {
  std::string_view key, words;
};
constexpr std::array<Replacement, 7> kWords = {{{"res", "resonance"},
                                                {"pos", "wavetable position"},
                                                {"semi", "semitones"},
                                                {"low_cut", "low cut"},
                                                {"high_cut", "high cut"},
                                                {"warp_amt", "warp amount"},
                                                {"predelay", "pre-delay"}}};

bool has_row(const std::string& key) { return yorl_param_index(key).has_value(); }

// Cuts as many characters as `from` has without comparing them, so the caller must know that the
// key ends with it. With "_hz" to "_db", a key "x_hz" becomes "x_db".
std::string twin(std::string_view key, std::string_view from, std::string_view to) {
  std::string s(key.substr(0, key.size() - from.size()));
  s += to;
  return s;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes beyond ASCII can have.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string yorl_param_words(std::string_view t) {
  // The suffixes are tried in this order, each on what the one before left. A fragment that is
  // only a suffix becomes empty, which is why the capital below tests for an empty text.
  for (std::string_view suffix : {"_ms", "_db", "_hz"})
    if (t.size() > 2 && t.ends_with(suffix)) t.remove_suffix(3);
  if (t.size() > 1 && t.ends_with("_s")) t.remove_suffix(2);
  std::string out(t);
  // Compares the cut fragment `t`, not `out`, so a replacement never feeds another: "predelay_ms"
  // is cut to "predelay" and ends as "Pre-delay".
  for (const Replacement& r : kWords)
    if (t == r.key) out.assign(r.words);
  for (char& c : out)
    if (c == '_') c = ' ';
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Tries the effect units first, then the numbered sections, the sub and noise prefixes and last
// the voice, which takes every key left over. `row` must be a valid index of the parameter table;
// it is not checked here.
std::pair<std::string, std::string> yorl_param_group_label(size_t row) {
  const std::string_view key = yorl_param_table()[row].name;
  if (key.starts_with("fx_")) {
    for (const UnitName& u : kUnits) {
      const std::string_view rest = key.substr(3);
      // The size test comes before the index so that a key equal to the bare unit word does not
      // read past its end. An "fx_" key that matches no unit goes on to the tests below and ends
      // in the "Voice" group.
      if (!rest.starts_with(u.word) || rest.size() <= u.word.size() || rest[u.word.size()] != '_') continue;
      const std::string_view part = rest.substr(u.word.size() + 1);
      std::string label = yorl_param_words(part);
      // Cutting the unit would give a frequency row and its gain row the same label. When both
      // exist, " freq" and " gain" tell them apart; a row without such a twin keeps the plain
      // label.
      if (key.ends_with("_hz") && has_row(twin(key, "_hz", "_db")))
        label += " freq";
      else if (key.ends_with("_db") && has_row(twin(key, "_db", "_hz")))
        label += " gain";
      return {std::string(u.group), label};
    }
  }
  struct Section {
    std::string_view prefix, group;
  };
  for (const Section s :
       {Section{"osc", "Osc"}, Section{"filter", "Filter"}, Section{"env", "Env"}, Section{"lfo", "LFO"}}) {
    if (!key.starts_with(s.prefix) || key.size() <= s.prefix.size()) continue;
    const char d = key[s.prefix.size()];
    // The digit right after the prefix marks a numbered section; "filter_balance" has "_" there
    // and so falls through to the voice names. Only one digit is read: "osc2_pos" gives "Osc 2"
    // and, from the rest "_pos", "Wavetable position".
    if (!std::isdigit(static_cast<unsigned char>(d))) continue;
    std::string group =
        s.prefix == "env" && d == '1' ? std::string("Amp Env") : std::string(s.group) + ' ' + d;
    std::string_view part = key.substr(s.prefix.size() + 1);
    if (part.starts_with("_")) part.remove_prefix(1);
    return {group, yorl_param_words(part)};
  }
  if (key.starts_with("sub_")) return {"Sub", yorl_param_words(key.substr(4))};
  if (key.starts_with("noise_")) return {"Noise", yorl_param_words(key.substr(6))};
  if (key == "pitch") return {"Voice", "Pitch"};
  if (key == "fine") return {"Voice", "Fine tune"};
  if (key == "level_db") return {"Voice", "Level"};
  if (key == "glide_ms") return {"Voice", "Glide"};
  if (key == "filter_balance") return {"Voice", "Filter balance"};
  return {"Voice", yorl_param_words(key)};
}

// The two escaped bytes are the UTF-8 form of the middle dot.
std::string yorl_param_display_name(size_t row) {
  auto [group, label] = yorl_param_group_label(row);
  return group + " \xC2\xB7 " + label;
}

std::string yorl_param_caps_label(size_t row) { return upper(yorl_param_group_label(row).second); }

// Shorter wording than yorl_mod_source_name, for example "WHEEL" against "Mod Wheel", so a renamed
// source must be changed in both.
std::string yorl_mod_source_label(size_t s) {
  if (s == 1) return "AMP ENV";
  if (s >= 2 && s <= 4) return "ENV " + std::to_string(s);
  if (s >= 5 && s <= 8) return "LFO " + std::to_string(s - 4);
  if (s >= 15 && s <= 18) return "MACRO " + std::to_string(s - 14);
  switch (s) {
    case 9:
      return "VELOCITY";
    case 10:
      return "KEY";
    case 11:
      return "TOUCH";
    case 12:
      return "WHEEL";
    case 13:
      return "BEND";
    case 14:
      return "RANDOM";
    case 19:
      return "CHAOS";
    case 20:
      return "FOLLOW";
    case 21:
      return "PRESSURE";
    case 22:
      return "SLIDE";
    default:
      break;
  }
  // Source 0 gets here and shows its identifier in capitals. The limit of 22 keeps the index
  // within the known sources.
  return upper(std::string(yorl_source_id(s > 22 ? 22 : s)));
}

}  // namespace vq
