// The colour panels' colours and layout figures, one namespace per panel or shared piece (amp, card rows,
// bass enhancer, retro, retro pictures, saturator, tube EQ, curve handle, common pieces).
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::colour_style::amp {

inline constexpr uint32_t kStageBox = 0x72171513;
inline constexpr uint32_t kAxis = 0xff2d2825;
inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kGridLine = 0xff201c1a;
inline constexpr uint32_t kSpectrumTop = 0x28151311;
inline constexpr uint32_t kSpectrumBottom = 0x05030202;
inline constexpr uint32_t kSpectrumLine = 0x7f433c37;
inline constexpr uint32_t kToneStackUnderCab = 0xe5b4a147;
inline constexpr uint32_t kToneStackEntry = 0xffc8b34f;

inline constexpr float kStagesShare = 0.36f;  // the stage pictures' most of the graph width
inline constexpr float kGraphGap = 8.0f;      // stage pictures to the tone graph
inline constexpr float kRowTop = 8.0f;        // card top to the knob row's top
inline constexpr float kControlsInset = 12.0f;
inline constexpr float kSegmentAbove = 9.0f;  // the model selector about the row's centre
inline constexpr float kSegmentBelow = 13.0f;
inline constexpr float kModelRight = 242.0f;
inline constexpr float kCabTop = 18.0f;  // the cabinet toggle below the row's centre
inline constexpr float kCabBottom = 36.0f;
inline constexpr float kCabRight = 98.0f;
inline constexpr float kModelCaptionLeft = 108.0f;
inline constexpr float kModelCaptionDrop = 27.0f;
inline constexpr float kKnobsFrom = 254.0f;  // wide: the knobs start past the selector
inline constexpr float kNarrowModelLeft =
    8.0f;  // narrow: selector and toggle on one line, from the row's left
inline constexpr float kNarrowModelRight = 178.0f;
inline constexpr float kNarrowCabLeft = 184.0f;
inline constexpr float kNarrowCabRight = 224.0f;
inline constexpr float kNarrowRowHalf = 9.0f;  // their half height about the row's centre
inline constexpr float kKnobSpacing = 62.0f;   // most room between knob centres, past a knob
inline constexpr float kKnobDrop = 2.0f;

inline constexpr float kStageCurveAlpha = 0.6f;   // a stage's whole curve, by share of the accent
inline constexpr float kDrivenLift = 0.3f;        // the driven stretch, lighter than the accent
inline constexpr float kCabFillTopAlpha = 0.14f;  // under the response through the cabinet
inline constexpr float kCabFillBottomAlpha = 0.02f;

inline constexpr float kLineWidth = 1.0f;
inline constexpr float kStagesHeader = 26.0f;  // the stage area's height the boxes leave: header
inline constexpr float kStagesFoot = 8.0f;     // and foot
inline constexpr float kStagesTop = 24.0f;     // the first box, from the area's top
inline constexpr float kStageGap = 6.0f;
inline constexpr float kStageInset = 8.0f;
inline constexpr float kStageRounding = 3.0f;
inline constexpr float kStageCurveInsetX = 6.0f;
inline constexpr float kStageCurveInsetY = 5.0f;
inline constexpr float kStageAxisReach = 1.1f;  // the vertical axis past full scale
inline constexpr float kStageCurveClip = 1.1f;  // a stage's most output, in full scales
inline constexpr float kStageCurveWidth = 1.5f;
inline constexpr float kDrivenWidth = 2.5f;
inline constexpr float kStageCaptionInset = 14.0f;
inline constexpr float kStageCaptionDrop = 8.0f;
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 5.0f;
inline constexpr float kScaleRise = 6.5f;
inline constexpr float kSpectrumWidth = 1.0f;
inline constexpr float kZeroAt = 0.42f;        // the tone graph's 0 dB line, by share of its height
inline constexpr float kResponseScale = 0.4f;  // the height 24 dB take, by share of the graph's
inline constexpr float kResponseWidth = 2.0f;
inline constexpr float kUnderCabWidth = 1.2f;  // the bare tone stack under the response through the cabinet

}  // namespace vq::colour_style::amp

// The rows of knobs on the knob card under a colour panel's graph (the card's width rule and frame are the
// shared knob card's).
namespace vq::colour_style::card_rows {

inline constexpr float kRowExtra = 34.0f;  // a row's height past a knob
inline constexpr float kRowPad = 7.0f;     // more height per row when there are two
inline constexpr float kRowsPad = 8.0f;    // the card's height past its rows

}  // namespace vq::colour_style::card_rows

