// Theme colours and shared drawing helpers.
#include "panels/theme/colour.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "panels/draw/fonts.h"
#include "panels/theme/theme_style.h"

namespace vq {

namespace {

// Answers -1 for a character that is not a hex digit, so callers test the sign before combining
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rounds before clamping, so overshoot from interpolation saturates at 0 or 255 instead of
// wrapping in the cast.
uint8_t channel(float v) {
  const float r = std::round(v);  // halves away from zero
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

float ch(uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFF); }

// Only the three low bytes pass through f; the input alpha is dropped. f is a plain function
// pointer, so a lambda given here cannot capture, and k is handed through instead.
uint32_t per_channel(uint32_t c, float (*f)(float, float), float k) {
  return rgb_word(channel(f(ch(c, 0), k)), channel(f(ch(c, 8), k)), channel(f(ch(c, 16), k)));
}

// k is the alpha, 0 to 255. The shifts divide by 255 with rounding and no division: channel 200 at
// k 128 gives v = 25600, then (25600 + 100 + 128) >> 8 = 100.
uint32_t premultiply(uint32_t c, uint32_t k) {
  uint32_t out = k << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = ((c >> shift) & 0xFF) * k;
    out |= (((v + ((v + 128) >> 8) + 128) >> 8) & 0xFF) << shift;
  }
  return out;
}

}  // namespace

uint32_t parse_theme_colour(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Six characters are guaranteed from here on, so the loop's indices 0 to 5 stay in range. A
  // short form such as "#abc" gets the default.
  if (text.size() < 6) return theme::kThemeDefault;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return theme::kThemeDefault;
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgb_word(v[0], v[1], v[2]);
}

// A t outside 0..1 extrapolates until the channel clamp stops it. From 10 to 20 at 0.25 is 12.5,
// stored as 13.
uint32_t lerp_color(uint32_t a, uint32_t b, float t) {
  return rgb_word(channel(ch(a, 0) + (ch(b, 0) - ch(a, 0)) * t),
                  channel(ch(a, 8) + (ch(b, 8) - ch(a, 8)) * t),
                  channel(ch(a, 16) + (ch(b, 16) - ch(a, 16)) * t));
}

uint32_t lift_color(uint32_t c, float k) {
  return per_channel(
      c, [](float v, float kk) { return v + (255.0f - v) * kk; }, k);
}

uint32_t darken_color(uint32_t c, float k) {
  return per_channel(
      c, [](float v, float kk) { return v - v * kk; }, k);
}

uint32_t with_alpha(uint32_t c, float t) {
  const float a = std::clamp(255.0f * t, 0.0f, 255.0f);
  // The clamp lets NaN through, and converting NaN to an integer is undefined, so it becomes 0
  // first. The cast truncates: t = 0.5 gives 127.
  const uint32_t k = std::isnan(a) ? 0u : static_cast<uint32_t>(a);
  if (k == 0) return 0;
  if (k == 255) return (c & 0x00FFFFFFu) | 0xFF000000u;
  return premultiply(c, k);
}

std::vector<ImVec2> arc_points(float cx, float cy, float r, float a0, float a1) {
  // A quarter turn is 1.571 / 0.07 = 22.4, so 23 segments and 24 points. The absolute value lets
  // an arc run backwards, with a1 below a0.
  const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / theme_style::arc::kStep)));
  std::vector<ImVec2> pts;
  pts.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    // Each angle comes from the index rather than a running sum, so rounding errors do not build
    // up along the arc.
    const float a = a0 + static_cast<float>(i) * (a1 - a0) / static_cast<float>(n);
    pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return pts;
}

ImVec4 paint_caption(Painter& p, const EditorFonts& fonts, ImVec2 at, int anchor, std::string_view text,
                     uint32_t colour) {
  // The label font is baked with the caption's 0.9 pt letter spacing.
  ImFont* font = fonts.label ? fonts.label : ImGui::GetFont();
  const Align a = anchor == 0 ? Align::Left : anchor == 1 ? Align::Center : Align::Right;
  return p.text(font, theme_style::caption::kSize, at.x, at.y, a, colour, text);
}

void stroke_rect_inside(Painter& p, ImVec2 min, ImVec2 max, uint32_t colour, float rounding, float width) {
  // The stroke is centred on its path, so the corners move in by half the width to keep it inside
  // the rectangle.
  const float h = width * 0.5f;
  p.list()->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), straight_alpha(colour),
                    rounding, 0, width);
}

void scope_frame(Painter& p, ImVec2 min, ImVec2 max) {
  using namespace theme_style::scope;
  stroke_rect_inside(p, min, max, kInner, kInnerRounding);
  // The outer outline lies one point beyond min and max, so the caller's clip rectangle needs that
  // much room around the graph.
  stroke_rect_inside(p, ImVec2(min.x - kOuterOver, min.y - kOuterOver),
                     ImVec2(max.x + kOuterOver, max.y + kOuterOver), kOuter, kOuterRounding);
}

