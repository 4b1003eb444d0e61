// The words a musician reads for Yorl parameter rows (a group and a label) and the short labels of the
// modulation sources. Pure functions of the parameter table. Any thread; allocate the texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vq {

// The key fragment in words: unit suffixes cut, a few replacements, "_" as spaces, first letter capital.
std::string yorl_param_words(std::string_view fragment);
// (group, label) of a row: "Osc 2", "Wavetable position".
std::pair<std::string, std::string> yorl_param_group_label(size_t row);
// "Osc 2 · Wavetable position".
std::string yorl_param_display_name(size_t row);
// The label in capitals: "WAVETABLE POSITION".
std::string yorl_param_caps_label(size_t row);
// "AMP ENV", "LFO 3", "WHEEL"; "NONE" for 0.
std::string yorl_mod_source_label(size_t source);

}  // namespace vq
