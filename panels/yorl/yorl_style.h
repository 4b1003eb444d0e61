// The Yorl pages' colours and layout figures: the palette, the figures the pages share, the titled
// card, then one namespace per page or drawing file, named after it.
//
// [SECTION] palette  [SECTION] shared  [SECTION] card  [SECTION] browser  [SECTION] mod_page
// [SECTION] synth_page  [SECTION] fx_card  [SECTION] fx_strip  [SECTION] main_view  [SECTION] mod_detail
// [SECTION] synth_sources  [SECTION] compact  [SECTION] filter_section  [SECTION] knob  [SECTION] wavetable
// [SECTION] mod_graphs  [SECTION] painters  [SECTION] fx_page  [SECTION] controls  [SECTION] widgets
// [SECTION] fx_summary  [SECTION] fx_units  [SECTION] mod_menu  [SECTION] fx_pictures
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "panels/draw/painter.h"

// [SECTION] palette
namespace vq::yorl_style::palette {

inline constexpr uint32_t kAccent = hex_word(0x38e2c4);
inline constexpr uint32_t kOsc[3] = {hex_word(0x38e2c4), hex_word(0x58c8f0), hex_word(0x9ab4ff)};
inline constexpr uint32_t kSub = hex_word(0xd6e6ff);
inline constexpr uint32_t kAmp = hex_word(0x9ef0d2);
inline constexpr uint32_t kMacro = hex_word(0xe6dfc4);
inline constexpr uint32_t kLfo = hex_word(0x5cb0ff);
inline constexpr uint32_t kCard = hex_word(0x0a1a21);
inline constexpr uint32_t kWell = hex_word(0x040c10);
inline constexpr uint32_t kControl = hex_word(0x10252e);
inline constexpr uint32_t kControlHot = hex_word(0x17333e);
inline constexpr uint32_t kLine = hex_word(0x152c35);
inline constexpr uint32_t kLineHot = hex_word(0x224450);
inline constexpr uint32_t kBright = hex_word(0xddeeef);
inline constexpr uint32_t kMiddle = hex_word(0x8aabb1);
inline constexpr uint32_t kDim = hex_word(0x517077);
inline constexpr uint32_t kPale = hex_word(0xd6e6ff);
inline constexpr uint32_t kRed = hex_word(0xff8f84);

}  // namespace vq::yorl_style::palette

namespace vq {
namespace yc = yorl_style::palette;  // the short name the pages use
}  // namespace vq

// [SECTION] shared
namespace vq::yorl_style {

// The letter-spaced caption every page writes its headings in.
inline constexpr float kCaptionSize = 8.8f;
inline constexpr float kCaptionSpacing = 1.6f;

inline constexpr float kWheelStep = 40.0f;  // a scrolled list's move per wheel notch
inline constexpr float kCardGap = 10.0f;    // between two cards side by side or one above the other
inline constexpr float kKnobRoom = 46.0f;   // most room between the centres of knobs in a row, past a knob

}  // namespace vq::yorl_style

// [SECTION] card
namespace vq::yorl_style::card {

// The titled card's inner rectangle, inside its outer one.
inline constexpr float kInnerSide = 10.0f;
inline constexpr float kInnerTop = 28.0f;
inline constexpr float kInnerBottom = 8.0f;
inline constexpr float kSidesTrim = 20.0f;  // the card's width less both inner sides
inline constexpr float kRounding = 6.0f;
inline constexpr float kOutline = 1.0f;
inline constexpr float kTopLineInset = 6.0f;  // the accent line along the top stops short of the corners
inline constexpr float kTopLineWidth = 1.0f;
inline constexpr float kTitleX = 12.0f;
inline constexpr float kTitleY = 14.0f;  // the title line's centre, from the card's top
inline constexpr float kTagSpacing = 1.0f;
inline constexpr float kTagGap = 8.0f;  // the tag to the title

}  // namespace vq::yorl_style::card

// [SECTION] browser
namespace vq::yorl_style::browser {

inline constexpr uint32_t kStarIdle = hex_word(0x2c454c);  // a list row's star, not a favourite
inline constexpr uint32_t kLoadedName = hex_word(0x77e4dc);

// The frame: library column, list card, detail pane.
inline constexpr float kDetailFrom = 1080.0f;  // frame width from which the detail pane shows
inline constexpr float kDetailWidth = 330.0f;
inline constexpr float kListLeft = 206.0f;             // past the library column
inline constexpr float kListRightWithDetail = 340.0f;  // the list card's right, left of the frame's right
inline constexpr float kListTop = 42.0f;
inline constexpr float kListTopUnderChips = 68.0f;
inline constexpr float kListInset = 8.0f;  // the list inside its card
inline constexpr float kWideRowPitch = 44.0f;
inline constexpr float kNarrowRowPitch = 38.0f;
inline constexpr float kLoadedRowDrop = 120.0f;  // the loaded preset's row shows this far below the top

// The library column.
inline constexpr float kLibraryWidth = 196.0f;
inline constexpr float kLibraryHeadingRoom = 30.0f;  // the categories heading, out of the rows' height
inline constexpr float kLibraryRows = 27.0f;         // rows the column shares its height among
inline constexpr float kLibraryRowLeast = 17.0f;
inline constexpr float kLibraryRowMost = 24.0f;
inline constexpr float kLibraryRowInset = 6.0f;
inline constexpr float kLibraryRowRight = 190.0f;
inline constexpr float kLibraryRowGap = 2.0f;
inline constexpr float kLibraryRowRounding = 4.0f;
inline constexpr float kSelectedMarkWidth = 2.0f;
inline constexpr float kSelectedMarkRounding = 1.0f;
inline constexpr float kLibraryTextSize = 11.5f;
inline constexpr float kLibraryTextInset = 16.0f;
inline constexpr float kCountSize = 9.5f;
inline constexpr float kCountRight = 182.0f;
inline constexpr float kCategoriesGap = 8.0f;
inline constexpr float kCategoriesInset = 10.0f;
inline constexpr float kCategoriesDrop = 12.0f;
inline constexpr float kCategoriesHeading = 22.0f;

// The top row: search field, library choice, count, audition and Done.
inline constexpr float kInnerInset = 10.0f;  // the list card's content from its sides
inline constexpr float kSearchShare = 0.42f;
inline constexpr float kSearchLeast = 160.0f;
inline constexpr float kSearchMost = 360.0f;
inline constexpr float kSearchTop = 6.0f;
inline constexpr float kSearchBottom = 32.0f;
inline constexpr float kFieldRounding = 5.0f;
inline constexpr float kLensX = 22.0f;  // the magnifier's glass centre
inline constexpr float kLensY = 18.0f;
inline constexpr float kLensRadius = 4.5f;
inline constexpr float kLensLine = 1.2f;
inline constexpr float kLensHandleX0 = 25.5f;
inline constexpr float kLensHandleY0 = 21.5f;
inline constexpr float kLensHandleX1 = 29.0f;
inline constexpr float kLensHandleY1 = 25.0f;
inline constexpr float kSearchTextX = 36.0f;
inline constexpr float kSearchTextY = 10.0f;
inline constexpr float kSearchTextTrim = 32.0f;  // the text field short of the search box
inline constexpr float kSearchTextLeast = 10.0f;
inline constexpr float kSearchGap = 12.0f;
inline constexpr float kTopButtonTop = 8.0f;
inline constexpr float kTopButtonBottom = 30.0f;
inline constexpr float kLibraryPickWidth = 100.0f;
inline constexpr float kLibraryPickPitch = 108.0f;
inline constexpr float kShownY = 19.0f;
inline constexpr float kAuditionFrom = 520.0f;  // list width from which AUDITION shows
inline constexpr float kAuditionLeft = 122.0f;  // from the card's right
inline constexpr float kButtonRounding = 4.0f;
inline constexpr float kAuditionSpacing = 1.2f;
inline constexpr float kDoneFrom = 620.0f;  // list width from which Done shows
inline constexpr float kDoneLeft = 202.0f;  // from the card's right
inline constexpr float kDoneRight = 130.0f;

// The tag chips.
inline constexpr float kChipTextSize = 10.5f;
inline constexpr float kChipCountSize = 8.5f;
inline constexpr float kChipPadding = 26.0f;
inline constexpr float kChipTop = 40.0f;
inline constexpr float kChipMid = 50.0f;
inline constexpr float kChipBottom = 60.0f;
inline constexpr float kChipRounding = 10.0f;
inline constexpr float kChipTextInset = 9.0f;
inline constexpr float kChipCountInset = 8.0f;
inline constexpr float kChipGap = 6.0f;

// The preset list.
inline constexpr float kScrollRoom = 8.0f;  // rows stop short of the list's right for the scroll bar
inline constexpr float kRowGap = 3.0f;
inline constexpr float kRowRounding = 5.0f;
inline constexpr float kStarX = 16.0f;
inline constexpr float kStarGrab = 11.0f;  // half size of a star's handle
inline constexpr float kStarRadius = 6.5f;
inline constexpr float kNameLeft = 32.0f;
inline constexpr float kNameRight = 108.0f;  // from the list's right, room for the category
inline constexpr float kNarrowNameRight = 18.0f;
inline constexpr float kNameTop = 2.0f;
inline constexpr float kNameBottom = 21.0f;
inline constexpr float kNarrowNameBottom = 19.0f;
inline constexpr float kNameSize = 12.5f;
inline constexpr float kAboutTop = 21.0f;
inline constexpr float kNarrowAboutTop = 18.0f;
inline constexpr float kAboutSize = 10.5f;
inline constexpr float kCategoryRight = 18.0f;
inline constexpr float kCategoryY = 12.0f;
inline constexpr float kLoadedY = 29.0f;
inline constexpr float kEmptySize = 11.5f;
inline constexpr float kEmptyDrop = 40.0f;
inline constexpr float kScrollWidth = 4.0f;
inline constexpr float kScrollRounding = 2.0f;
inline constexpr float kThumbLeast = 24.0f;

// The detail pane.
inline constexpr float kDetailTextLeft = 320.0f;  // from the frame's right
inline constexpr float kDetailTextRight = 10.0f;
inline constexpr float kSaveArea = 82.0f;  // the save part's height, at the pane's foot
inline constexpr float kTitleSize = 18.0f;
inline constexpr float kTitleY = 42.0f;
inline constexpr float kDetailStarGap = 16.0f;
inline constexpr float kDetailStarRadius = 7.5f;
inline constexpr float kDetailCategoryY = 60.0f;
inline constexpr float kDetailAboutSize = 12.0f;
inline constexpr float kDetailAboutY = 74.0f;
inline constexpr float kDetailAboutGap = 10.0f;
inline constexpr float kPictureShare = 0.34f;
inline constexpr float kPictureLeast = 90.0f;
inline constexpr float kPictureMost = 170.0f;
inline constexpr float kPictureInset = 1.0f;
inline constexpr float kPictureCaptionX = 8.0f;
inline constexpr float kPictureCaptionRise = 10.0f;
inline constexpr float kPictureGap = 12.0f;
inline constexpr float kMacrosHeadingDrop = 4.0f;
inline constexpr float kMacrosHeading = 14.0f;
inline constexpr float kMacroNumberSize = 10.0f;
inline constexpr float kMacroMid = 8.0f;
inline constexpr float kMacroNameInset = 16.0f;
inline constexpr float kMacroLine = 16.0f;
inline constexpr float kMacroNameSize = 11.0f;
inline constexpr float kMacroPitch = 17.0f;
inline constexpr float kMacrosGap = 6.0f;
inline constexpr float kTagsLine = 18.0f;
inline constexpr float kTagsRoom = 40.0f;  // the tags show while this far above the buttons
inline constexpr float kTagsHeight = 16.0f;
inline constexpr float kTagsSize = 10.5f;
inline constexpr float kButtonGap = 8.0f;
inline constexpr float kButtonTop = 30.0f;  // above the save part
inline constexpr float kButtonBottom = 2.0f;
inline constexpr float kSaveRule = 6.0f;
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kSaveHeadingY = 18.0f;
inline constexpr float kSaveFieldTop = 30.0f;
inline constexpr float kSaveFieldBottom = 56.0f;
inline constexpr float kSaveButtonRoom = 78.0f;  // the field stops this far from the right
inline constexpr float kSaveButtonWidth = 70.0f;
inline constexpr float kFieldTextX = 8.0f;
inline constexpr float kFieldTextY = 4.0f;
inline constexpr float kFieldTextTrim = 16.0f;

}  // namespace vq::yorl_style::browser