namespace {

ImFont* caption_font(const EditorFonts& fonts) { return fonts.label ? fonts.label : ImGui::GetFont(); }

}  // namespace

float text_width(std::string_view text, ImFont* font, float size) {
  if (font == nullptr) font = ImGui::GetFont();
  // The huge width limit and zero wrap width keep the text on one line. The end pointer is passed
  // because a string_view need not be null-terminated.
  return font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

// With x = 100, x_max = 200 and widths 40, 30, 30, x moves to 152, then 194; the third would reach
// 224, so two entries fit and no hint.
LegendFit legend_fit(float x, float x_max, std::span<const float> entry_widths, float hint_width) {
  LegendFit fit{0, false};
  for (float w : entry_widths) {
    if (x + w > x_max) return fit;  // a cut-off row shows no hint either
    x += w + theme_style::legend::kEntryGap;
    ++fit.entries;
  }
  // A negative width means there is no hint. x already includes the gap after the last entry.
  fit.hint = hint_width >= 0.0f && x + hint_width <= x_max;
  return fit;
}

void legend_row(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view title,
                std::span<const LegendEntry> entries, std::string_view hint, uint32_t hint_colour) {
  using namespace theme_style::legend;
  const float y = min.y + kMiddle;
  const float x_max = max.x - kInset;
  const ImVec4 t = paint_caption(p, fonts, ImVec2(min.x + kInset, y), 0, title, theme::kCaption);
  ImFont* font = caption_font(fonts);
  ImFont* mono = mono_font(fonts, kHintSize);
  // A legend holds a few entries: measured on the stack, so a frame allocates nothing here.
  std::array<float, 16> widths{};
  const size_t n = std::min(entries.size(), widths.size());
  // Measured with the font and size paint_caption draws with; kEntrySize must stay equal to the
  // caption size or the fit goes wrong.
  for (size_t i = 0; i < n; ++i) widths[i] = text_width(entries[i].text, font, kEntrySize);
  float x = t.z + kTitleGap;
  const LegendFit fit = legend_fit(x, x_max, std::span<const float>(widths.data(), n),
                                   hint.empty() ? -1.0f : text_width(hint, mono, kHintSize));
  for (size_t i = 0; i < fit.entries; ++i)
    x = paint_caption(p, fonts, ImVec2(x, y), 0, entries[i].text, entries[i].colour).z + kEntryGap;
  if (fit.hint) p.text(mono, kHintSize, x_max, y, Align::Right, hint_colour, hint);
}

void list_scroll(ImVec2 min, ImVec2 max, float content_height, float& offset) {
  // IsMouseHoveringRect clips the rectangle to the window's clip rectangle: only the visible part counts.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      ImGui::IsMouseHoveringRect(min, max))
    offset -= ImGui::GetIO().MouseWheel * kListScrollPerNotch;
  // Content shorter than the view gives limit 0, which also keeps the clamp's bounds in order. The
  // clamp runs without hovering too, so a list that shrinks pulls its offset back.
  const float limit = std::max(content_height - (max.y - min.y), 0.0f);
  offset = std::isnan(offset) ? 0.0f : std::clamp(offset, 0.0f, limit);
}

namespace {

// b must be 1 to 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Streaming SipHash: bytes are gathered into little-endian words, compressed eight at a time.
class SipState {
 public:
  SipState(uint64_t k0, uint64_t k1, int c, int d)
      : v0_(k0 ^ 0x736f6d6570736575ull),
        v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull),
        v3_(k1 ^ 0x7465646279746573ull),
        c_(c),
        d_(d) {}

  // The byte's place follows from the count so far, giving the same words on a host of either byte
  // order. Clearing the tail matters because bytes are ORed in.
  void write(uint8_t b) {
    tail_ |= static_cast<uint64_t>(b) << (8 * (len_ & 7));
    if ((++len_ & 7) == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
  // At most seven bytes are pending, so the top byte is free for the length modulo 256. This
  // changes the state: call it once, after the last write.
  uint64_t finish() {
    compress(tail_ | (static_cast<uint64_t>(len_ & 0xFF) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < d_; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13) ^ v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17) ^ v2_;
    v2_ = rotl(v2_, 32);
  }
  // The word enters v3 before the rounds and v0 after them; swapping the two changes every hash.
  void compress(uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < c_; ++i) round();
    v0_ ^= m;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;
  uint64_t len_ = 0;
  int c_, d_;
};

}  // namespace

uint64_t siphash(std::span<const uint8_t> bytes, uint64_t k0, uint64_t k1, int c_rounds, int d_rounds) {
  SipState s(k0, k1, c_rounds, d_rounds);
  for (uint8_t b : bytes) s.write(b);
  return s.finish();
}

uint64_t hash_label(std::string_view text, uint8_t tag) {
  SipState s(0, 0, 1, 3);
  for (char c : text) s.write(static_cast<uint8_t>(c));
  // 0xFF never occurs in valid UTF-8, so it marks where the text ends and the tag begins.
  s.write(0xFF);
  s.write(tag);
  return s.finish();
}

}  // namespace vq
