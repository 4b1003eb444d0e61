// Writing and strictly reading the drum-kit device state text.
#include "engine/kottel/kit_state.h"

#include <utility>

#include "engine/util/record_reader.h"
#include "engine/util/record_writer.h"
#include "engine/util/result.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// [SECTION] reader

using In = RecordReader;

std::optional<std::string> text_or_null(In& in) {
  return in.or_null([&] { return in.string_value(); });
}

// A note key: decimal 0..255 without sign or leading zeros.
uint8_t note_key(In& in, const std::string& k) {
  // A key has one spelling per note: "7" passes, while "07", "+7" and the empty key are refused,
  // so two different keys cannot mean the same pad.
  bool ok = !k.empty() && k.size() <= 3 && (k.size() == 1 || k[0] != '0');
  uint32_t n = 0;
  for (char c : k) {
    ok = ok && c >= '0' && c <= '9';
    // A character that is no digit makes this sum meaningless, but `ok` is false by then and the
    // key is refused. The unsigned arithmetic merely wraps on a long key, which the length test
    // has already ruled out.
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!ok || n > 255) in.fail("invalid note `" + k + "`, expected 0 to 255");
  return static_cast<uint8_t>(n);
}

std::pair<uint8_t, uint8_t> velocity_of(In& in) {
  uint8_t v[2] = {0, 0};
  size_t n = 0;
  in.sequence([&] {
    // Tested before the write, because `v` has room for two values: a third element must be
    // refused before `n` indexes past the end. Arrays of zero or one element pass here and are
    // caught by the count after the loop.
    if (n >= 2) in.fail("invalid length 3, expected an array of length 2");
    v[n++] = in.u8();
  });
  if (n != 2) in.fail("invalid length " + std::to_string(n) + ", expected an array of length 2");
  return {v[0], v[1]};
}

Assign assign_of(In& in) {
  Assign a;
  // The callback receives a field's position in this name list, so the names and the case numbers
  // below must change together; the last name falls to `default`.
  in.record("struct Assign", {"note", "file", "mode", "layer", "vel", "mic", "name"}, {0, 1}, [&](size_t i) {
    switch (i) {
      case 0:
        a.note = in.u8();
        break;
      case 1:
        a.file = in.string_value();
        break;
      case 2:
        a.mode = in.string_value();
        break;
      case 3:
        a.layer = in.or_null([&] { return in.u64(); });
        break;
      case 4:
        a.vel = in.or_null([&] { return velocity_of(in); });
        break;
      case 5:
        a.mic = text_or_null(in);
        break;
      default:
        a.name = text_or_null(in);
        break;
    }
  });
  return a;
}

KitState state_of(In& in) {
  KitState s;
  in.record("struct KitState", {"kit", "kit_id", "pads", "mics", "samples", "mix", "raw"}, {}, [&](size_t i) {
    switch (i) {
      case 0:
        s.kit = text_or_null(in);
        break;
      case 1:
        s.kit_id = text_or_null(in);
        break;
      case 2:
        in.string_map([&](std::string note) { s.pads[note_key(in, note)] = in.number_map<ParamMap>(); });
        break;
      case 3:
        in.string_map([&](std::string mic) { s.mics[std::move(mic)] = in.number_map<ParamMap>(); });
        break;
      case 4:
        in.sequence([&] { s.samples.push_back(assign_of(in)); });
        break;
      case 5:
        s.mix = text_or_null(in);
        break;
      default:
        s.raw = in.boolean();
        break;
    }
  });
  return s;
}

// [SECTION] writer

// Keys in the record's own order (note, file, mode, layer, vel, mic, name), not the byte order.
void assign_list(RecordWriter& w, const std::vector<Assign>& list) {
  // Every field of an entry is written, with null for an absent layer, vel, mic or name, so each
  // entry has the same seven keys.
  w.begin_list();
  for (const Assign& a : list) {
    w.begin_record();
    w.key("note");
    w.integer(a.note);
    w.text("file", a.file);
    w.text("mode", a.mode);
    w.key("layer");
    w.integer_or_null(a.layer);
    w.key("vel");
    if (a.vel) {
      w.begin_list();
      w.integer(a.vel->first);
      w.integer(a.vel->second);
      w.end_list();
    } else {
      w.null();
    }
    w.key("mic");
    w.text_or_null(a.mic);
    w.key("name");
    w.text_or_null(a.name);
    w.end_record();
  }
  w.end_list();
}

}  // namespace

std::string assign_list_text(const std::vector<Assign>& list) {
  RecordWriter w;
  assign_list(w, list);
  return w.take();
}

std::optional<std::string> kit_state_write(const KitState& s) {
  // Each field has to be tested here: one left out of the condition would be lost whenever it is
  // the only one set. kit_state_read turns the missing text back into the empty state.
  if (!s.raw && !s.kit && !s.kit_id && !s.mix && s.pads.empty() && s.mics.empty() && s.samples.empty()) {
    return std::nullopt;
  }
  RecordWriter w;
  w.begin_record();
  w.key("kit");
  w.text_or_null(s.kit);
  w.key("kit_id");
  w.text_or_null(s.kit_id);
  w.key("pads");
  w.begin_record();
  for (const auto& [note, v] : s.pads) {
    // Plain decimal, the form note_key accepts on the way back.
    w.key(std::to_string(note));
    w.number_map(v);
  }
  w.end_record();
  w.key("mics");
  w.begin_record();
  for (const auto& [mic, v] : s.mics) {
    w.key(mic);
    w.number_map(v);
  }
  w.end_record();
  w.key("samples");
  assign_list(w, s.samples);
  // Unlike kit and kit_id, which are written as null when absent, mix and raw are left out
  // altogether when unset.
  if (s.mix) w.text("mix", *s.mix);
  if (s.raw) {
    w.key("raw");
    w.boolean(true);
  }
  w.end_record();
  return w.take();
}

namespace {

// The one strict reader behind both kit_state_read and kit_state_fault, so the two agree on which
// texts are states. The parsing helpers report a broken rule by throwing RecordError, which goes
// no further than this function.
Result<KitState> read_text(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("the state is not valid UTF-8");
  try {
    In in(text, RecordRules{.array_form = false});
    KitState s = state_of(in);
    in.end_of_document();
    return s;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

}  // namespace

KitState kit_state_read(const std::optional<std::string>& text) {
  if (!text) return {};
  // One broken field costs the whole state, not just that field; the reason is dropped here and
  // can be had from kit_state_fault.
  Result<KitState> state = read_text(*text);
  return state ? std::move(*state) : KitState{};
}

std::optional<std::string> kit_state_fault(std::string_view text) { return error_of(read_text(text)); }

}  // namespace vq
