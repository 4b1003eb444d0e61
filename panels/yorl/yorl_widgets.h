// The Yorl parameter widgets bound to one row of the Yorl parameter table: the one-shot write, the
// drag number field, the choice box, the round lamp and the labelled latch. Editor thread, inside a
// toolkit window; the caller gives every rectangle.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/widgets/knob.h"

namespace vq {

// The drag memory of the Yorl dragging widgets is the toolkit's (phase, release time, start, value,
// serial, last sent value and time).
using DragRecord = KnobDragState;

// Writes one row as a one-shot write; a value that is not finite writes nothing.
void yorl_set_param(PanelContext& ctx, size_t row, double value);
// The snapping step of a dragged value by its unit text: Hz 0.1/1/10/100, ms 0.1/1, dB and :1 0.1,
// anything else 0.01. Any thread.
double yorl_unit_step(std::string_view unit, double v);
// round(v / step) * step with that step. Any thread.
double yorl_snap(std::string_view unit, double v);

void yorl_param_field(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row);
void yorl_param_dropdown(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row);
// Answers whether the row was on when the call began.
bool yorl_lamp(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row, uint32_t colour);
void yorl_latch(PanelContext& ctx, ImVec4 rect, const DeviceSnapshot& snapshot, size_t row,
                std::string_view label, uint32_t colour);

// The field's text of a displayed value: "0" within 0.5 of zero, else whole numbers, signed for a row
// that goes below zero ("+12" semitones; 12 voices).
std::string yorl_field_text(double v, bool continuous, bool signed_row = true);

}  // namespace vq
