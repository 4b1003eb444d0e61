// What the targets that drive whole plug-in instances share: a host that serves nothing, the plug-in's
// folders inside a folder of this run, the state stream, event lists and audio ports a host hands over,
// and the bound on the output.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "clap-api/clap_api.h"
#include "fuzz/fuzz_check.h"
#include "platform/threads.h"

namespace vq::fuzz {

// A host that offers no extension and ignores every request. Lives for the process.
inline const clap_host_t* quiet_host() {
  static const clap_host_t host = [] {
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.name = "fuzz host";
    h.vendor = "";
    h.url = "";
    h.version = "1";
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    return h;
  }();
  return &host;
}

// Libraries, kits and settings in a folder of this run, removed at exit, and no download leaves the
// machine. Call once, before the first instance.
inline void use_private_plugin_folders(std::string_view target) {
  static const std::string base = private_dir(target).string();
  const std::filesystem::path dir = base;
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("VELQUOR_KITS_DIR", (dir / "kits").c_str(), 1);
  setenv("VELQUOR_INSTRUMENTS_DIR", (dir / "instruments").c_str(), 1);
  setenv("VELQUOR_SETTINGS_DIR", (dir / "settings").c_str(), 1);
  for (const char* name : {"VELQUOR_NOLLA_DIR", "VELQUOR_WEXLS_DIR", "VELQUOR_THESSEL_DIR"})
    setenv(name, (dir / name).c_str(), 1);
  setenv("VELQUOR_PACKS_URL", ("file://" + (dir / "packs").string() + "/").c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(base); });
}

// Waits (at most ten seconds, by the clock: on a loaded machine a worker may get little time) until no
// worker a plug-in starts for a single job, a pack install, a stem split or load, a reference analysis, is
// still running. What such a thread holds is freed when it ends, so an input that ended before it would
// be reported as a leak that is none.
inline void wait_for_job_threads() {
  static constexpr const char* kJobs[] = {"kottel-pack-install", "thessel-split", "thessel-load",
                                          "pellam-ref"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::any_of(std::begin(kJobs), std::end(kJobs), vq::process_has_thread_named) &&
         std::chrono::steady_clock::now() < deadline)
    usleep(1000);
}

// The largest output an input may reach: past +100 dBFS, which no row's gains reach but the EQ's, a loop
// has run away (NaN fails the comparison too).
inline constexpr float kRunaway = 1e5f;

// The EQ stacks 24 bands of up to +60 dB (+30 at a scale of 2)
// over an output of +24 dB, more than a float holds, so of its output only finiteness can be asked.
inline float runaway_for(const char* id) {
  return std::strcmp(id, "org.velquor.eq") == 0 ? std::numeric_limits<float>::max() : kRunaway;
}

// A state document as the host's stream gives it (in short reads) and takes it (in short writes).
struct StateStream {
  std::string bytes;
  size_t pos = 0;
  clap_istream_t in{};
  clap_ostream_t out{};

  StateStream() {
    in.ctx = this;
    out.ctx = this;
    // Short reads and writes, as some hosts give them.
    in.read = [](const clap_istream_t* s, void* buf, uint64_t size) -> int64_t {
      auto* b = static_cast<StateStream*>(s->ctx);
      const size_t n = std::min<size_t>({static_cast<size_t>(size), b->bytes.size() - b->pos, 4093});
      std::memcpy(buf, b->bytes.data() + b->pos, n);
      b->pos += n;
      return static_cast<int64_t>(n);
    };
    out.write = [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
      auto* b = static_cast<StateStream*>(s->ctx);
      const size_t n = std::min<size_t>(static_cast<size_t>(size), 4093);
      b->bytes.append(static_cast<const char*>(buf), n);
      return static_cast<int64_t>(n);
    };
  }
};

union AnyEvent {
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_note_expression_t expression;
  clap_event_param_value_t value;
  clap_event_param_mod_t mod;
  clap_event_midi_t midi;
};