// [SECTION] mod_page
namespace vq::yorl_style::mod_page {

inline constexpr uint32_t kShapeChosen = hex_word(0x93c8ff);  // the chosen LFO shape's name

// The frame: sources strip, source editor over its detail, connections.
inline constexpr float kCompactBelowHeight = 400.0f;
inline constexpr float kCompactBelowWidth = 900.0f;
inline constexpr float kCompactStripWidth = 150.0f;
inline constexpr float kStripWidth = 212.0f;
inline constexpr float kConnectionsFrom = 1250.0f;  // page width from which the connections show
inline constexpr float kConnectionsShare = 0.27f;
inline constexpr float kConnectionsLeast = 300.0f;
inline constexpr float kConnectionsMost = 430.0f;
inline constexpr float kCompactEditorShare = 0.62f;
inline constexpr float kDetailBase = 74.0f;           // the detail card's height with no connection
inline constexpr float kDetailPerConnection = 50.0f;  // and for each connection of the source
inline constexpr float kDetailShareMost = 0.42f;
inline constexpr float kEditorShareLeast = 0.55f;
inline constexpr float kDetailLeast = 50.0f;

// The sources strip.
inline constexpr float kGroupHeading = 20.0f;
inline constexpr float kRowLeast = 22.0f;
inline constexpr float kRowMost = 32.0f;
inline constexpr float kClipOutsetX = 2.0f;
inline constexpr float kClipOutsetY = 1.0f;
inline constexpr float kGroupTextX = 2.0f;
inline constexpr float kGroupTextY = 9.0f;
inline constexpr float kGroupTextSize = 8.0f;
inline constexpr float kGroupTextSpacing = 1.4f;
inline constexpr float kRowGap = 3.0f;
inline constexpr float kSelectedTint = 0.14f;  // how far a selected row's fill leans to its colour
inline constexpr float kRowRounding = 5.0f;
inline constexpr float kOutlineInset = 0.6f;
inline constexpr float kSelectedOutline = 1.2f;
inline constexpr float kTagWidth = 3.0f;  // the source's colour tag at the row's left
inline constexpr float kTagInset = 3.0f;
inline constexpr float kTagRounding = 1.0f;
inline constexpr float kCompactNameSize = 10.5f;
inline constexpr float kNameSize = 12.0f;
inline constexpr float kNameX = 11.0f;
inline constexpr float kUsedNameTint = 0.55f;
inline constexpr float kCompactBarRight = 44.0f;  // the live bar's left, from the row's right
inline constexpr float kBarRight = 62.0f;
inline constexpr float kCompactBarWidth = 22.0f;
inline constexpr float kBarWidth = 34.0f;
inline constexpr float kBarHalf = 2.0f;
inline constexpr float kBarRounding = 2.0f;
inline constexpr float kUsesX = 12.0f;  // the use count's disc, from the row's right
inline constexpr float kUsesRadius = 8.0f;
inline constexpr float kUsesSize = 9.5f;
inline constexpr float kUsesTint = 0.4f;

// The connections card.
inline constexpr float kEmptyInset = 4.0f;
inline constexpr float kEmptyTop = 8.0f;
inline constexpr float kEmptyTrim = 8.0f;
inline constexpr float kConnectionPitch = 40.0f;
inline constexpr float kConnectionHeight = 36.0f;
inline constexpr float kSelectedConnectionTint = 0.1f;
inline constexpr float kDotX = 9.0f;
inline constexpr float kLineY = 11.0f;
inline constexpr float kDotRadius = 3.2f;
inline constexpr float kConnectionTextSize = 11.0f;
inline constexpr float kFromX = 18.0f;
inline constexpr float kFromTint = 0.45f;
inline constexpr float kArrowGap = 6.0f;
inline constexpr float kDestTop = 2.0f;
inline constexpr float kDestBottom = 20.0f;
inline constexpr float kConnectionRight = 6.0f;
inline constexpr float kAmountTop = 27.0f;
inline constexpr float kAmountBottom = 31.0f;
inline constexpr float kAmountRight = 86.0f;
inline constexpr float kAmountTextSize = 9.5f;
inline constexpr float kAmountTextY = 29.0f;

// The source editor card.
inline constexpr float kCaptionRight = 10.0f;
inline constexpr float kCaptionGap = 12.0f;  // the routing caption keeps this far right of the tabs
inline constexpr float kCaptionMeasureSize = 9.5f;
inline constexpr float kCaptionClipTop = 4.0f;
inline constexpr float kCaptionY = 14.0f;
inline constexpr float kTabsLeft = 8.0f;
inline constexpr float kTabsTop = 3.0f;
inline constexpr float kTabsBottom = 25.0f;
inline constexpr float kEnvTabsShare = 0.6f;
inline constexpr float kEnvTabsMost = 300.0f;
inline constexpr float kLfoTabsShare = 0.5f;
inline constexpr float kLfoTabsMost = 260.0f;
inline constexpr float kKnobShare = 0.17f;  // a knob's size against the card's inner height
inline constexpr float kEnvKnobLeast = 32.0f;
inline constexpr float kEnvKnobMost = 42.0f;
inline constexpr float kKnobRowRoom = 34.0f;  // below the graph past a knob
inline constexpr float kCurveKnobShare = 0.78f;
inline constexpr float kKnobRowTop = 6.0f;
inline constexpr float kShapesBottom = 50.0f;
inline constexpr float kShapesRounding = 4.0f;
inline constexpr float kShapesOutlineSide = 10.5f;
inline constexpr float kShapesOutlineTop = 28.5f;
inline constexpr float kShapesOutlineBottom = 49.5f;
inline constexpr float kShapeGap = 2.0f;
inline constexpr float kShapeTop = 30.0f;
inline constexpr float kShapeBottom = 48.0f;
inline constexpr float kShapeRounding = 3.0f;
inline constexpr float kShapeOutline = 1.0f;
inline constexpr float kShapeTextSize = 11.0f;
inline constexpr float kLfoKnobLeast = 30.0f;
inline constexpr float kLfoKnobMost = 40.0f;
inline constexpr float kLfoGraphTop = 56.0f;
inline constexpr float kSyncShare = 0.32f;
inline constexpr float kSyncMost = 150.0f;
inline constexpr float kSyncGap = 8.0f;
inline constexpr float kLfoKnobDrop = 3.0f;
inline constexpr float kSyncLabelY = 6.0f;
inline constexpr float kSyncPickLeft = 38.0f;
inline constexpr float kSyncPickTop = 4.0f;
inline constexpr float kSyncPickBottom = 18.0f;
inline constexpr float kLatchTop = 26.0f;
inline constexpr float kLatchGap = 6.0f;
inline constexpr float kLatchBottom = 48.0f;
inline constexpr float kSourceTitleSize = 18.0f;
inline constexpr float kSourceTitleY = 34.0f;
inline constexpr float kMacroKnobShare = 0.42f;
inline constexpr float kMacroKnobLeast = 56.0f;
inline constexpr float kMacroKnobMost = 110.0f;
inline constexpr float kMacroKnobRise = 10.0f;
inline constexpr float kMacroTextFrom = 152.0f;  // inner height from which the macro's text shows
inline constexpr float kMacroTextInset = 30.0f;
inline constexpr float kMacroTextDrop = 40.0f;
inline constexpr float kMacroTextTrim = 60.0f;
inline constexpr float kLevelTop = 58.0f;
inline constexpr float kLevelTrim = 40.0f;
inline constexpr float kLevelLeast = 20.0f;
inline constexpr float kLevelRight = 24.0f;
inline constexpr float kAboutX = 42.0f;
inline constexpr float kAboutY = 62.0f;
inline constexpr float kAboutTrim = 80.0f;
inline constexpr float kAboutMost = 560.0f;
inline constexpr float kReadoutRise = 6.0f;

}  // namespace vq::yorl_style::mod_page

