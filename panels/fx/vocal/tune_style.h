// The tune panels' colours and layout figures: the accent, then one namespace per piece (the pitch view,
// the tune panel).
#pragma once

#include <cstdint>

namespace vq::tune_style {

inline constexpr uint32_t kAccent = 0xff45a5e3;

}  // namespace vq::tune_style

namespace vq::tune_style::pitch_view {

inline constexpr uint32_t kSung = 0xffa3948a;
inline constexpr uint32_t kRule = 0xff2d2825;
inline constexpr uint32_t kGrid = 0xff201c1a;
inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kBackground = 0xff100e0d;  // the header, and the lanes of notes that are off
inline constexpr uint32_t kBypassLane = 0xff161312;
inline constexpr uint32_t kLane = 0xff1c1816;
inline constexpr uint32_t kSharpKey = 0xff191615;
inline constexpr uint32_t kNaturalKey = 0xff322d2a;
inline constexpr uint32_t kLaneLabel = 0xffa8a09a;
inline constexpr uint32_t kTargetBox = 0x2109151d;
inline constexpr uint32_t kTargetLine = 0x59183a4f;
inline constexpr uint32_t kCorrection = 0x38101731;  // between the sung and tuned lines
inline constexpr uint32_t kLive = 0xff8ab958;
inline constexpr uint32_t kInTune = 0xff8ab958;
inline constexpr uint32_t kNearlyInTune = 0xff4ac2d8;
inline constexpr uint32_t kOutOfTune = 0xff4a6ae0;

inline constexpr float kLineWidth = 1.0f;

inline constexpr float kDisplayFrom = 30.0f;    // text sizes above this take the display face
inline constexpr float kHeadingFrom = 13.0f;    // and above this the heading face
inline constexpr float kWideKeyColumn = 38.0f;  // the key column's width
inline constexpr float kNarrowKeyColumn = 30.0f;
inline constexpr float kClipInset = 1.0f;  // drawing stays inside the graph's frame
inline constexpr float kHeaderHeight = 20.0f;
inline constexpr float kRuleY = 20.5f;
inline constexpr float kPlotTop = 21.0f;
inline constexpr float kLaneFontShare = 0.72f;  // a lane label's size of the lane's height
inline constexpr float kLaneFontLeast = 8.5f;
inline constexpr float kLaneFontMost = 9.5f;
inline constexpr float kHatchStep = 9.0f;       // the stripes of a bypassed lane
inline constexpr float kHatchStart = 1.0f;      // past the lanes' left edge
inline constexpr float kKeyGap = 2.0f;          // the key column's keys end short of the lanes
inline constexpr float kLabelLaneLeast = 9.0f;  // lanes lower than this go unlabelled
inline constexpr float kLabelTop = 26.0f;       // no label above this, below the graph's top
inline constexpr float kLabelInset = 5.0f;
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 3.0f;
inline constexpr float kScaleRise = 6.0f;
inline constexpr float kTargetLeast = 1.0f;  // narrowest target box
inline constexpr float kTargetGap = 1.0f;    // between the boxes of neighbouring notes
inline constexpr float kSungWidth = 1.2f;
inline constexpr float kWideTunedWidth = 2.2f;
inline constexpr float kNarrowTunedWidth = 1.8f;
inline constexpr float kDotInset = 3.0f;  // the newest tuned pitch's dot from the plot's right
inline constexpr float kDotRadius = 4.0f;
inline constexpr float kRingRadius = 6.5f;
inline constexpr float kRingWidth = 1.0f;
inline constexpr float kCaptionInset = 8.0f;
inline constexpr float kCaptionDrop = 10.0f;
inline constexpr float kSwatchLeft = 11.0f;  // a legend swatch left of its text
inline constexpr float kSwatchRight = 4.0f;
inline constexpr float kSwatchTop = 8.0f;
inline constexpr float kSwatchBottom = 12.0f;
inline constexpr float kSwatchRounding = 1.0f;
inline constexpr float kLegendStep = 20.0f;  // a legend entry's text to the next entry
inline constexpr float kModeSize = 9.0f;
inline constexpr float kNoteShare = 0.4f;  // the note name's most of the readout's height and width
inline constexpr float kNoteLeast = 34.0f;
inline constexpr float kNoteMost = 120.0f;
inline constexpr float kNoteAt = 0.36f;      // the note name's centre down the readout, under the header
inline constexpr float kCentsShare = 0.36f;  // the cents text's size of the note name's
inline constexpr float kCentsLeast = 15.0f;
inline constexpr float kCentsMost = 40.0f;
inline constexpr float kCentsBelow = 0.62f;  // the cents text below the note, in note sizes
inline constexpr float kCentsHalf = 0.4f;    // and in its own
inline constexpr float kMeterInset = 10.0f;
inline constexpr float kMeterTop = 26.0f;  // above the readout's bottom
inline constexpr float kMeterBottom = 18.0f;
inline constexpr float kMeterLabelRise = 10.0f;
inline constexpr float kMovedSize = 8.5f;
inline constexpr float kNoPitchSize = 10.0f;
inline constexpr float kNoPitchRise = 18.0f;

}  // namespace vq::tune_style::pitch_view

