// What the mix is compared with: a Target of ranges per figure, from a genre or a reference song, and
// the nine single figures of a mix or a song.
#pragma once

#include <array>
#include <span>
#include <string>

#include "engine/pellam/genre_targets.h"
#include "engine/pellam/reference_list.h"

namespace vq {

struct TargetRange {
  float low = 0, mid = 0, high = 0;
};

struct Target {
  std::string name;   // the genre's name or the song's
  std::string label;  // how a sentence names it: "the reference", "most current releases", ...
  std::array<TargetRange, kPellamBands> bands{};
  std::array<TargetRange, kPellamBands> width{};
  float top_hz = 16000.0f;  // highest band centre of the tonal comparison
  TargetRange lufs, true_peak, plr, width_overall, low_side, low_level, sub_tilt;
  bool from_reference = false;
};

struct MixStats {
  double lufs = 0, true_peak = 0, plr = 0, lra = 0, width_overall = 0, low_side = 0, low_level = 0,
         sub_tilt = 0, correlation = 0;
};

// Only the common length of the lists counts. Any thread; no allocation.
MixStats low_end_stats(std::span<const float> centres, std::span<const float> levels,
                       std::span<const float> widths, double integrated_lufs, double true_peak, double range,
                       double correlation);

// A song's own figures with fixed tolerances. Any thread; allocates the texts.
Target targets_from_reference(const std::string& name, const Profile& profile);

// A genre's 25th, 50th and 75th percentiles; top 12700 Hz. Any thread; allocates the texts.
Target targets_from_genre(const Genre& genre);

}  // namespace vq
