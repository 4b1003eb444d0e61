// The dynamics panels' colours and layout figures, one namespace per panel or shared piece (classic
// frame, level history, key row, compressor, gate, limiter, multiband, de-esser, transient, opto, FET,
// bus compressor, clipper).
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/fx/dynamics/panel_paint.h"
#include "panels/theme/colour.h"

namespace vq::dynamics_style::compressor {

inline constexpr uint32_t kAccent = 0xff45a5e3;
inline constexpr uint32_t kDiagonal = 0xff453e3a;
inline constexpr uint32_t kWhite = 0xffffffff;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kStripExtra = 42.0f;  // the knob strip's height past a knob
inline constexpr float kKeyRowGap = 8.0f;    // key row bottom above the strip
inline constexpr float kKeyRowHeight = 22.0f;
inline constexpr float kGraphsAboveKeys = 30.0f;  // graphs' bottom above the key row's bottom
inline constexpr float kTransferShare = 0.42f;    // the transfer plot's most of the width
inline constexpr float kGraphGap = 8.0f;          // transfer plot to the level graph
inline constexpr float kLevelEndBeforeRight = 42.0f;
inline constexpr float kMeterWidth = 34.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kStripTop = 10.0f;     // strip top to the knob row's top
inline constexpr float kRounding = 4.0f;
inline constexpr float kScaleSize = 8.5f;  // the transfer plot's dB figures
inline constexpr float kScaleInset = 3.0f;
inline constexpr float kScaleRise = 7.0f;
inline constexpr float kDiagonalWidth = 1.0f;
inline constexpr float kCurveWidth = 2.0f;
inline constexpr float kCurveOverhang = 20.0f;  // how far the curve may run past the plot before clipping
inline constexpr float kKneeWidth = 4.0f;
inline constexpr float kThresholdWidth = 1.0f;
inline constexpr float kThresholdHotWidth = 1.5f;
inline constexpr float kThresholdDash = 4.0f;
inline constexpr float kThresholdDashGap = 3.0f;
inline constexpr float kLineGrab = 6.0f;  // half width of a threshold line's handle
inline constexpr float kThreshCaptionInset = 5.0f;
inline constexpr float kThreshCaptionDrop = 30.0f;
// The least room between the threshold caption and the ratio readout or the title row.
inline constexpr float kThreshCaptionClear = 2.0f;
inline constexpr float kKneeGrab = 8.0f;   // half size of the knee point's handle
inline constexpr float kKneeApart = 8.0f;  // the knee disc shows this far from the threshold line
inline constexpr float kRatioGrab = 9.0f;  // half size of the ratio point's handle
inline constexpr float kRatioTextDrop = 12.0f;
inline constexpr float kDiscRadius = 5.0f;
inline constexpr float kDiscHotRadius = 6.0f;
inline constexpr int kDiscSegments = 24;
inline constexpr float kDiscOutline = 2.0f;
inline constexpr float kReadoutSize = 9.0f;
inline constexpr float kTitleInset = 8.0f;
inline constexpr float kTitleDrop = 10.0f;
inline constexpr float kTitleGap = 14.0f;     // least room between a title and the text at its right
inline constexpr float kHeaderRule = 20.0f;   // the level graph's header rule, from its top
inline constexpr float kLevelHeader = 21.0f;  // the level graph's header, above its plot
inline constexpr float kOperatingWidth = 2.0f;
inline constexpr float kOperatingDot = 4.0f;
inline constexpr int kOperatingDotSegments = 16;
inline constexpr float kReadoutRise = 7.0f;

}  // namespace vq::dynamics_style::compressor

