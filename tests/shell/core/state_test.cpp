/*
 * Checks the JSON document that carries a plug-in instance's saved state, at three depths:
 * parse_saved for the text alone, state_load_bytes for its effect on an instance, and the CLAP
 * state extension for the host's streams around both. A load either replaces parameter values,
 * controller bindings and device state together and steps the generation once, or reports a
 * sentence and leaves them as they were. MemoryStream plays the host's stream, and doc_for writes
 * documents under the instance's own plug-in id. The later tests load into an active instance,
 * where a new device must take over, and then go through every plug-in row.
 */
#include "clap-plugins/src/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

// A kind that keeps any device state of up to 1 MiB, for the tests of the document itself.
const KindHooks kAnyState{.max_state_bytes = 1u << 20};

// A host stream over a byte buffer that moves at most `step` bytes per call.
struct MemoryStream {
  std::string bytes;
  // Read position only: writes append to `bytes` and leave it alone, so a test sets it back to 0
  // before each further read of the same buffer.
  size_t pos = 0;
  size_t step = 1;
  int64_t fail_with = 1;  // a write or read result to return instead, when <= 0 or oversized
  bool use_fail = false;
  clap_istream_t in{};
  clap_ostream_t out{};

  // The callbacks are plain C function pointers and so capture nothing; they find their stream
  // through ctx. That pointer is this object's address, so a copy of the stream would still work
  // on the original's buffer.
  MemoryStream() {
    in.ctx = this;
    out.ctx = this;
    in.read = [](const clap_istream_t* s, void* buf, uint64_t size) -> int64_t {
      auto* m = static_cast<MemoryStream*>(s->ctx);
      if (m->use_fail) return m->fail_with;
      // The third term falls to 0 once everything is read, and a result of 0 is how a CLAP input
      // stream reports its end.
      const size_t n = std::min<size_t>({m->step, static_cast<size_t>(size), m->bytes.size() - m->pos});
      std::memcpy(buf, m->bytes.data() + m->pos, n);
      m->pos += n;
      return static_cast<int64_t>(n);
    };
    out.write = [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
      auto* m = static_cast<MemoryStream*>(s->ctx);
      if (m->use_fail) return m->fail_with;
      const size_t n = std::min<size_t>(m->step, static_cast<size_t>(size));
      m->bytes.append(static_cast<const char*>(buf), n);
      return static_cast<int64_t>(n);
    };
  }
};

// `rest` is pasted straight after the plug-in id, so it is either empty or starts with a comma:
// `,"params":{}` gives a complete document, and an empty `rest` one without its params.
std::string doc_for(const TestInstance& t, const std::string& rest) {
  return R"({"format":"velquor-plugin","version":1,"plugin":")" + plugin_id(*t.inst->row) + "\"" + rest + "}";
}

