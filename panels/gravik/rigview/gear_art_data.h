// The Gravik rig view's gear pictures, embedded at build time from panels/gravik/art/ (made by
// scripts/gear_art_gen.cpp). Read-only bytes of one WebP file each; any thread.
#pragma once

#include <string_view>

namespace vq {

// Each function hands out one whole WebP file as a view. The bytes are binary and may contain
// zeros, so take the length from size() and never treat data() as a C string. The signature
// matches GearPicture::bytes, so a table row can hold the function itself.
std::string_view gravik_art_amp_bass_clean();
std::string_view gravik_art_amp_bass_driven();
std::string_view gravik_art_amp_bass_grit();
std::string_view gravik_art_amp_cap();
std::string_view gravik_art_amp_clean();
std::string_view gravik_art_amp_crunch();
std::string_view gravik_art_amp_edge();
std::string_view gravik_art_amp_fuzzamp();
std::string_view gravik_art_amp_high_gain();
std::string_view gravik_art_cab_b410();
std::string_view gravik_art_cab_b810();
std::string_view gravik_art_cab_c112();
std::string_view gravik_art_cab_c212();
std::string_view gravik_art_cab_c412();
std::string_view gravik_art_cab_ccap();
// The ids used by the panel, such as "knob_black", "cab_ccap" and "stage", are these names without
// the gravik_art_ prefix, and the list keeps the byte order the table needs.
std::string_view gravik_art_knob_black();
std::string_view gravik_art_knob_chrome();
std::string_view gravik_art_pedal_chorus();
std::string_view gravik_art_pedal_comp();
std::string_view gravik_art_pedal_drive();
std::string_view gravik_art_pedal_flanger();
std::string_view gravik_art_pedal_fuzz();
std::string_view gravik_art_pedal_gate();
std::string_view gravik_art_pedal_phaser();
std::string_view gravik_art_pedal_trem();
std::string_view gravik_art_rack_delay();
std::string_view gravik_art_rack_eq();
std::string_view gravik_art_rack_reverb();
std::string_view gravik_art_stage();
std::string_view gravik_art_tex_alu();
std::string_view gravik_art_tex_tolex();

}  // namespace vq
