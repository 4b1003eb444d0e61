// The Moravel page's colours and the small colour and font helpers its files share, then each drawing file's
// own colours and layout figures, one namespace per file.
// Index of sections: colours and helpers, page, widgets, browser, views, envelope, mod view, pattern.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "panels/draw/painter.h"

// [SECTION] colours and helpers
namespace vq::moravel {

inline constexpr uint32_t kPage = hex_word(0x0f0c0b);
inline constexpr uint32_t kText = hex_word(0xf1e7dc);
inline constexpr uint32_t kDim = hex_word(0xa8988a);
inline constexpr uint32_t kLabel = hex_word(0x6f6359);
inline constexpr uint32_t kAccent = hex_word(0xff5c35);
inline constexpr uint32_t kAmber = hex_word(0xf6bd5a);
inline constexpr uint32_t kRed = hex_word(0xd93b4a);
inline constexpr uint32_t kGreen = hex_word(0x58b98a);
inline constexpr uint32_t kGlide = hex_word(0xff8f3f);
inline constexpr uint32_t kBoxFill = hex_word(0x1d1815);
inline constexpr uint32_t kBoxHover = hex_word(0x241e1a);
inline constexpr uint32_t kBoxStroke = hex_word(0x302721);
inline constexpr uint32_t kWell = hex_word(0x0a0807);
inline constexpr uint32_t kInactive = hex_word(0x3a302a);

// ImGui's current font where a face was not baked (window-less frames).
inline ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

// Every premultiplied channel times k/255, rounded.
inline constexpr uint32_t faded(uint32_t c, uint8_t k) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) out |= ((((c >> sh) & 0xffu) * k + 127u) / 255u) << sh;
  return out;
}

// A moved towards b by k, per channel, rounded and clamped.
inline uint32_t mix_colour(uint32_t a, uint32_t b, float k) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const auto x = static_cast<float>((a >> sh) & 0xffu), y = static_cast<float>((b >> sh) & 0xffu);
    out |= static_cast<uint32_t>(std::clamp(std::round(x + (y - x) * k), 0.0f, 255.0f)) << sh;
  }
  return out;
}

}  // namespace vq::moravel