namespace vq::tune_style::panel {

inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kSharpKey = 0xff201c1a;
inline constexpr uint32_t kNaturalKey = 0xff332e2a;
inline constexpr uint32_t kOffKey = 0xff100e0d;
inline constexpr uint32_t kHatch = 0x7f3f3a37;
inline constexpr uint32_t kOutline = 0xff0c0b0a;
inline constexpr uint32_t kBypassText = 0xffa9a09a;
inline constexpr uint32_t kOffText = 0xff7f756e;
inline constexpr uint32_t kSungMark = 0xffa3948a;
inline constexpr uint32_t kMidiMark = 0xffc8b34f;
inline constexpr uint32_t kHardTuneAccent = 0xff4a6ae0;
inline constexpr uint32_t kMidiAccent = 0xffc8b34f;
inline constexpr uint32_t kModeAccent = 0xff8ab958;
inline constexpr uint32_t kStrip = 0xff272320;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 46.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideStripExtra = 40.0f;  // wide: the strip's room for the fields
inline constexpr float kWideKeys = 44.0f;        // the key row's height
inline constexpr float kNarrowKeys = 30.0f;
inline constexpr float kWideSwitch = 108.0f;
inline constexpr float kNarrowSwitch = 60.0f;
inline constexpr float kUnitRoom = 20.0f;  // the control row's width kept from its units
inline constexpr float kWideUnits = 10.0f;
inline constexpr float kNarrowUnits = 9.2f;
inline constexpr float kStripExtra = 34.0f;  // the knob strip's height past a knob
inline constexpr float kStripPad = 12.0f;
inline constexpr float kGap = 6.0f;  // between the rows, and the graph to the readout
inline constexpr float kControlHeight = 22.0f;
inline constexpr float kReadoutShare = 0.26f;
inline constexpr float kReadoutLeast = 210.0f;
inline constexpr float kReadoutMost = 300.0f;
inline constexpr float kNarrowReadout = 124.0f;
inline constexpr float kKeyGap = 3.0f;  // between note keys
inline constexpr float kKeyRounding = 3.0f;
inline constexpr float kHatchStep = 7.0f;  // the stripes of a bypassed key
inline constexpr float kHatchWidth = 1.0f;
inline constexpr float kTargetOutline = 2.0f;
inline constexpr float kWideNoteSize = 12.5f;
inline constexpr float kWideNoteRise = 5.0f;  // the note name above the key's centre
inline constexpr float kWordRise = 9.0f;      // the state word above the key's bottom
inline constexpr float kNarrowNoteSize = 10.5f;
inline constexpr float kRootDotRise = 4.5f;
inline constexpr float kRootDot = 1.5f;
inline constexpr float kMarkInset = 3.0f;  // the sung and MIDI marks inside a key
inline constexpr float kMarkNear = 2.0f;   // from the key's edge
inline constexpr float kMarkFar = 4.5f;
inline constexpr float kMarkRounding = 1.0f;
inline constexpr float kSwitchGap = 9.0f;      // the keys to the switches
inline constexpr float kSwitchSpacing = 3.0f;  // between the two switches
inline constexpr float kControlGap = 5.0f;
inline constexpr float kModeUnits = 2.0f;  // control widths in units
inline constexpr float kKeyUnits = 1.2f;
inline constexpr float kWideScaleUnits = 2.6f;
inline constexpr float kNarrowScaleUnits = 2.2f;
inline constexpr float kFollowUnits = 1.8f;
inline constexpr float kWideVoiceUnits = 2.4f;
inline constexpr float kNarrowVoiceUnits = 2.0f;
inline constexpr float kRounding = 4.0f;
inline constexpr float kKnobSpacing = 96.0f;  // most room between knob centres, past a knob
inline constexpr float kKnobTop = 10.0f;
inline constexpr float kFieldsInset = 12.0f;
inline constexpr float kFieldUnits = 12.4f;  // the field row's width in field widths
inline constexpr float kFieldTop = 42.0f;    // above the strip's bottom
inline constexpr float kFieldBottom = 10.0f;
inline constexpr float kFieldGap = 6.0f;
inline constexpr float kToggleTop = 30.0f;
inline constexpr float kToggleUnits = 1.4f;
// Narrow: the eleven fields and the toggle in two rows of six, so that no caption runs into the next.
inline constexpr int kNarrowFieldsPerRow = 6;
inline constexpr float kNarrowFieldPitch = 36.0f;                                // from one row to the next
inline constexpr float kNarrowStripExtra = kWideStripExtra + kNarrowFieldPitch;  // the strip's room for them

}  // namespace vq::tune_style::panel
