// RGBA textures in the current GL context: upload with linear filtering and clamped edges, no mipmaps,
// and deletion. Call with the editor's context current; no GL type in this header.
#pragma once

#include <cstdint>

namespace vq {

// The texture name, or 0 when a side is 0 or past the context's largest texture side. Main thread.
uint32_t gl_texture_upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels);
// Deletes a texture made by the upload (0 is ignored). Main thread.
void gl_texture_delete(uint32_t texture);

}  // namespace vq
