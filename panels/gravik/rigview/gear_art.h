// The rig view's gear pictures: the built-in table of 31 WebP files, their textures in one editor window
// (decoded and uploaded on first use, once per GPU context), their proportions read from the file header
// without decoding, and painting them stretched over a rectangle or cut to cover it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panels/draw/painter.h"
#include "panels/port/textures.h"

namespace vq {

// One built-in picture: its id and the bytes of its WebP file (static, never freed).
struct GearPicture {
  std::string_view id;
  std::string_view (*bytes)();
};
// The 31 rows, sorted by id byte for byte. Any thread.
std::span<const GearPicture> gear_pictures();

// A picture as a texture of the window's context.
struct GearTexture {
  uint64_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A picture cache. A picture id is looked up in the table once; a known picture is decoded and uploaded at
// most once per GPU context (and dropped from memory once uploaded). An id that is not in the table, or a
// file that does not decode, is remembered as missing. Editor thread.
class GearArt {
 public:
  // The texture of a picture, made on its first use in the host's context; none for a missing picture,
  // without a host (no window), or when the GPU refuses the upload. Editor thread; allocates on a miss.
  std::optional<GearTexture> texture(TextureHost* host, std::string_view id);
  // Width over height (the height taken as at least 1) from the file's header; 1 for a missing picture.
  // Editor thread; reads no pixels.
  float aspect(std::string_view id);
  // How many times the table was searched (once per id asked for). Editor thread.
  size_t table_searches() const { return searches_; }

 private:
  struct Entry {
    std::string id;
    const GearPicture* picture = nullptr;  // none: not in the table or not a readable picture
    uint32_t width = 0, height = 0;
    uint64_t texture = 0;
    uint64_t generation = 0;  // the context the texture (or its refusal) belongs to; 0 never tried
  };
  Entry& entry(std::string_view id);
  std::vector<Entry> entries_;
  size_t searches_ = 0;
};

// The cache of the current toolkit context (one per editor window), kept in the toolkit's per-context
// memory and let go of with the context, so a new window decodes again. Editor thread, inside a frame.
GearArt& gear_art_cache();
// The current window's texture and proportions of a picture (GearArt::texture and GearArt::aspect).
std::optional<GearTexture> gear_art(TextureHost* host, std::string_view id);
float gear_art_aspect(std::string_view id);

// Texture coordinates that cut a picture of aspect `aspect` to cover a w x h rectangle without
// distortion, equally on both sides (the height taken as at least 1). Any thread.
struct CoverUv {
  ImVec2 uv0, uv1;
};
CoverUv gear_cover_uv(float aspect, float w, float h);

inline constexpr uint32_t kGearPlaceholder = rgb_word(42, 47, 55);

// The picture stretched over the rectangle, multiplied by the tint (a colour word, premultiplied when
// translucent); a missing picture paints a box in kGearPlaceholder with corner radius 4. Editor thread.
// Editor thread, inside a frame.
void draw_gear_art(Painter& p, TextureHost* host, std::string_view id, ImVec2 min, ImVec2 max,
                   uint32_t tint = 0xffffffffu);
// The picture cut to cover the rectangle (gear_cover_uv), tinted; nothing for a missing picture.
void draw_gear_art_cover(Painter& p, TextureHost* host, std::string_view id, ImVec2 min, ImVec2 max,
                         uint32_t tint = 0xffffffffu);

}  // namespace vq
