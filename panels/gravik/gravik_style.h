// The Gravik page's colours and layout figures, one namespace per drawing file.
// Index of sections: rig view, page, capture, detail strip, response plot, rig knobs, widgets, gear art,
// tone knob.
#pragma once

#include <cstdint>

#include "panels/gravik/gravik_panel.h"

// [SECTION] rig view
namespace vq::gravik_style::rig_view {

// Every byte is full, so a picture multiplied by this word keeps its own colours and opacity
// whatever the channel order.
inline constexpr uint32_t kArtUntinted = 0xffffffffu;
// 0x69 is 105, so as a tint it leaves about 41 percent (105 / 255) of a picture's brightness.
// Equal channels darken without shifting the hue.
inline constexpr uint32_t kArtBypassed = hex_word(0x696969);
inline constexpr uint32_t kCableShadow = rgb_word(10, 10, 12);
// premul takes the plain colour and multiplies it here: (120, 128, 135) at alpha 70 becomes (33,
// 35, 37, 70), the red from (120 * 70 + 127) / 255 = 33. Passing channels that are already
// multiplied would darken them twice.
inline constexpr uint32_t kCableShine = gv::premul(120, 128, 135, 70);
// The channels are those of gv::kAccent written out again, because premul takes single channels
// and not a packed word. A change of the accent therefore has to be repeated at each such literal.
// Here the result is (140, 207, 214, 229).
inline constexpr uint32_t kSelected = gv::premul(156, 230, 238, 229);
inline constexpr uint32_t kSelectedHalo = gv::premul(156, 230, 238, 30);
inline constexpr uint32_t kHovered = gv::premul(229, 232, 238, 89);
inline constexpr uint32_t kJack = rgb_word(28, 30, 34);
inline constexpr uint32_t kJackRing = rgb_word(150, 156, 164);
inline constexpr uint32_t kJackHole = rgb_word(6, 6, 8);
inline constexpr uint32_t kNameHover = 0xffffffffu;
inline constexpr uint32_t kNameRuleHover = rgb_word(42, 47, 55);
// Equal to gv::kRule but a separate literal, so changing one leaves the other as it was.
inline constexpr uint32_t kNameRule = rgb_word(26, 29, 34);
inline constexpr uint32_t kShelfSelected = gv::premul(156, 230, 238, 17);
inline constexpr uint32_t kShelfHover = gv::premul(228, 233, 238, 8);
inline constexpr uint32_t kShelfSelectedEdge = gv::premul(156, 230, 238, 89);
// Black stays zero when multiplied by its alpha, so this word is already in premultiplied form
// without premul.
inline constexpr uint32_t kFootShadow = rgb_word(0, 0, 0, 120);
// Already premultiplied: red 60 beside alpha 60 means full red at that opacity. Sending these
// channels through premul would cut the red to 14 and nearly lose the glow.
inline constexpr uint32_t kLampGlow = rgb_word(60, 14, 9, 60);
inline constexpr uint32_t kLampOn = hex_word(0xff5c46);
inline constexpr uint32_t kLampOff = hex_word(0x3c1412);
inline constexpr uint32_t kAddHover = gv::premul(156, 230, 238, 204);
inline constexpr uint32_t kAdd = gv::premul(226, 233, 237, 71);
// At an alpha this low the division leaves few steps: the accent comes out as (7, 11, 11, 12), so
// small changes of the source colour may not show at all.
inline constexpr uint32_t kAddHoverFill = gv::premul(156, 230, 238, 12);
// Grey 0xaf is 175, about 69 percent brightness as a tint; the compact one below, 0x96 or 150, is
// darker at about 59 percent.
inline constexpr uint32_t kStageTint = hex_word(0xafafaf);
inline constexpr uint32_t kCompactStageTint = hex_word(0x969696);
inline constexpr uint32_t kStageEdge = rgb_word(42, 47, 55);
inline constexpr uint32_t kCabShadow = rgb_word(0, 0, 0, 110);
inline constexpr uint32_t kRack = rgb_word(16, 17, 19);
inline constexpr uint32_t kRackEdge = rgb_word(52, 55, 60);
inline constexpr uint32_t kRackScrew = rgb_word(70, 74, 80);

inline constexpr float kCaptionSize = 8.8f;

// Cables.
inline constexpr int kCablePoints = 25;
inline constexpr float kCableWidth = 4.0f;
// Measured from the cable's centre line, a shine raised by 1 and 1 wide covers 0.5 to 1.5, inside
// the cable's half width of 2. A larger rise or a thinner cable would let it spill over the edge.
inline constexpr float kCableShineRise = 1.0f;
inline constexpr float kCableShineWidth = 1.0f;

// The selection frame and jacks.
inline constexpr float kSelectedOut = 5.0f;
inline constexpr float kSelectedRounding = 6.0f;
inline constexpr float kSelectedWidth = 1.5f;
// With strokes centred on their outlines, the halo covers 6.5 to 9.5 points out and the selection
// frame 4.25 to 5.75. The two stay apart by 0.75, so the translucent strokes do not blend over
// each other.
inline constexpr float kHaloOut = 8.0f;
inline constexpr float kHaloRounding = 8.0f;
inline constexpr float kHaloWidth = 3.0f;
inline constexpr float kHoveredWidth = 1.0f;
inline constexpr float kJackRadius = 7.0f;
inline constexpr float kJackRingWidth = 1.5f;
// The hole leaves 4.5 points of jack around it (7 - 2.5), which keeps it clear of the 1.5-point
// ring at the rim.
inline constexpr float kJackHoleRadius = 2.5f;
inline constexpr float kJackLabelRise = 15.0f;

// The header.
inline constexpr float kStepHalfWidth = 2.5f;  // the step arrows' chevron
inline constexpr float kStepHalfHeight = 5.0f;
inline constexpr float kStepWidth = 1.3f;
inline constexpr float kMarkHalf = 14.0f;
inline constexpr float kCompactMarkHalf = 11.0f;
// Buttons are thus 24 high, which leaves 3 points above and below when centred in the 30-point
// header.
inline constexpr float kButtonHalf = 12.0f;  // header buttons' half height
inline constexpr float kPrevLeft = 12.0f;    // past the mark
// The arrow box is 18 wide (12 to 30) and ends 4 before the name at 34. The next arrow mirrors it:
// it starts 4 past the name and is 18 wide too (4 to 22).
inline constexpr float kPrevRight = 30.0f;
inline constexpr float kNameLeft = 34.0f;
inline constexpr float kNameWidth = 220.0f;
inline constexpr float kCompactNameWidth = 150.0f;
inline constexpr float kNameInsetY = 2.0f;
inline constexpr float kNameInsetX = 4.0f;
inline constexpr float kNameSize = 14.5f;
inline constexpr float kCompactNameSize = 13.0f;
inline constexpr float kNameRuleWidth = 1.0f;
inline constexpr float kMenuDrop = 2.0f;
inline constexpr float kNextLeft = 4.0f;  // past the name
inline constexpr float kNextRight = 22.0f;
inline constexpr float kSaveLeft = 34.0f;
// SAVE is 56 wide and begins 12 past the next arrow's right edge at 22.
inline constexpr float kSaveRight = 90.0f;
inline constexpr float kInstrumentLeft = 18.0f;  // past SAVE
inline constexpr float kInstrumentRight = 138.0f;
// Laid end to end in the full form, the mark's 28, the name's offset of 34 and width of 220, SAVE
// to 90 past the name and the instrument to 138 past SAVE make 510. With these 200 that is 710,
// against 720 left between two 20-point margins at a width of 760. Only 10 points are spare, so
// widening one of them calls for a check at that width.
inline constexpr float kAbWidth = 200.0f;
inline constexpr float kCompactAbWidth = 120.0f;

// The shelf.
inline constexpr float kShelfTabsHeight = 26.0f;
// The list begins 8 points under the 26-point tabs.
inline constexpr float kShelfListTop = 34.0f;
// Items 54 high at a pitch of 58 leave 4 points between them. The pitch must not fall below the
// item height, or neighbours would overlap.
inline constexpr float kShelfPitch = 58.0f;
inline constexpr float kShelfItemHeight = 54.0f;
// Less than one pitch of 58, so a single step never skips past a whole item.
inline constexpr float kShelfScrollStep = 40.0f;
inline constexpr float kShelfRounding = 4.0f;
inline constexpr float kShelfArtWidth = 56.0f;  // the picture's box
// The picture box and its 4-point inset above and below fill the item exactly: 46 + 2 * 4 = 54.
// Changing one of the three calls for changing another.
inline constexpr float kShelfArtHeight = 46.0f;
inline constexpr float kShelfArtInset = 4.0f;
inline constexpr float kShelfLabelSize = 12.0f;
// The picture box ends at 4 + 56 = 60, so text starting here keeps 10 points clear of it.
inline constexpr float kShelfTextLeft = 70.0f;
inline constexpr float kShelfLabelDrop = 15.0f;
inline constexpr float kShelfAboutTop = 26.0f;
inline constexpr float kShelfAboutBottom = 44.0f;
inline constexpr float kShelfAboutRight = 4.0f;
inline constexpr float kShelfAboutSize = 10.0f;

// Chain slots and the add buttons.
inline constexpr float kCarriedLift = 6.0f;
// On a pedal 190 high the footswitch area starts 125.4 down and takes the remaining 34 percent.
inline constexpr float kFootShare = 0.66f;  // the footswitch below this share of the pedal's height
inline constexpr float kFootInset = 3.0f;
inline constexpr float kFootShadowDrop = 5.0f;
inline constexpr float kFootShadowRounding = 6.0f;
inline constexpr float kPedalLampDrop = 0.08f;  // of the pedal's height
inline constexpr float kRackLampLeft = 12.0f;
inline constexpr float kPedalLampGlow = 6.0f;
inline constexpr float kRackLampGlow = 4.5f;
inline constexpr float kLampRadius = 2.6f;
inline constexpr float kAddRounding = 3.0f;
inline constexpr float kPlusHalf = 7.0f;
// The bar of the plus lies 8 up, midway between its upright's ends at 15 and 1. Each arm is then 7
// long, matching kPlusHalf; move the three rises together to keep the sign even.
inline constexpr float kPlusBarRise = 8.0f;
inline constexpr float kPlusTop = 15.0f;
inline constexpr float kPlusBottom = 1.0f;
inline constexpr float kPlusWidth = 1.5f;
inline constexpr float kAddTextSize = 10.5f;
inline constexpr float kAddTextDrop = 12.0f;

// The stage.
inline constexpr float kRackShare = 0.24f;
// As a clamped share, 0.24 gives 180 at a length of 750 and 280 at about 1167. Outside that span
// the bounds decide, and the least must stay at or below the most.
inline constexpr float kRackLeast = 180.0f;
inline constexpr float kRackMost = 280.0f;
inline constexpr float kCompactRackShare = 0.22f;
// The compact share of 0.22 meets its bounds at lengths of about 591 and 909.
inline constexpr float kCompactRackLeast = 130.0f;
inline constexpr float kCompactRackMost = 200.0f;
inline constexpr float kAmpShare = 0.3f;  // the amp and cabinet column
// With a share of 0.3 the lower bound holds up to a length of 500 and the upper from 1100 on.
inline constexpr float kAmpLeast = 150.0f;
inline constexpr float kAmpMost = 330.0f;
inline constexpr float kRackRight = 18.0f;
inline constexpr float kAmpGap = 22.0f;  // the column to the rack
inline constexpr float kFloorShare = 0.1f;
inline constexpr float kRackTop = 26.0f;
inline constexpr float kCompactRackTop = 14.0f;
// The cabinets' heights, in parts of the tallest.
inline constexpr float kCab1x12Open = 0.70f;
inline constexpr float kCab2x12Open = 0.78f;
inline constexpr float kCab4x12Closed = 0.96f;
inline constexpr float kCab4x10Bass = 0.96f;
inline constexpr float kCab8x10Bass = 1.0f;
// For a cabinet that none of the five sizes above covers.
inline constexpr float kCabOther = 0.80f;
// On a stage 400 high the tallest cabinet gets 248, and a 1x12 at 0.70 of that gets 173.6. A part
// above 1.0 in the list would break the bound this share sets.
inline constexpr float kCabShare = 0.62f;  // the tallest cabinet, of the stage's height
inline constexpr float kCabMostWidth = 0.92f;
// Slightly above 1, so the amp overhangs its cabinet: over one 200 wide it measures 208.
inline constexpr float kAmpOverCab = 1.04f;
inline constexpr float kAmpLeastWidth = 120.0f;
inline constexpr float kAmpRoomAbove = 14.0f;
inline constexpr float kAmpLeastHeight = 20.0f;
inline constexpr float kAmpSink = 2.0f;  // the amp sits this far into the cabinet's top
inline constexpr float kRackFirst = 10.0f;
inline constexpr float kRackInset = 10.0f;
// Twice kRackInset, kept as its own figure; change the two together or the units will sit off
// centre.
inline constexpr float kRackInsets = 20.0f;  // both sides
inline constexpr float kRackGap = 4.0f;
inline constexpr float kAddHeight = 40.0f;
inline constexpr float kCompactAddHeight = 30.0f;
inline constexpr float kRackFoot = 10.0f;
inline constexpr float kRackLeastHeight = 60.0f;
// A pedal reaches its bounds of 70 and 190 at lengths of about 167 and 452; with the compact share
// of 0.5 these become 140 and 380.
inline constexpr float kPedalShare = 0.42f;
inline constexpr float kCompactPedalShare = 0.5f;
inline constexpr float kPedalLeast = 70.0f;
inline constexpr float kPedalMost = 190.0f;
inline constexpr float kPedalsLeft = 36.0f;
inline constexpr float kPedalsRight = 18.0f;  // left of the amp column
inline constexpr float kPedalGap = 12.0f;
// Lower than kPedalLeast, so a crowded row may shrink pedals below their usual floor: from 70 to
// 54 takes four steps of 4.
inline constexpr float kPedalShrinkLeast = 54.0f;
inline constexpr float kPedalShrinkStep = 4.0f;
inline constexpr float kInLeft = 16.0f;
inline constexpr float kInRise = 0.35f;  // of the pedal height
inline constexpr float kOutRight = 14.0f;
inline constexpr float kOutDrop = 26.0f;
inline constexpr float kStageRounding = 6.0f;
inline constexpr float kCableInset = 4.0f;
inline constexpr float kCableDrop = 0.22f;  // a pedal's jacks, of its height
inline constexpr float kPedalSag = 18.0f;
inline constexpr float kAmpInShare = 0.12f;
inline constexpr float kAmpOutShare = 0.1f;
inline constexpr float kRackInLeft = 6.0f;
inline constexpr float kRackInDrop = 20.0f;
inline constexpr float kRackSag = 26.0f;
inline constexpr float kRackOutLeft = 8.0f;
inline constexpr float kRackOutRise = 10.0f;
inline constexpr float kOutSag = 10.0f;
inline constexpr float kCabShadowInset = 6.0f;
inline constexpr float kCabShadowRise = 4.0f;
inline constexpr float kCabShadowDrop = 6.0f;
inline constexpr float kCabShadowRounding = 8.0f;
inline constexpr float kAmpTitleRise = 10.0f;
inline constexpr float kRackRounding = 4.0f;
inline constexpr float kScrewFirst = 8.0f;
inline constexpr float kScrewFoot = 6.0f;
inline constexpr float kScrewPitch = 12.0f;
inline constexpr float kScrewInset = 5.0f;
inline constexpr float kScrewRadius = 1.3f;
inline constexpr float kRackTitleRise = 10.0f;
inline constexpr float kAddRise = 2.0f;  // the add button below the last rack unit
inline constexpr float kAddPedalShare = 0.8f;
// With the 0.8 share this floor takes over for pedals lower than 75 points.
inline constexpr float kAddPedalLeast = 60.0f;
inline constexpr float kHintSize = 11.0f;
inline constexpr float kHintLeft = 40.0f;
inline constexpr float kHintDrop = 24.0f;

// The tab's arrangement.
inline constexpr float kCompactHeight = 430.0f;  // compact below this height or
// Either limit alone is enough: 900 by 400 is compact for its height, 700 by 600 for its width.
inline constexpr float kCompactWidth = 760.0f;   // this width
inline constexpr float kMarginX = 20.0f;
inline constexpr float kMarginY = 12.0f;
inline constexpr float kCompactMarginX = 12.0f;
inline constexpr float kCompactMarginY = 8.0f;
inline constexpr float kHeaderHeight = 30.0f;
inline constexpr float kHeaderGap = 10.0f;
inline constexpr float kDetailShare = 0.3f;
// At a share of 0.3 the strip rests on this floor up to a height of 500 and stops growing from
// about 653, where it reaches 196.
inline constexpr float kDetailLeast = 150.0f;
inline constexpr float kDetailMost = 196.0f;
inline constexpr float kCompactDetailShare = 0.36f;
// The compact share of 0.36 leaves this floor at a height of about 267 and meets its cap at about
// 367.
inline constexpr float kCompactDetailLeast = 96.0f;
inline constexpr float kCompactDetailMost = 132.0f;
inline constexpr float kShelfShare = 0.17f;
// The 0.17 share passes this floor only from a width of 1000 and meets its cap at about 1294.
inline constexpr float kShelfLeast = 170.0f;
inline constexpr float kShelfMost = 220.0f;
inline constexpr float kShelfGap = 14.0f;
inline constexpr float kDetailGap = 10.0f;

}  // namespace vq::gravik_style::rig_view

