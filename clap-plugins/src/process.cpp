// The audio callback: device take-over, transport, events, sub-blocks of at most 1024 frames that end
// where parameter changes take effect, retiring devices, and the host's output.
// Index of sections:
// [SECTION] take-over    (a new device in place, the old one retiring)
// [SECTION] audio ports  (the host's buffers in and out)
// [SECTION] note output  (a note effect's notes out, note-offs the host refused, and ending those a
//                         replaced device left)
// [SECTION] retiring     (old devices played out under the new one)
// [SECTION] block        (mail from the main thread, transport, changes, sub-blocks)
// [SECTION] callback     (the process entry point)
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "clap-plugins/src/fp_guard.h"
#include "clap-plugins/src/instance.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr double kFixedPointFactor = 2147483648.0;  // CLAP beat and second times carry 31 fraction bits
constexpr float kSilenceLevel = 1e-5f;
constexpr uint64_t kSilenceLength = 4095;  // retire after more than this many silent samples
constexpr uint64_t kSilenceMinimumAge = 4096;

// [SECTION] take-over

struct RetireTimes {
  uint64_t crossfade;
  uint64_t hold;
  uint64_t fade;
};

RetireTimes retire_times(float rate) {
  const double r = rate;
  return {saturate_cast<uint64_t>(std::max(0.02 * r, 1.0)), saturate_cast<uint64_t>(3.0 * r),
          saturate_cast<uint64_t>(std::max(0.05 * r, 1.0))};
}

// Returns a slot to the main thread; a slot that does not fit is abandoned, never freed here.
void return_slot(ProcessingState& ps, SlotPtr slot) {
  if (!slot) return;
  if (!ps.slot_return_tx.try_push(std::move(slot))) (void)slot.release();
}

void take_over(ProcessingState& ps, SlotPtr incoming) {
  SlotPtr old = std::move(ps.running);
  const bool crossfade = incoming->replaces && ps.row->kind != RowKind::NoteEffect;
  ps.running = std::move(incoming);
  if (!old) return;
  if (ps.row->kind == RowKind::NoteEffect) ps.end_output_notes = true;
  if (!crossfade) {
    return_slot(ps, std::move(old));
    return;
  }
  size_t k = kRetiringSlots;
  for (size_t i = 0; i < kRetiringSlots; ++i) {
    if (!ps.retiring[i].slot) {
      k = i;
      break;
    }
  }
  if (k == kRetiringSlots) {
    // Evict the oldest; of equal ages the later entry goes.
    k = 0;
    for (size_t i = 1; i < kRetiringSlots; ++i)
      if (ps.retiring[i].age >= ps.retiring[k].age) k = i;
    RetiringSlot& spare = ps.retiring[kRetiringSlots];
    if (ps.row->kind == RowKind::AudioEffect) {
      return_slot(ps, std::move(ps.retiring[k].slot));
    } else {
      // An instrument still sounds: it fades out from where it is instead of stopping with a click (a
      // drag that rebuilds the device every 40 ms gets here within a fifth of a second). One evicted
      // before it that is still fading goes now.
      return_slot(ps, std::move(spare.slot));
      spare.slot = std::move(ps.retiring[k].slot);
      // Its fade runs at twice the pace, from where it is, so that it ends before a drag's next rebuild
      // (40 ms apart) would need the place.
      const uint64_t hold = retire_times(ps.sample_rate).hold, age = ps.retiring[k].age;
      spare.age = hold + (age > hold ? (age - hold) / 2 : 0);
      spare.silent = ps.retiring[k].silent;
    }
  }
  ps.retiring[k].slot = std::move(old);
  ps.retiring[k].age = 0;
  ps.retiring[k].silent = 0;
}

// [SECTION] audio ports

// The input and output loops are the shell's largest per-block cost: built twice, the wider one chosen at
// load time on machines that have it. Not under ThreadSanitizer: its runtime is not up yet when the
// loader runs the clones' resolver.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define VQ_OUTPUT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VQ_OUTPUT_CLONES
#endif

// Far above any real signal (+96 dBFS), far below what overflows a filter or an accumulator: the bits of
// 65536.0f. Inputs and outputs alike are held to it.
constexpr uint32_t kSampleBoundBits = 0x47800000u;

