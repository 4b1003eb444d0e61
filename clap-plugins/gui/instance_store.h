// The editor port over a plug-in instance: what panels may ask of it, answered from the instance's
// parameter table, live values, MIDI-learn map and snapshot, with writes through the editor writes.
#pragma once

#include "panels/port/param_store.h"

namespace vq {

struct PluginInstance;

// A view of one instance; cheap to make, holds nothing of its own. Main thread.
class InstanceStore final : public ParamStore {
 public:
  explicit InstanceStore(PluginInstance& inst) : inst_(inst) {}

  std::string_view row_id() const override;
  std::string_view display_name() const override;
  std::string_view maker_url() const override;
  bool is_effect_row(std::string_view id) const override;

  size_t param_count() const override;
  ParamView param(size_t index) const override;
  std::optional<uint32_t> param_index(std::string_view name) const override;
  double live_value(uint32_t index) const override;

  void write_values(std::span<const ParamWrite> pairs, bool one_shot) override;
  void begin_gesture(std::string_view name) override;
  void end_gesture(std::string_view name) override;
  bool send_note_on(uint8_t note, uint8_t velocity, uint8_t channel, bool pad) override;
  void request_process() override;

  std::optional<uint32_t> learned_controller(uint32_t index) const override;
  bool is_learning(uint32_t index) const override;
  void learn(uint32_t index) override;
  void cancel_learn(uint32_t index) override;
  void forget_controllers(uint32_t index) override;

  DeviceSnapshot snapshot() const override;
  void refresh_snapshot(CachedSnapshot& cache) const override;
  void apply_snapshot(const DeviceSnapshot& before, DeviceSnapshot after) override;
  uint64_t state_loads() const override;

  double tempo() const override;
  double song_position() const override;
  double sample_rate() const override;

 private:
  PluginInstance& inst_;
};

}  // namespace vq