namespace vq::dynamics_style::multiband {

inline constexpr uint32_t kReductionBar = colour_at_alpha(0xff4a6ae0, 140);
inline constexpr uint32_t kReduction = 0xff4a6ae0;
inline constexpr uint32_t kSharedAccent = 0xffa9a09a;
inline constexpr uint32_t kChip = 0xff332e2a;
inline constexpr uint32_t kHot = 0xffffffff;  // a dragged or hovered line

inline constexpr float kWideFrom = 780.0f;  // frame width from which the three strips sit in one row
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kRowExtra = 34.0f;  // a strip row's height past a knob
inline constexpr float kNarrowRowExtra = 7.0f;
inline constexpr float kSectionGap = 8.0f;       // graph to the knob section
inline constexpr float kWideStripShare = 0.27f;  // each band strip's share of the width
inline constexpr float kWideSharedFrom = 0.82f;  // the shared knobs' span, by share of the width
inline constexpr float kNarrowSharedFrom = 0.55f;
inline constexpr float kNarrowSharedTo = 0.95f;
inline constexpr float kKnobTop = 5.0f;        // row top to the shared knobs' top
inline constexpr float kKnobSpacing = 62.0f;   // most room between knob centres, past a knob
inline constexpr float kScaleBottom = 16.0f;   // the threshold scale's bottom above the graph's
inline constexpr float kScaleRoom = 46.0f;     // graph height the threshold scale leaves out
inline constexpr float kBandRuleInset = 6.0f;  // the coloured rule over a band strip
inline constexpr float kBandRuleTop = 3.0f;
inline constexpr float kBandRuleBottom = 1.0f;
inline constexpr float kBandRuleRounding = 1.0f;
inline constexpr float kBandKnobTop = 6.0f;
inline constexpr float kRounding = 4.0f;
inline constexpr float kGridTextSize = 8.5f;
inline constexpr float kSpectrumWidth = 1.2f;
inline constexpr float kReductionTextSize = 9.5f;
inline constexpr float kBarInset = 3.0f;  // a band's reduction bar inside its column
inline constexpr float kBarTop = 20.0f;
inline constexpr float kBarRounding = 2.0f;
inline constexpr float kBandTextInset = 8.0f;
inline constexpr float kBandTextDrop = 10.0f;
inline constexpr float kLineGrab = 6.0f;  // half size of a threshold or crossover handle
inline constexpr float kThresholdInset = 4.0f;
inline constexpr float kThresholdWidth = 1.5f;
inline constexpr float kThresholdHotWidth = 2.0f;
inline constexpr float kThresholdTextRise = 8.0f;
inline constexpr float kThresholdTextSize = 9.0f;
inline constexpr float kLevelLeft = 9.0f;  // a band's level bar, from its column's right end
inline constexpr float kLevelRight = 5.0f;
inline constexpr float kLevelRounding = 1.0f;
inline constexpr float kCrossoverWidth = 1.0f;
inline constexpr float kCrossoverHotWidth = 2.0f;
inline constexpr float kChipTextSize = 8.5f;  // the crossover frequency chips
inline constexpr float kChipHalfWidth = 27.0f;
inline constexpr float kChipTop = 33.5f;
inline constexpr float kChipBottom = 18.5f;
inline constexpr float kChipRounding = 3.0f;
inline constexpr float kChipTextRise = 26.0f;

}  // namespace vq::dynamics_style::multiband

namespace vq::dynamics_style::deesser {

inline constexpr uint32_t kAccent = 0xffc08ad9;
inline constexpr uint32_t kLevelTrack = 0xcc292522;
inline constexpr uint32_t kThreshold = 0xff45a5e3;
inline constexpr uint32_t kWhite = 0xffffffff;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kStripExtra = 42.0f;  // the knob strip's height past a knob
inline constexpr float kStripGap = 8.0f;     // graph and meter to the strip
inline constexpr float kGraphEndBeforeRight = 42.0f;
inline constexpr float kMeterWidth = 34.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kStripTop = 10.0f;     // strip top to the knob row's top
inline constexpr float kRounding = 4.0f;
inline constexpr float kGridTextSize = 8.5f;
inline constexpr float kSpectrumWidth = 1.2f;
inline constexpr float kLevelTop = 22.0f;  // the level bar beside the frequency line
inline constexpr float kLevelBottom = 16.0f;
inline constexpr float kLevelLeft = 6.0f;
inline constexpr float kLevelRight = 12.0f;
inline constexpr float kLevelRounding = 2.0f;
inline constexpr float kTickLeft = 3.0f;  // the threshold tick across the level bar
inline constexpr float kTickRight = 58.0f;
inline constexpr float kTickHalfHeight = 0.75f;
inline constexpr float kTickTextRise = 7.0f;
inline constexpr float kTickTextSize = 9.0f;
inline constexpr float kLineGrab = 6.0f;  // half width of the frequency line's handle
inline constexpr float kLineWidth = 1.5f;
inline constexpr float kLineHotWidth = 2.0f;
inline constexpr float kCaptionLead = 18.0f;  // the line's caption and tick text right of the line
inline constexpr float kCaptionTail = 6.0f;
inline constexpr float kCaptionBefore = 8.0f;
inline constexpr float kCaptionDrop = 10.0f;

}  // namespace vq::dynamics_style::deesser