// One NaN or infinity from upstream would poison a device's filters and detectors for good, so none gets
// past the input copy (a magnitude's bits from 0x7F800000 up are non-finite), and nor does a finite sample
// huge enough to overflow them: its magnitude is bounded, its sign kept. Integer steps without a branch,
// so the loop vectorises.
inline float finite_sample(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  const uint32_t keep = static_cast<int32_t>(magnitude) < 0x7F800000 ? 0xFFFFFFFFu : 0u;
  const uint32_t bounded = (bits ^ magnitude) | std::min(magnitude, kSampleBoundBits);
  return std::bit_cast<float>(bounded & keep);
}

// Both channels in one call: at small blocks the dispatch and set-up of a loop cost as much as its
// frames.
VQ_OUTPUT_CLONES void copy_finite(float* __restrict left, float* __restrict right,
                                  const float* __restrict src0, const float* __restrict src1, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) left[i] = finite_sample(src0[i]);
  for (uint32_t i = 0; i < n; ++i) right[i] = finite_sample(src1[i]);
}

// An input port's two channel pointers for the block (channel 0 twice for a mono port); both null when
// the port or a needed channel is missing, and the port reads as silence.
struct InputPort {
  const float* c0 = nullptr;
  const float* c1 = nullptr;
};

InputPort input_port(const clap_audio_buffer_t* inputs, uint32_t count, uint32_t port) {
  InputPort in;
  if (inputs && port < count) {
    const clap_audio_buffer_t& b = inputs[port];
    if (b.data32 && b.channel_count >= 1) {
      in.c0 = b.data32[0];
      in.c1 = b.channel_count >= 2 ? b.data32[1] : b.data32[0];
    }
  }
  return in;
}

// Copies n frames from frame p of an input port into two buffers; zeros when the port is missing, and in
// place of any non-finite sample; every other sample bounded to +-65536.
void read_input(const InputPort& in, uint32_t p, uint32_t n, float* left, float* right) {
  if (in.c0 && in.c1) {
    copy_finite(left, right, in.c0 + p, in.c1 + p, n);
  } else {
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
  }
}

// What the host receives: never a non-finite value, never a denormal, and no magnitude past the inputs'
// bound (a device whose settings overflow its filters gave 1e38 for a moment, which would break the next
// plug-in's). The test is one signed compare on the magnitude's bits: adding 0x7F800000 maps the normal
// range [2^-126, FLT_MAX] exactly onto the values below -2^24, while zeros, denormals, infinities and NaNs
// land above. Branch-free, so the loops vectorise.
inline float clean_sample(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  const auto shifted = static_cast<int32_t>(magnitude + 0x7F800000u);
  const uint32_t keep = shifted < -0x01000000 ? 0xFFFFFFFFu : 0u;
  const uint32_t bounded = (bits ^ magnitude) | std::min(magnitude, kSampleBoundBits);
  return std::bit_cast<float>(bounded & keep);
}

VQ_OUTPUT_CLONES void write_clean(float* __restrict dst, const float* __restrict src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = clean_sample(src[i]);
}

VQ_OUTPUT_CLONES void write_clean_stereo(float* __restrict dst0, float* __restrict dst1,
                                         const float* __restrict left, const float* __restrict right,
                                         uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst0[i] = clean_sample(left[i]);
  for (uint32_t i = 0; i < n; ++i) dst1[i] = clean_sample(right[i]);
}

VQ_OUTPUT_CLONES void write_clean_mono(float* __restrict dst, const float* __restrict left,
                                       const float* __restrict right, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = clean_sample((left[i] + right[i]) * 0.5f);
}

// How the block's output is written, worked out once per call: the host's buffer record stays put for
// the call, and the sub-blocks only offset into it.
struct OutputPort {
  enum Mode : uint8_t { None, Mono, Stereo, Channels };
  Mode mode = None;
  float* dst0 = nullptr;
  float* dst1 = nullptr;
  clap_audio_buffer_t* buffer = nullptr;  // every mode but None
};