namespace vq::colour_style::bassenh {

inline constexpr uint32_t kBass = 0xffd87b9a;
inline constexpr uint32_t kHarm = 0xff45a5e3;
inline constexpr uint32_t kGrey = 0xff7f756e;
inline constexpr uint32_t kOutputTrace = 0xffc8b34f;
inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr uint32_t kEdge = 0xff0c0b0a;
inline constexpr uint32_t kRule = 0xff2d2825;
inline constexpr uint32_t kTagFill = 0xff332e2a;
inline constexpr uint32_t kTagText = 0xffe1dcd9;
inline constexpr uint32_t kMeterText = 0xffa9a09a;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kCardExtra = 42.0f;  // the knob card's height past a knob
inline constexpr float kCardGap = 8.0f;     // the graph to the card
inline constexpr float kCardTop = 8.0f;     // card top to the knob row's top
inline constexpr float kGraphEndBeforeRight = 48.0f;
inline constexpr float kColumnWidth = 40.0f;  // the ADDED meter column
inline constexpr float kGraphHeader = 21.0f;  // the graph's header, above its plot
inline constexpr float kRounding = 4.0f;
inline constexpr float kHarmonicsAt = 0.16f;  // the big knob, by share of the card's width
inline constexpr float kHarmonicsDrop = 0.5f;
inline constexpr float kHarmonicsLift = 2.0f;
inline constexpr float kHarmonicsScale = 1.2f;  // by share of a base knob
inline constexpr float kGroupFrom = 0.32f;      // the other three knobs start here, by share of the width
inline constexpr float kGroupScale = 0.9f;
inline constexpr float kGroupDrop = 0.45f;
inline constexpr float kGroupNudge = 2.0f;

inline constexpr uint32_t kCrossoverHot = 0xffffffff;  // the crossover line dragged or hovered
inline constexpr uint32_t kBelowAlpha = 20;            // the band below the crossover
inline constexpr uint32_t kSpectrumTopAlpha = 35;
inline constexpr uint32_t kSpectrumBottomAlpha = 2;
inline constexpr uint32_t kSpectrumLineAlpha = 153;
inline constexpr uint32_t kBarAlpha = 114;  // a harmonic's bar

inline constexpr float kHeaderRuleAt = 20.5f;  // the graph's header rule, from its top
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kSmallSize = 8.5f;      // the frequency scale, the crossover tag and the meter figure
inline constexpr float kPhoneLineTop = 18.0f;  // the phone speakers' dashed line, from the plot's top
inline constexpr float kPhoneLineBottomRise = 16.0f;
inline constexpr float kPhoneLineWidth = 1.0f;
inline constexpr float kPhoneDash = 3.0f;
inline constexpr float kPhoneDashGap = 3.0f;
inline constexpr float kPhoneCaptionInset = 5.0f;
inline constexpr float kPhoneCaptionDrop = 12.0f;
inline constexpr float kSpectrumWidth = 1.0f;
inline constexpr float kBarsFootRise = 16.0f;  // the harmonics' bars stand on this line above the bottom
inline constexpr float kBarsHeadroom = 22.0f;  // the plot's height the tallest bar leaves
inline constexpr float kBarHalf = 5.0f;
inline constexpr float kBarRounding = 2.0f;
inline constexpr float kBarLabelRise = 9.0f;     // a bar's label above its top
inline constexpr float kBarLabelLowest = 28.0f;  // and at least this far below the plot's top
inline constexpr float kCrossoverGrab = 6.0f;    // half width of the crossover line's handle
inline constexpr float kCrossoverHalf = 0.75f;
inline constexpr float kCrossoverHotHalf = 1.0f;
inline constexpr float kTagHalfWidth = 28.0f;  // the crossover's frequency tag
inline constexpr float kTagTopRise = 35.5f;
inline constexpr float kTagBottomRise = 20.5f;
inline constexpr float kTagRounding = 3.0f;
inline constexpr float kTitleInset = 8.0f;
inline constexpr float kTitleDrop = 10.0f;
inline constexpr float kTitleGap = 14.0f;  // the title to the legend
inline constexpr float kCaptionSize = 9.5f;
inline constexpr float kLegendGap = 12.0f;
inline constexpr float kMeterHalf = 6.0f;  // the ADDED meter's bar
inline constexpr float kMeterTop = 22.0f;
inline constexpr float kMeterBottomRise = 20.0f;
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kMeterFillHalf = 5.0f;
inline constexpr float kMeterFillBottomRise = 21.0f;
inline constexpr float kMeterFillRounding = 1.0f;
inline constexpr float kFootRise = 9.0f;  // the meter's figure above the bottom

}  // namespace vq::colour_style::bassenh