namespace vq::dynamics_style::transient {

inline constexpr uint32_t kAccent = 0xff94b857;
inline constexpr uint32_t kInput = 0xff86786f;
inline constexpr uint32_t kGain = 0xff45a5e3;
inline constexpr uint32_t kRule = 0xff2d2825;
inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kWell = 0xff100e0d;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kStripExtra = 42.0f;  // the knob strip's height past a knob
inline constexpr float kStripGap = 8.0f;     // graphs to the strip
inline constexpr float kStripTop = 10.0f;    // strip top to the knob row's top
inline constexpr float kHitShare = 0.42f;    // the one-hit picture's share of the width
inline constexpr float kHitLeastWidth = 150.0f;
inline constexpr float kGraphGap = 8.0f;
inline constexpr float kKnobSpacing = 90.0f;  // most room between the two knobs, past a knob
inline constexpr float kHitInset = 12.0f;     // the hit curves inside their picture
inline constexpr float kHitStep = 1.5f;       // pixels per curve point
inline constexpr float kHitBase = 18.0f;      // curves' floor above the picture's bottom
inline constexpr float kHitTop = 28.0f;
inline constexpr float kGraphHeader = 21.0f;  // a graph's header, above its plot
inline constexpr float kHeaderRule = 20.5f;
inline constexpr float kHeaderRuleTop = 20.0f;  // where the attack edge starts
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kBandShare = 0.26f;  // the gain band's share of the level graph
inline constexpr float kBandLeast = 40.0f;
inline constexpr float kBandMost = 110.0f;
inline constexpr float kBandPad = 4.0f;  // room at the band's ends past its 12 dB marks
inline constexpr float kRounding = 4.0f;
inline constexpr float kEdgeCaptionGap = 6.0f;
inline constexpr float kEdgeCaptionRise = 9.0f;
inline constexpr float kInputWidth = 1.0f;
inline constexpr float kOutputWidth = 2.0f;
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 5.0f;
inline constexpr float kScaleShift = 6.0f;
inline constexpr float kGainWidth = 1.3f;
inline constexpr float kGainTextInset = 8.0f;
inline constexpr float kGainTextDrop = 31.0f;
inline constexpr float kGainTextSize = 9.5f;

}  // namespace vq::dynamics_style::transient

namespace vq::dynamics_style::gate {

inline constexpr uint32_t kOutput = 0xff8ab958;
inline constexpr uint32_t kThreshold = 0xff45a5e3;
inline constexpr uint32_t kClosedZone = 0x0c060904;  // the output colour at alpha 12
inline constexpr uint32_t kOpenPill = 0xff475b2f;  // the plot background 45 % of the way to the output colour
inline constexpr uint32_t kClosedPill = 0xff332e2a;
inline constexpr uint32_t kWhite = 0xffffffff;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kStripExtra = 42.0f;  // the knob strip's height past a knob
inline constexpr float kKeyRowTop = 30.0f;   // key row top above the strip
inline constexpr float kKeyRowBottom = 8.0f;
inline constexpr float kGraphsAboveStrip = 38.0f;  // plot and meter bottom above the strip
inline constexpr float kPlotEndBeforeRight = 42.0f;
inline constexpr float kMeterWidth = 34.0f;
inline constexpr float kPlotHeader = 21.0f;  // the plot's header, above its graph
inline constexpr float kHeaderRule = 20.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kStripTop = 10.0f;     // strip top to the knob row's top
inline constexpr float kRounding = 4.0f;
inline constexpr float kLineGrab = 6.0f;  // half height of the threshold line's handle
inline constexpr float kLineWidth = 1.5f;
inline constexpr float kLineHotWidth = 2.0f;
inline constexpr float kCaptionInset = 8.0f;
inline constexpr float kLineCaptionRise = 8.0f;
inline constexpr float kCaptionDrop = 10.0f;
inline constexpr float kPillLeft = 56.0f;  // the OPEN / CLOSED pill, from the plot's right end
inline constexpr float kPillRight = 6.0f;
inline constexpr float kPillCentre = 31.0f;
inline constexpr float kPillTop = 3.0f;
inline constexpr float kPillBottom = 18.0f;
inline constexpr float kPillTextDrop = 10.5f;
inline constexpr float kPillRounding = 3.0f;

}  // namespace vq::dynamics_style::gate