// [SECTION] synth_page
namespace vq::yorl_style::synth_page {

// The page: three oscillators and the sub and noise column, filter, amp and effects, macros and sources.
inline constexpr float kTwoGaps = 20.0f;  // a row or column of three cards less its cards
inline constexpr float kThreeGaps = 30.0f;
inline constexpr float kBottomShare = 0.25f;
inline constexpr float kBottomLeast = 150.0f;
inline constexpr float kBottomMost = 230.0f;
inline constexpr float kTopShare = 0.56f;
inline constexpr float kSideShare = 0.135f;
inline constexpr float kSideLeast = 160.0f;
inline constexpr float kSideMost = 210.0f;
inline constexpr float kPlusX = 5.0f;  // the plus between two oscillators, left of the right one
inline constexpr float kPlusRise = 30.0f;
inline constexpr float kPlusHalf = 3.0f;
inline constexpr float kPlusLine = 1.2f;
inline constexpr float kFilterShare = 0.385f;
inline constexpr float kAmpShare = 0.375f;
inline constexpr float kMacrosShare = 0.22f;
inline constexpr float kMacrosLeast = 240.0f;
inline constexpr float kMacrosMost = 400.0f;

// The chevrons from the oscillators down and along the middle row.
inline constexpr float kChevronHalf = 4.0f;
inline constexpr float kChevronBase = 3.0f;
inline constexpr float kChevronTip = 7.5f;
inline constexpr float kSideChevronTop = 10.0f;
inline constexpr float kSideChevronMid = 14.0f;
inline constexpr float kSideChevronBottom = 18.0f;
inline constexpr float kChevronLine = 1.3f;

// The header of the oscillator, sub and noise cards.
inline constexpr float kLampLeft = 29.0f;
inline constexpr float kLampRight = 47.0f;
inline constexpr float kLampHalf = 9.0f;
inline constexpr float kTitleX = 50.0f;
inline constexpr float kTitleSize = 9.5f;
inline constexpr float kHeaderHalf = 11.0f;  // half the height of the header's chip and choices

// An oscillator card.
inline constexpr float kWideFrom = 330.0f;  // card width from which the mode choice is wide
inline constexpr float kWideChoice = 80.0f;
inline constexpr float kNarrowChoice = 64.0f;
inline constexpr float kChipLeft = 100.0f;
inline constexpr float kChipGap = 16.0f;
inline constexpr float kChipRounding = 4.0f;
inline constexpr float kNameGap = 6.0f;
inline constexpr float kCategoryFrom = 170.0f;  // chip width from which the table's category shows
inline constexpr float kChipInset = 8.0f;
inline constexpr float kChipTextSize = 11.5f;
inline constexpr float kKnobMargin = 34.0f;  // a quarter of the card less this is a knob's size
inline constexpr float kKnobLeast = 40.0f;
inline constexpr float kKnobMost = 54.0f;
inline constexpr float kSmallKnobShare = 0.8f;
inline constexpr float kTallRoom = 150.0f;  // inner height past two knobs from which the second row shows
inline constexpr float kTallRows = 94.0f;   // both knob rows, past a knob
inline constexpr float kKnobRow = 34.0f;    // a knob row, past a knob
inline constexpr float kFieldsRow = 28.0f;
inline constexpr float kVoicesInset = 8.0f;
inline constexpr float kVoicesY = 10.0f;
inline constexpr float kKnobRowTop = 6.0f;
inline constexpr float kKnobDrop = 2.0f;
inline constexpr float kSecondPitchMost = 74.0f;
inline constexpr float kSecondRowMid = 19.0f;
inline constexpr float kSecondKnob = 28.0f;
inline constexpr float kSecondRow = 60.0f;
inline constexpr float kWideModeFrom = 320.0f;
inline constexpr float kWideMode = 100.0f;
inline constexpr float kNarrowMode = 76.0f;
inline constexpr float kModeGap = 10.0f;
inline constexpr float kFieldGap = 4.0f;
inline constexpr float kFieldMost = 78.0f;
inline constexpr float kFieldCaptionFrom = 60.0f;  // field width from which its caption shows
inline constexpr float kFieldCaption = 32.0f;
inline constexpr float kFieldCaptionX = 1.0f;
inline constexpr float kFieldCaptionY = 11.0f;
inline constexpr float kFieldHeight = 22.0f;

// The sub and noise cards.
inline constexpr float kSubChoiceLeft = 86.0f;
inline constexpr float kNoiseChoiceLeft = 100.0f;
inline constexpr float kSideKnobTrim = 62.0f;
inline constexpr float kSideKnobLeast = 26.0f;
inline constexpr float kSideKnobMost = 40.0f;
inline constexpr float kSideKnobTop = 2.0f;
inline constexpr float kSideKnobDrop = 5.0f;
inline constexpr float kRouteFrom = 60.0f;  // inner height past a knob from which the route shows
inline constexpr float kRouteCaptionRise = 10.0f;
inline constexpr float kRouteChoiceLeft = 26.0f;
inline constexpr float kRouteChoiceHeight = 20.0f;

// The amp card.
inline constexpr float kReadoutSize = 9.5f;
inline constexpr float kReadoutRight = 60.0f;
inline constexpr float kClipLeft = 54.0f;
inline constexpr float kClipTop = 5.0f;
inline constexpr float kClipBottom = 23.0f;
inline constexpr float kAmpKnobShare = 0.22f;
inline constexpr float kAmpKnobLeast = 36.0f;
inline constexpr float kAmpKnobMost = 46.0f;
inline constexpr float kAmpKnobRow = 36.0f;
inline constexpr float kEnvWeight = 1.25f;  // an envelope knob's share of the row against the others
inline constexpr float kOtherWeight = 1.0f;
inline constexpr float kOtherKnob = 32.0f;
inline constexpr float kRuleTop = 12.0f;
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kRuleBottom = 28.0f;
inline constexpr float kAmpKnobTop = 7.0f;

// The macros card.
inline constexpr float kRowFromPitch = 84.0f;     // a quarter width from which the macros sit in one row
inline constexpr float kRowBelowHeight = 150.0f;  // or an inner height below which they do
inline constexpr float kRowKnobMargin = 30.0f;
inline constexpr float kRowKnobRoom = 36.0f;  // a knob's label below it
inline constexpr float kRowKnobLeast = 30.0f;
inline constexpr float kRowKnobMost = 54.0f;
inline constexpr float kRowRise = 6.0f;
inline constexpr float kGridTrim = 80.0f;
inline constexpr float kGridKnobLeast = 28.0f;
inline constexpr float kGridKnobMost = 44.0f;
inline constexpr float kLabelLetter = 6.6f;  // a macro label's room per letter
inline constexpr float kGridTop = 2.0f;
inline constexpr float kGridLabel = 40.0f;
inline constexpr float kRowKnobTop = 2.0f;

}  // namespace vq::yorl_style::synth_page

// [SECTION] fx_card
namespace vq::yorl_style::fx_card {

// The open unit's card: header, picture, switches and knobs.
inline constexpr float kHeaderY = 20.0f;
inline constexpr float kGroupX = 14.0f;
inline constexpr float kGroupSize = 8.0f;
inline constexpr float kGroupSpacing = 1.4f;
inline constexpr float kNameSize = 18.0f;
inline constexpr float kNameGap = 10.0f;
inline constexpr float kPlaceGap = 12.0f;
inline constexpr float kPlaceDrop = 1.0f;
inline constexpr float kPowerLeft = 192.0f;  // from the card's right
inline constexpr float kPowerRight = 96.0f;
inline constexpr float kRemoveLeft = 88.0f;
inline constexpr float kRemoveRight = 12.0f;
inline constexpr float kButtonHalf = 11.0f;
inline constexpr float kButtonRounding = 4.0f;
inline constexpr float kButtonOutline = 1.0f;
inline constexpr float kPowerSpacing = 1.2f;
inline constexpr float kOnTint = 0.4f;
inline constexpr float kAboutSize = 11.0f;
inline constexpr float kAboutY = 38.0f;
inline constexpr float kNarrowKnob = 34.0f;
inline constexpr float kWideKnob = 46.0f;
inline constexpr float kKnobPitch = 50.0f;  // a knob's room in the row, past its size
inline constexpr float kKnobRow = 44.0f;    // a knob row's height, past a knob
inline constexpr float kKnobTop = 5.0f;
inline constexpr float kKnobsOverhang = 2.0f;  // the last knob row may run this far past the card
inline constexpr float kKnobsFoot = 6.0f;
inline constexpr float kSwitchRow = 32.0f;
inline constexpr float kNarrowPictureTop = 4.0f;
inline constexpr float kPictureTop = 24.0f;
inline constexpr float kPictureShare = 0.62f;
inline constexpr float kPictureGap = 8.0f;
inline constexpr float kPictureLeast = 70.0f;
inline constexpr float kPictureBelow = 10.0f;
inline constexpr float kTickSize = 8.5f;
inline constexpr float kTickInset = 3.0f;
inline constexpr float kTickRise = 8.0f;
inline constexpr float kRateLine = 1.5f;
inline constexpr float kSwitchCaptionY = 12.0f;
inline constexpr float kSwitchMeasureSize = 9.0f;
inline constexpr float kSwitchCaptionGap = 16.0f;
inline constexpr float kChoiceWidth = 130.0f;
inline constexpr float kSwitchTop = 1.0f;
inline constexpr float kSwitchBottom = 23.0f;
inline constexpr float kSwitchGap = 18.0f;
inline constexpr float kLatchBase = 40.0f;
inline constexpr float kLatchLetter = 6.5f;  // a latch's width per letter of its label
inline constexpr float kLatchGap = 10.0f;

// The OUTPUT AND VOICE card.
inline constexpr float kVoiceRow = 40.0f;  // out of the knob rows' height
inline constexpr float kOutputRowLeast = 80.0f;
inline constexpr float kOutputRowMost = 110.0f;
inline constexpr float kOutputPitchMost = 86.0f;
inline constexpr float kOutputTop = 30.0f;
inline constexpr float kOutputFoot = 38.0f;
inline constexpr float kOutputKnobDrop = 25.0f;
inline constexpr float kOutputKnob = 40.0f;
inline constexpr float kVoiceRowTop = 32.0f;  // from the card's bottom
inline constexpr float kVoiceCaptionY = 11.0f;
inline constexpr float kVoicesLeft = 64.0f;
inline constexpr float kVoicesRight = 108.0f;
inline constexpr float kVoiceRowHeight = 22.0f;
inline constexpr float kLatchesLeft = 118.0f;
inline constexpr float kLatchesGap = 6.0f;
inline constexpr float kSecondLatchLeft = 124.0f;

// The empty state.
inline constexpr float kEmptyTitleSize = 16.0f;
inline constexpr float kEmptyTitleRise = 12.0f;
inline constexpr float kEmptyTextSize = 11.5f;
inline constexpr float kEmptyTextDrop = 14.0f;

// The drag pad over a picture.
inline constexpr float kPadGrab = 13.0f;  // half size of the pad's handle
inline constexpr float kPadHalo = 11.0f;
inline constexpr float kPadHaloHot = 14.0f;
inline constexpr float kPadDot = 5.5f;
inline constexpr float kPadDotHot = 6.5f;
inline constexpr float kPadRing = 1.5f;
inline constexpr float kPadLabelRise = 18.0f;
inline constexpr float kPadLabelSize = 8.5f;
inline constexpr float kPadLabelSpacing = 1.1f;

}  // namespace vq::yorl_style::fx_card

