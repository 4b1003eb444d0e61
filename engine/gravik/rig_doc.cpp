// Reading and writing the rig document: lenient about unknown keys, strict about types, duplicates and
// the length of the cabinet curve.
//
// [SECTION] reader   [SECTION] writer   [SECTION] entry points
#include "engine/gravik/rig_doc.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/util/json.h"
#include "engine/util/record_reader.h"
#include "engine/util/record_writer.h"
#include "engine/util/text.h"

namespace vq::gravik {

namespace {

// [SECTION] reader

using In = RecordReader;

// A list entry takes any JSON number that a 32-bit float holds. One past that range would narrow to an
// infinity, which the writer can only give as null: a rig rewritten from it would no longer read.
float f32_of(In& in, std::string_view field) {
  // Leading whitespace is passed first, so the saved position is that of the number itself and a
  // refusal points there instead of after it.
  in.ws();
  const size_t at = in.pos();
  // The text is read as a double and then narrowed, so the range test has to look at the narrowed
  // value: 1e39 is finite as a double but becomes infinity here and is refused, while 1e-60
  // becomes 0 and is taken.
  const float v = static_cast<float>(in.f64("f32"));
  if (!std::isfinite(v)) {
    in.seek(at);
    in.fail("number beyond the 32-bit float range in field `" + std::string(field) + "`");
  }
  return v;
}

// Reads a JSON list into floats; an empty list gives an empty vector. The field name serves only
// the error text. No length is checked here: the one list with a fixed length, cab_db, is checked
// by rig_of once the whole object is in.
std::vector<float> f32_list(In& in, std::string_view field) {
  std::vector<float> out;
  in.sequence([&] { out.push_back(f32_of(in, field)); });
  return out;
}

// A word given as a text or as the one-key object form {"word": null}.
std::string word_of(In& in) {
  // The next character picks the form before anything is consumed, so any other kind of value is
  // refused as a wrong type.
  if (in.peek() == '"') return in.string_value();
  if (in.peek() != '{') in.invalid_type("a word");
  In::Nest nest(in);
  in.expect('{');
  std::string word = in.string_value();
  in.expect(':');
  // Only null may stand behind the word, and the closing brace must follow at once: {"tcn": 3} is
  // refused here, {"tcn": null, "gru": null} at the expect below.
  if (!in.null_next()) in.invalid_type("null");
  in.expect('}');
  return word;
}

// Turns the word into the stored code, 0 for guitar and 1 for bass. The match is exact, so "Bass"
// is refused. rig_write holds the reverse mapping, and a new instrument has to be added in both
// places.
uint8_t instrument_of(In& in) {
  const std::string word = word_of(in);
  if (word == "guitar") return 0;
  if (word == "bass") return 1;
  // fail leaves by exception, which is why no return follows it.
  in.fail("unknown variant `" + word + "`, expected `guitar` or `bass`");
}

// Codes are 0 for tcn and 1 for gru; learned() in the writer maps them back and must agree with
// this.
uint8_t arch_kind_of(In& in) {
  const std::string word = word_of(in);
  if (word == "tcn") return 0;
  if (word == "gru") return 1;
  in.fail("unknown variant `" + word + "`, expected `tcn` or `gru`");
}

// Knob values: a map, but a knob named twice still refuses the document.
std::map<std::string, double, std::less<>> knobs_of(In& in) {
  // The map is ordered by name, so the writer gives knobs alphabetically whatever order they were
  // read in.
  std::map<std::string, double, std::less<>> out;
  in.string_map([&](std::string name) {
    const double v = in.f64("f64");
    // The value has to be read before the name can be tested, as the reader must move past it
    // either way. emplace leaves the first value in place and reports false for a second one,
    // which ends the whole read.
    if (!out.emplace(name, v).second) in.fail("duplicate field `" + name + "`");
  });
  return out;
}

// Reads a list of slots. The record call takes the key names, the positions of the keys that must
// be present, and a callback given the position of the key just met. The positions tie the name
// list, the required set and the switch together, so a key inserted in the middle shifts all
// three. Here id and kind are required.
std::vector<Slot> slots_of(In& in) {
  std::vector<Slot> out;
  in.sequence([&] {
    // Made anew for each entry, so a key left out falls back to the struct's own default and not
    // to the value of the slot before.
    Slot s;
    in.record("struct Slot", {"id", "kind", "on", "v"}, {0, 1}, [&](size_t i) {
      switch (i) {
        case 0:
          s.id = in.u32();
          break;
        case 1:
          s.kind = in.string_value();
          break;
        case 2:
          s.on = in.boolean();
          break;
        // The last name in the list lands in default. A key added behind it needs a case of its
        // own, or its value would be read as knobs. The other records here are built the same way.
        default:
          s.values = knobs_of(in);
          break;
      }
    });
    out.push_back(std::move(s));
  });
  return out;
}

// No key is required, so {} reads as a default Chain. The writer counts on this when it leaves out
// empty lists and an unset cab.
Chain chain_of(In& in) {
  Chain c;
  in.record("struct Chain", {"pre", "post", "cab", "mic", "mic_pos", "mic_dist"}, {}, [&](size_t i) {
    switch (i) {
      case 0:
        c.pre = slots_of(in);
        break;
      case 1:
        c.post = slots_of(in);
        break;
      case 2:
        // An explicit null is accepted and leaves cab without a value; chain() then writes no key
        // for it, so the null does not come back on a rewrite.
        c.cab = in.or_null([&] { return in.string_value(); });
        break;
      case 3:
        c.mic = in.string_value();
        break;
      case 4:
        c.mic_pos = in.f64("f64");
        break;
      default:
        c.mic_dist = in.f64("f64");
        break;
    }
  });
  return c;
}

// The capture's "config" is the NAM file's own value: kept as the JSON library writes it back, a
// repeated key inside it keeping its last value.
std::string config_of(In& in) {
  // Kept so that a refusal can point at the start of the config; raw_value has moved past it by
  // the time the JSON library judges the text.
  const size_t at = in.pos();
  const std::string_view raw = in.raw_value();
  // Exceptions are switched off for this parse, so bad text comes back as a discarded value. It is
  // then refused through fail like any other error, the only kind rig_parse catches.
  const Json value = Json::parse(raw.begin(), raw.end(), nullptr, false);
  if (value.is_discarded()) {
    in.seek(at);
    in.fail("unreadable capture config");
  }
  // Written compactly, with non-ASCII characters left unescaped. The replace handler puts a
  // substitute character for malformed UTF-8 where the default handler would throw. The result is
  // complete JSON text, which capture() relies on when it inserts it raw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Required are name, architecture, config, weights and sample_rate. Apart from file, the optional
// keys are the ones capture() leaves out when they hold nothing.
Capture capture_of(In& in) {
  Capture c;
  in.record("struct Capture",
            {"name", "file", "architecture", "config", "weights", "sample_rate", "version", "gear_type",
             "gear", "tone_type", "modeled_by", "loudness"},
            {0, 2, 3, 4, 5}, [&](size_t i) {
              switch (i) {
                case 0:
                  c.name = in.string_value();
                  break;
                case 1:
                  c.file = in.string_value();
                  break;
                case 2:
                  c.architecture = in.string_value();
                  break;
                case 3:
                  c.config = config_of(in);
                  break;
                case 4:
                  c.weights = in.string_value();
                  break;
                case 5:
                  c.sample_rate = in.f64("f64");
                  break;
                case 6:
                  c.version = in.string_value();
                  break;
                case 7:
                  c.gear_type = in.string_value();
                  break;
                case 8:
                  c.gear = in.string_value();
                  break;
                case 9:
                  c.tone_type = in.string_value();
                  break;
                case 10:
                  c.modeled_by = in.string_value();
                  break;
                default:
                  c.loudness = in.or_null([&] { return in.f64("f64"); });
                  break;
              }
            });
  return c;
}

// Kind, inputs and width are required. Kernel and dilations may be missing and then keep the
// defaults of Arch, though the writer gives them every time.
Arch arch_of(In& in) {
  Arch a;
  in.record("struct Arch", {"kind", "inputs", "width", "kernel", "dilations"}, {0, 1, 2}, [&](size_t i) {
    switch (i) {
      case 0:
        a.kind = arch_kind_of(in);
        break;
      case 1:
        a.inputs = in.u64();
        break;
      case 2:
        a.width = in.u64();
        break;
      case 3:
        a.kernel = in.u64();
        break;
      default:
        in.sequence([&] { a.dilations.push_back(in.u64()); });
        break;
    }
  });
  return a;
}

// Only solo may be missing, matching learned() in the writer, which gives it only when true.
Learned learned_of(In& in) {
  Learned l;
  in.record("struct Learned", {"arch", "in_gain", "cab_taps", "weights", "solo"}, {0, 1, 2, 3},
            [&](size_t i) {
              switch (i) {
                case 0:
                  l.arch = arch_of(in);
                  break;
                case 1:
                  l.in_gain = f32_list(in, "in_gain");
                  break;
                case 2:
                  l.cab_taps = in.u64();
                  break;
                case 3:
                  l.weights = in.string_value();
                  break;
                default:
                  l.solo = in.boolean();
                  break;
              }
            });
  return l;
}

// The names stand five to a row, so a position is five times the row plus the column, both from
// zero: learn_steps is in row 4, column 1, hence case 21. Everything from engine (15) on is
// optional, as are target_env, result_env and limits. A report without them still reads, and a
// rewrite then adds them with the values of a default Report.
Report report_of(In& in) {
  Report r;
  in.record("struct Report",
            {"score",           "confidence",     "target_env",       "result_env", "env_err_db",
             "dyn_err_db",      "density_err_db", "eq_only_loss",     "loss",       "isolation",
             "fitted_with",     "limits",         "used_seconds",     "source",     "fit_seconds",
             "engine",          "learn",          "score_parametric", "scored",     "closeness",
             "score_learned",   "learn_steps",    "learn_seconds",    "learn_mode", "heldout_parametric",
             "heldout_learned", "squash_db"},
            {0, 1, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}, [&](size_t i) {
              switch (i) {
                case 0:
                  r.score = in.f64("f64");
                  break;
                case 1:
                  r.confidence = in.f64("f64");
                  break;
                case 2:
                  r.target_env = f32_list(in, "target_env");
                  break;
                case 3:
                  r.result_env = f32_list(in, "result_env");
                  break;
                case 4:
                  r.env_err_db = in.f64("f64");
                  break;
                case 5:
                  r.dyn_err_db = in.f64("f64");
                  break;
                case 6:
                  r.density_err_db = in.f64("f64");
                  break;
                case 7:
                  r.eq_only_loss = in.f64("f64");
                  break;
                case 8:
                  r.loss = in.f64("f64");
                  break;
                case 9:
                  r.isolation = in.string_value();
                  break;
                case 10:
                  r.fitted_with = in.string_value();
                  break;
                case 11:
                  // Entries are appended straight to the report. That is sound because a repeated
                  // key refuses the document, so this case runs at most once per report.
                  in.sequence([&] { r.limits.push_back(in.string_value()); });
                  break;
                case 12:
                  r.used_seconds = in.f64("f64");
                  break;
                case 13:
                  r.source = in.string_value();
                  break;
                case 14:
                  r.fit_seconds = in.f64("f64");
                  break;
                case 15:
                  r.engine = in.string_value();
                  break;
                case 16:
                  r.learn = in.string_value();
                  break;
                case 17:
                  r.score_parametric = in.f64("f64");
                  break;
                case 18:
                  r.scored = in.boolean();
                  break;
                case 19:
                  r.closeness = in.string_value();
                  break;
                case 20:
                  r.score_learned = in.f64("f64");
                  break;
                case 21:
                  r.learn_steps = in.u64();
                  break;
                case 22:
                  r.learn_seconds = in.f64("f64");
                  break;
                case 23:
                  r.learn_mode = in.string_value();
                  break;
                case 24:
                  r.heldout_parametric = in.f64("f64");
                  break;
                case 25:
                  r.heldout_learned = in.f64("f64");
                  break;
                default:
                  r.squash_db = in.f64("f64");
                  break;
              }
            });
  return r;
}

// Reads the whole document and then checks the cabinet curve. low_clean, report, target,
// target_rms, learned, nam and chain may be missing; the rest must be there.
Rig rig_of(In& in) {
  Rig r;
  in.record("struct Rig",
            {"format", "name", "instrument", "voicing", "gain_db", "tight_hz", "push_db", "sag", "low_clean",
             "cab_db", "level_db", "report", "target", "target_rms", "learned", "nam", "chain"},
            {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}, [&](size_t i) {
              switch (i) {
                case 0:
                  // The number is only stored: nothing in this reader chooses a path by it.
                  r.format = in.u32();
                  break;
                case 1:
                  r.name = in.string_value();
                  break;
                case 2:
                  r.instrument = instrument_of(in);
                  break;
                case 3:
                  r.voicing = in.string_value();
                  break;
                case 4:
                  r.gain_db = in.f64("f64");
                  break;
                case 5:
                  r.tight_hz = in.f64("f64");
                  break;
                case 6:
                  r.push_db = in.f64("f64");
                  break;
                case 7:
                  r.sag = in.f64("f64");
                  break;
                case 8:
                  r.low_clean = in.f64("f64");
                  break;
                case 9:
                  r.cab_db = f32_list(in, "cab_db");
                  break;
                case 10:
                  r.level_db = in.f64("f64");
                  break;
                case 11:
                  // Null and a missing key both leave the report unset here, given an unset
                  // default, and rig_write then omits it. The target, learned and nam keys are
                  // handled alike.
                  r.report = in.or_null([&] { return report_of(in); });
                  break;
                case 12:
                  r.target = in.or_null([&] { return in.string_value(); });
                  break;
                case 13:
                  r.target_rms = in.f64("f64");
                  break;
                case 14:
                  r.learned = in.or_null([&] { return learned_of(in); });
                  break;
                case 15:
                  r.nam = in.or_null([&] { return capture_of(in); });
                  break;
                default:
                  r.chain = chain_of(in);
                  break;
              }
            });
  // The key itself is required, so a size of 0 here means an empty list was given. Shorter and
  // longer curves are both refused, never padded or cut. As this runs after the object has been
  // read, an error inside any field is reported first.
  if (r.cab_db.size() != kGridPoints) {
    in.fail("invalid length " + std::to_string(r.cab_db.size()) + ", expected " +
            std::to_string(kGridPoints) + " cabinet points");
  }
  return r;
}

// The commands keep slot ids apart, but a pasted or hand-edited rig may repeat one, and a slot is found
// by its id: a second slot of the id played with the first one's switch and knobs (a hall switched off
// was heard). A repeated id takes a new one, the first slot of an id keeping it.
void give_slots_own_ids(Chain& chain) {
  // Two sets are needed. taken holds every id of both lists before anything changes, so a new id
  // cannot collide with one further on; seen holds the ids already claimed during the walk. With
  // pre ids 1, 2, 2 and post ids 2, 5, new ids start at 6: the second 2 in pre becomes 6, the 2 in
  // post becomes 7, and 5 stays.
  std::set<uint32_t> taken, seen;
  for (const std::vector<Slot>* list : {&chain.pre, &chain.post}) {
    for (const Slot& s : *list) taken.insert(s.id);
  }
  // The set is ordered, so its last element is the highest id. The sum is made in 64 bits because
  // one past the top 32-bit id would otherwise wrap to 0 before the test in the loop could see it.
  uint64_t next = taken.empty() ? 0 : uint64_t{*taken.rbegin()} + 1;
  for (std::vector<Slot>* list : {&chain.pre, &chain.post}) {
    for (Slot& s : *list) {
      // An id met for the first time is kept. The walk takes pre before post, so of two slots
      // sharing an id across the lists the one in pre keeps it.
      if (seen.insert(s.id).second) continue;
      // With ids 4294967295, 4294967295 and 0, next starts at 4294967296 and goes back to 0; 0 is
      // taken, so the second slot gets 1.
      if (next > UINT32_MAX) next = 0;  // the top id is in use: the lowest free ones then
      while (taken.contains(static_cast<uint32_t>(next))) ++next;
      s.id = static_cast<uint32_t>(next++);
      taken.insert(s.id);
      seen.insert(s.id);
    }
  }
}

// [SECTION] writer

using Out = RecordWriter;

// The writing counterpart of the reader's f32_list, told apart by its first parameter. Values stay
// floats up to the writer: 0.1f widened to a double would be 0.10000000149011612.
void f32_list(Out& w, std::string_view name, const std::vector<float>& list) {
  w.key(name);
  w.begin_list();
  for (float v : list) w.f32_digits(v);
  w.end_list();
}

// All four keys are written for each slot, defaults included, though the reader requires only id
// and kind.
void slots(Out& w, std::string_view name, const std::vector<Slot>& list) {
  w.key(name);
  w.begin_list();
  for (const Slot& s : list) {
    w.begin_record();
    w.key("id");
    w.integer(s.id);
    w.text("kind", s.kind);
    w.key("on");
    w.boolean(s.on);
    w.key("v");
    // The knob map is an object keyed by knob name; a slot without knobs gives {}.
    w.begin_record();
    for (const auto& [knob, value] : s.values) w.f64(knob, value);
    w.end_record();
    w.end_record();
  }
  w.end_list();
}

// Called by rig_write only for a chain that differs from the default. Lists left out here read
// back as those of a default Chain, so the round trip depends on its lists being empty and its cab
// unset.
void chain(Out& w, const Chain& c) {
  w.key("chain");
  w.begin_record();
  if (!c.pre.empty()) slots(w, "pre", c.pre);
  if (!c.post.empty()) slots(w, "post", c.post);
  if (c.cab) w.text("cab", *c.cab);
  w.text("mic", c.mic);
  w.f64("mic_pos", c.mic_pos);
  w.f64("mic_dist", c.mic_dist);
  w.end_record();
}

void learned(Out& w, const Learned& l) {
  w.key("learned");
  w.begin_record();
  w.key("arch");
  w.begin_record();
  // Any code other than 1 is written as tcn, so a third kind needs its own word here as well as in
  // arch_kind_of.
  w.text("kind", l.arch.kind == 1 ? "gru" : "tcn");
  w.key("inputs");
  w.integer(l.arch.inputs);
  w.key("width");
  w.integer(l.arch.width);
  w.key("kernel");
  w.integer(l.arch.kernel);
  w.key("dilations");
  w.begin_list();
  for (uint64_t d : l.arch.dilations) w.integer(d);
  w.end_list();
  w.end_record();
  f32_list(w, "in_gain", l.in_gain);
  w.key("cab_taps");
  w.integer(l.cab_taps);
  w.text("weights", l.weights);
  // Left out when false, which reads back unchanged as long as false is the default in Learned.
  if (l.solo) {
    w.key("solo");
    w.boolean(true);
  }
  w.end_record();
}

// Every key is written, also those the reader treats as optional, so a written report does not
// depend on the defaults of Report when read again.
void report(Out& w, const Report& r) {
  w.key("report");
  w.begin_record();
  w.f64("score", r.score);
  w.f64("confidence", r.confidence);
  f32_list(w, "target_env", r.target_env);
  f32_list(w, "result_env", r.result_env);
  w.f64("env_err_db", r.env_err_db);
  w.f64("dyn_err_db", r.dyn_err_db);
  w.f64("density_err_db", r.density_err_db);
  w.f64("eq_only_loss", r.eq_only_loss);
  w.f64("loss", r.loss);
  w.text("isolation", r.isolation);
  w.text("fitted_with", r.fitted_with);
  w.key("limits");
  w.begin_list();
  // The one-argument form writes a bare list element; with a name in front it writes a key and its
  // value.
  for (const std::string& l : r.limits) w.text(l);
  w.end_list();
  w.f64("used_seconds", r.used_seconds);
  w.text("source", r.source);
  w.f64("fit_seconds", r.fit_seconds);
  w.text("engine", r.engine);
  w.text("learn", r.learn);
  w.f64("score_parametric", r.score_parametric);
  w.key("scored");
  w.boolean(r.scored);
  w.text("closeness", r.closeness);
  w.f64("score_learned", r.score_learned);
  w.key("learn_steps");
  w.integer(r.learn_steps);
  w.f64("learn_seconds", r.learn_seconds);
  w.text("learn_mode", r.learn_mode);
  w.f64("heldout_parametric", r.heldout_parametric);
  w.f64("heldout_learned", r.heldout_learned);
  w.f64("squash_db", r.squash_db);
  w.end_record();
}

void capture(Out& w, const Capture& c) {
  w.key("nam");
  w.begin_record();
  w.text("name", c.name);
  w.text("file", c.file);
  w.text("architecture", c.architecture);
  w.key("config");
  // Inserted without quoting or checking, so config must hold exactly one complete JSON value.
  // config_of guarantees that for a rig that was read; a Capture filled in elsewhere has to do the
  // same, or the whole document becomes unreadable.
  w.raw(c.config);
  w.text("weights", c.weights);
  w.f64("sample_rate", c.sample_rate);
  // Pointers to the strings avoid copying them; they stay valid because c outlives the loop.
  const std::pair<const char*, const std::string*> texts[] = {{"version", &c.version},
                                                              {"gear_type", &c.gear_type},
                                                              {"gear", &c.gear},
                                                              {"tone_type", &c.tone_type},
                                                              {"modeled_by", &c.modeled_by}};
  for (const auto& [name, text] : texts) {
    if (!text->empty()) w.text(name, *text);
  }
  // Tests for presence and not for the value, so a loudness of 0 is still written.
  if (c.loudness) w.f64("loudness", *c.loudness);
  w.end_record();
}

}  // namespace

// [SECTION] entry points

Result<Rig> rig_parse(std::string_view text) {
  // Checked over the whole text before the reader starts, so this refusal carries no line or
  // column.
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  // The reading functions have no error returns: a failure at any depth is thrown as a RecordError
  // and becomes a failed Result here, the partly filled rig being dropped.
  try {
    In in(text, RecordRules{.array_form = false});
    Rig rig = rig_of(in);
    // One rig must be the whole text; anything but whitespace after its closing brace is refused.
    in.end_of_document();
    return rig;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
}

// Adds to rig_parse the separation of repeated slot ids and drops the reason for a refusal.
// rig_parse itself returns the ids as they were written, so a caller that looks slots up by id
// should come through here.
std::optional<Rig> rig_read_text(std::string_view text) {
  Result<Rig> rig = rig_parse(text);
  if (!rig) return std::nullopt;
  give_slots_own_ids(rig->chain);
  // Moves the rig out of the local Result, sparing a copy of its lists and strings.
  return std::move(*rig);
}

std::optional<Rig> rig_read(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return rig_read_text(*text);
}

// Keys come in a fixed order, and parts that are unset or default are omitted; each of those is
// optional in rig_of. For the text to be read again, cab_db must hold kGridPoints values, as the
// length is checked only when reading.
std::string rig_write(const Rig& r) {
  Out w(RecordWriter::Layout::compact, RecordWriter::Texts::as_bytes);
  w.begin_record();
  w.key("format");
  w.integer(r.format);
  w.text("name", r.name);
  // Any code other than 1 is written as guitar.
  w.text("instrument", r.instrument == 1 ? "bass" : "guitar");
  w.text("voicing", r.voicing);
  w.f64("gain_db", r.gain_db);
  w.f64("tight_hz", r.tight_hz);
  w.f64("push_db", r.push_db);
  w.f64("sag", r.sag);
  w.f64("low_clean", r.low_clean);
  f32_list(w, "cab_db", r.cab_db);
  w.f64("level_db", r.level_db);
  if (r.report) report(w, *r.report);
  if (r.target) w.text("target", *r.target);
  w.f64("target_rms", r.target_rms);
  if (r.learned) learned(w, *r.learned);
  if (r.nam) capture(w, *r.nam);
  // A missing chain key reads back as a default Chain, so nothing is lost by omitting it.
  if (!chain_is_default(r.chain)) chain(w, r.chain);
  w.end_record();
  return w.take();
}

}  // namespace vq::gravik