// [SECTION] page
namespace vq::moravel_style::page {

inline constexpr uint32_t kControl = hex_word(0xc98a5c);
inline constexpr uint32_t kOscColour[3] = {hex_word(0xff8f3f), hex_word(0xf6bd5a), hex_word(0xd93b4a)};
inline constexpr uint32_t kSpring = hex_word(0xe06f8f);
inline constexpr uint32_t kMarkRing = hex_word(0xff8f3f);
inline constexpr uint32_t kMarkDotGlow = rgb_word(45, 19, 7, 45);
inline constexpr uint32_t kMarkDot = rgb_word(255, 167, 126);
inline constexpr uint32_t kMarkInnerFlame = hex_word(0xffa77e);
inline constexpr uint32_t kWaveMidLine = rgb_word(29, 23, 20);
inline constexpr uint32_t kLevelTrack = hex_word(0x1a1411);
inline constexpr uint32_t kStepPlaying = rgb_word(34, 26, 12, 35);
inline constexpr uint32_t kStepPlayingNote = 0xffffffff;
inline constexpr uint32_t kSectionShadow = hex_word(0x070505);
inline constexpr uint32_t kChipHover = rgb_word(36, 30, 26);
inline constexpr uint32_t kChipEdge = rgb_word(193, 76, 47);
inline constexpr uint32_t kLampGlow = rgb_word(63, 23, 13, 63);  // the halo around a lit dot
inline constexpr uint32_t kPresetBoxOpen = rgb_word(91, 46, 33);
inline constexpr uint32_t kVoiceLit = hex_word(0xff8f3f);
inline constexpr float kUnheardMix = 0.6f;  // how far an oscillator not mixed in fades to the page
inline constexpr float kLabelTint = 0.3f;   // a wave label's accent towards the text colour
inline constexpr uint8_t kWaveGlowFade = 45;

inline constexpr float kCaptionSize = 9.5f;
inline constexpr float kBoxRounding = 7.0f;
inline constexpr float kWellRounding = 5.0f;
inline constexpr float kLineWidth = 1.0f;

// The mark, in parts of its size.
inline constexpr float kMarkStroke = 0.011f;
inline constexpr float kMarkStrokeLeast = 1.0f;
inline constexpr float kMarkRingStroke = 0.008f;
inline constexpr float kMarkRingStrokeLeast = 0.8f;
inline constexpr int kMarkSegmentsLeast = 24;
inline constexpr int kMarkSegmentsMost = 96;
inline constexpr float kMarkRingRadius = 0.455f;
inline constexpr float kMarkDialDrop = 0.015f;
inline constexpr float kMarkDialRadius = 0.255f;
inline constexpr float kMarkNeedleFrom = 0.1683f;
inline constexpr float kMarkNeedleTo = 0.24735f;
inline constexpr float kMarkNeedleWidth = 1.15f;  // times the stroke
inline constexpr float kMarkEndDot = 0.011f;
inline constexpr float kMarkSmallDot = 0.0088f;
inline constexpr float kMarkDotRing = 0.33f;
inline constexpr float kMarkGlowSize = 2.2f;  // halo radius, times the dot's
inline constexpr float kMarkDotLeast = 0.6f;
inline constexpr float kMarkFlameScale = 0.27f;
inline constexpr float kMarkFlameRight = 0.004f;
inline constexpr float kMarkFlameDrop = 0.1419f;
inline constexpr int kMarkFlameSteps = 8;            // points per bezier segment
inline constexpr float kMarkInnerFlameWidth = 0.8f;  // times the stroke

inline constexpr float kWaveGlowWidth = 4.0f;
inline constexpr float kWaveWidth = 1.6f;

// CONTROL box.
inline constexpr float kGlideKnobY = 30.0f;
inline constexpr float kGlideKnob = 46.0f;
inline constexpr float kGlideModeTop = 77.0f;
inline constexpr float kGlideModeBottom = 97.0f;
inline constexpr float kGlideCurveTop = 101.0f;
inline constexpr float kGlideCurveBottom = 121.0f;
inline constexpr float kWheelLeft = 6.0f;
inline constexpr float kWheelRight = 32.0f;
inline constexpr float kWheelTop = 133.0f;
inline constexpr float kWheelRoomBelow = 195.0f;  // box height the wheel leaves to the rest
inline constexpr float kWheelLeast = 60.0f;
inline constexpr float kWheelMost = 220.0f;
inline constexpr float kBendShare = 0.55f;  // the BEND and AGE knobs across the room right of the wheel
inline constexpr float kSmallKnob = 34.0f;
inline constexpr float kBendKnobY = 22.0f;
inline constexpr float kAgeKnobY = 84.0f;
inline constexpr float kPriorityTop = 44.0f;  // above the box's bottom
inline constexpr float kPriorityBottom = 24.0f;
inline constexpr float kTriggerTop = 20.0f;

// OSCILLATORS box.
inline constexpr float kRowGap = 6.0f;
inline constexpr float kWaveAspect = 1.6f;  // the wave display's width per height
inline constexpr float kWaveShare = 0.34f;  // the wave display's most of the box width
inline constexpr float kMidLineInset = 4.0f;
inline constexpr float kPreviewInsetX = 6.0f;
inline constexpr float kPreviewInsetY = 4.0f;
inline constexpr float kRowLabelLeft = 6.0f;
inline constexpr float kRowLabelDrop = 9.0f;
inline constexpr float kNoteSize = 9.0f;
inline constexpr float kNoteInset = 5.0f;
inline constexpr float kNoteRise = 8.0f;
inline constexpr float kOctaveGap = 10.0f;  // wave display to the octave segments
inline constexpr float kOctaveHeight = 19.0f;
inline constexpr float kRowKnobDrop = 0.42f;  // the knob row's centre, part of the room under the segments
inline constexpr float kRowKnobShare = 0.52f;
inline constexpr float kRowKnobLeast = 26.0f;
inline constexpr float kRowKnobMost = 40.0f;
inline constexpr float kOsc1Cells = 3.0f;  // knob cells across a row's room
inline constexpr float kOsc2Cells = 3.9f;
inline constexpr float kOsc3Cells = 2.9f;
inline constexpr float kLampGap = 2.0f;
inline constexpr float kSyncHalf = 10.0f;
inline constexpr float kLampFar = 22.0f;  // osc 3's two lamps about the knob row's centre
inline constexpr float kLampNear = 2.0f;

// MIXER box.
inline constexpr float kMixerFoot = 44.0f;
inline constexpr float kSubTop = 40.0f;  // above the box's bottom
inline constexpr float kSubBottom = 22.0f;
inline constexpr float kSubGap = 4.0f;
inline constexpr float kNoiseTop = 18.0f;

// OUTPUT box.
inline constexpr float kOutColumn = 30.0f;  // a knob's centre from the middle
inline constexpr float kOutKnobY = 28.0f;
inline constexpr float kOutKnob = 40.0f;
inline constexpr float kOutLampTop = 78.0f;
inline constexpr float kOutLampBottom = 98.0f;
inline constexpr float kOutLampGap = 6.0f;
inline constexpr float kEffectKnob = 32.0f;
inline constexpr float kEchoKnobY = 124.0f;
inline constexpr float kSpringKnobY = 180.0f;
inline constexpr float kSpringRowFoot = 70.0f;  // the spring row shows while the box is tall enough
inline constexpr float kSpringRowNeeds = 200.0f;
inline constexpr float kLevelsHeight = 52.0f;
inline constexpr float kLevelsFirst = 38.0f;  // first level row above the box's bottom
inline constexpr float kLevelsPitch = 20.0f;
inline constexpr float kLevelsCaptionLeft = 8.0f;
inline constexpr float kLevelBarLeft = 54.0f;
inline constexpr float kLevelBarRight = 8.0f;
inline constexpr float kLevelBarHalf = 3.0f;
inline constexpr float kLevelBarRounding = 2.0f;

inline constexpr float kEnvelopeGap = 8.0f;

// The compact page's oscillator and sequence boxes.
inline constexpr float kColumnsRoom = 16.0f;  // the box width the three columns leave
inline constexpr float kColumnInset = 6.0f;
inline constexpr float kColumnGap = 2.0f;
inline constexpr float kColumnPreviewInset = 5.0f;
inline constexpr float kColumnPreviewTop = 20.0f;
inline constexpr float kColumnPreviewBottom = 10.0f;
inline constexpr float kColumnLabelLeft = 6.0f;
inline constexpr float kColumnLabelDrop = 15.0f;
inline constexpr float kSeqTitleLeft = 10.0f;
inline constexpr float kSeqTitleDrop = 12.0f;
inline constexpr float kSeqLampLeft = 62.0f;  // from the box's right
inline constexpr float kSeqLampRight = 6.0f;
inline constexpr float kSeqLampTop = 4.0f;
inline constexpr float kSeqLampBottom = 22.0f;
inline constexpr float kStepsInset = 8.0f;
inline constexpr float kStepsTop = 26.0f;
inline constexpr float kStepsFloor = 0.3f;  // the share of the step area under the note bars' base
inline constexpr float kStepsHeadroom = 4.0f;
inline constexpr float kPlayingInset = 1.0f;
inline constexpr float kPlayingRounding = 3.0f;
inline constexpr float kNoteBarGap = 4.0f;
inline constexpr float kNoteBarLeast = 3.0f;
inline constexpr float kNoteBarHalf = 2.0f;
inline constexpr float kNoteBarRounding = 2.0f;
inline constexpr float kRestDot = 2.5f;

// Section frames.
inline constexpr float kSectionHeader = 26.0f;
inline constexpr float kSectionShadowOut = 1.0f;
inline constexpr float kTabLeft = 10.0f;
inline constexpr float kTabRight = 13.0f;
inline constexpr float kTabTop = 9.0f;
inline constexpr float kTabBottom = 18.0f;
inline constexpr float kTabRounding = 1.0f;
inline constexpr float kTitleLeft = 19.0f;
inline constexpr float kTitleDrop = 13.5f;
inline constexpr float kContentInsetX = 10.0f;
inline constexpr float kContentTop = 28.0f;
inline constexpr float kContentBottom = 8.0f;

// LADDER FILTER box.
inline constexpr float kFullControls = 112.0f;  // the controls' height under the graph
inline constexpr float kCompactControls = 70.0f;
inline constexpr float kFullKnobs[5] = {54, 54, 40, 40, 40};
inline constexpr float kFullKnobsShare = 0.68f;
inline constexpr float kBigKnobFrom = 50;  // knobs this big sit higher
inline constexpr float kBigKnobY = 40.0f;
inline constexpr float kKnobY = 46.0f;
inline constexpr float kSideGap = 8.0f;  // knobs to the slope and key track column
inline constexpr float kSlopeCaptionY = 10.0f;
inline constexpr float kSlopeTop = 18.0f;
inline constexpr float kSlopeBottom = 38.0f;
inline constexpr float kKeyCaptionY = 48.0f;
inline constexpr float kKeyTop = 56.0f;
inline constexpr float kKeyBottom = 76.0f;
inline constexpr float kBassTop = 82.0f;
inline constexpr float kBassBottom = 102.0f;
inline constexpr float kCompactKnobY = 30.0f;
inline constexpr float kCompactKnob = 38.0f;
inline constexpr float kChipGap = 4.0f;
inline constexpr float kChipHalf = 11.0f;
inline constexpr float kSlopeSegmentsFrom = 110.0f;  // cell width from which the slope shows as segments
inline constexpr float kChipRounding = 4.0f;
inline constexpr float kChipDotLeft = 9.0f;
inline constexpr float kChipGlowRadius = 5.0f;
inline constexpr float kChipDotRadius = 2.8f;
inline constexpr float kChipTextSize = 10.5f;
inline constexpr float kChipTextLeft = 17.0f;

// The main view.
inline constexpr float kWideUpperShare = 0.44f;
inline constexpr float kWideUpperLeast = 300.0f;
inline constexpr float kUpperShare = 0.56f;
inline constexpr float kUpperLeast = 330.0f;
inline constexpr float kOscShare = 0.25f;
inline constexpr float kOscLeast = 300.0f;
inline constexpr float kOscMost = 380.0f;
inline constexpr float kFilterRoom = 460.0f;  // the upper row's width past the oscillators and filter
inline constexpr float kFilterLeast = 240.0f;
inline constexpr float kControlWidth = 128.0f;
inline constexpr float kControlPitch = 136.0f;
inline constexpr float kBoxGap = 8.0f;
inline constexpr float kMixerWidth = 150.0f;
inline constexpr float kMixerPitch = 158.0f;
inline constexpr float kOutputWidth = 150.0f;
inline constexpr float kWideEnvShare = 0.3f;
inline constexpr float kWideEnvLeast = 320.0f;
inline constexpr float kEnvShare = 0.32f;
inline constexpr float kEnvLeast = 330.0f;
inline constexpr float kModShare = 0.27f;
inline constexpr float kModLeast = 300.0f;
inline constexpr float kPatternLeast = 200.0f;

// The page area by size.
inline constexpr float kMainFrom = 390.0f;  // area height from which the main view shows
inline constexpr float kRowFrom = 900.0f;   // else, width from which the three views sit in a row
inline constexpr float kRowOscShare = 0.24f;
inline constexpr float kRowOscLeast = 240.0f;
inline constexpr float kRowOscMost = 330.0f;
inline constexpr float kRowSeqShare = 0.3f;
inline constexpr float kRowSeqLeast = 260.0f;
inline constexpr float kRowSeqMost = 460.0f;
inline constexpr float kStackFrom = 360.0f;  // else, height from which the filter sits over the rest
inline constexpr float kStackFilterShare = 0.6f;
inline constexpr float kStackOscShare = 0.42f;
inline constexpr float kStackOscMost = 260.0f;
inline constexpr float kSideFilterShare = 0.56f;
inline constexpr float kSideOscShare = 0.45f;

// The header.
inline constexpr float kPageMargin = 10.0f;
inline constexpr float kHeaderMiddle = 27.0f;
inline constexpr float kMeterFall = 0.88f;  // the held level's fall per frame
inline constexpr float kMarkTop = 11.0f;
inline constexpr float kMarkSize = 32.0f;
inline constexpr float kWordLeft = 52.0f;
inline constexpr float kWordSize = 13.0f;
inline constexpr float kArrowsGap = 18.0f;
inline constexpr float kArrowPitch = 26.0f;
inline constexpr float kArrowWidth = 24.0f;
inline constexpr float kHeaderBoxTop = 14.0f;
inline constexpr float kHeaderBoxBottom = 40.0f;
inline constexpr float kArrowRounding = 4.0f;
inline constexpr float kArrowSize = 15.0f;
inline constexpr float kPresetBoxLeft = 54.0f;
inline constexpr float kPresetBoxShare = 0.26f;
inline constexpr float kPresetBoxMost = 250.0f;
inline constexpr float kPresetBoxRounding = 5.0f;
inline constexpr float kPresetTextLeft = 10.0f;
inline constexpr float kPresetTextRight = 22.0f;
inline constexpr float kPresetTextSize = 13.0f;
inline constexpr float kDropArrowRight = 12.0f;
inline constexpr float kDropArrowHalf = 4.0f;
inline constexpr float kDropArrowRise = 2.0f;
inline constexpr float kDropArrowDrop = 3.0f;
inline constexpr float kAboutFrom = 760.0f;  // page width from which the category and right side show
inline constexpr float kCategoryGap = 12.0f;
inline constexpr float kAboutTextFrom = 1100.0f;
inline constexpr float kAboutGap = 10.0f;
inline constexpr float kAboutTop = 10.0f;
inline constexpr float kAboutBottom = 44.0f;
inline constexpr float kAboutRightRoom = 430.0f;
inline constexpr float kAboutSize = 11.0f;
inline constexpr float kMeterWidth = 70.0f;
inline constexpr float kMeterHalf = 4.0f;
inline constexpr float kMeterRounding = 3.0f;
inline constexpr float kMeterFloorDb = 48.0f;
inline constexpr float kMeterHot = 0.7f;
inline constexpr float kCpuGap = 12.0f;
inline constexpr float kCpuSize = 10.0f;
inline constexpr float kCpuLabelGap = 5.0f;
inline constexpr float kVoicingGap = 14.0f;
inline constexpr float kVoicingWidth = 120.0f;
inline constexpr float kVoicingTop = 16.0f;
inline constexpr float kVoicingBottom = 38.0f;
inline constexpr float kVoiceLampFirst = 22.0f;  // left of the voicing segments
inline constexpr float kVoiceLampSecond = 12.0f;
inline constexpr float kVoiceGlowRadius = 6.0f;
inline constexpr float kVoiceDotRadius = 3.0f;
inline constexpr float kAreaTop = 52.0f;

}  // namespace vq::moravel_style::page