// [SECTION] fx_strip
namespace vq::yorl_style::fx_strip {

inline constexpr uint32_t kTileText = hex_word(0x2c454c);    // a bypassed card's tag and number
inline constexpr uint32_t kShadow = rgb_word(0, 0, 0, 114);  // under the dragged card

// The strip.
inline constexpr float kGap = 12.0f;  // between the cards
inline constexpr float kCompactGap = 6.0f;
inline constexpr float kEnd = 34.0f;  // the IN and OUT discs
inline constexpr float kCompactEnd = 26.0f;
inline constexpr float kAdd = 104.0f;  // the ADD EFFECT tile
inline constexpr float kCompactAdd = 64.0f;
inline constexpr float kCardMost = 196.0f;
inline constexpr float kCompactCardMost = 150.0f;
inline constexpr float kNameSize = 12.5f;
inline constexpr float kCompactNameSize = 11.0f;
inline constexpr float kFlowInset = 8.0f;
inline constexpr float kFlowTrim = 16.0f;
inline constexpr float kFlowLine = 1.5f;
inline constexpr float kFlowSpeed = 0.35f;  // the flow dots' laps a second
inline constexpr float kDotHalo = 5.0f;
inline constexpr float kDot = 2.0f;
inline constexpr float kEndOutline = 1.0f;
inline constexpr float kEndText = 8.5f;
inline constexpr float kCompactEndText = 7.5f;
inline constexpr float kEndSpacing = 1.0f;

// A card in the chain.
inline constexpr float kCardRounding = 8.0f;
inline constexpr float kOutline = 1.0f;
inline constexpr float kHotOutlineInset = 0.75f;
inline constexpr float kHotOutline = 1.5f;
inline constexpr float kDropTextSize = 10.5f;
inline constexpr float kGlideRate = 0.14f;
inline constexpr float kHeadY = 16.0f;
inline constexpr float kOpenTint = 0.1f;
inline constexpr float kGlowOutset = 1.5f;
inline constexpr float kGlowRounding = 10.0f;
inline constexpr float kGlowWidth = 3.0f;
inline constexpr float kTagSide = 10.0f;
inline constexpr float kTagHeight = 2.0f;
inline constexpr float kTagRounding = 1.0f;
inline constexpr float kPowerX = 15.0f;
inline constexpr float kPowerHoverLeft = 4.0f;
inline constexpr float kPowerHoverRight = 26.0f;
inline constexpr float kPowerHoverHalf = 11.0f;
inline constexpr float kPowerHalo = 10.0f;
inline constexpr float kPowerHitLeft = 2.0f;
inline constexpr float kPowerHitRight = 28.0f;
inline constexpr float kPowerHitHalf = 13.0f;
inline constexpr float kNameLeft = 29.0f;
inline constexpr float kNameTop = 5.0f;
inline constexpr float kNameRight = 22.0f;  // from the card's right
inline constexpr float kNameLeast = 30.0f;  // the name's least right, from the card's left
inline constexpr float kNameBottom = 27.0f;
inline constexpr float kCrossHoverLeft = 20.0f;  // from the card's right
inline constexpr float kCrossHoverRight = 4.0f;
inline constexpr float kCrossHoverHalf = 8.0f;
inline constexpr float kCrossLeft = 16.0f;
inline constexpr float kCrossRight = 8.0f;
inline constexpr float kCrossHalf = 4.0f;
inline constexpr float kCrossLine = 1.3f;
inline constexpr float kCrossHitLeft = 23.0f;
inline constexpr float kCrossHitRight = 1.0f;
inline constexpr float kCrossHitHalf = 11.0f;
inline constexpr float kNumberSize = 9.5f;
inline constexpr float kNumberRight = 10.0f;
inline constexpr float kThumbFrom = 70.0f;  // inner height from which the cards show their pictures

// The power icon.
inline constexpr int kPowerPoints = 70;
inline constexpr float kPowerSteps = 69.0f;
inline constexpr float kPowerGap = 0.75f;  // radians left open either side of the top
inline constexpr float kPowerGapBoth = 1.5f;
inline constexpr float kPowerRadius = 6.0f;
inline constexpr float kPowerLine = 1.6f;
inline constexpr float kPowerStemTop = 7.0f;
inline constexpr float kPowerStemBottom = 1.0f;

// A card's picture and mix bar.
inline constexpr float kThumbSide = 8.0f;
inline constexpr float kThumbTop = 31.0f;
inline constexpr float kThumbBottom = 14.0f;
inline constexpr float kThumbRounding = 4.0f;
inline constexpr float kThumbInset = 5.0f;
inline constexpr float kBypassedSize = 8.5f;
inline constexpr float kBypassedSpacing = 1.4f;
inline constexpr float kMixY = 7.0f;  // from the card's bottom
inline constexpr float kMixSide = 10.0f;
inline constexpr float kMixTrim = 20.0f;
inline constexpr float kMixLine = 2.0f;

// The ADD EFFECT tile.
inline constexpr float kDashFrame = 1.0f;
inline constexpr float kDashInset = 12.0f;  // both ends' room, off the dashed length
inline constexpr float kDashStart = 6.0f;
inline constexpr float kDashPitch = 9.0f;
inline constexpr float kDashLength = 5.0f;
inline constexpr float kDashLine = 1.2f;
inline constexpr float kPlusRise = 9.0f;
inline constexpr float kPlusHalf = 7.0f;
inline constexpr float kPlusLine = 1.6f;
inline constexpr float kAddTextDrop = 14.0f;
inline constexpr float kAddTextSize = 8.5f;
inline constexpr float kAddTextSpacing = 1.1f;
inline constexpr float kMenuDrop = 2.0f;

// The dragged card.
inline constexpr float kGhostHalf = 75.0f;  // half its width when no card is laid out
inline constexpr float kShadowDrop = 6.0f;
inline constexpr float kShadowRounding = 9.0f;
inline constexpr float kGhostNameSize = 13.0f;
inline constexpr float kGhostNameX = 12.0f;
inline constexpr float kGhostNameY = 18.0f;
inline constexpr float kRemoveRise = 12.0f;
inline constexpr float kRemoveSize = 8.0f;
inline constexpr float kRemoveSpacing = 1.0f;
inline constexpr float kRemoveBelow = 30.0f;  // dropped this far below the strip, a card leaves the chain

}  // namespace vq::yorl_style::fx_strip

