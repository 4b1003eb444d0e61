// Factory table frames: the recipe rows of tables 52..159, the fifteen recipe kinds that render them, and
// the frame renderer of every factory table (generator or recipe) into normalised frame spectra.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/yorl/wavetable.h"

namespace vq {

inline constexpr size_t kRecipeRows = 108;
inline constexpr size_t kFirstRecipeTable = 52;
// The one fm row whose sweep moves to its inner modulator ("FM Inner Sweep", table 122).
inline constexpr size_t kInnerSweepRow = 70;

struct RecipeRow {
  std::string_view name;
  std::string_view category;
  std::string_view description;
  std::string_view kind;  // one of the fifteen kinds; any other text renders silent frames
  size_t frames = 0;
  std::array<float, 6> p{};  // the kind's numbers
};

// Rows 0..107 (table index 52 + row). Any thread; static data.
std::span<const RecipeRow> recipe_rows();

// Renders one recipe frame at position t (0..1) into a zeroed spectrum of 1024 entries, not normalised.
// `inner_sweep` is the one fm row whose sweep moves to its inner modulator. Any thread; allocates.
void recipe_frame(const RecipeRow& row, bool inner_sweep, float t, FrameSpectrum& spectrum);

// n normalised frame spectra of factory table `index` (0..159; above 159 reaches the last recipe row),
// frame j at position j / (n - 1), or 0 when n is 1. Any thread but the audio thread; allocates.
std::vector<FrameSpectrum> yorl_factory_spectra(size_t index, size_t n);

// Adds the harmonics of basic shape `shape` (0 saw .. 7 scattered saw; above 7 a saw) into `spectrum`.
void recipe_shape_spectrum(size_t shape, FrameSpectrum& spectrum);

// The chip-tone cycles, each written into entries 0..1023 of `spectrum` as the spectrum of one cycle.
void chip_pulse_spectrum(FrameSpectrum& spectrum, float duty);
void chip_stepped_triangle_spectrum(FrameSpectrum& spectrum, float steps);
void chip_octave_pulse_spectrum(FrameSpectrum& spectrum, float t);
void chip_shift_register_spectrum(FrameSpectrum& spectrum, uint32_t bits);
void chip_stepped_saw_spectrum(FrameSpectrum& spectrum, float t);

}  // namespace vq
