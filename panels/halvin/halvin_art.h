// The Halvin editor's pictures: the five built-in art sets and the choice of one by family, the art key
// and source of a thumbnail, the picture reader (format by content, size read before decoding, triangle
// down-scaling to RGBA), the shared slot a "sampler-art" thread fills, the upload of a ready picture on
// the editor thread, and the "sampler-font" thread that finds the serif face.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "panels/draw/picture.h"
#include "panels/port/services.h"

namespace vq {

// One built-in art set; the pictures are the program's read-only data.
struct BuiltinArt {
  std::string_view id;
  std::string_view (*hero)();   // 1280 x 426, progressive JPEG
  std::string_view (*thumb)();  // 160 x 160, baseline JPEG
  std::string_view accent;      // "#rrggbb"
  std::string_view shade;       // "#rrggbb", dark
};

// The five sets in the order bass, guitar, piano, keys, generic. Any thread.
std::span<const BuiltinArt> builtin_art_sets();
// The set of a family text (ASCII lower-cased, compared whole); "generic" for anything else. Any thread.
const BuiltinArt& builtin_art_for_family(std::string_view family);
// The mark drawn before the word "HALVIN": a 512 x 512 PNG. Any thread.
std::string_view halvin_mark_png();

// Where a picture's bytes come from: a file, or built-in bytes (static, never freed).
using ArtSource = std::variant<std::string, std::string_view>;

// The art key and source of an instrument's thumbnail: the file when a path is given and not empty,
// else the family's built-in thumbnail under "bundled:{id}-thumb". Any thread.
std::pair<std::string, ArtSource> thumb_art_source(const std::optional<std::string>& thumb,
                                                   std::string_view family);

// Pictures larger than this on either side, or of more pixels than this (256 MiB decoded), are refused
// before anything is decoded: a JPEG header of a few bytes can declare 16384 x 16384, which the loader
// would otherwise decode to a gigabyte and scale for seconds.
inline constexpr uint32_t kArtMaxSide = kPictureMaxSide;
inline constexpr uint64_t kArtMaxPixels = 8192ull * 8192ull;

// A picture for the art slots: image_decode within both limits. Any thread; allocates.
std::optional<RgbaImage> art_decode(std::span<const uint8_t> bytes);

// Narrows a picture wider than `max_width` to that width, keeping the aspect ratio (height rounded, at
// least 1), with a triangle filter widened by the reduction factor; any other picture is left as it is.
// Any thread; allocates.
RgbaImage image_fit_width(RgbaImage image, uint32_t max_width);

// One picture as the editor sees it, shared by the cache that made it and the thread that fills it.
struct ArtSlot {
  enum class State : uint8_t { Loading, Ready, Failed };
  mutable std::mutex mutex;  // held only to read or replace the fields below
  State state = State::Loading;
  std::shared_ptr<const RgbaImage> image;  // Ready: the picture waiting for (or kept past) its upload
  // The editor thread's upload of the picture: its texture and the context generation it was made in.
  uint64_t texture = 0;
  uint64_t texture_generation = 0;
};
using ArtSlotPtr = std::shared_ptr<ArtSlot>;

// What one load is given; moved into its thread.
struct ArtRequest {
  std::string key;
  ArtSource source;
  ArtSlotPtr slot;
  uint32_t max_width = 1600;
};

// The loader body: reads, decodes and scales, then stores Ready or Failed. Any thread; allocates.
void art_load(ArtRequest request);
// Starts art_load on a detached thread named "sampler-art" (2 MiB of stack); false when no thread could
// be started (the slot then stays Loading). Editor thread.
bool art_load_start(ArtRequest request);

// A ready picture as a texture: uploaded on the first call in a context (and again in a new one).
struct ArtTexture {
  uint64_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
// None while loading, after a failure, without a texture host, or when the GPU refuses the upload.
// Editor thread, inside a frame.
std::optional<ArtTexture> art_texture(ArtSlot& slot, TextureHost* host);

// Reads the first serif face found among the system's fonts into `addition` and sets it ready; leaves
// it unset when none can be read. The body of the "sampler-font" thread; any thread.
void serif_font_load(FontAddition& addition);
// Starts serif_font_load on a detached thread named "sampler-font". Editor thread.
bool serif_font_load_start(std::shared_ptr<FontAddition> addition);

}  // namespace vq
