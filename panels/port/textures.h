// Textures a panel may ask the editor window for: RGBA pictures uploaded on the editor thread into the
// window's GPU context, and pictures drawn once into a texture of their own. Every texture lives as long
// as that context unless released; a new context (the window was closed and opened again) has a new
// generation, and pictures are uploaded or drawn again.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace vq {

class TextureHost {
 public:
  virtual ~TextureHost() = default;
  // An RGBA picture (straight alpha, rows from the top) as a texture with linear filtering and clamped
  // edges; 0 when the context refuses it (a side past the GPU's largest). Editor thread, inside a frame.
  virtual uint64_t upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels) = 0;
  // Which context the textures belong to; changes when the window gets a new one. Editor thread.
  virtual uint64_t generation() const = 0;

  // Draws `list` (made in the frame's point coordinates, with the frame's font atlas) into a new texture
  // of width x height pixels whose top-left pixel is the point `origin` at the frame's framebuffer scale:
  // premultiplied alpha, transparent where nothing was drawn, nearest filtering, so shown at the same
  // place and size it matches drawing the list there. 0 when this host draws no pictures (window-less
  // frames) or the context refuses; the caller then draws the list itself. Editor thread, inside a frame.
  virtual uint64_t render_picture(const ImDrawList& /*list*/, ImVec2 /*origin*/, uint32_t /*width*/,
                                  uint32_t /*height*/) {
    return 0;
  }
  // Deletes a texture this host made (0 and unknown names are ignored). Editor thread.
  virtual void release(uint64_t /*texture*/) {}
  // A draw-list callback that makes what follows it blend as premultiplied alpha, until an
  // ImDrawCallback_ResetRenderState; null where pictures are not drawn. Editor thread.
  virtual ImDrawCallback premultiplied_blend() const { return nullptr; }
};

}  // namespace vq