// [SECTION] widgets
namespace vq::moravel_style::widgets {

inline constexpr uint32_t kWhite = 0xffffffffu;
inline constexpr uint32_t kSegHover = hex_word(0x241e1a);
inline constexpr uint32_t kSegStroke = hex_word(0x302721);
inline constexpr uint32_t kKnobShadow = rgb_word(0, 0, 0, 0x96);
inline constexpr uint32_t kKnobBody = hex_word(0x2b2420);
inline constexpr uint32_t kKnobBodyHot = hex_word(0x3a312b);
inline constexpr uint32_t kKnobTick = hex_word(0x1a1512);
inline constexpr uint32_t kKnobCap = hex_word(0x251f1b);
inline constexpr uint32_t kKnobCapHot = hex_word(0x332b26);
inline constexpr uint32_t kKnobRim = hex_word(0x3f352e);
inline constexpr uint32_t kChoiceFill = hex_word(0x67512e);
inline constexpr uint32_t kChoiceBorder = hex_word(0xbb9049);
inline constexpr uint32_t kChoiceText = hex_word(0xfadba4);
inline constexpr uint32_t kWheelBar = hex_word(0xc98a5c);
inline constexpr uint32_t kThumb = hex_word(0xd8cbbd);
inline constexpr uint32_t kThumbEdge = hex_word(0x070505);
inline constexpr uint8_t kArcGlowFade = 40;
inline constexpr uint8_t kLampGlowFade = 63;
inline constexpr uint8_t kFaderGlowFade = 35;
inline constexpr float kHotLift = 0.2f;    // a hovered or dragged accent towards white
inline constexpr float kLitStroke = 0.7f;  // a lit switch's or selected cell's border towards the accent
inline constexpr float kSelectedFill = 0.32f;
inline constexpr float kSelectedText = 0.45f;

inline constexpr float kLineWidth = 1.0f;
inline constexpr float kLabelSize = 9.5f;

// Segments and choice rows.
inline constexpr float kCellsRounding = 4.0f;
inline constexpr float kCellTextShare = 0.5f;
inline constexpr float kCellTextLeast = 9.0f;
inline constexpr float kCellTextMost = 11.5f;
inline constexpr float kCellInset = 1.5f;
inline constexpr float kCellRounding = 3.0f;

// Lamps and chips.
inline constexpr float kSwitchRounding = 4.0f;
inline constexpr float kSwitchDotLeft = 9.0f;
inline constexpr float kSwitchGlowRadius = 5.0f;
inline constexpr float kSwitchDotRadius = 2.8f;
inline constexpr float kSwitchTextSize = 10.5f;
inline constexpr float kSwitchTextLeft = 17.0f;

// The knob, in parts of its size or points.
inline constexpr float kRingShare = 0.085f;
inline constexpr float kRingLeast = 2.2f;
inline constexpr float kRingMost = 4.0f;
inline constexpr float kBodyGap = 3.0f;  // ring to body
inline constexpr int kRingSteps = 68;
inline constexpr float kArcLeast = 0.02f;  // radians of value arc worth drawing
inline constexpr float kArcStep = 0.07f;   // radians per arc point
inline constexpr float kArcGlowWiden = 2.5f;
inline constexpr float kArcNarrow = 0.6f;
inline constexpr float kShadowDrop = 2.0f;
inline constexpr float kShadowOut = 1.0f;
inline constexpr float kTicksPerRadius = 1.6f;
inline constexpr int kTicksLeast = 14;
inline constexpr int kTicksMost = 40;
inline constexpr float kTickFrom = 2.4f;  // inside the body's edge
inline constexpr float kTickTo = 0.6f;
inline constexpr float kCapInset = 3.2f;
inline constexpr float kPointerFrom = 0.2f;  // of the body radius
inline constexpr float kPointerInset = 4.5f;
inline constexpr float kPointerShare = 0.05f;
inline constexpr float kPointerLeast = 1.6f;
inline constexpr float kPointerMost = 2.6f;
inline constexpr float kTipShare = 0.045f;
inline constexpr float kTipLeast = 1.5f;
inline constexpr float kTipMost = 2.8f;
inline constexpr float kValueSize = 10.0f;
inline constexpr float kCaptionDrop = 9.0f;   // below the knob's edge
inline constexpr float kMarkerShare = 0.55f;  // the live marker's radius, of the ring width

// The mod wheel.
inline constexpr float kWheelRounding = 5.0f;
inline constexpr float kWheelTurns = 3.0f;  // ridge cycles over the wheel's travel
inline constexpr int kWheelRidges = 14;
inline constexpr float kRidgeCurve = 0.6f;
inline constexpr float kRidgeRamp[3] = {58, 48, 41};  // a ridge's channels: base plus ramp times its light
inline constexpr float kRidgeBase[3] = {32, 26, 22};
inline constexpr float kRidgeInsetY = 3.0f;
inline constexpr float kRidgeInsetX = 4.0f;
inline constexpr float kRidgeWidth = 1.2f;
inline constexpr float kWheelBarLeft = 4.0f;
inline constexpr float kWheelBarRight = 7.0f;
inline constexpr float kWheelBarInset = 4.0f;
inline constexpr float kWheelBarRounding = 1.0f;
inline constexpr float kWheelCaptionDrop = 10.0f;

// Mixer faders.
inline constexpr float kFaderCaptionRise = 8.0f;
inline constexpr float kFaderGrabInset = 2.0f;
inline constexpr float kTrackTop = 1.0f;  // below the row's centre
inline constexpr float kTrackBottom = 7.0f;
inline constexpr float kTrackRounding = 3.0f;
inline constexpr float kGlowOut = 1.5f;
inline constexpr float kGlowTop = 0.5f;
inline constexpr float kGlowBottom = 8.5f;
inline constexpr float kGlowRounding = 4.0f;
inline constexpr float kThumbDrop = 4.0f;
inline constexpr float kThumbRadius = 5.0f;

}  // namespace vq::moravel_style::widgets

