// File names, text links, the card layout, caption row and tap history, and the biquad
// response curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panels/fx/card_layout.h"
#include "panels/fx/response_curve.h"
#include "panels/widgets/links.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

using test::FakeFrames;

// Checks of the small helpers that effect panels share, mostly in pairs: a pure function is tested
// on exact numbers, then the function that paints with it is run in a FakeFrames frame. The
// painting tests note the size of the vertex buffer before the call and inspect only the vertices
// added after it, recognising parts by colour. The tap tests push known counts into a ring and
// read its tail back. The response curve tests go through axis() and response(), which turn
// frequencies into the x positions that biquad_response_db takes.
TEST(FileName, UnsafeCharactersBecomeUnderscoresAndTheEndsAreTrimmed) {
  // Blanks are trimmed first and dots second, and neither step is repeated: "  ..My take..  "
  // loses its blanks, then its dots. A name with nothing left becomes "untitled". Replacement
  // works per character for valid UTF-8 and per byte for malformed input, so the length in bytes
  // can shrink.
  const struct {
    std::string in, out;
  } cases[] = {
      {"a/b:c", "a_b_c"},
      {"  ..My take..  ", "My take"},
      {"...", "untitled"},
      {"", "untitled"},
      {"   ", "untitled"},
      {"\xc3\x89t\xc3\xa9 2024 (mix)", "\xc3\x89t\xc3\xa9 2024 (mix)"},  // Été 2024 (mix)
      {"tab\there", "tab_here"},
      {"drum \xf0\x9f\xa5\x81 loop", "drum _ loop"},  // a four-byte emoji is one character
      {". x .", " x "},                               // blanks go before dots
      {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"line\nbreak\x01", "line_break_"},
      {"\xe6\x97\xa5\xe6\x9c\xac \xd9\xa3 \xe2\x85\xa2 \xc2\xbd",
       "\xe6\x97\xa5\xe6\x9c\xac \xd9\xa3 \xe2\x85\xa2 \xc2\xbd"},
      {"\xe0\xa4\xb9\xe0\xa4\xbf", "\xe0\xa4\xb9\xe0\xa4\xbf"},  // हि: the vowel sign is alphabetic too
      {"50% \xe2\x82\xac", "50_ _"},                             // symbols
      {"\xc2\xa0x\xc2\xa0", "_x_"},                              // a no-break space is not a blank here
      {"a\xffz\xc3", "a_z_"},                                    // malformed bytes, one "_" each
      {"\xed\xa0\x80", "___"},                                   // an encoded surrogate is malformed
      {"Mix_01-final.v2", "Mix_01-final.v2"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(Link, RectanglesFollowTheAlignment) {
  // x is the label's anchor: its left edge, middle or right edge. For a label 80 wide anchored at
  // 500 that gives 500, 500 - 40 and 500 - 80.
  const struct {
    Align align;
    float x0;
  } cases[] = {{Align::Left, 500}, {Align::Center, 460}, {Align::Right, 420}};
  for (const auto& c : cases) {
    // y is the vertical middle, so a height of 14 spans 93 to 107. The area that senses the
    // pointer is 2 points larger on all four sides.
    const LinkRects r = link_rects(500, 100, c.align, 80, 14);
    EXPECT_FLOAT_EQ(r.label_min.x, c.x0);
    EXPECT_FLOAT_EQ(r.label_max.x, c.x0 + 80);
    EXPECT_FLOAT_EQ(r.label_min.y, 93);
    EXPECT_FLOAT_EQ(r.label_max.y, 107);
    EXPECT_FLOAT_EQ(r.sense_min.x, c.x0 - 2);
    EXPECT_FLOAT_EQ(r.sense_max.x, c.x0 + 82);
    EXPECT_FLOAT_EQ(r.sense_min.y, 91);
    EXPECT_FLOAT_EQ(r.sense_max.y, 109);
  }
}

TEST(Link, UnderlineIsTheLabelColourAtSixtyPercent) {
  // Alpha is scaled along with the colour, 255 x 0.6 = 153 (99), so the result is premultiplied.
  // That is why link_frame converts it before comparing it with vertex colours.
  EXPECT_EQ(link_underline_colour(0xffffffff), 0x99999999u);
  EXPECT_EQ(link_underline_colour(0xff0000ff), 0x99000099u);
  EXPECT_EQ(link_underline_colour(0xffe1dcd9), 0x99878482u);  // 217, 220, 225 x 0.6 = 130.2, 132, 135
}

// What one pointer position produced. The three flags collect over both frames that link_frame
// runs, so a single frame drawn in the other colour is enough to set them; the rectangle and
// cursor are those of the last frame.
struct LinkFrame {
  ImVec4 rect;
  bool label_in_hover = false, label_in_plain = false, underline = false;
  ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
};

LinkFrame link_frame(FakeFrames& h, float px, float py, Align align = Align::Right, float x = 500) {
  constexpr uint32_t kPlain = 0xff7f756e, kHover = 0xffe1dcd9;
  LinkFrame out;
  const auto draw = [&](PanelContext& ctx) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Vertices before this index belong to whatever the frame painted earlier and must not be
    // counted.
    const int before = list->VtxBuffer.Size;
    out.rect =
        panel_link(ctx.fonts, x, 100, align, "Open in Velquor", "ftp://refused", "open", kPlain, kHover);
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      const ImU32 col = list->VtxBuffer[i].col;
      out.label_in_hover |= col == kHover;
      out.label_in_plain |= col == kPlain;
      // The underline has its own colour, different from both label colours, so it can be told
      // apart by vertex colour alone.
      out.underline |= col == straight_alpha(link_underline_colour(kHover));
    }
  };
  h.frame(px, py, false, draw);
  h.frame(px, py, false, draw);  // hover is known from the second frame on
  out.cursor = ImGui::GetMouseCursor();
  return out;
}

TEST(Link, HoverColourUnderlineAndHandOnlyOverTheGrownArea) {
  FakeFrames h;
  const LinkFrame away = link_frame(h, 100, 300);
  EXPECT_FLOAT_EQ(away.rect.z, 500);
  EXPECT_GT(away.rect.z - away.rect.x, 40);
  EXPECT_TRUE(away.label_in_plain);
  EXPECT_FALSE(away.label_in_hover);
  EXPECT_FALSE(away.underline);
  EXPECT_EQ(away.cursor, ImGuiMouseCursor_Arrow);

  // The toolkit floors the pointer position: test points sit on whole points.
  const float mid = std::floor((away.rect.y + away.rect.w) * 0.5f);
  // The sensed area includes its left edge and excludes its right one: for a label ending at 500,
  // 501 is inside and 502 is not; for one starting at 400, 398 is inside and 397 is not.
  const struct {
    Align align;
    float x, y;
    bool hovered;
  } cases[] = {{Align::Right, std::floor(away.rect.x) + 5, mid, true},
               {Align::Right, 501, mid, true},  // in the 2 point margin right of the label
               {Align::Right, 502, mid, false},
               {Align::Left, 398, mid, true},  // and left of it
               {Align::Left, 397, mid, false},
               {Align::Left, 420, std::floor(away.rect.y) - 3, false},
               {Align::Left, 420, std::floor(away.rect.y) - 1, true}};
  for (const auto& c : cases) {
    // The anchor changes with the alignment, 400 for left and 500 for right, to match the x values
    // in the table.
    const LinkFrame f = link_frame(h, c.x, c.y, c.align, c.align == Align::Left ? 400 : 500);
    EXPECT_EQ(f.label_in_hover, c.hovered) << c.x << "," << c.y;
    EXPECT_EQ(f.label_in_plain, !c.hovered) << c.x << "," << c.y;
    EXPECT_EQ(f.underline, c.hovered) << c.x << "," << c.y;
    EXPECT_EQ(f.cursor, c.hovered ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow) << c.x << "," << c.y;
  }
}

TEST(CardLayout, SwitchesToWideAt780) {
  // The wide layout has 12 points of padding and 8 between cards. The side card spans 598 to 768,
  // so the graph ends at 590, and both stop at 306 - 8 = 298. The hero size is 0.52 of the side
  // card: 170 x 0.52 = 88.4.
  const CardLayout w = card_layout(ImVec2(0, 0), ImVec2(780, 400), 170);
  EXPECT_TRUE(w.wide);
  EXPECT_FLOAT_EQ(w.extra, 40);
  EXPECT_FLOAT_EQ(w.side_max.x - w.side_min.x, 170);
  EXPECT_NEAR(w.hero, 88.4f, 1e-4);
  EXPECT_FLOAT_EQ(w.bottom_min.x, 12);
  EXPECT_FLOAT_EQ(w.bottom_min.y, 306);  // 400 - 12 - 42 - 40
  EXPECT_FLOAT_EQ(w.bottom_max.x, 768);
  EXPECT_FLOAT_EQ(w.bottom_max.y, 388);
  EXPECT_FLOAT_EQ(w.side_min.y, 12);
  EXPECT_FLOAT_EQ(w.side_max.x, 768);
  EXPECT_FLOAT_EQ(w.side_max.y, 298);
  EXPECT_FLOAT_EQ(w.graph_min.x, 12);
  EXPECT_FLOAT_EQ(w.graph_min.y, 12);
  EXPECT_FLOAT_EQ(w.graph_max.x, 590);
  EXPECT_FLOAT_EQ(w.graph_max.y, 298);

  // One point narrower, the padding drops to 8 and the side card to 72% of the requested width:
  // 170 x 0.72 = 122.4, and the hero size follows it, 122.4 x 0.52 = 63.648.
  const CardLayout n = card_layout(ImVec2(0, 0), ImVec2(779, 400), 170);
  EXPECT_FALSE(n.wide);
  EXPECT_FLOAT_EQ(n.extra, 30);
  EXPECT_NEAR(n.side_max.x - n.side_min.x, 122.4f, 1e-4);
  EXPECT_NEAR(n.hero, 63.648f, 1e-4);
  EXPECT_FLOAT_EQ(n.bottom_min.y, 320);  // 400 - 8 - 42 - 30
  EXPECT_FLOAT_EQ(n.bottom_max.x, 771);
  EXPECT_NEAR(n.graph_max.x, 771 - 122.4f - 8, 1e-4);
  EXPECT_FLOAT_EQ(n.graph_max.y, 312);
}

TEST(CardLayout, HeroSizeIsBounded) {
  // A narrow side card still gets 46; the voice panel's 250 stops at 112 wide and 64 narrow.
  EXPECT_FLOAT_EQ(card_layout(ImVec2(0, 0), ImVec2(900, 400), 60).hero, 46);
  // Unbounded, these would be 250 x 0.52 = 130 and, in the narrow layout, 250 x 0.72 x 0.52 =
  // 93.6; the width of 60 above would give 31.2.
  EXPECT_FLOAT_EQ(card_layout(ImVec2(0, 0), ImVec2(900, 400), 250).hero, 112);
  EXPECT_FLOAT_EQ(card_layout(ImVec2(0, 0), ImVec2(600, 400), 250).hero, 64);
}

TEST(CardLayout, GraphCardPaintsBothCardsAndAnswersTheLayout) {
  FakeFrames h;
  // The checks run inside the callback because the window's draw list is read while its frame is
  // being built.
  h.frame(-10, -10, false, [](PanelContext&) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter p(list);
    const int before = list->VtxBuffer.Size;
    // The arguments are two corners, not a position and a size. An origin away from zero shows
    // that offsets are carried through.
    const CardLayout l = graph_card(p, ImVec2(20, 30), ImVec2(820, 430), 170);
    const CardLayout expected = card_layout(ImVec2(20, 30), ImVec2(820, 430), 170);
    EXPECT_FLOAT_EQ(l.side_min.x, expected.side_min.x);
    EXPECT_FLOAT_EQ(l.bottom_min.y, expected.bottom_min.y);
    // Card fills and outlines lie inside the two cards; nothing is painted over the graph area.
    int fills = 0, outlines = 0;
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = list->VtxBuffer[i];
      // Each comparison adds 0 or 1, so these count vertices in the card and outline colours.
      fills += v.col == theme::kCard;
      outlines += v.col == theme::kOutline;
      // The one point margin leaves out vertices lying on the edge of the graph area itself.
      const bool in_graph = v.pos.x > l.graph_min.x + 1 && v.pos.x < l.graph_max.x - 1 &&
                            v.pos.y > l.graph_min.y + 1 && v.pos.y < l.graph_max.y - 1;
      EXPECT_FALSE(in_graph) << v.pos.x << "," << v.pos.y;
    }
    // Without these two checks the loop above would also pass if nothing had been painted.
    EXPECT_GT(fills, 0);
    EXPECT_GT(outlines, 0);
  });
}

