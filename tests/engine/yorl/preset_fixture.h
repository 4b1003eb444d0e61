// Three factory preset bodies as the presets text writes them: a plain preset and a base with the
// preset built on it.
#pragma once

#include <string_view>

namespace vq::test {

// Holds preset text as compile-time constants that tests pass to the presets parser. A preset
// opens with a heading of fields split by bars, followed by lines that each set one section. Both
// constants end in a line break, so they can be joined directly into a longer library text.
inline constexpr std::string_view kSubSineBody =
    "= Sub Sine | bass | Pure sine sub with a soft click; sits under anything | sub,clean,deep,808,simple | "
    "-2.2\r\n"
    "osc1: table=Basic_Shapes pos=0 phase_rand=0 level=0.9\r\n"
    "filter1: type=lp12 cutoff=300 drive=0.15\r\n"
    "env1: a=2 d=400 s=0.9 r=140\r\n"
    "env2: a=0 d=30 s=0\r\n"
    "set: mode=mono glide_ms=40 glide_legato=1 voices=1\r\n"
    "mod: env2>pitch=0.08 macro1>filter1_drive=0.6 macro1>filter1_cutoff=0.25 macro2>osc1_pos=0.34 "
    "macro4>glide_ms=0.4\r\n";

// The @ line names the base, which stands earlier in the same text. The second preset then writes
// only what differs, such as 40 in place of 55 for the env2 decay, and has no osc1, filter1 or set
// line.
inline constexpr std::string_view k808Bodies =
    "= 808 Long | bass | Long 808-style boom: pitch drop, saturated, glides between overlapping notes | "
    "808,trap,sub,boom,hiphop | -2.9\r\n"
    "osc1: table=Basic_Shapes pos=0 phase_rand=0 level=0.9\r\n"
    "filter1: type=lp12 cutoff=260 drive=0.45\r\n"
    "env1: a=0 d=2600 s=0 r=220 dc=0.3\r\n"
    "env2: a=0 d=55 s=0 dc=0.7\r\n"
    "dist: type=soft drive_db=8 mix=0.6\r\n"
    "set: mode=legato glide_ms=70 glide_legato=1 velocity_amp=0.4\r\n"
    "mod: env2>pitch=0.2 macro1>filter1_cutoff=0.3 macro1>fx_dist_drive_db=0.4 macro2>env1_decay_ms=-0.35 "
    "macro4>env2_decay_ms=0.3\r\n"
    "= 808 Punchy | bass | Short, hard 808 with a knock on the front | 808,trap,punch,short,drill | 0.2\r\n"
    "@ 808 Long\r\n"
    "env1: a=0 d=700 s=0 r=120 dc=0.5\r\n"
    "env2: a=0 d=40 s=0 dc=0.8\r\n"
    "dist: type=tube drive_db=12 mix=0.8\r\n"
    "mod: env2>pitch=0.3\r\n";

}  // namespace vq::test
