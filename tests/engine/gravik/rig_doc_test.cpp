// The rig document: what reads, what is refused, and the exact text the writer gives.
#include "engine/gravik/rig_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vq::gravik {
namespace {

// A rig document with its 60 cabinet values; `extra` lands just before the closing brace.
std::string doc(
    const std::string& extra = "", size_t cab_points = kGridPoints,
    const std::string& head = R"("format":1,"name":"R","instrument":"guitar","voicing":"edge",)") {
  // Joins the values with a comma before all but the first, so three points give [0.5,0.5,0.5] and
  // zero points give an empty but valid list. That lets the length cases fail on the count and not
  // on broken JSON.
  std::string cab = "[";
  for (size_t i = 0; i < cab_points; ++i) cab += (i ? ",0.5" : "0.5");
  cab += "]";
  // `extra` follows -1.5 directly, so a caller adding a key must begin it with its own comma. The
  // cabinet list stands ahead of `extra`, and later tests rely on this when they search for the
  // first "[0.5," to swap in another number.
  return "{" + head + R"("gain_db":18,"tight_hz":80,"push_db":3,"sag":0.3,"cab_db":)" + cab +
         R"(,"level_db":-1.5)" + extra + "}";
}

// One row of a read table: `what` labels a failure, `text` is the whole document, and `reads` says
// whether rig_read_text must return a value.
struct ReadCase {
  const char* what;
  std::string text;
  bool reads;
};

// The first row matters to the rest: it proves that the untouched doc() reads, so a refused row
// built from doc() fails because of its own change. Unknown keys are skipped at the top and inside
// a slot, while a known key given twice is refused at both levels. Null is accepted for the
// optional records but not for the chain or a knob.
TEST(RigDoc, ReadsAndRefusesByTheRules) {
  const ReadCase cases[] = {
      {"a plain rig", doc(), true},
      {"empty object", "{}", false},
      {"59 cabinet values", doc("", 59), false},
      {"61 cabinet values", doc("", 61), false},
      {"empty cabinet", doc("", 0), false},
      {"a letter after the rig", doc() + "x", false},
      {"a trailing line break", doc() + "\r\n", true},
      {"an unknown key at the top", doc(R"(,"comment":[1,{"a":2}])"), true},
      {"an unknown key in a slot", doc(R"(,"chain":{"pre":[{"id":1,"kind":"fuzz","x":"y"}]})"), true},
      {"name twice", doc(R"(,"name":"again")"), false},
      {"a slot key twice", doc(R"(,"chain":{"pre":[{"id":1,"id":2,"kind":"fuzz"}]})"), false},
      {"format 1.0", doc("", kGridPoints, R"("format":1.0,"name":"R","instrument":"guitar","voicing":"e",)"),
       false},
      {"format -1", doc("", kGridPoints, R"("format":-1,"name":"R","instrument":"guitar","voicing":"e",)"),
       false},
      {"format over 32 bits",
       doc("", kGridPoints, R"("format":4294967296,"name":"R","instrument":"guitar","voicing":"e",)"), false},
      {"instrument Guitar",
       doc("", kGridPoints, R"("format":1,"name":"R","instrument":"Guitar","voicing":"e",)"), false},
      {"instrument object form",
       doc("", kGridPoints, R"("format":1,"name":"R","instrument":{"bass":null},"voicing":"e",)"), true},
      {"gain as text", doc(R"(,"gain_db":"18")"), false},
      {"null optional records", doc(R"(,"report":null,"target":null,"learned":null,"nam":null)"), true},
      {"null chain", doc(R"(,"chain":null)"), false},
      {"null knob", doc(R"(,"chain":{"pre":[{"id":1,"kind":"fuzz","v":{"drive":null}}]})"), false},
      {"slot without kind", doc(R"(,"chain":{"pre":[{"id":1}]})"), false},
      {"a byte-order mark", "\xEF\xBB\xBF" + doc(), false},
      {"an array in place of the object", "[1]", false},
      {"capture config may repeat its own keys",
       doc(R"(,"nam":{"name":"c","architecture":"Linear","config":{"a":1,"a":2},"weights":"","sample_rate":48000})"),
       true},
      {"capture without weights",
       doc(R"(,"nam":{"name":"c","architecture":"Linear","config":{},"sample_rate":1})"), false},
  };
  for (const ReadCase& c : cases) {
    // "name twice" and friends must not be rescued by the last value winning.
    EXPECT_EQ(rig_read_text(c.text).has_value(), c.reads) << c.what;
  }
  // rig_read takes optional input, and an absent document gives an empty result just as a refused
  // one does.
  EXPECT_FALSE(rig_read(std::nullopt).has_value());
}

TEST(RigDoc, MissingOptionalFieldsTakeTheirDefaults) {
  // doc() writes none of the keys checked here, so the values seen below come from the reader's
  // defaults.
  const std::optional<Rig> rig = rig_read_text(doc());
  ASSERT_TRUE(rig);
  EXPECT_EQ(rig->low_clean, 0.0);
  EXPECT_TRUE(chain_is_default(rig->chain));
  EXPECT_EQ(rig->chain.mic, "dynamic");
  EXPECT_FALSE(rig->nam || rig->learned || rig->report || rig->target);
  // A slot needs just its id and kind. Without the "on" key it reads as on, and without "v" it has
  // an empty knob map.
  const std::optional<Rig> slot = rig_read_text(doc(R"(,"chain":{"pre":[{"id":3,"kind":"od"}]})"));
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->chain.pre.size(), 1u);
  EXPECT_TRUE(slot->chain.pre[0].on);
  EXPECT_TRUE(slot->chain.pre[0].values.empty());
}