namespace vq::colour_style::retro {

inline constexpr uint32_t kStripFill = 0xff272320;
inline constexpr uint32_t kOutline = 0xff0c0b0a;
inline constexpr uint32_t kColumnFill = 0xff100e0d;
inline constexpr uint32_t kOuterRing = 0xff2e2926;
inline constexpr uint32_t kInactiveTitle = 0xffa9a09a;
inline constexpr uint32_t kInactiveBase = 0xff7f756e;
inline constexpr uint32_t kGreyKnob = 0xffa9a09a;
inline constexpr uint32_t kWarmKnob = 0xff45a5e3;
inline constexpr uint32_t kNoiseAccent = 0xffc08ad9;  // the six columns' accents
inline constexpr uint32_t kWobbleAccent = 0xffef8d5b;
inline constexpr uint32_t kDistortAccent = 0xff6a6ad4;
inline constexpr uint32_t kDigitalAccent = 0xffc8b34f;
inline constexpr uint32_t kSpaceAccent = 0xffd87b9a;
inline constexpr uint32_t kMagneticAccent = 0xff45a5e3;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kStripExtra = 42.0f;  // the knob strip's height past a knob
inline constexpr float kStripGap = 8.0f;     // the columns to the strip
inline constexpr float kStripTop = 8.0f;     // strip top to the knob row's top
inline constexpr float kColumnGap = 6.0f;
inline constexpr float kColumnGaps = 5.0f * kColumnGap;  // the five gaps between the six columns
inline constexpr float kWellTop = 24.0f;                 // a column's picture well, below the column's top
inline constexpr float kWellAboveKnob = 40.0f;           // and its bottom above the column's knob
inline constexpr float kColumnKnobShare = 0.42f;         // a column's knob at most this share of its width
inline constexpr float kColumnKnobLift =
    30.0f;  // column knob centre above the column bottom, past half a knob
inline constexpr float kRounding = 4.0f;
inline constexpr float kOuterRounding = 5.0f;
inline constexpr float kActiveBar = 3.0f;  // an active column's accent bar along its top
inline constexpr float kTitleInset = 8.0f;
inline constexpr float kTitleDrop = 13.0f;
inline constexpr float kLeastWell = 12.0f;  // a picture well lower than this is not drawn
inline constexpr float kPictureInset = 6.0f;
inline constexpr float kNoiseBoxLeft = 10.0f;  // the noise type selector in the strip
inline constexpr float kNoiseBoxRight = 106.0f;
inline constexpr float kNoiseBoxAbove = 9.0f;
inline constexpr float kNoiseBoxBelow = 13.0f;
inline constexpr float kNoiseCaptionLeft = 11.0f;
inline constexpr float kNoiseCaptionRise = 8.0f;
inline constexpr float kStripKnobsLeft = 114.0f;  // the strip's seven knobs start past the selector
inline constexpr float kStripKnobDrop = 0.4f;     // strip knob centre below the row's top, by share of a knob
inline constexpr float kStripKnobNudge = 2.0f;
inline constexpr float kStripKnobScale = 0.8f;  // strip knobs by share of the column knob size

}  // namespace vq::colour_style::retro