OutputPort output_port(clap_audio_buffer_t* outputs, uint32_t count) {
  OutputPort out;
  if (!outputs || count < 1 || !outputs[0].data32) return out;
  clap_audio_buffer_t& o = outputs[0];
  out.buffer = &o;
  if (o.channel_count == 1) {
    out.mode = OutputPort::Mono;
    out.dst0 = o.data32[0];
  } else if (o.channel_count == 2 && o.data32[0] && o.data32[1] && o.data32[0] != o.data32[1]) {
    out.mode = OutputPort::Stereo;
    out.dst0 = o.data32[0];
    out.dst1 = o.data32[1];
  } else {
    out.mode = OutputPort::Channels;
  }
  return out;
}

void write_output(const OutputPort& out, uint32_t p, uint32_t n, const float* left, const float* right) {
  switch (out.mode) {
    case OutputPort::None:
      return;
    case OutputPort::Mono:
      if (out.dst0) write_clean_mono(out.dst0 + p, left, right, n);
      return;
    case OutputPort::Stereo:
      write_clean_stereo(out.dst0 + p, out.dst1 + p, left, right, n);
      return;
    case OutputPort::Channels:
      for (uint32_t ch = 0; ch < out.buffer->channel_count; ++ch) {
        float* dst = out.buffer->data32[ch];
        if (!dst) continue;
        if (ch < 2) {
          write_clean(dst + p, ch == 0 ? left : right, n);
        } else {
          std::fill_n(dst + p, n, 0.0f);
        }
      }
      return;
  }
}

// [SECTION] note output

// Keeps the note effect's sounding notes out as the host takes them. A note-off the host refused leaves
// its key sounding and owed: sent again at the next sub-block's start, or ended by a later note-off.
void track_output_note(ProcessingState& ps, const BlockEvent& e, bool sent) {
  const uint8_t ch = e.status & 0x0F;
  std::array<uint64_t, 2>& keys = ps.output_keys[ch];
  std::array<uint64_t, 2>& owed = ps.owed_note_offs[ch];
  const size_t half = e.data1 >> 6 & 1;
  const uint64_t bit = uint64_t{1} << (e.data1 & 63);
  const uint8_t type = e.status & 0xF0;
  if (type == 0x90 && e.data2 > 0) {
    if (!sent) return;
    keys[half] |= bit;
    owed[half] &= ~bit;
  } else if (type == 0x80 || type == 0x90) {
    if (sent) {
      keys[half] &= ~bit;
      owed[half] &= ~bit;
    } else if ((keys[half] & bit) != 0) {
      owed[half] |= bit;
      ps.note_offs_owed = true;
    }
  } else if (type == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
    if (sent) {
      keys = {};
      owed = {};
    } else if ((keys[0] | keys[1]) != 0) {
      owed = keys;
      ps.note_offs_owed = true;
    }
  }
}

bool send_midi(const clap_output_events_t* out, uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
  clap_event_midi_t m{};
  m.header.size = sizeof(m);
  m.header.time = time;
  m.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  m.header.type = CLAP_EVENT_MIDI;
  m.header.flags = 0;
  m.port_index = 0;
  m.data[0] = status;
  m.data[1] = data1;
  m.data[2] = data2;
  return out->try_push(out, &m.header);
}

// A note-off at `time` for every key of `keys`, each tracked as the host takes it.
void send_note_offs(ProcessingState& ps, const clap_output_events_t* out, uint32_t time,
                    const std::array<std::array<uint64_t, 2>, 16>& keys) {
  const bool host = out && out->try_push;
  for (uint8_t ch = 0; ch < 16; ++ch) {
    for (uint8_t half = 0; half < 2; ++half) {
      for (uint64_t k = keys[ch][half]; k != 0; k &= k - 1) {
        const BlockEvent e{0, static_cast<uint8_t>(0x80 | ch),
                           static_cast<uint8_t>(half * 64 + std::countr_zero(k)), 0, 3};
        track_output_note(ps, e, !host || send_midi(out, time, e.status, e.data1, 0));
      }
    }
  }
}

// The notes a replaced device left sounding end at the block's start, ahead of what its successor plays.
void end_output_notes(ProcessingState& ps, const clap_output_events_t* out) {
  ps.end_output_notes = false;
  const std::array<std::array<uint64_t, 2>, 16> keys = ps.output_keys;
  send_note_offs(ps, out, 0, keys);
}

