// The Yorl synth's rack of 17 effect units: the units in index order, the chain order the position rows
// set, click-free switching of each unit (8 ms) and of the order (a 4 ms dip to silence and back).
// The synth owns one, prepares it at activation and runs it on its voice sum once per render chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/yorl/fx/fx_unit.h"

namespace vq::yfx {

class YorlRack {
 public:
  static constexpr size_t kUnits = 17;
  static constexpr size_t kFirstRow = 362;  // the first fx row of the synth's parameter table
  static constexpr size_t kRows = 139;      // rows 362..500
  static constexpr size_t kMaxChunk = 64;
  // What an off unit clears of each of its lines per chunk: a few microseconds.
  static constexpr size_t kSweepSamples = 4096;
  // Offsets of each unit's first row (its on row; the position row follows, then its values).
  static constexpr std::array<uint8_t, kUnits + 1> kFirst = {0,  14, 20, 27,  35,  42,  51,  61,  72,
                                                             80, 92, 97, 104, 111, 118, 121, 131, 139};

  // Builds the 17 units (the distortion with its oversamplers). Main thread; allocates.
  YorlRack();

  // The synth's rows 362..500 out of its whole 501-row value list.
  static std::span<const float> rows_of(std::span<const float> table_values) {
    return table_values.size() >= kFirstRow + kRows ? table_values.subspan(kFirstRow, kRows)
                                                    : std::span<const float>();
  }

  // From the synth's set_sample_rate: prepares and resets every unit (memory for every unit, on or
  // off), fades to 0, order fade 1, the order applied at once, then every unit's set_params with
  // `rows` (the stored rows 362..500). Main thread; allocates.
  void prepare(float rate, std::span<const float> rows);
  // From the synth's set_params when a stored value changed: recomputes the order (applied at once
  // while `idle`, else crossfaded to) and runs every unit's set_params. Audio thread; no allocation.
  void set_values(std::span<const float> rows, bool idle);
  // From the synth's set_param: the next process computes the order again. Audio thread.
  void mark_changed() { changed_ = true; }
  // Resets every unit, fades 0, order fade 1, a pending order made active. Audio thread; no allocation.
  void reset();
  // A pending order made active at once and every unit settled. The units' on/off fades stay: a rack
  // built with its values fades its units in from 0 as well. Audio thread; no allocation.
  void settle();
  // Runs the chain in place on one chunk (longer slices are cut into 64-frame pieces); `rows` are the
  // chunk's values of rows 362..500 as modulated. A short `rows` leaves the audio unchanged.
  // Audio thread; no allocation.
  void process(std::span<const float> rows, std::span<float> left, std::span<float> right,
               const UnitContext& ctx, bool idle);

  std::span<const uint8_t, kUnits> order() const { return active_; }
  bool order_pending() const { return pending_; }
  float unit_fade(size_t unit) const { return fade_[unit < kUnits ? unit : 0]; }
  FxUnit& unit(size_t i) { return *units_[i < kUnits ? i : 0]; }

 private:
  std::array<uint8_t, kUnits> compute_order(std::span<const float> rows) const;
  void take_order(std::span<const float> rows, bool at_once);
  void run_chunk(std::span<const float> rows, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx);

  std::array<std::unique_ptr<FxUnit>, kUnits> units_;
  std::array<uint8_t, kUnits> active_{};
  std::array<uint8_t, kUnits> waiting_{};
  bool pending_ = false;
  bool changed_ = false;
  std::array<float, kUnits> fade_{};
  std::array<bool, kUnits> unswept_{};  // off, and its lines not yet swept clean since it last ran
  float order_fade_ = 1.0f;
  bool ran_ = false;  // a chunk has run since prepare or reset: a unit switched on now starts its rise
  float rate_ = 48000.0f;
  std::array<float, kMaxChunk> dry_l_{}, dry_r_{};
};

}  // namespace vq::yfx