TEST(State, SavedDocumentIsCompactOrderedAndComplete) {
  TestInstance t("compressor");
  const std::string doc = state_document(*t.inst);
  EXPECT_EQ(doc.find_first_of(" \n\t"), std::string::npos);
  // rfind with a start of 0 can match only at the beginning, which makes it a prefix test.
  EXPECT_EQ(doc.rfind(R"({"format":"velquor-plugin","version":1,"plugin":")", 0), 0u);
  EXPECT_NE(doc.find(R"(,"engine":"1.3.0","params":{)"), std::string::npos);
  EXPECT_TRUE(doc.ends_with(R"(},"state":null})")) << doc;
  EXPECT_EQ(doc.find("\"midi\""), std::string::npos);
  const auto j = nlohmann::json::parse(doc);
  EXPECT_EQ(j["params"].size(), t.inst->table->params.size());
  EXPECT_TRUE(j["params"].contains("sc_external"));
  // Keys of params in byte order.
  std::string previous;
  // ordered_json keeps the keys as the text has them. The plain json type used above sorts them
  // itself and would hide a wrong order.
  const auto ordered = nlohmann::ordered_json::parse(doc);
  for (const auto& [k, v] : ordered["params"].items()) {
    EXPECT_LT(previous, k);
    previous = k;
  }
}

TEST(State, RoundTripThroughStreamsInTinyChunks) {
  TestInstance a("compressor", true, &kAnyState);
  const uint32_t thr = a.param_index("threshold_db");
  const uint32_t sc = a.param_index("sc_external");
  // Seventeen significant digits, compared for equality after the load, so a save that rounded the
  // number would show.
  a.inst->shared->set_live(thr, -17.123456789012345);
  a.inst->shared->set_live(sc, 1.0);
  // The map holds the parameter's index plus one, because 0 means that the controller is not
  // bound.
  a.inst->shared->cc_map[5] = thr + 1;
  a.inst->shared->cc_map[9] = sc + 1;
  // A two-byte UTF-8 character and an escaped quote: the state is itself JSON text inside a JSON
  // text, so its quotes and backslash need a second round of escaping that the load must undo
  // exactly.
  a.inst->device_state = "{\"x\":\"\xC3\xA9\\\"\"}";
  MemoryStream s;
  // Three bytes per call force the save to go on after short writes; the load below gets a single
  // byte per call.
  s.step = 3;
  ASSERT_TRUE(a.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(a.plugin, &s.out));
  EXPECT_EQ(s.bytes, state_document(*a.inst));
  EXPECT_NE(s.bytes.find(R"("midi":{)"), std::string::npos);

  TestInstance b("compressor", true, &kAnyState);
  s.step = 1;
  s.pos = 0;
  const uint64_t generation = b.inst->generation;
  ASSERT_TRUE(b.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(b.plugin, &s.in));
  for (uint32_t i = 0; i < b.inst->table->params.size(); ++i) EXPECT_EQ(b.live(i), a.live(i)) << i;
  // Every slot is compared, so a binding that appears on a controller nobody bound fails as well
  // as a lost one.
  for (size_t c = 0; c < kMidiCcSlots; ++c)
    EXPECT_EQ(b.inst->shared->cc_map[c].load(), a.inst->shared->cc_map[c].load());
  EXPECT_EQ(b.inst->device_state, a.inst->device_state);
  EXPECT_EQ(b.inst->generation, generation + 1);
  // The load changed values: the host is told once, and a second load of the same values says nothing.
  EXPECT_EQ(b.host.rescans, 1);
  EXPECT_EQ(b.host.last_rescan_flags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
  s.pos = 0;
  ASSERT_TRUE(b.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(b.plugin, &s.in));
  EXPECT_EQ(b.host.rescans, 1);
}

TEST(State, SaveFailsOnAWriteOfZeroOrLess) {
  TestInstance t("compressor");
  // A write of 0 counts as a failure like a negative one: it makes no progress, so trying again
  // might never end.
  for (int64_t r : {0, -1}) {
    MemoryStream s;
    s.use_fail = true;
    s.fail_with = r;
    EXPECT_FALSE(t.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(t.plugin, &s.out)) << r;
  }
  // A stream without a write function, then no stream at all: both must give a plain false.
  clap_ostream_t no_write{};
  EXPECT_FALSE(t.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(t.plugin, &no_write));
  EXPECT_FALSE(t.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(t.plugin, nullptr));
}

TEST(State, ReadingFailsOnErrorsOverlongCountsAndTheSizeLimit) {
  MemoryStream s;
  std::string out;
  s.use_fail = true;
  s.fail_with = -1;
  EXPECT_FALSE(read_state_stream(&s.in, out));
  // One byte more than a chunk is a count no honest read can return. The stream hands it back
  // without touching the buffer, so accepting it would mean taking in bytes that were never
  // written.
  s.fail_with = static_cast<int64_t>(kStateReadChunk) + 1;
  EXPECT_FALSE(read_state_stream(&s.in, out));
  s.use_fail = false;
  s.step = 4096;
  s.bytes = std::string(1000, 'x');
  s.pos = 0;
  EXPECT_TRUE(read_state_stream(&s.in, out, 1000));  // exactly the limit is read to the end
  EXPECT_EQ(out.size(), 1000u);
  s.bytes.push_back('y');
  s.pos = 0;
  // 1001 bytes against a limit of 1000 is an error, not a text cut short at the limit.
  EXPECT_FALSE(read_state_stream(&s.in, out, 1000));
  EXPECT_EQ(kMaxStateBytes, 256ull * 1024 * 1024);
}

TEST(State, RefusalsCarryTheirSentenceAndChangeNothing) {
  TestInstance t("compressor");
  const std::string own = plugin_id(*t.inst->row);
  const std::string other = plugin_id(plugin_rows()[row_index("gate")]);
  struct Case {
    std::string doc;
    std::string error;  // exact, or a prefix when it ends with "…"
  };
  const std::string not_state = "not a Velquor plug-in state: ";
  std::string deep = R"({"format":"velquor-plugin","version":1,"plugin":")" + own + R"(","params":{},"x":)";
  deep += std::string(512, '[') + std::string(512, ']') + "}";  // 513 levels with the object
  // Among the version cases, 1.0 and "1" fail by type and 4294967296, which is 2^32, by range, so
  // none of them gets the sentence about a newer version; 2 is a valid integer and does.
  const Case cases[] = {
      {"", not_state + "…"},
      {"[1]", not_state + "…"},
      {"\xEF\xBB\xBF" + doc_for(t, R"(,"params":{})"), not_state + "a byte-order mark is not JSON"},
      {doc_for(t, R"(,"params":{})") + "x", not_state + "…"},
      {doc_for(t, ""), not_state + "missing key 'params'"},
      {doc_for(t, R"(,"params":{"a":"1"})"), not_state + "params: 'a' must be a number"},
      {doc_for(t, R"(,"params":{},"params":{})"), not_state + "duplicate key 'params'"},
      {doc_for(t, R"(,"params":{"a":1,"a":2})"), not_state + "duplicate key 'a'"},
      {doc_for(t, R"(,"params":{},"extra":{"k":1,"k":2})"), not_state + "duplicate key 'k'"},
      {doc_for(t, R"(,"params":{},"midi":{"threshold_db":300})"),
       not_state + "midi: 'threshold_db' must be an integer 0..255"},
      {doc_for(t, R"(,"params":{},"midi":{"threshold_db":-1})"),
       not_state + "midi: 'threshold_db' must be an integer 0..255"},
      {doc_for(t, R"(,"params":{},"state":5)"), not_state + "'state' must be a text or null"},
      {R"({"format":"velquor-plugin","version":1.0,"plugin":")" + own + R"(","params":{}})",
       not_state + "'version' must be an unsigned 32-bit integer"},
      {R"({"format":"velquor-plugin","version":"1","plugin":")" + own + R"(","params":{}})",
       not_state + "'version' must be an unsigned 32-bit integer"},
      {R"({"format":"velquor-plugin","version":4294967296,"plugin":")" + own + R"(","params":{}})",
       not_state + "'version' must be an unsigned 32-bit integer"},
      {deep, not_state + "nested deeper than 512 levels"},
      {R"({"format":"velquor-preset","version":1,"plugin":")" + own + R"(","params":{}})",
       "unknown state format 'velquor-preset'"},
      {R"({"format":"velquor-plugin","version":2,"plugin":")" + own + R"(","params":{}})",
       "state version 2 is newer than this plugin (1)"},
      {R"({"format":"velquor-plugin","version":1,"plugin":")" + other + R"(","params":{}})",
       "state is for " + other + ", not " + own},
  };
  const uint32_t thr = t.param_index("threshold_db");
  // Marks each place a load writes to. Several of the documents have readable params and fail
  // elsewhere, such as the one with `"state":5`, so a loader that stored values while still
  // checking would be caught here.
  t.inst->shared->set_live(thr, -3.0);
  t.inst->shared->cc_map[1] = thr + 1;
  t.inst->device_state = "keep";
  for (const auto& c : cases) {
    const auto err = state_load_bytes(*t.inst, c.doc);
    ASSERT_TRUE(err.has_value()) << c.doc;
    // The ellipsis takes three bytes in UTF-8, hence the 3. The size test comes first because
    // size() - 3 would wrap round on a shorter sentence.
    if (c.error.size() >= 3 && c.error.compare(c.error.size() - 3, 3, "…") == 0) {
      const std::string prefix = c.error.substr(0, c.error.size() - 3);
      EXPECT_EQ(err->rfind(prefix, 0), 0u) << *err;
      // A prefix case must still give a reason after the prefix, whatever its wording.
      EXPECT_GT(err->size(), prefix.size()) << *err;
    } else {
      EXPECT_EQ(*err, c.error) << c.doc;
    }
    EXPECT_EQ(t.live(thr), -3.0);
    EXPECT_EQ(t.inst->shared->cc_map[1].load(), thr + 1);
    EXPECT_EQ(t.inst->device_state, "keep");
    // One instance goes through all the cases, so a generation still at 1 means that no refused
    // load so far has counted as a change.
    EXPECT_EQ(t.inst->generation, 1u);
  }
  EXPECT_EQ(t.host.rescans, 0);
}

TEST(State, NestingOfExactly512LevelsLoads) {
  TestInstance t("compressor");
  // The object is one level and the 511 arrays are the rest, one level fewer than the refused
  // document in the test above. It is written out by hand for its version 0, which shows that a
  // version below 1 loads too.
  std::string doc = R"({"format":"velquor-plugin","version":0,"plugin":")" + plugin_id(*t.inst->row) +
                    R"(","params":{},"x":)" + std::string(511, '[') + std::string(511, ']') + "}";
  EXPECT_EQ(state_load_bytes(*t.inst, doc), std::nullopt);
}

