// The graph pieces' colours and layout figures: the frequency grid, the dark well and the meter bar.
#pragma once

#include <cstdint>

namespace vq::graph_style::grid {

inline constexpr uint32_t kDecadeLine = 0xff2d2825, kMultipleLine = 0xff201c1a;
inline constexpr uint32_t kDecadeLabel = 0xffa9a09a, kMultipleLabel = 0xff7f756e;
inline constexpr float kLineHalf = 0.5f;
inline constexpr float kLabelLeft = 3.0f;  // a label right of its line
inline constexpr float kLabelRise = 7.0f;  // above the graph's bottom
inline constexpr float kLabelSize = 8.5f;
inline constexpr float kRightRoom = 26.0f;  // a label's line at least this far left of the right edge

}  // namespace vq::graph_style::grid

namespace vq::graph_style::well {

inline constexpr uint32_t kFill = 0xff100e0d;
inline constexpr float kRounding = 4.0f;

}  // namespace vq::graph_style::well

namespace vq::graph_style::meter {

inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr float kRounding = 2.0f;
inline constexpr float kRoom = 2.0f;  // the bar's inset, both ends
inline constexpr int kInset = 1;
inline constexpr float kLeast = 0.5f;  // shorter bars are not drawn
inline constexpr uint32_t kBar = 0xff4a6ae0;
inline constexpr float kBarRounding = 1.0f;
inline constexpr float kFineFrom = 18.0f;  // full scales up to this get a tick every 3 dB, else every 6
inline constexpr float kFineStep = 3.0f;
inline constexpr float kCoarseStep = 6.0f;
inline constexpr float kTick = 3.0f;
inline constexpr float kTickWidth = 1.0f;
inline constexpr uint32_t kTickColour = 0xff7f756e;
inline constexpr uint32_t kEdge = 0xff0c0b0a;
inline constexpr float kEdgeWidth = 1.0f;

}  // namespace vq::graph_style::meter

namespace vq::graph_style::label {

inline constexpr float kPad = 2.0f;       // the backing past the text, left and right, and its corner radius
inline constexpr float kRise = 1.0f;      // the backing past the text, above and below
inline constexpr float kOpacity = 0.88f;  // a curve under a label shows only faintly through its backing

}  // namespace vq::graph_style::label