// [SECTION] page
namespace vq::gravik_style::page {

// The accent at alpha 8 comes out as (5, 7, 7, 8). The hover tint below gives (5, 5, 6, 6), so a
// loaded row stays slightly stronger and bluer than one under the pointer.
inline constexpr uint32_t kRowLoaded = gv::premul(156, 230, 238, 8);
inline constexpr uint32_t kRowHover = gv::premul(228, 233, 238, 6);

inline constexpr float kTabSize = 11.5f;

// The page's tabs.
inline constexpr float kNarrowFrom = 800.0f;  // page width below which the tabs sit closer to the edge
inline constexpr float kTabsLeft = 26.0f;
inline constexpr float kNarrowTabsLeft = 14.0f;
inline constexpr float kTabTop = 4.0f;
inline constexpr float kTabBottom = 28.0f;
inline constexpr float kTabPad = 22.0f;
inline constexpr float kTabMarkInset = 8.0f;
// The mark's 1.5-point stroke covers 26.25 to 27.75, just inside the tab's bottom at 28. The rule
// at 30 and the body at 31 follow, so lowering the mark would bring it towards the rule.
inline constexpr float kTabMarkDrop = 27.0f;
inline constexpr float kTabMarkWidth = 1.5f;
inline constexpr float kTabGap = 4.0f;
inline constexpr float kTabsRule = 30.0f;
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kBodyTop = 31.0f;
inline constexpr float kCompactBelow = 460.0f;  // body height under which the capture page is compact

// The rig library.
inline constexpr float kSaveWidth = 56.0f;
inline constexpr float kFieldHeight = 22.0f;
// Covers the 56-point save button and an 18-point gap before it; a wider button needs more room
// here.
inline constexpr float kFieldRoom = 74.0f;  // the name field's room left of the right edge
// Keeps the field's width positive when the column is narrower than the room taken off it.
inline constexpr float kFieldLeast = 10.0f;
inline constexpr float kListTop = 38.0f;
inline constexpr float kReadingSize = 11.0f;
inline constexpr float kRowPitch = 38.0f;
// Leaves 4 points of the 38-point pitch free between rows.
inline constexpr float kRowHeight = 34.0f;
inline constexpr float kListExtra = 48.0f;  // two headings and their gaps
inline constexpr float kListFoot = 12.0f;
inline constexpr float kNoneHeight = 26.0f;
inline constexpr float kHeadingDrop = 9.0f;
inline constexpr float kHeadingHeight = 24.0f;
inline constexpr float kNoneSize = 10.5f;
inline constexpr float kNoneDrop = 7.0f;
inline constexpr float kRowRounding = 2.0f;
inline constexpr float kLoadedBarTop = 6.0f;
inline constexpr float kLoadedBarBottom = 28.0f;
inline constexpr float kLoadedBarWidth = 1.0f;
// Half of the 34-point row. The loaded bar, 6 to 28, is centred on it too, 11 points each way, so
// a new row height moves all three.
inline constexpr float kRowMiddle = 17.0f;
inline constexpr float kRowRight = 8.0f;
inline constexpr float kScoreSize = 11.5f;
inline constexpr float kMatchGap = 6.0f;
inline constexpr float kLabelGap = 10.0f;
inline constexpr float kNameLeft = 12.0f;
inline constexpr float kNameHeight = 19.0f;
inline constexpr float kNameSize = 12.0f;
inline constexpr float kSubtitleTop = 16.0f;
inline constexpr float kSubtitleSize = 10.0f;
inline constexpr float kGroupGap = 4.0f;

// The compact capture page.
inline constexpr float kCompactInsetX = 14.0f;
inline constexpr float kCompactInsetY = 8.0f;
inline constexpr float kAbHeight = 30.0f;
// Midway between the A/B row's end at 30 and the body at 40, with 5 points on each side.
inline constexpr float kCompactRule = 35.0f;
inline constexpr float kCompactBody = 40.0f;
inline constexpr float kTextShare = 0.34f;  // the text column
// At a share of 0.34 the column keeps this least width up to about 441 and its most, 230, from
// about 676.
inline constexpr float kTextLeast = 150.0f;
inline constexpr float kTextMost = 230.0f;
inline constexpr float kTextGap = 8.0f;
inline constexpr float kKnobRowRise = 80.0f;
inline constexpr float kKnobRowLeast = 60.0f;  // below the text column's top
inline constexpr float kCompactHeadingDrop = 5.0f;
inline constexpr float kScoreBigSize = 28.0f;
inline constexpr float kScoreNudge = 1.0f;
inline constexpr float kScoreDrop = 30.0f;
inline constexpr float kOfSize = 10.0f;
inline constexpr float kOfGap = 6.0f;
inline constexpr float kOfDrop = 36.0f;
inline constexpr float kNotScoredSize = 17.0f;
inline constexpr float kExplainDrop = 50.0f;
inline constexpr float kExplainSize = 11.0f;
inline constexpr float kConfidenceDrop = 54.0f;
inline constexpr float kConfidenceSize = 10.0f;
inline constexpr float kLineDrop = 22.0f;
inline constexpr float kLineSize = 11.5f;
inline constexpr float kSecondDrop = 28.0f;
inline constexpr float kSecondSize = 10.5f;
inline constexpr float kPlotTop = 4.0f;
inline constexpr float kPlotGap = 18.0f;
inline constexpr float kPlotLeastHeight = 30.0f;
inline constexpr float kPlotLeastWidth = 60.0f;

// The wide capture page.
inline constexpr float kWideInsetX = 26.0f;
inline constexpr float kWideInsetY = 16.0f;
// Lies 11 points below the 30-point A/B row and 11 above the body at 52.
inline constexpr float kWideRule = 41.0f;
inline constexpr float kColumnShare = 0.26f;  // the load and rigs column
// The 0.26 share exceeds this floor only past a width of about 1269 and meets its cap at about
// 1538, so on narrower pages the column has a fixed width.
inline constexpr float kColumnLeast = 330.0f;
inline constexpr float kColumnMost = 400.0f;
inline constexpr float kColumnGap = 52.0f;
// Half of kColumnGap, which puts the rule in the middle of the gap; change them together.
inline constexpr float kColumnRule = 26.0f;
inline constexpr float kWideBody = 52.0f;
inline constexpr float kWideHeadingDrop = 6.0f;
inline constexpr float kSourceMost = 560.0f;
inline constexpr float kTitleDrop = 26.0f;
inline constexpr float kTitleSize = 15.0f;
inline constexpr float kParagraphGap = 10.0f;
inline constexpr float kParagraphSize = 10.5f;
inline constexpr float kLinkDrop = 20.0f;
inline constexpr float kSourceRule = 150.0f;
// 26 points under the rule at 150, with the contents at 192 another 16 down. The rigs column keeps
// the same steps: rule 20, heading 46, top 62.
inline constexpr float kStatusHeadingDrop = 176.0f;
inline constexpr float kStatusShare = 0.34f;
// The 0.34 share passes this floor at about 853 and meets its cap at about 1118.
inline constexpr float kStatusLeast = 290.0f;
inline constexpr float kStatusMost = 380.0f;
inline constexpr float kStatusTop = 192.0f;
inline constexpr float kPlotRight = 40.0f;  // left of the status block
inline constexpr float kStatusBottom = 136.0f;
// The status bottom at 136, this rule and the tone strip's top at 96 are 20 points apart, so the
// rule stands midway. Shift them as a group.
inline constexpr float kToneRule = 116.0f;
inline constexpr float kToneTop = 96.0f;
inline constexpr float kResetWidth = 56.0f;
inline constexpr float kResetRise = 3.0f;
inline constexpr float kResetDrop = 16.0f;
inline constexpr float kLoadGap = 14.0f;
inline constexpr float kLoadWidth = 170.0f;
inline constexpr float kLoadBottom = 42.0f;
inline constexpr float kLoadMost = 130.0f;
inline constexpr float kLoadShare = 0.6f;
inline constexpr float kRigsRule = 20.0f;
inline constexpr float kRigsHeadingDrop = 46.0f;
inline constexpr float kRigsTop = 62.0f;

}  // namespace vq::gravik_style::page

