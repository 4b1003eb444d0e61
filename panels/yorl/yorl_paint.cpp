// The Yorl painters, the modulation summary, the picture keys and the picture cache.
#include "panels/yorl/yorl_paint.h"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/util/text.h"
#include "engine/yorl/yorl_params.h"
#include "panels/theme/colour.h"
#include "panels/yorl/yorl_style.h"

namespace vq {

namespace {

using namespace yorl_style;            // the family's shared figures
using namespace yorl_style::painters;  // the shared painters' figures

// Paints the family's cards, bars, stars, curves and spaced text into ImGui draw lists, works out
// what modulation does to a parameter, and keeps recorded pictures for reuse. A backdrop is opened
// first, the cards drawn after it report their opaque areas, and closing it paints the gradient
// only where no card covers it; all three steps share one per-thread record. For a cached picture,
// a hash of the content decides whether the stored mesh still holds; if not, the caller paints
// into the scratch list, stores the result as a mesh and draws that.
constexpr float kPi = 3.14159265358979f;

uint8_t channel(uint32_t c, int k) { return static_cast<uint8_t>(c >> (8 * k)); }

// The shift b must lie in 1..63: at 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round. Each line uses what the lines before it left, so reordering them changes
// every key.
void sip_round(uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

// Checked before a new slot is added, so the cache can reach 161 entries; the next new slot then
// empties it.
constexpr size_t kPictureLimit = 160;

}  // namespace

// Any alpha already in the colour is ignored: only its three colour bytes are scaled, and a
// becomes the new alpha.
uint32_t yorl_alpha(uint32_t colour, uint8_t a) {
  // Premultiplied exactly as the toolkit stores a colour at an alpha.
  const auto pm = [a](uint8_t c) {
    const uint32_t x = static_cast<uint32_t>(c) * a;
    // Divides by 255 with rounding, in integers: c = 200 and a = 128 give x = 25600, then (25728 +
    // 100) >> 8 = 100.
    return static_cast<uint8_t>((x + 128 + ((x + 128) >> 8)) >> 8);
  };
  return rgb_word(pm(channel(colour, 0)), pm(channel(colour, 1)), pm(channel(colour, 2)), a);
}

uint32_t yorl_toward(uint32_t colour, uint32_t target, float t) {
  uint8_t out[3];
  for (int k = 0; k < 3; ++k) {
    const float c = channel(colour, k), d = channel(target, k);
    // A quarter of the way from 100 to 200 gives 125. The clamp keeps a t outside 0..1 from
    // wrapping round in the byte.
    out[k] = static_cast<uint8_t>(std::clamp(std::round(c + (d - c) * t), 0.0f, 255.0f));
  }
  return rgb_word(out[0], out[1], out[2]);
}

// Source 0 and any number outside the three ranges get the middle colour, so no input is out of
// range here.
uint32_t yorl_source_colour(size_t source) {
  if (source >= 1 && source <= 4) return yc::kAmp;
  if (source >= 5 && source <= 8) return yc::kLfo;
  if (source >= 15 && source <= 18) return yc::kMacro;
  return yc::kMiddle;
}

// These sources swing to both sides of zero, so yorl_mod_summary widens the range both up and down
// for them.
bool yorl_source_bipolar(size_t source) {
  return (source >= 5 && source <= 8) || source == 10 || source == 13 || source == 14 || source == 19;
}

ImFont* yorl_ui_font(const EditorFonts& fonts) { return fonts.body ? fonts.body : ImGui::GetFont(); }

// Calls f(code point, advance) for each character of the line at the size, spacing included.
template <class F>
void each_spaced_char(ImFont* font, std::string_view text, float size, float spacing, F&& f) {
  // GetCharAdvance answers for the font's own size. Only the advance is scaled, not the spacing:
  // 12 in a size 20 font drawn at 10 with spacing 1 moves the pen 6 + 1 = 7.
  const float scale = size / font->FontSize;
  const char* s = text.data();
  const char* end = s + text.size();
  while (s < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, end);
    // Without this stop a character that consumed no bytes would loop forever.
    if (n <= 0) break;
    s += n;
    f(c, font->GetCharAdvance(static_cast<ImWchar>(c)) * scale + spacing);
  }
}

// The spacing after the last character counts too, so right-aligned text ends that much short of
// its anchor.
float spaced_text_width(ImFont* font, std::string_view text, float size, float spacing) {
  float w = 0.0f;
  each_spaced_char(font, text, size, spacing, [&](unsigned int, float advance) { w += advance; });
  return w;
}

// The anchor is 0 for left, 1 for centre, 2 for right, and y is the vertical middle. The returned
// box lets a caller place the next text after its right edge.
ImVec4 paint_spaced_text(Painter& p, ImFont* font, float x, float y, int anchor, std::string_view text,
                         float size, float spacing, uint32_t colour) {
  const float w = spaced_text_width(font, text, size, spacing);
  float left = x;
  if (anchor == 1) left = x - w * 0.5f;
  if (anchor == 2) left = x - w;
  const float top = y - size * 0.5f;
  const uint32_t col = straight_alpha(colour);
  float pen = left;
  each_spaced_char(font, text, size, spacing, [&](unsigned int c, float advance) {
    // A space has nothing to draw but still moves the pen.
    if (c != ' ') font->RenderChar(p.list(), size, ImVec2(pen, top), col, static_cast<ImWchar>(c));
    pen += advance;
  });
  return ImVec4(left, top, left + w, top + size);
}

void paint_text_cut(Painter& p, ImFont* font, ImVec2 min, ImVec2 max, std::string_view text, float size,
                    uint32_t colour, int anchor) {
  text = single_line(text);  // measured as it is drawn
  // At least one pixel, so an empty or inverted box still gives the fit a positive width.
  const float room = std::max(max.x - min.x, 1.0f);
  const float cy = (min.y + max.y) * 0.5f;
  const auto width = [&](std::string_view s) {
    return font->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
  };
  const auto place = [&](std::string_view s) {
    const Align a = anchor == 1 ? Align::Center : anchor == 2 ? Align::Right : Align::Left;
    const float x = anchor == 1 ? (min.x + max.x) * 0.5f : anchor == 2 ? max.x : min.x;
    p.text(font, size, x, cy, a, colour, s);
  };
  // Counts the bytes of text to keep; the full size means it fits and no ellipsis is added.
  const size_t n = ellipsis_fit(text, room, width);
  if (n == text.size()) {
    place(text);
    return;
  }
  // Kept between calls so that a warm frame allocates nothing.
  thread_local std::string cut;
  cut.assign(text.substr(0, n));
  cut += kEllipsis;
  place(cut);
}

namespace {

// The backdrop of the frame being drawn: its layers (the backdrop's behind everything else) and the
// parts of the window the cards drawn so far cover with opaque colour.
struct BackdropFrame {
  // Null while no backdrop is open; yorl_note_opaque and yorl_backdrop_end do nothing for a list
  // that is not this one.
  ImDrawList* list = nullptr;
  ImDrawListSplitter layers;
  ImVec4 clip;
  std::vector<ImVec4> hidden;
  // This and the vectors below are working space for uncovered, kept between frames for their
  // capacity.
  std::vector<float> ys;
  std::vector<ImVec4> spans, pieces;
};

// One record per thread, so a backdrop must be closed before another is opened on the same thread.
BackdropFrame& backdrop_frame() {
  thread_local BackdropFrame f;
  return f;
}

}  // namespace

void yorl_note_opaque(ImDrawList* list, ImVec4 r, float radius) {
  BackdropFrame& f = backdrop_frame();
  // The part whose pixels are the card's own fill whatever lies under it, in whole pixels: the
  // anti-aliased rim and the corners' arcs stay out with a pixel to spare.
  if (f.list != list) return;
  // The inset clears the corner arc at 45 degrees, taken a pixel smaller for its soft edge. A
  // radius of 8 gives 8 - 7 / 1.414 = 3.05, rounded up to 4, plus 1 = 5.
  const float in = std::ceil(radius - (radius - 1.0f) / std::numbers::sqrt2_v<float>) + 1.0f;
  const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
  // Rounds inwards on all sides and stays inside the current clip, since what is clipped away of a
  // card hides nothing.
  const ImVec4 h(std::ceil(std::max(r.x + in, c0.x)), std::ceil(std::max(r.y + in, c0.y)),
                 std::floor(std::min(r.z - in, c1.x)), std::floor(std::min(r.w - in, c1.y)));
  if (h.z > h.x && h.w > h.y) f.hidden.push_back(h);
}

namespace {

// The rectangles of `area` no hidden rectangle covers: in bands between the hidden rectangles' tops and
// bottoms, each band's gaps, a gap joined to the same gap of the band above.
void uncovered(BackdropFrame& f, ImVec4 area) {
  // For an area of 0..100 both ways and one hidden rectangle at x 20..60, y 30..50, the bands are
  // 0..30, 30..50 and 50..100. They give four pieces: the full top, the left and right gaps of the
  // middle band, and the full bottom.
  f.ys.clear();
  f.ys.push_back(area.y);
  f.ys.push_back(area.w);
  for (const ImVec4& h : f.hidden) {
    // A rectangle outside the area collapses onto its edge, and the duplicate is removed below.
    f.ys.push_back(std::clamp(h.y, area.y, area.w));
    f.ys.push_back(std::clamp(h.w, area.y, area.w));
  }
  std::sort(f.ys.begin(), f.ys.end());
  f.ys.erase(std::unique(f.ys.begin(), f.ys.end()), f.ys.end());
  f.pieces.clear();
  for (size_t b = 0; b + 1 < f.ys.size(); ++b) {
    const float y0 = f.ys[b], y1 = f.ys[b + 1];
    f.spans.clear();
    // Every hidden top and bottom within the area is a band edge, so a rectangle spans a band
    // wholly or not at all.
    for (const ImVec4& h : f.hidden)
      if (h.y <= y0 && h.w >= y1) f.spans.push_back(h);
    std::sort(f.spans.begin(), f.spans.end(), [](const ImVec4& a, const ImVec4& c) { return a.x < c.x; });
    float x = area.x;
    const auto gap = [&](float x0, float x1) {
      if (!(x1 > x0)) return;
      // Growing the piece above instead of adding one saves a clip and a gradient quad. Exact
      // comparison works because the edges are copied, not recomputed.
      for (ImVec4& p : f.pieces)
        if (p.w == y0 && p.x == x0 && p.z == x1) {
          p.w = y1;
          return;
        }
      f.pieces.emplace_back(x0, y0, x1, y1);
    };
    for (const ImVec4& h : f.spans) {
      gap(x, std::min(h.x, area.z));
      // The maximum handles overlapping cards: a narrow one inside a wide one must not move x back
      // to the left.
      x = std::max(x, h.z);
    }
    // With no card in the band, x is still the left edge and this is the whole band.
    gap(x, area.z);
  }
}

}  // namespace

void yorl_backdrop_begin(ImDrawList* list) {
  BackdropFrame& f = backdrop_frame();
  f.list = list;
  // The clip at opening bounds the gradient later, whatever clip is current at the close. The list
  // must already have one on its stack.
  f.clip = list->_ClipRectStack.back();
  f.hidden.clear();
  f.layers.Split(list, 2);
  // Everything drawn from here goes to the upper layer; the lower one stays free for the gradient,
  // which can only be cut once all cards are known.
  f.layers.SetCurrentChannel(list, 1);
}

void yorl_backdrop_end(ImDrawList* list, ImVec4 r, uint32_t top, uint32_t bottom) {
  BackdropFrame& f = backdrop_frame();
  if (f.list != list) return;
  f.layers.SetCurrentChannel(list, 0);
  const ImVec4 area(std::max(r.x, f.clip.x), std::max(r.y, f.clip.y), std::min(r.z, f.clip.z),
                    std::min(r.w, f.clip.w));
  uncovered(f, area);
  for (const ImVec4& p : f.pieces) {
    // A pixel more on every side: pieces overlap (the gradient is opaque, so twice is as once) and no
    // rounding of a scaled clip leaves a seam between them; what reaches under a card stays hidden.
    list->PushClipRect(ImVec2(std::max(p.x - 1.0f, area.x), std::max(p.y - 1.0f, area.y)),
                       ImVec2(std::min(p.z + 1.0f, area.z), std::min(p.w + 1.0f, area.w)), false);
    // Each piece draws the whole rectangle and lets the clip cut it, so the gradient runs on
    // unbroken from piece to piece.
    list->AddRectFilledMultiColor(ImVec2(r.x, r.y), ImVec2(r.z, r.w), straight_alpha(top),
                                  straight_alpha(top), straight_alpha(bottom), straight_alpha(bottom));
    list->PopClipRect();
  }
  // Until this merge the list is split in two, so each begin needs its end on the same list.
  f.layers.Merge(list);
  f.list = nullptr;
}

ImVec4 yorl_card(Painter& p, ImFont* font, ImVec4 r, std::string_view tag, std::string_view title,
                 uint32_t accent) {
  yorl_box(p, r, yc::kCard, yc::kLine, card::kRounding);
  // Noted under the clip the card was drawn with, which yorl_note_opaque reads from the list.
  yorl_note_opaque(p.list(), r, card::kRounding);
  // The half pixel puts the line's centre in the middle of the top pixel row.
  p.list()->AddLine(ImVec2(r.x + card::kTopLineInset, r.y + 0.5f),
                    ImVec2(r.z - card::kTopLineInset, r.y + 0.5f), straight_alpha(yorl_alpha(accent, 25)),
                    card::kTopLineWidth);
  float x = r.x + card::kTitleX;
  const float y = r.y + card::kTitleY;
  // The title follows the tag's measured right edge; without a tag it starts at the tag's place.
  if (!tag.empty())
    x = paint_spaced_text(p, font, x, y, 0, tag, kCaptionSize, card::kTagSpacing, yorl_alpha(accent, 216)).z +
        card::kTagGap;
  if (!title.empty()) paint_spaced_text(p, font, x, y, 0, title, kCaptionSize, kCaptionSpacing, yc::kDim);
  return ImVec4(r.x + card::kInnerSide, r.y + card::kInnerTop, r.z - card::kInnerSide,
                r.w - card::kInnerBottom);
}

void paint_outline(Painter& p, ImVec4 r) {
  stroke_rect_inside(p, ImVec2(r.x, r.y), ImVec2(r.z, r.w), yc::kLine, kOutlineRounding);
}

void paint_well(Painter& p, ImVec4 r) { yorl_box(p, r, yc::kWell, 0, kOutlineRounding); }

void paint_level_bar(Painter& p, ImVec4 r, float level, uint32_t colour) {
  p.fill_rect(ImVec2(r.x, r.y), ImVec2(r.z, r.w), yc::kWell, kLevelRounding);
  // A negative level shows by its size and NaN as empty: -0.4 in a bar 50 high fills 20 pixels
  // from the bottom.
  const float l = std::isnan(level) ? 0.0f : std::min(std::fabs(level), 1.0f);
  const float h = (r.w - r.y) * l;
  if (h > 0.5f) p.fill_rect(ImVec2(r.x, r.w - h), ImVec2(r.z, r.w), colour, kLevelRounding);
}

void paint_amount_bar(Painter& p, ImVec4 r, float amount, uint32_t colour, bool active, bool show_live,
                      float live) {
  const float h = r.w - r.y;
  const float radius = std::floor(std::clamp(h * 0.5f, 0.0f, 255.0f));
  p.fill_rect(ImVec2(r.x, r.y), ImVec2(r.z, r.w), yc::kWell, radius);
  const float cx = (r.x + r.z) * 0.5f, cy = (r.y + r.w) * 0.5f, half = (r.z - r.x) * 0.5f;
  const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, -1.0f, 1.0f);
  // The bar grows from its centre: at x 0..100 an amount of -0.5 ends at 25 and fills 25..50.
  const float end = cx + a * half;
  const uint32_t fill = active ? colour : yorl_alpha(colour, 191);
  p.fill_rect(ImVec2(std::min(cx, end), r.y + kAmountInset), ImVec2(std::max(cx, end), r.w - kAmountInset),
              fill, radius);
  if (h >= kThumbFrom) {
    const uint32_t thumb = active ? yc::kPale : yorl_toward(colour, yc::kPale, kThumbTint);
    p.list()->AddCircleFilled(ImVec2(end, cy), kThumbShare * h, straight_alpha(thumb));
  }
  // Drawn after the fill and the thumb, so the zero mark stays visible across both.
  p.fill_rect(ImVec2(cx - 0.5f, r.y - kZeroOverhang), ImVec2(cx + 0.5f, r.w + kZeroOverhang), yc::kDim);
  if (show_live) {
    const float l = std::isnan(live) ? 0.0f : std::clamp(live, -1.0f, 1.0f);
    p.list()->AddCircleFilled(ImVec2(cx + l * half, cy), kLiveDot, straight_alpha(yc::kPale));
  }
}