void send_owed_note_offs(ProcessingState& ps, const clap_output_events_t* out, uint32_t p) {
  ps.note_offs_owed = false;
  const std::array<std::array<uint64_t, 2>, 16> owed = ps.owed_note_offs;
  send_note_offs(ps, out, p, owed);
}

void send_note_output(ProcessingState& ps, const clap_output_events_t* out, uint32_t p,
                      const EventList& list) {
  const bool host = out && out->try_push;
  for (uint32_t i = 0; i < list.count; ++i) {
    const BlockEvent& e = list.data[i];
    track_output_note(ps, e,
                      !host || send_midi(out, p + e.offset, e.status, e.data1, e.length >= 3 ? e.data2 : 0));
  }
}

// [SECTION] retiring

bool passes_to_retiring(const BlockEvent& e) {
  const uint8_t type = e.status & 0xF0;
  if (type == 0x80) return true;
  if (type == 0x90) return e.data2 == 0;
  if (type == 0xB0) return e.data1 == 64 || e.data1 == 120 || e.data1 == 123;
  return false;
}

// Runs every retiring device for one sub-block and mixes it into the main buffers.
void run_retiring(ProcessingState& ps, const ProcessContext& running_ctx, uint32_t n, const RetireTimes& t) {
  ps.retiring_events.clear();
  for (const BlockEvent& e : running_ctx.events)
    if (passes_to_retiring(e)) (void)ps.retiring_events.push(e);
  ProcessContext ctx = running_ctx;
  ctx.events = std::span<const BlockEvent>(ps.retiring_events.data(), ps.retiring_events.size());

  const bool effect = ps.row->kind == RowKind::AudioEffect;
  float* L = ps.main_left.data();
  float* R = ps.main_right.data();
  float* rl = ps.retiring_left.data();
  float* rr = ps.retiring_right.data();
  for (RetiringSlot& r : ps.retiring) {
    if (!r.slot) continue;
    if (effect) {
      std::memcpy(rl, ps.retiring_in_left.data(), n * sizeof(float));
      std::memcpy(rr, ps.retiring_in_right.data(), n * sizeof(float));
    } else {
      std::fill_n(rl, n, 0.0f);
      std::fill_n(rr, n, 0.0f);
    }
    r.slot->device->process(std::span<float>(rl, n), std::span<float>(rr, n), ctx);
    bool retire;
    if (effect) {
      const double len = static_cast<double>(t.crossfade);
      for (uint32_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(std::min(static_cast<double>(r.age + i) / len, 1.0));
        L[i] = L[i] * g + rl[i] * (1.0f - g);
        R[i] = R[i] * g + rr[i] * (1.0f - g);
      }
      r.age += n;
      r.silent += n;
      retire = r.age >= t.crossfade;
    } else {
      float peak = 0.0f;
      const bool evicted = &r == &ps.retiring[kRetiringSlots];
      const uint64_t fade_length = evicted ? std::max<uint64_t>(t.fade / 2, 1) : t.fade;
      const double fade = static_cast<double>(fade_length);
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = r.age + i;
        const float gain =
            at < t.hold ? 1.0f
                        : static_cast<float>(1.0 - std::min(static_cast<double>(at - t.hold) / fade, 1.0));
        const float a = std::fabs(rl[i]);
        const float b = std::fabs(rr[i]);
        if (a > peak) peak = a;  // NaN never compares greater
        if (b > peak) peak = b;
        L[i] += rl[i] * gain;
        R[i] += rr[i] * gain;
      }
      r.age += n;
      r.silent = peak < kSilenceLevel ? r.silent + n : 0;
      retire = r.age >= t.hold + fade_length || (r.age >= kSilenceMinimumAge && r.silent > kSilenceLength);
    }
    if (retire) {
      return_slot(ps, std::move(r.slot));
      r.slot.reset();
      r.age = 0;
      r.silent = 0;
    }
  }
}

bool any_retiring(const ProcessingState& ps) {
  for (const auto& r : ps.retiring)
    if (r.slot) return true;
  return false;
}

// [SECTION] block