TEST(RigDoc, WritesTheCompactFormAndReadsItBack) {
  Rig rig = starting_rig(0, "crunch");
  const std::string text = rig_write(rig);
  // A default chain and an absent report leave no key behind. The search covers the whole text, so
  // this also depends on the rig's name not containing either word.
  EXPECT_EQ(text.find("chain"), std::string::npos);
  EXPECT_EQ(text.find("report"), std::string::npos);
  EXPECT_EQ(text.find(": "), std::string::npos);  // compact: the only space is inside "Crunch guitar"
  EXPECT_EQ(text.find(", "), std::string::npos);
  // The closing brace in the pattern pins target_rms as the last key, which shows that nothing
  // follows it for a default rig. Whole doubles keep a decimal point, so -4 is written as -4.0.
  EXPECT_NE(text.find(R"("level_db":-4.0,"target_rms":0.0})"), std::string::npos) << text;
  const std::optional<Rig> back = rig_read_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cab_db, rig.cab_db);  // shortest f32 text reads back to the same values
  // Writing what was read must change nothing, otherwise a rig would drift a little with each load
  // and save.
  EXPECT_EQ(rig_write(*back), text);

  // One changed field is enough to bring the chain back. The microphone's position and distance
  // are then written too, even at their defaults of 0.3 and 4.0, while the empty slot lists and
  // the unset cabinet stay out.
  rig.chain.mic = "ribbon";
  EXPECT_NE(rig_write(rig).find(R"("chain":{"mic":"ribbon","mic_pos":0.3,"mic_dist":4.0})"),
            std::string::npos);

  const std::optional<Rig> slot = rig_read_text(
      doc(R"(,"chain":{"pre":[{"id": 3, "kind": "overdrive", "v": {"tone": 0.5, "drive": 2}}]})"));
  ASSERT_TRUE(slot);
  // The slot comes back in the writer's form: spaces gone, "on" filled in, knobs in name order
  // with drive before tone, and 2 written as 2.0.
  EXPECT_NE(rig_write(*slot).find(R"({"id":3,"kind":"overdrive","on":true,"v":{"drive":2.0,"tone":0.5}})"),
            std::string::npos);

  // JSON has no spelling for NaN, so the writer puts null and does not fail. The reader wants a
  // number for gain_db, so such a text no longer loads.
  rig.gain_db = std::nan("");
  const std::string bad = rig_write(rig);
  EXPECT_NE(bad.find(R"("gain_db":null)"), std::string::npos);
  EXPECT_FALSE(rig_read_text(bad));

  rig = starting_rig(1, "grit");
  rig.name = "q\"\\\n\x01/é";
  const std::string escaped = rig_write(rig);
  EXPECT_NE(escaped.find(R"("name":"q\"\\\n\u0001/é")"), std::string::npos) << escaped;
  EXPECT_EQ(rig_read_text(escaped)->name, rig.name);
}

}  // namespace
}  // namespace vq::gravik

