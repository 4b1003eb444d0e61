// Theme colours and shared drawing helpers.
#include "panels/theme/colour.h"

#include <algorithm>
#include <cmath>

#include "clap-plugins/gui/fonts.h"

namespace vq {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t channel(float v) {
  const float r = std::round(v);  // halves away from zero
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

float ch(uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFF); }

uint32_t per_channel(uint32_t c, float (*f)(float, float), float k) {
  return rgb_word(channel(f(ch(c, 0), k)), channel(f(ch(c, 8), k)), channel(f(ch(c, 16), k)));
}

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
  if (text.size() < 6) return theme::kThemeDefault;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return theme::kThemeDefault;
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgb_word(v[0], v[1], v[2]);
}

uint32_t lerp_color(uint32_t a, uint32_t b, float t) {
  return rgb_word(channel(ch(a, 0) + (ch(b, 0) - ch(a, 0)) * t), channel(ch(a, 8) + (ch(b, 8) - ch(a, 8)) * t),
                  channel(ch(a, 16) + (ch(b, 16) - ch(a, 16)) * t));
}

uint32_t lift_color(uint32_t c, float k) {
  return per_channel(c, [](float v, float kk) { return v + (255.0f - v) * kk; }, k);
}

uint32_t darken_color(uint32_t c, float k) {
  return per_channel(c, [](float v, float kk) { return v - v * kk; }, k);
}

uint32_t with_alpha(uint32_t c, float t) {
  const float a = std::clamp(255.0f * t, 0.0f, 255.0f);
  const uint32_t k = std::isnan(a) ? 0u : static_cast<uint32_t>(a);
  if (k == 0) return 0;
  if (k == 255) return (c & 0x00FFFFFFu) | 0xFF000000u;
  return premultiply(c, k);
}

std::vector<ImVec2> arc_points(float cx, float cy, float r, float a0, float a1) {
  const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / 0.07f)));
  std::vector<ImVec2> pts;
  pts.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float a = a0 + static_cast<float>(i) * (a1 - a0) / static_cast<float>(n);
    pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return pts;
}

ImVec4 paint_caption(Painter& p, const EditorFonts& fonts, ImVec2 at, int anchor, std::string_view text,
                     uint32_t colour) {
  ImFont* font = fonts.label ? fonts.label : ImGui::GetFont();
  const Align a = anchor == 0 ? Align::Left : anchor == 1 ? Align::Center : Align::Right;
  return p.text(font, 9.5f, at.x, at.y, a, colour, text);
}

void stroke_rect_inside(Painter& p, ImVec2 min, ImVec2 max, uint32_t colour, float rounding, float width) {
  const float h = width * 0.5f;
  p.list()->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), straight_alpha(colour), rounding, 0,
                    width);
}

void scope_frame(Painter& p, ImVec2 min, ImVec2 max) {
  stroke_rect_inside(p, min, max, 0xff0c0b0a, 4.0f);
  stroke_rect_inside(p, ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1), 0xff2e2926, 5.0f);
}

}  // namespace vq
