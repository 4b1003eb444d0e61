// A stand-in for the editor port: a few named parameters with values, and a log of every call that
// reaches the plug-in side, so panels can be driven without a plug-in instance.
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "panels/port/param_store.h"

namespace vq::test {

class FakeStore final : public ParamStore {
 public:
  struct Param {
    std::string name;
    double min = 0.0, max = 1.0, value = 0.0;
  };
  // One call on the plug-in side: "write", "begin", "end", "note", "learn", "cancel", "forget",
  // "process" or "apply".
  struct Call {
    std::string what;
    std::string name;       // parameter name (write, begin, end)
    double value = 0.0;     // written value, or note number
    bool one_shot = false;  // write
  };

  FakeStore(std::string row, std::vector<Param> params) : row_(std::move(row)), params_(std::move(params)) {}

  std::string_view row_id() const override { return row_; }
  std::string_view display_name() const override { return "Fake"; }
  std::string_view maker_url() const override { return "https://example.org"; }
  bool is_effect_row(std::string_view id) const override { return id == row_; }

  size_t param_count() const override { return params_.size(); }
  ParamView param(size_t index) const override {
    const Param& p = params_[index];
    return ParamView{p.name, p.name, p.min, p.max, true};
  }
  std::optional<uint32_t> param_index(std::string_view name) const override {
    for (size_t i = 0; i < params_.size(); ++i)
      if (params_[i].name == name) return static_cast<uint32_t>(i);
    return std::nullopt;
  }
  double live_value(uint32_t index) const override { return params_[index].value; }

  void write_values(std::span<const ParamWrite> pairs, bool one_shot) override {
    for (const auto& [name, v] : pairs) {
      const auto i = param_index(name);
      if (!i) continue;
      params_[*i].value = std::clamp(v, params_[*i].min, params_[*i].max);
      calls.push_back({"write", name, params_[*i].value, one_shot});
      const bool opened = open_gestures.insert(name).second;
      if (opened) events.push_back({Event::GestureBegin, name, 0.0, *i});
      events.push_back({Event::SetValue, name, params_[*i].value, *i});
      if (opened && one_shot) {
        open_gestures.erase(name);
        events.push_back({Event::GestureEnd, name, 0.0, *i});
      }
    }
  }
  void begin_gesture(std::string_view name) override {
    calls.push_back({"begin", std::string(name)});
    const auto i = param_index(name);
    if (i && open_gestures.emplace(name).second)
      events.push_back({Event::GestureBegin, std::string(name), 0.0, *i});
  }
  void end_gesture(std::string_view name) override {
    calls.push_back({"end", std::string(name)});
    if (open_gestures.erase(std::string(name)))
      events.push_back({Event::GestureEnd, std::string(name), 0.0, *param_index(name)});
  }
  bool send_note_on(uint8_t note, uint8_t velocity, uint8_t channel, bool pad) override {
    calls.push_back({"note", "", static_cast<double>(note)});
    note_channels.push_back(channel);
    note_velocities.push_back(velocity);
    note_pads.push_back(pad);
    return true;
  }
  void request_process() override { calls.push_back({"process", ""}); }

  std::optional<uint32_t> learned_controller(uint32_t index) const override {
    return index == bound_index ? bound_cc : std::nullopt;
  }
  bool is_learning(uint32_t index) const override { return learning == index; }
  void learn(uint32_t index) override {
    learning = index;
    calls.push_back({"learn", params_[index].name});
  }
  void cancel_learn(uint32_t index) override {
    if (learning == index) learning.reset();
    calls.push_back({"cancel", params_[index].name});
  }
  void forget_controllers(uint32_t index) override { calls.push_back({"forget", params_[index].name}); }

  DeviceSnapshot snapshot() const override {
    DeviceSnapshot s;
    s.kind = row_;
    for (const Param& p : params_) s.params[p.name] = p.value;
    s.state = state;
    s.host_loads = host_loads;
    return s;
  }
  void refresh_snapshot(CachedSnapshot& cache) const override { cache.snapshot = snapshot(); }
  // Only what the command changed: a value the snapshot before held alike stays as it is now.
  void apply_snapshot(const DeviceSnapshot& before, DeviceSnapshot after) override {
    for (const auto& [name, v] : after.params) {
      const auto was = before.params.find(name);
      if (was != before.params.end() && was->second == v) continue;
      if (const auto i = param_index(name)) params_[*i].value = v;
    }
    if (after.rebuild) ++rebuilds;
    state = std::move(after.state);
    calls.push_back({"apply", ""});
  }

  uint64_t state_loads() const override { return loads; }

  double tempo() const override { return 120.0; }
  double song_position() const override { return 0.0; }
  double sample_rate() const override { return 48000.0; }

  // What the editor's frame loop does once no button is held: every gesture still open ends, the highest
  // index first.
  void close_open_gestures() {
    for (size_t i = params_.size(); i-- > 0;)
      if (open_gestures.erase(params_[i].name))
        events.push_back({Event::GestureEnd, params_[i].name, 0.0, static_cast<uint32_t>(i)});
  }

  // Puts a value in place as the plug-in would hold it, without logging a call.
  void preset(std::string_view name, double v) {
    if (const auto i = param_index(name)) params_[*i].value = std::clamp(v, params_[*i].min, params_[*i].max);
  }

  // What the port sends the plug-in for a parameter, as the port's contract has it: a write outside a
  // gesture opens one, and a one-shot write closes the gesture it opened.
  struct Event {
    enum Type : int { GestureBegin = 0, SetValue = 1, GestureEnd = 2 };
    int type;
    std::string name;
    double value = 0.0;  // SetValue
    uint32_t index = 0;  // the parameter's
  };

  std::optional<std::string> state;  // the device state text the snapshot carries
  uint64_t host_loads = 0;           // the state loads of the host the snapshot counts
  uint64_t loads = 0;                // every state load of the host
  size_t rebuilds = 0;               // applied snapshots that asked for the device to be loaded afresh
  std::vector<Call> calls;
  std::vector<Event> events;
  std::set<std::string, std::less<>> open_gestures;
  std::vector<uint8_t> note_channels;    // the channel of each "note" call
  std::vector<uint8_t> note_velocities;  // and its velocity
  std::vector<bool> note_pads;           // and whether it was a slicer's pad
  std::optional<uint32_t> learning;
  std::optional<uint32_t> bound_index, bound_cc;  // one controller binding

 private:
  std::string row_;
  std::vector<Param> params_;
};

// A fake port over every parameter of a catalog row, each at its default, after the `extra` ones the
// plug-in adds (as its sidechain switch).
inline FakeStore catalog_store(std::string_view row, std::vector<FakeStore::Param> extra = {}) {
  std::vector<FakeStore::Param> params = std::move(extra);
  if (const DeviceSpec* spec = builtin_spec(row))
    for (const ParamSpec& p : spec->params) params.push_back({std::string(p.name), p.min, p.max, p.def});
  return FakeStore(std::string(row), std::move(params));
}

}  // namespace vq::test
