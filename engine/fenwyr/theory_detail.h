// Text helpers shared by the chord-theory sources. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vq::theory_detail {

// Every occurrence of `from` replaced, scanning left to right without rescanning the replacement.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vq::theory_detail
