// The imager panel's colours and layout figures, one namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::utility_style::imager {

inline constexpr uint32_t kAccent = 0xffc8b34f;
inline constexpr uint32_t kStrong = 0xff2d2825;
inline constexpr uint32_t kWeak = 0xff201c1a;
inline constexpr uint32_t kNegative = 0xff4555e0;
inline constexpr uint32_t kPositive = 0xff7cb84c;
inline constexpr uint32_t kBassMono = 0xff45a5e3;
inline constexpr uint32_t kTrack = 0xff332e2a;
inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr uint32_t kWidthFillAlpha = 56;  // the width gauge's open sector
inline constexpr float kScopeOldest = 0.15f;     // the oldest scope point's opacity
inline constexpr float kScopeFade = 0.6f;        // and how much more the newest has

inline constexpr float kKnobSpacing = 60.0f;  // most room between knob centres, past a knob
inline constexpr float kViewGap = 8.0f;       // the vectorscope to the meters
inline constexpr float kRounding = 4.0f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kTitleInset = 8.0f;
inline constexpr float kTitleDrop = 10.0f;
inline constexpr float kScopeInset = 16.0f;  // the scope's outer diamond inside its square
inline constexpr float kScopeDotHalf = 0.8f;
inline constexpr float kScopeHeadroom = 1.5f;   // the scope's radius, in followed levels
inline constexpr float kSideCaptionOut = 4.0f;  // the L and R captions off the diagonals' ends
inline constexpr float kSideCaptionRise = 6.0f;
inline constexpr float kMidCaptionRise = 8.0f;
inline constexpr float kMeterInset = 14.0f;  // the correlation meter inside its well
inline constexpr float kMeterTop = 24.0f;
inline constexpr float kMeterBottom = 38.0f;
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleDrop = 8.0f;
inline constexpr float kReadoutSize = 10.0f;
inline constexpr float kWidthDrop = 26.0f;  // the WIDTH line below the meter
inline constexpr float kWidthTextSize = 9.5f;
inline constexpr float kGaugeBottomRise = 30.0f;  // the width gauge's centre above the well's bottom
inline constexpr float kGaugeLowest = 66.0f;      // and at least this far below the meter
inline constexpr float kGaugeRoom = 16.0f;        // between the WIDTH line and the gauge's top
inline constexpr float kGaugeLeast = 10.0f;
inline constexpr float kWidthOutline = 1.5f;
inline constexpr float kMonoWidthLine = 2.0f;  // the gauge at no width
inline constexpr float kTrackTopRise = 20.0f;  // the bass mono track above the well's bottom
inline constexpr float kTrackBottomRise = 12.0f;
inline constexpr float kTrackRounding = 2.0f;
inline constexpr float kTrackCaptionGap = 6.0f;
inline constexpr float kTrackCaptionRise = 7.0f;

}  // namespace vq::utility_style::imager
