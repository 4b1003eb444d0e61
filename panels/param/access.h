// Parameter access for panels: reads by name (falling back to the catalog default), writes with
// gestures through the store, JSON objects of values, and the 0..1 knob mapping.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog.h"
#include "engine/commands/reply.h"
#include "panels/port/context.h"

namespace vq {

// Present: the write is one step of a drag and its gesture stays open ("ui-<drag number>").
using DragTag = std::optional<std::string>;

// The process-wide drag numbers; starts at 1.
std::atomic<uint64_t>& drag_counter();
// Takes the next drag number (fetch-and-add). Any thread.
uint64_t next_drag_number();
// "ui-<n>". Any thread; allocates.
std::string drag_tag_text(uint64_t n);

// The live value of an exposed parameter, else the catalog default of the device, else 0. Main thread.
double param_value(const ParamStore& store, std::string_view name);
// The catalog row's parameter of that name, or null. Any thread.
const ParamSpec* catalog_param(const ParamStore& store, std::string_view name);
const ParamSpec* catalog_param(std::string_view device_kind, std::string_view name);

// Writes the pairs in order; unknown names are skipped. Without a tag a write that opened its
// gesture closes it again. Editor thread; no allocation after the first use.
void set_param_values(PanelContext& ctx, std::span<const ParamWrite> pairs, DragTag drag_tag);
void set_param_value(PanelContext& ctx, std::string_view name, double value, DragTag drag_tag = std::nullopt);
// Opens / ends the named parameter's gesture once. Editor thread.
void begin_gesture(PanelContext& ctx, std::string_view name);
void end_gesture(PanelContext& ctx, std::string_view name);
// Writes the numeric fields of an object (keys in byte order) in one call. Editor thread; allocates.
void apply_json_params(PanelContext& ctx, Json value, DragTag drag_tag);

// A catalog value to a knob position in 0..1 (logarithmic for Q, Hz, ms, :1 above 0) and back.
// Any thread.
double param_normalize(const ParamSpec& spec, double value);
double param_denormalize(const ParamSpec& spec, double position);

}  // namespace vq
