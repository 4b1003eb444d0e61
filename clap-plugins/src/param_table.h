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

namespace vq {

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

  std::optional<uint32_t> index_of_id(uint32_t id) const;
  std::optional<uint32_t> index_of_name(std::string_view name) const;
};

// One table per row, in row order; built once on first use, never freed.
std::span<const ParamTable> param_tables();

uint32_t param_id(std::string_view name);
std::string display_name_of(std::string_view name);
std::string module_of(std::string_view name);

// Audio-thread safe: pure, no allocation. The index must be within the table.
double param_clamp(const ParamTable& table, uint32_t index, double x);
double param_from_midi(const ParamTable& table, uint32_t index, uint8_t b);

// The text of a value (clamped first), and a text read back into a clamped value.
std::string param_value_text(const ParamTable& table, uint32_t index, double value);
std::optional<double> param_text_value(const ParamTable& table, uint32_t index, std::string_view text);

// Copies `text` into a C buffer of `capacity` bytes, cut back to a UTF-8 character boundary, NUL-ended.
void copy_text_cut(std::string_view text, char* buffer, size_t capacity);

}  // namespace vq