// [SECTION] capture
namespace vq::gravik_style::capture {

inline constexpr uint32_t kWarm = rgb_word(217, 160, 138);
inline constexpr uint32_t kLearnedHalo = gv::premul(156, 230, 238, 30);
// The accent at alpha 114, which gives (70, 103, 106, 114), a little under half opacity.
inline constexpr uint32_t kStepRing = gv::premul(156, 230, 238, 114);

inline constexpr float kBodySize = 10.5f;
inline constexpr float kTitleSize = 17.0f;
inline constexpr float kRuleWidth = 1.0f;

// The A/B row.
inline constexpr float kTabsWidth = 300.0f;
inline constexpr float kCompactTabsWidth = 120.0f;
inline constexpr float kMarkHalf = 16.0f;
inline constexpr float kCompactMarkHalf = 11.0f;
inline constexpr float kMarkGap = 14.0f;
inline constexpr float kCompactMarkGap = 10.0f;
inline constexpr float kNameSize = 15.5f;
inline constexpr float kCompactNameSize = 13.0f;
inline constexpr float kNameMost = 340.0f;
inline constexpr float kCompactNameMost = 180.0f;
// From 3 to 27 the tabs are 24 high and centred on 15, the middle of a 30-point row.
inline constexpr float kTabsTop = 3.0f;
inline constexpr float kTabsBottom = 27.0f;
inline constexpr float kListenGap = 16.0f;
inline constexpr float kTextGap = 18.0f;
inline constexpr float kNameLeast = 1.0f;
inline constexpr float kInstrumentGap = 16.0f;
inline constexpr float kInstrumentDrop = 0.5f;
inline constexpr float kLineGap = 14.0f;
inline constexpr float kLineLeast = 80.0f;
inline constexpr float kLineSize = 11.0f;

// The NAM section.
inline constexpr float kTop = 2.0f;
inline constexpr float kNameGap = 8.0f;
inline constexpr float kAboutGap = 10.0f;
inline constexpr float kCabGap = 18.0f;
inline constexpr float kCabHeadingDrop = 3.0f;
// The choice is 24 high, 16 to 40, and its note starts 6 points under it at 46.
inline constexpr float kCabTop = 16.0f;
inline constexpr float kCabBottom = 40.0f;
inline constexpr float kCabMost = 260.0f;
inline constexpr float kCabNoteTop = 46.0f;
inline constexpr float kCabNoteSize = 10.0f;
inline constexpr float kAgainTop = 18.0f;
inline constexpr float kAgainBottom = 40.0f;
inline constexpr float kAgainWidth = 130.0f;

// The match section.
inline constexpr float kHeadingDrop = 6.0f;
inline constexpr float kScoreSize = 44.0f;
inline constexpr float kScoreNudge = 2.0f;
inline constexpr float kScoreDrop = 40.0f;
inline constexpr float kOfSize = 11.0f;
inline constexpr float kOfGap = 8.0f;
inline constexpr float kOfDrop = 50.0f;
inline constexpr float kNotScoredSize = 22.0f;
inline constexpr float kNotScoredNudge = 1.0f;
inline constexpr float kNotScoredDrop = 34.0f;
inline constexpr float kByEarDrop = 56.0f;
inline constexpr float kConfidenceLeast = 150.0f;  // the confidence column's left, past the score
// The track box runs from 30 to 36, and value_track draws across the middle, so the line lies at
// 33. Its halo of radius 4.5 reaches 28.5 to 37.5, past the box, and needs that much free room.
inline constexpr float kTrackTop = 30.0f;
inline constexpr float kTrackBottom = 36.0f;
inline constexpr float kTrackMost = 150.0f;
inline constexpr float kConfidenceTextDrop = 44.0f;
inline constexpr float kPlayingRule = 84.0f;
inline constexpr float kPlayingHeadingDrop = 105.0f;
inline constexpr float kDotLeft = 3.0f;
inline constexpr float kDotDrop = 126.5f;
inline constexpr float kHaloRadius = 5.0f;
inline constexpr float kDotRadius = 2.2f;
inline constexpr float kPlayingTop = 118.0f;
// The halo ends at 3 + 5 = 8, so text indented by 16 stays 8 points clear of it.
inline constexpr float kIndent = 16.0f;
inline constexpr float kExplainSize = 12.5f;
inline constexpr float kExplainGap = 4.0f;
inline constexpr float kTextGapAfter = 6.0f;
inline constexpr float kDetailsSize = 10.0f;
inline constexpr float kLimitsGap = 14.0f;
inline constexpr float kLimitsLeast = 30.0f;  // room needed under the rule for the limits
inline constexpr float kLimitsHeadingDrop = 21.0f;
inline constexpr float kLimitsTop = 34.0f;
inline constexpr float kLimitLeast = 10.0f;
inline constexpr float kMoreSize = 10.0f;
inline constexpr float kMoreDrop = 6.0f;
// Half of a 10.5-point paragraph line (10.5 * 1.42 = 14.91), so the dash stands level with the
// middle of its first line.
inline constexpr float kDashDrop = 7.5f;
inline constexpr float kDashWidth = 6.0f;
inline constexpr float kLimitGap = 7.0f;

// The start page.
inline constexpr float kHeadGap = 18.0f;
// Equal to the radius, so the circle's left edge falls on the column's edge and its right at 16,
// 12 points before the step's text at 28.
inline constexpr float kStepLeft = 8.0f;
// With a radius of 8 the circle covers 1 to 17, inside the title's 22-point height.
inline constexpr float kStepDrop = 9.0f;
inline constexpr float kStepRadius = 8.0f;
inline constexpr float kStepNumberSize = 9.5f;
inline constexpr float kStepTextLeft = 28.0f;
inline constexpr float kStepTitleSize = 12.5f;
inline constexpr float kStepTitleHeight = 22.0f;
inline constexpr float kStepGap = 14.0f;
inline constexpr float kRuleGap = 4.0f;
inline constexpr float kStartingGap = 18.0f;
inline constexpr float kStartingHeadingDrop = 3.0f;
inline constexpr float kButtonTextSize = 11.0f;
inline constexpr float kButtonPad = 20.0f;
inline constexpr float kButtonPitch = 26.0f;
// In a pitch of 26 this leaves 4 points between rows of buttons.
inline constexpr float kButtonHeight = 22.0f;
inline constexpr float kButtonGap = 6.0f;

}  // namespace vq::gravik_style::capture

