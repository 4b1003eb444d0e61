// The halftime panel's colours and layout figures (its cards are the shared ones of card_style.h).
#pragma once

#include <cstdint>

namespace vq::rhythm_style::halftime {

inline constexpr uint32_t kTrace = 0x723c3632;
inline constexpr uint32_t kPlayhead = 0x99999999;
inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kWarning = 0xff5e6ae0;
inline constexpr uint32_t kDisabled = 0xff574f4a;

inline constexpr float kSideWidth = 170.0f;
inline constexpr float kPatternRoom = 38.0f;  // below the read graph, for the pattern row
inline constexpr float kPlotLeft = 34.0f;
inline constexpr float kPlotTopGap = 8.0f;
inline constexpr float kPlotRight = 10.0f;
inline constexpr float kPlotBottom = 16.0f;
inline constexpr float kTraceGap = 1.0f;  // between level trace strokes
inline constexpr float kTraceThinnest = 1.0f;
inline constexpr float kTraceWidest = 6.0f;
inline constexpr float kTraceShare = 0.22f;  // the level trace's most of the plot's height
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 4.0f;  // "start" and "end" left of the plot
inline constexpr float kScaleDrop = 9.0f;   // time figures below the plot
inline constexpr float kDryWidth = 1.0f;
inline constexpr float kDryDash = 4.0f;
inline constexpr float kDryDashGap = 4.0f;
inline constexpr float kReadWidth = 2.2f;
inline constexpr float kReadDot = 5.0f;
inline constexpr float kReadDotOutline = 2.0f;
inline constexpr float kPhaseDot = 3.5f;
inline constexpr float kWarningInset = 6.0f;  // the cap warning inside the plot's top left
inline constexpr float kWarningDrop = 9.0f;
inline constexpr float kPatternCaptionInset = 2.0f;
inline constexpr float kPatternCaptionRise = 15.0f;
inline constexpr float kPatternLeft = 64.0f;  // the cells start past the caption
inline constexpr float kCellLeast = 10.0f;
inline constexpr float kCellHeight = 30.0f;
inline constexpr float kCellGap = 4.0f;
inline constexpr float kCellRounding = 2.0f;
inline constexpr float kCellOutline = 1.0f;
inline constexpr float kCellPresentOutline = 1.5f;
inline constexpr float kDigitSize = 10.0f;
inline constexpr float kEffectCaptionDrop = 12.0f;
inline constexpr float kButtonsTop = 22.0f;  // the mode buttons below the side card's top
inline constexpr float kButtonsRoomTop = 16.0f;
inline constexpr float kButtonsRoomBottom = 16.0f;
inline constexpr float kButtonGap = 6.0f;
inline constexpr float kButtonLeast = 20.0f;
inline constexpr float kButtonMost = 44.0f;
inline constexpr float kButtonInset = 8.0f;
inline constexpr float kReadoutGap = 10.0f;    // the buttons to the readouts
inline constexpr float kReadoutBottom = 8.0f;  // above the side card's bottom
inline constexpr float kReadoutRoom = 70.0f;   // the readouts show with more room than this
inline constexpr float kReadoutSize = 16.0f;
inline constexpr float kReadoutValueDrop = 18.0f;
inline constexpr float kFirstReadout = 14.0f;
inline constexpr float kSecondReadout = 54.0f;
inline constexpr float kStateRise = 16.0f;  // the state caption above the side card's bottom
inline constexpr float kWideToggle = 80.0f;
inline constexpr float kNarrowToggle = 64.0f;
inline constexpr float kKnobsFromMost = 0.4f;
inline constexpr float kSliceCaptionDrop = 9.0f;  // the idle slice dial's caption past its radius
inline constexpr float kSliceValueDrop = 22.0f;
inline constexpr float kSliceValueSize = 9.5f;

}  // namespace vq::rhythm_style::halftime