// [SECTION] main_view
namespace vq::yorl_style::main_view {

inline constexpr uint32_t kBackdropTop = hex_word(0x091a21);
inline constexpr uint32_t kBackdropBottom = hex_word(0x061116);
inline constexpr uint32_t kEmblemShade = hex_word(0x0d262b);  // the bite out of the emblem's moon

// The layouts: compact below either figure, wide past a header this wide.
inline constexpr float kCompactBelowWidth = 780.0f;
inline constexpr float kCompactBelowHeight = 430.0f;
inline constexpr float kWideFrom = 1180.0f;

// The header and the body's margins.
inline constexpr float kPad = 10.0f;
inline constexpr float kCompactPad = 6.0f;
inline constexpr float kHeaderHeight = 36.0f;
inline constexpr float kCompactHeaderHeight = 28.0f;
inline constexpr float kEmblem = 30.0f;
inline constexpr float kCompactEmblem = 22.0f;
inline constexpr float kBodyGap = 12.0f;
inline constexpr float kCompactBodyGap = 7.0f;
inline constexpr float kRuleGap = 6.0f;  // the header's rule below it
inline constexpr float kCompactRuleGap = 3.0f;
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kWideModes = 168.0f;
inline constexpr float kModes = 132.0f;
inline constexpr float kWideTabsMost = 320.0f;
inline constexpr float kTabsMost = 230.0f;
inline constexpr float kEmblemGap = 8.0f;
inline constexpr float kWordSize = 11.0f;
inline constexpr float kWordSpacing = 3.2f;
inline constexpr float kWordGap = 16.0f;
inline constexpr float kStepPitch = 27.0f;
inline constexpr float kStepWidth = 24.0f;
inline constexpr float kStepsWidth = 54.0f;
inline constexpr float kChipHalf = 12.0f;
inline constexpr float kCompactBoxRoom = 150.0f;
inline constexpr float kCompactBoxLeast = 90.0f;
inline constexpr float kCompactBoxMost = 260.0f;
inline constexpr float kModeGap = 20.0f;
inline constexpr float kTabsGap = 18.0f;
inline constexpr float kWideDescription = 300.0f;  // room kept for the preset's description
inline constexpr float kNarrowDescription = 70.0f;
inline constexpr float kBoxSlack = 40.0f;
inline constexpr float kStarInitRoom = 90.0f;
inline constexpr float kBoxLeast = 120.0f;
inline constexpr float kBoxMost = 250.0f;
inline constexpr float kBoxGap = 2.0f;
inline constexpr float kBoxHalf = 13.0f;
inline constexpr float kBoxRounding = 5.0f;
inline constexpr float kBoxTextX = 10.0f;
inline constexpr float kBoxTextRight = 18.0f;
inline constexpr float kNameSize = 13.5f;
inline constexpr float kCompactNameSize = 12.0f;
inline constexpr float kChevronLeft = 13.5f;  // the name box's chevron, from its right
inline constexpr float kChevronMid = 10.0f;
inline constexpr float kChevronRight = 6.5f;
inline constexpr float kChevronRise = 1.5f;
inline constexpr float kChevronDrop = 2.0f;
inline constexpr float kChevronLine = 1.0f;
inline constexpr float kStarGap = 6.0f;
inline constexpr float kStarRight = 28.0f;
inline constexpr float kStarHalf = 11.0f;
inline constexpr float kStarRadius = 7.0f;
inline constexpr float kInitGap = 8.0f;
inline constexpr float kInitRight = 50.0f;
inline constexpr float kInfoGap = 12.0f;
inline constexpr float kMeterWidth = 46.0f;
inline constexpr float kMeterTop = 9.0f;
inline constexpr float kMeterBottom = 2.0f;
inline constexpr float kMeterPitch = 10.0f;
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kMeterGap = 12.0f;
inline constexpr float kCompactTabsFrom = 560.0f;  // header width from which the compact tabs show
inline constexpr float kCompactTabsWidth = 156.0f;
inline constexpr float kCompactTabsPitch = 166.0f;
inline constexpr float kCpuSize = 10.0f;
inline constexpr float kCpuGap = 5.0f;
inline constexpr float kCpuLabelGap = 14.0f;
inline constexpr float kVoiceDotPitch = 6.0f;
inline constexpr float kVoiceDotInset = 3.0f;
inline constexpr float kVoiceDot = 2.0f;
inline constexpr float kVoiceDotsGap = 6.0f;
inline constexpr float kVoicesGap = 16.0f;
inline constexpr float kWideTabsTrim = 140.0f;
inline constexpr float kWideTabsLeast = 230.0f;
inline constexpr float kTabsTrim = 8.0f;
inline constexpr float kTabsLeast = 150.0f;
inline constexpr float kTabsHalf = 13.0f;
inline constexpr float kCategoryFrom = 70.0f;     // room from which the preset's category shows
inline constexpr float kDescriptionFrom = 80.0f;  // and its description
inline constexpr float kDescriptionGap = 10.0f;
inline constexpr float kDescriptionSize = 11.0f;
inline constexpr float kYoursFrom = 90.0f;

// The emblem, in parts of its radius.
inline constexpr float kEmblemOutline = 1.0f;
inline constexpr float kMoonX = 0.3f;
inline constexpr float kMoonY = 0.34f;
inline constexpr float kMoonRadius = 0.17f;
inline constexpr float kShadeX = 0.23f;
inline constexpr float kShadeY = 0.37f;
inline constexpr float kShadeRadius = 0.15f;
inline constexpr float kStrandFirst = 0.02f;
inline constexpr float kStrandPitch = 0.22f;
inline constexpr float kStrandInset = 2.0f;  // points short of the circle
inline constexpr float kStrandWave = 0.07f;
inline constexpr float kStrandPhaseStep = 0.7f;
inline constexpr float kStrandCycles = 2.6f;
inline constexpr float kStrandSpeed = 0.35f;
inline constexpr float kStrandFade = 0.28f;
inline constexpr float kStrandLine = 1.4f;
inline constexpr float kFaintStrandLine = 1.0f;

// A dragged modulation source.
inline constexpr float kDragLine = 1.5f;
inline constexpr float kDragHalo = 9.0f;
inline constexpr float kDragLabelX = 12.0f;
inline constexpr float kDragLabelY = 10.0f;
inline constexpr float kDragLabelSpacing = 1.0f;

}  // namespace vq::yorl_style::main_view

// [SECTION] mod_detail
namespace vq::yorl_style::mod_detail {

inline constexpr uint32_t kShadow = rgb_word(0, 0, 0, 102);  // under the destination picker

// Where a source goes.
inline constexpr float kNarrowBelow = 560.0f;  // card width below which the card is narrow
inline constexpr float kDropInset = 1.75f;
inline constexpr float kDropRounding = 6.0f;
inline constexpr float kDropLine = 1.5f;
inline constexpr float kAddLeft = 170.0f;  // from the card's right
inline constexpr float kNarrowAddLeft = 74.0f;
inline constexpr float kAddRight = 10.0f;
inline constexpr float kAddTop = 5.0f;
inline constexpr float kAddBottom = 27.0f;
inline constexpr float kEmptyTitleSize = 14.0f;
inline constexpr float kEmptyTitleRise = 8.0f;
inline constexpr float kEmptyTextSize = 11.0f;
inline constexpr float kEmptyTextDrop = 14.0f;
inline constexpr float kListTop = 6.0f;
inline constexpr float kRowLeast = 34.0f;
inline constexpr float kRowMost = 48.0f;
inline constexpr float kRowGap = 6.0f;
inline constexpr float kRowRounding = 6.0f;
inline constexpr float kNameShare = 0.26f;
inline constexpr float kNameMost = 220.0f;
inline constexpr float kAmountGap = 10.0f;
inline constexpr float kViaFrom = 620.0f;  // inner width from which each row offers its via
inline constexpr float kAmountRightWithVia = 280.0f;
inline constexpr float kAmountRight = 130.0f;
inline constexpr float kRowTextX = 12.0f;
inline constexpr float kGroupY = 12.0f;
inline constexpr float kGroupSize = 7.8f;
inline constexpr float kGroupSpacing = 1.2f;
inline constexpr float kLabelTop = 18.0f;
inline constexpr float kLabelBottomGap = 2.0f;
inline constexpr float kLabelSize = 13.5f;
inline constexpr float kAmountGrabX = 4.0f;
inline constexpr float kAmountGrabHalf = 14.0f;
inline constexpr float kAmountBarHalf = 6.0f;
inline constexpr float kAmountTextSize = 11.0f;
inline constexpr float kAmountTextGap = 12.0f;
inline constexpr float kViaLeft = 180.0f;
inline constexpr float kViaRight = 38.0f;
inline constexpr float kViaHalf = 11.0f;
inline constexpr float kRemoveHitLeft = 23.0f;
inline constexpr float kRemoveHitRight = 5.0f;
inline constexpr float kRemoveHitHalf = 9.0f;
inline constexpr float kCrossLeft = 19.0f;
inline constexpr float kCrossRight = 9.0f;
inline constexpr float kCrossHalf = 5.0f;
inline constexpr float kCrossLine = 1.3f;

// The destination picker.
inline constexpr float kPickerGap = 12.0f;      // between the columns
inline constexpr float kPickerColumn = 196.0f;  // a column's least width, with a gap
inline constexpr float kGroupHead = 24.0f;
inline constexpr float kPickerRow = 22.0f;
inline constexpr float kGroupFoot = 12.0f;
inline constexpr float kColumnSlack = 44.0f;  // a column may run past an even share by this
inline constexpr float kShadowDrop = 8.0f;
inline constexpr float kShadowRounding = 12.0f;
inline constexpr float kPickerRounding = 10.0f;
inline constexpr float kOutlineInset = 0.75f;
inline constexpr float kOutline = 1.5f;
inline constexpr float kHeadingSize = 17.0f;
inline constexpr float kHeadingX = 20.0f;
inline constexpr float kHeadingY = 26.0f;
inline constexpr float kSearchGap = 24.0f;
inline constexpr float kSearchY = 13.0f;
inline constexpr float kSearchWidth = 260.0f;
inline constexpr float kCloseX = 22.0f;  // from the picker's right
inline constexpr float kCloseGrab = 11.0f;
inline constexpr float kCloseHalf = 5.0f;
inline constexpr float kCloseLine = 1.5f;
inline constexpr float kListSide = 16.0f;
inline constexpr float kPickerListTop = 52.0f;
inline constexpr float kListBottom = 12.0f;
inline constexpr float kGroupCaptionX = 4.0f;
inline constexpr float kGroupCaptionY = 10.0f;
inline constexpr float kGroupCaptionSize = 8.2f;
inline constexpr float kGroupCaptionSpacing = 1.3f;
inline constexpr float kGroupRuleY = 20.0f;
inline constexpr float kGroupRule = 1.0f;
inline constexpr float kPickerRowHeight = 20.0f;
inline constexpr float kPickerRowRounding = 4.0f;
inline constexpr float kPickerTextSize = 12.0f;
inline constexpr float kPickerTextX = 8.0f;
inline constexpr float kDotRight = 10.0f;
inline constexpr float kDotRadius = 3.0f;
inline constexpr float kNothingSize = 13.0f;

}  // namespace vq::yorl_style::mod_detail