TEST(TapTail, NewestValuesOldestFirstWithZerosInFront) {
  TapRing ring(8);
  std::vector<float> buf;
  // Asking an untouched ring still gives the full count, all zeros, so callers get a fixed length
  // from the first frame.
  tap_tail_into(ring, 4, buf);
  EXPECT_EQ(buf, (std::vector<float>{0, 0, 0, 0}));  // never written
  for (int i = 1; i <= 5; ++i) tap_ring_push(ring, static_cast<float>(i));
  tap_tail_into(ring, 8, buf);
  EXPECT_EQ(buf, (std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5}));
  // Twelve values have now gone into a ring of 8, so it has wrapped and holds 5 to 12; the last
  // three are 10, 11 and 12.
  for (int i = 6; i <= 12; ++i) tap_ring_push(ring, static_cast<float>(i));
  tap_tail_into(ring, 3, buf);
  EXPECT_EQ(buf, (std::vector<float>{10, 11, 12}));
  // More than the ring holds: n - length zeros in front, even over stale values.
  buf.assign(4, 7.0f);
  // The buffer starts with four sevens and has to grow to ten: the two zeros in front must be
  // written, not assumed.
  tap_tail_into(ring, 10, buf);
  EXPECT_EQ(buf, (std::vector<float>{0, 0, 5, 6, 7, 8, 9, 10, 11, 12}));
  tap_tail_into(ring, 0, buf);
  EXPECT_TRUE(buf.empty());
}