// [SECTION] browser
namespace vq::moravel_style::browser {

inline constexpr uint32_t kCategoryOn = hex_word(0x663122);
inline constexpr uint32_t kHover = hex_word(0x241e1a);
inline constexpr uint32_t kTagFill = hex_word(0x0a0807);
inline constexpr uint32_t kStroke = hex_word(0x302721);
inline constexpr uint32_t kCardFill = hex_word(0x0a0807);
inline constexpr uint32_t kCardCurrent = hex_word(0x592d20);

inline constexpr float kLabelSize = 9.5f;
inline constexpr float kLineWidth = 1.0f;

// The top row, from the section's left or right edge.
inline constexpr float kHeaderTop = 4.0f;
inline constexpr float kHeaderBottom = 24.0f;
inline constexpr float kSearchLeft = 96.0f;
inline constexpr float kSearchWidth = 240.0f;
inline constexpr float kCloseLeft = 72.0f;
inline constexpr float kCloseRight = 10.0f;
inline constexpr float kAuditionLeft = 176.0f;
inline constexpr float kAuditionRight = 80.0f;
inline constexpr float kOnlyLeft = 274.0f;
inline constexpr float kOnlyRight = 184.0f;
inline constexpr float kSaveFrom = 980.0f;  // browser width from which the name field and SAVE show
inline constexpr float kNameLeft = 524.0f;
inline constexpr float kNameWidth = 170.0f;
inline constexpr float kSaveLeft = 350.0f;
inline constexpr float kSaveRight = 284.0f;
inline constexpr float kShownLeft = 348.0f;
inline constexpr float kShownDrop = 14.0f;

// The category column.
inline constexpr float kCategoryFoot = 4.0f;
inline constexpr float kCategoryLeast = 16.0f;  // row pitch
inline constexpr float kCategoryMost = 28.0f;
inline constexpr float kCategoryGap = 3.0f;
inline constexpr float kCategoryWidth = 150.0f;
inline constexpr float kCategoryRounding = 4.0f;
inline constexpr float kCategoryTab = 3.0f;
inline constexpr float kCategoryTabRounding = 1.0f;
inline constexpr float kCategoryTextLeft = 10.0f;
inline constexpr float kCountRight = 142.0f;

// The tag row.
inline constexpr float kGridLeft = 162.0f;  // the tags and cards right of the section's left
inline constexpr float kTagTextSize = 10.5f;
inline constexpr float kTagHeight = 20.0f;
inline constexpr float kChosenTagPad = 30.0f;
inline constexpr float kChosenTagGap = 6.0f;
inline constexpr size_t kMostTags = 24;
inline constexpr float kTagPad = 16.0f;
inline constexpr float kTagRounding = 10.0f;
inline constexpr float kTagGap = 5.0f;

// The card grid.
inline constexpr float kGridTop = 28.0f;
inline constexpr float kCardWidth = 250.0f;  // least width of a column
inline constexpr float kCardGap = 6.0f;
inline constexpr float kRowPitch = 48.0f;
inline constexpr float kCardHeight = 43.0f;
inline constexpr float kCardRounding = 5.0f;
inline constexpr float kStarLeft = 24.0f;  // from the card's right
inline constexpr float kStarRight = 4.0f;
inline constexpr float kStarTop = 4.0f;
inline constexpr float kStarBottom = 22.0f;
inline constexpr float kNameSize = 12.0f;
inline constexpr float kCardTextLeft = 10.0f;
inline constexpr float kCardTextRight = 8.0f;
inline constexpr float kNameRight = 28.0f;
inline constexpr float kNameTop = 3.0f;
inline constexpr float kNameBottom = 20.0f;
inline constexpr float kAboutTop = 19.0f;
inline constexpr float kAboutBottom = 32.0f;
inline constexpr float kTagsTop = 31.0f;
inline constexpr float kTagsSize = 8.5f;
inline constexpr size_t kMostCardTags = 4;

}  // namespace vq::moravel_style::browser

