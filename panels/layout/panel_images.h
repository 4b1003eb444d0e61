// The pictures of a panel layout as textures: a PNG of the layout's image table decoded once per name
// and uploaded through the editor's texture host; missing and broken pictures give no texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "panels/draw/picture.h"
#include "panels/layout/panel_layout.h"
#include "panels/port/textures.h"

namespace vq {

// The sides a panel picture may have: filmstrips stack up to 64 frames of the widest picture.
inline constexpr uint32_t kPanelImageMaxWidth = 4096;
inline constexpr uint32_t kPanelImageMaxHeight = 64 * 4096;

// A panel picture: PNG only, within the sides above, as 8-bit RGBA; else why not. Any thread; allocates.
Result<RgbaImage> decode_panel_png(std::span<const uint8_t> bytes);

// The texture of an image name, made on the first request in the host's context and kept in the
// layout's `textures`; none for a name the table lacks, a picture that does not decode or a refused
// upload (remembered, never retried), and none without a host. Editor thread, inside a frame.
std::optional<PanelTexture> panel_texture(PanelLayout& layout, TextureHost* host, std::string_view name);

}  // namespace vq