TEST(TapTail, KeepsItsStorageWhileTheCountStays) {
  TapRing ring(16);
  std::vector<float> buf;
  // This first call sizes the buffer. The 40 pushes that follow wrap the ring of 16 more than
  // once, and an unchanged data pointer means that none of those reads reallocated.
  tap_tail_into(ring, 12, buf);
  const float* data = buf.data();
  for (int i = 0; i < 40; ++i) {
    tap_ring_push(ring, static_cast<float>(i));
    tap_tail_into(ring, 12, buf);
    ASSERT_EQ(buf.data(), data);
    EXPECT_EQ(buf.back(), static_cast<float>(i));
  }
}

TEST(CaptionFit, CaptionAndLegendShareTheWidth) {
  // The card less 16 is shared. The legend appears only if 60 points plus its width is strictly
  // less than that, and then its width comes off the room. A caption needs its own width plus 10,
  // equality included; the long one is tried before the short. For a card of 177: 161 - 100 = 61,
  // too little for 55 + 10 but enough for 20 + 10.
  const struct {
    float card, long_w, short_w, legend;
    CaptionPick pick;
    bool legend_shown;
    float room;
  } cases[] = {
      {300, 150, 40, 100, CaptionPick::Long, true, 184},   // 284 less the legend
      {300, 175, 40, 100, CaptionPick::Short, true, 184},  // 185 > 184
      {300, 174, 40, 100, CaptionPick::Long, true, 184},   // exactly long + 10
      {150, 120, 40, 100, CaptionPick::Long, false, 134},  // no legend: the whole width less 16
      {176, 40, 20, 100, CaptionPick::Long, false, 160},   // 60 + legend = room: no legend
      {177, 55, 20, 100, CaptionPick::Short, true, 61},    // 60 + legend < room
      {100, 200, 70, 10, CaptionPick::None, true, 74},     // only the legend
      {50, 200, 70, 10, CaptionPick::None, false, 34},     // nothing
      {300, 150, 40, 0, CaptionPick::Long, true, 284},     // no legend items
  };
  for (const auto& c : cases) {
    const CaptionFit f = caption_fit_layout(c.card, c.long_w, c.short_w, c.legend);
    EXPECT_EQ(f.caption, c.pick) << c.card << " " << c.long_w;
    EXPECT_EQ(f.legend, c.legend_shown) << c.card << " " << c.long_w;
    EXPECT_FLOAT_EQ(f.room, c.room) << c.card << " " << c.long_w;
  }
}

