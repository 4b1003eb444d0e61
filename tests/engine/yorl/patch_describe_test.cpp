// The Yorl patch description: the default patch, a factory preset as its text writes it, and the rules
// of each summary line.
#include "engine/yorl/patch_describe.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/yorl/factory_presets.h"
#include "engine/yorl/mod_rows.h"
#include "tests/engine/yorl/preset_fixture.h"

namespace vq {
namespace {

// Checks the description made from a sparse parameter map and an optional preset name: a JSON
// object with a multi-line summary, the modulation list, the preset name and the count of free
// modulation slots. Names missing from the map count as defaults, so even an empty map describes a
// full patch. lines_of cuts the summary at its newlines so that tests can compare order and number
// of lines; summary and has_line describe a map without a preset name. Maps are written out
// directly, parsed from preset text or filled by yorl_mod_apply before they are described.
std::vector<std::string> lines_of(const Json& d) {
  std::vector<std::string> out;
  const std::string s = d.at("summary").get<std::string>();
  size_t start = 0;
  // Pushes before it tests for the end, so the piece after the last newline is kept and an empty
  // summary gives one empty line.
  while (true) {
    const size_t at = s.find('\n', start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// The JSON value converts to a string of its own on return, so nothing refers to the temporary
// description afterwards.
std::string summary(const ParamMap& p) { return yorl_patch_describe(p, std::nullopt).at("summary"); }

// Compares whole lines, so an unexpected extra part in a line fails just as a missing one does.
bool has_line(const ParamMap& p, std::string_view line) {
  // lines_of returns copies, so the loop does not depend on the temporary JSON, which may be gone
  // before the first pass.
  for (const std::string& l : lines_of(yorl_patch_describe(p, std::nullopt)))
    if (l == line) return true;
  return false;
}

TEST(YorlPatchDescribe, DefaultPatch) {
  const Json d = yorl_patch_describe({}, std::nullopt);
  // Compares the raw dump, which also pins key order and spacing. In these raw strings \n is a
  // backslash and an n, as JSON writes a newline inside a string.
  EXPECT_EQ(
      d.dump(),
      R"({"free_mod_slots":32,"mods":[],"preset":null,"summary":"poly 12 voices, level -6 dB\nosc1: Basic )"
      R"(Shapes pos 0, level 0.7 -> filter1\nenv1 (amp): A 2 ms D 300 ms S 1 R 120 ms, velocity->level 0.6\n)"
      R"(fx: none"})");
}

TEST(YorlPatchDescribe, SubSineFromItsPresetText) {
  const Result<std::vector<FactoryPreset>> presets = yorl_presets_parse(test::kSubSineBody);
  ASSERT_TRUE(presets.ok()) << presets.error();
  const Json d = yorl_patch_describe(presets->at(0).settings, "Sub Sine");
  // The level comes from the last field of the heading, not from a settings line. Amounts are
  // shown in the target's unit: pitch spans 48 semitones, so 0.08 gives +3.84 st, and the cutoff
  // runs from 20 Hz to 20 kHz, 9.97 octaves, so 0.25 gives +2.49 oct. Each macro is labelled after
  // its targets.
  EXPECT_EQ(lines_of(d),
            (std::vector<std::string>{
                "\"Sub Sine\": mono, glide 40 ms (legato only), level -2.2 dB",
                "osc1: Basic Shapes pos 0, level 0.9, fixed phase -> filter1",
                "filter1: lp12 300 Hz res 0.1 drive 0.15",
                "env1 (amp): A 2 ms D 400 ms S 0.9 R 140 ms, velocity->level 0.6",
                "env2: A 0 ms D 30 ms S 0 R 200 ms",
                "mods: env2 -> pitch +3.84 st; macro1 -> filter1_drive +0.6; macro1 -> filter1_cutoff "
                "+2.49 oct; macro2 -> osc1_pos +0.34; macro4 -> glide_ms +40% of range",
                "macros: macro1 = 0 (drive + cutoff), macro2 = 0 (wave), macro4 = 0 (ms)",
                "fx: none",
            }));
  // Five of the 32 slots are in use.
  EXPECT_EQ(d.at("free_mod_slots"), 27);
  EXPECT_EQ(d.at("preset"), "Sub Sine");
  // The list keeps the raw amounts, such as 0.08 where the summary says +3.84 st. Slots count from
  // 1, and the via key is left out when there is none.
  EXPECT_EQ(d.at("mods").dump(), R"([{"amount":0.08,"from":"env2","slot":1,"to":"pitch"},)"
                                 R"({"amount":0.6,"from":"macro1","slot":2,"to":"filter1_drive"},)"
                                 R"({"amount":0.25,"from":"macro1","slot":3,"to":"filter1_cutoff"},)"
                                 R"({"amount":0.34,"from":"macro2","slot":4,"to":"osc1_pos"},)"
                                 R"({"amount":0.4,"from":"macro4","slot":5,"to":"glide_ms"}])");
}

// Voices are named only in poly mode, and the legato-only note needs a glide time: glide_legato
// alone adds nothing. The mode is cut and not rounded, so 1.9 is still mono.
TEST(YorlPatchDescribe, HeaderParts) {
  const struct {
    ParamMap p;
    std::optional<std::string_view> preset;
    const char* header;
  } cases[] = {
      {{}, "", "\"\": poly 12 voices, level -6 dB"},
      {{{"mode", 2}, {"glide_ms", 120}, {"glide_legato", 1}},
       std::nullopt,
       "legato, glide 120 ms (legato only), level -6 dB"},
      {{{"glide_legato", 1}, {"voices", 3}}, std::nullopt, "poly 3 voices, level -6 dB"},
      {{{"glide_ms", 1500}, {"pitch", -12}, {"level_db", 0}},
       std::nullopt,
       "poly 12 voices, glide 1.5 s, level 0 dB, pitch -12 st"},
      // Never stored, but an outside map may hold it: from 2 on it plays legato, below 0 poly.
      {{{"mode", 3}}, std::nullopt, "legato, level -6 dB"},
      {{{"mode", 7.9}}, std::nullopt, "legato, level -6 dB"},
      {{{"mode", -1}}, std::nullopt, "poly 12 voices, level -6 dB"},
      {{{"mode", 1.9}}, std::nullopt, "mono, level -6 dB"},
  };
  for (const auto& c : cases) {
    const Json d = yorl_patch_describe(c.p, c.preset);
    EXPECT_EQ(lines_of(d).at(0), c.header);
    // An empty preset name is still a name: it is quoted in the header and must not turn into
    // null.
    EXPECT_EQ(d.at("preset").is_null(), !c.preset.has_value());
  }
}

TEST(YorlPatchDescribe, SoundLines) {
  const struct {
    ParamMap p;
    const char* line;
  } cases[] = {
      {{{"osc1_octave", 1}, {"osc1_semi", -7}, {"osc1_fine", 5.5}},
       "osc1: Basic Shapes pos 0, +1 oct, -7 st, +5.5 ct, level 0.7 -> filter1"},
      {{{"osc2_on", 1},
        {"osc2_table", 21},
        {"osc2_pos", 0.12345},
        {"osc2_unison", 7},
        {"osc2_detune", 0.3},
        {"osc2_warp", 7},
        {"osc2_warp_amt", 0.5},
        {"osc2_pan", -0.25},
        {"osc2_phase_rand", 0.4},
        {"osc2_route", 3}},
       "osc2: Vowels pos 0.123, unison 7 detune 0.3 blend 0.8 width 0.8, warp ring 0.5 from osc1, level 0.7, "
       "pan -0.25, fixed phase -> direct"},
      {{{"osc3_on", 1}, {"osc3_warp", 1}, {"osc3_phase_rand", 0.5}},
       "osc3: Basic Shapes pos 0, warp sync 0, level 0.7 -> filter1"},
      {{{"sub_on", 1}, {"sub_shape", 3}, {"sub_octave", -2}}, "sub: square -2 oct, level 0.6 -> direct"},
      {{{"noise_on", 1}, {"noise_type", 2}, {"noise_color", -0.3}},
       "noise: brown level 0.3 color -0.3 -> filter1"},
      {{{"filter2_on", 1}, {"filter2_type", 8}}, "filter2: comb 20 kHz res 0.1 morph 0"},
      {{{"filter1_on", 1},
        {"filter1_type", 6},
        {"filter1_cutoff", 1234.5},
        {"filter1_drive", 0.2},
        {"filter1_keytrack", -0.5},
        {"filter1_morph", 0.25},
        {"filter1_mix", 0.5}},
       "filter1: peak 1.23 kHz res 0.1 drive 0.2 keytrack -0.5 morph 0.25 mix 0.5"},
      {{{"filter1_on", 1}, {"filter2_on", 1}, {"routing", 1}, {"filter_balance", 0.25}},
       "filters: parallel, balance 0.25"},
      {{{"env1_hold_ms", 5}, {"velocity_amp", 0}},
       "env1 (amp): A 2 ms D 300 ms S 1 R 120 ms hold 5 ms, velocity->level 0"},
  };
  for (const auto& c : cases) EXPECT_TRUE(has_line(c.p, c.line)) << summary(c.p);
  // Only one filter on: no filters line.
  EXPECT_EQ(summary({{"filter1_on", 1}}).find("filters:"), std::string::npos);
}

TEST(YorlPatchDescribe, EnvelopesAndLfosOnlyWhenARowUsesThem) {
  ParamMap p{{"lfo2_rate", 5}, {"env3_attack_ms", 40}};
  // Changed settings alone add no line: the header, osc1, env1 and fx lines of the default patch
  // are all there is.
  EXPECT_EQ(lines_of(yorl_patch_describe(p, std::nullopt)).size(), 4u);
  ASSERT_TRUE(yorl_mod_apply(p, "velocity", "osc1_pos", 0.5, "lfo2").ok());  // lfo2 only as a via
  ASSERT_TRUE(yorl_mod_apply(p, "env3", "pitch", -0.25, std::nullopt).ok());
  ASSERT_TRUE(yorl_mod_apply(p, "lfo3", "fx_delay_time_ms", 0.125, std::nullopt).ok());
  ASSERT_TRUE(yorl_mod_apply(p, "lfo4", "fine", 0.1, "macro3").ok());
  // Only the first four steps count, since lfo3_steps is 4: the unset third one prints as 0 and
  // lfo3_s5 is ignored. Sync 9 is the label 1/8d, counting from off as 0.
  p.insert({{"lfo3_shape", 7},
            {"lfo3_steps", 4},
            {"lfo3_s1", 1},
            {"lfo3_s2", -0.5},
            {"lfo3_s4", 0.33333},
            {"lfo3_s5", 1},
            {"lfo3_sync", 9},
            {"lfo3_retrig", 0},
            {"lfo3_poly", 1},
            {"lfo3_fade_ms", 250},
            {"macro3", 0.75}});
  // -0.25 of 48 semitones gives -12 st, and 12.5% prints as 12%. macro3 is used only as a via, so
  // it gets a macros line with its value but empty brackets, having no target to name.
  EXPECT_EQ(
      lines_of(yorl_patch_describe(p, std::nullopt)),
      (std::vector<std::string>{
          "poly 12 voices, level -6 dB",
          "osc1: Basic Shapes pos 0, level 0.7 -> filter1",
          "env1 (amp): A 2 ms D 300 ms S 1 R 120 ms, velocity->level 0.6",
          "env3: A 40 ms D 400 ms S 0 R 200 ms",
          "lfo2: sine 5 Hz",
          "lfo3: steps 1/8d free per-voice fade-in 250 ms [1 -0.5 0 0.333]",
          "lfo4: sine 2 Hz",
          "mods: velocity -> osc1_pos +0.5 via lfo2; env3 -> pitch -12 st; lfo3 -> fx_delay_time_ms +12% of "
          "range; lfo4 -> fine +20 ct via macro3",
          "macros: macro3 = 0.75 ()",
          "fx: none",
      }));
  const Json d = yorl_patch_describe(p, std::nullopt);
  EXPECT_EQ(d.at("free_mod_slots"), 28);
  EXPECT_EQ(d.at("mods").at(0).dump(),
            R"({"amount":0.5,"from":"velocity","slot":1,"to":"osc1_pos","via":"lfo2"})");
}

TEST(YorlPatchDescribe, FullMatrixLeavesNoFreeSlot) {
  ParamMap p;
  // Fills the slots directly, without yorl_mod_apply. Slot names start at 1, and so do the
  // destinations used here, which gives each slot a different one.
  for (unsigned i = 1; i <= 32; ++i) {
    const std::string n = std::to_string(i);
    p["mod" + n + "_src"] = 14;
    p["mod" + n + "_dst"] = i;
    p["mod" + n + "_amt"] = 0.1;
  }
  EXPECT_EQ(yorl_patch_describe(p, std::nullopt).at("free_mod_slots"), 0);
}

// Units that are on are joined in order of their position. Moving dist to 12 puts it behind the
// reverb, although it comes first in the list. Some settings change the wording: sync 10 replaces
// the delay's 350 ms by 1/8, and comp mode 1 shows amount and mix in place of threshold and ratio.
TEST(YorlPatchDescribe, EffectsInChainOrder) {
  const struct {
    ParamMap p;
    const char* line;
  } cases[] = {
      {{{"fx_reverb_on", 1}, {"fx_dist_on", 1}, {"fx_reverb_pos", 1}},
       "fx: dist soft 12 dB mix 1 > reverb size 0.6 mix 0.2"},  // equal positions keep the list order
      {{{"fx_reverb_on", 1}, {"fx_dist_on", 1}, {"fx_dist_pos", 12}},
       "fx: reverb size 0.6 mix 0.2 > dist soft 12 dB mix 1"},
      {{{"fx_filter_on", 1}, {"fx_chorus_on", 1}, {"fx_phaser_on", 1}, {"fx_flanger_on", 1}},
       "fx: filter lp 2 kHz res 0.2 > chorus 0.6 Hz depth 3 ms mix 0.4 > phaser 0.4 Hz mix 0.5 > "
       "flanger 0.25 Hz fb 0.5 mix 0.5"},
      {{{"fx_eq_on", 1}, {"fx_eq_low_db", 3}, {"fx_comp_on", 1}},
       "fx: eq low 3 dB @ 120 Hz, mid 0 dB @ 1 kHz, high 0 dB @ 7 kHz > comp -18 dB 3:1"},
      {{{"fx_comp_on", 1}, {"fx_comp_mode", 1}}, "fx: multiband comp amount 0.5 mix 1"},
      {{{"fx_delay_on", 1}}, "fx: delay 350 ms fb 0.35 mix 0.25"},
      {{{"fx_delay_on", 1}, {"fx_delay_sync", 10}, {"fx_delay_ping_pong", 1}},
       "fx: delay 1/8 fb 0.35 ping-pong mix 0.25"},
      {{{"fx_shimmer_on", 1}, {"fx_dimension_on", 1}, {"fx_shifter_on", 1}, {"fx_resonator_on", 1}},
       "fx: shimmer 6 octave amount 0.4 mix 0.3 > dimension amount 0.6 mix 0.6 > shifter shift 20 Hz mix 0.5 "
       "> "
       "resonator fifths 0 st mix 0.4"},
      {{{"fx_gate_on", 1}, {"fx_tape_on", 1}, {"fx_wah_on", 1}, {"fx_pump_on", 1}},
       "fx: gate 1/16 gallop depth 1 > tape stop 0 > wah bp 350 Hz mix 1 > pump 1/4 sidechain depth 0.8"},
  };
  // The fx line closes the summary, so the last line is the one to compare.
  for (const auto& c : cases) EXPECT_EQ(lines_of(yorl_patch_describe(c.p, std::nullopt)).back(), c.line);
  // Unit and parameter are given by index; 16 and 6 reach fx_pump_mix.
  EXPECT_EQ(yorl_fx_param_text({{"fx_pump_mix", 0.5}}, 16, 6), "0.5");
  const size_t chain[] = {8, 0, 3};
  // The order comes from the given chain, here reverb (8) before dist (0). Unit 3 is off and
  // leaves no empty entry.
  EXPECT_EQ(yorl_fx_unit_text(chain, {{"fx_dist_on", 1}, {"fx_reverb_on", 1}}),
            (std::vector<std::string>{"reverb size 0.6 mix 0.2", "dist soft 12 dB mix 1"}));
}

}  // namespace
}  // namespace vq