// Raises `flag` and asks for the main-thread callback when the process-wide counter moved since the
// last look (nothing for no counter). Audio thread; one atomic load.
void watch_counter(const std::atomic<uint64_t>* source, uint64_t& seen, uint32_t flag, InstanceShared& sh,
                   const clap_host_t* host) {
  if (!source) return;
  const uint64_t now = source->load(std::memory_order_acquire);
  if (now == seen) return;
  seen = now;
  sh.raise(flag);
  host_request_callback(host);
}

// What the transport says for this block; a missing field keeps its default (or, for the position, its
// value from the previous block).
struct BlockTransport {
  double tempo = 120.0;
  uint32_t numerator = 4;
  uint32_t denominator = 4;
  bool playing = false;
};

// The kind's library moved (a kit pack install finished): the main thread rebuilds the device. Its
// main-thread signal moved (a finished recording, a split's stems waiting): the main thread does the
// kind's work and lands what waits for the device state.
void watch_library_and_work(ProcessingState& ps, InstanceShared& sh) {
  watch_counter(ps.generation_source, ps.seen_generation, InstanceShared::KIT_CHANGED, sh, ps.host);
  watch_counter(ps.work_source, ps.seen_work, InstanceShared::KIND_WORK, sh, ps.host);
}

// A new device from the main thread takes over; one waiting message reaches the running device. True
// when either came, so that more may wait.
bool receive_from_main_thread(ProcessingState& ps, InstanceShared& sh) {
  bool took = false;
  if (SlotPtr incoming = ps.slot_box->take()) {
    take_over(ps, std::move(incoming));
    if (sh.raise_new(InstanceShared::RETURNS_WAITING)) host_request_callback(ps.host);
    sync_slot_to_live(ps, sh);
    took = true;
  }

  MessagePtr message;
  if (ps.message_rx.try_pop(message)) {
    if (message->for_build == 0 || message->for_build == ps.running->build)
      (void)ps.running->device->handle_message(*message);
    if (!ps.message_return_tx.try_push(std::move(message))) (void)message.release();
    if (sh.raise_new(InstanceShared::RETURNS_WAITING)) host_request_callback(ps.host);
    took = true;
  }
  return took;
}

// While active only the audio side clears these bits, so a plain load tells whether the clear is owed.
void take_parameter_requests(ProcessingState& ps, InstanceShared& sh) {
  const uint32_t raised = sh.flags.load(std::memory_order_acquire);
  if ((raised & InstanceShared::REAPPLY_PARAMS) &&
      (sh.flags.fetch_and(~InstanceShared::REAPPLY_PARAMS, std::memory_order_acq_rel) &
       InstanceShared::REAPPLY_PARAMS)) {
    // A kind that takes complete set-ups gets a fresh one from the main thread instead.
    if (ps.takes_setup_message) {
      ps.prepare_requested = true;
    } else {
      ps.running->give_all();
    }
  }
  if ((raised & InstanceShared::RESYNC_PARAMS) &&
      (sh.flags.fetch_and(~InstanceShared::RESYNC_PARAMS, std::memory_order_acq_rel) &
       InstanceShared::RESYNC_PARAMS))
    sync_slot_to_live(ps, sh);
}

// Samples by which a host's beats may stray from its seconds without a tempo change behind it.
constexpr double kBeatRounding = 4.0;

