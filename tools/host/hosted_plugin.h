// One plug-in instance driven by the host the way the CLAP rules demand: main-thread calls from the
// thread that created it, audio-side calls (start/stop processing, reset, process, flush while active) on
// a dedicated audio thread, with the heap use of every audio-side plug-in call counted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clap-api/clap_api.h"
#include "tools/alloc_counter/alloc_counter.h"
#include "tools/host/audio_thread.h"
#include "tools/host/clap_library.h"
#include "tools/host/events.h"
#include "tools/host/host_record.h"
#include "tools/host/streams.h"

namespace vq {

struct HostParamInfo {
  uint32_t id = 0;
  uint32_t flags = 0;
  void* cookie = nullptr;
  std::string name;
  std::string module;
  double min = 0.0;
  double max = 0.0;
  double def = 0.0;
};

struct HostAudioPort {
  uint32_t id = 0;
  std::string name;
  uint32_t flags = 0;
  uint32_t channel_count = 0;
  std::string port_type;
  uint32_t in_place_pair = CLAP_INVALID_ID;
};

struct HostNotePort {
  uint32_t id = 0;
  uint32_t supported_dialects = 0;
  uint32_t preferred_dialect = 0;
  std::string name;
};

// Bounds on what a plug-in says of itself, far past any real one's, so that a wrong word costs a sentence
// rather than the process: a parameter count, a port count, and a port's channels (256 channels of a
// 65536-frame block are 64 MB).
inline constexpr uint32_t kMaxHostedParams = 1u << 20;
inline constexpr uint32_t kMaxHostedPorts = 1024;  // of each kind and direction
inline constexpr uint32_t kMaxPortChannels = 256;

struct HostedPluginOptions {
  // Run audio-side calls on the calling thread (marked as the audio thread meanwhile) instead of the
  // dedicated thread; for measurements where a thread hand-off would dominate.
  bool inline_audio = false;
  // Serve on_main_thread right after every main-thread or processing call when the plug-in asked.
  bool auto_main_thread_callbacks = true;
};

class HostedPlugin {
 public:
  // Main thread; may allocate. Creates the instance through the factory and initialises it.
  static std::variant<std::unique_ptr<HostedPlugin>, std::string> create(const ClapLibrary& library,
                                                                         std::string_view plugin_id,
                                                                         HostedPluginOptions options = {});
  // Main thread: stops, deactivates and destroys the instance.
  ~HostedPlugin();
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  const clap_plugin_t* clap() const { return plugin_; }
  const clap_plugin_descriptor_t* descriptor() const { return plugin_->desc; }
  HostRecord& host() { return *host_; }
  const HostRecord& host() const { return *host_; }
  // Every broken rule seen so far: the host's own checks and the host record's.
  std::vector<std::string> failures() const;

  // Extensions as fetched after init (null when the plug-in does not offer one).
  const clap_plugin_params_t* params_ext() const { return params_; }
  const clap_plugin_state_t* state_ext() const { return state_; }
  const clap_plugin_audio_ports_t* audio_ports_ext() const { return audio_ports_; }
  const clap_plugin_note_ports_t* note_ports_ext() const { return note_ports_; }
  const clap_plugin_latency_t* latency_ext() const { return latency_; }
  const clap_plugin_tail_t* tail_ext() const { return tail_; }
  const clap_plugin_render_t* render_ext() const { return render_; }
  // get_extension itself, from the main thread.
  const void* extension(const char* id);

  // Parameters; main thread.
  uint32_t param_count();
  std::optional<HostParamInfo> param_info(uint32_t index);
  // Every parameter get_info answers for, of at most the first kMaxHostedParams indexes.
  std::vector<HostParamInfo> param_infos();
  std::optional<double> param_value(uint32_t id);
  std::optional<std::string> value_to_text(uint32_t id, double value, uint32_t capacity = 256);
  std::optional<double> text_to_value(uint32_t id, const std::string& text);
  // On the main thread while inactive, on the audio thread while active.
  void flush(const InputEventList& in, OutputEventList* out = nullptr);

  // State; main thread.
  std::optional<std::vector<uint8_t>> save_state(size_t max_per_call = kUnlimited);
  bool load_state(std::span<const uint8_t> bytes, size_t max_per_call = kUnlimited);
  bool save_state_to(const clap_ostream_t* stream);
  bool load_state_from(const clap_istream_t* stream);