namespace vq::dynamics_style::limiter {

inline constexpr uint32_t kAccent = 0xff45a5e3;
inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kReadout = 0xffe1dcd9;
inline constexpr uint32_t kOver = 0xff4555e0;  // a true peak above the ceiling
inline constexpr uint32_t kLookAheadText = 0xffa9a09a;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideReadout = 150.0f;  // the readouts column
inline constexpr float kNarrowReadout = 104.0f;
inline constexpr float kStripExtra = 42.0f;  // the knob strip's height past a knob
inline constexpr float kStripGap = 8.0f;     // graph and readouts to the strip
inline constexpr float kGraphEndBeforeReadouts = 50.0f;
inline constexpr float kGraphHeader = 21.0f;  // the graph's header, above its plot
inline constexpr float kHeaderRule = 20.0f;
inline constexpr float kMeterLeft = 42.0f;  // the meter, from the readouts column's left edge
inline constexpr float kMeterRight = 8.0f;
inline constexpr float kReadoutGaps = 18.0f;  // the three gaps between the four readouts
inline constexpr float kReadoutGap = 6.0f;
inline constexpr float kReadoutMostHeight = 64.0f;
inline constexpr float kReadoutRounding = 3.0f;
inline constexpr float kReadoutBottom =
    5.0f;  // readout figure's centre above the box's bottom, past half a size
inline constexpr float kReadoutShare = 0.42f;  // figure size by share of the box height
inline constexpr float kReadoutPad = 16.0f;    // the column's width the figure leaves out
inline constexpr float kGlyphShare = 0.62f;    // a mono glyph's width by share of its size
inline constexpr float kReadoutLeastSize = 9.5f;
inline constexpr float kReadoutMostSize = 19.0f;
inline constexpr float kLookAheadAt = 0.7f;  // the look-ahead note by share of the strip's width
inline constexpr float kLookAheadRise = 8.0f;
inline constexpr float kLookAheadLine = 16.0f;
inline constexpr float kLookAheadSize = 10.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kStripTop = 10.0f;     // strip top to the knob row's top
inline constexpr float kRounding = 4.0f;
inline constexpr float kLineGrab = 6.0f;  // half height of the ceiling line's handle
inline constexpr float kLineWidth = 1.5f;
inline constexpr float kLineHotWidth = 2.0f;
inline constexpr float kCaptionInset = 8.0f;
inline constexpr float kLineCaptionRise = 8.0f;
inline constexpr float kCaptionDrop = 10.0f;

}  // namespace vq::dynamics_style::limiter

