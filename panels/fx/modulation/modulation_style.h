// The modulation panels' colours and layout figures (chorus, the LFO views, phaser, flanger and tremolo),
// one namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::modulation_style::chorus {

inline constexpr uint32_t kAccent = 0xffef8d5b;
inline constexpr uint32_t kRight = 0xffc8b34f;
inline constexpr uint32_t kRightBand = 0x14100e06;
inline constexpr uint32_t kGrid = 0xff201c1a;
inline constexpr uint32_t kRule = 0xff2d2825;
inline constexpr uint32_t kLabel = 0xff7f756e;
inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr uint32_t kDisc = 0xff100e0d;
inline constexpr uint32_t kLeftBandAlpha = 30;  // between the left delay and its centre

inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kRounding = 4.0f;
inline constexpr float kHeaderRuleAt = 20.5f;  // the graph's header rule, from its top
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kPlotLeft = 52.0f;  // the plot inside the graph: room for the ms labels
inline constexpr float kPlotTop = 34.0f;
inline constexpr float kPlotRight = 12.0f;
inline constexpr float kPlotBottom = 14.0f;
inline constexpr float kLabelSize = 8.5f;
inline constexpr float kLabelInset = 6.0f;
inline constexpr float kLabelRise = 6.5f;
inline constexpr float kCentreWidth = 1.0f;  // the dashed centre delay
inline constexpr float kCentreDash = 4.0f;
inline constexpr float kCentreDashGap = 3.0f;
inline constexpr float kLeftWidth = 2.0f;
inline constexpr float kRightWidth = 1.5f;
inline constexpr float kDiscRadius = 4.5f;  // the live phase on each channel's curve
inline constexpr int kDiscSegments = 24;
inline constexpr float kDiscOutline = 2.0f;

}  // namespace vq::modulation_style::chorus

namespace vq::modulation_style::mod_helpers {

inline constexpr uint32_t kGrid = 0xff201c1a;
inline constexpr uint32_t kMidLine = 0xff2d2825;
inline constexpr uint32_t kRight = 0xffc8b34f;
inline constexpr uint32_t kRightCurve = 0xe5b4a147;
inline constexpr uint32_t kLabel = 0xff7f756e;
inline constexpr uint32_t kMarkerLine = 0x1e1e1e1e;
inline constexpr uint32_t kDisc = 0xff100e0d;
inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr float kFillTopAlpha = 40.0f;  // under the curve, of 255
inline constexpr float kFillBottomAlpha = 5.0f;

inline constexpr float kRounding = 4.0f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kPlotLeft = 48.0f;  // the plot inside the view: room for the value labels
inline constexpr float kPlotTop = 32.0f;
inline constexpr float kPlotInset = 12.0f;
inline constexpr float kLabelSpacing = 13.0f;  // least height between two value labels
inline constexpr float kLabelSize = 8.5f;
inline constexpr float kLabelInset = 6.0f;
inline constexpr float kLabelRise = 6.5f;
inline constexpr float kLinesAbove = 6.0f;  // the phase lines reach above the plot
inline constexpr float kCurveWidth = 2.0f;
inline constexpr float kRightCurveWidth = 1.5f;
inline constexpr float kDiscRadius = 5.0f;  // the live phase on each channel's curve
inline constexpr int kDiscSegments = 24;
inline constexpr float kDiscOutline = 2.0f;
inline constexpr float kPickerWideShare = 0.36f;  // the note picker, by share of the knob card
inline constexpr float kPickerNarrowShare = 0.44f;
inline constexpr float kPickerMost = 330.0f;
inline constexpr float kPickerInset = 10.0f;
inline constexpr float kPickerTop = 16.0f;
inline constexpr float kPickerBottomRise = 8.0f;
inline constexpr float kPickerGap = 10.0f;  // the picker to the knobs
inline constexpr float kSyncCaptionLeft = 11.0f;
inline constexpr float kSyncCaptionMiddle = 7.0f;
inline constexpr float kKnobSpacing = 90.0f;     // most room between knob centres, past a knob
inline constexpr float kControlSpacing = 70.0f;  // the same in the control card
inline constexpr float kKnobDrop = 6.0f;
inline constexpr float kLfoLeft = 10.0f;  // the LFO view in the control card
inline constexpr float kLfoInset = 6.0f;

}  // namespace vq::modulation_style::mod_helpers

namespace vq::modulation_style::mod_panels {

inline constexpr uint32_t kRight = 0xffc8b34f;
inline constexpr uint32_t kPhaserAccent = 0xff94b857;
inline constexpr uint32_t kFlangerAccent = 0xffc08ad9;
inline constexpr uint32_t kTremoloAccent = 0xff6a6ad4;

// The control card's share left of its knobs for the LFO view or the mode choices.
inline constexpr float kPhaserLfoShare = 0.0f;
inline constexpr float kFlangerLfoShare = 0.4f;
inline constexpr float kTremoloLfoShare = 0.58f;
inline constexpr float kZeroLineWidth = 1.0f;  // the flanger's through-zero line
inline constexpr float kZeroDash = 4.0f;
inline constexpr float kZeroDashGap = 3.0f;
inline constexpr float kModeMostWidth = 150.0f;  // the flanger's through-zero switch
inline constexpr float kModeHalfHeight = 11.0f;
inline constexpr float kModeCaptionDrop = 21.0f;
inline constexpr float kChoiceRowsRoom = 6.0f;  // the tremolo's two choice rows: the height they leave
inline constexpr float kChoiceRowMost = 20.0f;
inline constexpr float kChoiceRowGap = 5.0f;

}  // namespace vq::modulation_style::mod_panels
