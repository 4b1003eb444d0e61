// User-table records: reading and writing the five fields, their harmonic records as frame spectra, and
// the map of the resampled tables read from the embedded document.
#include "engine/yorl/user_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>
#include <set>

#include "engine/util/base64.h"
#include "engine/util/strict_walk.h"
#include "engine/yorl/resampled_document.h"

namespace vq {
namespace {

constexpr std::string_view kFields[5] = {"name", "about", "frames", "harm", "data"};

using In = RecordReader;

Failure bad(std::string what) { return fail("user table: " + what); }

Result<std::string> text_field(In& in, std::string_view field) {
  if (in.peek() != '"')
    return bad("'" + std::string(field) + "' must be a text, got " + std::string(in.type_name()));
  return in.utf8_string();
}

Result<uint64_t> count_field(In& in, std::string_view field) {
  const size_t at = in.pos();
  if (const char c = in.peek(); c == '-' || (c >= '0' && c <= '9')) {
    const std::string_view t = in.number_token();
    uint64_t v = 0;
    const bool whole = t.find_first_of(".eE") == std::string_view::npos;
    if (whole && t[0] == '-' && t.find_first_not_of('0', 1) == std::string_view::npos) return 0;  // "-0"
    if (whole && t[0] != '-') {
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec == std::errc() && end == t.data() + t.size()) return v;
    }
  }
  // The value as a JSON writer gives it back, as the refusal quotes it.
  in.seek(at);
  return bad("'" + std::string(field) + "' must be a whole number of 0 or more, got " +
             Json::parse(in.raw_value()).dump());
}

}  // namespace

std::optional<std::string> yorl_json_fault(std::string_view text) {
  // As deep as the record reader then reads, so that a text that passes here reads without a fault.
  constexpr size_t kLevels = 128;
  StrictWalk walk;
  try {
    In in(text);
    walk = strict_walk(in, kLevels, false);
    if (!walk.too_deep) in.end_of_document();
  } catch (const RecordError&) {
    return "not a readable JSON document";
  }
  if (walk.too_deep) return "not a readable JSON document";
  if (walk.repeated) return "the key '" + walk.duplicate + "' is given twice";
  return std::nullopt;
}

namespace {

uint16_t u16_at(const std::vector<uint8_t>& b, size_t o) {
  return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}

}  // namespace

// On return the reader stands after the record, read or refused.
Result<UserTable> yorl_user_table_read(RecordReader& in) {
  // Where each of the five values starts; the fields are read in their order once all are found.
  std::optional<size_t> at[5];
  const char c = in.peek();
  if (c == '{') {
    in.string_map([&](std::string key) {
      for (size_t i = 0; i < 5; ++i) {
        if (key == kFields[i]) at[i] = (in.peek(), in.pos());
      }
      in.skip_strict();
    });
    for (size_t i = 0; i < 5; ++i) {
      if (!at[i]) return bad("the field '" + std::string(kFields[i]) + "' is missing");
    }
  } else if (c == '[') {
    size_t n = 0;
    in.sequence([&] {
      if (n < 5) at[n] = (in.peek(), in.pos());
      ++n;
      in.skip_strict();
    });
    if (n != 5) {
      return bad("an array record needs the five values name, about, frames, harm, data; got " +
                 std::to_string(n));
    }
  } else {
    const std::string kind = in.type_name();
    in.skip_strict();
    return bad("expected an object with name, about, frames, harm and data, got " + kind);
  }
  // Whatever the fields hold, the reader goes on after the record.
  const size_t end = in.pos();
  struct AtEnd {
    In& in;
    size_t end;
    ~AtEnd() { in.seek(end); }
  } at_end{in, end};
  UserTable t;
  in.seek(*at[0]);
  auto name = text_field(in, kFields[0]);
  if (!name) return fail(name.error());
  in.seek(*at[1]);
  auto about = text_field(in, kFields[1]);
  if (!about) return fail(about.error());
  in.seek(*at[2]);
  const auto frames = count_field(in, kFields[2]);
  if (!frames) return fail(frames.error());
  in.seek(*at[3]);
  const auto harm = count_field(in, kFields[3]);
  if (!harm) return fail(harm.error());
  in.seek(*at[4]);
  auto data = text_field(in, kFields[4]);
  if (!data) return fail(data.error());
  t.name = std::move(*name);
  t.about = std::move(*about);
  t.frames = *frames;
  t.harm = *harm;
  t.data = std::move(*data);
  return t;
}

Result<UserTable> yorl_user_table_parse(std::string_view text) {
  if (std::optional<std::string> fault = yorl_json_fault(text)) return bad(*fault);
  In in(text);
  return yorl_user_table_read(in);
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
  static const std::map<std::string, UserTable, std::less<>>& tables =
      *new std::map<std::string, UserTable, std::less<>>([] {
        std::map<std::string, UserTable, std::less<>> m;
        const std::string_view text = yorl_resampled_document();
        if (yorl_json_fault(text)) return m;
        In in(text);
        if (in.peek() != '{') return m;
        bool whole = true;
        in.string_map([&](std::string key) {
          Result<UserTable> t = yorl_user_table_read(in);
          whole = whole && t.ok();
          if (t) m.emplace(std::move(key), std::move(*t));
        });
        if (!whole) return std::map<std::string, UserTable, std::less<>>{};
        return m;
      }());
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
