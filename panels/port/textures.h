// Textures a panel may ask the editor window for: RGBA pictures uploaded on the editor thread into the
// window's GPU context. Every texture lives as long as that context; a new context (the window was
// closed and opened again) has a new generation, and pictures are uploaded again.
#pragma once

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
};

}  // namespace vq
