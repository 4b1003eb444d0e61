// The chord tool panel's colours and layout figures: the shared palette, then one namespace per drawing
// file (the panel, the progressions card).
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::fenwyr_style::palette {

inline constexpr uint32_t kAccent = hex_word(0x4fb3c8);
inline constexpr uint32_t kColourAccent = hex_word(0x9a7bd8);
inline constexpr uint32_t kGold = hex_word(0xe3a545);
inline constexpr uint32_t kText = hex_word(0xd9dce1);
inline constexpr uint32_t kDim = hex_word(0x9aa0a9);
inline constexpr uint32_t kFaint = hex_word(0x6e757f);
inline constexpr uint32_t kEdge = hex_word(0x0a0b0c);
inline constexpr uint32_t kGreen = hex_word(0x58b98a);
inline constexpr uint32_t kFace = hex_word(0x2a2e33);       // a button, chip or row at rest
inline constexpr uint32_t kFaceHover = hex_word(0x363b42);  // the same under the pointer

// Chips: the genre and mood chips of the browser and the progressions card.
inline constexpr float kChipText = 10.0f;
inline constexpr int kChipPad = 14;  // text width to chip width
inline constexpr int kChipTop = 4;
inline constexpr int kChipBottom = 20;
inline constexpr int kChipGap = 4;
inline constexpr float kChipRounding = 8.0f;
inline constexpr int kFieldTop = 3;  // a search field in a card's caption row
inline constexpr int kFieldBottom = 21;
inline constexpr int kCardInset = 8;  // card edge to its content
inline constexpr int kContentTop = 24;
inline constexpr int kContentBottom = 6;
inline constexpr float kListGap = 6.0f;  // between list columns

}  // namespace vq::fenwyr_style::palette