// [SECTION] views
namespace vq::moravel_style::views {

inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kRest = hex_word(0x4a3d34);
inline constexpr uint32_t kLane = hex_word(0x0a0807);
inline constexpr uint32_t kLaneBar = hex_word(0x0e0b0a);  // the second and fourth bar of four steps
inline constexpr uint32_t kLaneLine = hex_word(0x1b1512);
inline constexpr uint32_t kLaneZero = hex_word(0x2d241e);
inline constexpr uint32_t kBeatLine = hex_word(0x261e19);
inline constexpr uint32_t kLaneStroke = hex_word(0x302721);
inline constexpr uint32_t kFlagHover = hex_word(0xa8988a);
inline constexpr uint32_t kFlagOff = hex_word(0x332a24);
inline constexpr uint32_t kGraph = hex_word(0x0a0807);
inline constexpr uint32_t kGraphLine = hex_word(0x1a1411);
inline constexpr uint32_t kGraphZero = hex_word(0x2a211c);
inline constexpr uint32_t kLiveCutoff = rgb_word(148, 113, 54, 153);
inline constexpr uint32_t kHandleGlow = rgb_word(63, 23, 13, 63);
inline constexpr uint32_t kHandleEdge = rgb_word(7, 5, 5);
inline constexpr uint32_t kResonanceText = hex_word(0xa8988a);
// Channels of the curve's fill (over its width) and line (with the glow): from, then the change.
inline constexpr float kFillFrom[3] = {255, 92, 53};
inline constexpr float kFillChange[3] = {9, 97, 37};
inline constexpr float kFillSpan = 0.6f;
inline constexpr float kLineFrom[3] = {255, 143, 63};
inline constexpr float kLineChange[3] = {9, 46, 27};
inline constexpr float kDriveFrom[3] = {168, 152, 138};  // the DRIVE figure's channels, moving with the drive
inline constexpr float kDriveChange[3] = {87, 60, 85};
inline constexpr uint8_t kBarFade = 71;
inline constexpr uint8_t kBarLitFade = 140;
inline constexpr uint8_t kHeadGlowFade = 89;
inline constexpr uint8_t kFigureFade = 204;
inline constexpr uint8_t kPlayingFade = 30;
inline constexpr uint8_t kGlideFade = 204;
inline constexpr uint8_t kTieFade = 102;
inline constexpr uint8_t kFlagGlowFade = 51;
inline constexpr uint8_t kFlagLitGlowFade = 114;

inline constexpr float kLineWidth = 1.0f;
inline constexpr float kLabelSize = 9.5f;
inline constexpr float kNumberSize = 9.0f;

// The pitch lane's cells.
inline constexpr float kCellGap = 8.0f;
inline constexpr float kCellLeast = 4.0f;
inline constexpr float kRestRadius = 3.0f;
inline constexpr int kRestSegments = 12;
inline constexpr float kBarRounding = 2.0f;
inline constexpr float kHeadGlowOut = 3.0f;
inline constexpr float kHeadGlowHalf = 5.5f;
inline constexpr float kHeadGlowRounding = 4.0f;
inline constexpr float kHeadHalf = 2.5f;
inline constexpr float kFigureFrom = 22;  // cell width from which a step shows its pitch
inline constexpr float kFigureRise = 10.5f;
inline constexpr float kDragFigureDrop = 9.0f;

// The step grid.
inline constexpr float kLaneTop = 30.0f;
inline constexpr float kBelowLane = 81.0f;  // toggle rows, step numbers and legend
inline constexpr float kLaneLeast = 20.0f;
inline constexpr float kStepLeast = 4.0f;
inline constexpr float kLaneHeadroom = 12.0f;
inline constexpr float kLaneTopRoom = 6.0f;
inline constexpr float kLaneRounding = 5.0f;
inline constexpr float kLaneInset = 1.0f;
inline constexpr float kGridLineInset = 2.0f;
inline constexpr float kPlayingInset = 1.0f;
inline constexpr float kPlayingInsetY = 2.0f;
inline constexpr float kPlayingRounding = 3.0f;
inline constexpr float kBeatInset = 4.0f;
inline constexpr float kBeatWidth = 1.0f;
inline constexpr float kGlideWidth = 2.0f;
inline constexpr float kRecordInset = 1.0f;
inline constexpr float kRecordRounding = 3.0f;
inline constexpr float kRecordWidth = 1.5f;
inline constexpr float kFirstFlagRow = 11.5f;  // below the lane
inline constexpr float kFlagPitch = 15.0f;
inline constexpr float kFlagHalf = 7.5f;
inline constexpr float kFlagGlow = 5.0f;
inline constexpr float kFlagLitGlow = 7.0f;
inline constexpr float kFlagDot = 3.0f;
inline constexpr float kNumbersDrop = 57.0f;  // below the lane
inline constexpr float kNumberHalf = 7.0f;
inline constexpr float kLegendDrop = 14.0f;  // below the numbers
inline constexpr float kLegendDotLeft = 4.0f;
inline constexpr float kLegendTextLeft = 11.0f;
inline constexpr float kLegendGap = 14.0f;

// The filter graph.
inline constexpr float kGraphLeast = 24.0f;
inline constexpr float kCutoffEase = 0.45f;  // the shown cutoff's step towards the live one, per frame
inline constexpr float kGlowFall = 0.9f;
inline constexpr float kPlotInsetX = 6.0f;
inline constexpr float kPlotInsetY = 8.0f;
inline constexpr float kGraphRounding = 5.0f;
inline constexpr float kGridInset = 4.0f;
inline constexpr float kGridWidth = 1.0f;
inline constexpr float kHzSize = 8.5f;
inline constexpr float kHzGap = 3.0f;
inline constexpr float kHzRise = 9.0f;
inline constexpr double kHzLines[8] = {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0};
inline constexpr float kClipInset = 1.0f;
inline constexpr float kFillAlphaShare = 0.5f;  // fill opacity: glow level times this, plus the least
inline constexpr float kFillAlphaLeast = 0.22f;
inline constexpr float kFillFloor = 2.0f;
inline constexpr float kGlowAlphaShare = 0.2f;
inline constexpr float kGlowAlphaLeast = 0.12f;
inline constexpr float kGlowWidth = 6.0f;
inline constexpr float kLineShare = 0.4f;
inline constexpr float kLineLeast = 0.25f;
inline constexpr float kCurveWidth = 2.0f;
inline constexpr float kLiveApart = 0.02f;  // the live cutoff line shows this far from the set one
inline constexpr float kLiveInset = 6.0f;
inline constexpr float kHandleGlowRadius = 9.0f;
inline constexpr float kHandleHotGlowRadius = 11.0f;
inline constexpr float kHandleRadius = 5.5f;
inline constexpr int kHandleSegments = 16;
inline constexpr float kHandleEdgeWidth = 1.2f;
inline constexpr float kReadoutLeft = 10.0f;
inline constexpr float kCutoffSize = 16.0f;
inline constexpr float kCutoffDrop = 14.0f;
inline constexpr float kResonanceSize = 10.0f;
inline constexpr float kResonanceDrop = 32.0f;
inline constexpr float kFrameRounding = 6.0f;

}  // namespace vq::moravel_style::views

