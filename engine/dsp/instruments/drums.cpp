// Drum machine device: parameter intake, event walk with sample-accurate triggers, choke and
// all-notes-off, the drive stage and the Tap.
#include "engine/dsp/instruments/drums.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/catalog.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr int kHat = static_cast<int>(DrumVoice::Hat);
constexpr int kOpenHat = static_cast<int>(DrumVoice::OpenHat);
constexpr float kChokeFade = 0.999f;

// Notes 35..59; -1 where the map has a gap.
constexpr int8_t kNoteMap[25] = {
    0,  0,   // 35, 36 kick
    3,       // 37 rim
    1,       // 38 snare
    2,       // 39 clap
    1,       // 40 snare
    6,       // 41 tom_low
    4,       // 42 hat
    6,       // 43 tom_low
    4,       // 44 hat
    7,       // 45 tom_mid
    5,       // 46 open_hat
    7,       // 47 tom_mid
    8,       // 48 tom_high
    9,       // 49 crash
    8,       // 50 tom_high
    10,      // 51 ride
    -1,      // 52
    10,      // 53 ride
    -1, -1,  // 54, 55
    11,      // 56 perc
    9,       // 57 crash
    -1,      // 58
    10,      // 59 ride
};

constexpr std::array<std::string_view, 12> kRows = {
    "kit",      "tune_st", "decay",   "tone",       "drive",   "kick_db",
    "snare_db", "hats_db", "toms_db", "cymbals_db", "perc_db", "gain_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

float db_gain(double db) { return db <= -60.0 ? 0.0f : static_cast<float>(db_to_gain(db)); }

// The output stage runs W samples at a time (GCC vector extensions): four on baseline x86-64, eight where
// the processor has AVX2. Lane vectors are passed by value only between always-inlined functions here, so
// the calling convention of 32-byte vectors without AVX never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#define VQ_DRUMS_INLINE __attribute__((always_inline)) inline

template <int W>
using Vec = lanes::Wide<W>;

template <int W>
VQ_DRUMS_INLINE void output_run(float pre, float k, float* left, float* right, uint32_t count) {
  using F = typename Vec<W>::F;
  uint32_t i = 0;
  for (; i + W <= count; i += W) {
    F l, r;
    std::memcpy(&l, left + i, sizeof(l));
    std::memcpy(&r, right + i, sizeof(r));
    l = tanh_rational_lanes<W>(pre * l) * k;
    r = tanh_rational_lanes<W>(pre * r) * k;
    std::memcpy(left + i, &l, sizeof(l));
    std::memcpy(right + i, &r, sizeof(r));
  }
  for (; i < count; ++i) {
    F l{}, r{};
    l[0] = left[i];
    r[0] = right[i];
    left[i] = (tanh_rational_lanes<W>(pre * l) * k)[0];
    right[i] = (tanh_rational_lanes<W>(pre * r) * k)[0];
  }
}

void output_run4(float pre, float k, float* left, float* right, uint32_t count) {
  output_run<4>(pre, k, left, right, count);
}

#if VQ_DISPATCH_X86
// The same operations with AVX2 encodings (no fused multiply-add), for processors that have it.
VQ_TARGET_AVX2 void output_run8(float pre, float k, float* left, float* right, uint32_t count) {
  output_run<8>(pre, k, left, right, count);
}
#endif

void output_stage(DrumMachine::OutputMemo& memo, float drive, float gain, float* left, float* right,
                  uint32_t count) {
  const float g = 1.0f + 5.0f * drive;
  const float pre = 0.8f * g;
  // The tanh only when the drive or the gain moved since the last call.
  if (std::bit_cast<uint32_t>(memo.drive) != std::bit_cast<uint32_t>(drive) ||
      std::bit_cast<uint32_t>(memo.gain) != std::bit_cast<uint32_t>(gain)) {
    memo = {drive, gain, gain * 0.8f / std::max(std::tanh(pre), 0.2f)};
  }
  const float k = memo.k;
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    output_run8(pre, k, left, right, count);
    return;
  }
#endif
  output_run4(pre, k, left, right, count);
}

}  // namespace

int drum_voice_for_note(uint8_t note) {
  if (note < 35 || note > 59) return -1;
  return kNoteMap[note - 35];
}

