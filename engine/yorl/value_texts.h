// The texts a person sees of Yorl values: a row's value, a modulation depth, an envelope, a macro's name
// and a destination's short name, the same under a knob as in a command's reply; and the two small
// writers of rows that the patch edits use.
#pragma once

#include <cstddef>
#include <string>

#include "engine/device.h"

namespace vq {

// Any thread; no allocation. x rounded to 0..3 decimals by its magnitude (3 below 1, 2 below 10,
// 1 below 100, none from 100 on), halves away from zero.
double magnitude_decimals(double x);

// Any thread; allocates. The shortest plain decimal that reads back as x: no exponent, no trailing zeros.
std::string yorl_number_text(double x);

// Any thread; allocates. One short line for the value of `row` (0..500): "1.23 kHz", "300 ms", "on", a
// choice label ("?" past the labels), a whole number for stepped rows.
std::string yorl_value_text(size_t row, double value);

// Any thread; allocates. A modulation depth on destination `row`, always signed: octaves on "Hz" rows,
// percent of range on "ms" rows, the row's own unit on "dB", "st" and "cents" rows, else a plain number.
std::string yorl_mod_amount_text(size_t row, double depth);

// Any thread; allocates. "A 2 ms D 300 ms S 1 R 120 ms" (and " hold ..." when held) for envelope k (0..3).
std::string yorl_env_text(const ParamMap& params, size_t envelope);

// Any thread; allocates. The short name of a destination row ("cutoff", "wave", "reverb").
std::string yorl_dest_short_name(size_t row);

// Any thread; allocates. What macro m (0..3) drives, as at most two short names joined by " + "; empty
// when it drives nothing.
std::string yorl_macro_name(const ParamMap& params, size_t macro);

// Any thread; allocates. Sets one row by the rules of yorl_apply_params; a refused value changes nothing.
void yorl_patch_set_row(ParamMap& params, size_t row, double value);

// Any thread; allocates. Returns the four rows of modulation slot i (0..31) to their defaults.
void yorl_mod_slot_clear(ParamMap& params, size_t slot);

// The value of a row in a sparse map: its entry, else the row's default. Any thread; no allocation.
double yorl_row_value(const ParamMap& params, size_t row);

}  // namespace vq
