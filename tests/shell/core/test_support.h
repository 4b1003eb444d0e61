// A small in-test CLAP host, a probe device that records what the shell does to it, and block helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "engine/device.h"
#include "engine/tap.h"

namespace vq::test {

// Counts the plug-in's requests without acting on them: after a restart or callback request, the
// test itself must make the calls a real host would. The callbacks capture nothing and reach the
// counters through host_data, which holds this object's address, so a copy would still report to
// the original.
struct FakeHost {
  clap_host_t host{};
  clap_host_params_t params{};
  clap_host_latency_t latency{};
  clap_host_state_t state{};
  clap_host_log_t log{};
  std::vector<std::string> logged;  // "severity: message"
  // Read at each query, so a change affects only the extensions asked for afterwards.
  bool offer_extensions = true;
  int callbacks = 0, process_requests = 0, restarts = 0, latency_changed = 0;
  int rescans = 0, flush_requests = 0, dirty = 0;
  // Holds the flags of the latest rescan alone; earlier ones are overwritten, not combined.
  uint32_t last_rescan_flags = 0;

  static FakeHost& of(const clap_host_t* h) { return *static_cast<FakeHost*>(h->host_data); }

  FakeHost() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "test host";
    host.vendor = "test";
    host.url = "";
    host.version = "1";
    host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      FakeHost& f = of(h);
      if (!f.offer_extensions) return nullptr;
      const std::string_view s(id);
      if (s == CLAP_EXT_PARAMS) return &f.params;
      if (s == CLAP_EXT_LATENCY) return &f.latency;
      if (s == CLAP_EXT_STATE) return &f.state;
      if (s == CLAP_EXT_LOG) return &f.log;
      return nullptr;
    };
    host.request_restart = [](const clap_host_t* h) { ++of(h).restarts; };
    host.request_process = [](const clap_host_t* h) { ++of(h).process_requests; };
    host.request_callback = [](const clap_host_t* h) { ++of(h).callbacks; };
    params.rescan = [](const clap_host_t* h, clap_param_rescan_flags f) {
      ++of(h).rescans;
      of(h).last_rescan_flags = f;
    };
    // Present so that the plug-in has a function to call; clears are not recorded.
    params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params.request_flush = [](const clap_host_t* h) { ++of(h).flush_requests; };
    latency.changed = [](const clap_host_t* h) { ++of(h).latency_changed; };
    state.mark_dirty = [](const clap_host_t* h) { ++of(h).dirty; };
    log.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
      // Severity 2 with the text "late" is stored as "2: late".
      of(h).logged.push_back(std::to_string(severity) + ": " + msg);
    };
  }
};

// What every probe device made for one instance records.
struct Probe {
  struct Call {
    int device;
    uint32_t frames;
    uint64_t position;
    uint64_t beat_position;
    double tempo;
    uint32_t numerator, denominator;
    bool playing;
    bool sidechain;
    float first_sidechain;
    size_t first_event;  // where the call's events start in `events`
  };
  // The id the next device gets, and so also the number made so far.
  int made = 0;
  std::vector<int> destroyed;
  std::vector<Call> calls;                         // process / process_events, in order
  std::vector<std::pair<int, BlockEvent>> events;  // (device, event as received)
  std::vector<std::tuple<int, uint64_t, double>> set_param_calls;
  std::vector<int> set_params_calls;                                  // device ids
  std::vector<std::pair<int, std::vector<double>>> set_values_calls;  // (device, values by index)
  bool accept_set_values = false;                                     // false: a device that reads maps only
  std::vector<int> resets;
  // The answer set_param gives; the call is recorded either way.
  bool accept_set_param = true;
  std::vector<float> levels;  // per device id: fills both channels with it; beyond the list: pass-through
  // Atomic, so a test can change it while another thread asks a device for its latency.
  std::atomic<uint32_t> latency{0};
  uint32_t control_word_seen = 0;
  std::vector<float> poison;  // when set, the running device writes these first samples
  bool offline_seen = false;
  // Names as typeid gives them, which differ between compilers: compare with typeid(T).name(), not
  // with a literal.
  std::vector<std::string> messages_seen;
  // Outer empty: load_state was not called. Inner empty: it was called with no state. Only the
  // last call is kept.
  std::optional<std::optional<std::string>> last_state;
  // Keeps a share of each tap, so these stay alive as long as the probe does.
  std::vector<std::shared_ptr<Tap>> adopted;
  std::vector<std::pair<uint64_t, double>> own_changes;  // what the running device moves itself, in turn
  uint32_t own_change_frame = 0;                         // the frame of the call each took effect at
};

