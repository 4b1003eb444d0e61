// The figures of the card layout that the graph-and-cards effect panels share (halftime, voice, rider,
// resonance): the cards and caption row, and the pieces they all draw alike (graph frame, bottom row, side
// card).
#pragma once

#include <cstdint>

namespace vq::card_style::cards {

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideExtra = 40.0f;  // the bottom card's knob size, and its height past kBottomBase
inline constexpr float kNarrowExtra = 30.0f;
inline constexpr float kNarrowSideShare = 0.72f;  // narrow: the side card's width of the wide one
inline constexpr float kBottomBase = 42.0f;
inline constexpr float kGap = 8.0f;  // between the graph and the cards
inline constexpr float kWideHero = 112.0f;
inline constexpr float kNarrowHero = 64.0f;
inline constexpr float kHeroLeast = 46.0f;
inline constexpr float kHeroShare = 0.52f;  // the hero knob's most of the side card's width
inline constexpr float kRounding = 4.0f;

inline constexpr float kCaptionInset = 8.0f;
inline constexpr float kCaptionDrop = 10.0f;  // the caption row's centre below the card's top
inline constexpr float kMeasureSize = 9.5f;   // caption widths are measured at this size
inline constexpr float kLegendRoom = 60.0f;   // the legend shows when it leaves this much
inline constexpr float kCaptionSlack = 10.0f;
inline constexpr float kLegendEntryExtra = 18.0f;  // an entry's width past its text: swatch and gap
inline constexpr float kSwatchLeft = 11.0f;        // the swatch left of its text
inline constexpr float kSwatchRight = 3.0f;
inline constexpr float kSwatchTop = 8.5f;  // below the card's top
inline constexpr float kSwatchBottom = 11.5f;
inline constexpr float kSwatchRounding = 1.0f;

}  // namespace vq::card_style::cards

// The dark graph with its caption rule, as every card panel frames it.
namespace vq::card_style::graph {

inline constexpr uint32_t kBackground = 0xff100e0d;
inline constexpr uint32_t kRule = 0xff2d2825;
inline constexpr uint32_t kGridLine = 0xff201c1a;

inline constexpr float kRounding = 4.0f;
inline constexpr float kClipInset = 1.0f;  // drawing stays inside the graph's frame
inline constexpr float kRuleY = 20.5f;     // the caption rule below the graph's top
inline constexpr float kPlotTop = 21.0f;   // the plot's top below the graph's top
inline constexpr float kLineWidth = 1.0f;

}  // namespace vq::card_style::graph

// The bottom card's row: a switch at the left, knobs, and the footer caption.
namespace vq::card_style::bottom_row {

inline constexpr float kRowDrop = 8.0f;  // the card's top to the row, above half a knob
inline constexpr float kInset = 10.0f;
inline constexpr float kToggleAbove = 10.0f;  // a switch's top above the row's centre
inline constexpr float kToggleBelow = 12.0f;
inline constexpr float kKnobDrop = 2.0f;         // knob centres below the row's centre
inline constexpr float kFooterRise = 10.0f;      // the footer caption above the card's bottom
inline constexpr float kToggleRoom = 18.0f;      // the switch's width past itself before the knobs
inline constexpr float kKnobsFromLeast = 0.26f;  // the knobs start at least this far across

}  // namespace vq::card_style::bottom_row

namespace vq::card_style::side_card {

inline constexpr float kSideInset = 12.0f;

}  // namespace vq::card_style::side_card
