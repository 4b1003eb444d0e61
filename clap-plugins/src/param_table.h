// The host-facing parameter list of each row, built from the catalog once per process, and the one
// value rule (param_clamp), MIDI mapping and value texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq {

struct PluginRow;
struct DeviceSpec;

enum class ParamTag : uint8_t { Shell = 0, Device = 1 };
enum class StepKind : uint8_t { Continuous = 0, Stepped = 1, Bool = 2, Choice = 3 };

struct ParamInfo {
  ParamTag tag = ParamTag::Device;
  uint32_t device_index = 0;
  std::string display_name;
  std::string module;
  std::optional<std::vector<std::string>> choices;
  std::string name;
  std::string unit;
  double min = 0.0;
  double max = 1.0;
  double def = 0.0;
  uint32_t id = 0;
  bool needs_main_thread = false;
  StepKind step = StepKind::Continuous;
};

struct ParamTable {
  std::vector<ParamInfo> params;
  std::string device_id;
  std::unordered_map<uint32_t, uint32_t> by_id;  // parameter id -> index
  bool snaps_classic = false;

  // Any thread; no allocation.
  std::optional<uint32_t> index_of_id(uint32_t id) const;
  std::optional<uint32_t> index_of_name(std::string_view name) const;
};

// One table per row, in row order; built once on first use (any thread triggers it, others wait),
// never freed. Stops the process on a broken built-in table.
std::span<const ParamTable> param_tables();

// FNV-1a of the name with bit 31 cleared. Any thread; no allocation.
uint32_t param_id(std::string_view name);
// "lfo1_fade_ms" -> "LFO1 Fade". Any thread; allocates.
std::string display_name_of(std::string_view name);
// The quantity a name's unit tail stands for ("Freq" for "_hz", "Gain" for "_db"), when its display name
// drops that tail; empty otherwise.
std::string_view dropped_tail_quantity(std::string_view name);
// "fx_comp_ratio" -> "fx/comp", "osc1_level" -> "osc1". Any thread; allocates.
std::string module_of(std::string_view name);

// Audio-thread safe: pure, no allocation. The index must be within the table.
double param_clamp(const ParamTable& table, uint32_t index, double x);
double param_from_midi(const ParamTable& table, uint32_t index, uint8_t b);

// The text of a value (clamped first), and a text read back into a clamped value (none for invalid
// UTF-8 or no readable number). Any thread; allocates, so never on the audio thread.
std::string param_value_text(const ParamTable& table, uint32_t index, double value);
std::optional<double> param_text_value(const ParamTable& table, uint32_t index, std::string_view text);

// Copies `text` into a C buffer of `capacity` bytes, cut back to a UTF-8 character boundary, NUL-ended;
// a null buffer or a capacity of 0 is left alone. Any thread; no allocation.
void copy_text_cut(std::string_view text, char* buffer, size_t capacity);

// The host's parameter record for the parameter at `index`; false for an index outside the table or a
// null record. Any thread; no allocation.
bool param_fill_info(const ParamTable& table, uint32_t index, clap_param_info_t* info);

// The pieces the tables are built from; any thread, may allocate.
// Step kind of a catalog unit, with the kind's own stepped units where its hooks name them (a kind whose
// hooks give per-row kinds takes those instead).
StepKind unit_step_kind(std::string_view device_id, std::string_view unit);
// Choice labels read from an "enum" help text ("0 bell, 1 low shelf, ...", possibly after a lead-in
// such as "arpeggiator: "), none when they do not describe every value from the rounded min to the
// rounded max.
std::optional<std::vector<std::string>> parse_choice_labels(std::string_view help, double min, double max);
// The twelve pitch classes for a choice parameter named "key", "..._key" or "..._note" over 0..11, whose help
// text does not list them one by one; none otherwise.
std::optional<std::vector<std::string>> key_choice_labels(std::string_view name, double min, double max);
// Whether a change of the parameter must be prepared on the main thread before the device sees it.
bool param_needs_main_thread(std::string_view device_id, std::string_view name, size_t position);
// One row's table from its catalog entry; stops the process on a broken built-in table.
ParamTable build_param_table(const PluginRow& row, const DeviceSpec& spec);

}  // namespace vq