// [SECTION] envelope
namespace vq::moravel_style::envelope {

inline constexpr uint32_t kWhite = 0xffffffffu;
inline constexpr uint32_t kFrame = rgb_word(48, 39, 33);
inline constexpr uint32_t kHandleEdge = rgb_word(7, 5, 5);
inline constexpr uint8_t kFillBottomFade = 5;
inline constexpr float kFillTopShare = 0.3f;  // the fill's top opacity: level times this, plus the least
inline constexpr float kFillTopLeast = 0.22f;

inline constexpr float kTextSize = 9.5f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kTextColumn = 70.0f;  // the figures' column right of the plot
inline constexpr float kPlotInset = 8.0f;
inline constexpr float kPlotInsets = 16.0f;  // both sides
inline constexpr float kPlotTop = 16.0f;
inline constexpr float kSustainWidth = 0.35f;    // the sustain's share of the time axis, as a time segment
inline constexpr float kAttackOvershoot = 1.3f;  // the attack's drawn rise, clipped at full
inline constexpr float kAttackRate = 1.466f;
inline constexpr float kFallRate = 4.6f;  // decay and release, per segment
inline constexpr float kRounding = 5.0f;
inline constexpr float kCurveWidth = 1.8f;
inline constexpr float kTitleDrop = 9.0f;
inline constexpr float kFiguresLeft = 64.0f;  // from the right
inline constexpr float kFigurePitch = 13.0f;
inline constexpr float kTickFrom = 2.0f;
inline constexpr float kTickTo = 6.0f;
inline constexpr float kTickWidth = 3.0f;
inline constexpr float kHandleGrab = 9.0f;
inline constexpr float kHandle = 4.5f;
inline constexpr float kHandleHot = 6.5f;
inline constexpr float kValueRise = 12.0f;
inline constexpr float kLoopFrom = 80.0f;  // box height from which the LOOP lamp shows
inline constexpr float kLoopTop = 60.0f;
inline constexpr float kLoopBottom = 78.0f;

}  // namespace vq::moravel_style::envelope

