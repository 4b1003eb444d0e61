// The process call as a careless or hostile host makes it: a row whose parameters may all be set first,
// activated at any rate the shell takes, blocks of any size up to the maximum, parameter events with any
// id and value, notes and MIDI on any key, channel and port, events out of order or past the block, any
// transport, buffers shared between input and output, ports missing, short or with null channels, a full
// output queue, and in between flushes, state round trips, resets, new activations and main-thread
// callbacks. The input audio is finite and at most +18 dBFS; every output sample must stay finite and,
// but for the EQ's, under +100 dBFS, which no other row's gains reach: past it a loop has run away.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_host.h"

namespace {

using vq::fuzz::AnyEvent;
using vq::fuzz::EventList;
using vq::fuzz::OutQueue;
using vq::fuzz::Port;

struct Bytes {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // One read per statement: the operands of | are evaluated in no fixed order, and an input must read
  // the same under every compiler.
  uint16_t u16() {
    const uint32_t lo = u8();
    return static_cast<uint16_t>(lo | static_cast<uint32_t>(u8()) << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
  }
  double unit() { return u16() / 65535.0; }
};

// Rates hosts run at, then the edges the shell still accepts: far above, and below what any filter of a
// device is made for, where a corner past Nyquist would run away.
constexpr double kRates[] = {44100.0,   48000.0, 96000.0,  8000.0,   11025.0,  16000.0,  22050.0,
                             32000.0,   88200.0, 176400.0, 192000.0, 352800.0, 384000.0, 768000.0,
                             1536000.0, 3000.0,  1000.0,   100.0,    1.0};
constexpr uint32_t kMaxFrames[] = {512, 32, 64, 128, 1024, 4096};

// A value as a host might send it: the range's ends, a point inside, or nothing a parameter can hold.
double hostile_value(Bytes& in, const clap_param_info_t& info) {
  switch (in.u8() % 8) {
    case 0:
      return info.min_value;
    case 1:
      return info.max_value;
    case 2:
      return info.default_value;
    case 3:
      return std::numeric_limits<double>::quiet_NaN();
    case 4:
      return in.u8() % 2 ? std::numeric_limits<double>::infinity() : -1e300;
    default:
      return info.min_value + (info.max_value - info.min_value) * in.unit();
  }
}

void fill_events(Bytes& in, EventList& list, uint32_t frames, const std::vector<clap_param_info_t>& params) {
  list.events.clear();
  const size_t count = in.u8() % 24;
  uint32_t time = 0;
  for (size_t i = 0; i < count && !in.empty(); ++i) {
    AnyEvent e;
    std::memset(&e, 0, sizeof e);
    const uint8_t kind = in.u8();
    const uint8_t when = in.u8();
    // Mostly in order inside the block, as the format asks; now and then anywhere.
    if (when & 0x80) {
      time = in.u32();
    } else if (frames > 0) {
      time = std::min<uint32_t>(time + when % 16, frames - 1);
    }
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    const auto key = static_cast<int16_t>(static_cast<int>(in.u8() % 132) - 2);  // -2..129
    const auto channel = static_cast<int16_t>(static_cast<int>(in.u8() % 18) - 1);
    const auto port = static_cast<int16_t>(static_cast<int>(in.u8() % 3) - 1);
    switch (kind % 8) {
      case 0:
      case 1:
      case 2:
        e.header.type = kind % 8 == 0   ? CLAP_EVENT_NOTE_ON
                        : kind % 8 == 1 ? CLAP_EVENT_NOTE_OFF
                                        : CLAP_EVENT_NOTE_CHOKE;
        e.header.size = sizeof(clap_event_note_t);
        e.note.note_id = static_cast<int32_t>(in.u8()) - 1;
        e.note.port_index = port;
        e.note.channel = channel;
        e.note.key = key;
        e.note.velocity = in.u8() == 255 ? std::numeric_limits<double>::quiet_NaN() : in.unit() * 1.5 - 0.1;
        break;
      case 3: {
        e.header.type = CLAP_EVENT_NOTE_EXPRESSION;
        e.header.size = sizeof(clap_event_note_expression_t);
        const uint8_t which = in.u8();
        e.expression.expression_id = static_cast<clap_note_expression>(which % 8);
        e.expression.note_id = static_cast<int32_t>(in.u8()) - 1;
        e.expression.port_index = port;
        e.expression.channel = channel;
        e.expression.key = key;
        // Tuning runs to +-120 semitones, the others within 0..4; a host may also send what none holds.
        switch (which >> 6) {
          case 0:
            e.expression.value = in.unit() * 240.0 - 120.0;
            break;
          case 1:
            e.expression.value = which & 8 ? std::numeric_limits<double>::quiet_NaN() : -1e300;
            break;
          default:
            e.expression.value = in.unit() * 8.0 - 4.0;
            break;
        }
        break;
      }
      case 4:
      case 5: {
        const bool mod = kind % 8 == 5;
        e.header.type = mod ? CLAP_EVENT_PARAM_MOD : CLAP_EVENT_PARAM_VALUE;
        e.header.size = mod ? sizeof(clap_event_param_mod_t) : sizeof(clap_event_param_value_t);
        const uint8_t pick = in.u8();
        clap_id id = in.u32();
        double v = in.unit();
        if (!params.empty() && pick != 0) {
          const clap_param_info_t& info = params[in.u16() % params.size()];
          id = info.id;
          v = hostile_value(in, info);
        }
        e.value.param_id = id;
        e.value.note_id = -1;
        e.value.port_index = port;
        e.value.channel = channel;
        e.value.key = key;
        e.value.value = v;  // the same place as the mod's amount
        break;
      }
      default:
        e.header.type = CLAP_EVENT_MIDI;
        e.header.size = sizeof(clap_event_midi_t);
        e.midi.port_index = static_cast<uint16_t>(port < 0 ? 0 : port);
        e.midi.data[0] = in.u8();
        e.midi.data[1] = in.u8();
        e.midi.data[2] = in.u8();
        break;
    }
    // A short event header now and then: the size is what a reader must trust.
    if (kind & 0x80) e.header.size = sizeof(clap_event_header_t);
    list.events.push_back(e);
  }
}

void fill_audio(Bytes& in, std::vector<std::vector<float>>& channels, uint32_t frames) {
  const uint8_t shape = in.u8();
  uint32_t seed = in.u32() | 1u;
  const float amp = shape & 0x10 ? 8.0f : shape & 0x20 ? 1e-30f : 1.0f;
  for (std::vector<float>& c : channels) {
    for (uint32_t i = 0; i < frames; ++i) {
      switch (shape % 4) {
        case 0:
          c[i] = 0.0f;
          break;
        case 1:
          c[i] = amp;
          break;
        case 2:
          c[i] = amp * std::sin(0.05f * static_cast<float>(i));
          break;
        default:
          seed ^= seed << 13;
          seed ^= seed >> 17;
          seed ^= seed << 5;
          c[i] = amp * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
          break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vq::fuzz::use_private_plugin_folders("process");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Bytes in{data, size};
  // A new instance for every input, so that a finding never depends on the inputs run before it.
  const clap_plugin_t* plugin =
      vq::instance_create(vq::fuzz::quiet_host(), in.u8() % vq::plugin_rows().size());
  FUZZ_CHECK(plugin != nullptr && plugin->init(plugin));
  const float runaway = vq::fuzz::runaway_for(plugin->desc->id);
  double rate = kRates[in.u8() % std::size(kRates)];
  uint32_t max_frames = kMaxFrames[in.u8() % std::size(kMaxFrames)];

  const auto* params_ext =
      static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  std::vector<clap_param_info_t> params(params_ext ? params_ext->count(plugin) : 0);
  for (uint32_t i = 0; i < params.size(); ++i) FUZZ_CHECK(params_ext->get_info(plugin, i, &params[i]));
  const auto* state_ext =
      static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  const auto* ports_ext =
      static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));

  // Before activation a host may set every parameter, as it does when it opens a project, so that an
  // input can start anywhere in the parameters' space and not only at the defaults.
  if (params_ext != nullptr && in.u8() % 2 == 1) {
    EventList all;
    OutQueue queue;
    for (const clap_param_info_t& info : params)
      all.events.push_back(vq::fuzz::param_value(info.id, hostile_value(in, info)));
    params_ext->flush(plugin, &all.in, &queue.out);
  }

  if (!plugin->activate(plugin, rate, 1, max_frames)) {
    plugin->destroy(plugin);
    vq::fuzz::wait_for_job_threads();
    return 0;
  }
  std::vector<Port> inputs = vq::fuzz::make_ports(plugin, ports_ext, true, max_frames);
  std::vector<Port> outputs = vq::fuzz::make_ports(plugin, ports_ext, false, max_frames);
  FUZZ_CHECK(plugin->start_processing(plugin));

  EventList events;
  OutQueue queue;
  clap_event_transport_t transport{};
  int64_t steady = 0;
  // Bounds on the work of one input (at the highest rates an activation or a reset clears many
  // megabytes), so that every input runs well inside the fuzzer's time limit.
  int restarts = 0;
  for (int op = 0; op < 64 && !in.empty() && steady < 65536; ++op) {
    const uint8_t what = in.u8();
    if (what % 8 == 5) {
      plugin->on_main_thread(plugin);
      continue;
    }
    if (what % 8 == 6 && params_ext) {
      fill_events(in, events, 1, params);
      queue.full = (what & 0x80) != 0;
      params_ext->flush(plugin, &events.in, &queue.out);
      // Now and then the host saves the state and loads it back while the row plays, as an undo does.
      if ((what & 0x40) && state_ext) {
        vq::fuzz::StateStream doc;
        FUZZ_CHECK(state_ext->save(plugin, &doc.out));
        FUZZ_CHECK(state_ext->load(plugin, &doc.in));
      }
      continue;
    }
    if (what % 8 == 7) {
      plugin->stop_processing(plugin);
      if ((what & 0x40) && restarts < 3) {
        ++restarts;
        // Deactivated and activated again at another rate and largest block, as a host does when the
        // project's settings change.
        plugin->deactivate(plugin);
        plugin->on_main_thread(plugin);
        rate = kRates[in.u8() % std::size(kRates)];
        max_frames = kMaxFrames[in.u8() % std::size(kMaxFrames)];
        FUZZ_CHECK(plugin->activate(plugin, rate, 1, max_frames));
        inputs = vq::fuzz::make_ports(plugin, ports_ext, true, max_frames);
        outputs = vq::fuzz::make_ports(plugin, ports_ext, false, max_frames);
      } else if ((what & 0x80) && restarts < 3) {
        ++restarts;
        plugin->reset(plugin);
      }
      FUZZ_CHECK(plugin->start_processing(plugin));
      continue;
    }
    const uint32_t frames = (what & 0x80) ? in.u8() % 3 : 1 + in.u16() % max_frames;
    for (Port& p : inputs) fill_audio(in, p.channels, frames);
    fill_events(in, events, frames, params);
    const uint8_t flags = in.u8();
    queue.full = (flags & 1) != 0;
    std::vector<clap_audio_buffer_t> in_buffers = vq::fuzz::buffers_of(inputs);
    std::vector<clap_audio_buffer_t> out_buffers = vq::fuzz::buffers_of(outputs);
    // In place: the main output written over the main input, as some hosts do.
    if ((flags & 2) && !in_buffers.empty() && !out_buffers.empty() &&
        in_buffers[0].channel_count == out_buffers[0].channel_count)
      out_buffers[0].data32 = in_buffers[0].data32;
    if (flags & 4) {
      transport.header.size = sizeof transport;
      transport.header.type = CLAP_EVENT_TRANSPORT;
      transport.flags = in.u8();
      const uint8_t tempo = in.u8();
      // A tempo of a song, or none a song has: tempos at both ends of the doubles, where a clock's step
      // is far shorter than a sample or far longer than the song.
      switch (tempo) {
        case 0:
          transport.tempo = 0.0;
          break;
        case 255:
          transport.tempo = std::numeric_limits<double>::quiet_NaN();
          break;
        case 254:
          transport.tempo = 1e300;
          break;
        case 253:
          transport.tempo = 1e-300;
          break;
        default:
          transport.tempo = tempo * 2.0;
      }
      const auto beats = static_cast<int64_t>(in.u32());
      transport.song_pos_beats = (in.u8() % 2 ? -beats : beats) * 65536;
      transport.song_pos_seconds = static_cast<int64_t>(in.u32()) << 8;
      transport.tsig_num = in.u8() % 17;
      transport.tsig_denom = static_cast<uint16_t>(1u << (in.u8() % 6));
      transport.bar_start = static_cast<int64_t>(in.u32());
    }
    // A port layout a careless host hands over: ports missing, a mono buffer for a stereo port, a null
    // channel list or channel, one buffer for both output channels.
    std::vector<float*> odd_channels;
    if (flags & 32) {
      const uint8_t layout = in.u8();
      const bool on_output = (layout & 8) != 0;
      std::vector<clap_audio_buffer_t>& bufs = on_output ? out_buffers : in_buffers;
      if (!bufs.empty()) {
        clap_audio_buffer_t& b = bufs[0];
        switch (layout % 6) {
          case 0:
            bufs.clear();
            break;
          case 1:
            bufs.resize(1);
            break;
          case 2:
            b.channel_count = std::min<uint32_t>(b.channel_count, 1);
            break;
          case 3:
            b.data32 = nullptr;
            break;
          case 4:
          case 5:
            // The second channel null, or the first one again.
            odd_channels.assign(b.data32, b.data32 + b.channel_count);
            if (odd_channels.size() >= 2) odd_channels[1] = layout % 6 == 4 ? nullptr : odd_channels[0];
            b.data32 = odd_channels.data();
            break;
        }
      }
    }
    for (clap_audio_buffer_t& b : in_buffers) b.constant_mask = (flags & 8) ? ~0ull : 0;
    clap_process_t proc =
        vq::fuzz::process_of(in_buffers, out_buffers, frames, (flags & 16) ? -1 : steady, events, queue);
    proc.transport = (flags & 4) ? &transport : nullptr;
    const clap_process_status status = plugin->process(plugin, &proc);
    FUZZ_CHECK(status != CLAP_PROCESS_ERROR);
    steady += frames;
    vq::fuzz::check_output(out_buffers, frames, runaway);
  }
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->on_main_thread(plugin);
  plugin->destroy(plugin);
  vq::fuzz::wait_for_job_threads();
  return 0;
}