void paint_star(Painter& p, float cx, float cy, float radius, bool filled, uint32_t colour) {
  ImVec2 pts[10];
  for (int k = 0; k < 10; ++k) {
    // Starts at the top, since y grows downwards, and steps 36 degrees between outer and inner
    // points in turn.
    const float a = (-90.0f + 36.0f * static_cast<float>(k)) * kPi / 180.0f;
    const float rr = (k % 2 == 0) ? radius : kStarInner * radius;
    pts[k] = ImVec2(cx + rr * std::cos(a), cy + rr * std::sin(a));
  }
  ImDrawList* list = p.list();
  const uint32_t col = straight_alpha(colour);
  if (filled) {
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    // One centre and ten points make 11 vertices, ten triangles make 30 indices. The writes below
    // must match these counts exactly.
    list->PrimReserve(30, 11);
    // Read after the reserve, which may start a new vertex offset and so reset the current index,
    // and before the writes, which advance it.
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimWriteVtx(ImVec2(cx, cy), uv, col);
    for (const ImVec2& q : pts) list->PrimWriteVtx(q, uv, col);
    for (int k = 0; k < 10; ++k) {
      list->PrimWriteIdx(base);
      list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + k));
      // The remainder joins the last point to the first: at k = 9 the index is base + 1.
      list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + (k + 1) % 10));
    }
    return;
  }
  for (const ImVec2& q : pts) list->PathLineTo(q);
  // The path is stroked as open, so the first point is repeated to close the star.
  list->PathLineTo(pts[0]);
  list->PathStroke(col, 0, kStarLine);
}