namespace vq::gravik {
namespace {

// The twelve keys a fit report needs; `extra` lands before the closing brace.
std::string report(const std::string& extra = "", const char* drop = "") {
  // Values are kept as raw JSON text, so those that are strings carry their own quotes.
  const std::pair<const char*, const char*> keys[] = {
      {"score", "73.6"},      {"confidence", "0.7"},      {"env_err_db", "1.5"},
      {"dyn_err_db", "0.5"},  {"density_err_db", "0.25"}, {"eq_only_loss", "2"},
      {"loss", "1"},          {"isolation", "\"model\""}, {"fitted_with", "\"di\""},
      {"used_seconds", "12"}, {"source", "\"Verse 1\""},  {"fit_seconds", "3"},
  };
  // The leading comma lets the result be passed straight to doc() as its `extra`, alone or joined
  // with learned().
  std::string out = ",\"report\":{";
  for (const auto& [k, v] : keys) {
    // The default `drop` is an empty string, which equals none of the keys, so all twelve are
    // written.
    if (std::string_view(k) == drop) continue;
    // The comma is decided by the last character written and not by the index, so dropping the
    // first key, "score", would still leave no stray comma after the brace.
    if (out.back() != '{') out += ',';
    out += "\"" + std::string(k) + "\":" + v;
  }
  return out + extra + "}";
}

// `arch` replaces the whole architecture object, while `extra` is added after the weights and
// needs its own leading comma. With the default `arch`, the gain list is the first place where
// "[1," occurs, and the float range test depends on that.
std::string learned(const std::string& arch = R"({"kind":"gru","inputs":2,"width":8})",
                    const std::string& extra = "") {
  return R"(,"learned":{"arch":)" + arch + R"(,"in_gain":[1,0.5],"cab_taps":256,"weights":"AACAPw==")" +
         extra + "}";
}

// Both records skip keys they don't know but are strict about those they do: a missing required
// key, a repeated one, or a value of the wrong type refuses the whole rig, not just the record.
// Step counts and dilations must be whole numbers, and a step count may not be negative.
TEST(RigDoc, ReportAndLearnedRecordsReadByTheirRules) {
  const ReadCase cases[] = {
      {"a report of its twelve keys", doc(report()), true},
      {"a report without fit_seconds", doc(report("", "fit_seconds")), false},
      {"a report without source", doc(report("", "source")), false},
      {"learn_steps 1.5", doc(report(R"(,"learn_steps":1.5)")), false},
      {"learn_steps -3", doc(report(R"(,"learn_steps":-3)")), false},
      {"a report score of null", doc(report(R"(,"score":null)")), false},
      {"a report key twice", doc(report(R"(,"loss":2)")), false},
      {"a limit that is no text", doc(report(R"(,"limits":["a",1])")), false},
      {"a later DAW's key", doc(report(R"(,"future":{"x":[1]})")), true},
      {"a learned gru", doc(learned()), true},
      {"kind in capitals", doc(learned(R"({"kind":"GRU","inputs":2,"width":8})")), false},
      {"kind as an object", doc(learned(R"({"kind":{"tcn":null},"inputs":1,"width":4})")), true},
      {"arch without width", doc(learned(R"({"kind":"tcn","inputs":1})")), false},
      {"a fractional dilation", doc(learned(R"({"kind":"tcn","inputs":1,"width":4,"dilations":[1.5]})")),
       false},
      {"solo as text", doc(learned(R"({"kind":"gru","inputs":2,"width":8})", R"(,"solo":"yes")")), false},
      {"learned weights as numbers",
       doc(R"(,"learned":{"arch":{"kind":"gru","inputs":2,"width":8},"in_gain":[1],"cab_taps":16,"weights":[1]})"),
       false},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(rig_read_text(c.text).has_value(), c.reads) << c.what;
}

TEST(RigDoc, ReportAndLearnedAreWrittenWholeInOrder) {
  // The input is untidy on purpose: an unknown key, architecture keys in reverse order, and the
  // kind in its object form. The checks below show what the reader fills in and what the writer
  // makes of it.
  const std::optional<Rig> rig = rig_read_text(
      doc(report(R"(,"learn_steps":1200,"future":1)") +
          learned(R"({"dilations":[1,2],"width":4,"inputs":1,"kind":{"tcn":null}})", R"(,"solo":true)")));
  ASSERT_TRUE(rig);
  ASSERT_TRUE(rig->report);
  EXPECT_TRUE(rig->report->scored);
  EXPECT_TRUE(rig->report->limits.empty());
  EXPECT_EQ(rig->report->learn_steps, 1200u);
  ASSERT_TRUE(rig->learned);
  // The architecture gave no kernel, which reads as 0 and is still written out below.
  EXPECT_EQ(rig->learned->arch.kernel, 0u);
  EXPECT_EQ(rig->learned->arch.dilations, (std::vector<uint64_t>{1, 2}));
  const std::string text = rig_write(*rig);
  // Comparing the whole record as one string fixes the key order and the defaults together. Unlike
  // the chain, a report that is present is written in full, with its empty lists, empty strings
  // and zeros.
  EXPECT_NE(
      text.find(
          R"("report":{"score":73.6,"confidence":0.7,"target_env":[],"result_env":[],"env_err_db":1.5,"dyn_err_db":0.5,"density_err_db":0.25,"eq_only_loss":2.0,"loss":1.0,"isolation":"model","fitted_with":"di","limits":[],"used_seconds":12.0,"source":"Verse 1","fit_seconds":3.0,"engine":"","learn":"","score_parametric":0.0,"scored":true,"closeness":"","score_learned":0.0,"learn_steps":1200,"learn_seconds":0.0,"learn_mode":"","heldout_parametric":0.0,"heldout_learned":0.0,"squash_db":0.0})"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          R"("learned":{"arch":{"kind":"tcn","inputs":1,"width":4,"kernel":0,"dilations":[1,2]},"in_gain":[1,0.5],"cab_taps":256,"weights":"AACAPw==","solo":true})"),
      std::string::npos)
      << text;
  // An unknown key is accepted on reading but not kept, so saving drops it.
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(rig_read_text(text)->report, rig->report);
  EXPECT_EQ(rig_read_text(text)->learned, rig->learned);

  Rig bad = *rig;
  bad.report->score = std::nan("");
  EXPECT_NE(rig_write(bad).find(R"("score":null)"), std::string::npos);
  EXPECT_FALSE(rig_read_text(rig_write(bad)).has_value());
  // The solo flag is written just when true. Its absence means false, so learned records without
  // it gain no new key on saving.
  bad.learned->solo = false;
  EXPECT_EQ(rig_write(bad).find("solo"), std::string::npos);
}

// Documents written by the writer as it was before the record writer: a stored rig must still load,
// and saving what was loaded must give the same bytes.
const char* const kStoredRig =
    "{\"format\":3,\"name\":\"Tone \\\"A\\\" \\\\ tab\\t\\u0001 caf\xc3\xa9\",\"instrument\":\"bass\",\"vo"
    "icing\":\"crunch\",\"gain_db\":1e-07,\"tight_hz\":1.5e+21,\"push_db\":-0.0,\"sag\":3.0,\"low_clean\":"
    "0.1,\"cab_db\":[0.1,1,1e-08,-1.3928572,-1.8571428,-2.3214285,-2.7857144,-3.25,-3.7142856,-4.178571,-4"
    ".642857,-5.107143,-5.571429,-6.035714,-6.5,-6.964286,-7.428571,-7.892857,-8.357142,-8.821428,-9.28571"
    "4,-9.75,-10.214286,-10.678572,-11.142858,-11.607142,-12.071428,-12.535714,-13,-13.464286,-13.928572,-"
    "14.392858,-14.857142,-15.321428,-15.785714,-16.25,-16.714285,-17.178572,-17.642857,-18.107143,-18.571"
    "428,-19.035715,-19.5,-19.964285,-20.428572,-20.892857,-21.357143,-21.821428,-22.285715,-22.75,-23.214"
    "285,-23.678572,-24.142857,-24.607143,-25.071428,-25.535715,-26,-26.464285,-26.928572,-27.392857],\"le"
    "vel_db\":-6.0,\"report\":{\"score\":87.5,\"confidence\":0.25,\"target_env\":[1,0.3],\"result_env\":[]"
    ",\"env_err_db\":1.25,\"dyn_err_db\":0.0,\"density_err_db\":0.0,\"eq_only_loss\":0.0,\"loss\":0.0,\"is"
    "olation\":\"stem\",\"fitted_with\":\"fit\",\"limits\":[\"a\",\"b\\nc\"],\"used_seconds\":30.0,\"sourc"
    "e\":\"song.wav\",\"fit_seconds\":2.5,\"engine\":\"e\",\"learn\":\"l\",\"score_parametric\":80.0,\"sco"
    "red\":false,\"closeness\":\"close\",\"score_learned\":90.0,\"learn_steps\":1234,\"learn_seconds\":12."
    "75,\"learn_mode\":\"m\",\"heldout_parametric\":0.5,\"heldout_learned\":0.625,\"squash_db\":-1e-05},\""
    "target\":\"verse\",\"target_rms\":0.125,\"learned\":{\"arch\":{\"kind\":\"gru\",\"inputs\":2,\"width\""
    ":16,\"kernel\":3,\"dilations\":[1,2,4]},\"in_gain\":[1,0.5],\"cab_taps\":64,\"weights\":\"AAAA\",\"so"
    "lo\":true},\"nam\":{\"name\":\"cap\",\"file\":\"/x/a.nam\",\"architecture\":\"WaveNet\",\"config\":{\""
    "a\":[1.5,2],\"b\":{\"c\":null}},\"weights\":\"QUJD\",\"sample_rate\":44100.0,\"version\":\"0.5.2\",\""
    "gear\":\"amp\",\"modeled_by\":\"me\",\"loudness\":-18.5},\"chain\":{\"pre\":[{\"id\":7,\"kind\":\"fuz"
    "z\",\"on\":false,\"v\":{\"b\":2.0,\"gain\":0.5}}],\"post\":[{\"id\":8,\"kind\":\"delay\",\"on\":true,"
    "\"v\":{}}],\"cab\":\"4x12_closed\",\"mic\":\"ribbon\",\"mic_pos\":0.7,\"mic_dist\":12.0}}";
// The text of the same rig once its optional records, target and chain are cleared and its gain is
// NaN. It serves for writing only, because the null gain_db would be refused on reading.
const char* const kStoredPlainRig =
    "{\"format\":3,\"name\":\"Tone \\\"A\\\" \\\\ tab\\t\\u0001 caf\xc3\xa9\",\"instrument\":\"bass\",\"vo"
    "icing\":\"crunch\",\"gain_db\":null,\"tight_hz\":1.5e+21,\"push_db\":-0.0,\"sag\":3.0,\"low_clean\":0"
    ".1,\"cab_db\":[0.1,1,1e-08,-1.3928572,-1.8571428,-2.3214285,-2.7857144,-3.25,-3.7142856,-4.178571,-4."
    "642857,-5.107143,-5.571429,-6.035714,-6.5,-6.964286,-7.428571,-7.892857,-8.357142,-8.821428,-9.285714"
    ",-9.75,-10.214286,-10.678572,-11.142858,-11.607142,-12.071428,-12.535714,-13,-13.464286,-13.928572,-1"
    "4.392858,-14.857142,-15.321428,-15.785714,-16.25,-16.714285,-17.178572,-17.642857,-18.107143,-18.5714"
    "28,-19.035715,-19.5,-19.964285,-20.428572,-20.892857,-21.357143,-21.821428,-22.285715,-22.75,-23.2142"
    "85,-23.678572,-24.142857,-24.607143,-25.071428,-25.535715,-26,-26.464285,-26.928572,-27.392857],\"lev"
    "el_db\":-6.0,\"target_rms\":0.125}";
// Valid input that the writer would not produce: an unknown key comes first, format comes late,
// whole numbers stand for floats, and the capture has a null loudness and no file.
const char* const kHandWrittenRig =
    "{\"zzz\":{\"q\":[1,{\"r\":2}]},\"level_db\":-6,\"cab_db\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1e-3],\"name\":\"n\",\"vo"
    "icing\":\"clean\",\"instrument\":{\"guitar\":null},\"gain_db\":2,\"tight_hz\":100,\"push_db\":0,\"sag"
    "\":0.5,\"format\":1,\"nam\":{\"config\":{\"z\":1,\"a\":{\"y\":2,\"x\":1e2}},\"weights\":\"\",\"name\""
    ":\"c\",\"architecture\":\"Linear\",\"sample_rate\":48000,\"loudness\":null},\"chain\":{\"post\":[{\"k"
    "ind\":\"comp\",\"id\":3,\"v\":{\"t\":-20,\"a\":1}}],\"mic\":\"dynamic\"}}";
// The saved form of the text above. Config keys are sorted at both levels, so z, a becomes a, z,
// and y, x becomes x, y. Inside the config 1e2 becomes 100.0 while the integer 2 stays 2. The null
// loudness disappears, and the missing file is written as an empty string.
const char* const kHandWrittenRigSaved =
    "{\"format\":1,\"name\":\"n\",\"instrument\":\"guitar\",\"voicing\":\"clean\",\"gain_db\":2.0,\"tight_"
    "hz\":100.0,\"push_db\":0.0,\"sag\":0.5,\"low_clean\":0.0,\"cab_db\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0.001],\"level_"
    "db\":-6.0,\"target_rms\":0.0,\"nam\":{\"name\":\"c\",\"file\":\"\",\"architecture\":\"Linear\",\"conf"
    "ig\":{\"a\":{\"x\":100.0,\"y\":2},\"z\":1},\"weights\":\"\",\"sample_rate\":48000.0},\"chain\":{\"pos"
    "t\":[{\"id\":3,\"kind\":\"comp\",\"on\":true,\"v\":{\"a\":1.0,\"t\":-20.0}}],\"mic\":\"dynamic\",\"mi"
    "c_pos\":0.3,\"mic_dist\":4.0}}";

// Builds in memory the rig that kStoredRig spells out, so a value changed here must be changed in
// that text and in kStoredPlainRig where it appears. Report fields not set here, such as the two
// losses, show up there as 0.0.
Rig every_field_rig() {
  Rig r;
  r.format = 3;
  // The space after \x01 is needed: the letters c, a and f are hex digits, and without it they
  // would be taken into the escape.
  r.name = "Tone \"A\" \\ tab\t\x01 caf\xc3\xa9";
  r.instrument = 1;
  r.voicing = "crunch";
  // This value and the next two pin awkward number forms: a small one is written 1e-07 with a
  // two-digit exponent, a large one 1.5e+21, and negative zero keeps its sign as -0.0.
  r.gain_db = 1e-7;
  r.tight_hz = 1.5e21;
  r.push_db = -0.0;
  r.sag = 3;
  r.low_clean = 0.1;
  for (int i = 0; i < 60; ++i) {
    // The first three points are chosen for their text: 0.1, a whole number that a float list
    // writes as plain 1, and 1e-08. The rest fall in steps of 3.25/7, giving long fractions such
    // as -1.3928572 at point 3 and an exact -3.25 at point 7.
    r.cab_db.push_back(i == 0 ? 0.1f : i == 1 ? 1.0f : i == 2 ? 1e-8f : -3.25f * float(i) / 7.0f);
  }
  r.level_db = -6;
  Report rep;
  rep.score = 87.5;
  rep.confidence = 0.25;
  rep.target_env = {1.0f, 0.3f};
  rep.env_err_db = 1.25;
  rep.isolation = "stem";
  rep.fitted_with = "fit";
  rep.limits = {"a", "b\nc"};
  rep.used_seconds = 30;
  rep.source = "song.wav";
  rep.fit_seconds = 2.5;
  rep.engine = "e";
  rep.learn = "l";
  rep.score_parametric = 80;
  rep.scored = false;
  rep.closeness = "close";
  rep.score_learned = 90;
  rep.learn_steps = 1234;
  rep.learn_seconds = 12.75;
  rep.learn_mode = "m";
  rep.heldout_parametric = 0.5;
  rep.heldout_learned = 0.625;
  rep.squash_db = -1e-5;
  r.report = rep;
  r.target = "verse";
  r.target_rms = 0.125;
  Learned l;
  // Filled by position: kind, inputs, width, kernel, dilations. Kind 1 is written as "gru".
  l.arch = {1, 2, 16, 3, {1, 2, 4}};
  l.in_gain = {1.0f, 0.5f};
  l.cab_taps = 64;
  l.weights = "AAAA";
  l.solo = true;
  r.learned = l;
  Capture c;
  c.name = "cap";
  c.file = "/x/a.nam";
  c.architecture = "WaveNet";
  // The config is held as JSON text and saved as a nested object, not as a quoted string. It is
  // already compact with sorted keys, so it appears unchanged in the stored document.
  c.config = R"({"a":[1.5,2],"b":{"c":null}})";
  c.weights = "QUJD";
  c.sample_rate = 44100;
  c.version = "0.5.2";
  c.gear = "amp";
  c.modeled_by = "me";
  c.loudness = -18.5;
  r.nam = c;
  // The knobs are given out of order, and the stored text has b before gain.
  r.chain.pre.push_back({7, "fuzz", false, {{"gain", 0.5}, {"b", 2}}});
  r.chain.post.push_back({8, "delay", true, {}});
  r.chain.cab = "4x12_closed";
  r.chain.mic = "ribbon";
  r.chain.mic_pos = 0.7;
  r.chain.mic_dist = 12;
  return r;
}

TEST(RigDoc, StoredDocumentsLoadAndSaveByteForByte) {
  const Rig r = every_field_rig();
  // Tests the writer alone against the fixed text. The read and rewrite below could agree with
  // each other even if both had changed their format.
  EXPECT_EQ(rig_write(r), kStoredRig);
  const auto back = rig_read_text(kStoredRig);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(rig_write(*back), kStoredRig);
  EXPECT_EQ(back->name, r.name);
  EXPECT_EQ(back->cab_db, r.cab_db);
  EXPECT_EQ(back->report, r.report);
  EXPECT_EQ(back->learned, r.learned);
  EXPECT_EQ(back->nam, r.nam);
  EXPECT_EQ(back->chain, r.chain);

  Rig plain = r;
  plain.report.reset();
  plain.learned.reset();
  plain.nam.reset();
  plain.target.reset();
  // The chain is not optional like the records above, so it is set to its default to make the
  // writer leave it out.
  plain.chain = chain_default();
  plain.gain_db = std::nan("");
  EXPECT_EQ(rig_write(plain), kStoredPlainRig);

  // Keys in another order, a word in its object form, integers for floats, a capture config with its
  // keys out of order: saved in the writer's one form.
  const auto hand = rig_read_text(kHandWrittenRig);
  ASSERT_TRUE(hand.has_value());
  EXPECT_EQ(rig_write(*hand), kHandWrittenRigSaved);
}

TEST(RigDoc, RefusalsSayWhereTheDocumentBreaks) {
  // Columns count the characters consumed so far on the line. In the second row 1.5 starts at the
  // thirteenth character, so its error names column 12; for "[1]" nothing has been consumed and
  // the column is 0. In the last row the repeated key is reported before its bad value is looked
  // at.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `format` at line 1 column 2"},
      {"{\n  \"format\": 1.5", "invalid type: floating point `1.5`, expected u32 at line 2 column 12"},
      {doc(R"(,"name":"again")"), "duplicate field `name` at line 1 column "},
      {doc() + "\n x", "trailing characters at line 2 column 1"},
      {doc("", 59), "invalid length 59, expected 60 cabinet points"},
      {"[1]", "invalid type: a sequence, expected struct Rig at line 1 column 0"},
      {doc(R"(,"instrument":"Guitar")"), "duplicate field `instrument`"},
  };
  for (const auto& c : cases) {
    const Result<Rig> r = rig_parse(c.text);
    ASSERT_FALSE(r) << c.text;
    // A find result of 0 means the message starts with the expected text, so a row can leave off
    // the column when it depends on the length of doc().
    EXPECT_EQ(r.error().find(c.error), 0u) << c.text << " -> " << r.error();
  }
  // Here the head is replaced, so instrument occurs once and the reader gets as far as checking
  // the word itself. Just the quoted word and the presence of a position are fixed, not the full
  // wording.
  const Result<Rig> word =
      rig_parse(doc("", kGridPoints, R"("format":1,"name":"R","instrument":"Guitar","voicing":"e",)"));
  ASSERT_FALSE(word);
  EXPECT_NE(word.error().find("`Guitar`"), std::string::npos) << word.error();
  EXPECT_NE(word.error().find(" at line 1 column "), std::string::npos) << word.error();
}

// A list of 32-bit floats holds only what a float holds: a value past its range would play as an
// infinity and be written back as null, a rig that then no longer reads.
TEST(RigDoc, RefusesListEntriesBeyondTheFloatRangeByField) {
  std::string cab = doc();
  // Skips the bracket and replaces the three characters of the first 0.5, turning [0.5,0.5 into
  // [-1e39,0.5 without changing the count of 60.
  cab.replace(cab.find("[0.5,") + 1, 3, "-1e39");
  std::string gain = learned();
  gain.replace(gain.find("[1,") + 1, 1, "1e39");
  const struct {
    std::string text;
    const char* field;
    const char* number;
  } cases[] = {
      {cab, "cab_db", "-1e39"},
      {doc(gain), "in_gain", "1e39"},
      {doc(report(R"(,"target_env":[0,3.5e38])")), "target_env", "3.5e38"},
      {doc(report(R"(,"result_env":[ 1E+300])")), "result_env", "1E+300"},
  };
  for (const auto& c : cases) {
    const Result<Rig> r = rig_parse(c.text);
    EXPECT_FALSE(r) << c.field;
    // The error may be read only after a refusal, so a row that wrongly reads is reported above
    // and skipped, and the other rows still run.
    if (r) continue;
    // The zero-based offset of the number equals the count of characters before it, which is the
    // column reported. In the last row, the space after the bracket shows that the position is the
    // number's own and not the list's.
    EXPECT_EQ(r.error(), "number beyond the 32-bit float range in field `" + std::string(c.field) +
                             "` at line 1 column " + std::to_string(c.text.find(c.number)));
  }

  // The largest floats still read, the smallest read as zero, and the rig is written back readable.
  std::string edge = doc(report(R"(,"target_env":[3.4e38,-3.4028235e38,1e-50])"));
  edge.replace(edge.find("[0.5,") + 1, 3, "3.4028235e38");
  const std::optional<Rig> rig = rig_read_text(edge);
  ASSERT_TRUE(rig);
  // 3.4028235e38 is slightly above the exact largest float, about 3.40282347e38, but rounds to it.
  // Comparing the parsed double directly with the float maximum would refuse this text, which is
  // also how the writer may spell that value.
  EXPECT_EQ(rig->cab_db[0], std::numeric_limits<float>::max());
  // 1e-50 is below the smallest float above zero, about 1.4e-45, so it becomes 0. Underflow is
  // accepted where overflow is refused, because zero can be written and read again.
  EXPECT_EQ(rig->report->target_env, (std::vector<float>{3.4e38f, -std::numeric_limits<float>::max(), 0.0f}));
  const std::optional<Rig> back = rig_read_text(rig_write(*rig));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cab_db, rig->cab_db);
  EXPECT_EQ(back->report->target_env, rig->report->target_env);
}

}  // namespace
}  // namespace vq::gravik