// [SECTION] detail strip
namespace vq::gravik_style::detail_strip {

// Grey 0xe1 is 225, about 88 percent as a tint; the one below, 0xc8 or 200, is about 78 percent.
inline constexpr uint32_t kAluTint = hex_word(0xe1e1e1);
inline constexpr uint32_t kTolexTint = hex_word(0xc8c8c8);
inline constexpr uint32_t kAluPlain = rgb_word(190, 192, 194);
inline constexpr uint32_t kTolexPlain = rgb_word(34, 33, 32);
// Text colours go with their panel: light text for the dark one, and the near-black pair below for
// the light one. Swapped, a title of (20, 20, 22) on a plain panel of (34, 33, 32) could hardly be
// read.
inline constexpr uint32_t kTitleOnTolex = rgb_word(242, 238, 228);
inline constexpr uint32_t kTextOnTolex = rgb_word(180, 174, 162);
inline constexpr uint32_t kTitleOnAlu = rgb_word(20, 20, 22);
inline constexpr uint32_t kTextOnAlu = rgb_word(70, 70, 74);
inline constexpr uint32_t kButtonWell = rgb_word(18, 19, 21);
inline constexpr uint32_t kSpeaker = rgb_word(22, 22, 24);
inline constexpr uint32_t kSpeakerRim = rgb_word(70, 70, 74);
inline constexpr uint32_t kSpeakerCone = rgb_word(52, 52, 56);
inline constexpr uint32_t kSpeakerCap = rgb_word(40, 40, 44);
inline constexpr uint32_t kMic = rgb_word(200, 202, 206);
inline constexpr uint32_t kEdge = rgb_word(0, 0, 0, 160);
inline constexpr uint32_t kScrewOnAlu = rgb_word(150, 150, 150);
inline constexpr uint32_t kScrewOnTolex = rgb_word(70, 70, 70);
inline constexpr uint32_t kScrewSlot = rgb_word(40, 40, 40);

inline constexpr float kLineWidth = 1.0f;
inline constexpr float kRounding = 6.0f;

// The layout.
inline constexpr float kCellMost = 2.1f;  // a knob cell's most width, in knob sizes
inline constexpr float kKnobDrop = 2.0f;
// Text drops below are fixed distances, so a larger title here uses up the 16 points between the
// title at 26 and the line at 42.
inline constexpr float kTitleSize = 17.0f;
inline constexpr float kCompactTitleSize = 14.0f;
inline constexpr float kTitleDrop = 26.0f;
inline constexpr float kAboutDrop = 42.0f;
inline constexpr float kAboutSize = 10.5f;
inline constexpr float kScrewInset = 10.0f;
inline constexpr float kScrewRadius = 3.2f;
// Shorter than the 3.2 screw radius, so the slot stays within the head.
inline constexpr float kScrewSlotHalf = 2.0f;
// A screw inset by 10 ends at 13.2, which leaves the text 8.8 points clear of it.
inline constexpr float kTextLeft = 22.0f;
inline constexpr float kCompactColumn = 130.0f;
inline constexpr float kColumnShare = 0.24f;
// The 0.24 share leaves this floor at a width of about 708 and reaches its cap at about 1083.
inline constexpr float kColumnLeast = 170.0f;
inline constexpr float kColumnMost = 260.0f;
inline constexpr float kKnobsGap = 16.0f;
inline constexpr float kKnobsRight = 20.0f;
inline constexpr float kInsetTop = 8.0f;
inline constexpr float kInsetBottom = 6.0f;
// Taking the insets of 8 and 6 off first, a strip 120 high leaves a knob of 120 - 14 - 56 = 50.
// One 96 high would give 26 and is raised to 34; one 150 high would give 80 and is held at 66.
inline constexpr float kKnobRoom = 56.0f;  // the strip's inner height past a knob
inline constexpr float kKnobLeast = 34.0f;
inline constexpr float kKnobMost = 66.0f;

// Knobs and the slot's buttons.
inline constexpr float kKnobGrab = 6.0f;  // past the knob's radius
// The well spans 4 to 156 across and 42 to 12 above the strip's bottom. The buttons stand 4 points
// inside it at the top, bottom and right, and 8 apart from each other, 74 to 82. Resizing a button
// means resizing the well.
inline constexpr float kWellLeft = 4.0f;
inline constexpr float kWellRight = 156.0f;
inline constexpr float kWellTop = 42.0f;  // above the strip's bottom
inline constexpr float kWellBottom = 12.0f;
inline constexpr float kWellRounding = 4.0f;
inline constexpr float kButtonTop = 38.0f;
inline constexpr float kButtonBottom = 16.0f;
inline constexpr float kBypassRight = 74.0f;
inline constexpr float kRemoveLeft = 82.0f;
inline constexpr float kRemoveRight = 152.0f;

// The cabinet.
inline constexpr float kSpeakerRoom = 6.0f;
inline constexpr float kSpeakerLeast = 26.0f;
inline constexpr float kSpeakerMost = 64.0f;
inline constexpr float kSpeakerLeft = 10.0f;
inline constexpr float kRimWidth = 2.0f;
// Both shares are of the speaker's radius: at 64 the cone is about 39.7 and the cap 19.2. The cap
// has to stay the smaller one to show inside the cone.
inline constexpr float kConeShare = 0.62f;
inline constexpr float kCapShare = 0.3f;
inline constexpr float kMicReach = 1.1f;    // the microphone's drag area, in speaker radii
// Less than kMicReach, so the drag area extends past the microphone's furthest position. At a
// radius of 64 the travel ends at 60.8 and the area at 70.4, which still covers the 7-point
// microphone there.
inline constexpr float kMicTravel = 0.95f;  // its travel
inline constexpr float kMicRadius = 7.0f;
inline constexpr float kMicRingWidth = 1.5f;
inline constexpr float kFocusOut = 4.0f;
inline constexpr float kWordSize = 10.0f;
inline constexpr float kWordDrop = 12.0f;
inline constexpr float kTabsGap = 30.0f;
inline constexpr float kTabsTop = 18.0f;
inline constexpr float kTabsBottom = 42.0f;
inline constexpr float kTabsMost = 330.0f;
inline constexpr float kDistanceShare = 0.8f;
inline constexpr float kDistanceRoom = 44.0f;
inline constexpr float kDistanceLeast = 30.0f;
inline constexpr float kDistanceLeft = 10.0f;
inline constexpr float kDistanceDrop = 4.0f;
inline constexpr float kBlendLeft = 10.0f;

}  // namespace vq::gravik_style::detail_strip