void paint_curve_fill(ImDrawList* list, std::span<const ImVec2> points, float baseline, uint32_t top,
                      uint32_t bottom) {
  if (points.size() < 2) return;
  const ImVec2 uv = list->_Data->TexUvWhitePixel;
  const uint32_t ct = straight_alpha(top), cb = straight_alpha(bottom);
  const int n = static_cast<int>(points.size());
  // Each point gives two vertices and each gap two triangles: 5 points need 10 vertices and 24
  // indices.
  list->PrimReserve((n - 1) * 6, n * 2);
  const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (const ImVec2& q : points) {
    list->PrimWriteVtx(q, uv, ct);
    list->PrimWriteVtx(ImVec2(q.x, baseline), uv, cb);
  }
  for (int i = 0; i + 1 < n; ++i) {
    // Even vertices lie on the curve and odd ones on the baseline, so the next column starts two
    // further on.
    const auto a = static_cast<ImDrawIdx>(base + 2 * i);
    list->PrimWriteIdx(a);
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 3));
  }
}

void paint_polyline(ImDrawList* list, std::span<const ImVec2> points, uint32_t colour, float width) {
  if (points.size() < 2) return;
  const int n = static_cast<int>(points.size());
  // The wide, faint line goes first so that the sharp one lies on top of it.
  list->AddPolyline(points.data(), n, straight_alpha(yorl_alpha(colour, 17)), 0, width * kSoftWidth);
  list->AddPolyline(points.data(), n, straight_alpha(colour), 0, width);
}