// [SECTION] mod view
namespace vq::moravel_style::mod_view {

inline constexpr uint32_t kModAccent = hex_word(0xe06f8f);
inline constexpr uint32_t kIdle = rgb_word(111, 99, 89);
inline constexpr uint32_t kCentre = rgb_word(48, 39, 33);
inline constexpr uint32_t kWheelOn = rgb_word(201, 138, 92);
inline constexpr uint32_t kWheelHover = rgb_word(36, 30, 26);
inline constexpr uint32_t kWheelOnEdge = rgb_word(155, 108, 74);
inline constexpr uint32_t kWheelGlow = rgb_word(50, 34, 23, 63);
inline constexpr uint32_t kWheelOff = rgb_word(58, 48, 42);
inline constexpr float kLfoGlowShare = 0.25f;  // the LFO lamp's halo opacity over its swing, past the least
inline constexpr float kLfoGlowLeast = 0.1f;

inline constexpr float kLabelSize = 9.5f;
inline constexpr float kLineWidth = 1.0f;

// The amount bar and the wheel toggle.
inline constexpr float kBarRounding = 3.0f;
inline constexpr float kBarInset = 2.0f;
inline constexpr float kFillRounding = 2.0f;
inline constexpr float kPercentSize = 9.0f;
inline constexpr float kToggleRounding = 4.0f;
inline constexpr float kLampLeft = 15.0f;  // from the toggle's right
inline constexpr float kLampGlowRadius = 5.0f;
inline constexpr float kLampRadius = 2.8f;
inline constexpr float kWRight = 6.0f;
inline constexpr float kLampGap = 2.0f;  // at least between the lamp and the "W"

// The LFO boxes.
inline constexpr float kLfoPitch = 60.0f;
inline constexpr float kLfoMiddle = 28.0f;
inline constexpr float kLfoHeight = 56.0f;
inline constexpr float kLfoRounding = 5.0f;
inline constexpr float kLfoLampLeft = 16.0f;
inline constexpr float kLfoGlowRadius = 9.0f;
inline constexpr float kLfoSwing = 7.0f;
inline constexpr float kLfoDot = 2.6f;
inline constexpr float kLfoTitleLeft = 32.0f;
inline constexpr float kLfoTitleDrop = 11.0f;
inline constexpr float kPickerTop = 22.0f;
inline constexpr float kPickerBottom = 44.0f;
inline constexpr float kShapeRight = 102.0f;
inline constexpr float kSyncLeft = 108.0f;
inline constexpr float kSyncRight = 170.0f;
inline constexpr float kRateLeft = 62.0f;  // from the box's right
inline constexpr float kRateRise = 4.0f;
inline constexpr float kRateKnob = 30.0f;
inline constexpr float kRetrigLeft = 40.0f;
inline constexpr float kRetrigRight = 4.0f;
inline constexpr float kRetrigHalf = 9.0f;

// The matrix rows.
inline constexpr float kRowsTop = 126.0f;
inline constexpr float kRowMost = 26.0f;
inline constexpr float kRowGap = 4.0f;
inline constexpr float kPickerShare = 0.27f;
inline constexpr float kPickerLeast = 64.0f;
inline constexpr float kArrowSize = 11.0f;
inline constexpr float kArrowLeft = 7.0f;
inline constexpr float kDestinationGap = 20.0f;
inline constexpr float kAmountGap = 26.0f;
inline constexpr float kAmountTop = 3.0f;
inline constexpr float kAmountRight = 28.0f;
inline constexpr float kAmountBottom = 7.0f;  // above the next row
inline constexpr float kWheelWidth = 24.0f;

}  // namespace vq::moravel_style::mod_view