// The reader takes what a strict JSON parser takes and nothing more, with the values that parser gives.
TEST(State, TheReaderTakesStrictJsonAndItsNumbersExactly) {
  // Stops right before the value of params, so each case supplies that value, any further keys and
  // the closing brace. The plug-in id "p" belongs to no instance here, since parse_saved gets only
  // the text.
  const std::string head = R"({"format":"velquor-plugin","version":1,"plugin":"p","params":)";
  struct Case {
    const char* what;
    std::string doc;
    bool taken;
  };
  // The strings with a NUL byte are built with an explicit length, as a plain literal would end at
  // that byte. C0 80 is an overlong encoding and ED A0 80 an encoded surrogate; UTF-8 forbids
  // both.
  const Case cases[] = {
      {"white space around", " \r\n\t" + head + "{}}\n ", true},
      {"ended by a NUL byte, whatever follows", head + std::string("{}}\0 trailing", 14), true},
      {"a NUL byte where a value goes", head + std::string("\0}", 2), false},
      {"other text after the document", head + "{}} x", false},
      {"unknown keys with any value", head + R"({},"x":[1,{"k":[true,false,null,"\u00e9\ud83d\ude00"]}]})",
       true},
      {"an unknown key twice", head + R"({},"x":1,"x":1})", false},
      {"a trailing comma in an object", head + R"({"a":1,}})", false},
      {"a trailing comma in an array", head + R"({},"x":[1,]})", false},
      {"a number past the double range", head + R"({},"x":1e999})", false},
      {"a number below the double range", head + R"({"a":1e-400}})", true},
      {"a leading zero", head + R"({"a":01}})", false},
      {"a bare fraction", head + R"({"a":.5}})", false},
      {"invalid UTF-8 in an unknown value", head + "{},\"x\":\"\xC0\x80\"}", false},
      {"an encoded surrogate in a text", head + "{},\"engine\":\"\xED\xA0\x80\"}", false},
      {"a lone surrogate escape", head + R"({},"engine":"\ud800"})", false},
      {"invalid UTF-8 in a key", head + "{},\"\xFF\":1}", false},
      {"a raw control character in a text", head + "{},\"engine\":\"a\tb\"}", false},
      {"a misspelt literal", head + R"({},"state":nul})", false},
      {"version as minus zero", R"({"format":"velquor-plugin","version":-0,"plugin":"p","params":{}})",
       false},
      {"version with an exponent", R"({"format":"velquor-plugin","version":1e0,"plugin":"p","params":{}})",
       false},
      {"a controller as minus zero", head + R"({},"midi":{"a":-0}})", false},
      {"a controller of 255", head + R"({},"midi":{"a":255}})", true},
      {"engine as null", head + R"({},"engine":null})", false},
  };
  for (const Case& c : cases) {
    // The result holds either the parsed document or the sentence of the refusal, which is printed
    // when a case goes the wrong way.
    const auto got = parse_saved(c.doc);
    EXPECT_EQ(std::holds_alternative<Saved>(got), c.taken)
        << c.what << ": " << (std::holds_alternative<std::string>(got) ? std::get<std::string>(got) : "");
  }
  // Whole numbers read as the integers they are: minus zero is zero; fractions keep their sign.
  const auto saved =
      parse_saved(head + R"({"a":-0,"b":-0.0,"c":18446744073709551616,"d":-9223372036854775809}})");
  ASSERT_TRUE(std::holds_alternative<Saved>(saved));
  const auto& params = std::get<Saved>(saved).params;
  // Minus zero compares equal to zero, so only the sign bit tells the two apart.
  EXPECT_FALSE(std::signbit(params.at("a")));
  EXPECT_TRUE(std::signbit(params.at("b")));
  // 2^64 is one past the largest unsigned 64-bit integer, and `d` is one below the smallest signed
  // one. Neither fits an integer, so both must come through as doubles: 2^64 exactly, and -2^63 -
  // 1 rounded to -2^63.
  EXPECT_EQ(params.at("c"), 18446744073709551616.0);
  EXPECT_EQ(params.at("d"), -9223372036854775808.0);
  // Of several wrong values the refusal names the first by name.
  const auto wrong = parse_saved(head + R"({"b":"1","a":[]}})");
  ASSERT_TRUE(std::holds_alternative<std::string>(wrong));
  EXPECT_EQ(std::get<std::string>(wrong), "not a Velquor plug-in state: params: 'a' must be a number");
}