// Writes what it is told into the Probe it shares with the test, and takes its answers from there
// too. The record therefore outlives the device, and a test can still read it after the shell has
// replaced or destroyed the device.
class ProbeDevice final : public Device {
 public:
  ProbeDevice(std::shared_ptr<Probe> probe, int id)
      : probe_(std::move(probe)), id_(id), tap_(Tap::make(1, 2)) {}
  ~ProbeDevice() override { probe_->destroyed.push_back(id_); }

  void set_sample_rate(float, uint32_t) override {}
  void set_params(const ParamMap& params) override {
    probe_->set_params_calls.push_back(id_);
    // Kept in the device, unlike the other records, so it is lost with it.
    last_params = params;
  }
  bool set_values(std::span<const double> values) override {
    probe_->set_values_calls.emplace_back(id_, std::vector<double>(values.begin(), values.end()));
    return probe_->accept_set_values;
  }
  void load_state(const std::optional<std::string>& state) override { probe_->last_state = state; }
  bool set_param(uint64_t index, double value) override {
    probe_->set_param_calls.emplace_back(id_, index, value);
    return probe_->accept_set_param;
  }
  // The steps build on each other: the input is recorded first, then levels overwrite it, then
  // poison overwrites the start of that. With levels {0.5}, device 0 outputs 0.5 while device 1
  // leaves its buffers as they came.
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    record(static_cast<uint32_t>(left.size()), ctx);
    // Read inside the call, so it shows the floating-point mode the shell has set while audio
    // runs.
    probe_->control_word_seen = fp_word();
    if (static_cast<size_t>(id_) < probe_->levels.size()) {
      std::fill(left.begin(), left.end(), probe_->levels[id_]);
      std::fill(right.begin(), right.end(), probe_->levels[id_]);
    }
    // Stops at the shorter of the two, so a poison list longer than the block is cut off.
    for (size_t i = 0; i < probe_->poison.size() && i < left.size(); ++i)
      left[i] = right[i] = probe_->poison[i];
  }
  void process_events(uint32_t frames, const ProcessContext& ctx, std::span<const BlockEvent> extra,
                      bool schedule_epoch, EventList& out) override {
    // Recording first puts the context's events ahead of the extra ones in the probe's list, both
    // from this call's first_event on.
    record(frames, ctx);
    for (const auto& e : extra) probe_->events.emplace_back(id_, e);
    // The base class does the real work; if it calls process on this device, that is recorded as a
    // further call.
    Device::process_events(frames, ctx, extra, schedule_epoch, out);
  }
  bool moves_own_rows() const override { return true; }
  // Hands out one change per call, oldest first. With own_changes {3, 0.5} and {4, 1.0}, the first
  // call gives index 3, the second index 4, and the third returns false and leaves the arguments
  // untouched.
  bool take_own_change(uint64_t& index, double& value, uint32_t& frame) override {
    if (probe_->own_changes.empty()) return false;
    std::tie(index, value) = probe_->own_changes.front();
    frame = probe_->own_change_frame;
    probe_->own_changes.erase(probe_->own_changes.begin());
    return true;
  }
  void reset() override { probe_->resets.push_back(id_); }
  bool handle_message(const Message& m) override {
    probe_->messages_seen.push_back(typeid(m).name());
    return true;
  }
  uint32_t latency() const override { return probe_->latency.load(); }
  void set_offline(bool offline) override { probe_->offline_seen = offline; }
  std::shared_ptr<Tap> tap() const override { return tap_; }
  void adopt_tap(const std::shared_ptr<Tap>& previous) override { probe_->adopted.push_back(previous); }

  ParamMap last_params;

 private:
  static uint32_t fp_word();
  void record(uint32_t frames, const ProcessContext& ctx) {
    // The event count is taken before this call's events are added. If the first call brings two
    // events, its first_event is 0 and the next call's is 2. An empty sidechain is noted as 0.0,
    // so check the sidechain flag to tell it from silence.
    probe_->calls.push_back({id_, frames, ctx.position, ctx.beat_position(), ctx.tempo, ctx.numerator,
                             ctx.denominator, ctx.playing, ctx.has_sidechain(),
                             ctx.sidechain_left.empty() ? 0.0f : ctx.sidechain_left[0],
                             probe_->events.size()});
    for (const auto& e : ctx.events) probe_->events.emplace_back(id_, e);
  }
  std::shared_ptr<Probe> probe_;
  int id_;
  // Made once per device and returned unchanged by tap(), so a test can match it by pointer
  // against the adopted list.
  std::shared_ptr<Tap> tap_;
};

