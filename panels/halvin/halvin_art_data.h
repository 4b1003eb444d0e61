// The Halvin editor's built-in pictures, embedded at build time from panels/halvin/art/ (made by
// panels/halvin/gen/halvin_art_gen.cpp). Read-only bytes; any thread.
#pragma once

#include <string_view>

namespace vq {

std::string_view halvin_art_mark();
std::string_view halvin_art_bass_hero();
std::string_view halvin_art_bass_thumb();
std::string_view halvin_art_guitar_hero();
std::string_view halvin_art_guitar_thumb();
std::string_view halvin_art_piano_hero();
std::string_view halvin_art_piano_thumb();
std::string_view halvin_art_keys_hero();
std::string_view halvin_art_keys_thumb();
std::string_view halvin_art_generic_hero();
std::string_view halvin_art_generic_thumb();

}  // namespace vq