// [SECTION] response plot
namespace vq::gravik_style::response_plot {

// The translucent words here are written already multiplied, so they go through rgb_word and not
// premul. This one is the accent at alpha 8; the near echo is the same colour at 33.
inline constexpr uint32_t kFarEcho = rgb_word(5, 7, 7, 8);
inline constexpr uint32_t kNearEcho = rgb_word(20, 30, 31, 33);
// The page's text colour at alpha 8, already multiplied. It equals the shelf's hover tint.
inline constexpr uint32_t kGrid = rgb_word(7, 7, 7, 8);
inline constexpr uint32_t kBetween = rgb_word(7, 11, 11, 12);
inline constexpr uint32_t kRecord = rgb_word(132, 140, 152);
// The accent at alpha 15, already multiplied; the cabinet line below is the same accent at 216, so
// fill and line share one hue.
inline constexpr uint32_t kCabinetFill = rgb_word(9, 14, 14, 15);
inline constexpr uint32_t kCabinet = rgb_word(132, 195, 202, 216);
// The page background (8, 9, 11) at alpha 158, about 62 percent: what lies under it is dimmed
// towards the page and still shows through.
inline constexpr uint32_t kVeil = rgb_word(5, 6, 7, 158);
inline constexpr int kOuterGlowAlpha = 11;
inline constexpr int kInnerGlowAlpha = 25;

inline constexpr float kEchoWidth = 1.0f;
// The glows scale with the line: at a width of 1.4 the outer one is 7.0 wide and the inner about
// 3.4. The wider has the lower alpha, 11 against 25, so the light fades outwards.
inline constexpr float kOuterGlow = 5.0f;  // times the line width
inline constexpr float kInnerGlow = 2.4f;
inline constexpr float kTop = 26.0f;
// Top and bottom take 42 points together. A full plot 150 high keeps 108 for the curves, which is
// 2 points per dB over the 54 dB of report mode.
inline constexpr float kBottom = 16.0f;
inline constexpr float kCompactInset = 4.0f;
inline constexpr float kClipOut = 2.0f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kEcho = 9.0f;
inline constexpr float kCompactEcho = 5.0f;
inline constexpr float kRecordWidth = 1.1f;
inline constexpr float kCapturedWidth = 1.4f;
inline constexpr float kCabinetWidth = 1.3f;
inline constexpr float kVeilAbove = 20.0f;
inline constexpr float kHzSize = 8.5f;
inline constexpr float kHzRise = 5.0f;
inline constexpr float kKeyDrop = 7.0f;
// A 12-point line and the text offset of 18 leave 6 points between a key's line and its text.
inline constexpr float kKeyLine = 12.0f;
inline constexpr float kKeyLineWidth = 1.2f;
inline constexpr float kKeyTextGap = 18.0f;  // from a key line's start to its text, and between keys

}  // namespace vq::gravik_style::response_plot

