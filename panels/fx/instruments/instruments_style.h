// The basic synth and drum machine panels' colours and layout figures, one namespace per panel.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "panels/theme/colour.h"

namespace vq::instruments_style::drums {

inline constexpr uint32_t kAccent = 0xff45a5e3;
inline constexpr uint32_t kPadRest = 0xff332e2a;
inline constexpr uint32_t kPadLine = 0xff0c0b0a;
inline constexpr uint32_t kDarkText = 0xff0e1417;
inline constexpr uint32_t kDivider = 0xff35302c;
inline constexpr uint32_t kSecondRow = 0xffa9a09a;
inline constexpr float kPadFillDark = 0.1f;  // how far a pad's fill goes towards the accent: unlit
inline constexpr float kPadFillLit = 0.75f;  // and more when fully lit
inline constexpr float kPadLineDark = 0.25f;
inline constexpr float kPadLineLit = 0.5f;
inline constexpr float kDarkTextFrom = 0.55f;  // a pad lit past this takes dark text

inline constexpr float kKnobsShare = 0.52f;  // the height kept below the pads, by share of the frame's
inline constexpr float kKnobsLeast = 150.0f;
inline constexpr float kKnobsMost = 200.0f;
inline constexpr float kMargin = 10.0f;
inline constexpr float kPadsGap = 6.0f;  // the pad area to the knobs
inline constexpr float kGridInset = 8.0f;
inline constexpr float kGridTop = 36.0f;  // the pads, below the KIT row
inline constexpr float kRowsTop = 12.0f;  // the pad area's bottom to the first knob row
inline constexpr float kFoot = 4.0f;
inline constexpr float kRowsExtra = 80.0f;  // the two knob rows' height past their knobs
inline constexpr float kKnobShare = 0.56f;  // the first row's knob, by share of the room for both
inline constexpr float kKnobLeast = 24.0f;
inline constexpr float kKnobMost = 44.0f;
inline constexpr float kSmallKnobLeast = 20.0f;
inline constexpr float kSmallKnobMost = 34.0f;
inline constexpr float kKnobDrop = 2.0f;
inline constexpr float kDividerBelowKnobs = 38.0f;
inline constexpr float kSecondRowBelowKnobs = 44.0f;
inline constexpr float kDividerWidth = 1.0f;
// From this pad-area width the two knob rows stand side by side, each over half the width, and the pads
// take the height the second row would have kept empty beside the first.
inline constexpr float kSideBySideFrom = 840.0f;
inline constexpr float kSideBySideRoom = 100.0f;   // the height kept below the pads for the one row
inline constexpr float kSideBySideGap = 24.0f;     // between the two halves, the divider in its middle
inline constexpr float kSideBySideDivider = 8.0f;  // the divider's ends inside the row's height
inline constexpr float kPadInset = 2.5f;           // a pad inside its grid cell
inline constexpr float kRounding = 4.0f;
inline constexpr float kPadRounding = 3.0f;
inline constexpr float kKitCaptionLeft = 10.0f;
inline constexpr float kKitCaptionMiddle = 17.0f;
inline constexpr float kKitsLeft = 40.0f;  // the KIT choice, from the pad area's corner
inline constexpr float kKitsTop = 7.0f;
inline constexpr float kKitsRight = 344.0f;
inline constexpr float kKitsBottom = 27.0f;
inline constexpr float kTallPad = 30.0f;  // a pad this tall shows its note under its name
inline constexpr float kPadTextLeft = 6.0f;
inline constexpr float kPadTextRight = 3.0f;
inline constexpr float kPadLabelTop = 2.0f;
inline constexpr float kPadLabelBottom = 20.0f;
inline constexpr float kPadLabelSize = 11.0f;
inline constexpr float kNoteSize = 9.0f;
inline constexpr float kNoteRise = 9.0f;
inline constexpr float kShortPadInset = 5.0f;
inline constexpr float kShortPadLabelSize = 10.5f;

}  // namespace vq::instruments_style::drums

namespace vq::instruments_style::synth {

inline constexpr uint32_t kAccent = 0xff6a6ad4;
inline constexpr uint32_t kLetters = 0xffa9a09a;
inline constexpr uint32_t kGuide = 0xff2d2825;
inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kFilter = 0xffc8b34f;
inline constexpr uint32_t kLevelWell = 0xff332e2a;
inline constexpr uint32_t kHandleHot = 0xffffffffu;    // the filter handle dragged or hovered
inline constexpr uint32_t kShapeUnderScopeAlpha = 76;  // the waveform under the live scope
inline constexpr uint32_t kShapeFillAlpha = 35;
inline constexpr uint32_t kEnvelopeFillTopAlpha = 56;
inline constexpr uint32_t kEnvelopeFillBottomAlpha = 7;
inline constexpr uint32_t kFilterFillTopAlpha = 45;
inline constexpr uint32_t kFilterFillBottomAlpha = 5;
inline constexpr float kScopeLift = 0.2f;  // the live scope, lighter than the accent

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kStripExtra = 42.0f;   // the knob strip's height past a knob
inline constexpr float kStripGap = 8.0f;      // the cards to the strip
inline constexpr float kStripTop = 10.0f;     // strip top to the knob row's top
inline constexpr float kCardGap = 8.0f;       // between the three cards
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kRounding = 4.0f;
inline constexpr float kTitleInset = 8.0f;
inline constexpr float kTitleDrop = 10.0f;
inline constexpr float kTitleGap = 14.0f;  // least room between a title and the text at its right
inline constexpr float kReadoutSize = 9.0f;
inline constexpr float kFreqScaleSize = 8.5f;
inline constexpr float kGuideWidth = 1.0f;
inline constexpr float kWaveTop = 26.0f;  // the waveform's box inside the oscillator card
inline constexpr float kWaveBottomRise = 34.0f;
inline constexpr float kWaveInset = 10.0f;
inline constexpr float kWaveReach = 0.42f;  // the wave's swing, by share of its box
inline constexpr float kWaveStep = 1.5f;    // pixels per waveform point
inline constexpr float kShapeWidth = 2.0f;
inline constexpr float kShapeUnderScopeWidth = 1.0f;
inline constexpr float kScopeWidth = 1.5f;
inline constexpr float kWavesInset = 8.0f;  // the waveform choice along the card's foot
inline constexpr float kWavesTopRise = 28.0f;
inline constexpr float kLongWavesFrom = 230.0f;  // card width past which the waveforms get their long names
inline constexpr float kEnvelopeInset = 12.0f;
inline constexpr float kEnvelopeTop = 28.0f;
inline constexpr float kEnvelopeBottomRise = 20.0f;
inline constexpr float kEnvelopeWidth = 2.0f;
inline constexpr float kLettersRise = 9.0f;   // the A D S R letters above the card's foot
inline constexpr float kLevelBarLeft = 9.0f;  // the live level, from the card's right
inline constexpr float kLevelBarRight = 5.0f;
inline constexpr float kLevelBarRounding = 1.0f;
inline constexpr float kFilterZeroAt = 0.4f;  // the filter card's 0 dB line, by share of its height
inline constexpr float kFilterScale = 0.3f;   // the height 24 dB take, by share of the card's
inline constexpr float kFilterWidth = 2.0f;
inline constexpr float kHandleGrab = 9.0f;  // half size of the filter handle's hit box
inline constexpr float kHandleRadius = 5.0f;
inline constexpr float kHandleHotRadius = 6.0f;
inline constexpr int kHandleSegments = 24;
inline constexpr float kHandleOutline = 2.0f;

}  // namespace vq::instruments_style::synth