// [SECTION] synth_sources
namespace vq::yorl_style::synth_sources {

// The tabs: the envelopes and LFOs get this much more room than the others.
inline constexpr float kEnvLfoTabWeight = 1.45f;
inline constexpr float kTabWeight = 1.0f;
inline constexpr float kTabWeightSum = 19.15f;  // the sixteen tabs' weights added
inline constexpr float kTabsRoom = 170.0f;      // the card's width less the tabs' share
inline constexpr float kTabsLeft = 8.0f;
inline constexpr float kTabGap = 4.0f;
inline constexpr float kTabTop = 5.0f;
inline constexpr float kTabMid = 17.0f;
inline constexpr float kTabBottom = 29.0f;
inline constexpr float kTabRounding = 4.0f;
inline constexpr float kSeparatorLeft = 3.0f;  // before the macros' tabs
inline constexpr float kSeparatorRight = 2.0f;
inline constexpr float kSeparatorTop = 9.0f;
inline constexpr float kSeparatorBottom = 25.0f;
inline constexpr float kSelectedTint = 0.18f;
inline constexpr float kSelectedTextTint = 0.5f;
inline constexpr float kUsedTextTint = 0.4f;
inline constexpr float kNarrowTabBelow = 60.0f;  // tab width below which the level is a line under it
inline constexpr float kNarrowBarTrim = 10.0f;
inline constexpr float kNarrowBarY = 26.0f;
inline constexpr float kNarrowBarLine = 1.5f;
inline constexpr float kTabTextSize = 8.4f;
inline constexpr float kNarrowTabSpacing = 0.3f;
inline constexpr float kTabSpacing = 0.8f;
inline constexpr float kBarLeft = 5.0f;
inline constexpr float kBarRight = 8.0f;
inline constexpr float kBarTop = 10.0f;
inline constexpr float kBarBottom = 24.0f;
inline constexpr float kTabTextX = 13.0f;
inline constexpr float kCountFrom = 70.0f;  // tab width from which the use count shows
inline constexpr float kCountSize = 9.0f;
inline constexpr float kCountRight = 6.0f;
inline constexpr float kModChipLeft = 96.0f;  // from the card's right
inline constexpr float kModChipRight = 8.0f;

// The card and the picked source's editor.
inline constexpr float kDetailShare = 0.34f;
inline constexpr float kDetailLeast = 300.0f;
inline constexpr float kDetailMost = 520.0f;
inline constexpr float kEditorTop = 37.0f;
inline constexpr float kEditorLeast = 40.0f;
inline constexpr float kGraphShare = 0.46f;
inline constexpr float kControlsGap = 14.0f;
inline constexpr float kKnobLeast = 26.0f;
inline constexpr float kKnobMost = 40.0f;
inline constexpr float kKnobTrim = 74.0f;
inline constexpr float kKnobLabel = 40.0f;
inline constexpr float kKnobDrop = 5.0f;
inline constexpr float kLfoCaptionY = 11.0f;
inline constexpr float kRowHeight = 22.0f;
inline constexpr float kShapeLeft = 46.0f;
inline constexpr float kShapeRight = 156.0f;
inline constexpr float kSyncCaptionX = 170.0f;
inline constexpr float kSyncLeft = 206.0f;
inline constexpr float kSyncRight = 292.0f;
inline constexpr float kRetrigFrom =
    380.0f;                                 // controls' width the row's places are for; narrower, it shrinks
inline constexpr float kShapeGives = 0.6f;  // the shape choice's part of a narrow row's missing width
inline constexpr float kRetrigLeft = 302.0f;
inline constexpr float kRetrigRight = 376.0f;
inline constexpr float kLfoKnobTop = 35.0f;
inline constexpr float kMacroTrim = 44.0f;
inline constexpr float kMacroLeast = 36.0f;
inline constexpr float kMacroMost = 70.0f;
inline constexpr float kMacroTop = 6.0f;
inline constexpr float kHelpY = 10.0f;
inline constexpr float kHelpSize = 11.5f;
inline constexpr float kLevelLeft = 14.0f;
inline constexpr float kLevelRight = 24.0f;
inline constexpr float kLevelInset = 12.0f;
inline constexpr float kSourceNameSize = 15.0f;
inline constexpr float kSourceTextX = 40.0f;
inline constexpr float kSourceNameY = 22.0f;
inline constexpr float kNowRise = 16.0f;

}  // namespace vq::yorl_style::synth_sources

// [SECTION] compact
namespace vq::yorl_style::compact {

// The one-row strip, below a body this high.
inline constexpr float kStripBelow = 236.0f;
inline constexpr float kStripKnobTrim = 50.0f;
inline constexpr float kStripKnobLeast = 24.0f;
inline constexpr float kStripKnobMost = 40.0f;
inline constexpr float kStripKnobShare = 0.125f;
inline constexpr float kStripKnobMargin = 22.0f;
inline constexpr float kStripKnobRoom = 26.0f;  // a knob's room in the row, past its size
inline constexpr float kStripTitleRoom = 18.0f;
inline constexpr float kStripKnobRise = 12.0f;
inline constexpr float kSeparatorInset = 10.0f;
inline constexpr float kSeparatorWidth = 1.0f;

// The cards: oscillators, filter, macros and amp.
inline constexpr float kTallFrom = 330.0f;  // body height from which the knobs grow
inline constexpr float kKnob = 30.0f;
inline constexpr float kTallKnob = 34.0f;
inline constexpr float kMacro = 32.0f;
inline constexpr float kTallMacro = 40.0f;
inline constexpr float kLower = 94.0f;  // the macros and amp row
inline constexpr float kTallLower = 102.0f;
inline constexpr float kOneBelow = 700.0f;  // body width below which one oscillator shows
inline constexpr float kGap = 6.0f;
inline constexpr float kOneFilterShare = 0.42f;
inline constexpr float kFilterShare = 0.26f;
inline constexpr float kFilterLeast = 200.0f;
inline constexpr float kFilterMost = 320.0f;
inline constexpr float kLampInset = 6.0f;
inline constexpr float kLampEnd = 22.0f;
inline constexpr float kTitleX = 26.0f;
inline constexpr float kTitleTop = 5.0f;
inline constexpr float kTitleBottom = 23.0f;
inline constexpr float kTitleRight = 8.0f;  // the oscillator's title, from the card's right
inline constexpr float kFilterTitleRight = 96.0f;
inline constexpr float kViewGap = 8.0f;
inline constexpr float kKnobRow = 34.0f;  // a knob row, past a knob
inline constexpr float kKnobTop = 7.0f;
inline constexpr float kTypeLeft = 80.0f;  // the filter type's choice, from the card's right
inline constexpr float kTypeLeast = 100.0f;
inline constexpr float kTypeTop = 4.0f;
inline constexpr float kTypeRight = 8.0f;
inline constexpr float kTypeBottom = 24.0f;
inline constexpr float kAmpShare = 0.42f;
inline constexpr float kAmpMost = 520.0f;
inline constexpr float kMacroRise = 6.0f;
inline constexpr float kAmpKnobRoom = 42.0f;
inline constexpr float kAmpKnobTop = 1.0f;
inline constexpr float kAmpKnobShrink = 4.0f;  // the amp's knobs, smaller than the macros'

}  // namespace vq::yorl_style::compact

// [SECTION] filter_section
namespace vq::yorl_style::filter_section {

// The response graph.
inline constexpr float kCurveInset = 4.0f;  // the curve's range inside the graph, top and bottom
inline constexpr float kCurveTrim = 8.0f;
inline constexpr float kStrokeOverhang = 6.0f;  // the soft stroke may reach this far past the graph
inline constexpr float kZeroLine = 1.0f;
inline constexpr float kOtherLine = 1.2f;
inline constexpr float kCurveLine = 1.8f;
inline constexpr float kLiveLine = 1.2f;
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 3.0f;
inline constexpr float kScaleRise = 7.0f;
inline constexpr float kOffSize = 10.5f;

// The balance field.
inline constexpr float kFieldRounding = 4.0f;
inline constexpr float kFieldTextSize = 10.0f;

// The section's header and knobs.
inline constexpr float kTabX = 36.0f;
inline constexpr float kTabPitch = 89.0f;
inline constexpr float kLampHalf = 9.0f;
inline constexpr float kTabLeft = 9.0f;
inline constexpr float kTabRight = 71.0f;
inline constexpr float kTabHalf = 10.0f;
inline constexpr float kTabTextX = 11.0f;
inline constexpr float kTabTextSize = 9.5f;
inline constexpr float kTabSpacing = 1.4f;
inline constexpr float kUnderlineY = 9.0f;
inline constexpr float kUnderline = 1.5f;
inline constexpr float kWideTypeFrom = 470.0f;  // card width from which the type choice is wide
inline constexpr float kWideType = 92.0f;
inline constexpr float kType = 74.0f;
inline constexpr float kTypeLeft = 214.0f;
inline constexpr float kControlHalf = 11.0f;
inline constexpr float kRoutingFrom = 150.0f;  // room right of the type the routing and balance need
inline constexpr float kTypeLeast = 56.0f;     // the type choice, narrowed to give them that room
inline constexpr float kBalanceLeft = 52.0f;   // from the card's right
inline constexpr float kBalanceHalf = 10.0f;
inline constexpr float kRoutingGap = 8.0f;
inline constexpr float kRoutingLeft = 186.0f;
inline constexpr float kRoutingRight = 58.0f;
inline constexpr float kKnobShare = 0.24f;
inline constexpr float kKnobLeast = 40.0f;
inline constexpr float kKnobMost = 56.0f;
inline constexpr float kSmallKnobShare = 0.62f;
inline constexpr float kKnobRow = 36.0f;    // below the graph past a knob
inline constexpr float kMainWeight = 1.5f;  // cutoff's and resonance's share of the row
inline constexpr float kOtherWeight = 1.0f;
inline constexpr float kWeightSum = 7.0f;
inline constexpr float kKnobTop = 7.0f;

}  // namespace vq::yorl_style::filter_section

