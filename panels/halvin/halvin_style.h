// The Halvin panel's palette, then each drawing file's own colours and layout figures, one namespace per
// file (panel).
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::halvin_style {

inline constexpr uint32_t kBackground = hex_word(0x0E0D0C);
inline constexpr uint32_t kText = hex_word(0xF2ECE6);
inline constexpr uint32_t kDim = hex_word(0xA89E96);
inline constexpr uint32_t kFaint = hex_word(0x746A63);
inline constexpr uint32_t kLine = hex_word(0x2A2522);

}  // namespace vq::halvin_style

namespace vq::halvin_style::panel {

inline constexpr uint32_t kImportHover = hex_word(0x532C15);
inline constexpr uint32_t kImport = hex_word(0x1A1715);
inline constexpr uint32_t kHeroShade = rgb_word(0x0D * 239 / 255, 0x0C * 239 / 255, 0x0B * 239 / 255, 239);
inline constexpr uint32_t kHeroDim = rgb_word(0, 0, 0, 30);
inline constexpr uint32_t kHeroTop = rgb_word(0x07 * 127 / 255, 0x06 * 127 / 255, 0x06 * 127 / 255, 127);
inline constexpr uint32_t kDivider = hex_word(0x403833);
inline constexpr float kSubtitleTint = 0.35f;  // the large subtitle towards the accent
// The wood of the fret board: the darkest shade, darkened, then mixed into a base.
inline constexpr double kWoodShade = 0.65;
inline constexpr double kWoodMix = 0.3;
inline constexpr int kWoodBase[3] = {21, 22, 25};

// The activity lights' ballistics, per frame.
inline constexpr float kActivityFall = 0.8f;
inline constexpr float kActivityGain = 6.0f;
inline constexpr float kStringLeast = 0.25f;

// The empty library view.
inline constexpr float kEmptyDrop = 20.0f;
inline constexpr float kEmptyTitleSize = 20.0f;
inline constexpr float kEmptyTitleRise = 62.0f;
inline constexpr float kEmptyTextSize = 13.0f;
inline constexpr float kEmptyTextRise = 30.0f;
inline constexpr float kImportHalf = 100.0f;
inline constexpr float kImportTop = 3.0f;  // above the view's centre
inline constexpr float kImportBottom = 31.0f;
inline constexpr float kImportRounding = 3.0f;
inline constexpr float kImportSize = 13.0f;
inline constexpr float kHintSize = 11.5f;
inline constexpr float kHintDrop = 22.0f;
inline constexpr float kLinkDrop = 50.0f;

// The header.
inline constexpr float kInset = 10.0f;
inline constexpr float kLargeHeight = 470.0f;  // large from this height and
inline constexpr float kLargeWidth = 760.0f;   // this inner width
inline constexpr float kBandShare = 0.2f;
inline constexpr float kBandLeast = 112.0f;
inline constexpr float kBandMost = 150.0f;
inline constexpr float kSmallBand = 58.0f;
inline constexpr float kLargeMarkDrop = 22.0f;
inline constexpr uint32_t kHeroMostWidth = 1600;
inline constexpr float kHeroShadeShare = 0.62f;
inline constexpr float kHeroFadeFrom = 0.42f;  // of the band, the fade into the background
inline constexpr float kHeroTopTo = 0.18f;
inline constexpr float kLargeLineGap = 2.0f;
inline constexpr float kLineGap = 3.0f;
inline constexpr float kLineSplit = 0.62f;  // where the accent line fades out
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kLargeMark = 28.0f;
inline constexpr float kMark = 26.0f;
inline constexpr uint32_t kMarkMostWidth = 512;
inline constexpr float kLargeWordSize = 11.0f;
inline constexpr float kWordSize = 10.0f;
inline constexpr float kWordSpacing = 0.32f;  // of the word's size
inline constexpr float kWordGap = 9.0f;
inline constexpr float kNameNudge = 2.0f;
inline constexpr float kDividerHalf = 9.0f;
inline constexpr float kDividerWidth = 1.0f;
inline constexpr float kAfterDivider = 10.0f;
inline constexpr float kPickerNarrowFrom = 760.0f;
inline constexpr float kNarrowPicker = 168.0f;
inline constexpr float kPicker = 236.0f;
inline constexpr float kPickerHalf = 13.0f;
inline constexpr float kLargeNameSize = 34.0f;
inline constexpr float kNameSize = 20.0f;
inline constexpr float kLargeNameDrop = 6.0f;
inline constexpr float kPlainNameShare = 0.9f;  // the name's size without the serif face
inline constexpr float kNameRoom = 22.0f;
inline constexpr float kNameLeast = 40.0f;
inline constexpr float kSubtitleRoom = 12.0f;
inline constexpr float kSubtitleCharWidth = 7.0f;
inline constexpr float kSubtitleGap = 14.0f;
inline constexpr float kSubtitleSize = 9.5f;
inline constexpr float kLargeSubtitleLeft = 3.0f;
inline constexpr float kLargeSubtitleDrop = 9.0f;

// The body.
inline constexpr float kRowGap = 9.0f;  // header line to the articulation row
inline constexpr float kRowHeight = 26.0f;
inline constexpr float kBodyGap = 10.0f;
inline constexpr float kNarrowFrom = 760.0f;
inline constexpr float kTallFrom = 420.0f;
inline constexpr float kNarrowKnob = 26.0f;
inline constexpr float kTallKnob = 36.0f;
inline constexpr float kKnob = 30.0f;
inline constexpr float kKeysFoot = 72.0f;   // below the keys, past a knob
inline constexpr float kStripFoot = 62.0f;  // the knob strip's top above the bottom, past a knob
inline constexpr float kColumnShare = 0.36f;
inline constexpr float kColumnLeast = 330.0f;
inline constexpr float kColumnMost = 470.0f;
inline constexpr float kColumnGap = 12.0f;
inline constexpr float kMessageSize = 13.0f;

}  // namespace vq::halvin_style::panel
