// Reading the genre-target document with the record reader: keys in any order, unknown keys skipped, every
// percentile list exactly five numbers; any fault gives the empty document.
#include "engine/pellam/genre_targets.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/util/record_reader.h"

namespace vq {

namespace {

using In = RecordReader;

// Any number, as a float; one past the float range reads as infinity, as it always has.
float number(In& in) { return static_cast<float>(in.dom_number("f64")); }

// The count is tested before each store, which relies on fail() not returning: a sixth number
// would otherwise be written past the array. The test after the loop catches lists that are too
// short.
Percentiles five(In& in) {
  Percentiles out{};
  size_t n = 0;
  in.sequence([&] {
    if (n == 5) in.fail("invalid length, expected five percentiles");
    out[n++] = number(in);
  });
  if (n != 5) in.fail("invalid length, expected five percentiles");
  return out;
}

std::vector<Percentiles> rows(In& in) {
  std::vector<Percentiles> out;
  in.sequence([&] { out.push_back(five(in)); });
  return out;
}

Genre genre(In& in) {
  Genre g;
  // Must keep the order of the names from "lufs" onwards in the record below. The default case
  // subtracts the five fields handled before them, so field 5 fills lufs and field 13 fills
  // correlation.
  Percentiles* const stats[] = {&g.lufs,     &g.true_peak, &g.plr,      &g.lra,        &g.width_overall,
                                &g.low_side, &g.low_level, &g.sub_tilt, &g.correlation};
  in.record("a genre",
            {"id", "name", "songs", "tone", "width", "lufs", "true_peak", "plr", "lra", "width_overall",
             "low_side", "low_level", "sub_tilt", "correlation"},
            {}, [&](size_t field) {
              // The case numbers are positions in the name list above; inserting or moving a name
              // means renumbering them and the offset into stats.
              switch (field) {
                case 0:
                  g.id = in.utf8_string();
                  break;
                case 1:
                  g.name = in.utf8_string();
                  break;
                case 2:
                  g.songs = in.u64();
                  break;
                case 3:
                  g.tone = rows(in);
                  break;
                case 4:
                  g.width = rows(in);
                  break;
                default:
                  *stats[field - 5] = five(in);
              }
            });
  return g;
}

GenreTargets document(In& in) {
  GenreTargets t;
  in.record("a genre document", {"format", "note", "band_hz", "genres"}, {}, [&](size_t field) {
    switch (field) {
      case 0:
        t.format = in.u32();
        break;
      case 1:
        t.note = in.utf8_string();
        break;
      case 2:
        in.sequence([&] { t.band_hz.push_back(number(in)); });
        break;
      default:
        in.sequence([&] { t.genres.push_back(genre(in)); });
    }
  });
  in.end_of_document();
  return t;
}

}  // namespace

GenreTargets genre_targets_parse(std::string_view text) {
  try {
    In in(text, RecordRules{.array_form = false, .strict_unknown = true});
    return document(in);
  } catch (const RecordError&) {
    // The partly filled document is lost when the error unwinds document(), so a caller gets a
    // whole document or an empty one. Other exceptions, such as a failed allocation, pass through.
    return {};
  }
}

const GenreTargets& genre_targets() {
  // C++ initialises a local static once even when several threads arrive together; the later ones
  // wait for the parse to finish.
  static const GenreTargets targets = genre_targets_parse(kGenreTargetsDocument);
  return targets;
}

// The result points into targets.genres, so it is valid only while that vector lives unchanged.
const Genre* genre_by_id(const GenreTargets& targets, std::string_view id) {
  for (const Genre& g : targets.genres)
    if (g.id == id) return &g;
  return nullptr;
}

const Genre* genre_for_param(const GenreTargets& targets, double value) {
  // NaN is replaced before the cast to an index, which would be undefined for it, and selects
  // "all". Halves round away from zero: 2.5 becomes 3, "rnb".
  const double r = std::isnan(value) ? 0.0 : std::clamp(std::round(value), 0.0, 13.0);
  // Null when the document lacks that id, which includes the empty document left by a failed
  // parse.
  return genre_by_id(targets, kGenreIds[static_cast<size_t>(r)]);
}

}  // namespace vq
