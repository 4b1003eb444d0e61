// The card layout and caption row of the graph-and-cards effect panels.
#include "panels/fx/card_layout.h"

#include <algorithm>

#include "panels/draw/fonts.h"
#include "panels/fx/card_style.h"

namespace vq {

using namespace card_style::cards;  // the cards' and caption row's figures

// Splits a panel into a graph area and two cards, and fits a caption and a legend into a card's
// top row. Each half has a pure function that only computes (card_layout, caption_fit_layout) and
// a painting one that calls it first (graph_card, caption_fit), so the geometry can be had without
// a painter. In card_layout the bottom card is placed first, because the side card and the graph
// both end a gap above it, and the graph also ends a gap left of the side card.
CardLayout card_layout(ImVec2 min, ImVec2 max, float side_width) {
  CardLayout l{};
  l.wide = max.x - min.x >= kWideFrom;
  const float m = l.wide ? kWideMargin : kNarrowMargin;
  l.extra = l.wide ? kWideExtra : kNarrowExtra;
  const float s = l.wide ? side_width : kNarrowSideShare * side_width;
  l.bottom_min = ImVec2(min.x + m, max.y - m - kBottomBase - l.extra);
  l.bottom_max = ImVec2(max.x - m, max.y - m);
  l.side_min = ImVec2(max.x - m - s, min.y + m);
  l.side_max = ImVec2(max.x - m, l.bottom_min.y - kGap);
  l.graph_min = ImVec2(min.x + m, min.y + m);
  l.graph_max = ImVec2(l.side_min.x - kGap, l.bottom_min.y - kGap);
  // The share of the side card's width, held between the least size and the layout's cap. A wide
  // side card of 200 gives 104; the same side_width when narrow leaves 144, whose share of 74.9 is
  // cut to 64.
  l.hero = std::min(l.wide ? kWideHero : kNarrowHero,
                    std::max(kHeroLeast, kHeroShare * (l.side_max.x - l.side_min.x)));
  return l;
}

CardLayout graph_card(Painter& p, ImVec2 min, ImVec2 max, float side_width) {
  const CardLayout l = card_layout(min, max, side_width);
  for (const auto& [a, b] : {std::pair{l.bottom_min, l.bottom_max}, std::pair{l.side_min, l.side_max}}) {
    p.fill_rect(a, b, theme::kCard, kRounding);
    stroke_rect_inside(p, a, b, theme::kOutline, kRounding);
  }
  return l;
}

CaptionFit caption_fit_layout(float card_width, float long_width, float short_width, float legend_width) {
  const float avail = card_width - 2.0f * kCaptionInset;
  // The legend is settled first and the caption gets what remains. On a card 300 wide, 284 is
  // available: a legend of 200 fits, leaving 84, so a long caption of 80 fails (it needs 90) and a
  // short one of 50 is picked.
  CaptionFit fit{CaptionPick::None, kLegendRoom + legend_width < avail, avail};
  if (fit.legend) fit.room = avail - legend_width;
  if (fit.room >= long_width + kCaptionSlack)
    fit.caption = CaptionPick::Long;
  else if (fit.room >= short_width + kCaptionSlack)
    fit.caption = CaptionPick::Short;
  return fit;
}

void caption_fit(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view caption,
                 std::string_view short_caption, std::span<const LegendEntry> legend) {
  // Widths are measured at 9.5 without the caption style's letter spacing.
  ImFont* plain = fonts.body ? fonts.body : ImGui::GetFont();
  // The end pointer is passed because a string_view need not end in a null character.
  const auto width = [plain](std::string_view s) {
    return plain->CalcTextSizeA(kMeasureSize, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
  };
  float legend_width = 0.0f;
  // The same extra is stepped over per entry when painting below, so the measured width matches
  // the drawn one.
  for (const LegendEntry& e : legend) legend_width += width(e.text) + kLegendEntryExtra;
  const CaptionFit fit =
      caption_fit_layout(max.x - min.x, width(caption), width(short_caption), legend_width);
  const float y = min.y + kCaptionDrop;
  if (fit.caption != CaptionPick::None)
    paint_caption(p, fonts, ImVec2(min.x + kCaptionInset, y), 0,
                  fit.caption == CaptionPick::Long ? caption : short_caption, theme::kCaption);
  if (!fit.legend) return;
  float x = max.x - kCaptionInset;
  // Painted from the last entry backwards, each one ending where its right neighbour's swatch room
  // begins, so the legend still reads in its given order.
  for (auto it = legend.rbegin(); it != legend.rend(); ++it) {
    const float left = paint_caption(p, fonts, ImVec2(x, y), 2, it->text, theme::kMuted).x;
    p.fill_rect(ImVec2(left - kSwatchLeft, min.y + kSwatchTop),
                ImVec2(left - kSwatchRight, min.y + kSwatchBottom), it->colour, kSwatchRounding);
    x = left - kLegendEntryExtra;
  }
}

}  // namespace vq
