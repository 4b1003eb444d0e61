// The amp, cabinet and microphone words of a rig, and the sentences built from them.
#include "engine/gravik/names.h"

#include "engine/gravik/cab.h"
#include "engine/gravik/pedals.h"

namespace vq::gravik {

// Any instrument number other than 1 searches the guitar table, so 0 and 7 behave alike. The
// result points at the table's own entry.
const AmpVoicing* voicing_find(uint8_t instrument, std::string_view name) {
  for (const AmpVoicing& v : instrument == 1 ? bass_voicings() : guitar_voicings()) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

bool mic_find(std::string_view name) { return name == "dynamic" || name == "ribbon" || name == "condenser"; }

// The array must be static: the returned span only views it, and a plain local would be gone once
// the function returns.
std::span<const MicKind> mic_kinds() {
  static constexpr MicKind kMics[] = {{"dynamic", "Dynamic", "the classic: forward upper mids"},
                                      {"ribbon", "Ribbon", "smooth and dark, big lows"},
                                      {"condenser", "Condenser", "detailed, extended top"}};
  return kMics;
}

// Never fails: an unmatched word falls through to the last cabinet of its instrument, so an
// unknown guitar voicing gets "4x12_closed" and an unknown bass one "8x10_bass".
std::string_view voicing_default_cab(uint8_t instrument, std::string_view voicing) {
  if (instrument == 1) return voicing == "clean" ? "4x10_bass" : "8x10_bass";
  if (voicing == "edge" || voicing == "fuzz") return "1x12_open";
  if (voicing == "clean") return "2x12_open";
  return "4x12_closed";
}

std::string amp_not_found_message(uint8_t instrument, std::string_view given) {
  std::string list;
  for (const AmpVoicing& v : instrument == 1 ? bass_voicings() : guitar_voicings()) {
    if (!list.empty()) list += ", ";
    list += v.name;
  }
  return "no amp '" + std::string(given) + "': a voicing (" + list + ") or a saved rig";
}

// Here the comma follows each id instead of preceding it, because "or own" always closes the list:
// ids a and b read "a, b, or own".
std::string cab_not_found_message(std::string_view given) {
  std::string list;
  for (const CabKind& c : cab_kinds()) {
    list += c.id;
    list += ", ";
  }
  return "no cabinet '" + std::string(given) + "'; there are " + list + "or own";
}

std::string pedal_not_found_message() {
  std::string list;
  for (const PedalKind& k : pedal_kinds()) {
    if (!list.empty()) list += ", ";
    list += k.name;
  }
  return "no such pedal or rack effect; there are " + list;
}

}  // namespace vq::gravik
