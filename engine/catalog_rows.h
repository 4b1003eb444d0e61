// Helpers shared by the catalog's data files: one-line row construction and a fixed text store for the
// names of tables that are generated from a pattern on first use.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/catalog.h"

namespace vq::catalog_detail {

// A row in reading order: name, unit, min, max, default, help.
constexpr ParamSpec row(std::string_view name, std::string_view unit, double min, double max, double def,
                        std::string_view help) {
  return ParamSpec{name, unit, help, min, max, def};
}

[[noreturn]] inline void table_broken(const char* what) {
  std::fprintf(stderr, "velquor: built-in table broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Holds generated texts for the life of the process. Filled once under a one-time initialisation;
// never allocates. Running out of room is a broken built-in table.
template <size_t Capacity>
class TextArena {
 public:
  std::string_view format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(chars_ + used_, Capacity - used_, fmt, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= Capacity - used_) table_broken("text arena too small");
    std::string_view text(chars_ + used_, static_cast<size_t>(n));
    used_ += static_cast<size_t>(n) + 1;
    return text;
  }

 private:
  char chars_[Capacity] = {};
  size_t used_ = 0;
};

inline bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

inline bool starts_with(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

}  // namespace vq::catalog_detail

namespace vq::catalog_detail {

// The fixed rows, one per device, defined in the catalog_*.cpp data files.
extern const DeviceSpec kCompressor, kGate, kDeesser, kLimiter, kMultiband, kTransient, kFet, kOpto, kBuscomp,
    kClipper, kOtt;
extern const DeviceSpec kSaturator, kAmp, kGravik, kImager, kChorus, kUtility, kTubeEq, kRetro, kBassEnh,
    kDistortion;
extern const DeviceSpec kDelay, kReverb, kPhaser, kFlanger, kTremolo, kShimmer, kShifter, kGater, kAutowah,
    kPump, kHalftime, kPeregal;
extern const DeviceSpec kTune, kVoice, kResonance, kRider, kVocoder;
extern const DeviceSpec kSynth, kDrums, kKottel, kThessel, kWexl, kOrvane, kNolla, kSampled, kClick, kPellam,
    kFenwyr;

// The rows that are generated on first use, with their about texts.
std::span<const ParamSpec> eq_rows();
extern const std::string_view kEqAbout, kYorlAbout, kMoravelAbout;

}  // namespace vq::catalog_detail
