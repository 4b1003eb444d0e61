// The rig document: what reads, what is refused, and the exact text the writer gives.
#include "engine/gravik/rig_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vq::gravik {
namespace {

// A rig document with its 60 cabinet values; `extra` lands just before the closing brace.
std::string doc(
    const std::string& extra = "", size_t cab_points = kGridPoints,
    const std::string& head = R"("format":1,"name":"R","instrument":"guitar","voicing":"edge",)") {
  std::string cab = "[";
  for (size_t i = 0; i < cab_points; ++i) cab += (i ? ",0.5" : "0.5");
  cab += "]";
  return "{" + head + R"("gain_db":18,"tight_hz":80,"push_db":3,"sag":0.3,"cab_db":)" + cab +
         R"(,"level_db":-1.5)" + extra + "}";
}

struct ReadCase {
  const char* what;
  std::string text;
  bool reads;
};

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
  EXPECT_FALSE(rig_read(std::nullopt).has_value());
}

TEST(RigDoc, MissingOptionalFieldsTakeTheirDefaults) {
  const std::optional<Rig> rig = rig_read_text(doc());
  ASSERT_TRUE(rig);
  EXPECT_EQ(rig->low_clean, 0.0);
  EXPECT_TRUE(chain_is_default(rig->chain));
  EXPECT_EQ(rig->chain.mic, "dynamic");
  EXPECT_FALSE(rig->nam || rig->learned || rig->report || rig->target);
  const std::optional<Rig> slot = rig_read_text(doc(R"(,"chain":{"pre":[{"id":3,"kind":"od"}]})"));
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->chain.pre.size(), 1u);
  EXPECT_TRUE(slot->chain.pre[0].on);
  EXPECT_TRUE(slot->chain.pre[0].values.empty());
}

TEST(RigDoc, WritesTheCompactFormAndReadsItBack) {
  Rig rig = starting_rig(0, "crunch");
  const std::string text = rig_write(rig);
  EXPECT_EQ(text.find("chain"), std::string::npos);
  EXPECT_EQ(text.find("report"), std::string::npos);
  EXPECT_EQ(text.find(": "), std::string::npos);  // compact: the only space is inside "Crunch guitar"
  EXPECT_EQ(text.find(", "), std::string::npos);
  EXPECT_NE(text.find(R"("level_db":-4.0,"target_rms":0.0})"), std::string::npos) << text;
  const std::optional<Rig> back = rig_read_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cab_db, rig.cab_db);  // shortest f32 text reads back to the same values
  EXPECT_EQ(rig_write(*back), text);

  rig.chain.mic = "ribbon";
  EXPECT_NE(rig_write(rig).find(R"("chain":{"mic":"ribbon","mic_pos":0.3,"mic_dist":4.0})"),
            std::string::npos);

  const std::optional<Rig> slot = rig_read_text(
      doc(R"(,"chain":{"pre":[{"id": 3, "kind": "overdrive", "v": {"tone": 0.5, "drive": 2}}]})"));
  ASSERT_TRUE(slot);
  EXPECT_NE(rig_write(*slot).find(R"({"id":3,"kind":"overdrive","on":true,"v":{"drive":2.0,"tone":0.5}})"),
            std::string::npos);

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
  const std::pair<const char*, const char*> keys[] = {
      {"score", "73.6"},      {"confidence", "0.7"},      {"env_err_db", "1.5"},
      {"dyn_err_db", "0.5"},  {"density_err_db", "0.25"}, {"eq_only_loss", "2"},
      {"loss", "1"},          {"isolation", "\"model\""}, {"fitted_with", "\"di\""},
      {"used_seconds", "12"}, {"source", "\"Verse 1\""},  {"fit_seconds", "3"},
  };
  std::string out = ",\"report\":{";
  for (const auto& [k, v] : keys) {
    if (std::string_view(k) == drop) continue;
    if (out.back() != '{') out += ',';
    out += "\"" + std::string(k) + "\":" + v;
  }
  return out + extra + "}";
}

std::string learned(const std::string& arch = R"({"kind":"gru","inputs":2,"width":8})",
                    const std::string& extra = "") {
  return R"(,"learned":{"arch":)" + arch + R"(,"in_gain":[1,0.5],"cab_taps":256,"weights":"AACAPw==")" +
         extra + "}";
}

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
  const std::optional<Rig> rig = rig_read_text(
      doc(report(R"(,"learn_steps":1200,"future":1)") +
          learned(R"({"dilations":[1,2],"width":4,"inputs":1,"kind":{"tcn":null}})", R"(,"solo":true)")));
  ASSERT_TRUE(rig);
  ASSERT_TRUE(rig->report);
  EXPECT_TRUE(rig->report->scored);
  EXPECT_TRUE(rig->report->limits.empty());
  EXPECT_EQ(rig->report->learn_steps, 1200u);
  ASSERT_TRUE(rig->learned);
  EXPECT_EQ(rig->learned->arch.kernel, 0u);
  EXPECT_EQ(rig->learned->arch.dilations, (std::vector<uint64_t>{1, 2}));
  const std::string text = rig_write(*rig);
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
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(rig_read_text(text)->report, rig->report);
  EXPECT_EQ(rig_read_text(text)->learned, rig->learned);

  Rig bad = *rig;
  bad.report->score = std::nan("");
  EXPECT_NE(rig_write(bad).find(R"("score":null)"), std::string::npos);
  EXPECT_FALSE(rig_read_text(rig_write(bad)).has_value());
  bad.learned->solo = false;
  EXPECT_EQ(rig_write(bad).find("solo"), std::string::npos);
}

}  // namespace
}  // namespace vq::gravik
