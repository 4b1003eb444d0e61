// The editor's GPU textures.
#include "clap-plugins/gui/textures.h"

#include <atomic>

#include "platform/gl_texture.h"

namespace vq {

namespace {
std::atomic<uint64_t> g_generations{0};
}  // namespace

EditorTextures::EditorTextures() : generation_(g_generations.fetch_add(1, std::memory_order_relaxed) + 1) {}

uint64_t EditorTextures::upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels) {
  const uint32_t name = gl_texture_upload_rgba(width, height, pixels);
  if (name != 0) made_.push_back(name);
  return name;
}

void EditorTextures::release_all() {
  for (uint32_t t : made_) gl_texture_delete(t);
  made_.clear();
}

}  // namespace vq
