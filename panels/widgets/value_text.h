// Value texts by unit: how parameter values are written under knobs and in fields, how typed values
// are read back, and the step a dragged value snaps to. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

enum class UnitKind : uint8_t { Hz = 0, Db, Plain, Percent, Ms, Ratio, Cents, Semitones, Note };

// The kind a knob gives a catalog unit text (exact comparison). Any thread.
UnitKind unit_kind_of(std::string_view unit);
// The snapping step for v. Any thread.
double unit_step(UnitKind kind, double v);
// round(v / step) * step, halves away from zero. Any thread.
double snap_to_step(UnitKind kind, double v);

// Any thread; allocates the text.
std::string format_unit_value(UnitKind kind, double v);
std::string format_hz(double v);
std::string format_param_value(double v, std::string_view unit);
std::string hz_to_note_name(double hz);
// The typed text as a value, or none when it cannot be read (neither clamped nor snapped). Any thread.
std::optional<double> parse_unit_value(UnitKind kind, std::string_view text);

// Ready-made value formatters for knobs. Any thread.
std::string percent_text(double v);
std::string percent_tight_text(double v);
std::string hz_text(double v);
std::string ms_text(double v);
std::string whole_text(double v);

using ValueFormatter = std::function<std::string(double)>;
using ValueParser = std::function<std::optional<double>(std::string_view)>;

}  // namespace vq