// The position in the table is the unit's number, which yorl_fx_order_full looks up directly;
// moving a name renumbers its unit.
std::span<const std::string_view> yorl_fx_unit_names() {
  static constexpr std::string_view kNames[17] = {
      "dist",    "filter",    "chorus",  "phaser",    "flanger", "eq",   "comp", "delay", "reverb",
      "shimmer", "dimension", "shifter", "resonator", "gate",    "tape", "wah",  "pump"};
  return kNames;
}

// The given order comes first, then the units of full it lacks: order {2, 0} with full {0, 1, 2}
// gives chorus, dist, filter. Unit numbers must be below 17, as they index the names unchecked.
std::vector<std::string_view> yorl_fx_order_full(std::span<const uint8_t> order,
                                                 std::span<const uint8_t> full) {
  const auto names = yorl_fx_unit_names();
  std::vector<std::string_view> out;
  out.reserve(order.size() + full.size());
  for (uint8_t u : order) out.push_back(names[u]);
  for (uint8_t u : full)
    if (std::find(order.begin(), order.end(), u) == order.end()) out.push_back(names[u]);
  return out;
}

// Empty when no row drives the parameter. The first matching row sets the colour, later ones only
// add to the sums.
std::optional<ModSummary> yorl_mod_summary(const YorlLiveView& live, size_t row) {
  std::optional<ModSummary> s;
  for (const ModRow& m : live.rows) {
    // The source checks also keep the lookups in live.values below within range.
    if (m.dst != row || m.src >= kYorlSources || m.via >= kYorlSources) continue;
    if (!s) {
      s.emplace();
      s->colour = yorl_source_colour(m.src);
    }
    const auto a = static_cast<float>(m.amt);
    if (yorl_source_bipolar(m.src)) {
      // A bipolar source at 0.3 takes 0.3 from down and adds 0.3 to up; the sign of its amount
      // only matters for the live sum.
      s->down -= std::fabs(a);
      s->up += std::fabs(a);
    } else if (a > 0.0f) {
      s->up += a;
    } else {
      s->down += a;
    }
    // A via of 0 means no scaling; any other multiplies the contribution by that source's live
    // value.
    s->live += a * live.values[m.src] * (m.via != 0 ? live.values[m.via] : 1.0f);
  }
  return s;
}