// Reads the host's transport, moves the song position when it gives one, and publishes what the editor
// shows, each value only when it moved.
BlockTransport read_transport(const clap_event_transport_t* t, uint32_t frames, ProcessingState& ps,
                              InstanceShared& sh) {
  BlockTransport out;
  const float rate = ps.sample_rate;
  const double beats_due = ps.beats_next;
  ps.beats_next = std::numeric_limits<double>::quiet_NaN();
  if (t) {
    if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) && t->tempo > 0.0 && std::isfinite(t->tempo))
      out.tempo = t->tempo;
    if ((t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && t->tsig_num != 0 && t->tsig_denom != 0) {
      out.numerator = t->tsig_num;
      out.denominator = t->tsig_denom;
    }
    out.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    bool has_time = false;
    double seconds = 0.0;
    const bool has_beats = (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0;
    const double beats = static_cast<double>(t->song_pos_beats) / kFixedPointFactor;
    const double beat_seconds = beats * 60.0 / out.tempo;  // the host's beat at the tempo of now
    if (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
      seconds = static_cast<double>(t->song_pos_seconds) / kFixedPointFactor;
      has_time = true;
    } else if (has_beats) {
      seconds = beat_seconds;
      has_time = true;
    }
    // A count-in (the host plays towards the song's start) reads as stopped at 0 until the song starts:
    // a synced clock would otherwise find the song back at 0 every block and start its step again.
    if (has_time && seconds < 0.0) out.playing = false;
    // Told by its beats alone, a song whose tempo moved lies off beats × 60 / tempo: where the beats went
    // on as the last block's tempo says, the position goes on by the last block's frames (as a seconds
    // timeline does); a loop or a seek still reads afresh.
    const bool beats_only = has_beats && !(t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE);
    const double beats_per_frame = out.tempo / 60.0 / static_cast<double>(rate);
    const bool runs_on =
        beats_only && out.playing && std::fabs(beats - beats_due) <= kBeatRounding * beats_per_frame;
    if (beats_only && out.playing && beats >= 0.0) ps.beats_next = beats + frames * beats_per_frame;
    if (has_time && !runs_on) {
      ps.position = round_saturate<uint64_t>(seconds * static_cast<double>(rate));
    }
    if (has_time) {
      // After a tempo change the song's seconds no longer give its beats at the tempo of now; the shift
      // says by how much. Hosts round their beats against their seconds by a few samples either way
      // (Qtractor by up to 4, in a sawtooth): the shift moves only past that, and within it a song of one
      // tempo has none and plays as it always did.
      const double raw =
          has_beats ? beat_seconds * static_cast<double>(rate) - static_cast<double>(ps.position) : 0.0;
      if (std::fabs(raw) <= kBeatRounding) {
        ps.beat_shift = 0;
      } else if (std::fabs(raw - static_cast<double>(ps.beat_shift)) > kBeatRounding) {
        ps.beat_shift = saturate_cast<int64_t>(std::round(raw));
      }
    }
  }
  PublishedTransport& shown = ps.published;
  if (!shown.valid || !(out.tempo == shown.tempo)) {
    shown.tempo = out.tempo;
    sh.tempo.store(out.tempo, std::memory_order_relaxed);
  }
  if (!shown.valid || out.playing != shown.playing) {
    shown.playing = out.playing;
    sh.playing.store(out.playing, std::memory_order_relaxed);
  }
  if (!shown.valid || ps.position != shown.position) {
    shown.position = ps.position;
    sh.song_position.store(static_cast<double>(ps.position) / std::max(static_cast<double>(rate), 1.0),
                           std::memory_order_relaxed);
  }
  shown.valid = true;
  return out;
}

// Applies the parameter changes due by `until` (every remaining one when `until` is none), starting at
// `ci`; a device that declined a change gets the whole set again, by index where it takes it. Each is the
// live value again as it lands: a device's own change earlier in the block (a Wexl pad's pick) took the
// value over, and the host's later one would play unseen by the host and the saved state.
void apply_due_changes(ProcessingState& ps, size_t& ci, std::optional<uint32_t> until) {
  bool declined = false;
  while (ci < ps.changes.size() && (!until || (ps.changes[ci].offset & ~15u) <= *until)) {
    const ParamChange& change = ps.changes[ci];
    if (ps.running && ps.running->moves_own_rows) ps.shared->set_live(change.index, change.value);
    declined |= apply_param(ps, change.index, change.value);
    ++ci;
  }
  if (declined) ps.running->give_all();
}

// The block events that fall before `e`, starting at `ei`, moved to offsets from `p`; the block's own
// list when the sub-block is the whole block.
std::span<const BlockEvent> gather_sub_events(ProcessingState& ps, size_t& ei, uint32_t p, uint32_t e,
                                              uint32_t frames) {
  if (ei >= ps.block_events.size()) return {};
  if (p == 0 && e == frames) {
    // Every offset is below the block's length already.
    ei = ps.block_events.size();
    return {ps.block_events.data(), ps.block_events.size()};
  }
  ps.sub_events.clear();
  while (ei < ps.block_events.size() && ps.block_events[ei].offset < e) {
    BlockEvent be = ps.block_events[ei++];
    be.offset = be.offset > p ? be.offset - p : 0;
    (void)ps.sub_events.push(be);
  }
  return {ps.sub_events.data(), ps.sub_events.size()};
}

