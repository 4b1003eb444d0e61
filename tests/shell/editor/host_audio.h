// The audio side of a host for editor tests: event lists, audio buffers for a plug-in's ports, one block
// processed through them, and a state stream in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq::test {

// Each CLAP event struct begins with its header, so `header` can be read whichever member was
// filled in, and its type and size tell the plug-in which one that is.
union AnyEvent {
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_param_value_t value;
  clap_event_param_mod_t mod;
};

struct Events {
  // CLAP wants events in order of their time; nothing here sorts them, so the caller adds them in
  // that order.
  std::vector<AnyEvent> list;
  clap_input_events_t in{};
  Events() {
    // The callbacks find the list through this address, so the object must stay where it was
    // built: a copy's `in` would still read the original's list.
    in.ctx = this;
    in.size = [](const clap_input_events_t* l) {
      return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
    };
    in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
      // Points into the vector, so the list must not grow while a plug-in holds the header.
      return &static_cast<const Events*>(l->ctx)->list[i].header;
    };
  }
};

// `ports` points into `ptrs`, which points into `data`: resizing an inner vector or copying the
// whole leaves pointers to the old storage, while a move keeps them valid.
struct Buffers {
  std::vector<std::vector<float>> data;
  std::vector<float*> ptrs;
  std::vector<clap_audio_buffer_t> ports;
};

inline Buffers make_buffers(const clap_plugin_t* p, const clap_plugin_audio_ports_t* ext, bool input,
                            uint32_t frames) {
  Buffers b;
  const uint32_t n = ext ? ext->count(p, input) : 0;
  std::vector<uint32_t> channels;
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info_t info{};
    ext->get(p, i, input, &info);
    channels.push_back(info.channel_count);
    for (uint32_t c = 0; c < info.channel_count; ++c) b.data.emplace_back(frames, 0.0f);
  }
  for (auto& d : b.data) b.ptrs.push_back(d.data());
  size_t at = 0;
  for (uint32_t c : channels) {
    clap_audio_buffer_t buf{};
    // `ptrs` is complete by now, so addresses into it hold. Ports of 2 and 1 channels start at 0
    // and 2.
    buf.data32 = b.ptrs.data() + at;
    buf.channel_count = c;
    at += c;
    b.ports.push_back(buf);
  }
  return b;
}

// Processes one block of `frames` at `steady_time` through the buffers and events, with the song's
// transport when there is one; false when an output sample is not finite.
inline bool process_block(const clap_plugin_t* p, Buffers& in, Buffers& out, Events& ev,
                          const clap_output_events_t* sink, uint32_t frames, int64_t steady_time,
                          const clap_event_transport_t* transport = nullptr) {
  clap_process_t proc{};
  proc.transport = transport;
  // Must not exceed the frame count the buffers were made with.
  proc.frames_count = frames;
  proc.steady_time = steady_time;
  proc.audio_inputs = in.ports.data();
  proc.audio_inputs_count = static_cast<uint32_t>(in.ports.size());
  proc.audio_outputs = out.ports.data();
  proc.audio_outputs_count = static_cast<uint32_t>(out.ports.size());
  proc.in_events = &ev.in;
  proc.out_events = sink;
  p->process(p, &proc);
  // Checks the whole buffers, even past `frames`.
  for (const auto& d : out.data)
    for (float x : d)
      if (!std::isfinite(x)) return false;
  return true;
}

struct MemStream {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  clap_ostream_t out{this, [](const clap_ostream_t* s, const void* d, uint64_t n) -> int64_t {
                       auto* m = static_cast<MemStream*>(s->ctx);
                       const auto* c = static_cast<const uint8_t*>(d);
                       m->bytes.insert(m->bytes.end(), c, c + n);
                       return static_cast<int64_t>(n);
                     }};
  clap_istream_t in{this, [](const clap_istream_t* s, void* d, uint64_t n) -> int64_t {
                      auto* m = static_cast<MemStream*>(s->ctx);
                      // Cuts the read to what is left: with 10 bytes and `pos` 8, asking for 4
                      // gives 2, then 0, the end of the stream.
                      const size_t k = std::min<size_t>(n, m->bytes.size() - m->pos);
                      std::memcpy(d, m->bytes.data() + m->pos, k);
                      m->pos += k;
                      return static_cast<int64_t>(k);
                    }};
};

}  // namespace vq::test
