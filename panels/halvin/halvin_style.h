// The Halvin panel's palette, then each drawing file's own colours and layout figures, one namespace per
// file (panel, controls, picker).
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::halvin_style {

inline constexpr uint32_t kBackground = hex_word(0x0E0D0C);
inline constexpr uint32_t kText = hex_word(0xF2ECE6);
inline constexpr uint32_t kDim = hex_word(0xA89E96);
inline constexpr uint32_t kFaint = hex_word(0x746A63);
inline constexpr uint32_t kLine = hex_word(0x2A2522);
inline constexpr uint32_t kWoodDefault = hex_word(0x151619);  // the fret board before an instrument's look

}  // namespace vq::halvin_style

namespace vq::halvin_style::panel {

inline constexpr uint32_t kImportHover = hex_word(0x532C15);
inline constexpr uint32_t kImport = hex_word(0x1A1715);
inline constexpr uint32_t kHeroShade = rgb_word(0x0D * 239 / 255, 0x0C * 239 / 255, 0x0B * 239 / 255, 239);
inline constexpr uint32_t kHeroDim = rgb_word(0, 0, 0, 30);
inline constexpr uint32_t kHeroTop = rgb_word(0x07 * 127 / 255, 0x06 * 127 / 255, 0x06 * 127 / 255, 127);
inline constexpr uint32_t kDivider = hex_word(0x403833);
inline constexpr uint32_t kLightenTowards = hex_word(0xFFFFFF);  // an accent too dark for the header
inline constexpr float kSubtitleTint = 0.35f;                    // the large subtitle towards the accent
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

namespace vq::halvin_style::controls {

inline constexpr uint32_t kChipWell = hex_word(0x121315);
inline constexpr uint32_t kChipText = hex_word(0x9AA0A9);
inline constexpr uint32_t kChipHover = hex_word(0x2A2E33);
inline constexpr uint32_t kChipHoverText = hex_word(0xD9DCE1);
inline constexpr uint32_t kChipEdge = hex_word(0x0A0B0C);
inline constexpr uint32_t kWhite = hex_word(0xFFFFFF);
inline constexpr float kLitFill = 0.3f;  // a lit chip's fill, edge and text towards the accent or white
inline constexpr float kLitEdge = 0.65f;
inline constexpr float kLitText = 0.35f;
inline constexpr uint32_t kWell = hex_word(0x080707);
inline constexpr uint32_t kKeyOut = hex_word(0x4A4E55);  // white keys out of range
inline constexpr uint32_t kKeyIn = hex_word(0xC8CCD2);
inline constexpr uint32_t kSwitchLive = hex_word(0xC8CED2);
inline constexpr uint32_t kSwitch = hex_word(0x9A9EA6);
inline constexpr float kSwitchLiveTint = 0.75f;
inline constexpr float kSwitchTint = 0.35f;
inline constexpr uint32_t kOctaveText = hex_word(0x303338);
inline constexpr uint32_t kBlackOut = hex_word(0x26282C);
inline constexpr uint32_t kBlackIn = hex_word(0x1A1C1F);
inline constexpr uint32_t kBlackSwitch = hex_word(0x222528);
inline constexpr float kBlackSwitchTint = 0.55f;
inline constexpr uint32_t kInlay = hex_word(0x2C3035);
inline constexpr uint32_t kFret = hex_word(0x4A4F57);
inline constexpr uint32_t kNut = hex_word(0x8A9098);
inline constexpr uint32_t kString = hex_word(0x6C727B);
inline constexpr uint32_t kDotEdge = hex_word(0x2A2422);
inline constexpr uint32_t kDotText = hex_word(0x12100B);
inline constexpr float kHandTint = 0.07f;
inline constexpr float kHandTextTint = 0.4f;
inline constexpr float kDotLeast = 0.25f;  // a played dot's tint: least plus the rest times the level
inline constexpr float kDotRange = 0.75f;
inline constexpr float kDotEdgeTint = 0.8f;

inline constexpr float kLabelSize = 9.5f;
inline constexpr float kLineWidth = 1.0f;

// The articulation row.
inline constexpr float kRowHeight = 26.0f;
inline constexpr float kChipsLeft = 92.0f;
inline constexpr float kChipMost = 118.0f;
inline constexpr float kRowRounding = 3.0f;
inline constexpr float kChipTextShare = 0.56f;
inline constexpr float kChipTextLeast = 9.0f;
inline constexpr float kChipTextMost = 11.0f;
inline constexpr float kChipInset = 1.0f;
inline constexpr float kChipRounding = 2.0f;
inline constexpr float kSwitchedGap = 10.0f;

// The knob strip.
inline constexpr float kWideFrom = 760.0f;    // strip width from which knobs show their long labels
inline constexpr float kKnobSpacing = 62.0f;  // most room between knob centres, past a knob
inline constexpr float kOneRowFrom = 400.0f;
inline constexpr float kKnobDrop = 2.0f;
inline constexpr float kRowExtra = 36.0f;  // a knob row's height past its knob
inline constexpr float kTogglesTop = 38.0f;
inline constexpr float kTogglesHeight = 22.0f;
inline constexpr float kLegatoWidth = 76.0f;
inline constexpr float kChannelsLeft = 82.0f;
inline constexpr float kChannelsRight = 200.0f;
inline constexpr float kStringLeft = 214.0f;
inline constexpr float kStringGap = 8.0f;
inline constexpr float kLockCell = 48.0f;
inline constexpr float kLockLeast = 60.0f;

// The keyboard and the about box.
inline constexpr float kFrettedKeysShare = 0.18f;
inline constexpr float kFrettedKeysLeast = 22.0f;
inline constexpr float kNarrowFrettedKeysShare = 0.13f;
inline constexpr float kNarrowFrettedKeysLeast = 16.0f;
inline constexpr float kFrettedKeysMost = 46.0f;
inline constexpr float kKeysShare = 0.6f;
inline constexpr float kKeysLeast = 60.0f;
inline constexpr float kKeysMost = 150.0f;
inline constexpr float kKeysGap = 8.0f;
inline constexpr float kBoxRounding = 4.0f;
inline constexpr float kAboutInset = 12.0f;
inline constexpr float kAboutInsets = 24.0f;  // both sides
inline constexpr float kAboutLeast = 1.0f;
inline constexpr float kAboutSize = 12.0f;
inline constexpr float kAboutLine = 1.42f;  // line height, times the size
inline constexpr float kKeysRounding = 3.0f;
inline constexpr float kKeyGap = 0.5f;
inline constexpr float kKeyRounding = 1.0f;
inline constexpr float kOctaveFrom = 9.0f;  // key width from which the C keys are named
inline constexpr float kOctaveSize = 7.5f;
inline constexpr float kOctaveRise = 6.0f;
inline constexpr float kBlackHalf = 0.32f;  // of a white key
inline constexpr float kBlackShare = 0.6f;

// The fret board.
inline constexpr double kFretCompression = 0.55;  // of a real guitar's fret spacing law
inline constexpr float kBoardLeast = 40.0f;
inline constexpr float kNeckLeft = 54.0f;
inline constexpr float kNeckRight = 4.0f;
inline constexpr float kNeckFoot = 16.0f;   // for the fret numbers
inline constexpr float kOpenLeast = 22.0f;  // the open strings' room left of the nut
inline constexpr float kOpenMost = 44.0f;
inline constexpr float kInlayShare = 0.16f;
inline constexpr float kInlayLeast = 3.0f;
inline constexpr float kInlayMost = 7.0f;
inline constexpr float kDoubleInlayHigh = 0.25f;
inline constexpr float kDoubleInlayLow = 0.75f;
inline constexpr float kInlayMiddle = 0.5f;
inline constexpr int kHandFrets = 3;            // past the hand's first
inline constexpr float kHandLabelFrom = 24.0f;  // string pitch from which HAND shows
inline constexpr float kHandLabelLeft = 3.0f;
inline constexpr float kHandLabelDrop = 7.0f;
inline constexpr float kOctaveFret = 2.0f;
inline constexpr float kFretWidth = 1.0f;
inline constexpr float kNutHalf = 1.5f;
inline constexpr float kNumberDrop = 9.0f;
inline constexpr float kNumberSize = 9.0f;
inline constexpr float kThinString = 1.0f;
inline constexpr float kStringSpread = 2.2f;  // the lowest string's width past the thinnest
inline constexpr float kNameShare = 0.8f;
inline constexpr float kNameLeast = 8.0f;
inline constexpr float kNameMost = 13.0f;
inline constexpr float kNameLeft = 10.0f;
inline constexpr float kOpenNoteFrom = 14.0f;
inline constexpr float kOpenNoteRight = 8.0f;
inline constexpr float kLevelLeast = 0.01f;  // a string lit above this
inline constexpr float kLitWiden = 1.2f;
inline constexpr float kPlayedShare = 0.42f;
inline constexpr float kPlayedLeast = 5.0f;
inline constexpr float kPlayedMost = 15.0f;
inline constexpr float kPlayedTextShare = 0.8f;
inline constexpr float kPlayedTextLeast = 8.0f;
inline constexpr float kPlayedTextMost = 11.0f;

}  // namespace vq::halvin_style::controls

namespace vq::halvin_style::picker {

inline constexpr uint32_t kPlaceholder = hex_word(0x2A2E33);
inline constexpr uint32_t kFrame = rgb_word(28, 28, 28, 28);  // white at alpha 28, premultiplied
inline constexpr uint32_t kButtonHover = rgb_word(0x1A * 214 / 255, 0x17 * 214 / 255, 0x15 * 214 / 255, 214);
inline constexpr uint32_t kButton = rgb_word(0x0E * 214 / 255, 0x0D * 214 / 255, 0x0C * 214 / 255, 214);
inline constexpr uint32_t kButtonEdgeHover = hex_word(0x964F25);
inline constexpr uint32_t kButtonEdge = hex_word(0x403833);
inline constexpr uint32_t kRowHover = hex_word(0x23262A);
inline constexpr uint32_t kRowName = hex_word(0xD9DCE1);
inline constexpr uint32_t kRowFamily = hex_word(0x6E757F);
inline constexpr uint32_t kImportText = hex_word(0x9AA0A9);

inline constexpr uint32_t kThumbMostWidth = 192;
inline constexpr float kThumbRounding = 2.0f;
inline constexpr float kLinkSize = 11.0f;
inline constexpr float kButtonRounding = 3.0f;
inline constexpr float kThumbInset = 4.0f;
inline constexpr float kNameGap = 4.0f;
inline constexpr float kNameRight = 18.0f;
inline constexpr float kNameSize = 11.5f;
inline constexpr float kArrowRight = 10.0f;
inline constexpr float kArrowHalf = 3.0f;
inline constexpr float kArrowRise = 1.5f;
inline constexpr float kArrowDrop = 2.5f;
inline constexpr float kListDrop = 2.0f;
inline constexpr float kRowSpacing = 2.0f;
inline constexpr float kListLeast = 260.0f;
inline constexpr float kRowHeight = 42.0f;
inline constexpr float kRowRounding = 3.0f;
inline constexpr float kRowThumbInset = 5.0f;
inline constexpr float kRowThumbEnd = 37.0f;  // the thumbnail's far corner, from the row's
inline constexpr float kLoadedTop = 8.0f;
inline constexpr float kLoadedWidth = 2.0f;
inline constexpr float kLoadedRounding = 1.0f;
inline constexpr float kRowTextLeft = 47.0f;
inline constexpr float kRowNameSize = 12.5f;
inline constexpr float kRowNameDrop = 15.0f;
inline constexpr float kRowFamilySize = 9.5f;
inline constexpr float kRowFamilyDrop = 30.0f;
inline constexpr float kImportHeight = 30.0f;
inline constexpr float kImportLeft = 12.0f;

}  // namespace vq::halvin_style::picker
