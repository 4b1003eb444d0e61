// RGBA textures in the current GL context: upload with linear filtering and clamped edges, no mipmaps,
// and deletion. Call with the editor's context current; no GL type in this header.
#pragma once

#include <cstdint>

namespace vq {

// The texture name, or 0 when a side is 0 or past the context's largest texture side. Main thread.
uint32_t gl_texture_upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels);
// Deletes a texture made by the upload or by a render target (0 is ignored). Main thread.
void gl_texture_delete(uint32_t texture);

// A texture to draw into: while it lives, drawing goes to a new RGBA texture of width x height cleared
// to transparent, with nearest filtering and clamped edges; the framebuffer, clear colour, viewport and
// scissor test in use before are put back when it ends. Main thread, with the context current.
class GlRenderTarget {
 public:
  GlRenderTarget(uint32_t width, uint32_t height);
  ~GlRenderTarget();
  GlRenderTarget(const GlRenderTarget&) = delete;
  GlRenderTarget& operator=(const GlRenderTarget&) = delete;
  // False when the context refused the texture or the framebuffer (nothing is drawn into it then).
  bool ready() const { return texture_ != 0; }
  // Ends drawing and hands over the texture (0 when not ready); the target then owns nothing.
  uint32_t finish();

 private:
  void restore();
  uint32_t texture_ = 0;
  uint32_t framebuffer_ = 0;
  int32_t previous_framebuffer_ = 0;
  float previous_clear_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t previous_viewport_[4] = {0, 0, 0, 0};
  bool previous_scissor_ = false;
  bool restored_ = false;
};

// Blending for premultiplied colours (one, one minus source alpha) on colour and alpha. Main thread.
void gl_blend_premultiplied();

}  // namespace vq
