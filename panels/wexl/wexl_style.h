// The Wexl panel's colours and layout figures: the palette, then one namespace per drawing file (the frame
// with its layout and header, the overview and pads, the controls).
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::wexl_style::palette {

inline constexpr uint32_t kBackground = hex_word(0x0B0D10);
inline constexpr uint32_t kWell = hex_word(0x12151A);
inline constexpr uint32_t kRule = hex_word(0x20252D);
inline constexpr uint32_t kEdge = hex_word(0x333A45);
inline constexpr uint32_t kDim = hex_word(0x5A626E);
inline constexpr uint32_t kText = hex_word(0x939BA7);
inline constexpr uint32_t kBright = hex_word(0xECEFF2);
inline constexpr uint32_t kAccent = hex_word(0xFF7A3D);
inline constexpr uint32_t kLit = hex_word(0xF8A37C);
inline constexpr uint32_t kAccentR = 0xFF, kAccentG = 0x7A, kAccentB = 0x3D;  // the accent's channels

inline constexpr float kWellRounding = 4.0f;
inline constexpr float kCaptionSize = 8.8f;  // the spaced captions
inline constexpr float kCaptionSpacing = 1.5f;

}  // namespace vq::wexl_style::palette

namespace vq::wexl_style::panel {

using namespace palette;

// The layout: narrow figures (below kWideFrom) and the wide ones.
inline constexpr float kWideFrom = 780.0f;
inline constexpr float kNarrowMargin = 10.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kNarrowExtra = 0.0f;  // the wide panels' bottom row
inline constexpr float kNarrowButton = 150.0f;
inline constexpr float kWideMargin = 16.0f;
inline constexpr float kWideKnob = 40.0f;
inline constexpr float kWideExtra = 48.0f;
inline constexpr float kWideButton = 220.0f;
inline constexpr float kHeaderMiddle = 10.0f;
inline constexpr float kControlsRoom = 44.0f;  // the control row above the knobs
inline constexpr float kPadsAbove = 44.0f;     // the pads' bottom above the control row's base
inline constexpr float kOverviewTop = 28.0f;
inline constexpr float kPadsShare = 0.42f;
inline constexpr float kPadsLeast = 44.0f;
inline constexpr float kPadsMost = 120.0f;
inline constexpr float kOverviewGap = 10.0f;

// The glyph: four short waves and three faint strokes.
inline constexpr float kGlyphLeft = 1.0f;
inline constexpr float kGlyphWidth = 22.0f;
inline constexpr float kGlyphStep = 1.2f;  // each wave's shift to the right
inline constexpr float kGlyphHeight = 5.0f;
inline constexpr float kGlyphShift[4] = {1.2f, 0.4f, -0.4f, -1.2f};
inline constexpr float kGlyphWidthLine = 1.6f;
inline constexpr int kStrokeAlpha = 114;
inline constexpr float kStrokePitch = 6.7f;
inline constexpr float kStrokeShift = 0.6f;
inline constexpr float kStrokeHalf = 8.0f;
inline constexpr float kStrokeWidth = 1.0f;

// The header: the name, the status line and the open button.
inline constexpr float kNameLeft = 30.0f;
inline constexpr float kStatusGap = 14.0f;
inline constexpr float kStatusHalf = 8.0f;
inline constexpr float kStatusEnd = 10.0f;  // the status's end before the button
inline constexpr float kStatusSize = 11.5f;
inline constexpr float kButtonHalf = 11.0f;
inline constexpr float kButtonSize = 11.5f;

}  // namespace vq::wexl_style::panel

namespace vq::wexl_style::overview {

using namespace palette;

// The empty face.
inline constexpr float kFaceSize = 12.0f;
inline constexpr float kDropInset = 3.0f;
inline constexpr float kDropRounding = 4.0f;
inline constexpr float kDropWidth = 1.5f;

// The waveform with a band per cut.
inline constexpr float kInset = 10.0f;
inline constexpr float kInsetY = 8.0f;
inline constexpr float kWaveShare = 0.46f;
inline constexpr float kLabelSize = 8.5f;
inline constexpr float kBandLeast = 2.0f;
inline constexpr uint32_t kOddBand = rgb_word(8, 9, 11, 63);
inline constexpr uint32_t kEvenBand = rgb_word(18, 20, 25, 140);
inline constexpr uint32_t kLitBand = rgb_word(35, 17, 8, 35);
inline constexpr float kFlashAlpha = 0.22f;  // a sounding cut's flash at full level
inline constexpr float kBandEdge = 1.0f;
inline constexpr float kNumberFrom = 14.0f;  // band width from which the number shows
inline constexpr float kNoteFrom = 34.0f;
inline constexpr float kLabelLeft = 3.0f;
inline constexpr float kLabelDrop = 7.0f;
inline constexpr uint32_t kWaveInside = hex_word(0x7F8B99);
inline constexpr uint32_t kWaveOutside = rgb_word(44, 49, 53, 89);
inline constexpr float kWaveLine = 1.0f;
inline constexpr float kPlayheadWidth = 1.5f;

// The pads.
inline constexpr float kPadGap = 4.0f;
inline constexpr float kNumberSize = 10.5f;
inline constexpr float kSmallSize = 8.5f;
inline constexpr float kPadRounding = 4.0f;
inline constexpr float kLitLine = 1.5f;
inline constexpr float kPadTextLeft = 6.0f;
inline constexpr float kPadTextRight = 5.0f;
inline constexpr float kPadTextDrop = 9.0f;
inline constexpr float kNoteNameFrom = 46.0f;  // pad width from which the key's name shows
inline constexpr float kNameFrom = 34.0f;      // pad height from which the cut's name shows
inline constexpr float kNameSize = 10.0f;
inline constexpr float kRevSize = 8.0f;
inline constexpr float kPadLight = 0.85f;                            // how far a flash lights the pad
inline constexpr float kPadR = 18.0f, kPadG = 21.0f, kPadB = 26.0f;  // the pad at rest
inline constexpr float kPadLitR = 237.0f, kPadLitG = 101.0f, kPadLitB = 35.0f;  // the way to the accent

}  // namespace vq::wexl_style::overview

namespace vq::wexl_style::controls {

using namespace palette;

// The control row.
inline constexpr float kRowRoom = 40.0f;  // the gaps, out of the width shared in hundredths
inline constexpr float kRowTop = 34.0f;
inline constexpr float kRowBottom = 10.0f;
inline constexpr float kGap = 8.0f;
inline constexpr float kKeysShare = 21.0f;  // hundredths of the row
inline constexpr float kPlayShare = 25.0f;
inline constexpr float kStutterShare = 15.0f;
inline constexpr float kHowShare = 17.0f;
inline constexpr float kToggleShare = 11.0f;
inline constexpr float kToggleLess = 4.0f;

// The knob row.
inline constexpr float kKnobsTop = 10.0f;

// The bottom row: filter, wobble rate and the fields.
inline constexpr float kCaptionLeft = 1.0f;
inline constexpr float kCaptionRise = 29.0f;
inline constexpr float kStripTop = 22.0f;
inline constexpr float kFilterWidth = 230.0f;
inline constexpr float kWobbleCaption = 245.0f;
inline constexpr float kWobbleLeft = 244.0f;
inline constexpr float kWobbleRight = 334.0f;
inline constexpr float kFieldsLeft = 348.0f;
inline constexpr float kFieldTop = 34.0f;
inline constexpr float kFieldGap = 6.0f;
inline constexpr float kRuleWidth = 1.0f;

}  // namespace vq::wexl_style::controls