// What a call reads of the host's process record, read once: the device calls in between would make the
// compiler read each field again through the host's pointer.
struct BlockIo {
  uint32_t frames = 0;
  InputPort main;
  InputPort second;
  bool has_second = false;  // the host gave a second input port
  OutputPort output;
  const clap_output_events_t* out_events = nullptr;
};

// One sub-block of an audio row: input (or silence for an instrument), sidechain, the running device, the
// retiring devices mixed in, the host's output.
void run_audio_sub_block(const BlockIo& io, ProcessingState& ps, ProcessContext& ctx, uint32_t p, uint32_t n,
                         RetireTimes& times, bool& have_times) {
  float* L = ps.main_left.data();
  float* R = ps.main_right.data();
  if (ps.row->kind == RowKind::Instrument) {
    std::fill_n(L, n, 0.0f);
    std::fill_n(R, n, 0.0f);
  } else {
    read_input(io.main, p, n, L, R);
  }
  DeviceSlot& running = *ps.running;
  // A carrier port the host left without buffers is nothing routed, and the vocoder's own synth speaks;
  // an external key left so keys on silence.
  const bool carrier_routed = ps.carrier_row && io.second.c0 != nullptr && io.second.c1 != nullptr;
  if (ps.sidechain_row && (running.external_sidechain || carrier_routed) && io.has_second) {
    read_input(io.second, p, n, ps.sc_left.data(), ps.sc_right.data());
    ctx.sidechain_left = std::span<const float>(ps.sc_left.data(), n);
    ctx.sidechain_right = std::span<const float>(ps.sc_right.data(), n);
  }
  const bool retiring = any_retiring(ps);
  if (retiring && ps.row->kind == RowKind::AudioEffect) {
    std::memcpy(ps.retiring_in_left.data(), L, n * sizeof(float));
    std::memcpy(ps.retiring_in_right.data(), R, n * sizeof(float));
  }
  Device& device = *running.device;
  device.process(std::span<float>(L, n), std::span<float>(R, n), ctx);
  if (running.moves_own_rows) take_device_changes(ps, io.out_events, p, n);
  // A state that still overflowed would play silence for good (the output is cleaned of it): the
  // sub-block's last frame shows it, and the device starts afresh.
  if (n > 0 && !(std::isfinite(L[n - 1]) && std::isfinite(R[n - 1]))) device.reset();
  if (retiring) {
    if (!have_times) {
      times = retire_times(ps.sample_rate);
      have_times = true;
    }
    run_retiring(ps, ctx, n, times);
  }
  write_output(io.output, p, n, L, R);
}

// The block in sub-blocks of at most kMaxSubBlock frames, each ending where the next parameter change
// takes effect (changes land on a 16-frame grid).
void run_sub_blocks(const BlockIo& io, ProcessingState& ps, const BlockTransport& transport) {
  const uint32_t frames = io.frames;
  RetireTimes times{};
  bool have_times = false;  // worked out on the first sub-block that has a retiring device
  size_t ci = 0;            // next pending parameter change
  size_t ei = 0;            // next block event
  const bool note_effect = ps.row->kind == RowKind::NoteEffect;
  uint32_t p = 0;
  if (ps.fresh) {
    // A call of 0 frames changes where the next block starts, as its notes sound from there.
    if (ci < ps.changes.size()) {
      apply_due_changes(ps, ci, frames > 0 ? std::optional<uint32_t>(0) : std::nullopt);
      if (ci > 0) ps.running->device->settle();
    }
    if (frames > 0) ps.fresh = false;
  }
  while (p < frames) {
    if (ci < ps.changes.size()) apply_due_changes(ps, ci, p);

    uint32_t e = std::min(p + kMaxSubBlock, frames);
    if (ci < ps.changes.size()) e = std::min(e, ps.changes[ci].offset & ~15u);
    const uint32_t n = e - p;
    const std::span<const BlockEvent> sub_view = gather_sub_events(ps, ei, p, e, frames);

    ProcessContext ctx;
    ctx.tempo = transport.tempo;
    ctx.numerator = transport.numerator;
    ctx.denominator = transport.denominator;
    ctx.position = ps.position + p;
    ctx.beat_shift = ps.beat_shift;
    ctx.tempo_map = nullptr;
    ctx.sample_rate = ps.sample_rate;
    ctx.playing = transport.playing;

    if (note_effect) {
      if (ps.end_output_notes) end_output_notes(ps, io.out_events);
      if (ps.note_offs_owed) send_owed_note_offs(ps, io.out_events, p);
      EventList out{ps.note_output.data(), 0, static_cast<uint32_t>(ps.note_output.capacity())};
      ps.running->device->process_events(n, ctx, sub_view, /*schedule_epoch=*/false, out);
      send_note_output(ps, io.out_events, p, out);
    } else {
      ctx.events = sub_view;
      run_audio_sub_block(io, ps, ctx, p, n, times, have_times);
    }
    p = e;
  }
  if (ci < ps.changes.size()) apply_due_changes(ps, ci, std::nullopt);
  // Written by the host's buffers' owner only when some frame went out.
  if (frames > 0 && !note_effect && io.output.buffer) io.output.buffer->constant_mask = 0;
}

}  // namespace