DrumMachine::DrumMachine() : BoundDevice(0, 1) {
  bound = ParamBinding("drums", kRows, ParamPolicy::FiniteOrDefault);
  const auto& table = drum_voice_table();
  for (int v = 0; v < kDrumVoiceCount; ++v) group_row[v] = bound.index_of(table[v].group);
  for (DrumVoiceState& v : voices) drum_idle(v);
}

std::unique_ptr<DrumMachine> drums_new() {
  auto m = std::make_unique<DrumMachine>();
  m->set_params(builtin_default_params("drums"));
  return m;
}

void drums_prepare(DrumMachine& m, float sample_rate) {
  m.sample_rate = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 48000.0f;
  m.prepare_meters(m.sample_rate);
}

void drums_apply_params(DrumMachine& m) {
  const ParamBinding& p = m.bound;
  m.kit = static_cast<uint32_t>(std::clamp<int64_t>(round_saturate<int64_t>(p[row("kit")]), 0, 3));
  for (int v = 0; v < kDrumVoiceCount; ++v) {
    m.voice_params[v] = drum_kit_voice(m.kit, static_cast<DrumVoice>(v));
    m.group_gain[v] = db_gain(p[m.group_row[v]]);
  }
  m.tune = static_cast<float>(std::exp2(p[row("tune_st")] / 12.0));
  m.decay = static_cast<float>(p[row("decay")]);
  m.tone = static_cast<float>(p[row("tone")]);
  m.drive = static_cast<float>(p[row("drive")]);
  m.output_gain = db_gain(p[row("gain_db")]);
}

void drums_reset(DrumMachine& m) {
  for (DrumVoiceState& v : m.voices) drum_idle(v);
}

void drum_render(DrumMachine& m, float* left, float* right, uint32_t count) {
  if (count == 0) return;
  const DrumRenderSettings s{m.sample_rate, m.tune, m.decay, m.tone};
  std::array<float, kDrumVoiceCount> levels;
  for (int v = 0; v < kDrumVoiceCount; ++v) levels[v] = m.voice_params[v].level * m.group_gain[v];
  drum_voices_render(m.voices, m.voice_params, levels, s, left, right, count);
  output_stage(m.output_memo, m.drive, m.output_gain, left, right, count);
}

void drums_process(DrumMachine& m, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const uint32_t n = static_cast<uint32_t>(std::min(left.size(), right.size()));
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  uint32_t pos = 0;
  for (const BlockEvent& e : ctx.events) {
    const uint32_t at = std::min(e.offset, n);
    if (at > pos) {
      drum_render(m, left.data() + pos, right.data() + pos, at - pos);
      pos = at;
    }
    const uint8_t kind = e.status & 0xF0;
    if (kind == 0x90 && e.data2 > 0) {
      const int v = drum_voice_for_note(e.data1);
      if (v < 0) continue;
      const bool open_ringing = m.voices[kOpenHat].sounding;
      drum_trigger(m.voices[v], std::pow(static_cast<float>(e.data2) / 127.0f, 1.6f));
      // A choke only ever lowers the fade, so a flam of closed hats does not lift a dying open hat.
      if (v == kHat && open_ringing) {
        m.voices[kOpenHat].fade_gain = std::min(m.voices[kOpenHat].fade_gain, kChokeFade);
      }
    } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
      for (DrumVoiceState& v : m.voices) {
        if (v.sounding) v.fade_gain = std::min(v.fade_gain, kChokeFade);
      }
    }
  }
  if (pos < n) drum_render(m, left.data() + pos, right.data() + pos, n - pos);

  Tap& tap = *m.tap_shared;
  tap_ring_push_mid(tap.ring(0), left.data(), right.data(), n);
  for (int v = 0; v < kDrumVoiceCount; ++v) {
    const DrumVoiceState& st = m.voices[v];
    const DrumVoiceParams& p = m.voice_params[v];
    float activity = 0.0f;
    if (st.sounding) {
      const float layer = std::max(std::max(st.body_env * p.body_level, st.noise_env * p.noise_level),
                                   st.metal_env * p.metal_level);
      activity = std::min(1.0f, layer * st.velocity_gain * st.fade_gain);
    }
    tap.set_slot(v, activity);
  }
}

void DrumMachine::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  drums_prepare(*this, rate);
}

void DrumMachine::apply_params() { drums_apply_params(*this); }
void DrumMachine::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  drums_process(*this, left, right, ctx);
}

void DrumMachine::reset() { drums_reset(*this); }

std::unique_ptr<Device> make_drums_device() { return drums_new(); }

}  // namespace vq