namespace vq::dynamics_style::classic_frame {

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kStripExtra = 34.0f;  // the strip's inner height past a knob
inline constexpr float kStripGap = 8.0f;     // the upper area to the strip
inline constexpr float kRounding = 4.0f;
inline constexpr float kOuterRounding = 5.0f;
inline constexpr float kColumnCaptionDrop = 12.0f;  // side column caption below its top
inline constexpr float kWideKnobShare = 0.3f;       // wide: a side knob by share of the upper area's height
inline constexpr float kWideKnobLeast = 64.0f;
inline constexpr float kWideKnobMost = 96.0f;
inline constexpr float kNarrowKnobRoom = 46.0f;  // narrow: the column height a side knob leaves out
inline constexpr float kNarrowKnobMost = 50.0f;
inline constexpr float kNarrowKnobLeast = 34.0f;
inline constexpr float kWideColumnExtra = 60.0f;  // a side column's width past its knob
inline constexpr float kWideColumnLeast = 130.0f;
inline constexpr float kNarrowColumnExtra = 26.0f;
inline constexpr float kNarrowColumnLeast = 98.0f;
inline constexpr float kColumnGap = 8.0f;
inline constexpr float kBigBarFrom = 200.0f;  // centre column height from which the bar grows
inline constexpr float kBigBarHeight = 54.0f;
inline constexpr float kBarHeight = 46.0f;
inline constexpr float kBarInset = 8.0f;
inline constexpr float kBarGap = 6.0f;  // the bar to what is drawn below it
inline constexpr float kCaptionDrop = 11.0f;
inline constexpr float kValueDrop = 12.0f;
inline constexpr float kBigValueSize = 17.0f;
inline constexpr float kValueSize = 15.0f;
inline constexpr float kNoteGap = 16.0f;   // caption to the note beside it
inline constexpr float kNoteRoom = 12.0f;  // least room between the note and the value
inline constexpr float kTrackTop = 19.0f;  // the reduction track, above the bar's bottom
inline constexpr float kTrackBottom = 9.0f;
inline constexpr float kTrackRounding = 2.0f;
inline constexpr float kTickBottom = 6.0f;
inline constexpr float kTickTextRise = 26.0f;
inline constexpr float kTickTextSize = 8.5f;
inline constexpr float kHeaderRule = 20.0f;   // the level strip's header rule, from its top
inline constexpr float kStripHeader = 21.0f;  // the level strip's header, above its plot
// A side column with room below its knob's texts holds the level meter of what the knob works on.
inline constexpr float kColumnKnobLift = 14.0f;    // otherwise the knob sits this far above the middle
inline constexpr float kColumnKnobTop = 26.0f;     // the knob's top below the column's top, under its caption
inline constexpr float kColumnKnobTexts = 40.0f;   // the knob's label and value, below its circle
inline constexpr float kColumnMeterLeast = 96.0f;  // the least meter height worth drawing
inline constexpr float kColumnMeterBottom = 12.0f;   // the meter's caption to the column's bottom
inline constexpr float kColumnMeterCaption = 16.0f;  // the caption's room under the bar
inline constexpr float kColumnMeterHalf = 7.0f;      // half the bar's width
inline constexpr float kColumnMeterTop = 6.0f;       // dB of the bar's top
inline constexpr float kColumnMeterStep = 12.0f;     // dB between scale figures
inline constexpr float kColumnMeterTextGap = 5.0f;   // a scale figure to the bar
inline constexpr float kColumnMeterTextSize = 8.5f;  // the least size of a scale figure
inline constexpr size_t kColumnMeterPoints = 6;      // the newest meter blocks the bar shows the peak of

}  // namespace vq::dynamics_style::classic_frame

namespace vq::dynamics_style::history {

inline constexpr float kGridEdge = 6.0f;  // grid lines this near a graph's edge are left out
inline constexpr float kGridTextSize = 8.5f;
inline constexpr float kGridTextInset = 4.0f;
inline constexpr float kGridTextRise = 6.0f;
inline constexpr float kLevelWidth = 1.2f;
inline constexpr float kGrWidth = 1.3f;
inline constexpr float kCaptionSize = 9.5f;
inline constexpr float kHeaderInset = 8.0f;
inline constexpr float kHeaderDrop = 10.0f;
inline constexpr float kSwatchLeft = 11.0f;  // a legend entry's swatch, left of its text
inline constexpr float kSwatchRight = 4.0f;
inline constexpr float kSwatchTop = 8.0f;
inline constexpr float kSwatchBottom = 12.0f;
inline constexpr float kSwatchRounding = 1.0f;
inline constexpr float kLegendStep = 20.0f;  // from an entry's text to the next entry's right end
inline constexpr float kLegendRoom = 9.0f;   // the title may reach this far past the legend's left end
inline constexpr float kTitleGap = 10.0f;
inline constexpr float kMeterCaptionDrop = 6.0f;
inline constexpr float kMeterHalfWidth = 7.0f;
inline constexpr float kMeterTop = 16.0f;
inline constexpr float kMeterBottom = 18.0f;
inline constexpr float kMeterTextRise = 7.0f;
inline constexpr float kMeterTextSize = 9.5f;

}  // namespace vq::dynamics_style::history