namespace vq::colour_style::retro_pictures {

inline constexpr uint32_t kNeutralLine = 0xff2d2825;
inline constexpr uint32_t kWellFill = 0x990d0b0b;
inline constexpr uint32_t kDropout = 0xff4a6ae0;
inline constexpr uint32_t kReadout = 0xffa9a09a;
inline constexpr uint32_t kGrey = 0xff7f756e;
inline constexpr uint32_t kActiveAlpha = 242;  // a picture's line in an active column
inline constexpr uint32_t kIdleAlpha = 127;
inline constexpr uint32_t kNoiseActiveAlpha = 229;
inline constexpr uint32_t kNoiseIdleAlpha = 102;
inline constexpr uint32_t kFirstEchoAlpha = 229;  // the room's first bar; the later ones fainter
inline constexpr uint32_t kEchoAlpha = 140;

inline constexpr float kReadoutSize = 8.5f;
inline constexpr float kReadoutInset = 3.0f;  // a readout from the well's side
inline constexpr float kReadoutDrop = 7.0f;   // and from its top or bottom
inline constexpr float kTraceReach = 0.45f;   // a trace's most swing, by share of the well's height
inline constexpr float kCurveReachX = 0.45f;  // the drive curve's half width, by share of the well's
inline constexpr float kCurveReachY = 0.42f;
inline constexpr float kWellRounding = 2.0f;
inline constexpr float kNoiseWidth = 1.0f;
inline constexpr float kTraceWidth = 1.5f;
inline constexpr float kLampInset = 10.0f;  // the noise column's live lamp, from the column's right
inline constexpr float kLampDrop = 13.0f;
inline constexpr float kLampRadius = 3.5f;
inline constexpr float kDecayHeadroom = 6.0f;  // the room's bars leave this much of the well
inline constexpr float kDecayBarGap = 1.0f;
inline constexpr float kDecayFoot = 2.0f;
inline constexpr float kBarRounding = 1.0f;
inline constexpr float kDropoutLeft = 6.0f;  // the tape's dropout bar, from the well's right
inline constexpr float kDropoutRight = 2.0f;
inline constexpr float kDropoutTop = 2.0f;
inline constexpr float kDropoutRoom = 4.0f;  // the well's height the bar leaves at its ends

}  // namespace vq::colour_style::retro_pictures