// [SECTION] pattern
namespace vq::moravel_style::pattern {

inline constexpr uint32_t kGlow = rgb_word(0x3d, 0x2f, 0x16, 0x3f);
inline constexpr uint32_t kUnlit = hex_word(0x332a24);
inline constexpr uint32_t kSliderFill = rgb_word(54, 42, 20, 56);
inline constexpr uint32_t kWhiteKey = hex_word(0xcfc3b6);
inline constexpr uint32_t kBlackKey = hex_word(0x1c1714);

inline constexpr float kLabelSize = 9.5f;
inline constexpr float kRowHeight = 22.0f;  // choice rows, sliders, lamps and chips

// The sequencer's header sliders.
inline constexpr float kSliderRounding = 4.0f;
inline constexpr float kSliderTextInset = 7.0f;
inline constexpr float kSliderValueSize = 10.0f;

// The arpeggio tab.
inline constexpr float kArpTop = 2.0f;
inline constexpr float kArpRowPitch = 30.0f;
inline constexpr float kArpCaptionDrop = 11.0f;
inline constexpr float kArpChoicesLeft = 64.0f;
inline constexpr float kArpKnobsRoom = 80.0f;  // the LATCH lamp's room right of the two knobs
inline constexpr float kArpKnobY = 120.0f;
inline constexpr float kArpKnob = 40.0f;
inline constexpr float kLatchLeft = 76.0f;  // from the right
inline constexpr float kLatchTop = 110.0f;
inline constexpr float kLatchBottom = 130.0f;
inline constexpr float kDotsY = 166.0f;
inline constexpr float kDotsFoot = 12.0f;  // the step dots stay this far above the bottom
inline constexpr float kKeysDrop = 16.0f;  // keyboard top below the dots
inline constexpr float kKeysLeast = 24.0f;
inline constexpr float kKeyGap = 1.0f;
inline constexpr float kKeyRounding = 3.0f;
inline constexpr float kKeyGlowOut = 2.0f;
inline constexpr float kKeyGlowRounding = 4.0f;
inline constexpr float kOctaveSize = 8.0f;
inline constexpr float kOctaveRise = 7.0f;
inline constexpr float kBlackOffset = 0.3f;  // of a white key, left of the boundary
inline constexpr float kBlackWidth = 0.6f;
inline constexpr float kBlackHeight = 0.6f;
inline constexpr float kBlackRounding = 2.0f;
inline constexpr float kDotGlow = 7.0f;
inline constexpr float kDot = 3.0f;

// The sequencer tab's header.
inline constexpr float kRateShare = 0.42f;
inline constexpr float kRateMost = 300.0f;
inline constexpr float kSlidersGap = 10.0f;
inline constexpr float kSliderLeast = 60.0f;
inline constexpr float kSlidersRoom = 80.0f;  // right of the sliders, for LATCH
inline constexpr float kSliderGap = 6.0f;
inline constexpr float kSeqLatchWidth = 72.0f;

// The PATTERN box's header.
inline constexpr float kTabsLeft = 92.0f;
inline constexpr float kTabsRight = 242.0f;
inline constexpr float kHeaderTop = 4.0f;
inline constexpr float kHeaderBottom = 24.0f;
inline constexpr float kRunningLeft = 252.0f;
inline constexpr float kRunningDrop = 14.0f;
inline constexpr float kOnLeft = 74.0f;  // from the right
inline constexpr float kOnRight = 10.0f;
inline constexpr float kChipsFrom = 520.0f;  // box width from which WIDE and REC show
inline constexpr float kWideLeft = 144.0f;
inline constexpr float kWideRight = 80.0f;
inline constexpr float kRecLeft = 214.0f;
inline constexpr float kRecRight = 150.0f;

}  // namespace vq::moravel_style::pattern
