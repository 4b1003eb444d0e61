// The curve knob of the space and modulation panels: a catalog parameter dragged through a linear,
// logarithmic or squared response, with a caller's value text, in a prominent or a compact size.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/widgets/value_text.h"

namespace vq {

// Any other value behaves as Linear. Logarithmic is meant for ranges whose minimum is above 0.
enum class KnobCurve : uint8_t { Linear = 0, Logarithmic = 1, Squared = 2 };

// Where `value` (clamped to [min, max]) sits on the dial under the curve, in 0..1. A logarithmic curve
// over a range that does not start above 0 answers as linear. Any thread.
double knob_curve_position(KnobCurve curve, double min, double max, double value);
// The value at dial position t (clamped to 0..1) under the curve. Any thread.
double knob_curve_value(KnobCurve curve, double min, double max, double t);
// Where the value arc starts: the position of 0 for a range with 0 strictly inside, else 0. Any thread.
double knob_curve_origin(KnobCurve curve, double min, double max);

// A knob bound to the catalog parameter `name` of the snapshot's device: up 230 points (prominent) or
// 190 (compact) for the whole range, 1000 with Shift, measured from the press point; double-click resets
// to the catalog default unless the snapshot already holds it; right-click for the MIDI-learn menu.
// Draws and senses nothing when the device's catalog row lacks `name`. Editor thread, inside a frame.
void sknob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
           std::string_view name, std::string_view label, uint32_t colour, KnobCurve curve,
           const ValueFormatter& format, bool prominent);

}  // namespace vq
