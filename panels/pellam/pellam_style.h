// The Pellam panel's colours and layout figures: the palette, then one block per part of the page (cards,
// meter bars, emblem, header, compare row, the four cards, the drop overlay, buttons).
#pragma once

#include <cstdint>

namespace vq::pellam_style::panel {

// Palette.
inline constexpr uint32_t kBackground = 0xff120e09u;
inline constexpr uint32_t kCard = 0xff1a150eu;
inline constexpr uint32_t kCardLine = 0xff2e271bu;
inline constexpr uint32_t kText = 0xffe8ebe4u;
inline constexpr uint32_t kSoft = 0xffa9a695u;
inline constexpr uint32_t kDim = 0xff736e5du;
inline constexpr uint32_t kLine = 0xff443b2au;
inline constexpr uint32_t kWell = 0xff0e0b07u;
inline constexpr uint32_t kActive = 0xff313019u;
inline constexpr uint32_t kHover = 0xff242019u;
inline constexpr uint32_t kBox = 0xff1a150eu;
inline constexpr uint32_t kActiveLine = 0xb2778439u;
inline constexpr uint32_t kAbove = 0xff5c7df2u;
inline constexpr uint32_t kBelow = 0xffffa47cu;
inline constexpr uint32_t kAlarm = 0xff525df0u;
inline constexpr uint32_t kMixCurve = 0xff5fb8e9u;
inline constexpr uint32_t kTargetFill = 0x281b1e0du;
inline constexpr uint32_t kChosen = 0xffabbd52u;  // a chosen reference's dot; a mono-safe band
inline constexpr uint32_t kGuide = 0x3f393a38u;   // the read-out line and the highlight's outline

// Cards and captions.
inline constexpr float kCardRounding = 8.0f;
inline constexpr float kOutline = 1.0f;  // hairline outlines and rules
inline constexpr float kCaptionSize = 9.5f;
inline constexpr float kCaptionSpacing = 1.3f;
inline constexpr int kCardInset = 14;    // card edge to its content
inline constexpr int kCaptionDrop = 15;  // card top to its caption's middle

// A meter bar: the track, the target range with its middle tick, the short-term dot, the mix marker.
inline constexpr uint32_t kRangeFill = 0x47303517u;
inline constexpr uint32_t kRangeMid = 0xe59aaa4au;
inline constexpr uint32_t kBarDot = 0x722a5268u;
inline constexpr int kTrackHalf = 3;
inline constexpr float kBarRounding = 3.0f;
inline constexpr int kRangeHalf = 6;
inline constexpr float kRangeMidHalf = 0.75f;
inline constexpr float kBarDotRadius = 3.0f;
inline constexpr int kMarkerTip = 4;   // below the bar's middle
inline constexpr int kMarkerHalf = 6;  // half the marker's base
inline constexpr int kMarkerTop = 8;   // above the bar's middle

// The emblem: a dial with ticks and a two-coloured needle, by share of its radius.
inline constexpr uint32_t kEmblemRing = 0x8c7f817du;
inline constexpr uint32_t kEmblemTick = 0x7f747572u;
inline constexpr uint32_t kEmblemTail = 0xcc878577u;
inline constexpr float kEmblemRingWidth = 1.3f;
inline constexpr float kLongTickFrom = 0.78f;
inline constexpr float kShortTickFrom = 0.86f;
inline constexpr float kNeedleLength = 0.82f;
inline constexpr float kNeedleHalf = 0.2f;
inline constexpr float kHubRadius = 0.1f;

// Header: emblem, title, tagline, Start over and the A/B switch.
inline constexpr float kWideFrom = 1100.0f;  // frame width from which the wide margin applies
inline constexpr float kWideMargin = 18.0f;
inline constexpr float kNarrowMargin = 14.0f;
inline constexpr int kHeaderMiddle = 20;  // top to the header's middle
inline constexpr int kEmblemLeft = 16;
inline constexpr float kEmblemRadius = 15.0f;
inline constexpr float kTitleSize = 21.0f;
inline constexpr int kTitleLeft = 40;
inline constexpr int kTitleRise = 1;  // above the header's middle
inline constexpr float kTaglineSize = 12.0f;
inline constexpr int kTaglineGap = 12;
inline constexpr int kTaglineDrop = 1;
inline constexpr int kResetWidth = 78;
inline constexpr int kResetHalf = 14;  // half the Start over button's height
inline constexpr uint32_t kAbMine = 0xff2f4650u;
inline constexpr uint32_t kAbReference = 0xff4d5026u;
inline constexpr int kAbLeft = 322;  // the switch's ends, left of the right edge
inline constexpr int kAbRight = 90;
inline constexpr int kAbHalf = 15;  // half the switch's height
inline constexpr float kAbRounding = 15.0f;
inline constexpr int kAbInset = 2;
inline constexpr int kAbThumb = 114;  // the thumb's width and its travel
inline constexpr int kAbThumbBottom = 28;
inline constexpr float kAbThumbRounding = 13.0f;
inline constexpr float kAbSide = 116.0f;  // each side's click area
inline constexpr float kButtonSize = 11.5f;

// The compare row: caption, genre box, reference chips and the add button.
inline constexpr int kRowTop = 46;  // top to the compare row
inline constexpr int kRowHeight = 30;
inline constexpr int kRowMiddle = 15;
inline constexpr int kRowBelow = 14;  // compare row to the cards
inline constexpr uint32_t kGenreCaptionOn = 0xffbdcb7eu;
inline constexpr int kGenreLeft = 100;
inline constexpr int kGenreRight = 278;
inline constexpr int kGenreCaptionLeft = 112;
inline constexpr int kGenreNameLeft = 158;
inline constexpr float kGenreNameSize = 12.5f;
inline constexpr int kArrowRight = 13;
inline constexpr float kArrowHalf = 3.5f;
inline constexpr float kArrowTop = 1.5f;
inline constexpr float kArrowTip = 2.5f;
inline constexpr float kBoxRounding = 6.0f;
inline constexpr int kChipsLeft = 286;
inline constexpr int kAddWidth = 128;
inline constexpr int kChipGap = 8;
inline constexpr float kGapPerChip = 8.0f;  // each gap between chips, as the chip width sums them
inline constexpr float kChipMin = 90.0f;
inline constexpr float kChipMax = 190.0f;
inline constexpr int kCrossLeft = 21;  // the remove cross's click area, left of the chip's end
inline constexpr int kCrossRight = 5;
inline constexpr int kCrossHalf = 8;
inline constexpr int kChipDotLeft = 13;
inline constexpr float kChipDotRadius = 3.5f;
inline constexpr int kChipNameLeft = 23;
inline constexpr int kChipNameRight = 25;
inline constexpr float kChipNameSize = 12.0f;
inline constexpr int kCrossMiddle = 13;
inline constexpr float kCrossArm = 3.5f;
inline constexpr float kCrossWidth = 1.3f;

// The tonal balance card: legend, mode switch, plot, region captions, scales and curves.
inline constexpr int kLegendLineFrom = 128;
inline constexpr int kLegendLineTo = 144;
inline constexpr float kLegendLineWidth = 2.2f;
inline constexpr float kLegendSize = 11.0f;
inline constexpr int kLegendTextLeft = 150;
inline constexpr uint32_t kLegendRange = 0x4c333818u;
inline constexpr int kLegendSwatchGap = 16;
inline constexpr int kLegendSwatchWidth = 32;
inline constexpr int kLegendSwatchTop = 10;
inline constexpr int kLegendSwatchBottom = 20;
inline constexpr float kLegendSwatchRounding = 2.0f;
inline constexpr int kLegendRangeLeft = 38;
inline constexpr uint32_t kModeWell = 0xff151312u;
inline constexpr uint32_t kModeOn = 0xff575936u;
inline constexpr uint32_t kModeOnLine = 0xff737f39u;
inline constexpr uint32_t kModeHover = 0xff332e2au;
inline constexpr uint32_t kModeOnText = 0xffc8d48fu;
inline constexpr uint32_t kModeHoverText = 0xffe1dcd9u;
inline constexpr uint32_t kModeText = 0xffa9a09au;
inline constexpr uint32_t kModeEdge = 0xff0c0b0au;
inline constexpr int kModeLeft = 164;  // the switch's ends, left of the card's right edge
inline constexpr int kModeRight = 14;
inline constexpr int kModeTop = 5;
inline constexpr int kModeBottom = 25;
inline constexpr float kModeRounding = 3.0f;
inline constexpr float kModeWidth = 75.0f;
inline constexpr int kModeInset = 1;
inline constexpr float kModeOnRounding = 2.0f;
inline constexpr float kModeSize = 11.0f;
inline constexpr int kPlotLeft = 40;
inline constexpr int kPlotTop = 46;
inline constexpr int kPlotRight = 16;
inline constexpr int kPlotBottom = 26;
inline constexpr int kPlotLeast = 40;  // narrower or shorter plots are not drawn
inline constexpr int kPlotLeastHeight = 20;
inline constexpr int kWellTop = 40;
inline constexpr int kWellBottom = 20;
inline constexpr float kWellRounding = 4.0f;
inline constexpr uint32_t kRegionLine = 0x8c252017u;
inline constexpr int kRegionLeast = 34;  // narrower regions go without their caption
inline constexpr int kRegionRise = 16;
inline constexpr uint32_t kZeroLine = 0x593c421du;
inline constexpr uint32_t kGridLine = 0xe5292318u;
inline constexpr float kScaleSize = 9.0f;
inline constexpr int kScaleGap = 7;
inline constexpr float kHzSize = 9.5f;
inline constexpr int kHzDrop = 15;
inline constexpr float kNoTargetSize = 13.0f;
inline constexpr float kSamplePitch = 4.0f;  // plot width per curve sample
inline constexpr int kLeastSamples = 80;
inline constexpr int kMostSamples = 260;
inline constexpr uint32_t kBandFill = 0x2b1d200eu;
inline constexpr uint32_t kBandEdge = 0x724c5425u;
inline constexpr uint32_t kBandMiddle = 0x99677131u;
inline constexpr float kDashPeriod = 8.0f;  // the band's middle: dashes on for half the period
inline constexpr float kDashOn = 4.0f;
inline constexpr uint32_t kHighlightFill = 0x0c0b0b0bu;
inline constexpr int kHighlightOver = 6;
inline constexpr float kHighlightRounding = 3.0f;
inline constexpr float kPlayTitleSize = 15.0f;
inline constexpr int kPlayTitleRise = 10;
inline constexpr float kPlayNoteSize = 12.0f;
inline constexpr int kPlayNoteDrop = 12;
inline constexpr uint32_t kFineCurve = 0x593b3a34u;
inline constexpr uint32_t kOverFill = 0x4c1b2548u;
inline constexpr uint32_t kUnderFill = 0x4c4c3125u;
inline constexpr uint32_t kCurveShadow = 0x1e0b161bu;
inline constexpr float kShadowWidth = 4.0f;
inline constexpr float kCurveWidth = 2.0f;
inline constexpr float kOutsideWidth = 2.2f;

// The read-out under the pointer.
inline constexpr uint32_t kReadOutFill = 0xea110d08u;
inline constexpr float kReadOutSize = 11.0f;
inline constexpr float kReadOutGap = 10.0f;  // line to box, and box to the plot's right end
inline constexpr float kReadOutPad = 6.0f;
inline constexpr float kReadOutPadSum = 12.0f;  // both sides' padding
inline constexpr float kReadOutHeightPad = 8.0f;
inline constexpr float kReadOutRounding = 4.0f;
inline constexpr float kReadOutTextDrop = 10.0f;

// The advice card.
inline constexpr int kAgainstLeft = 136;
inline constexpr float kAgainstSize = 11.0f;
inline constexpr int kMatchWidth = 228;
inline constexpr int kMatchHeight = 48;
inline constexpr int kMatchInset = 14;
inline constexpr int kNoteGap = 16;  // the note to the Match button
inline constexpr int kNoteLeast = 40;
inline constexpr float kNoteSize = 11.0f;
inline constexpr int kLinesTop = 32;
inline constexpr int kLinesWrapRoom = 48;
inline constexpr float kLineSize = 12.5f;
inline constexpr int kLinesAboveButton = 10;
inline constexpr uint32_t kLineHover = 0x0a090909u;
inline constexpr int kLineHoverInset = 8;
inline constexpr int kLineHoverPad = 3;
inline constexpr float kLineHoverRounding = 4.0f;
inline constexpr int kLineDotLeft = 18;
inline constexpr int kLineDotDrop = 8;
inline constexpr float kLineDotRadius = 3.5f;
inline constexpr int kLineTextLeft = 32;
inline constexpr int kLineGap = 9;

// The loudness card.
inline constexpr float kBigSize = 42.0f;
inline constexpr int kBigLeft = 12;
inline constexpr int kBigDrop = 54;
inline constexpr int kUnitGap = 8;
inline constexpr float kUnitSize = 13.0f;
inline constexpr int kUnitDrop = 46;
inline constexpr float kIntegratedSize = 11.0f;
inline constexpr int kIntegratedDrop = 63;
inline constexpr float kPeakSize = 18.0f;
inline constexpr int kPeakDrop = 46;
inline constexpr float kPeakUnitSize = 10.5f;
inline constexpr int kPeakUnitDrop = 66;
inline constexpr int kSmallCaptionDrop = 98;
inline constexpr float kSmallValueSize = 15.0f;
inline constexpr int kSmallValueDrop = 117;
inline constexpr float kSmallUnitSize = 10.0f;
inline constexpr int kSmallUnitGap = 4;
inline constexpr int kSmallUnitDrop = 118;
inline constexpr int kLoudBarTop = 142;
inline constexpr int kLoudBarBottom = 158;
inline constexpr float kTargetTextSize = 11.0f;
inline constexpr int kTargetTextDrop = 182;
inline constexpr int kHistoryTop = 194;
inline constexpr int kHistoryBottom = 12;
inline constexpr int kHistoryLeast = 18;  // shorter history plots are not drawn
inline constexpr uint32_t kHistoryTarget = 0x140d0f06u;
inline constexpr uint32_t kHistoryFill = 0x19091217u;
inline constexpr uint32_t kHistoryLine = 0xcc4c93bau;
inline constexpr float kHistoryWidth = 1.2f;
inline constexpr int kHistoryCaptionDrop = 2;

// The dynamics card.
inline constexpr float kPlrSize = 13.0f;
inline constexpr float kPlrUnitSize = 10.5f;
inline constexpr int kPlrUnitGap = 6;
inline constexpr int kPlrBarTop = 34;
inline constexpr int kPlrBarBottom = 50;
inline constexpr float kEndsSize = 10.5f;
inline constexpr int kEndsDrop = 61;

// The stereo card: the width plot, its mono-safety strip and the three figures.
inline constexpr int kWidthLeft = 36;
inline constexpr int kWidthTop = 34;
inline constexpr int kWidthRoom = 116;  // card height the plot leaves to the rest
inline constexpr float kWidthLeast = 46.0f;
inline constexpr float kWidthMost = 140.0f;
inline constexpr int kWidthWellOver = 2;
inline constexpr float kWidthWellRounding = 3.0f;
inline constexpr float kWidthScaleSize = 8.5f;
inline constexpr int kWidthScaleGap = 5;
inline constexpr float kWidthCurveWidth = 1.6f;
inline constexpr uint32_t kMonoRisk = 0xff5e9beeu;
inline constexpr float kStripInset = 0.5f;
inline constexpr int kStripTop = 6;  // below the plot
inline constexpr int kStripBottom = 11;
inline constexpr float kStripRounding = 1.0f;
inline constexpr float kWidthNoteSize = 10.0f;
inline constexpr int kWidthNoteDrop = 20;
inline constexpr int kFiguresDrop = 40;
inline constexpr int kFiguresLeast = 30;
inline constexpr float kFigureSize = 14.0f;
inline constexpr int kFigureDrop = 18;
inline constexpr float kFigureUnitSize = 9.5f;
inline constexpr int kFigureUnitGap = 4;
inline constexpr int kFigureUnitDrop = 19;
inline constexpr int kFigureTargetDrop = 34;

// The page's layout below the header.
inline constexpr float kRightShare = 0.3f;  // the right column's share of the width
inline constexpr float kRightLeast = 286.0f;
inline constexpr float kRightMost = 360.0f;
inline constexpr int kColumnGap = 14;
inline constexpr float kAdviceShare = 0.3f;  // the advice card's share of the height
inline constexpr float kAdviceLeast = 132.0f;
inline constexpr float kAdviceMost = 210.0f;
inline constexpr int kCardGap = 12;
inline constexpr float kLoudShare = 0.4f;
inline constexpr float kLoudLeast = 196.0f;
inline constexpr float kLoudMost = 250.0f;
inline constexpr float kDynamicsLeast = 84.0f;
inline constexpr float kDynamicsShare = 0.3f;
inline constexpr int kDynamicsRoom = 24;

// The drop overlay.
inline constexpr uint32_t kOverlayFill = 0xd10f0b07u;
inline constexpr uint32_t kOverlayLine = 0xcc899742u;
inline constexpr int kOverlayInset = 6;
inline constexpr float kOverlayRounding = 10.0f;
inline constexpr float kOverlayLineWidth = 1.5f;
inline constexpr int kOverlayEmblemRise = 34;
inline constexpr float kOverlayEmblemRadius = 22.0f;
inline constexpr float kOverlayTitleSize = 18.0f;
inline constexpr int kOverlayTitleDrop = 8;
inline constexpr float kOverlayNoteSize = 12.0f;
inline constexpr int kOverlayNoteDrop = 32;

// Buttons.
inline constexpr uint32_t kPrimary = 0xff5fb8e9u;
inline constexpr uint32_t kPrimaryHover = 0xff72c1ecu;
inline constexpr uint32_t kPrimaryText = 0xff08131au;
inline constexpr uint32_t kButtonHover = 0xff28241du;
inline constexpr float kPrimarySize = 12.5f;

}  // namespace vq::pellam_style::panel
