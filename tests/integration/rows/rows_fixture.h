// Shared by the row tests: the expected row table, the hermetic environment every plug-in runs in, the
// loaded libraries and small helpers to build instances and pick parameters.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/clap_library.h"
#include "tools/host/hosted_plugin.h"

namespace vq::rows_test {

enum class Kind { Instrument, AudioEffect, NoteEffect };

struct RowCase {
  const char* id;
  Kind kind;
  bool sidechain_input;  // a second audio input (sidechain, or the vocoder's carrier)
};

// The 49 rows in factory order.
inline constexpr std::array<RowCase, 49> kRows = {{
    {"yorl", Kind::Instrument, false},        {"moravel", Kind::Instrument, false},
    {"kottel", Kind::Instrument, false},      {"wexl", Kind::Instrument, false},
    {"sampled", Kind::Instrument, false},     {"synth", Kind::Instrument, false},
    {"drums", Kind::Instrument, false},       {"vocoder", Kind::AudioEffect, true},
    {"fenwyr", Kind::NoteEffect, false},      {"tune", Kind::AudioEffect, false},
    {"gravik", Kind::AudioEffect, false},     {"voice", Kind::AudioEffect, false},
    {"resonance", Kind::AudioEffect, false},  {"rider", Kind::AudioEffect, false},
    {"halftime", Kind::AudioEffect, false},   {"thessel", Kind::AudioEffect, false},
    {"nolla", Kind::AudioEffect, false},      {"pellam", Kind::AudioEffect, false},
    {"peregal", Kind::AudioEffect, false},    {"eq", Kind::AudioEffect, false},
    {"compressor", Kind::AudioEffect, true},  {"gate", Kind::AudioEffect, true},
    {"deesser", Kind::AudioEffect, false},    {"limiter", Kind::AudioEffect, false},
    {"multiband", Kind::AudioEffect, true},   {"fet", Kind::AudioEffect, false},
    {"opto", Kind::AudioEffect, false},       {"buscomp", Kind::AudioEffect, true},
    {"clipper", Kind::AudioEffect, false},    {"transient", Kind::AudioEffect, false},
    {"imager", Kind::AudioEffect, false},     {"tubeeq", Kind::AudioEffect, false},
    {"bassenh", Kind::AudioEffect, false},    {"saturator", Kind::AudioEffect, false},
    {"retro", Kind::AudioEffect, false},      {"amp", Kind::AudioEffect, false},
    {"delay", Kind::AudioEffect, false},      {"reverb", Kind::AudioEffect, false},
    {"chorus", Kind::AudioEffect, false},     {"phaser", Kind::AudioEffect, false},
    {"flanger", Kind::AudioEffect, false},    {"tremolo", Kind::AudioEffect, false},
    {"shimmer", Kind::AudioEffect, false},    {"ott", Kind::AudioEffect, false},
    {"distortion", Kind::AudioEffect, false}, {"shifter", Kind::AudioEffect, false},
    {"gater", Kind::AudioEffect, false},      {"autowah", Kind::AudioEffect, false},
    {"pump", Kind::AudioEffect, true},
}};

inline constexpr std::string_view kIdPrefix = "org.velquor.";
inline constexpr uint32_t kScExternalId = 9333635;

inline void PrintTo(const RowCase& row, std::ostream* os) { *os << row.id; }

inline std::string plugin_id_of(const RowCase& row) { return std::string(kIdPrefix) + row.id; }
inline bool has_sc_external_param(const RowCase& row) {
  return row.sidechain_input && std::string_view(row.id) != "vocoder";
}
// Rows whose clamp replaces a few parameters' values by fixed steps: exact value checks do not apply.
inline bool snaps_values(const RowCase& row) {
  const std::string_view id = row.id;
  return id == "buscomp" || id == "clipper" || id == "opto" || id == "fet";
}
const char* kind_word(Kind kind);

// The library in VELQUOR_CLAP_DIR, loaded once per process; null with `error` filled when it cannot be.
const ClapLibrary* clap_library(const std::string& file_name, std::string* error);
// The hermetic folder that the environment points every plug-in folder into.
const std::string& scratch_dir();

// Creates and initialises `plugin_id` from velquor.clap (or `file_name`); fails the test when it cannot.
std::unique_ptr<HostedPlugin> make_plugin(const std::string& plugin_id,
                                          const std::string& file_name = "velquor.clap",
                                          HostedPluginOptions options = {});

// Up to `count` parameter indexes spread over the list (first, last and between), without repeats.
std::vector<size_t> spread_indexes(size_t size, size_t count);
// A value inside the range that differs from the default where the range allows; whole for stepped ones.
double other_value(const HostParamInfo& p, double fraction);
bool is_stepped(const HostParamInfo& p);

// Frequency from rising zero crossings, interpolated within the sample; 0 with fewer than two: the signal
// kit's measure, for tests that play the built library.
double crossing_hz(std::span<const float> x, double rate);

// All current values in list order.
std::vector<double> values_of(HostedPlugin& plugin, const std::vector<HostParamInfo>& params);

class RowTest : public ::testing::TestWithParam<RowCase> {};

std::string row_name(const ::testing::TestParamInfo<RowCase>& info);

}  // namespace vq::rows_test
