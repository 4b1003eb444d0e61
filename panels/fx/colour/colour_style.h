// The colour panels' colours and layout figures (amp, bass enhancer, retro, saturator, tube EQ), one
// namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/fx/colour/color_panels.h"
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
inline constexpr float kKnobsFrom = 254.0f;      // wide: the knobs start past the selector
inline constexpr float kNarrowModelLeft = 8.0f;  // narrow: selector and toggle sit in the tone graph
inline constexpr float kNarrowModelRight = 178.0f;
inline constexpr float kNarrowCabLeft = 184.0f;
inline constexpr float kNarrowCabRight = 224.0f;
inline constexpr float kNarrowRowTop = 40.0f;  // above the graph's bottom
inline constexpr float kNarrowRowBottom = 22.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kKnobDrop = 2.0f;

}  // namespace vq::colour_style::amp

// The knob card under a colour panel's graph, shared by the panels that lay out in card rows.
namespace vq::colour_style::card_rows {

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kRowExtra = 34.0f;  // a row's height past a knob
inline constexpr float kRowPad = 7.0f;     // more height per row when there are two
inline constexpr float kCardGap = 8.0f;    // the graph to the card
inline constexpr float kRounding = 4.0f;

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
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob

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

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kStripExtra = 42.0f;       // the knob strip's height past a knob
inline constexpr float kStripGap = 8.0f;          // the columns to the strip
inline constexpr float kStripTop = 8.0f;          // strip top to the knob row's top
inline constexpr float kColumnGaps = 30.0f;       // the five gaps between the six columns
inline constexpr float kColumnKnobShare = 0.42f;  // a column's knob at most this share of its width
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
inline const uint32_t kReference = fade_color(rgb_word(100, 108, 120), 229);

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
