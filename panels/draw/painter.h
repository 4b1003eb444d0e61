// Drawing with the system's colour words (red in the low byte). Colours with an alpha below 255 are
// given premultiplied; the GPU backend blends straight alpha, so every colour passes through here.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq {

inline constexpr uint32_t rgb_word(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(a) << 24);
}
// #rrggbb as an opaque colour word.
inline constexpr uint32_t hex_word(uint32_t hex) {
  return rgb_word(static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex));
}

// A premultiplied colour word as the straight-alpha word the renderer blends: each channel divided by
// alpha (rounded, at most 255); alpha 0 gives transparent black. Any thread.
inline constexpr uint32_t straight_alpha(uint32_t premultiplied) {
  const uint32_t a = premultiplied >> 24;
  if (a == 255) return premultiplied;
  if (a == 0) return 0;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (premultiplied >> shift) & 0xFF;
    uint32_t s = (c * 255 + a / 2) / a;
    if (s > 255) s = 255;
    out |= s << shift;
  }
  return out;
}

enum class Align : uint8_t { Left, Center, Right };

// A text drawn on one line. Names come from files and users and may hold a newline or another control
// character (U+0000..U+001F, U+007F), which the font code would break the line on, skip or widen; each
// shows as U+FFFD instead (the font's stand-in glyph where it lacks that one). Answers `s` itself when
// it holds none, else a view of one buffer per thread that the next such call overwrites. Editor thread.
inline std::string_view single_line(std::string_view s) {
  const auto control = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  };
  if (std::none_of(s.begin(), s.end(), control)) return s;
  thread_local std::string shown;
  shown.clear();
  for (const char c : s) {
    if (control(c))
      shown += "\xEF\xBF\xBD";
    else
      shown += c;
  }
  return shown;
}

// A thin wrapper over one draw list: every colour is premultiplied on the way in.
class Painter {
 public:
  explicit Painter(ImDrawList* list) : list_(list) {}
  ImDrawList* list() const { return list_; }

  void fill_rect(ImVec2 min, ImVec2 max, uint32_t colour, float rounding = 0.0f) {
    list_->AddRectFilled(min, max, straight_alpha(colour), rounding);
  }
  // A horizontal line of whole pixels covering [y - w/2, y + w/2].
  void hline(float x0, float x1, float y, float width, uint32_t colour) {
    list_->AddRectFilled(ImVec2(x0, y - width * 0.5f), ImVec2(x1, y + width * 0.5f), straight_alpha(colour));
  }
  // Text anchored at (x, y): aligned horizontally, centred vertically. Answers its rectangle.
  ImVec4 text(ImFont* font, float size, float x, float y, Align align, uint32_t colour, std::string_view s) {
    s = single_line(s);
    const ImVec2 ext = font->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size());
    float left = x;
    if (align == Align::Center) left = x - ext.x * 0.5f;
    if (align == Align::Right) left = x - ext.x;
    const float top = y - ext.y * 0.5f;
    list_->AddText(font, size, ImVec2(left, top), straight_alpha(colour), s.data(), s.data() + s.size());
    return ImVec4(left, top, left + ext.x, top + ext.y);
  }
  // Text as above with `spacing` points added between its letters (on top of any the font was baked with).
  ImVec4 spaced_text(ImFont* font, float size, float x, float y, Align align, uint32_t colour,
                     std::string_view s, float spacing) {
    s = single_line(s);
    const float scale = size / font->FontSize;
    float width = 0.0f;
    int letters = 0;
    for_each_char(s, [&](ImWchar c) {
      width += font->GetCharAdvance(c) * scale;
      ++letters;
    });
    if (letters > 1) width += spacing * static_cast<float>(letters - 1);
    float left = x;
    if (align == Align::Center) left = x - width * 0.5f;
    if (align == Align::Right) left = x - width;
    const float top = y - size * 0.5f;
    const ImU32 col = straight_alpha(colour);
    // Snapped to the pixel once at the start, as AddText does; then the spacing stays exact.
    const float x0 = static_cast<float>(static_cast<int>(left)),
                y0 = static_cast<float>(static_cast<int>(top));
    float pen = x0;
    for_each_char(s, [&](ImWchar c) {
      if (const ImFontGlyph* g = font->FindGlyph(c); g != nullptr && g->Visible) {
        list_->PrimReserve(6, 4);
        list_->PrimRectUV(ImVec2(pen + g->X0 * scale, y0 + g->Y0 * scale),
                          ImVec2(pen + g->X1 * scale, y0 + g->Y1 * scale), ImVec2(g->U0, g->V0),
                          ImVec2(g->U1, g->V1), col);
      }
      pen += font->GetCharAdvance(c) * scale + spacing;
    });
    return ImVec4(left, top, left + width, top + size);
  }

 private:
  template <class F>
  static void for_each_char(std::string_view s, F&& f) {
    for (size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (i + n > s.size()) return;
      uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
      i += n;
      // Outside the 16-bit range the font holds no glyph: the replacement character stands in.
      f(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD));
    }
  }

 public:
 private:
  ImDrawList* list_;
};

}  // namespace vq
