// Panel pictures: decoding and the per-layout texture cache.
#include "panels/layout/panel_images.h"

#include <string>

namespace vq {

Result<RgbaImage> decode_panel_png(std::span<const uint8_t> bytes) {
  if (image_format_of(bytes) != ImageFormat::Png) return fail("not a PNG picture");
  return image_decode_checked(bytes, kPanelImageMaxWidth, kPanelImageMaxHeight);
}

std::optional<PanelTexture> panel_texture(PanelLayout& layout, TextureHost* host, std::string_view name) {
  if (!host) return std::nullopt;
  const uint64_t generation = host->generation();
  auto known = layout.textures.find(name);
  if (known != layout.textures.end()) {
    // A picture that failed stays failed; one made in a context that has gone is uploaded again.
    if (!known->second || known->second->generation == generation) return known->second;
  }
  std::optional<PanelTexture> made;
  if (const auto bytes = layout.image_bytes.find(name); bytes != layout.image_bytes.end()) {
    if (Result<RgbaImage> image = decode_panel_png(bytes->second)) {
      const uint64_t id = host->upload_rgba(image->width, image->height, image->pixels.data());
      if (id != 0)
        made = PanelTexture{id, image->width, image->height, "vlq-panel-" + std::string(name), generation};
    }
  }
  if (known != layout.textures.end()) {
    known->second = made;
  } else {
    layout.textures.emplace(std::string(name), made);
  }
  return made;
}

}  // namespace vq