size_t row_index(std::string_view id);

// An initialised instance of a row, with probe devices unless asked otherwise, and with the given kind
// hooks in place of its own from before init when asked.
struct TestInstance {
  // The hooks pointer is stored as it is, so what it points to must outlive the instance; null
  // keeps the row's own hooks. A failed init is recorded as a test failure, but the constructor
  // still completes.
  explicit TestInstance(std::string_view row_id, bool use_probe = true, const KindHooks* hooks = nullptr);
  ~TestInstance();
  // A copy would destroy the same plug-in twice.
  TestInstance(const TestInstance&) = delete;
  TestInstance& operator=(const TestInstance&) = delete;

  // Announces blocks of 1 to 4096 frames, so a Block run on this instance should stay within that
  // range.
  bool activate(double rate = 48000.0) { return plugin->activate(plugin, rate, 1, 4096); }
  void deactivate() { plugin->deactivate(plugin); }
  // FakeHost only counts callback requests; call this to let the plug-in do the work it asked for.
  void main_thread() { plugin->on_main_thread(plugin); }
  // An unknown name records a failure and gives index 0.
  uint32_t param_index(std::string_view name) const;
  // Reads the instance's shared value directly, without going through the CLAP parameter
  // extension.
  double live(uint32_t i) const { return inst->shared->live_value(i); }
  template <typename T>
  const T* ext(const char* id) const {
    // Nothing checks T against the id: the caller must name the struct that belongs to that
    // extension.
    return static_cast<const T*>(plugin->get_extension(plugin, id));
  }

  FakeHost host;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  const clap_plugin_t* plugin = nullptr;
  PluginInstance* inst = nullptr;
};

// Host input events of one block.
class InputEvents {
 public:
  InputEvents();
  void note(uint16_t type, uint32_t time, int16_t key, int16_t channel, double velocity);
  void midi(uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2);
  void param(uint32_t time, clap_id id, double value);
  void raw(const void* event, size_t size);
  const clap_input_events_t* list() const { return &list_; }
  size_t size() const { return events_.size(); }

 private:
  // One buffer per event, since sizes differ. Growing the outer vector moves the buffers without
  // moving their bytes, so event pointers already handed out stay valid.
  std::vector<std::vector<uint8_t>> events_;
  clap_input_events_t list_{};
};

// Keeps copies in storage reserved up front, so that pushing from the audio path never allocates.
class OutputEvents {
 public:
  static constexpr size_t kSlotBytes = 64;
  OutputEvents();
  const clap_output_events_t* list() const { return &list_; }
  std::vector<const clap_event_header_t*> of_type(uint16_t type) const;
  std::vector<const clap_event_header_t*> all() const;  // in the order pushed
  size_t size() const { return events_.size(); }
  void clear() { events_.clear(); }

 private:
  std::vector<std::array<uint8_t, kSlotBytes>> events_;
  clap_output_events_t list_{};
};

// One process call's buffers: stereo input/sidechain/output ports as asked.
struct Block {
  // There is storage for at most two input ports; 0 passes the plug-in no input buffers at all.
  // The output is one port with as many channels as asked.
  explicit Block(uint32_t frames, uint32_t input_ports = 1, uint32_t output_channels = 2);
  clap_process_status run(TestInstance& t);

  uint32_t frames;
  std::vector<float> in[4];  // port 0 L/R, port 1 L/R
  std::vector<std::vector<float>> out;
  float* in_ptrs[4] = {};
  std::vector<float*> out_ptrs;
  clap_audio_buffer_t inputs[2] = {};
  clap_audio_buffer_t output{};
  uint32_t input_ports;
  InputEvents events;
  OutputEvents out_events;
  // Left empty, the plug-in gets a null transport, CLAP's sign for a free-running host.
  std::optional<clap_event_transport_t> transport;
};

}  // namespace vq::test