// A parameter's value as a host sends it, for no note, port or channel in particular.
inline AnyEvent param_value(clap_id id, double value) {
  AnyEvent e;
  std::memset(&e, 0, sizeof e);
  e.header.size = sizeof(clap_event_param_value_t);
  e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  e.header.type = CLAP_EVENT_PARAM_VALUE;
  e.value.param_id = id;
  e.value.note_id = -1;
  e.value.port_index = -1;
  e.value.channel = -1;
  e.value.key = -1;
  e.value.value = value;
  return e;
}

// The block's input events, in the list's order.
struct EventList {
  std::vector<AnyEvent> events;
  clap_input_events_t in{};
  EventList() {
    in.ctx = this;
    in.size = [](const clap_input_events_t* l) {
      return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
    };
    in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
      const auto& e = static_cast<const EventList*>(l->ctx)->events;
      return i < e.size() ? &e[i].header : nullptr;
    };
  }
};

// The output queue; a full one refuses every event.
struct OutQueue {
  bool full = false;
  clap_output_events_t out{};
  OutQueue() {
    out.ctx = this;
    out.try_push = [](const clap_output_events_t* q, const clap_event_header_t* h) {
      FUZZ_CHECK(h != nullptr && h->size >= sizeof(clap_event_header_t));
      return !static_cast<const OutQueue*>(q->ctx)->full;
    };
  }
};

// One audio port's channels, as long as the largest block.
struct Port {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  clap_audio_buffer_t buffer{};
};

// The plug-in's input or output ports as it declares them, silent.
inline std::vector<Port> make_ports(const clap_plugin_t* plugin, const clap_plugin_audio_ports_t* ports,
                                    bool input, uint32_t max_frames) {
  std::vector<Port> out(ports ? ports->count(plugin, input) : 0);
  for (uint32_t i = 0; i < out.size(); ++i) {
    clap_audio_port_info_t info{};
    FUZZ_CHECK(ports->get(plugin, i, input, &info));
    out[i].channels.assign(info.channel_count, std::vector<float>(max_frames, 0.0f));
  }
  for (Port& p : out) {
    for (std::vector<float>& c : p.channels) p.pointers.push_back(c.data());
    p.buffer.data32 = p.pointers.data();
    p.buffer.channel_count = static_cast<uint32_t>(p.pointers.size());
  }
  return out;
}

inline std::vector<clap_audio_buffer_t> buffers_of(const std::vector<Port>& ports) {
  std::vector<clap_audio_buffer_t> out;
  for (const Port& p : ports) out.push_back(p.buffer);
  return out;
}

// A process call over these buffers and events, at the given steady time (-1: none) and no transport.
inline clap_process_t process_of(std::vector<clap_audio_buffer_t>& inputs,
                                 std::vector<clap_audio_buffer_t>& outputs, uint32_t frames, int64_t steady,
                                 EventList& events, OutQueue& queue) {
  clap_process_t proc{};
  proc.steady_time = steady;
  proc.frames_count = frames;
  proc.audio_inputs = inputs.data();
  proc.audio_inputs_count = static_cast<uint32_t>(inputs.size());
  proc.audio_outputs = outputs.data();
  proc.audio_outputs_count = static_cast<uint32_t>(outputs.size());
  proc.in_events = &events.in;
  proc.out_events = &queue.out;
  return proc;
}

// Every output sample of the call within the bound (a null channel list or channel holds none).
inline void check_output(const std::vector<clap_audio_buffer_t>& outputs, uint32_t frames, float bound) {
  for (const clap_audio_buffer_t& b : outputs) {
    if (b.data32 == nullptr) continue;
    for (uint32_t c = 0; c < b.channel_count; ++c) {
      if (b.data32[c] == nullptr) continue;
      for (uint32_t i = 0; i < frames; ++i) FUZZ_CHECK(std::fabs(b.data32[c][i]) <= bound);
    }
  }
}

}  // namespace vq::fuzz