namespace vq::fenwyr_style::panel {

using namespace palette;

inline constexpr uint32_t kSecondary = hex_word(0xc97a3a);  // chord roles
inline constexpr uint32_t kChromatic = hex_word(0xe06a5e);
inline constexpr float kFitStep = 0.5f;  // fitted text shrinks by this many points a try
inline constexpr int kElideLeading = 4;  // an elided fit's box height past its size

// The section card: fill, outline, the accent tab and caption, and the content box inside.
inline constexpr uint32_t kSectionFill = hex_word(0x202327);
inline constexpr float kSectionRounding = 5.0f;
inline constexpr int kTabLeft = 9;
inline constexpr int kTabTop = 8;
inline constexpr int kTabRight = 12;
inline constexpr int kTabBottom = 17;
inline constexpr float kTabRounding = 1.0f;
inline constexpr int kSectionCaptionLeft = 17;
inline constexpr float kSectionCaptionMiddle = 12.5f;

// Header: the mark, the set stepper and box, mode, scale and key, genre and moods.
inline constexpr int kMargin = 8;
inline constexpr uint32_t kMarkBars = hex_word(0x191b1e);
inline constexpr int kMarkTop = 10;
inline constexpr int kMarkSize = 26;
inline constexpr int kMarkBottom = 36;
inline constexpr float kMarkRounding = 6.0f;
inline constexpr int kBarsTop = 16;
inline constexpr float kBarPitch = 5.5f;
inline constexpr float kBarShortest = 6.0f;
inline constexpr float kBarGrowth = 4.5f;
inline constexpr int kBarLeft = 6;
inline constexpr int kBarHeight = 3;
inline constexpr float kBarRounding = 1.0f;
inline constexpr float kDotLeft = 19.5f;
inline constexpr float kDotTop = 17.5f;
inline constexpr float kDotRadius = 2.2f;
inline constexpr int kStepperLeft = 40;
inline constexpr float kStepperPitch = 24.0f;
inline constexpr int kStepperTop = 11;
inline constexpr int kStepperWidth = 22;
inline constexpr int kStepperHeight = 24;
inline constexpr int kSetBoxLeft = 90;
inline constexpr float kSetBoxShare = 0.17f;
inline constexpr float kSetBoxLeast = 140.0f;
inline constexpr float kSetBoxMost = 220.0f;
inline constexpr int kWideFrom = 820;            // header width from which the key caption shows
inline constexpr float kWideRightRoom = 496.0f;  // room the right-hand controls take
inline constexpr float kNarrowRightRoom = 348.0f;
inline constexpr int kSetBoxGap = 10;
inline constexpr float kSetBoxSmallest = 70.0f;
inline constexpr int kBoxTop = 11;
inline constexpr int kBoxBottom = 35;
inline constexpr uint32_t kSetBoxOpen = hex_word(0x584c38);
inline constexpr float kBoxRounding = 3.0f;
inline constexpr int kSetNameLeft = 9;
inline constexpr int kSetNameRight = 22;
inline constexpr float kSetNameSize = 12.5f;
inline constexpr int kArrowRight = 11;
inline constexpr int kArrowMiddle = 23;
inline constexpr float kArrowHalf = 3.5f;
inline constexpr float kArrowTop = 1.5f;
inline constexpr float kArrowTip = 2.5f;
inline constexpr int kControlTop = 12;
inline constexpr int kControlBottom = 34;
inline constexpr int kModeWidth = 150;
inline constexpr int kScaleLeft = 276;  // left of the right edge
inline constexpr int kScaleRight = 158;
inline constexpr int kKeyLeft = 336;
inline constexpr int kKeyRight = 280;
inline constexpr float kCaptionSize = 9.5f;
inline constexpr int kKeyCaptionRight = 343;
inline constexpr int kGenreGap = 12;
inline constexpr int kGenreEnd = 350;  // the genre line's end, left of the right edge
inline constexpr int kGenreLeast = 60;
inline constexpr int kMoodsLeast = 300;
inline constexpr int kMoodsGap = 10;
inline constexpr int kMoodsTop = 8;
inline constexpr int kMoodsBottom = 38;
inline constexpr float kMoodsSize = 11.0f;

// The pad row.
inline constexpr int kOneRowFrom = 900;
inline constexpr int kPadRoom = 64;  // width the gaps take in one row
inline constexpr float kPadColumns = 13.75f;
inline constexpr int kPadGap = 5;
inline constexpr float kMainPadShare = 1.25f;
inline constexpr int kGroupGap = 14;  // before the colour chords, in one row
inline constexpr int kMainRowRoom = 30;
inline constexpr int kColourRowRoom = 20;
inline constexpr uint32_t kPadNameText = rgb_word(220, 217, 225);
inline constexpr float kPadGlowBase = 0.1f;
inline constexpr float kPadGlowShare = 0.55f;
inline constexpr float kPadRounding = 5.0f;
inline constexpr float kGlowLift = 0.3f;
inline constexpr float kGlowWidth = 1.5f;
inline constexpr float kFirstWidth = 2.0f;  // the first suggestion's outline
inline constexpr float kOtherWidth = 1.3f;
inline constexpr float kFirstAlpha = 242.0f;  // of 255
inline constexpr float kOtherAlpha = 153.0f;
inline constexpr float kPadNameTint = 0.3f;
inline constexpr int kPadInset = 8;
inline constexpr int kPadTextTop = 11;
inline constexpr int kNumeralLeast = 76;
inline constexpr int kNumeralSize = 10;
inline constexpr int kNumeralSmallest = 8;
inline constexpr float kNumeralShare = 0.55f;
inline constexpr int kCompactDrop = 3;
inline constexpr int kDrop = 1;
inline constexpr float kSymbolCompact = 15.0f;
inline constexpr float kSymbolSize = 19.0f;
inline constexpr float kSymbolSmallest = 10.5f;
inline constexpr int kSymbolRoom = 12;
inline constexpr uint32_t kGlowText = rgb_word(255, 255, 255);
inline constexpr int kFooterLeast = 70;  // compact pads shorter than this go without their footer
inline constexpr int kFooterWidth = 60;
inline constexpr float kTriggerSize = 9.0f;
inline constexpr int kFooterRise = 10;
inline constexpr float kRoleDot = 3.0f;
inline constexpr int kRoleDotRight = 10;
inline constexpr int kNextRight = 18;
inline constexpr float kGroupRuleAt = 37.0f;  // the rule between the groups, past the main pads
inline constexpr uint32_t kGroupRule = hex_word(0x2c3035);
inline constexpr float kRuleHalf = 0.5f;
inline constexpr int kRuleInset = 10;

// The keys section: layout switch, outside notes, octave, the pads grid or the keys.
inline constexpr int kControlsFrom = 560;  // compact sections narrower than this show no controls
inline constexpr int kLayoutLeft = 108;
inline constexpr int kSectionControlTop = 4;
inline constexpr int kSectionControlBottom = 21;
inline constexpr int kOutsideLeft = 232;
inline constexpr int kOutsideRight = 114;
inline constexpr int kOctaveLeft = 282;
inline constexpr float kOctavePitch = 22.0f;
inline constexpr int kOctaveWidth = 20;
inline constexpr int kGridRoom = 12;
inline constexpr int kGridGap = 4;
inline constexpr uint32_t kPadLit = hex_word(0x407e8c);
inline constexpr float kGridRounding = 3.0f;
inline constexpr int kGridText = 12;
inline constexpr int kGridTextSmallest = 9;
inline constexpr int kGridTextRoom = 6;
inline constexpr int kCompactKeysTop = 16;
inline constexpr int kKeysTop = 20;
inline constexpr int kKeyGap = 1;
inline constexpr uint32_t kWhiteLit = hex_word(0x8bc3d1);
inline constexpr uint32_t kWhiteLower = hex_word(0xd4d7dc);
inline constexpr uint32_t kWhiteUpper = hex_word(0xc4c8ce);
inline constexpr float kKeyRounding = 3.0f;
inline constexpr int kKeySymbolRise = 30;
inline constexpr int kKeySymbolSize = 11;
inline constexpr float kKeySymbolSmallest = 7.5f;
inline constexpr int kKeySymbolRoom = 4;
inline constexpr uint32_t kKeySymbol = hex_word(0x1a1c20);
inline constexpr int kDegreeRise = 14;
inline constexpr uint32_t kDegreeLower = hex_word(0x3a6f80);
inline constexpr uint32_t kDegreeUpper = hex_word(0x555a63);
inline constexpr float kBlackShift = 0.5f;
inline constexpr float kBlackShare = 0.62f;
inline constexpr float kBlackLeast = 0.3f;
inline constexpr float kBlackMost = 0.56f;
inline constexpr int kBlackRoom = 40;
inline constexpr uint32_t kBlackLit = hex_word(0x745fa1);
inline constexpr uint32_t kBlack = hex_word(0x1c1d21);
inline constexpr float kBlackRounding = 2.0f;
inline constexpr float kTagShare = 1.3f;  // a black key's chord tag above the keys
inline constexpr int kTagRoom = 4;
inline constexpr int kTagNarrow = 50;
inline constexpr int kTagNarrowRoom = 2;
inline constexpr int kTagGap = 2;
inline constexpr uint32_t kTagLit = hex_word(0x625586);
inline constexpr uint32_t kTag = hex_word(0x343143);
inline constexpr float kTagRounding = 3.0f;
inline constexpr int kTagText = 10;
inline constexpr int kTagTextSmallest = 7;
inline constexpr int kTagTextRoom = 2;
inline constexpr float kOctaveRuleHalf = 0.75f;  // the rule between the two octaves
inline constexpr float kOctaveRuleAlpha = 178.0f;

// The sound cards: voicing, playing and arpeggiator.
inline constexpr int kSoundGaps = 16;
inline constexpr float kVoicingShare = 0.36f;
inline constexpr float kPlayingShare = 0.34f;
inline constexpr int kSoundGap = 8;
inline constexpr int kSoundHeight = 176;  // room for the voicing knobs and their values under two rows
inline constexpr uint32_t kPink = hex_word(0xd880b0);
inline constexpr int kHalfGap = 12;
inline constexpr int kRow1Label = 28;
inline constexpr int kRow1Top = 36;
inline constexpr int kRow1Bottom = 56;
inline constexpr int kRow2Label = 66;
inline constexpr int kRow2Top = 74;
inline constexpr int kRow2Bottom = 94;
inline constexpr float kTopShare = 0.55f;
inline constexpr int kLeadGap = 6;
inline constexpr float kKnobLeft = 0.25f;
inline constexpr float kKnobRight = 0.75f;
inline constexpr int kVoicingKnobs = 120;  // the dial clear of the second row
inline constexpr int kKnob = 44;
inline constexpr int kLatchGap = 8;
inline constexpr int kPlayingKnobs = 86;
inline constexpr int kPlayingKnob = 48;
inline constexpr float kRateShare = 0.3f;
inline constexpr int kArpTop = 28;
inline constexpr int kArpBottom = 48;
inline constexpr int kRateTop = 54;
inline constexpr int kRateBottom = 74;
inline constexpr int kPatternGap = 6;
inline constexpr float kArpKnobLeft = 0.3f;
inline constexpr float kArpKnobRight = 0.7f;
inline constexpr int kArpKnobs = 96;
inline constexpr uint32_t kVeil = hex_word(0x121315);
inline constexpr float kVeilAlpha = 140.0f;
inline constexpr int kVeilTop = 51;
inline constexpr int kVeilBottom = 146;
inline constexpr float kVeilRounding = 3.0f;

// The set browser.
inline constexpr int kQueryLeft = 110;
inline constexpr int kQueryRight = 330;
inline constexpr int kCloseLeft = 66;
inline constexpr int kMoodsLeft = 344;
inline constexpr int kMoodsEnd = 76;  // room kept at the right for Close
inline constexpr uint32_t kMoodOn = hex_word(0x7d643b);
inline constexpr int kCountRight = 97;
inline constexpr float kCountMiddle = 12.5f;
inline constexpr int kColumnGap = 4;
inline constexpr float kGenreRowLeast = 14.0f;
inline constexpr float kGenreRowMost = 22.0f;
inline constexpr int kGenreRight = 128;
inline constexpr int kGenreRowGap = 2;
inline constexpr uint32_t kGenreOn = hex_word(0x625238);
inline constexpr float kGenreRounding = 3.0f;
inline constexpr int kGenreTextLeft = 16;
inline constexpr int kGenreCountRight = 120;
inline constexpr int kCardsLeft = 138;
inline constexpr int kCardColumn = 300;  // least width per card column
inline constexpr float kCardPitch = 70.0f;
inline constexpr int kCardRowPitch = 70;
inline constexpr int kCardHeight = 64;
inline constexpr int kCardGap = 6;
inline constexpr float kCardRounding = 4.0f;
inline constexpr float kCardNameSize = 12.5f;
inline constexpr int kCardTextLeft = 9;
inline constexpr int kCardNameTop = 12;
inline constexpr int kMetaGap = 8;
inline constexpr int kMetaTop = 4;
inline constexpr int kMetaBottom = 20;
inline constexpr int kCardTextRight = 6;
inline constexpr float kMetaSize = 9.5f;
inline constexpr int kAboutTop = 21;
inline constexpr int kAboutBottom = 38;
inline constexpr float kAboutSize = 10.5f;
inline constexpr int kChordsTop = 39;
inline constexpr float kChordsSize = 11.0f;
inline constexpr uint32_t kChords = hex_word(0x86c3d2);

// Now playing: the chord, its detail and the keyboard.
inline constexpr int kCompactSymbolDrop = 10;
inline constexpr int kSymbolDrop = 16;
inline constexpr float kBigCompact = 18.0f;
inline constexpr float kBig = 26.0f;
inline constexpr int kSymbolLeft = 10;
inline constexpr int kDetailGap = 12;
inline constexpr int kDetailHalf = 9;
inline constexpr float kDetailSize = 11.0f;
inline constexpr int kCompactKeysDrop = 14;
inline constexpr int kKeysDrop = 22;
inline constexpr int kCompactNamesRoom = 16;
inline constexpr int kNamesRoom = 22;
inline constexpr int kWhiteKeys = 36;
inline constexpr float kWhiteGap = 0.8f;
inline constexpr uint32_t kWhite = hex_word(0xcfd2d7);
inline constexpr float kWhiteRounding = 2.0f;
inline constexpr float kOctaveSize = 7.5f;
inline constexpr int kOctaveRise = 6;
inline constexpr uint32_t kOctaveText = hex_word(0x70747b);
inline constexpr float kBlackWidth = 0.64f;
inline constexpr float kBlackLength = 0.58f;
inline constexpr uint32_t kBlackSounding = hex_word(0xc18c3b);
inline constexpr float kSmallBlackRounding = 1.0f;
inline constexpr int kNamesGap = 2;
inline constexpr float kNamesCompact = 10.0f;
inline constexpr float kNamesSize = 11.5f;

// The page: header, pads, keys and now playing, sound cards, progressions.
inline constexpr int kHeaderHeight = 44;
inline constexpr int kCompactBelow = 380;  // a page shorter than this is compact
inline constexpr float kCompactPadsLeast = 56.0f;
inline constexpr float kCompactPadsMost = 96.0f;
inline constexpr float kTwoRowPadsLeast = 96.0f;
inline constexpr float kTwoRowPadsMost = 150.0f;
inline constexpr int kCompactGap = 6;
inline constexpr float kNowShare = 0.3f;
inline constexpr float kNowLeast = 260.0f;
inline constexpr float kNowMost = 380.0f;
inline constexpr float kPadsShare = 0.17f;
inline constexpr float kPadsLeast = 88.0f;
inline constexpr float kPadsMost = 128.0f;
inline constexpr int kGap = 8;
inline constexpr float kKeysShare = 0.24f;
inline constexpr float kKeysLeast = 150.0f;
inline constexpr float kKeysMost = 210.0f;
inline constexpr float kWideNowShare = 0.32f;
inline constexpr float kWideNowLeast = 300.0f;
inline constexpr float kWideNowMost = 470.0f;
inline constexpr int kSoundRow = 184;  // the sound cards' row, with its gap
inline constexpr int kProgressionsLeast = 60;

}  // namespace vq::fenwyr_style::panel

