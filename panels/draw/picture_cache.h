// Dense drawing that changes seldom (curves, wavetable pictures, knob bodies) drawn once into a texture
// and shown as one quad afterwards: a software renderer pays per triangle, and these pictures are most
// of a dense page's triangles. Without a host that draws pictures (window-less frames), or when one
// refuses, the drawing goes straight into the frame as before.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <unordered_map>

#include "engine/util/function_ref.h"
#include "panels/port/textures.h"

namespace vq {

class PictureCache {
 public:
  PictureCache() = default;
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache();

  // Shows the picture `key` over `rect` (points: x0, y0, x1, y1) in `out`. `key` must name everything the
  // drawing depends on; the rectangle's size and the display scale are added here. A key not held (or
  // held at another size) is drawn by `draw` into a scratch list clipped to `rect` and then rendered
  // by the host; unused pictures are released after a while. Editor thread, inside a frame.
  void draw(ImDrawList& out, TextureHost* host, uint64_t key, ImVec4 rect,
            FunctionRef<void(ImDrawList&)> draw);

  // The texture draw() would show in `out` for `key` over `rect` (made by `draw` when not held) and the
  // corners, in points, that it covers; null where draw() would paint straight into the frame. The caller
  // draws it itself, blended as premultiplied alpha (the host's premultiplied_blend), with uv (0, 1) at
  // p0 and (1, 0) at p1. Editor thread, inside a frame.
  ImTextureID texture(const ImDrawList& out, TextureHost* host, uint64_t key, ImVec4 rect,
                      FunctionRef<void(ImDrawList&)> draw, ImVec2& p0, ImVec2& p1);

  // Releases every texture (the host's context must still be the one they were made in).
  void clear(TextureHost* host);
  // Releases the one picture `key` held at `rect`'s size, if any: for a caller that knows it will not be
  // shown again. Editor thread, inside a frame.
  void release(TextureHost* host, uint64_t key, ImVec4 rect);
  size_t size() const { return entries_.size(); }
  uint64_t misses() const { return misses_; }

  // Pictures kept; past this the least recently shown go first.
  static constexpr size_t kLimit = 256;

 private:
  struct Entry {
    uint64_t texture = 0;
    int last_frame = 0;
  };
  // Releases the pictures unshown for a while and, with `make_room` at the limit, the least recently shown.
  void evict(TextureHost* host, bool make_room);
  // Where a picture of `rect` goes: the key with the whole-pixel size and the display scale, the corners
  // on whole pixels and the size in pixels. False where no picture can be made of it.
  struct Place {
    uint64_t full;
    ImVec2 p0, p1;
    uint32_t width, height;
  };
  static bool place(uint64_t key, ImVec4 rect, Place& out);

  std::unordered_map<uint64_t, Entry> entries_;
  TextureHost* host_ = nullptr;
  uint64_t generation_ = 0;
  uint64_t misses_ = 0;
  int swept_frame_ = 0;
  ImDrawList* scratch_ = nullptr;
};

}  // namespace vq