TEST(State, LoadRestoresValuesBindingsAndState) {
  TestInstance t("compressor", true, &kAnyState);
  const uint32_t thr = t.param_index("threshold_db");
  const uint32_t sc = t.param_index("sc_external");
  const ParamInfo& info = t.inst->table->params[thr];
  // Moves the switch, binds controller 3 and sets a state, none of which the document repeats. The
  // checks below therefore show that a load replaces what was there and does not merge into it.
  t.inst->shared->set_live(sc, 1.0);
  t.inst->shared->cc_map[3] = thr + 1;
  t.inst->device_state = "old";
  // Out of range values clamp; unknown names are ignored; unnamed parameters return to their defaults;
  // 120 binds nothing; of two names on one controller the later in byte order keeps it.
  const std::string doc = doc_for(
      t,
      R"(,"params":{"threshold_db":1e300,"nope":1},"midi":{"sc_external":7,"threshold_db":7,"attack_ms":120})");
  ASSERT_EQ(state_load_bytes(*t.inst, doc), std::nullopt);
  EXPECT_EQ(t.live(thr), info.max);
  EXPECT_EQ(t.live(sc), 0.0);
  // Only controller 7 may stay bound: "threshold_db" sorts after "sc_external" and wins it, while
  // the old binding on 3 is gone.
  for (size_t c = 0; c < kMidiCcSlots; ++c)
    EXPECT_EQ(t.inst->shared->cc_map[c].load(), c == 7 ? thr + 1 : 0u) << c;
  // The document has no state key at all, which clears the state just as null would.
  EXPECT_FALSE(t.inst->device_state.has_value());
  EXPECT_EQ(t.inst->generation, 2u);
  // Integers are numbers too, and null is no state.
  ASSERT_EQ(state_load_bytes(*t.inst, doc_for(t, R"(,"params":{"threshold_db":-1},"state":"s")")),
            std::nullopt);
  EXPECT_EQ(t.live(thr), -1.0);
  EXPECT_EQ(t.inst->device_state, "s");
}

