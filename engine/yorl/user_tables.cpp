// User-table records: reading and writing the five fields, their harmonic records as frame spectra, and
// the map of the resampled tables read from the embedded document.
#include "engine/yorl/user_tables.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <set>

#include "engine/util/base64.h"
#include "engine/yorl/resampled_document.h"

namespace vq {
namespace {

constexpr std::string_view kFields[5] = {"name", "about", "frames", "harm", "data"};

Failure bad(std::string what) { return fail("user table: " + what); }

Result<std::string> text_field(const Json& v, std::string_view field) {
  if (!v.is_string())
    return bad("'" + std::string(field) + "' must be a text, got " + std::string(v.type_name()));
  return v.get<std::string>();
}

Result<uint64_t> count_field(const Json& v, std::string_view field) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return bad("'" + std::string(field) + "' must be a whole number of 0 or more, got " + v.dump());
}

}  // namespace

Result<Json> yorl_json_parse_strict(std::string_view text) {
  StrictJson read = json_read_strict(text);
  if (!read.syntax.empty()) return fail("not a readable JSON document");
  if (!read.duplicate.empty()) return fail("the key '" + read.duplicate + "' is given twice");
  return std::move(*read.value);
}

namespace {

uint16_t u16_at(const std::vector<uint8_t>& b, size_t o) {
  return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}

}  // namespace

Result<UserTable> yorl_user_table_from_json(const Json& v) {
  std::vector<const Json*> values;
  if (v.is_object()) {
    for (const std::string_view f : kFields) {
      const auto it = v.find(f);
      if (it == v.end()) return bad("the field '" + std::string(f) + "' is missing");
      values.push_back(&*it);
    }
  } else if (v.is_array()) {
    if (v.size() != 5) {
      return bad("an array record needs the five values name, about, frames, harm, data; got " +
                 std::to_string(v.size()));
    }
    for (const Json& e : v) values.push_back(&e);
  } else {
    return bad("expected an object with name, about, frames, harm and data, got " +
               std::string(v.type_name()));
  }
  UserTable t;
  auto name = text_field(*values[0], kFields[0]);
  if (!name) return fail(name.error());
  auto about = text_field(*values[1], kFields[1]);
  if (!about) return fail(about.error());
  const auto frames = count_field(*values[2], kFields[2]);
  if (!frames) return fail(frames.error());
  const auto harm = count_field(*values[3], kFields[3]);
  if (!harm) return fail(harm.error());
  auto data = text_field(*values[4], kFields[4]);
  if (!data) return fail(data.error());
  t.name = std::move(*name);
  t.about = std::move(*about);
  t.frames = *frames;
  t.harm = *harm;
  t.data = std::move(*data);
  return t;
}

Result<UserTable> yorl_user_table_parse(std::string_view text) {
  const Result<Json> doc = yorl_json_parse_strict(text);
  if (!doc) return bad(doc.error());
  return yorl_user_table_from_json(*doc);
}

Json yorl_user_table_to_json(const UserTable& t) {
  return Json{{"name", t.name}, {"about", t.about}, {"frames", t.frames}, {"harm", t.harm}, {"data", t.data}};
}

std::vector<FrameSpectrum> yorl_user_table_build(const UserTable& t) {
  const std::vector<uint8_t> bytes = base64_decode(t.data).value_or(std::vector<uint8_t>{});
  const size_t frames = static_cast<size_t>(std::clamp<uint64_t>(t.frames, 1, kUserTableMaxFrames));
  const size_t harmonics = static_cast<size_t>(std::clamp<uint64_t>(t.harm, 1, kUserTableMaxHarmonics));
  // Frames stand `harm` records apart, as the writer laid them out, even when more are stored than read.
  const uint64_t stride = std::max<uint64_t>(t.harm, 1);
  const uint64_t records = bytes.size() / 4;
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  std::vector<FrameSpectrum> out;
  out.reserve(frames);
  for (size_t f = 0; f < frames; ++f) {
    FrameSpectrum s(kSpectrumSize);
    // Records past the bytes are silent; `first` saturates instead of wrapping for huge strides.
    const uint64_t first = f == 0 ? 0 : (stride > records / f ? records : f * stride);
    for (size_t k = 1; k <= harmonics && first + k - 1 < records; ++k) {
      const size_t o = static_cast<size_t>((first + k - 1) * 4);
      const float a = static_cast<float>(u16_at(bytes, o)) / 65535.0f;
      const float phi = static_cast<float>(u16_at(bytes, o + 2)) * kTwoPi / 65536.0f;
      s[k] = {a * std::cos(phi), a * std::sin(phi)};
    }
    out.push_back(std::move(s));
  }
  return out;
}

const std::map<std::string, UserTable, std::less<>>& yorl_resampled_tables() {
  static const std::map<std::string, UserTable, std::less<>> tables = [] {
    std::map<std::string, UserTable, std::less<>> m;
    const Result<Json> doc = yorl_json_parse_strict(yorl_resampled_document());
    if (!doc || !doc->is_object()) return m;
    for (const auto& [key, value] : doc->items()) {
      Result<UserTable> t = yorl_user_table_from_json(value);
      if (!t) return std::map<std::string, UserTable, std::less<>>{};
      m.emplace(key, std::move(*t));
    }
    return m;
  }();
  return tables;
}

std::optional<UserTable> yorl_resampled_table(std::string_view key) {
  const auto& m = yorl_resampled_tables();
  const auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

Result<UserTable> yorl_preset_table(std::string_view preset, std::string_view key) {
  if (auto t = yorl_resampled_table(key)) return std::move(*t);
  return fail("preset '" + std::string(preset) + "' is missing its table '" + std::string(key) + "'");
}

}  // namespace vq
