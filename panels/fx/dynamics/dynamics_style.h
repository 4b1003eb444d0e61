// The classic dynamics panels' colours and layout figures (opto, FET, bus compressor, clipper),
// one namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::dynamics_style::opto {

inline constexpr uint32_t kAccent = 0xff94b857;

}  // namespace vq::dynamics_style::opto

namespace vq::dynamics_style::fet {

inline constexpr uint32_t kAccent = 0xff45a5e3;

}  // namespace vq::dynamics_style::fet

namespace vq::dynamics_style::buscomp {

inline constexpr uint32_t kAccent = 0xffef8d5b;
inline constexpr uint32_t kKeyed = 0xffe68ba9;

}  // namespace vq::dynamics_style::buscomp

namespace vq::dynamics_style::clipper {

inline constexpr uint32_t kAccent = 0xffd87b9a;
inline constexpr uint32_t kFillTop = 0x28221318;
inline constexpr uint32_t kFillBottom = 0x05040203;
inline constexpr uint32_t kCeilingAtRest = 0xbfa25c73;
inline constexpr uint32_t kGridQuarter = 0xff201c1a;
inline constexpr uint32_t kGridFull = 0xff2d2825;
inline constexpr uint32_t kUnity = 0xff453e3a;
inline constexpr uint32_t kMarker = 0xff4a6ae0;

}  // namespace vq::dynamics_style::clipper