// Answers how many vertices caption_fit added in one frame. The optional swatch flag is only set
// here and not cleared, so callers reset it before using it again.
int caption_vertices(FakeFrames& h, float width, std::span<const LegendEntry> legend,
                     bool* swatch = nullptr) {
  int added = 0;
  h.frame(-10, -10, false, [&](PanelContext& ctx) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter p(list);
    const int before = list->VtxBuffer.Size;
    // The rectangle starts at x 10, so width is the card's own width and not its right edge.
    caption_fit(p, ctx.fonts, ImVec2(10, 10), ImVec2(10 + width, 100), "SPECTRUM \xc2\xb7 WHAT IS CUT",
                "SPECTRUM VIEW", legend);
    added = list->VtxBuffer.Size - before;
    if (swatch)
      for (int i = before; i < list->VtxBuffer.Size; ++i) *swatch |= list->VtxBuffer[i].col == 0xff123456u;
  });
  return added;
}

TEST(CaptionFit, NarrowCardsDrawLessAndLess) {
  FakeFrames h;
  // With the harness's built-in font at 9.5, "IN" takes about 10 points and "SPECTRUM VIEW" about 67.
  const LegendEntry one[] = {{"IN", 0xff123456}};
  bool swatch = false;
  const int wide = caption_vertices(h, 600, one, &swatch);
  EXPECT_TRUE(swatch);
  swatch = false;
  // A card of 110 has 94 points to share. The short caption needs about 77 of them, which the
  // legend does not leave, while the legend passes its own test and stays.
  const int legend_only = caption_vertices(h, 110, one, &swatch);  // no caption fits beside "IN"
  EXPECT_TRUE(swatch);
  EXPECT_LT(legend_only, wide);
  // 44 points are less than the 60 the legend test asks for and less than the short caption needs,
  // so the call must add no vertices at all.
  EXPECT_EQ(caption_vertices(h, 60, one), 0);  // neither fits
  EXPECT_GT(caption_vertices(h, 600, {}), 0);
}