// Turns the value into a 0..1 position on the unit's curve, adds the live sum there and turns it
// back. The row must be a valid index into the parameter table once modulation applies.
double yorl_modulated_value(const YorlLiveView& live, size_t row, double value) {
  const auto s = yorl_mod_summary(live, row);
  // Returns the value itself, untouched by the rounding of the trip through float.
  if (!s || !live.live || s->live == 0.0f) return value;
  const ParamSpec& spec = yorl_param_table()[row];
  const auto lo = static_cast<float>(spec.min), hi = static_cast<float>(spec.max);
  const auto v = static_cast<float>(value);
  // The logarithmic scale needs a minimum above zero, so a Hz row without one is treated as
  // linear.
  const bool hz = spec.unit == "Hz" && lo > 0.0f, ms = spec.unit == "ms";
  float n = 0.0f;
  // With a range of 20..20000, 200 Hz sits at 1/3; a live sum of 1/3 moves it to 2/3, which is 20
  // * 1000^(2/3) = 2000 Hz.
  if (hz)
    n = std::clamp(std::log(std::max(v, lo) / lo) / std::log(hi / lo), 0.0f, 1.0f);
  else if (ms)
    n = std::sqrt(std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f));
  else
    n = std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
  // Keeps the result within the parameter's range however large the sum is.
  const float m = std::clamp(n + s->live, 0.0f, 1.0f);
  if (hz) return lo * std::pow(hi / lo, m);
  // Undoes the square root above: in 0..1000 ms, 250 sits at 0.5, and a sum of 0.25 gives 0.75
  // squared, 562.5 ms.
  if (ms) return lo + (hi - lo) * m * m;
  return lo + (hi - lo) * m;
}