// [SECTION] rig knobs
namespace vq::gravik_style::rig_knobs {

inline constexpr uint32_t kShadow = rgb_word(0, 0, 0, 110);
// The dark ticks are (20, 20, 22) multiplied by alpha 230 when lit and by 90 below, so both states
// keep one colour and differ in strength.
inline constexpr uint32_t kTickLitOnLight = rgb_word(18, 18, 20, 230);
inline constexpr uint32_t kTickOnLight = rgb_word(7, 7, 8, 90);
// Grey 230 at alpha 190, and at 70 below, already multiplied: (230 * 190 + 127) / 255 = 171 and
// (230 * 70 + 127) / 255 = 63.
inline constexpr uint32_t kTickLit = rgb_word(171, 171, 171, 190);
inline constexpr uint32_t kTick = rgb_word(63, 63, 63, 70);
inline constexpr uint32_t kPlainCap = rgb_word(30, 30, 30);
inline constexpr uint32_t kDarkPointerHot = rgb_word(0, 0, 0);
inline constexpr uint32_t kDarkPointer = rgb_word(28, 28, 30);
inline constexpr uint32_t kPointerHot = rgb_word(255, 255, 255);
inline constexpr uint32_t kPointer = rgb_word(235, 235, 235);
inline constexpr uint32_t kCaptionOnLight = rgb_word(24, 24, 26);
inline constexpr uint32_t kCaption = rgb_word(240, 236, 226);
inline constexpr uint32_t kValueOnLight = rgb_word(60, 60, 64);
inline constexpr uint32_t kValue = rgb_word(190, 184, 172);
// The accent at alpha 81, already multiplied; the echo below uses 71.
inline constexpr uint32_t kMarkRing = rgb_word(50, 73, 76, 81);
inline constexpr uint32_t kMarkEcho = rgb_word(43, 64, 66, 71);

// The knob.
inline constexpr float kShadowRight = 1.5f;
inline constexpr float kShadowDrop = 3.0f;
// Ten intervals need eleven ticks, 30 degrees apart over the 300-degree sweep. With a major tick
// every 5 the long ones fall at 0, 5 and 10: both ends and the top.
inline constexpr int kTicks = 10;  // scale intervals
inline constexpr int kMajorEvery = 5;
inline constexpr float kSweep = 300.0f;  // degrees, centred on the top
// Half of kSweep, so the scale is even about the top: a value of 0 points 150 degrees left of it,
// 0.5 straight up and 1 at 150 right. Changing the sweep alone would tilt the scale.
inline constexpr float kSweepStart = 150.0f;
// Past 0.5, the knob's own edge, so ticks stand outside the cap: for a knob of 66 they run from
// about 38.3 to 42.2, the major ones to 44.9. The pointer, 0.12 to 0.42, stays on the cap.
inline constexpr float kTickFrom = 0.58f;  // of the diameter
inline constexpr float kTickTo = 0.64f;
inline constexpr float kMajorTickTo = 0.68f;
inline constexpr float kTickWidthOnLight = 1.4f;
inline constexpr float kTickWidth = 1.0f;
inline constexpr float kPointerFrom = 0.12f;
inline constexpr float kPointerTo = 0.42f;
inline constexpr float kPointerWidth = 2.2f;
inline constexpr float kTextSize = 10.0f;
inline constexpr float kCaptionDrop = 14.0f;  // below the knob's edge
// Above the major ticks' 0.68, so the value clears the scale: 47.5 against 44.9 for a size of 66.
inline constexpr float kValueRise = 0.72f;    // of the size, above the centre
inline constexpr float kValueGap = 8.0f;
inline constexpr float kGrabOut = 12.0f;  // the sensed square past the knob, both sides

// The mark.
inline constexpr float kMarkInset = 0.5f;
inline constexpr float kMarkRingWidth = 1.0f;
inline constexpr float kMarkEchoRise = 3.0f;
inline constexpr float kMarkEchoWidth = 1.0f;
inline constexpr float kMarkWaveWidth = 1.3f;
inline constexpr float kWaveStart = 0.62f;  // of the radius, left of the centre
inline constexpr float kWaveDrop = 1.5f;
// Twice kWaveStart, so the wave ends as far right of the centre as it starts left of it. Its 29
// points make 28 steps of about 0.044 of the radius.
inline constexpr float kWaveSpan = 1.24f;
inline constexpr float kWaveHeight = 0.48f;
inline constexpr float kWaveCycles = 3.0f;  // half cycles
inline constexpr float kWaveRamp = 6.0f;
inline constexpr float kWaveFade = 0.7f;

}  // namespace vq::gravik_style::rig_knobs