  // Ports, latency, tail, render; main thread.
  std::vector<HostAudioPort> audio_ports(bool input);
  std::vector<HostNotePort> note_ports(bool input);
  std::optional<uint32_t> latency();
  std::optional<uint32_t> tail();
  std::optional<bool> set_render_mode(bool offline);

  // Lifecycle; main thread (processing calls are run on the audio thread).
  // False too when the host refuses to (a port of more than kMaxPortChannels); activate_refusal says why.
  bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
  const std::string& activate_refusal() const { return activate_refusal_; }
  void deactivate();
  bool active() const { return active_; }
  bool processing() const { return processing_; }
  double sample_rate() const { return sample_rate_; }
  uint32_t max_frames() const { return max_frames_; }
  bool start_processing();
  void stop_processing();
  void reset();
  // Serves on_main_thread while the plug-in keeps asking (at most 16 rounds).
  void run_main_thread_callbacks();
  // When the plug-in asked for a restart: deactivate and activate again with the same settings.
  bool restart_if_requested();

  // Audio buffers of the active configuration (one span per channel, max_frames long).
  uint32_t input_port_count() const { return static_cast<uint32_t>(inputs_.size()); }
  uint32_t output_port_count() const { return static_cast<uint32_t>(outputs_.size()); }
  uint32_t input_channels(uint32_t port) const;
  uint32_t output_channels(uint32_t port) const;
  std::span<float> input(uint32_t port, uint32_t channel);
  std::span<const float> output(uint32_t port, uint32_t channel) const;

  // One block on the audio thread; starts processing first when needed. Outputs are filled with NaN
  // before the call, so samples the plug-in leaves unwritten show. Main thread.
  clap_process_status process(uint32_t frames, const InputEventList& in = InputEventList(),
                              const Transport* transport = nullptr, OutputEventList* out = nullptr);
  // Wall time spent inside the plug-in's process calls alone (not the host's hand-off or buffer
  // preparation), read with the cheap monotonic clock, and the number of calls timed, since creation.
  double process_wall_seconds() const { return process_wall_seconds_; }
  uint64_t process_calls() const { return process_calls_; }

  // Heap use of the plug-in's audio-side calls since creation or the last reset.
  AllocCounts audio_heap_use() const { return heap_; }
  void reset_audio_heap_use() { heap_ = {}; }

 private:
  struct Port {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
  };

  HostedPlugin() = default;
  bool check_main(const char* what);
  template <typename F>
  void on_audio(F&& f);
  void build_buffers(const std::vector<HostAudioPort>& ins, const std::vector<HostAudioPort>& outs);

  std::unique_ptr<HostRecord> host_;
  std::unique_ptr<AudioThread> audio_;
  HostedPluginOptions options_;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_audio_ports_t* audio_ports_ = nullptr;
  const clap_plugin_note_ports_t* note_ports_ = nullptr;
  const clap_plugin_latency_t* latency_ = nullptr;
  const clap_plugin_tail_t* tail_ = nullptr;
  const clap_plugin_render_t* render_ = nullptr;

  std::string activate_refusal_;
  bool active_ = false;
  bool processing_ = false;
  double sample_rate_ = 0.0;
  uint32_t min_frames_ = 1;
  uint32_t max_frames_ = 0;
  uint64_t steady_time_ = 0;
  std::vector<Port> inputs_;
  std::vector<Port> outputs_;
  std::vector<clap_audio_buffer_t> in_buffers_;
  std::vector<clap_audio_buffer_t> out_buffers_;
  AllocCounts heap_;
  double process_wall_seconds_ = 0.0;
  uint64_t process_calls_ = 0;
};

// The monotonic clock in seconds: a few tens of nanoseconds a reading (no system call), unlike a thread's
// CPU clock, so that it can be read around every process call. Any thread.
double monotonic_seconds();
// What one reading of monotonic_seconds adds to an interval it bounds: the mean gap between readings taken
// back to back, measured once per process. Any thread.
double monotonic_reading_seconds();

// The plug-in's share of a render loop run on one thread (inline audio): the loop's thread CPU time
// shared out by the wall time its process calls took within the loop's wall time, with the cost of the
// two readings around each call taken off. Preemption falls on the calls and the rest of the loop in
// proportion to their wall time, so the share stays honest on a busy machine.
double plugin_cpu_seconds(double loop_cpu, double loop_wall, double calls_wall, uint64_t calls);

}  // namespace vq