// 20 Hz to 20 kHz over 1000 points. The same graph converts frequencies to positions and is handed
// to the curve, which has to convert them back.
FreqGraph axis() { return FreqGraph{0, 0, 1000, 200, 20.0, 20000.0}; }

// Results come back in the order of hz, one dB value per frequency, so tests can index them by the
// frequencies they passed.
std::vector<float> response(std::vector<CurveBand> bands, std::vector<double> hz, float rate = 48000) {
  const FreqGraph g = axis();
  std::vector<float> xs;
  for (double f : hz) xs.push_back(g.x_of(f));
  return biquad_response_db(bands, rate, g, xs);
}

TEST(ResponseCurve, NoBandsIsFlatAndNoPositionsIsEmpty) {
  EXPECT_EQ(response({}, {20, 1000, 20000}), (std::vector<float>{0, 0, 0}));
  // The fields are frequency, Q, type number and gain in dB, as the table of shapes below uses
  // them.
  const CurveBand lp{1000, 0.707f, 0, 0};
  EXPECT_TRUE(biquad_response_db({&lp, 1}, 48000, axis(), {}).empty());
}

TEST(ResponseCurve, LowPassFallsTwelveDbPerOctave) {
  const auto db = response({{1000, 0.707f, 0, 0}}, {50, 1000, 2000, 4000});
  EXPECT_NEAR(db[0], 0.0f, 0.01f);
  // At its own frequency a low-pass passes its Q as gain: 20 log10(0.707) = -3.01 dB.
  EXPECT_NEAR(db[1], -3.01f, 0.05f);
  // The slope is taken between 2 and 4 kHz, one octave, because close to the corner the curve has
  // not yet reached its full steepness.
  EXPECT_NEAR(db[3] - db[2], -12.0f, 0.5f);
}