YorlHasher::YorlHasher()
    : v_{0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL, 0x7465646279746573ULL} {}

// Collects bytes into 8-byte words, lowest byte first, across calls. How the input is split does
// not matter, so "ab" then "c" hashes like "abc" and callers must add their own separators.
YorlHasher& YorlHasher::bytes(const void* data, size_t n) {
  const auto* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    tail_ |= static_cast<uint64_t>(b[i]) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      v_[3] ^= tail_;
      sip_round(v_);
      v_[0] ^= tail_;
      tail_ = 0;
    }
  }
  return *this;
}

// Works on a copy of the state, so more can be hashed afterwards and finish called again.
uint64_t YorlHasher::finish() const {
  uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  // At most seven bytes wait in the tail, which leaves the top byte for the length; it tells
  // inputs apart that differ only in trailing zeros.
  const uint64_t b = (static_cast<uint64_t>(length_ & 0xff) << 56) | tail_;
  v[3] ^= b;
  sip_round(v);
  v[0] ^= b;
  v[2] ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint64_t ui_id_index(std::string_view text, uint64_t index) {
  static_assert(std::endian::native == std::endian::little);
  YorlHasher h;
  // The byte 0xff never occurs in UTF-8, so it marks the end of the text and keeps it from running
  // into the index.
  h.bytes(text.data(), text.size()).u8(0xff).u64(index);
  return h.finish();
}

// Returned unfinished for more fields; adding u64(index) and finishing gives the same key as
// ui_id_index.
YorlHasher hash_str_fresh(std::string_view text) {
  YorlHasher h;
  h.bytes(text.data(), text.size()).u8(0xff);
  return h;
}

// Whole pixels only, so a shift from 10.0 to 10.4 keeps the key and the picture cached under it.
YorlHasher& hash_rect(YorlHasher& h, ImVec4 r) {
  return h.f32(std::round(r.x)).f32(std::round(r.y)).f32(std::round(r.z)).f32(std::round(r.w));
}

YorlHasher& hash_tag_i32(YorlHasher& h, int32_t value) { return h.u64(4).u32(static_cast<uint32_t>(value)); }

void yorl_draw_mesh(ImDrawList* target, const YorlMesh& mesh) {
  if (mesh.indices.empty()) return;
  const auto vc = static_cast<int>(mesh.vertices.size()), ic = static_cast<int>(mesh.indices.size());
  target->PrimReserve(ic, vc);
  // The mesh counts its vertices from 0, so each index is moved by the list's current one, read
  // after the reserve may have reset it.
  const unsigned int base = target->_VtxCurrentIdx;
  std::memcpy(target->_VtxWritePtr, mesh.vertices.data(), sizeof(ImDrawVert) * mesh.vertices.size());
  for (ImDrawIdx i : mesh.indices) *target->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
  target->_VtxWritePtr += vc;
  // The vertices were copied past ImGui's own writers, so the counters are advanced by hand;
  // otherwise the next shape's indices would point into this mesh.
  target->_VtxCurrentIdx += static_cast<unsigned int>(vc);
}

bool yorl_picture_texture(PanelContext& ctx, YorlPanelState& state, ImDrawList& target, uint64_t key,
                          ImVec4 rect, FunctionRef<void(ImDrawList&)> paint) {
  TextureHost* host = ctx.services.textures;
  // False means nothing was drawn and the caller has to paint another way.
  if (!host || !host->premultiplied_blend()) return false;
  if (!state.pictures) state.pictures = std::make_unique<PictureCache>();
  const uint64_t misses = state.pictures->misses();
  state.pictures->draw(target, host, key, rect, paint);
  // A miss counter that moved during draw shows that the picture had to be made.
  ++(state.pictures->misses() != misses ? state.preview_cache_misses : state.preview_cache_hits);
  return true;
}

// The slot names the place and content what it shows. When fresh comes back true the mesh is still
// the old or an empty one and the caller must fill it, as the next call with the same content
// counts as a hit. Use the reference before asking for another slot, which may clear the cache.
YorlMesh& yorl_picture_slot(YorlPanelState& state, uint64_t slot, uint64_t content, bool& fresh) {
  auto it = state.preview_cache.find(slot);
  if (it != state.preview_cache.end() && it->second.content_key == content) {
    ++state.preview_cache_hits;
    fresh = false;
    return it->second.mesh;
  }
  ++state.preview_cache_misses;
  // Only a new slot can trigger the clearing; changed content in a known slot reuses its entry.
  if (it == state.preview_cache.end() && state.preview_cache.size() > kPictureLimit)
    state.preview_cache.clear();
  YorlCachedPicture& entry = state.preview_cache[slot];
  entry.content_key = content;
  fresh = true;
  return entry.mesh;
}

// One list serves all pictures of the state and is wiped at each call, so store a recording before
// starting the next.
ImDrawList& yorl_picture_scratch(YorlPanelState& state) {
  if (!state.preview_scratch)
    state.preview_scratch = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  ImDrawList& l = *state.preview_scratch;
  l._ResetForNewFrame();
  l.PushClipRectFullScreen();
  // Shapes and glyphs both take their pixels from the font atlas, so one texture serves the whole
  // recording.
  l.PushTextureID(ImGui::GetIO().Fonts->TexID);
  return l;
}

// Keeps only vertices and indices. Clip rectangles and textures set while recording are lost, so a
// picture must not depend on either.
void yorl_picture_store(ImDrawList& scratch, YorlMesh& mesh) {
  mesh.vertices.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
  mesh.indices.clear();
  // Each command's indices are relative to its vertex offset; one mesh holds them all from 0.
  for (const ImDrawCmd& cmd : scratch.CmdBuffer)
    for (unsigned int i = 0; i < cmd.ElemCount; ++i)
      mesh.indices.push_back(
          static_cast<ImDrawIdx>(scratch.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] + cmd.VtxOffset));
  if (mesh.vertices.size() > 0xFFFF) mesh.indices.clear();  // too large for one 16-bit draw: drawn as nothing
}

}  // namespace vq
