// The vocoder panel's colours and layout figures: the palette, then one namespace per drawing file (the
// panel with its layout, header and rows; the live display with the notes grid).
#pragma once

#include <array>
#include <cstdint>

namespace vq::vocoder_style::palette {

inline constexpr uint32_t kBackground = 0xff120a07;
inline constexpr uint32_t kTitle = 0xfff2eae6;
inline constexpr uint32_t kSentence = 0xffab978c;
inline constexpr uint32_t kCaption = 0xff766156;
inline constexpr uint32_t kAccent = 0xffc68fee;
inline constexpr uint32_t kFormant = 0xffd86ad9;
inline constexpr uint32_t kFreeze = 0xffcce36f;
inline constexpr uint32_t kSung = 0xffd8c4b9;
inline constexpr uint32_t kHairline = 0xff33221a;

// The caption style: proportional, letter-spaced.
inline constexpr float kCaptionSize = 8.8f;
inline constexpr float kCaptionSpacing = 1.5f;

}  // namespace vq::vocoder_style::palette

namespace vq::vocoder_style::panel {

using namespace palette;

// The layout.
inline constexpr int kWideFrom = 780;  // panel width from which the wide layout applies
inline constexpr int kTallFrom = 400;
inline constexpr float kWideMargin = 16.0f;
inline constexpr float kNarrowMargin = 10.0f;
inline constexpr float kTallHeader = 30.0f;
inline constexpr float kShortHeader = 20.0f;
inline constexpr int kHeaderRise = 4;      // the header's text line above its middle
inline constexpr int kFieldsLeft = 376;    // the second row's fields, from its left
inline constexpr int kFieldLeast = 50;     // a field's width from which the eleven share one line
inline constexpr int kTwoRowsBottom = 96;  // the bottom block's top above the bottom, wide and tall
inline constexpr int kFieldLine = 34;
inline constexpr int kWideBottom = 44;
inline constexpr int kNarrowBottom = 30;
inline constexpr int kKnobRow = 50;  // the knob row's top above the bottom block
inline constexpr int kControlsTop = 34;
inline constexpr int kControlsBottom = 12;
inline constexpr int kNotesWidth = 164;  // the notes grid right of the display card

// The mark: a dot and three arcs.
inline constexpr float kMarkDot = 2.0f;
inline constexpr float kArcRadii[3] = {5.5f, 10.0f, 14.5f};
inline constexpr int kArcOpacity[3] = {255, 183, 112};
inline constexpr float kArcFrom = -0.85f;  // radians
inline constexpr float kArcSweep = 1.7f;
inline constexpr float kArcWidth = 1.4f;

// The header.
inline constexpr int kMarkLeft = 5;
inline constexpr int kTitleLeft = 30;
inline constexpr float kSentenceSize = 11.5f;
inline constexpr int kSentenceGap = 14;
inline constexpr float kNoteSize = 12.0f;
inline constexpr int kNoteGap = 6;  // a note to its caption
inline constexpr int kReadoutGap = 16;

// The controls row, in hundredths of its width.
inline constexpr int kRowRoom = 36;  // the gaps
inline constexpr int kCarrierShare = 24;
inline constexpr int kSourceShare = 24;
inline constexpr int kChordShare = 13;
inline constexpr int kRootShare = 8;
inline constexpr int kKeyShare = 7;
inline constexpr int kScaleShare = 15;
inline constexpr int kGap = 6;
inline constexpr float kHintSize = 11.0f;
inline constexpr int kHintLeft = 6;
inline constexpr int kHostLeft = 2;
inline constexpr int kHostGap = 14;
inline constexpr int kLinkGap = 5;

// The knob row.
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kWideToggle = 110.0f;
inline constexpr float kNarrowToggle = 64.0f;
inline constexpr int kToggleGap = 12;
inline constexpr int kKnobSpacing = 100;  // most room between knob centres, past a knob
inline constexpr int kKnobsTop = 12;
inline constexpr float kFormantKnob = 1.12f;  // the formant knob, larger than the rest
inline constexpr int kToggleHalf = 15;

// The second row: wave, octave and the fields.
inline constexpr int kSecondRow = 34;  // above the bottom
inline constexpr int kCaptionLeft = 1;
inline constexpr int kCaptionDrop = 5;
inline constexpr int kStripDrop = 12;
inline constexpr int kWaveWidth = 200;
inline constexpr int kOctaveCaption = 213;
inline constexpr int kOctaveLeft = 212;
inline constexpr int kOctaveRight = 362;
inline constexpr float kFieldLineF = 34.0f;
inline constexpr int kFieldGap = 6;

}  // namespace vq::vocoder_style::panel

