// Reading the genre-target document with record mapping: keys in any order, unknown keys skipped, every
// percentile list exactly five numbers; any fault gives the empty document.
#include "engine/pellam/genre_targets.h"

#include <cmath>
#include <optional>

#include "engine/util/json.h"

namespace vq {

namespace {

bool read_five(const Json& v, Percentiles& out) {
  if (!v.is_array() || v.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (!v[i].is_number()) return false;
    out[i] = static_cast<float>(v[i].get<double>());
  }
  return true;
}

bool read_rows(const Json& v, std::vector<Percentiles>& out) {
  if (!v.is_array()) return false;
  out.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i)
    if (!read_five(v[i], out[i])) return false;
  return true;
}

bool read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_genre(const Json& v, Genre& g) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    bool ok = true;
    if (key == "id") {
      ok = read_text(value, g.id);
    } else if (key == "name") {
      ok = read_text(value, g.name);
    } else if (key == "songs") {
      ok = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
      if (ok) g.songs = value.get<uint64_t>();
    } else if (key == "tone") {
      ok = read_rows(value, g.tone);
    } else if (key == "width") {
      ok = read_rows(value, g.width);
    } else {
      const std::pair<std::string_view, Percentiles*> stats[] = {{"lufs", &g.lufs},
                                                                 {"true_peak", &g.true_peak},
                                                                 {"plr", &g.plr},
                                                                 {"lra", &g.lra},
                                                                 {"width_overall", &g.width_overall},
                                                                 {"low_side", &g.low_side},
                                                                 {"low_level", &g.low_level},
                                                                 {"sub_tilt", &g.sub_tilt},
                                                                 {"correlation", &g.correlation}};
      for (const auto& [name, field] : stats)
        if (key == name) ok = read_five(value, *field);
    }
    if (!ok) return false;
  }
  return true;
}

std::optional<GenreTargets> read_document(const Json& doc) {
  if (!doc.is_object()) return std::nullopt;
  GenreTargets t;
  for (const auto& [key, value] : doc.items()) {
    if (key == "format") {
      if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0))
        return std::nullopt;
      const uint64_t f = value.get<uint64_t>();
      if (f > UINT32_MAX) return std::nullopt;
      t.format = static_cast<uint32_t>(f);
    } else if (key == "note") {
      if (!read_text(value, t.note)) return std::nullopt;
    } else if (key == "band_hz") {
      if (!value.is_array()) return std::nullopt;
      for (const Json& x : value) {
        if (!x.is_number()) return std::nullopt;
        t.band_hz.push_back(static_cast<float>(x.get<double>()));
      }
    } else if (key == "genres") {
      if (!value.is_array()) return std::nullopt;
      for (const Json& g : value) {
        Genre genre;
        if (!read_genre(g, genre)) return std::nullopt;
        t.genres.push_back(std::move(genre));
      }
    }
  }
  return t;
}

}  // namespace

GenreTargets genre_targets_parse(std::string_view text) {
  const std::optional<Json> doc = json_parse_strict(text);
  if (!doc) return {};
  return read_document(*doc).value_or(GenreTargets{});
}

const GenreTargets& genre_targets() {
  static const GenreTargets targets = genre_targets_parse(kGenreTargetsDocument);
  return targets;
}

const Genre* genre_by_id(const GenreTargets& targets, std::string_view id) {
  for (const Genre& g : targets.genres)
    if (g.id == id) return &g;
  return nullptr;
}

const Genre* genre_for_param(const GenreTargets& targets, double value) {
  const double r = std::isnan(value) ? 0.0 : std::clamp(std::round(value), 0.0, 13.0);
  return genre_by_id(targets, kGenreIds[static_cast<size_t>(r)]);
}

}  // namespace vq