// [SECTION] callback

clap_process_status instance_process(const clap_plugin_t* plugin, const clap_process_t* process) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst || !process || !inst->processing || !inst->processing->running) return CLAP_PROCESS_ERROR;
  ProcessingState& ps = *inst->processing;
  const ScopedFlushDenormals flush_denormals(ps.fp_words);
  InstanceShared& sh = *ps.shared;

  BlockIo io;
  io.frames = process->frames_count;
  io.main = input_port(process->audio_inputs, process->audio_inputs_count, 0);
  io.has_second = process->audio_inputs_count >= 2;
  if (ps.sidechain_row && io.has_second)
    io.second = input_port(process->audio_inputs, process->audio_inputs_count, 1);
  io.output = output_port(process->audio_outputs, process->audio_outputs_count);
  io.out_events = process->out_events;
  const clap_input_events_t* in_events = process->in_events;
  const clap_event_transport_t* host_transport = process->transport;

  watch_library_and_work(ps, sh);
  // The rings from the main thread and the editor are looked at only when the mail count moved since a
  // look that found them empty: a push counts it up after its value is in place, so a push the count
  // does not show yet is seen at the next block.
  const uint64_t mail = sh.mail.load(std::memory_order_acquire);
  const bool look = mail != ps.seen_mail || ps.mail_left;
  if (look) {
    ps.seen_mail = mail;
    ps.mail_left = receive_from_main_thread(ps, sh);
  }
  take_parameter_requests(ps, sh);
  const BlockTransport transport = read_transport(host_transport, process->frames_count, ps, sh);

  const uint32_t frames = io.frames;
  // Most blocks bring nothing from the host, the editor or a flush: their lists are only emptied.
  const bool host_events = in_events && in_events->size && in_events->get && in_events->size(in_events) > 0;
  if (host_events || !ps.held_notes.empty() || (look && !inst->param_events_rx.empty())) {
    drain_param_events(ps, sh, ps.host, in_events, frames > 0 ? frames : 1, inst->param_events_rx,
                       io.out_events, true);
  } else {
    clear_block_lists(ps);
  }
  if (look) {
    // Drained: the events the editor owes (the full ring refused them) now fit. The fence pairs with
    // the one between the editor's raise and its second try.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sh.raised(InstanceShared::WRITES_OWED) && sh.raise_new(InstanceShared::OWED_CALLBACK))
      host_request_callback(ps.host);
  }
  run_sub_blocks(io, ps, transport);
  // A call of 0 frames plays nothing: its notes and controllers sound from the next block's start.
  ps.carried_events = frames == 0 ? ps.block_events.size() : 0;
  catch_up_refused_changes(ps, sh);

  if (transport.playing) ps.position += frames;
  if (ps.prepare_requested) {
    ps.prepare_requested = false;
    if (sh.raise_new(InstanceShared::PREPARE)) host_request_callback(ps.host);
  }
  if (ps.running->device->latency() != ps.reported_latency) poll_device_latency(ps);
  return CLAP_PROCESS_CONTINUE;
}

}  // namespace vq
