// Knobs that step through a list of beat lengths: the beat-step knob (bars and note divisions) and the
// note-value knob (straight, dotted and triplet notes). They write the exact list value they show.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"

namespace vq {

// "1 bar", "3 bars", "1/16", "1/4." (dotted), else "<x> beats". Any thread.
std::string beat_division_label(double beats);
// "1/32", "1/8 T", "1/8 D", "1 bar", ... within 0.004, else "<x> beats". Any thread.
std::string beats_label(double beats);
// Index of the entry nearest to v, the lower one on a tie. Any thread.
size_t nearest_entry(std::span<const double> values, double v);

// 22 points per step (60 with Shift); drawn and working even when the catalog row lacks `name`.
// Editor thread, inside a frame.
void beat_step_knob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
                    std::string_view name, std::string_view label, std::span<const double> values,
                    uint32_t colour);
// The note-value knob: 16 points per step (60 with Shift). Draws and senses nothing when the snapshot
// device's catalog row lacks `name`. Editor thread, inside a frame.
void nknob(PanelContext& ctx, float cx, float cy, float size, const DeviceSnapshot& snapshot,
           std::string_view name, std::string_view label, uint32_t colour, std::span<const double> values);

}  // namespace vq
