// The gear picture table, the per-window texture cache and the two painters.
#include "panels/gravik/rigview/gear_art.h"

#include <imgui_internal.h>

#include <algorithm>

#include "panels/draw/picture.h"
#include "panels/gravik/gravik_style.h"
#include "panels/gravik/rigview/gear_art_data.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

// Sorted by id; each the picture the stage layout expects at its size (the size is the file's own).
constexpr GearPicture kPictures[] = {
    {"amp_bass_clean", gravik_art_amp_bass_clean},    // 720 x 318
    {"amp_bass_driven", gravik_art_amp_bass_driven},  // 720 x 331
    {"amp_bass_grit", gravik_art_amp_bass_grit},      // 701 x 400
    {"amp_cap", gravik_art_amp_cap},                  // 720 x 247
    {"amp_clean", gravik_art_amp_clean},              // 720 x 264
    {"amp_crunch", gravik_art_amp_crunch},            // 720 x 313
    {"amp_edge", gravik_art_amp_edge},                // 720 x 315
    {"amp_fuzzamp", gravik_art_amp_fuzzamp},          // 720 x 384
    {"amp_high_gain", gravik_art_amp_high_gain},      // 720 x 350
    {"cab_b410", gravik_art_cab_b410},                // 429 x 560
    {"cab_b810", gravik_art_cab_b810},                // 322 x 560
    {"cab_c112", gravik_art_cab_c112},                // 560 x 542
    {"cab_c212", gravik_art_cab_c212},                // 560 x 358
    {"cab_c412", gravik_art_cab_c412},                // 560 x 550
    {"cab_ccap", gravik_art_cab_ccap},                // 560 x 338
    {"knob_black", gravik_art_knob_black},            // 160 x 160
    {"knob_chrome", gravik_art_knob_chrome},          // 160 x 160
    {"pedal_chorus", gravik_art_pedal_chorus},        // 197 x 380
    {"pedal_comp", gravik_art_pedal_comp},            // 211 x 380
    {"pedal_drive", gravik_art_pedal_drive},          // 202 x 380
    {"pedal_flanger", gravik_art_pedal_flanger},      // 201 x 380
    {"pedal_fuzz", gravik_art_pedal_fuzz},            // 202 x 380
    {"pedal_gate", gravik_art_pedal_gate},            // 195 x 380
    {"pedal_phaser", gravik_art_pedal_phaser},        // 188 x 380
    {"pedal_trem", gravik_art_pedal_trem},            // 198 x 380
    {"rack_delay", gravik_art_rack_delay},            // 640 x 70
    {"rack_eq", gravik_art_rack_eq},                  // 640 x 77
    {"rack_reverb", gravik_art_rack_reverb},          // 640 x 95
    {"stage", gravik_art_stage},                      // 1600 x 678, no alpha
    {"tex_alu", gravik_art_tex_alu},                  // 800 x 446, no alpha
    {"tex_tolex", gravik_art_tex_tolex},              // 800 x 446, no alpha
};

std::span<const uint8_t> bytes_of(const GearPicture& p) {
  const std::string_view b = p.bytes();
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}

ImTextureID texture_id(uint64_t texture) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture));
}

}  // namespace

std::span<const GearPicture> gear_pictures() { return kPictures; }

GearArt::Entry& GearArt::entry(std::string_view id) {
  for (Entry& e : entries_)
    if (e.id == id) return e;
  ++searches_;
  Entry e;
  e.id = std::string(id);
  const auto it = std::find_if(std::begin(kPictures), std::end(kPictures),
                               [&](const GearPicture& p) { return p.id == id; });
  if (it != std::end(kPictures))
    if (const auto size = image_declared_size(bytes_of(*it)); size && size->first > 0 && size->second > 0) {
      e.picture = &*it;
      e.width = size->first;
      e.height = size->second;
    }
  entries_.push_back(std::move(e));
  return entries_.back();
}

std::optional<GearTexture> GearArt::texture(TextureHost* host, std::string_view id) {
  Entry& e = entry(id);
  if (!e.picture || !host) return std::nullopt;
  const uint64_t generation = host->generation();
  if (e.generation != generation) {
    // Once per context: a refused upload is remembered as texture 0 until the next context.
    e.generation = generation;
    e.texture = 0;
    const std::optional<RgbaImage> image = image_decode(bytes_of(*e.picture));
    if (!image || image->width != e.width || image->height != e.height) {
      e.picture = nullptr;  // the header read but the picture does not: missing from now on
      return std::nullopt;
    }
    // Straight alpha, as the texture host and the renderer's blending take it.
    e.texture = host->upload_rgba(e.width, e.height, image->pixels.data());
  }
  if (e.texture == 0) return std::nullopt;
  return GearTexture{e.texture, e.width, e.height};
}

float GearArt::aspect(std::string_view id) {
  const Entry& e = entry(id);
  if (!e.picture) return 1.0f;
  return static_cast<float>(e.width) / static_cast<float>(std::max<uint32_t>(e.height, 1));
}

GearArt& gear_art_cache() {
  static const ImGuiID kKey = ImHashStr("gravik_art");
  if (GearArt* art = memory_get<GearArt>(kKey)) return *art;
  memory_set(kKey, GearArt{});  // goes with its context
  return *memory_get<GearArt>(kKey);
}

std::optional<GearTexture> gear_art(TextureHost* host, std::string_view id) {
  return gear_art_cache().texture(host, id);
}

float gear_art_aspect(std::string_view id) { return gear_art_cache().aspect(id); }

CoverUv gear_cover_uv(float aspect, float w, float h) {
  const float r = w / std::max(h, 1.0f);
  if (aspect > r) {
    const float half = (r / aspect) * 0.5f;
    return {ImVec2(0.5f - half, 0.0f), ImVec2(0.5f + half, 1.0f)};
  }
  const float half = (aspect / r) * 0.5f;
  return {ImVec2(0.0f, 0.5f - half), ImVec2(1.0f, 0.5f + half)};
}

void draw_gear_art(Painter& p, TextureHost* host, std::string_view id, ImVec2 min, ImVec2 max,
                   uint32_t tint) {
  if (const auto t = gear_art(host, id)) {
    p.list()->AddImage(texture_id(t->texture), min, max, ImVec2(0, 0), ImVec2(1, 1), straight_alpha(tint));
    return;
  }
  p.fill_rect(min, max, kGearPlaceholder, gravik_style::gear_art::kPlaceholderRounding);
}

void draw_gear_art_cover(Painter& p, TextureHost* host, std::string_view id, ImVec2 min, ImVec2 max,
                         uint32_t tint) {
  const auto t = gear_art(host, id);
  if (!t) return;
  const CoverUv uv = gear_cover_uv(gear_art_aspect(id), max.x - min.x, max.y - min.y);
  p.list()->AddImage(texture_id(t->texture), min, max, uv.uv0, uv.uv1, straight_alpha(tint));
}

}  // namespace vq
