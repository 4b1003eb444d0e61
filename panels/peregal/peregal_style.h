// Peregal's colours and layout figures: the palette, then the tape area, the speed strip, the stutter and
// build columns, the knob strip, the reels and the drop flash.
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::peregal_style::panel {

inline constexpr uint32_t kBoxFill = rgb_word(21, 23, 27);
inline constexpr uint32_t kBoxLine = rgb_word(36, 39, 45);
inline constexpr uint32_t kHoverLine = rgb_word(58, 62, 70);
inline constexpr uint32_t kWell = rgb_word(8, 9, 11);
inline constexpr uint32_t kText = rgb_word(236, 233, 228);
inline constexpr uint32_t kGrey = rgb_word(99, 99, 102);
inline constexpr uint32_t kLightGrey = rgb_word(163, 160, 154);
inline constexpr uint32_t kRed = rgb_word(240, 74, 62);
inline constexpr uint32_t kBlue = rgb_word(92, 200, 242);
inline constexpr uint32_t kViolet = rgb_word(201, 124, 255);
inline constexpr uint32_t kGold = rgb_word(255, 210, 122);
inline constexpr uint32_t kAmber = rgb_word(244, 162, 60);
inline constexpr uint32_t kWhite = 0xffffffffu;

// Premultiplied words of "r, g, b at alpha a".
inline constexpr uint32_t kBrakeFill = rgb_word(132, 41, 34, 140);
inline constexpr uint32_t kBackFill = rgb_word(51, 110, 133, 140);
inline constexpr uint32_t kLitCell = rgb_word(28, 17, 35, 35);
inline constexpr uint32_t kSliceFill = rgb_word(90, 55, 114, 114);
inline constexpr uint32_t kBuildBottom = rgb_word(110, 27, 19, 153);

// The accent follows the tape: amber at speed, toward blue as it spins back, from red as it brakes (the
// steps are each ramp's channel changes, in 0..255).
inline constexpr float kAmberR = 244.0f, kAmberG = 162.0f, kAmberB = 60.0f;
inline constexpr float kToBlueR = 152.0f, kToBlueG = 38.0f, kToBlueB = 182.0f;  // R falls, G and B rise
inline constexpr float kBackRate = 2.0f;  // a spin back of half the way is all blue
inline constexpr float kRedR = 240.0f, kRedG = 74.0f, kRedB = 62.0f;
inline constexpr float kToAmberR = 4.0f, kToAmberG = 88.0f, kToAmberB = 2.0f;  // B falls

// The build's level colour: from a deep red to the gold at full pressure.
inline constexpr float kBuildR = 184.0f, kBuildG = 45.0f, kBuildB = 31.0f;
inline constexpr float kBuildToR = 71.0f, kBuildToG = 165.0f, kBuildToB = 91.0f;

// Shapes: circle segments, the glow's rings.
inline constexpr int kDiscSegments = 40;
inline constexpr float kGlowReach = 0.9f;      // the outermost ring, past the radius, by share of it
inline constexpr float kGlowStrength = 0.12f;  // the innermost ring's alpha at full strength

// The page: margin, gaps between the boxes, the knob strip's height and the columns' width.
inline constexpr float kMargin = 12.0f;
inline constexpr float kBoxGap = 10.0f;
inline constexpr float kBoxRounding = 10.0f;
inline constexpr float kStripShare = 0.32f;  // of the inner height
inline constexpr float kStripMost = 104.0f;
inline constexpr float kColumnShare = 0.17f;  // of the inner width
inline constexpr float kColumnLeast = 96.0f;
inline constexpr float kColumnMost = 170.0f;
inline constexpr float kTwoGaps = 20.0f;  // the build column's left, past the stutter column

// The tape area: captions and readout, the tape path, the reels and the head.
inline constexpr float kCaptionInset = 14.0f;
inline constexpr float kReadoutSize = 22.0f;
inline constexpr float kReadoutDrop = 16.0f;
inline constexpr float kBehindGap = 10.0f;
inline constexpr float kBehindDrop = 17.0f;
inline constexpr float kTapeInset = 12.0f;
inline constexpr float kTapeTop = 44.0f;
inline constexpr float kTapeBottom = 72.0f;  // room for the speed strip
inline constexpr float kReelHeightShare = 0.44f;
inline constexpr float kReelWidthShare = 0.19f;
inline constexpr float kReelLeast = 16.0f;
inline constexpr float kLeftReel = 0.24f;  // reel centres, by share of the width
inline constexpr float kRightReel = 0.76f;
inline constexpr float kPathOut = 0.8f;  // where the tape leaves a reel, by share of the radius
inline constexpr float kPathDown = 0.55f;
inline constexpr float kPathLift = 2.0f;  // the tape over the guides and the head
inline constexpr float kPathHeadLift = 4.0f;
inline constexpr int kTapeAlpha = 229;
inline constexpr float kTapeWidth = 3.0f;
inline constexpr int kTapeGlowAlpha = 30;
inline constexpr float kTapeGlowWidth = 9.0f;
inline constexpr float kLeftPack = 0.62f;  // tape on each reel
inline constexpr float kRightPack = 0.38f;
inline constexpr float kRightReelRate = 0.82f;
inline constexpr uint32_t kHead = rgb_word(44, 47, 54);
inline constexpr float kHeadHalf = 13.0f;
inline constexpr float kHeadTop = 10.0f;
inline constexpr float kHeadBottom = 2.0f;
inline constexpr float kHeadRounding = 3.0f;

// The speed strip: brake to the left, spin back to the right, a tick every eighth.
inline constexpr float kSpeedInset = 14.0f;
inline constexpr float kSpeedTop = 64.0f;  // above the area's bottom
inline constexpr float kSpeedBottom = 12.0f;
inline constexpr float kSpeedRounding = 8.0f;
inline constexpr float kSpeedFillTop = 61.0f;
inline constexpr float kSpeedFillBottom = 15.0f;
inline constexpr float kSpeedFillRounding = 6.0f;
inline constexpr float kLongTick = 14.0f;
inline constexpr float kShortTick = 8.0f;
inline constexpr float kTickHalf = 0.5f;
inline constexpr float kEndWordInset = 10.0f;
inline constexpr float kEndWordRise = 51.0f;
inline constexpr float kHandleGlow = 10.0f;
inline constexpr float kHandleRest = 0.5f;  // the glow's strength while not held
inline constexpr float kHandleRadius = 9.0f;
inline constexpr float kHandleRing = 2.0f;

// The stutter column: five cells from 1/4 at the bottom.
inline constexpr float kColumnCaption = 14.0f;
inline constexpr float kColumnInset = 12.0f;
inline constexpr float kColumnTop = 28.0f;
inline constexpr float kColumnBottom = 26.0f;
inline constexpr float kCellRoom = 24.0f;  // the four gaps between the cells
inline constexpr float kCellGap = 6.0f;
inline constexpr float kCellRounding = 6.0f;
inline constexpr float kCellTextSize = 13.0f;
inline constexpr float kSliceGlow = 0.6f;  // of the cell height
inline constexpr float kSliceGlowStrength = 0.6f;
inline constexpr float kActiveAlphaShare = 0.5f;  // the active cell's violet fades as the slice plays
inline constexpr float kActiveAlphaFloor = 0.28f;
inline constexpr float kFooterRise = 13.0f;
inline constexpr float kHoverOver = 3.0f;
inline constexpr float kHoverRounding = 8.0f;

// The build column: the tube, its sparks, the level line and the drop marks.
inline constexpr float kBuildSenseInset = 4.0f;
inline constexpr float kBuildSenseTop = 24.0f;
inline constexpr float kBuildSenseBottom = 24.0f;
inline constexpr float kTubeShare = 0.24f;  // half the tube's width, by share of the column
inline constexpr float kTubeMost = 34.0f;
inline constexpr float kTubeRounding = 12.0f;
inline constexpr float kFillInset = 3.0f;
inline constexpr float kFillBottom = 29.0f;  // above the area's bottom
inline constexpr int kSparksPerLevel = 40;
inline constexpr float kSparkInset = 6.0f;
inline constexpr float kSparkRoom = 12.0f;   // both insets
inline constexpr float kSparkRadius = 1.2f;  // past the level
inline constexpr float kLevelLine = 2.0f;
inline constexpr float kDropMarksOver = 20.0f;  // the marks' run past the tube, both sides
inline constexpr float kDropMarkOut = 10.0f;
inline constexpr float kDropMark = 6.0f;
inline constexpr float kDropMarkWidth = 1.0f;
inline constexpr float kDropWordGap = 8.0f;

// The knob strip: five knobs, the MIDI toggle, the lamp and its words.
inline constexpr float kStripRounding = 10.0f;
inline constexpr float kLampShare = 0.22f;  // the MIDI column, of the inner width
inline constexpr float kLampMost = 150.0f;
inline constexpr float kKnobRoom = 46.0f;  // strip height a knob leaves
inline constexpr float kKnobLeast = 26.0f;
inline constexpr float kKnobMost = 46.0f;
inline constexpr float kKnobsLeft = 20.0f;
inline constexpr float kKnobsGap = 8.0f;
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kKnobTop = 20.0f;
inline constexpr float kToggleTop = 22.0f;
inline constexpr float kToggleRight = 24.0f;
inline constexpr float kToggleBottom = 48.0f;
inline constexpr float kLampLeft = 8.0f;
inline constexpr float kLampDrop = 64.0f;
inline constexpr float kLampGlow = 5.0f;
inline constexpr float kLampRadius = 4.0f;
inline constexpr float kLampWordGap = 10.0f;
inline constexpr float kHintSize = 10.0f;
inline constexpr float kHintDrop = 80.0f;

// A reel: face, tape pack, three windows, the rim and the hub with its spokes.
inline constexpr float kReelGlowShare = 0.6f;
inline constexpr float kReelGlowFloor = 0.4f;
inline constexpr uint32_t kReelFace = rgb_word(27, 29, 34);
inline constexpr float kPackShare = 0.5f;
inline constexpr float kPackFloor = 0.42f;
inline constexpr uint32_t kPack = rgb_word(42, 30, 20);
inline constexpr int kPackRingAlpha = 140;
inline constexpr float kPackRing = 1.5f;
inline constexpr uint32_t kWindow = rgb_word(0, 0, 0, 140);
inline constexpr float kWindowOuterFrom = 0.42f;  // radians before the window's middle
inline constexpr float kWindowOuterStep = 0.105f;
inline constexpr float kWindowInnerFrom = 0.3f;
inline constexpr float kWindowInnerStep = 0.075f;
inline constexpr float kWindowOuter = 0.86f;  // of the radius
inline constexpr float kWindowInner = 0.3f;
inline constexpr float kRimShare = 0.4f;  // how far the rim turns to the accent with the strength
inline constexpr float kRimFloor = 0.35f;
inline constexpr float kRimR = 58.0f, kRimG = 62.0f, kRimB = 70.0f;  // the rim at rest
inline constexpr float kRim = 2.0f;
inline constexpr float kInnerRim = 0.97f;
inline constexpr int kInnerRimAlpha = 20;
inline constexpr float kInnerRimWidth = 1.0f;
inline constexpr float kHub = 0.16f;
inline constexpr uint32_t kHubFace = rgb_word(48, 51, 58);
inline constexpr float kHubRing = 1.5f;
inline constexpr float kSpokeTurn = 0.5f;  // radians
inline constexpr float kSpokeFrom = 0.05f;
inline constexpr float kSpokeTo = 0.14f;
inline constexpr int kSpokeAlpha = 127;
inline constexpr float kSpoke = 2.0f;

// The drop flash: the veil, the ring from the tube and the word.
inline constexpr float kFlashVeil = 0.22f;
inline constexpr float kFlashReach = 0.9f;  // the ring's start, by share of the width
inline constexpr float kFlashRing = 1.0f;
inline constexpr float kFlashRingGrowth = 6.0f;
inline constexpr float kFlashWordSize = 64.0f;

}  // namespace vq::peregal_style::panel