TEST(State, LoadOnAnActiveInstanceSwapsTheDeviceAtOnceOrRetries) {
  TestInstance t("compressor", true, &kAnyState);
  ASSERT_TRUE(t.activate());
  const std::string doc = doc_for(t, R"(,"params":{},"state":"one")");
  ASSERT_EQ(state_load_bytes(*t.inst, doc), std::nullopt);
  // One device from the activation and one from the load, made before any block has run.
  EXPECT_EQ(t.probe->made, 2);
  EXPECT_FALSE(t.inst->swap_pending);
  Block b(16);
  // The block gives the audio side its chance to take the new device, and main_thread() gives the
  // main-thread side its turn, before the list of destroyed devices is read.
  b.run(t);
  t.main_thread();
  EXPECT_EQ(t.probe->destroyed, std::vector<int>{0});  // no crossfade: the old device went at once
  // Two optionals are nested here: the outer one tells whether the probe has recorded a state at
  // all, the inner one is that state, which may itself be absent.
  ASSERT_TRUE(t.probe->last_state.has_value());
  EXPECT_EQ(*t.probe->last_state, std::optional<std::string>("one"));

  // With devices still waiting the load's device takes their place at once, and no retry is owed.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(swap_device_slot(*t.inst));
  // Devices are numbered from 0 in the order they are made, so the count before the load is also
  // the number of the device the load will make. The last check uses it to see that this one
  // plays, and not one of those queued before it.
  const int made = t.probe->made;
  ASSERT_EQ(state_load_bytes(*t.inst, doc), std::nullopt);
  EXPECT_FALSE(t.inst->swap_pending);
  EXPECT_EQ(t.probe->made, made + 1);
  b.run(t);
  EXPECT_EQ(t.probe->calls.back().device, made);
}

