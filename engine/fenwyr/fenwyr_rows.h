// The chord tool's parameter rows by catalog index, and its values read through the parameter binding.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/param_binding.h"

namespace vq {

// The chord tool's rows in catalog order, named once; the binding checks them against the catalog.
inline constexpr std::array<std::string_view, 27> kFenwyrRows = {
    "key",      "scale",    "voicing",  "voices",      "bass",      "top",         "register",
    "range_lo", "range_hi", "lead",     "complexity",  "base_note", "layout",      "outside",
    "mode",     "velocity", "accent",   "strum_ms",    "strum_dir", "humanize_ms", "humanize_vel",
    "latch",    "arp",      "arp_rate", "arp_octaves", "arp_gate",  "arp_pattern"};
// A row's catalog index by its name, checked at compile time.
consteval size_t fenwyr_row(std::string_view name) { return param_row(kFenwyrRows, name); }

// The values a map gives, read through the parameter binding: a row the map leaves out (or every row,
// without a map) reads as its catalog default. Main thread (or wherever allocation is allowed).
ParamBinding fenwyr_values(const ParamMap* params);
}  // namespace vq
