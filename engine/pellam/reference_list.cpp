// Reading and writing the reference list: a compact JSON document, read strictly (any fault gives an
// empty list) and written so that it always reads back to the same figures.
#include "engine/pellam/reference_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/commands/reply.h"
#include "engine/util/json.h"
#include "engine/util/record_reader.h"
#include "engine/util/result.h"

namespace vq {

// 1000 * 2^((b - 16) / 3) Hz, in the 32-bit values the band tables and the genre document share.
const std::array<float, kPellamBands> kPellamBandHz = {
    24.803139f, 31.25f,     39.372536f, 49.606277f, 62.5f,      78.745056f, 99.21257f, 125.0f,
    157.49011f, 198.42514f, 250.0f,     314.98026f, 396.85025f, 500.0f,     629.9605f, 793.7005f,
    1000.0f,    1259.921f,  1587.401f,  2000.0f,    2519.842f,  3174.802f,  4000.0f,   5039.6836f,
    6349.6045f, 8000.0f,    10079.367f, 12699.209f, 16000.0f,   20158.738f};

namespace {

// The record's fields in document order, with the default a non-finite list element is written as.
enum class Field { Number, List };
// One row serves both directions, so reading and writing share a field's key, type and order.
// Exactly one of the two member pointers is set, and kind must name that one: read_field and
// write_profile dereference it without a null check.
struct FieldRow {
  const char* key;
  Field kind;
  double Profile::*number;
  std::vector<float> Profile::*list;
  float list_default;
};
// A row's position is the index that the callback in read_profile receives, and the row order is
// the order write_profile emits. A new field needs its row, a larger array size here and its key
// in the list inside read_profile.
constexpr FieldRow kFields[17] = {
    {"duration_s", Field::Number, &Profile::duration_s, nullptr, 0.0f},
    {"integrated_lufs", Field::Number, &Profile::integrated_lufs, nullptr, 0.0f},
    {"true_peak_dbtp", Field::Number, &Profile::true_peak_dbtp, nullptr, 0.0f},
    {"loudness_range_lu", Field::Number, &Profile::loudness_range_lu, nullptr, 0.0f},
    {"short_term_max_lufs", Field::Number, &Profile::short_term_max_lufs, nullptr, 0.0f},
    {"crest_db", Field::Number, &Profile::crest_db, nullptr, 0.0f},
    {"band_hz", Field::List, nullptr, &Profile::band_hz, 0.0f},
    {"spectrum_db", Field::List, nullptr, &Profile::spectrum_db, -120.0f},
    {"width_db", Field::List, nullptr, &Profile::width_db, -60.0f},
    {"correlation", Field::List, nullptr, &Profile::correlation, 1.0f},
    {"width_overall_db", Field::Number, &Profile::width_overall_db, nullptr, 0.0f},
    {"correlation_overall", Field::Number, &Profile::correlation_overall, nullptr, 0.0f},
    {"low_side_db", Field::Number, &Profile::low_side_db, nullptr, 0.0f},
    {"low_correlation", Field::Number, &Profile::low_correlation, nullptr, 0.0f},
    {"short_term_lufs", Field::List, nullptr, &Profile::short_term_lufs, -120.0f},
    {"short_term_hop_s", Field::Number, &Profile::short_term_hop_s, nullptr, 0.0f},
    {"loud_share", Field::Number, &Profile::loud_share, nullptr, 0.0f},
};

using In = RecordReader;

void read_field(In& in, const FieldRow& row, Profile& p) {
  if (row.kind == Field::Number) {
    p.*row.number = in.dom_number("f64");
    return;
  }
  std::vector<float>& out = p.*row.list;
  out.clear();
  in.sequence([&] { out.push_back(static_cast<float>(in.dom_number("f64"))); });
}

std::optional<Profile> read_profile(In& in) {
  // A null is what ref_list_write emits for an entry without a profile.
  if (in.null_next()) return std::nullopt;
  Profile p;
  in.record("a profile",
            {kFields[0].key, kFields[1].key, kFields[2].key, kFields[3].key, kFields[4].key, kFields[5].key,
             kFields[6].key, kFields[7].key, kFields[8].key, kFields[9].key, kFields[10].key, kFields[11].key,
             kFields[12].key, kFields[13].key, kFields[14].key, kFields[15].key, kFields[16].key},
            {}, [&](size_t field) { read_field(in, kFields[field], p); });
  return p;
}

RefEntry read_entry(In& in) {
  RefEntry e;
  in.record("a reference", {"path", "name", "profile"}, {}, [&](size_t field) {
    if (field == 0)
      e.path = in.utf8_string();
    else if (field == 1)
      e.name = in.utf8_string();
    else
      e.profile = read_profile(in);
  });
  return e;
}

RefList read_entries(In& in) {
  if (in.peek() != '[') in.fail("the references are not a list");
  RefList list;
  in.sequence([&] {
    try {
      list.push_back(read_entry(in));
    } catch (const RecordError& err) {
      // The failing entry has not been pushed yet, so size + 1 is its one-based position: a fault
      // after one good entry names reference 2.
      throw RecordError{"reference " + std::to_string(list.size() + 1) + " cannot be read: " + err.message};
    }
  });
  return list;
}

// The list of a document, or why it is not one; ref_list_parse reads a fault as the empty list. An
// object keeps the list under "refs"; an array holds it first, and whatever follows is skipped.
Result<RefList> read_text(std::string_view text) {
  try {
    In in(text, RecordRules{.array_form = true, .strict_unknown = true});
    RefList list;
    if (in.peek() == '{') {
      in.record("a reference list", {"refs"}, {}, [&](size_t) { list = read_entries(in); });
    } else if (in.peek() == '[') {
      // Tells an empty outer array from one that holds an empty list. The first never enters the
      // callback, so the flag stays true and the text is refused; the second reads as a valid list
      // with no entries.
      bool first = true;
      in.sequence([&] {
        if (first)
          list = read_entries(in);
        else
          in.skip_unique();
        first = false;
      });
      if (first) in.fail("the state is neither an object nor a list");
    } else {
      in.fail("the state is neither an object nor a list");
    }
    in.end_of_document();
    return list;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

void write_text(std::string& out, const std::string& text) {
  // The replace mode substitutes a character for invalid UTF-8, where the default mode would
  // throw.
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// to_chars gives the shortest digits that read back to the same double. A whole number such as -14
// comes out without a point and becomes -14.0, while text with an exponent is left alone. Infinity
// and NaN have no JSON form, so they turn into 0 first.
void write_number(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0.0;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view s(buf, static_cast<size_t>(end - buf));
  out += s;
  if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void write_profile(std::string& out, const Profile& p) {
  out += '{';
  bool first = true;
  for (const FieldRow& row : kFields) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += row.key;
    out += "\":";
    if (row.kind == Field::Number) {
      write_number(out, p.*row.number);
      continue;
    }
    out += '[';
    const std::vector<float>& list = p.*row.list;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      out += f32_shortest_text(std::isfinite(list[i]) ? list[i] : row.list_default);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

// Mid is (L + R) / 2 and side is (L - R) / 2, so their powers follow from the three sums without
// the samples. Equal channels (1, 1, 1) give side 0 and read -60; one channel alone (1, 0, 0)
// gives 0.25 for both and reads 0 dB; opposite channels (1, 1, -1) give mid 0 and read 20. The max
// with 0 catches sums that rounding has pushed just below zero.
double side_over_mid_db(double ll, double rr, double lr) {
  const double mid = std::max(ll + rr + 2.0 * lr, 0.0) / 4.0;
  const double side = std::max(ll + rr - 2.0 * lr, 0.0) / 4.0;
  if (!(mid > 1e-30)) return side > 1e-30 ? 20.0 : -60.0;
  const double q = side / mid;
  return std::clamp(q <= 1e-30 ? -300.0 : 10.0 * std::log10(q), -60.0, 20.0);
}

// Cross-power over the geometric mean of the two powers: (4, 1, 1) gives 1 / 2 = 0.5. The negated
// comparison also sends a NaN product to 1, and the clamp absorbs rounding just past either end.
double band_correlation(double ll, double rr, double lr, double floor) {
  if (!(ll * rr > 1e-60) || std::min(ll, rr) < floor) return 1.0;
  return std::clamp(lr / std::sqrt(ll * rr), -1.0, 1.0);
}

RefList ref_list_parse(std::string_view text) {
  Result<RefList> list = read_text(text);
  return list ? std::move(*list) : RefList{};
}

// Runs the same read as ref_list_parse, so the two agree on what counts as a fault.
std::optional<std::string> ref_list_fault(std::string_view text) { return error_of(read_text(text)); }

RefList ref_list_parse(const std::optional<std::string>& text) {
  if (!text) return {};
  return ref_list_parse(std::string_view(*text));
}

std::optional<std::string> ref_list_write(const RefList& list) {
  if (list.empty()) return std::nullopt;
  std::string out = "{\"refs\":[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"path\":";
    write_text(out, list[i].path);
    out += ",\"name\":";
    write_text(out, list[i].name);
    out += ",\"profile\":";
    if (list[i].profile) {
      write_profile(out, *list[i].profile);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace vq