namespace vq::colour_style::saturator {

inline constexpr uint32_t kAccent = 0xff6a6ad4;
inline constexpr uint32_t kStripFill = 0xff272320;
inline constexpr uint32_t kEdge = 0xff0c0b0a;
inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr uint32_t kGridLine = 0xff201c1a;
inline constexpr uint32_t kAxis = 0xff2d2825;
inline constexpr uint32_t kDiagonal = 0xff453e3a;
inline constexpr uint32_t kSeparator = 0xff35302c;
inline constexpr uint32_t kCaption = 0xff7f756e;
inline constexpr uint32_t kValue = 0xffa9a09a;
inline constexpr uint32_t kEven = 0xffc8b34f;
inline constexpr uint32_t kFundamental = 0xffa9a09a;
inline constexpr uint32_t kAutoGain = 0xff8ab958;
inline constexpr uint32_t kPunish = 0xff4045e0;
inline constexpr uint32_t kReference = 0xe56c615a;  // rgb(100, 108, 120) faded to 229
inline constexpr uint32_t kZoneClean = 0xff94b857;  // the DRIVE column's four zones
inline constexpr uint32_t kZoneWarm = 0xff45a5e3;
inline constexpr uint32_t kZoneDriven = 0xff6a6ad4;
inline constexpr uint32_t kZoneCrushed = 0xff4045e0;
inline constexpr uint32_t kSpanShadow = 0x23232323;  // under the live input's span on the curve
inline constexpr uint32_t kSpan = 0xffffffff;
inline constexpr uint32_t kBandAlpha = 45;      // the band between the curve and the diagonal
inline constexpr uint32_t kWaveBandAlpha = 56;  // the band between the sine and its shaped copy
inline constexpr uint32_t kZoneAlpha = 40;      // a zone's unlit part of the DRIVE bar

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kStripExtra = 42.0f;    // the control strip's height past a knob
inline constexpr float kHeaderHeight = 34.0f;  // the top row and its gap, above the pictures
inline constexpr float kStripGap = 8.0f;       // the pictures to the strip
inline constexpr float kCurveShare = 0.42f;    // the transfer curve's most of the width
inline constexpr float kRounding = 4.0f;
inline constexpr float kHeaderRow = 26.0f;  // the top row's height
inline constexpr float kModesEndBeforeRight = 230.0f;
inline constexpr float kModesMostWidth = 560.0f;
inline constexpr float kHeaderGap = 6.0f;  // between the top row's controls
inline constexpr float kClassicWidth = 76.0f;
inline constexpr float kAutoGainWidth = 80.0f;
inline constexpr float kOversampleEnd = 62.0f;  // the oversampling choice's right, past AUTO GAIN
inline constexpr float kCurveDrop = 6.0f;       // the curve's centre below the well's middle
inline constexpr float kCurveInsetX = 12.0f;
inline constexpr float kCurveInsetY = 14.0f;
inline constexpr float kCurveClip = 1.25f;  // the curve's most output, in full scales
inline constexpr float kAxisReach = 1.2f;   // grid lines and axes past full scale
inline constexpr float kDiagonalWidth = 1.0f;
inline constexpr float kCurveWidth = 2.2f;
inline constexpr float kSpanShadowWidth = 7.0f;
inline constexpr float kSpanWidth = 3.0f;
inline constexpr float kTitleInset = 8.0f;
inline constexpr float kTitleDrop = 10.0f;
inline constexpr float kTitleGap = 14.0f;  // least room between a title and the text at its right
inline constexpr float kReadoutSize = 9.0f;
inline constexpr float kSmallSize = 8.5f;  // the column's readout and the harmonics' figures
inline constexpr float kBarTop = 24.0f;    // the DRIVE bar, from the well's top
inline constexpr float kBarBottomRise = 34.0f;
inline constexpr float kBarHalf = 7.0f;
inline constexpr float kLevelHalf = 6.0f;  // the lit level inside the bar
inline constexpr float kMarkHalf = 11.0f;  // the 0 dB mark across the bar
inline constexpr float kBarRounding = 2.0f;
inline constexpr float kZoneCaptionRise = 22.0f;
inline constexpr float kFootRise = 9.0f;  // a well's bottom line of text, above its bottom
inline constexpr float kSineGap = 4.0f;   // the sine's well to the harmonics' well, halved
inline constexpr float kSineDrop = 8.0f;
inline constexpr float kSineInset = 16.0f;
inline constexpr float kSineClip = 1.6f;  // the shaped sine's most, in full scales
inline constexpr float kReferenceWidth = 1.0f;
inline constexpr float kWaveWidth = 2.0f;
inline constexpr float kHarmonicsTop = 26.0f;  // the bars' 0 dB, from the well's top
inline constexpr float kHarmonicsBottomRise = 18.0f;
inline constexpr float kGridWidth = 1.0f;
inline constexpr float kScaleInset = 5.0f;
inline constexpr float kScaleRise = 6.5f;
inline constexpr float kBarsLeft = 14.0f;
inline constexpr float kBarsEndBeforeRight = 34.0f;
inline constexpr float kHarmonicShare = 0.28f;  // a bar's half width by share of its slot
inline constexpr float kHarmonicMostHalf = 11.0f;
inline constexpr float kHarmonicRounding = 2.0f;
inline constexpr float kDriveLeft = 24.0f;  // the big DRIVE knob in the strip
inline constexpr float kDriveCentreAt = 0.65f;
inline constexpr float kDriveScale = 1.3f;  // by share of a base knob
inline constexpr float kDriveTop = 6.0f;
inline constexpr float kPunishGap = 18.0f;  // the DRIVE knob to PUNISH
inline constexpr float kPunishTop = 8.0f;
inline constexpr float kPunishHalfHeight = 11.0f;
inline constexpr float kPunishWidth = 80.0f;
inline constexpr float kSeparatorGap = 12.0f;
inline constexpr float kSeparatorInset = 8.0f;
inline constexpr float kToneKnobsGap = 18.0f;  // PUNISH to the tone and level knobs
inline constexpr float kToneKnobScale = 0.85f;
inline constexpr float kToneKnobDrop = 0.425f;  // knob centre below the row's top, by share of a knob
inline constexpr float kToneKnobTop = 10.0f;
inline constexpr float kDriveGap = 8.0f;       // the transfer curve to the DRIVE column
inline constexpr float kDriveRight = 58.0f;    // the column's right, past the curve
inline constexpr float kPicturesLeft = 66.0f;  // the sine and its harmonics, past the curve
inline constexpr float kKnobSpacing = 62.0f;   // most room between knob centres, past a knob

}  // namespace vq::colour_style::saturator