namespace vq::dynamics_style::key_section {

inline constexpr float kTightest = 24.0f;  // a toggle narrower than this has no room for its label: left out
inline constexpr float kKeyInset = 2.0f;   // the row's ends to the KEY caption and the range field
inline constexpr float kRowMost = 282.0f;  // how far past KEY the external toggle and note may reach
inline constexpr float kRangeFieldLeft = 58.0f;
inline constexpr float kRangeCaptionEnd = 63.0f;
inline constexpr float kListenLeft = 60.0f;  // the Listen toggle, left of the RANGE caption
inline constexpr float kHpfFieldLeft = 122.0f;
inline constexpr float kHpfFieldRight = 68.0f;
inline constexpr float kHpfCaptionEnd = 127.0f;
inline constexpr float kGap = 10.0f;
inline constexpr float kExternalLead = 8.0f;       // KEY to the external toggle
inline constexpr float kExternalMostEnd = 158.0f;  // the toggle's right end, past KEY

}  // namespace vq::dynamics_style::key_section

namespace vq::dynamics_style::selector_strip {

inline constexpr uint32_t kMeterWell = 0xff151312;

// The strip below the columns: a segmented selector at the left, knobs, a meter bar at the right.
inline constexpr float kStripTop = 8.0f;             // strip top to the knob row's top
inline constexpr float kStripInset = 10.0f;          // strip sides to the selector and the meter
inline constexpr float kSegmentAbove = 9.0f;         // selector top above the row's centre
inline constexpr float kSegmentBelow = 13.0f;        // selector bottom below the row's centre
inline constexpr float kSegmentCaptionDrop = 25.0f;  // selector caption below the row's centre
inline constexpr float kKnobsGap = 12.0f;            // selector to the knobs
inline constexpr float kMeterGap = 8.0f;             // knobs to the meter column
inline constexpr float kKnobDrop = 2.0f;             // strip knobs below the row's centre
inline constexpr float kMeterLead = 4.0f;            // meter bar's left edge into its column
inline constexpr float kMeterCaptionDrop = 18.0f;    // meter caption below the strip top
inline constexpr float kMeterHalfHeight = 4.0f;
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kNoteSize = 10.5f;  // the word under the meter
inline constexpr float kNoteRise = 18.0f;  // that word above the strip bottom

}  // namespace vq::dynamics_style::selector_strip

namespace vq::dynamics_style::opto {

inline constexpr uint32_t kAccent = 0xff94b857;
// The strip below the columns, as the FET panel has it.
using namespace selector_strip;

inline constexpr float kModeWideWidth = 190.0f;
inline constexpr float kModeNarrowWidth = 140.0f;
inline constexpr float kMeterWideWidth = 150.0f;
inline constexpr float kMeterNarrowWidth = 96.0f;
inline constexpr float kKnobSpacing = 62.0f;  // least distance between the two strip knobs, past a knob

}  // namespace vq::dynamics_style::opto

namespace vq::dynamics_style::fet {

inline constexpr uint32_t kAccent = 0xff45a5e3;
// The strip below the columns, as the opto panel has it.
using namespace selector_strip;

inline constexpr float kRatioWideWidth = 230.0f;
inline constexpr float kRatioNarrowWidth = 168.0f;
inline constexpr float kMeterWideWidth = 120.0f;
inline constexpr float kMeterNarrowWidth = 74.0f;

}  // namespace vq::dynamics_style::fet