// A saved state whose device-state field holds garbage: a row without device state drops it (and never
// saves it back), a row with one refuses it by its own reader or by its bound, says so in the host's log
// and keeps the state it had.
TEST(State, EveryRowReadsTheSavedDeviceStateWithItsOwnReader) {
  // Per row whose reader is lenient: a state of the shape it writes, and well-formed JSON it cannot read.
  const struct {
    std::string_view id;
    std::string_view reads;
    std::string_view unreadable;
  } own_reader[] = {
      {"moravel", R"({"preset":"Rubber Funk"})", R"({"preset":3})"},
      {"moravel", R"({"preset":null})", R"(["preset"])"},
      {"thessel",
       R"({"id":"ths_abcdef","name":"Song","files":["v.flac","d.flac","b.flac","o.flac"],"start":0,"sr":48000,"frames":96000,"source":"file"})",
       R"({"id":"ths_abcdef","files":"v.flac"})"},
      {"yorl", R"({"preset":"Glass Pad","user":[]})", R"({"preset":["Glass Pad"]})"},
      {"kottel", R"({"kit_id":"boom-room"})", R"({"kit":3,"kit_id":"boom-room"})"},
      {"sampled", R"({"id":"felt-piano","articulation":"soft"})", R"({"id":["felt-piano"]})"},
      {"pellam", R"({"refs":[{"path":"/nonexistent/ref.wav","name":"Ref","profile":null}]})",
       R"({"refs":{"path":"/nonexistent/ref.wav"}})"},
      {"fenwyr", R"({"set":"deep-house","tonic":"F#","custom":[null,"Am7"]})", R"({"set":7,"tonic":"A"})"},
  };
  // Counts the cases that were really run. An id that matches no row, or a row that leaves the
  // loop early because it keeps no device state, would otherwise skip its cases in silence.
  size_t own_reader_cases = 0;
  const std::string garbage(64u << 10, 'g');
  for (size_t r = 0; r < plugin_rows().size(); ++r) {
    const PluginRow& row = plugin_rows()[r];
    SCOPED_TRACE(row.id);
    TestInstance t(row.id);
    const KindHooks& hooks = *t.inst->hooks;
    // A fresh instance of some rows may already hold a state, so the later checks compare with
    // this value and not with an empty one.
    const std::optional<std::string> before = t.inst->device_state;
    const std::string doc = doc_for(t, R"(,"params":{},"state":")" + garbage + "\"");
    MemoryStream s;
    s.bytes = doc;
    s.step = 1u << 20;
    // Goes through the extension because the host's log is part of what is checked; the later
    // loads call state_load_bytes, which hands the sentence back directly.
    const bool loaded = t.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(t.plugin, &s.in);
    // A bound of 0 marks a row that keeps no device state. For it the garbage is no reason to
    // refuse the rest of the document.
    if (hooks.max_state_bytes == 0) {
      EXPECT_TRUE(loaded);
      EXPECT_FALSE(t.inst->device_state.has_value());
      EXPECT_TRUE(state_document(*t.inst).ends_with(R"("state":null})")) << "the garbage is not saved back";
      EXPECT_TRUE(t.host.logged.empty());
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(t.inst->device_state, before);
    ASSERT_EQ(t.host.logged.size(), 1u);
    EXPECT_EQ(
        t.host.logged[0].rfind("3: " + plugin_id(row) + ": state load failed: the saved device state ", 0),
        0u)
        << t.host.logged[0];
    EXPECT_NE(t.host.logged[0].find("the plug-in keeps its settings"), std::string::npos) << t.host.logged[0];

    // Far more than the row ever writes is refused unread, whatever it holds.
    const auto err = state_load_bytes(
        *t.inst,
        doc_for(t, R"(,"params":{},"state":")" + std::string(hooks.max_state_bytes + 1, ' ') + "\""));
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("far more than this plug-in ever saves"), std::string::npos) << *err;
    EXPECT_EQ(t.inst->device_state, before);

    // What the row itself saves loads back.
    const std::string saved = state_document(*t.inst);
    EXPECT_EQ(state_load_bytes(*t.inst, saved), std::nullopt);
    EXPECT_EQ(t.inst->device_state, before);

    for (const auto& c : own_reader) {
      if (c.id != row.id) continue;
      ++own_reader_cases;
      // Read anew for each case, because a row can have several and the one before has left its
      // readable state in place.
      const std::optional<std::string> kept = t.inst->device_state;
      // Turns the state into a JSON string literal with its quotes escaped. Pasted in bare it
      // would be an object or array, refused for not being a text before the row's own reader saw
      // it.
      const auto quoted = [](std::string_view text) { return nlohmann::json(std::string(text)).dump(); };
      const auto refused =
          state_load_bytes(*t.inst, doc_for(t, R"(,"params":{},"state":)" + quoted(c.unreadable)));
      ASSERT_TRUE(refused.has_value()) << c.unreadable;
      EXPECT_EQ(refused->rfind("the saved device state cannot be read (", 0), 0u) << *refused;
      EXPECT_EQ(t.inst->device_state, kept);
      EXPECT_EQ(state_load_bytes(*t.inst, doc_for(t, R"(,"params":{},"state":)" + quoted(c.reads))),
                std::nullopt)
          << c.reads;
      // The text is kept byte for byte as it was loaded, not written out again from what the
      // reader understood.
      EXPECT_EQ(t.inst->device_state, std::string(c.reads));
    }
  }
  EXPECT_EQ(own_reader_cases, std::size(own_reader)) << "every case names a row";
}

}  // namespace
}  // namespace vq::test