// [SECTION] widgets
namespace vq::gravik_style::widgets {

// The same figures as gv::kText, and the line below has those of gv::kRule; they are separate
// literals and have to be changed separately.
inline constexpr uint32_t kLight = rgb_word(228, 233, 238);
inline constexpr uint32_t kLine = rgb_word(26, 29, 34);
inline constexpr uint32_t kLineHot = rgb_word(42, 47, 55);
// Fills grow with emphasis: alpha 7 for a plain button under the pointer, 10 for a lit one and 25
// for both. The outlines follow suit with 140 and 216.
inline constexpr uint32_t kLitHotFill = gv::premul(156, 230, 238, 25);
inline constexpr uint32_t kLitFill = gv::premul(156, 230, 238, 10);
inline constexpr uint32_t kHotFill = gv::premul(228, 233, 238, 7);
inline constexpr uint32_t kLitHotOutline = gv::premul(156, 230, 238, 216);
inline constexpr uint32_t kLitOutline = gv::premul(156, 230, 238, 140);
inline constexpr uint32_t kTabDisabled = rgb_word(52, 57, 65);
inline constexpr uint32_t kTrack = rgb_word(42, 47, 55);
// An alpha alone, because value_track is given its colour by the caller and the halo has to take
// the same one.
inline constexpr uint8_t kTrackHaloAlpha = 30;

inline constexpr float kLineWidth = 1.0f;

// Buttons and tabs.
inline constexpr float kButtonRounding = 2.0f;
inline constexpr float kLitTextSize = 11.5f;
inline constexpr float kTextSize = 10.5f;
inline constexpr float kTabRuleRise = 1.0f;
inline constexpr float kTabTextSize = 11.0f;
inline constexpr float kTabTextRise = 1.0f;
inline constexpr float kTabMarkInset = 6.0f;

// Labels and paragraphs.
inline constexpr float kLabelSize = 8.8f;
// Added between letters, so a four-letter label grows by 3 * 1.6 = 4.8 points. Widths measured
// without it come out too small.
inline constexpr float kLabelSpacing = 1.6f;
// Narrower requests are widened to this, so wrapping keeps a positive width to work with.
inline constexpr float kParagraphLeast = 10.0f;
// Three lines of 10.5-point text are about 44.7 high (3 * 14.91).
inline constexpr float kLineHeight = 1.42f;  // times the text size

// The level track.
inline constexpr float kTrackLeast = 0.5f;  // a fill shorter than this shows nothing
inline constexpr float kFillWidth = 1.5f;
// The halo reaches 4.5 points about the dot, more than the fill's width of 1.5, so a track needs
// free room above, below and past its end.
inline constexpr float kHaloRadius = 4.5f;
inline constexpr float kDotRadius = 1.8f;

}  // namespace vq::gravik_style::widgets

