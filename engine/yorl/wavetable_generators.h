// The 52 generator rows of factory tables 0..51: each a pure function of the morph position that writes
// one frame, as harmonics or as one cycle of 16,384 samples; and the deterministic hash of every table.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vq {

inline constexpr size_t kGeneratorRows = 52;
inline constexpr size_t kGeneratorCycle = 16384;  // samples of a cycle row's frame

// Adds harmonics into a zeroed spectrum of 1024 entries (entries below the span's length only).
using HarmonicGenerator = void (*)(float position, std::span<std::complex<float>> spectrum);
// Writes one cycle into 16,384 zeroed samples, sample n at phase n / 16384.
using CycleGenerator = void (*)(float position, std::span<float> cycle);

struct GeneratorRow {
  HarmonicGenerator harmonics = nullptr;  // set for a harmonic row
  CycleGenerator cycle = nullptr;         // set for a cycle row
  std::string_view name;
  std::string_view category;
  std::string_view description;
  size_t frames = 0;
};

// Rows 0..51 in table index order. Any thread; static data.
std::span<const GeneratorRow> generator_rows();

// A float in [0, 1) from a 32-bit integer: the only pseudo-random source of the factory tables.
constexpr float hash_unit(uint32_t v) {
  uint32_t h = v * 0x9E3779B9u;
  h ^= 0x85EBCA6Bu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

// F1, F2, F3 in Hz of the vowels a, e, i, o, u.
inline constexpr std::array<std::array<float, 3>, 5> kVowelFormants = {{
    {730.0f, 1090.0f, 2440.0f},
    {530.0f, 1840.0f, 2480.0f},
    {270.0f, 2290.0f, 3010.0f},
    {570.0f, 840.0f, 2410.0f},
    {300.0f, 870.0f, 2240.0f},
}};

}  // namespace vq