namespace vq::colour_style::tubeeq {

inline constexpr uint32_t kCardOutline = 0xff0c0b0a;
inline constexpr uint32_t kBoxFill = 0xff100e0d;
inline constexpr uint32_t kHeaderRule = 0xff2d2825;
inline constexpr uint32_t kGridLine = 0xff201c1a;
inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kGrey = 0xff7f756e;
inline constexpr uint32_t kDivider = 0xff35302c;
inline constexpr uint32_t kLow = 0xff45a5e3;
inline constexpr uint32_t kHigh = 0xffc8b34f;
inline constexpr uint32_t kTotal = 0xffdae6ec;
inline constexpr uint32_t kTube = 0xff6a6ad4;
inline constexpr uint32_t kOutputKnob = 0xffa9a09a;
inline constexpr uint32_t kSpectrumTop = 0x1e181509;
inline constexpr uint32_t kSpectrumBottom = 0x02020101;
inline constexpr uint32_t kTotalBand = 0x0c0c0c0c;  // between the whole response and 0 dB
inline constexpr uint32_t kSectionBandAlpha = 25;   // between a section's response and 0 dB
inline constexpr uint32_t kSectionLineAlpha = 140;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kRowExtra = 34.0f;  // a control row's height past a knob
inline constexpr float kRowPad = 7.0f;
inline constexpr float kCardGap = 8.0f;  // the graph to the controls card
inline constexpr float kRounding = 4.0f;
inline constexpr float kGraphHeader = 21.0f;  // the graph's header, above its plot
inline constexpr float kHeaderRuleAt = 20.5f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kTotalWidth = 2.2f;
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 5.0f;
inline constexpr float kScaleRise = 6.5f;
inline constexpr float kZeroLift = 4.0f;   // the 0 dB line above the plot's middle
inline constexpr float kScalePad = 16.0f;  // room the dB scale leaves at each end
inline constexpr float kLowShare = 0.36f;  // the low section's share of the card
inline constexpr float kRuleInset = 8.0f;  // the low section's accent rule
inline constexpr float kRuleTop = 4.0f;
inline constexpr float kRuleBottom = 6.0f;
inline constexpr float kRuleRounding = 1.0f;
inline constexpr float kSegmentsInset = 12.0f;
inline constexpr float kSegmentsTop = 22.0f;
inline constexpr float kSegmentsBottom = 44.0f;
inline constexpr float kLowKnobRoom = 48.0f;  // card height below the selector the low knobs leave out
inline constexpr float kLowKnobShare = 0.3f;  // the low knobs at most this share of their section
inline constexpr float kLowKnobMost = 1.6f;   // and at most this many base knobs
inline constexpr float kLowKnobTop = 52.0f;
inline constexpr float kLowBoostAt = 0.3f;
inline constexpr float kLowCutAt = 0.7f;
inline constexpr float kDividerInset = 8.0f;
inline constexpr float kHighLead = 10.0f;  // the divider to the high section
inline constexpr float kHighTail = 6.0f;
inline constexpr float kHighKnobScale = 0.82f;  // high section knobs by share of a base knob
inline constexpr float kHighSegmentsShare = 0.56f;
inline constexpr float kHighSegmentsGap = 8.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kRowTop = 8.0f;
inline constexpr float kKnobDrop = 2.0f;
inline constexpr float kCutSegmentsShare = 0.3472f;
inline constexpr float kCutSegmentsTop = 14.0f;
inline constexpr float kCutSegmentsBottom = 36.0f;

}  // namespace vq::colour_style::tubeeq

// A handle on the tube EQ's response curve.
namespace vq::colour_style::curve_grab {

inline constexpr uint32_t kDisc = 0xff100e0d;
inline constexpr uint32_t kHot = 0xffffffffu;  // the handle dragged or hovered

inline constexpr float kGrab = 9.0f;  // half size of the handle's hit box
inline constexpr float kRadius = 5.5f;
inline constexpr float kHotRadius = 6.5f;
inline constexpr int kSegments = 24;
inline constexpr float kOutline = 2.0f;
inline constexpr float kLabelInset = 34.0f;    // the label keeps this far inside the plot's sides
inline constexpr float kLabelOffset = 15.0f;   // above a boost's handle, below a cut's
inline constexpr float kCurveOverhang = 2.0f;  // dB the curve may run past the graph's range

}  // namespace vq::colour_style::curve_grab

// The pieces every colour panel draws: a titled segment row and a toggle pill.
namespace vq::colour_style::common {

inline constexpr float kSegmentsTitleInset = 1.0f;
inline constexpr float kSegmentsTitleRise = 8.0f;  // the title's centre above the segments
inline constexpr float kPillRounding = 3.0f;
inline constexpr float kPillTextShare = 0.56f;  // the label's size by share of the pill's height
inline constexpr float kPillTextLeast = 9.0f;
inline constexpr float kPillTextMost = 11.0f;

}  // namespace vq::colour_style::common