TEST(ResponseCurve, TypeNumbersPickTheShapes) {
  const struct {
    uint8_t type;
    float gain;
    float at_30, at_1k, at_15k;  // expected dB, within 1
  } cases[] = {
      {0, 0, 0, -3, -50},   // low-pass (15 kHz is near the zero at Nyquist)
      {1, 0, -62, -3, 0},   // high-pass
      {2, 6, 0, 6, 0},      // peak
      {3, 6, 6, 3, 0},      // low shelf: half the gain at its frequency
      {4, 6, 0, 3, 6},      // high shelf
      {5, 0, -30, 0, -24},  // band-pass, 0 dB at its centre
      {9, 0, 0, -3, -50},   // outside the table: low-pass
  };
  for (const auto& c : cases) {
    const auto db = response({{1000, 0.707f, c.type, c.gain}}, {30, 1000, 15000});
    // Deep cuts get a wider tolerance, 3 dB at 30 Hz and 12 dB at 15 kHz, because the curve is
    // steep there and the table holds rounded figures. Values near the passband must match within
    // 1 dB.
    EXPECT_NEAR(db[0], c.at_30, c.at_30 < -10 ? 3 : 1) << int(c.type);
    EXPECT_NEAR(db[1], c.at_1k, 1) << int(c.type);
    EXPECT_NEAR(db[2], c.at_15k, c.at_15k < -10 ? 12 : 1) << int(c.type);
  }
}

TEST(ResponseCurve, FlatPeakAddsNothingAndIdenticalBandsDouble) {
  std::vector<double> hz;
  // Steps of a constant ratio spread 27 test frequencies evenly over the three decades.
  for (double f = 20; f < 20000; f *= 1.3) hz.push_back(f);
  // With 0 dB of gain a peak's numerator and denominator are equal, so its response is flat
  // whatever its frequency and Q.
  for (float v : response({{2500, 2.0f, 2, 0}}, hz)) EXPECT_NEAR(v, 0.0f, 1e-4f);
  const CurveBand bell{300, 1.5f, 2, -7.5f}, shelf{6000, 0.7f, 4, 4.0f};
  const auto one = response({bell, shelf}, hz);
  // Bands are in series and their dB values add, so listing the same two bands twice must give
  // exactly double at every frequency.
  const auto two = response({bell, shelf, bell, shelf}, hz);
  ASSERT_EQ(one.size(), two.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_FLOAT_EQ(two[i], 2 * one[i]) << hz[i];
}

TEST(ResponseCurve, PositionsOutsideTheAxisAreEvaluated) {
  const FreqGraph g = axis();
  const CurveBand hp{200, 0.707f, 1, 0};
  // Right of the axis, above 0.49 x 32000 = 15680 Hz: every position reads the response there.
  const std::vector<float> right = {1100, 3000};
  // Both positions lie beyond the limit of 0.49 times the rate and are held to the same frequency,
  // which is why the two results are compared for exact equality.
  const auto r = biquad_response_db({&hp, 1}, 32000, g, right);
  EXPECT_EQ(r[0], r[1]);
  EXPECT_NEAR(r[0], 0.0f, 0.05f);
  // Left of it the frequency keeps falling, and so does the high-pass.
  const std::vector<float> left = {-100, -50, 0};
  // There is no matching limit on the low side. If positions below 0 were held to the axis start,
  // the three values would be equal and the strict comparisons would fail.
  const auto l = biquad_response_db({&hp, 1}, 32000, g, left);
  EXPECT_LT(l[0], l[1]);
  EXPECT_LT(l[1], l[2]);
}

}  // namespace
}  // namespace vq