namespace vq::vocoder_style::display {

using namespace palette;

inline constexpr uint32_t kCard = 0xff1d110c;
inline constexpr uint32_t kOutline = 0xff33221a;
inline constexpr uint32_t kGrid = 0xcc291b15;
inline constexpr uint32_t kCentre = 0xff4d362a;
inline constexpr uint32_t kVoice = 0xffd8c4b9;
inline constexpr uint32_t kVoiceCaption = 0xb2978981;
inline constexpr uint32_t kShapedCaption = 0xe5c061c4;
inline constexpr uint32_t kFaint = 0xff766156;
inline constexpr uint32_t kDotOff = 0xff4d362a;
inline constexpr uint32_t kGateOn = 0xff8ab958;
inline constexpr uint32_t kConsonantOn = 0xffcce36f;
inline constexpr std::array<uint32_t, 4> kStops = {0xfff2617b, 0xffd86ad9, 0xffb49af0, 0xffcce36f};
inline constexpr uint32_t kKeyFill = 0xff291912;  // a note in the key
inline constexpr uint32_t kKeyLine = 0xff4d362a;

// The card and its plot.
inline constexpr int kCardBelow = 12;  // the card's bottom above the controls row
inline constexpr int kCardLeast = 4;
inline constexpr float kCardRounding = 4.0f;
inline constexpr int kClipInset = 1;
inline constexpr int kPlotInset = 12;
inline constexpr int kPlotTop = 8;
inline constexpr int kPlotBottom = 16;
inline constexpr float kCentreAt = 0.44f;  // the centre line, by share of the plot's height
inline constexpr float kHzSize = 8.5f;
inline constexpr int kHzRise = 8;
inline constexpr int kBarGap = 2;
inline constexpr float kBarLeast = 2.0f;
inline constexpr int kBarRoom = 4;  // the voice bars' headroom
inline constexpr float kBarLowest = 1.0f;
inline constexpr int kCentreGap = 1;
inline constexpr float kVoiceShare = 0.55f;  // a voice bar's opacity with its level
inline constexpr float kVoiceFloor = 0.3f;
inline constexpr float kBarRounding = 1.0f;
inline constexpr float kShapedReach = 0.62f;  // a shaped bar's most height, by share of the lower half
inline constexpr float kTrailLeast = 1.5f;
inline constexpr float kTrailStep = 0.07f;
inline constexpr float kTrailOpacity = 0.085f;
inline constexpr float kTrailFade = 0.012f;
inline constexpr float kShapedLeast = 0.5f;
inline constexpr float kShapedShare = 0.45f;
inline constexpr float kShapedFloor = 0.55f;
inline constexpr int kRestHeight = 3;  // a silent band's stub below the centre
inline constexpr int kRestOpacity = 89;
inline constexpr float kCentreWidth = 1.0f;
inline constexpr int kCaptionDrop = 14;
inline constexpr int kShapedRise = 26;
inline constexpr int kLampGap = 7;
inline constexpr float kLampRadius = 2.5f;
inline constexpr int kLampSpacing = 22;

// The notes grid.
inline constexpr int kNotesLeft = 14;
inline constexpr int kNotesCaption = 6;
inline constexpr int kNotesTop = 18;
inline constexpr float kCellMost = 34.0f;
inline constexpr int kCellGap = 4;
inline constexpr int kLitOpacity = 216;
inline constexpr float kCellRounding = 3.0f;
inline constexpr float kCellTextSize = 11.0f;
inline constexpr int kSungInset = 4;
inline constexpr int kSungTop = 2;
inline constexpr int kSungBottom = 4;
inline constexpr float kSungRounding = 1.0f;

}  // namespace vq::vocoder_style::display