namespace vq::dynamics_style::buscomp {

inline constexpr uint32_t kAccent = 0xffef8d5b;
inline constexpr uint32_t kKeyed = 0xffe68ba9;

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideSegment = 34.0f;  // one choice of a stepped selector
inline constexpr float kNarrowSegment = 26.0f;
inline constexpr float kWideGap = 16.0f;  // between the selectors
inline constexpr float kNarrowGap = 10.0f;
inline constexpr float kWideKeyCut = 120.0f;  // the key row's right end kept for the fields
inline constexpr float kNarrowKeyCut = 196.0f;
inline constexpr float kUpperAboveStrip = 38.0f;  // the upper area ends this far above the strip
inline constexpr float kKeyRowTop = 30.0f;        // key row top above the strip
inline constexpr float kKeyRowBottom = 8.0f;      // key row bottom above the strip
inline constexpr float kKeyCaptionRise = 19.0f;   // key row captions above the strip
inline constexpr float kStripTop = 8.0f;
inline constexpr float kStripInset = 10.0f;
inline constexpr float kReleaseExtra = 14.0f;  // the release selector's wider "Auto" choice
inline constexpr float kSegmentAbove = 9.0f;
inline constexpr float kSegmentBelow = 13.0f;
inline constexpr float kSegmentCaptionDrop = 25.0f;
inline constexpr float kStripHeader = 21.0f;   // the history strip's header, above its plot
inline constexpr float kThresholdGrab = 6.0f;  // half height of the threshold line's handle
inline constexpr float kThresholdWidth = 1.0f;
inline constexpr float kThresholdHotWidth = 1.5f;
inline constexpr float kThresholdDash = 4.0f;
inline constexpr float kThresholdDashGap = 3.0f;
inline constexpr float kThresholdTextInset = 8.0f;
inline constexpr float kThresholdTextRise = 7.0f;
inline constexpr float kThresholdTextSize = 9.0f;
inline constexpr float kHpfCaptionLead = 62.0f;  // wide: the SC HPF caption's right end from the row end
inline constexpr float kMixFieldWidth = 52.0f;
inline constexpr float kMixCaptionLead = 57.0f;
inline constexpr float kFieldGap = 10.0f;
inline constexpr float kHpfCaptionBeforeMix = 71.0f;
inline constexpr float kHpfFieldWidth = 56.0f;
inline constexpr float kMixKnobLead = 6.0f;  // wide: the mix knob centred between the selectors and the end
inline constexpr float kMixKnobTail = 4.0f;
inline constexpr float kKnobDrop = 2.0f;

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
inline constexpr uint32_t kMarkerDotFill = 0xffffffff;

inline constexpr float kCurveShare = 0.45f;  // the curve box's most of the upper area's width
inline constexpr float kBoxGap = 8.0f;       // curve box to the history strip
inline constexpr float kPlotInset = 8.0f;
inline constexpr float kPlotTop = 24.0f;  // room for the box's title
inline constexpr float kBoxRounding = 4.0f;
inline constexpr float kCurveWidth = 2.0f;
inline constexpr float kCeilingGrab = 6.0f;  // half height of the ceiling line's handle
inline constexpr float kCeilingWidth = 1.0f;
inline constexpr float kCeilingHotWidth = 1.5f;
inline constexpr float kCeilingDash = 4.0f;
inline constexpr float kCeilingDashGap = 3.0f;
inline constexpr float kReadoutSize = 9.0f;
inline constexpr float kCeilingTextInset = 4.0f;
inline constexpr float kCeilingTextDrop = 9.0f;
inline constexpr float kMarkerWidth = 2.0f;
inline constexpr float kMarkerDot = 4.0f;
inline constexpr float kTitleDrop = 10.0f;
inline constexpr float kTitleGap = 14.0f;  // least room between the title and the drive readout
inline constexpr float kStripTop = 10.0f;
inline constexpr float kShapeAt = 0.155f;  // strip controls placed by share of the strip's width
inline constexpr float kOutputAt = 0.465f;
inline constexpr float kDeltaAt = 0.64f;
inline constexpr float kDeltaHalfHeight = 11.0f;
inline constexpr float kDeltaWideWidth = 120.0f;
inline constexpr float kDeltaNarrowWidth = 86.0f;
inline constexpr float kDeltaCaptionDrop = 12.0f;
inline constexpr float kLatencyRoom = 84.0f;  // strip room the latency note needs past the toggle
inline constexpr float kLatencyGap = 14.0f;
inline constexpr float kLatencyLine = 8.0f;  // the two note lines above and below the strip's middle
inline constexpr float kLatencySize = 10.0f;

}  // namespace vq::dynamics_style::clipper