// [SECTION] gear art
namespace vq::gravik_style::gear_art {

inline constexpr float kPlaceholderRounding = 4.0f;  // the box a missing picture leaves

}  // namespace vq::gravik_style::gear_art

// [SECTION] tone knob
namespace vq::gravik_style::tone_knob {

inline constexpr uint32_t kRingHot = rgb_word(42, 47, 55);
inline constexpr uint32_t kRing = rgb_word(34, 38, 45);
// The accent at alpha 17, already multiplied, and so equal to the shelf's selected tint.
inline constexpr uint32_t kArcGlow = rgb_word(10, 15, 16, 17);
inline constexpr uint32_t kHot = 0xffffffffu;

// The knob.
inline constexpr int kRingPoints = 60;
// A knob of 34 has a ring radius of 15 and one of 28 a radius of 12, so the ring stays inside the
// diameter.
inline constexpr float kRingInset = 2.0f;
inline constexpr float kRingWidth = 1.0f;
// About 0.86 degrees; an arc shorter than this is left out.
inline constexpr float kArcLeast = 0.015f;  // radians of arc worth drawing
// On a ring of radius 15 the points lie about 1.2 apart, close enough for the arc to look round.
inline constexpr float kArcStep = 0.08f;    // radians per arc point
inline constexpr float kArcGlowWidth = 4.0f;
inline constexpr float kArcWidth = 1.5f;
inline constexpr float kDot = 2.4f;
inline constexpr float kDotHot = 3.2f;
inline constexpr float kPointerFrom = 0.18f;  // of the ring radius
// Of a ring radius of 15 the pointer covers 2.7 to 9.3, which keeps it clear of the arc.
inline constexpr float kPointerTo = 0.62f;
inline constexpr float kPointerWidth = 1.0f;
inline constexpr float kValueSize = 9.5f;
inline constexpr float kValueDrop = 9.0f;  // below the knob's edge
// 14 points under the value text, enough to keep it apart from the 9.5-point figures.
inline constexpr float kCaptionDrop = 23.0f;

// The strips.
inline constexpr float kGroupsRoom = 60.0f;  // the two gaps between the wide strip's three groups
// Nine cells at this width and the 60 points of gaps make 1248. A wider strip leaves spare room
// instead of spreading the knobs further.
inline constexpr float kCellMost = 132.0f;
inline constexpr float kWideRow = 43.0f;  // the knobs' centre below the strip's top
// Half of kGroupGap, so the divider stands midway between two groups; kGroupsRoom is twice that
// gap, and the three figures change together.
inline constexpr float kDividerLeft = 15.0f;
inline constexpr float kDividerHalf = 12.0f;
inline constexpr float kGroupGap = 30.0f;
inline constexpr float kWideKnob = 34.0f;
inline constexpr float kNineFrom = 520.0f;  // compact strip width from which all nine knobs show
inline constexpr float kCompactRule = 7.0f;
inline constexpr float kCompactRow = 30.0f;
// At the 520-point width from which nine knobs show, each has about 57.8 points, roughly twice its
// diameter.
inline constexpr float kCompactKnob = 28.0f;

}  // namespace vq::gravik_style::tone_knob
