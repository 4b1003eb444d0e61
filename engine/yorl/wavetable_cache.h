// The 160 factory tables by index: their rows, the process-wide cache that renders each once and shares
// it for as long as somebody holds it, and the editor's small outline previews of them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/yorl/wavetable.h"

namespace vq {

inline constexpr size_t kFactoryTables = 160;
inline constexpr size_t kPreviewPoints = 256;     // outline points a frame
inline constexpr size_t kPreviewMaxFrames = 48;   // frames an outline shows at most
inline constexpr size_t kPreviewHarmonics = 100;  // harmonics an outline is smoothed to

struct FactoryTableInfo {
  std::string_view name;
  std::string_view category;
  std::string_view description;
  size_t frames = 0;
};

// The row of table min(index, 159). Any thread; static data.
FactoryTableInfo yorl_factory_table_info(size_t index);

// The picker's categories in order; the user slots come last under "user".
inline constexpr std::array<std::string_view, 13> kYorlTableCategories = {
    "analog", "sync",     "digital", "spectral", "evolving", "vocal", "fm",
    "growl",  "metallic", "organ",   "noise",    "chiptune", "user"};

// Table min(index, 159): the one alive in the cache, else rendered now. The rendering happens outside the
// cache's lock; a second caller of the same index waits for it instead of rendering it again. Main or
// editor thread (never the audio thread); may render about 1,400 FFTs and allocate 11 MB.
std::shared_ptr<const Wavetable> yorl_factory_table(size_t index);

// Table min(index, 159) when it is alive in the cache; null otherwise. Takes no lock and never renders,
// waits or allocates: the audio thread's lookup (on a miss it keeps the table it plays).
// A table the audio thread lets go of must go back to the main thread to be dropped (it may be the last
// holder of 11 MB).
std::shared_ptr<const Wavetable> yorl_factory_table_try(size_t index);

struct TablePreview {
  std::vector<float> points;  // frames x 256, frame-major
  size_t frames = 0;
};

// The outline of one frame list: each frame rendered from 100 harmonics, every 8th sample kept.
// Any thread but the audio thread; allocates.
TablePreview yorl_preview_points(std::span<const FrameSpectrum> spectra);

// The outline of factory table `index`, made once per process; null for an index above 159 (a user slot
// draws its own). Editor thread; the first call for an index renders up to 48 frames.
std::shared_ptr<const TablePreview> yorl_table_preview(size_t index);

}  // namespace vq