namespace vq::fenwyr_style::progressions {

using namespace palette;

inline constexpr float kColumnWidth = 420.0f;  // least width per list column
inline constexpr int kChipsLeft = 130;
inline constexpr int kChipsEnd = 208;  // room kept at the right for the search field
inline constexpr uint32_t kChipOn = hex_word(0x3c6656);
inline constexpr int kSearchLeft = 200;
inline constexpr float kRowPitch = 44.0f;
inline constexpr float kEmptySize = 11.0f;
inline constexpr int kRowGap = 6;
inline constexpr int kRowHeight = 40;
inline constexpr uint32_t kRowPlaying = hex_word(0x344d46);
inline constexpr float kRowRounding = 3.0f;
inline constexpr int kTextLeft = 8;
inline constexpr int kTextRight = 84;
inline constexpr int kNameBottom = 18;
inline constexpr float kNameSize = 11.5f;
inline constexpr int kMetaLeast = 70;  // room the meta line needs past the name
inline constexpr int kMetaGap = 8;
inline constexpr int kMetaDrop = 1;
inline constexpr float kMetaSize = 9.5f;
inline constexpr float kSymbolsSize = 11.0f;
inline constexpr uint32_t kSymbols = hex_word(0x92c9b1);
inline constexpr int kButtonsMiddle = 20;
inline constexpr int kButtonHalf = 10;
inline constexpr int kPlayLeft = 78;
inline constexpr int kPlayRight = 56;
inline constexpr int kLinkLeft = 52;
inline constexpr int kLinkRight = 6;
inline constexpr float kScrollBarWidth = 6.0f;  // the list's scroll bar, at its right edge
inline constexpr float kScrollBarRoom = 12.0f;  // the rows' width given up to it
inline constexpr float kThumbLeast = 24.0f;
inline constexpr float kScrollRounding = 3.0f;
inline constexpr uint32_t kScrollTrack = hex_word(0x1b1e22);

}  // namespace vq::fenwyr_style::progressions