// [SECTION] knob
namespace vq::yorl_style::knob {

inline constexpr uint32_t kTrackIdle = hex_word(0x1b3741);

inline constexpr float kLargeFrom = 44.0f;  // knob size from which a knob is large
inline constexpr float kTrackInset = 1.5f;  // the track's radius inside the knob's
inline constexpr float kLargeTrack = 3.0f;  // the track's and value arc's width
inline constexpr float kTrack = 2.0f;
inline constexpr float kLargeCapGap = 4.0f;  // between the track and the disc
inline constexpr float kCapGap = 3.0f;
inline constexpr int kTrackSegments = 68;
inline constexpr int kShineSegments = 32;
inline constexpr float kShineLine = 1.0f;
inline constexpr float kArcStep = 0.07f;   // radians a segment of a partial arc spans at most
inline constexpr float kFringe = 1.0f;     // the track's soft edge past the knob's radius
inline constexpr float kGlowReach = 5.8f;  // the soft stroke's half width and fringe past the track
inline constexpr float kGlowWidth = 9.6f;
inline constexpr float kArcCutHalf = 6.0f;  // the cut band's half width, past the soft stroke's fringe
inline constexpr float kHitOutset = 3.0f;
inline constexpr float kDropGrab = 8.0f;  // a dragged source lands this far past the knob
inline constexpr float kDropRing = 7.0f;
inline constexpr float kDropHotLine = 2.0f;
inline constexpr float kDropLine = 1.0f;
inline constexpr float kModRing = 4.0f;  // the modulation range's arc, past the knob
inline constexpr float kModLine = 2.5f;
inline constexpr float kLiveHalo = 4.5f;
inline constexpr float kLiveDot = 2.4f;
inline constexpr float kHotTint = 0.3f;
inline constexpr float kPointerStart = 0.25f;  // the pointer's inner end, in parts of the disc's radius
inline constexpr float kPointerEndInset = 2.0f;
inline constexpr float kLargePointer = 2.0f;
inline constexpr float kPointer = 1.5f;
inline constexpr float kLargeValueDrop = 11.0f;
inline constexpr float kValueDrop = 9.0f;
inline constexpr float kLargeValueSize = 11.0f;
inline constexpr float kValueSize = 9.5f;
inline constexpr float kLargeCaptionDrop = 14.0f;
inline constexpr float kCaptionDrop = 12.5f;

}  // namespace vq::yorl_style::knob

// [SECTION] wavetable
namespace vq::yorl_style::wavetable {

inline constexpr uint32_t kInactive = hex_word(0x3c6173);  // an oscillator's frames while it is off
inline constexpr uint32_t kHorizon = hex_word(0xddeeff);
inline constexpr uint32_t kDepthTint = rgb_word(28, 74, 110);  // the far frames lean to it
inline constexpr uint32_t kWellTint = rgb_word(4, 12, 16);
inline constexpr uint32_t kFrontTint = rgb_word(214, 230, 255);
inline constexpr uint32_t kLiveGlow = hex_word(0xd9e6ff);

// The stacked frames, in parts of the picture's size.
inline constexpr float kDepthEase = 0.8f;
inline constexpr float kFrontRise = 0.28f;  // the front frame's baseline above the bottom
inline constexpr float kBackDrop = 0.2f;    // the back frame's baseline, the horizon, below the top
inline constexpr float kSideInset = 10.0f;
inline constexpr float kSidesTrim = 20.0f;
inline constexpr float kSlant = 0.14f;  // the back frame is this much narrower at each side
inline constexpr float kAmplitude = 0.2f;
inline constexpr float kDepthShrink = 0.62f;
inline constexpr float kHorizonInset = 8.0f;
inline constexpr size_t kFramesDrawn = 22;
inline constexpr float kFarTint = 0.55f;
inline constexpr float kFarTintDepth = 0.4f;
inline constexpr float kWellTintShare = 0.55f;
inline constexpr float kWellTintDepth = 0.3f;
inline constexpr float kLineTintDepth = 1.1f;
inline constexpr float kLineTintMost = 0.9f;
inline constexpr float kLineAlpha = 0.72f;
inline constexpr float kLineAlphaDepth = 0.5f;
inline constexpr float kFrameLine = 1.0f;
inline constexpr float kFillInset = 1.0f;
inline constexpr float kFrontFillDepth = 1.05f;
inline constexpr float kFrontTintShare = 0.25f;
inline constexpr float kFrontLine = 1.8f;

// The oscillator's view.
inline constexpr float kWellRounding = 4.0f;
inline constexpr float kInnerInset = 1.0f;
inline constexpr float kLiveGlowWidth = 5.0f;
inline constexpr float kLiveLine = 1.4f;

// The picker.
inline constexpr float kDoneLeft = 82.0f;  // from the card's right
inline constexpr float kDoneRight = 10.0f;
inline constexpr float kTopTop = 4.0f;
inline constexpr float kTopBottom = 26.0f;
inline constexpr float kDetailFrom = 900.0f;  // inner width from which the detail column shows
inline constexpr float kDetailWidth = 312.0f;
inline constexpr float kDetailColumn = 300.0f;
inline constexpr float kColumnLeast = 150.0f;
inline constexpr float kGridTrim = 8.0f;
inline constexpr float kRowPitch = 18.0f;
inline constexpr float kHeading = 28.0f;
inline constexpr float kColumnInset = 6.0f;
inline constexpr float kHeadingY = 8.0f;
inline constexpr float kFirstRowTop = 18.0f;
inline constexpr float kFirstRowBottom = 35.0f;
inline constexpr float kColumnGap = 8.0f;
inline constexpr float kRowRounding = 3.0f;
inline constexpr float kRowTextSize = 11.0f;
inline constexpr float kPictureHeight = 170.0f;
inline constexpr float kNameSize = 15.0f;
inline constexpr float kNameDrop = 18.0f;
inline constexpr float kCategoryDrop = 38.0f;
inline constexpr float kCategoryAlpha = 0.9f;
inline constexpr float kAboutSize = 11.5f;
inline constexpr float kAboutDrop = 52.0f;
inline constexpr float kAboutLeft = 330.0f;  // without the detail column, the table's about in the header
inline constexpr float kAboutRight = 92.0f;
inline constexpr float kNarrowAboutSize = 11.0f;

}  // namespace vq::yorl_style::wavetable

// [SECTION] mod_graphs
namespace vq::yorl_style::mod_graphs {

inline constexpr uint32_t kEnvLine = hex_word(0x9ef0d2);
inline constexpr uint32_t kSustainMark = rgb_word(20, 28, 29, 63);
inline constexpr uint32_t kEnvFill = rgb_word(35, 53, 46, 56);
inline constexpr uint32_t kLfoFillTop = rgb_word(18, 35, 51, 51);
inline constexpr uint32_t kLfoFillBottom = rgb_word(2, 3, 5, 5);
inline constexpr uint32_t kLiveHaloColour = rgb_word(32, 34, 38, 38);

// Both graphs' wells.
inline constexpr float kWellRounding = 4.0f;
inline constexpr float kInnerInset = 1.0f;
inline constexpr float kOutline = 1.0f;
inline constexpr float kCurveLine = 1.8f;

// The envelope.
inline constexpr float kEnvSide = 14.0f;
inline constexpr float kEnvInset = 12.0f;
inline constexpr float kStageLeast = 0.02f;  // a stage's least share of its quarter
inline constexpr float kHoldShare = 0.6f;
inline constexpr float kSustainShare = 0.14f;  // the sustain's share of the width
inline constexpr float kSustainLine = 1.0f;
inline constexpr float kLiveX = 6.0f;  // the live level's bar, from the graph's right
inline constexpr float kLiveLine = 3.0f;
inline constexpr float kHoldApart = 8.0f;  // the hold handle keeps this far right of the attack's
inline constexpr float kTimeGrab = 9.0f;   // half size of a time handle
inline constexpr float kSustainGrabLeast = 18.0f;
inline constexpr float kSustainGrabHalf = 7.0f;
inline constexpr float kHandle = 4.0f;
inline constexpr float kHandleHot = 5.5f;
inline constexpr float kHandleRing = 1.5f;
inline constexpr float kSustainHotLine = 3.0f;

// The LFO.
inline constexpr float kLfoSide = 12.0f;
inline constexpr float kLfoInset = 10.0f;
inline constexpr float kMidLine = 1.0f;
inline constexpr float kStepDot = 3.2f;
inline constexpr float kStepDotHot = 5.0f;
inline constexpr float kLfoLiveX = 8.0f;
inline constexpr float kLiveHalo = 6.0f;
inline constexpr float kLiveDot = 3.2f;

}  // namespace vq::yorl_style::mod_graphs

// [SECTION] painters
namespace vq::yorl_style::painters {

inline constexpr float kOutlineRounding = 4.0f;  // an outline's and a well's
inline constexpr float kLevelRounding = 1.0f;
inline constexpr float kAmountInset = 1.0f;  // the amount's fill inside its bar
inline constexpr float kThumbFrom = 8.0f;    // bar height from which the amount has a thumb
inline constexpr float kThumbTint = 0.5f;
inline constexpr float kThumbShare = 0.6f;  // the thumb's radius against the bar's height
inline constexpr float kZeroOverhang = 3.0f;
inline constexpr float kLiveDot = 2.8f;
inline constexpr float kStarInner = 0.45f;  // the star's inner points, in parts of its radius
inline constexpr float kStarLine = 1.0f;
inline constexpr float kSoftWidth = 4.0f;  // a soft stroke's width against the line's

}  // namespace vq::yorl_style::painters

