// The space panels' colours and layout figures, one namespace per piece (the shared page layout, caption
// row and note picker; the graph both panels draw; delay; reverb).
#pragma once

#include <cstdint>

namespace vq::space_style::layout {

inline constexpr uint32_t kCardSeparator = 0xff35302c;
inline constexpr uint32_t kCaptionSeparator = 0xff2d2825;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnobRow = 54.0f;
inline constexpr float kNarrowKnobRow = 34.0f;
inline constexpr float kWideControlRow = 34.0f;
inline constexpr float kNarrowControlRow = 23.0f;
inline constexpr float kKnobRowExtra = 36.0f;     // the knob row's height past its knobs
inline constexpr float kControlRowExtra = 33.0f;  // the control row's height past its knobs
inline constexpr float kCardRoom = 12.0f;         // the card's height past its two rows
inline constexpr float kCardTop = 6.0f;           // card top to the knob row
inline constexpr float kRowGap = 4.0f;            // knob row to the control row
inline constexpr float kGraphGap = 8.0f;          // graph to the card
inline constexpr float kRounding = 4.0f;
inline constexpr float kSeparatorDrop = 1.5f;  // the card's separator below the knob row
inline constexpr float kSeparatorInset = 10.0f;
inline constexpr float kSeparatorWidth = 1.0f;

inline constexpr float kCaptionDrop = 10.0f;  // the caption row's centre below the graph's top
inline constexpr float kCaptionInset = 8.0f;
inline constexpr float kTitleGap = 14.0f;  // the title to the first item
inline constexpr float kItemGap = 12.0f;
inline constexpr float kItemSize = 9.5f;
inline constexpr float kRightSize = 9.0f;
inline constexpr float kCaptionRule = 20.5f;  // the caption row's separator below the graph's top

inline constexpr float kPickerSlack = 6.0f;     // the picker's height past its two rows
inline constexpr float kPickerRowMost = 20.0f;  // tallest a picker row grows
inline constexpr float kPickerRowGap = 5.0f;

}  // namespace vq::space_style::layout

// The graph both panels draw: its background, header strip, plot insets, meters and time labels.
namespace vq::space_style::graph {

inline constexpr uint32_t kBackground = 0xff100e0d;
inline constexpr uint32_t kMeterWell = 0xff332e2a;
inline constexpr uint32_t kDucking = 0xff4a6ae0;

inline constexpr float kRounding = 4.0f;
inline constexpr float kClipInset = 1.0f;   // the plot's drawing stays inside the graph's frame
inline constexpr float kTallFrom = 170.0f;  // graph height from which the caption row shows
inline constexpr float kStripDrop = 26.0f;  // the choice strip below the graph's top, under the caption
inline constexpr float kShortStripDrop = 5.0f;
inline constexpr float kStripHeight = 20.0f;
inline constexpr float kInset = 8.0f;        // the strip and captions from the graph's sides
inline constexpr float kPlotBottom = 16.0f;  // above the graph's bottom, for the time labels
inline constexpr float kTickAbove = 4.0f;    // grid lines start above the plot
inline constexpr float kTickBelow = 2.0f;    // and end above the graph's bottom
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kLabelSize = 8.5f;
inline constexpr float kLabelInset = 3.0f;  // a time label past its line
inline constexpr float kLabelRise = 8.0f;   // above the graph's bottom
inline constexpr float kStatusSize = 9.0f;  // short graph: the status over the plot
inline constexpr float kStatusInset = 4.0f;
inline constexpr float kStatusDrop = 6.0f;

}  // namespace vq::space_style::graph

