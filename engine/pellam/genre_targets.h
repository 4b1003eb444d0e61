// The embedded genre statistics the meter compares a mix with: percentiles per genre, read once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

using Percentiles = std::array<float, 5>;  // 10th, 25th, 50th, 75th, 90th

struct Genre {
  std::string id;
  std::string name;
  uint64_t songs = 0;
  std::vector<Percentiles> tone;   // per band, dB against the K-weighted total
  std::vector<Percentiles> width;  // per band, side over mid, dB
  Percentiles lufs{}, true_peak{}, plr{}, lra{}, width_overall{}, low_side{}, low_level{}, sub_tilt{},
      correlation{};
};

struct GenreTargets {
  uint32_t format = 0;
  std::string note;
  std::vector<float> band_hz;
  std::vector<Genre> genres;
};

// The ids in the order the parameter "genre" counts them.
inline constexpr std::array<std::string_view, 14> kGenreIds = {
    "all",         "pop",   "hiphop",  "rnb",   "dance", "electronic", "rock",
    "alternative", "metal", "country", "latin", "kpop",  "reggae",     "singer-songwriter"};

extern const std::string_view kGenreTargetsDocument;

// Reads a genre document; anything wrong gives the empty document. Any thread; allocates.
GenreTargets genre_targets_parse(std::string_view text);

// The embedded document, read on first use and shared read-only afterwards. Any thread.
const GenreTargets& genre_targets();

// The first genre with that id, byte for byte, or null.
const Genre* genre_by_id(const GenreTargets& targets, std::string_view id);

// The genre the parameter value selects (rounded, clamped to 0..13), or null.
const Genre* genre_for_param(const GenreTargets& targets, double value);

}  // namespace vq