// [SECTION] fx_page
namespace vq::yorl_style::fx_page {

inline constexpr uint32_t kChainedTag = hex_word(0x2c454c);  // "IN CHAIN" on a library row

// The page: strip over the library, the open card and the output card.
inline constexpr float kNarrowBelowWidth = 900.0f;
inline constexpr float kNarrowBelowHeight = 380.0f;
inline constexpr float kWideFrom = 1000.0f;  // page width from which the output card shows beside
inline constexpr float kLibraryFrom = 1180.0f;
inline constexpr float kLibraryFromHeight = 380.0f;
inline constexpr float kStrip = 132.0f;
inline constexpr float kNarrowStrip = 74.0f;
inline constexpr float kCardsLeast = 60.0f;
inline constexpr float kLibraryWidth = 214.0f;
inline constexpr float kCardsLeft = 224.0f;  // past the library and a gap
inline constexpr float kOutputShare = 0.2f;
inline constexpr float kOutputLeast = 240.0f;
inline constexpr float kOutputMost = 300.0f;

// The library.
inline constexpr float kRemoveInset = 2.75f;
inline constexpr float kRemoveRounding = 6.0f;
inline constexpr float kRemoveLine = 1.5f;
inline constexpr float kGroupsRoom = 110.0f;  // the group headings, out of the rows' height
inline constexpr float kRowLeast = 20.0f;
inline constexpr float kRowMost = 34.0f;
inline constexpr float kGroupHeading = 20.0f;
inline constexpr float kGroupTextX = 2.0f;
inline constexpr float kGroupTextY = 9.0f;
inline constexpr float kGroupTextSize = 8.0f;
inline constexpr float kGroupTextSpacing = 1.4f;
inline constexpr float kGroupGap = 2.0f;
inline constexpr float kRowsOverhang = 2.0f;
inline constexpr float kRowGap = 3.0f;
inline constexpr float kRowRounding = 5.0f;
inline constexpr float kBoxLeft = 6.0f;
inline constexpr float kBoxRight = 34.0f;
inline constexpr float kBoxHalf = 8.0f;
inline constexpr float kBoxRounding = 3.0f;
inline constexpr float kPictureOverhang = 10.0f;  // strokes at the preview's edge may reach past the box
inline constexpr float kPreviewLeft = 8.0f;
inline constexpr float kPreviewRight = 32.0f;
inline constexpr float kPreviewHalf = 6.0f;
inline constexpr float kNameSize = 12.0f;
inline constexpr float kNameX = 43.0f;
inline constexpr float kTagRight = 8.0f;
inline constexpr float kTagSize = 7.5f;
inline constexpr float kTagSpacing = 1.0f;
inline constexpr float kFocusInset = 0.75f;
inline constexpr float kFocusLine = 1.5f;

}  // namespace vq::yorl_style::fx_page

// [SECTION] controls
namespace vq::yorl_style::controls {

inline constexpr uint32_t kSelectedText = hex_word(0x77e4dc);  // a selected chip's label
inline constexpr uint32_t kSegmentSelectedText = hex_word(0x7fe4df);

inline constexpr float kRounding = 4.0f;  // chips, segment rows and choices
inline constexpr float kTextSize = 11.0f;
inline constexpr float kSegmentTextLeast = 9.0f;
inline constexpr float kSegmentTextMost = 11.0f;
inline constexpr float kSegmentInset = 2.0f;
inline constexpr float kSegmentRounding = 3.0f;
inline constexpr float kTabsRise = 1.0f;
inline constexpr float kTabTextSize = 9.5f;
inline constexpr float kTabSpacing = 1.4f;
inline constexpr float kActivityAlphaRange = 0.65f;  // a tab's activity dot, from its least alpha
inline constexpr float kActivityAlphaLeast = 0.35f;
inline constexpr float kActivityGap = 6.0f;
inline constexpr float kActivityDot = 2.5f;
inline constexpr float kUnderlineOverhang = 2.0f;
inline constexpr float kUnderlineRise = 1.0f;
inline constexpr float kUnderline = 1.5f;
inline constexpr float kPopupLeast = 64.0f;
inline constexpr float kPopupMost = 420.0f;
inline constexpr float kPopupPad = 8.0f;
inline constexpr float kChoiceTextX = 7.0f;
inline constexpr float kChoiceTextLeast = 8.0f;
inline constexpr float kChoiceTextRight = 15.0f;
inline constexpr float kChoiceTextTint = 0.35f;
inline constexpr float kChevronLeft = 11.0f;  // from the choice's right
inline constexpr float kChevronMid = 8.0f;
inline constexpr float kChevronRight = 5.0f;
inline constexpr float kChevronHalf = 1.5f;
inline constexpr float kChevronLine = 1.0f;

}  // namespace vq::yorl_style::controls

// [SECTION] widgets
namespace vq::yorl_style::widgets {

inline constexpr float kRounding = 4.0f;  // fields and latches
inline constexpr float kFieldTextSize = 10.0f;
inline constexpr float kLampHalo = 6.5f;
inline constexpr float kLampDot = 3.6f;
inline constexpr float kLampRing = 1.2f;
inline constexpr float kOnTint = 0.4f;
inline constexpr float kLatchSpacing = 1.2f;
inline constexpr float kLatchTextInset = 3.0f;  // points kept clear at each end of a latch's label
inline constexpr float kLatchTextLeast = 0.6f;  // the smallest a label is drawn to fit, of its size

}  // namespace vq::yorl_style::widgets

// [SECTION] fx_summary
namespace vq::yorl_style::fx_summary {

inline constexpr float kRackLeft = 92.0f;  // from the card's right
inline constexpr float kRackRight = 10.0f;
inline constexpr float kRackTop = 4.0f;
inline constexpr float kRackBottom = 24.0f;
inline constexpr float kTextSize = 11.0f;
inline constexpr float kDryY = 14.0f;
inline constexpr float kDryHintY = 32.0f;
inline constexpr float kChipMid = 10.0f;
inline constexpr float kChipMeasureSize = 11.5f;
inline constexpr float kChipPadding = 18.0f;
inline constexpr float kChipRowPitch = 24.0f;
inline constexpr float kChipHalf = 10.0f;
inline constexpr float kChipRounding = 10.0f;
inline constexpr float kChipGap = 14.0f;
inline constexpr float kArrowX = 7.0f;  // the arrow between two chips, right of the first
inline constexpr float kArrowBack = 3.0f;
inline constexpr float kArrowTip = 1.5f;
inline constexpr float kArrowHalf = 4.0f;
inline constexpr float kArrowLine = 1.3f;
inline constexpr float kMixTop = 20.0f;
inline constexpr float kMixFrom = 60.0f;  // room under the chips from which the mix knobs show
inline constexpr float kMixCaptionY = 2.0f;
inline constexpr float kMixKnobTrim = 44.0f;
inline constexpr float kMixKnobLeast = 28.0f;
inline constexpr float kMixKnobMost = 48.0f;
inline constexpr float kMixCaptionRoom = 12.0f;
inline constexpr float kKnobDrop = 5.0f;
inline constexpr float kFooterKnobs = 90.0f;
inline constexpr float kFooterLeast = 14.0f;
inline constexpr float kFooterSize = 10.5f;
inline constexpr float kFooterRise = 6.0f;

}  // namespace vq::yorl_style::fx_summary

// [SECTION] fx_units
namespace vq::yorl_style::fx_units {

inline constexpr uint32_t kDriveGroup = hex_word(0xff9e7a);
inline constexpr uint32_t kToneGroup = hex_word(0x5cb0ff);
inline constexpr uint32_t kMovementGroup = hex_word(0xa89cff);
inline constexpr uint32_t kSpaceGroup = hex_word(0x38e2c4);
inline constexpr uint32_t kDynamicsGroup = hex_word(0xe6dfc4);

// The ADD EFFECT menu.
inline constexpr float kMenuWidth = 190.0f;
inline constexpr float kMenuGroupGap = 4.0f;

}  // namespace vq::yorl_style::fx_units

// [SECTION] mod_menu
namespace vq::yorl_style::mod_menu {

inline constexpr float kLabelHeight = 18.0f;
inline constexpr float kSourceLabelWidth = 62.0f;
inline constexpr float kAmountLabelWidth = 58.0f;
inline constexpr float kMenuLabelSize = 10.0f;  // a group's name in the sources menu

}  // namespace vq::yorl_style::mod_menu

// [SECTION] fx_pictures
namespace vq::yorl_style::fx_pictures {

// Guides behind the pictures, as straight 0xAABBGGRR words.
inline constexpr uint32_t kCentreLine = 0x3F1D1C14;  // #141C1D3F
inline constexpr uint32_t kUnity = 0x592A271C;       // #1C272A59
inline constexpr uint32_t kDecade = 0xCC2A2311;      // #11232ACC
inline constexpr uint32_t kBeat = 0xE5302813;        // #132830E5
inline constexpr uint32_t kDelayDry = 0xB27C7760;    // #60777CB2
inline constexpr uint32_t kReverbDry = 0x996A6753;   // #53676A99
inline constexpr uint32_t kHalo = 0x7F7F736B;        // #6B737F7F
inline constexpr uint32_t kPartial = 0x7F3B3828;     // #28383B7F
inline constexpr std::array<float, 3> kReflectionTint = {28, 74,
                                                         110};  // late reflections lean to it, red first

inline constexpr int kSteps = 220;  // a curve's segments, large and small
inline constexpr int kSmallSteps = 48;
inline constexpr float kGuideWidth = 1.0f;
inline constexpr float kSmallLine = 1.3f;  // a small picture's main line
inline constexpr float kCurveLine = 1.8f;
inline constexpr float kDistLine = 2.0f;
inline constexpr float kWaveLine = 1.8f;
inline constexpr float kEchoWaveLine = 1.2f;
inline constexpr float kReach = 1.5f;  // half the width of a delay's tap
inline constexpr float kSmallReach = 1.0f;
inline constexpr float kReachGrowth = 0.75f;
inline constexpr float kTapRounding = 1.0f;
inline constexpr float kReflection = 1.6f;
inline constexpr float kSmallReflection = 1.0f;
inline constexpr float kEnvelopeLine = 1.4f;
inline constexpr float kHaloLine = 1.2f;
inline constexpr float kShiftedLine = 2.2f;
inline constexpr float kSmallShiftedLine = 1.4f;
inline constexpr float kString = 1.5f;
inline constexpr float kSmallString = 1.0f;
inline constexpr float kTapeLine = 1.8f;
inline constexpr float kWahSweepLine = 1.0f;
inline constexpr float kWahRangeLine = 1.5f;

}  // namespace vq::yorl_style::fx_pictures