namespace vq::space_style::delay {

inline constexpr uint32_t kAccent = 0xffc8b34f;
inline constexpr uint32_t kBarLine = 0xff2d2825;
inline constexpr uint32_t kBeatLine = 0xff201c1a;
inline constexpr uint32_t kDry = 0xffe0e6e8;
inline constexpr uint32_t kVeil = 0xc60c0b0a;
inline constexpr uint32_t kInputMeter = 0xff86786f;
inline constexpr double kRepeatDark[3] = {90.0, 72.0, 56.0};  // the channels a filtered repeat darkens to

inline constexpr float kSideWide = 84.0f;    // the bounce switch right of the style strip
inline constexpr float kHeadsShare = 0.34f;  // the heads strip's most of the graph's width
inline constexpr float kHeadsMost = 230.0f;
inline constexpr float kStripGap = 8.0f;       // the style strip to the one right of it
inline constexpr float kNarrowStrip = 380.0f;  // a style strip narrower than this takes the short names
inline constexpr float kPlotLeft = 26.0f;
inline constexpr float kPlotRight = 30.0f;
inline constexpr float kPlotGap = 8.0f;  // the strip to the plot
inline constexpr float kShortPlotGap = 5.0f;
inline constexpr float kBarEdge = 2.0f;   // the line at a repeat's tip
inline constexpr float kBarLeast = 1.5f;  // the shortest a repeat's bar is drawn
inline constexpr float kBarShare = 0.3f;  // a repeat's width of the shortest gap between repeats
inline constexpr float kBarNarrowest = 2.5f;
inline constexpr float kBarWidest = 14.0f;
inline constexpr float kDryShare = 0.7f;  // the dry impulse's width of a repeat's
inline constexpr float kHaloPerWobble = 10.0f;
inline constexpr float kInputMeterRight = 24.0f;  // meters from the graph's right
inline constexpr float kWetMeterRight = 15.0f;
inline constexpr float kMeterWidth = 6.0f;
inline constexpr float kSideLabelDrop = 6.0f;  // L and R inside the plot's top and bottom
inline constexpr float kCaptionLeft = 11.0f;   // the knob row's caption
inline constexpr float kCaptionDrop = 7.0f;
inline constexpr float kPickerInset = 10.0f;
inline constexpr float kPickerTop = 16.0f;
inline constexpr float kPickerBottom = 8.0f;
inline constexpr float kWidePickerShare = 0.36f;
inline constexpr float kNarrowPickerShare = 0.44f;
inline constexpr float kPickerMost = 330.0f;
inline constexpr float kPickerGap = 10.0f;    // the picker to the knobs
inline constexpr float kKnobSpacing = 90.0f;  // most room between knob centres, past a knob
inline constexpr float kKnobDrop = 6.0f;      // the row's top to its knobs
inline constexpr float kSmallSpacing = 70.0f;

}  // namespace vq::space_style::delay

namespace vq::space_style::reverb {

inline constexpr uint32_t kAccent = 0xffd87b9a;
inline constexpr uint32_t kHigh = 0xffc8b34f;
inline constexpr uint32_t kGrid = 0xff201c1a;
inline constexpr uint32_t kDry = 0xffe1dcd9;
inline constexpr uint32_t kBracket = 0xffa9a09a;
inline constexpr uint32_t kGrey = 0xff7f756e;
inline constexpr uint32_t kMovement = 0x59595959;
inline constexpr uint32_t kDotFill = 0xff100e0d;
inline constexpr uint32_t kDotRing = 0xffffffff;

inline constexpr float kPlotLeft = 10.0f;
inline constexpr float kPlotRight = 34.0f;
inline constexpr float kPlotGap = 10.0f;  // the strip to the plot
inline constexpr float kShortPlotGap = 6.0f;
inline constexpr float kEarlyWidth = 2.0f;
inline constexpr float kHighWidth = 1.5f;
inline constexpr float kLowWidth = 2.0f;
inline constexpr float kDryWidth = 2.0f;
inline constexpr float kBracketRise = 6.0f;  // the pre-delay bracket above the plot's bottom
inline constexpr float kBracketTick = 3.0f;  // its end tick each way
inline constexpr float kMeterLeft = 26.0f;   // the wet meter from the graph's right
inline constexpr float kMeterRight = 20.0f;
inline constexpr float kMovementSwing = 3.0f;
inline constexpr float kMovementWidth = 1.0f;
inline constexpr float kDotRadius = 4.5f;
inline constexpr int kDotSegments = 24;
inline constexpr float kDotOutline = 2.0f;
inline constexpr float kLevelInset = 2.0f;  // the level figures left of the plot's right
inline constexpr float kLevelRise = 6.5f;
inline constexpr float kShortGap = 10.0f;  // short graph: the lows readout left of the highs
inline constexpr float kWidePickerShare = 0.34f;
inline constexpr float kNarrowPickerShare = 0.40f;
inline constexpr float kPickerMost = 300.0f;
inline constexpr float kKnobRoom = 20.0f;     // the knob row's width kept from the knobs
inline constexpr float kKnobSpacing = 90.0f;  // most room between knob centres, past a knob
inline constexpr float kKnobDrop = 6.0f;
inline constexpr float kKnobInset = 10.0f;
inline constexpr float kCaptionLeft = 21.0f;  // the picker's caption past the knobs
inline constexpr float kCaptionDrop = 7.0f;
inline constexpr float kPickerLeft = 20.0f;
inline constexpr float kPickerTop = 16.0f;
inline constexpr float kPickerRight = 10.0f;
inline constexpr float kPickerBottom = 8.0f;
inline constexpr float kShortLabelsBelow = 78.0f;  // a knob slot narrower than this takes the short labels
inline constexpr float kSmallSpacing = 70.0f;

}  // namespace vq::space_style::reverb
