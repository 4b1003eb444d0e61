// Tone analysis: plucked-string phrases for guitar or bass, played through the capture at 48 kHz and
// measured with a gated loudness, so a loaded capture starts at a predictable level.
#include "engine/gravik/excite.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/gravik/cab.h"
#include "engine/gravik/capture.h"
#include "engine/util/text.h"

namespace vq::gravik {

namespace {

// Used both for the synthesis and as the host rate in play_through, so converters come in only
// when a capture runs at another rate.
constexpr float kRate = 48000.0f;

struct Phrase {
  // MIDI notes sounded together, the first starting at once and each later one strum_ms after the
  // one before.
  std::vector<float> notes;
  float duration;  // s
  float mute;      // 0 open .. 1 fully muted
  float strum_ms;
};

const std::vector<Phrase>& guitar_phrases() {
  static const std::vector<Phrase>& rows = *new std::vector<Phrase>{
      {{40}, 0.28f, 1.0f, 0},
      {{40}, 0.28f, 1.0f, 0},
      {{40, 47}, 0.3f, 0.9f, 0},
      {{43, 50}, 0.3f, 0.9f, 0},
      {{40, 47, 52}, 1.0f, 0, 6},
      {{45, 52, 57}, 1.0f, 0, 6},
      {{43, 50, 55}, 0.8f, 0, 6},
      {{45}, 0.3f, 0.95f, 0},
      {{47, 54}, 0.3f, 0.9f, 0},
      {{40, 47, 52, 56, 59, 64}, 1.3f, 0, 14},
      {{45, 52, 57, 60, 64}, 1.2f, 0, 14},
      {{50, 57, 62, 66}, 1.2f, 0, 14},
      {{52}, 0.6f, 0, 0},
      {{57}, 0.6f, 0, 0},
      {{62}, 0.7f, 0, 0},
      {{59, 64}, 0.8f, 0, 4},
      {{67}, 0.7f, 0, 0},
      {{71}, 0.7f, 0, 0},
      {{76}, 0.8f, 0, 0},
      {{81}, 0.8f, 0, 0},
  };
  return rows;
}

const std::vector<Phrase>& bass_phrases() {
  static const std::vector<Phrase>& rows = *new std::vector<Phrase>{
      {{28}, 0.7f, 0, 0},    {{28}, 0.3f, 0.8f, 0}, {{31}, 0.6f, 0, 0}, {{33}, 0.7f, 0, 0},
      {{33}, 0.3f, 0.8f, 0}, {{35}, 0.5f, 0, 0},    {{36}, 0.7f, 0, 0}, {{38}, 0.6f, 0, 0},
      {{40}, 0.7f, 0, 0},    {{40}, 0.3f, 0.7f, 0}, {{43}, 0.6f, 0, 0}, {{45}, 0.6f, 0, 0},
      {{47}, 0.5f, 0, 0},    {{50}, 0.6f, 0, 0},    {{52}, 0.6f, 0, 0}, {{55}, 0.6f, 0, 0},
  };
  return rows;
}

struct Voice {
  float pick_hz;     // pick brightness base
  float decay_s;     // decay base
  // A fraction of the note's period, not a length, so the pickup's comb filter follows the pitch.
  float pickup_pos;  // pickup position on the string
  float pickup_hz, pickup_q;
};

constexpr Voice kGuitar{3000.0f, 3.5f, 0.21f, 3800.0f, 1.5f};
constexpr Voice kBass{1800.0f, 5.0f, 0.17f, 2600.0f, 1.0f};
constexpr float kPhraseLevels[4] = {1.0f, 0.8f, 0.9f, 0.7f};

// 32-bit xorshift, run on from note to note.
struct Noise {
  // A xorshift generator stays at zero once there, so the seed must not be 0. Being fixed, it also
  // makes excite_signal give the same samples for an instrument on every call, which keeps
  // measurements comparable.
  uint32_t x = 2654435769u;
  float next() { return static_cast<float>(xorshift_draw(x)) * 0x1p-32f * 2.0f - 1.0f; }
};

// A plucked string (Karplus-Strong family) of n samples.
std::vector<float> pluck_note(float note, float mute, const Voice& voice, Noise& noise, size_t n) {
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  // Equal temperament with note 69 at 440 Hz: note 40 is about 82.4 Hz, a period of some 582
  // samples.
  const float f = 440.0f * std::exp2((note - 69.0f) / 12.0f);
  const float period = kRate / f;
  const auto whole = static_cast<size_t>(std::floor(period));
  // One period of noise, then one of silence in which the two smoothing filters ring out.
  std::vector<float> exc(2 * whole, 0.0f);
  const float ka = 1.0f - std::exp(-kTwoPi * 1.6f * f / kRate);
  // Muting lowers the brightness of the pick: the guitar's 3000 Hz cutoff drops to 1200 Hz at full
  // mute.
  const float kb = 1.0f - std::exp(-kTwoPi * voice.pick_hz * (1.0f - 0.6f * mute) / kRate);
  const float scale = std::sqrt(period / 40.0f);
  float a = 0.0f, b = 0.0f;
  for (size_t k = 0; k < exc.size(); ++k) {
    const float x = k < whole ? noise.next() : 0.0f;
    a += (x - a) * ka;
    b += (a - b) * kb;
    exc[k] = scale * b;
  }
  // Pick position: a comb going downward, so each subtracted value is still the unchanged one.
  const auto d = static_cast<size_t>(std::floor(0.13f * period));
  if (d > 0) {
    // The test happens before the decrement, so the body sees whole - 1 down to d and k - d never
    // goes below zero.
    for (size_t k = whole; k-- > d;) exc[k] -= exc[k - d];
  }
  // A full mute leaves 7% of the decay: 0.245 s of the guitar's 3.5 s. The factor kf then shortens
  // high notes and lengthens low ones around 110 Hz, so 440 Hz rings about 0.71 times as long.
  const float t = (1.0f - 0.93f * mute) * voice.decay_s;
  const float kf = std::clamp(std::pow(110.0f / f, 0.25f), 0.5f, 1.6f);
  const float loop_gain = rt60_gain(period, kf * t * kRate);
  // Coefficient of the low-pass inside the loop, from 0.18 for an open string to 0.68 for a full
  // mute. A larger value loses the high partials sooner.
  const float c = std::min(0.5f * mute + 0.18f, 0.8f);
  const float phi = 0.5f * c / std::max(1.0f - c, 0.2f);
  // The loop filter adds delay of its own, so the line is made shorter than the period by half a
  // sample and phi, which grows with c. The whole part picks the slot and the fraction blends it
  // with its older neighbour; rounding instead would detune high notes.
  const float delay = period - 0.5f - phi;
  const auto di = static_cast<int64_t>(std::floor(delay));
  const float fr = delay - std::trunc(delay);
  // The spare slots keep the oldest read, di + 1 back, inside the ring, and q is capped at ring -
  // 1 for the same reason.
  const auto ring = static_cast<int64_t>(std::ceil(period)) + 4;
  const int64_t q = std::min(static_cast<int64_t>(std::floor(period * voice.pickup_pos)),
                             static_cast<int64_t>(std::ceil(period)) + 3);
  std::vector<float> line(static_cast<size_t>(ring), 0.0f);
  // The double modulo also brings negative indices into the ring.
  const auto at = [&](int64_t i) -> float& { return line[static_cast<size_t>(((i % ring) + ring) % ring)]; };
  std::vector<float> out(n);
  float y = 0.0f;
  int64_t w = 0;
  for (size_t s = 0; s < n; ++s) {
    const float v = at(ring + w - di) * (1.0f - fr) + at(ring + w - di - 1) * fr;
    y = c * y + (1.0f - c) * v;
    const float e = s < exc.size() ? exc[s] : 0.0f;
    // Stored before the pickup read below, so q counts back from the current sample. The output is
    // the string minus itself q samples earlier, which weakens the harmonics that the pickup
    // position suppresses.
    line[static_cast<size_t>(w)] = loop_gain * y + e;
    out[s] = loop_gain * y + e - at(ring + w - q);
    w = (w + 1) % ring;
  }
  return out;
}

// Total order of 32-bit floats as a signed key.
int32_t order_key(float v) {
  const auto i = std::bit_cast<int32_t>(v);
  // Flipping the lower 31 bits of negatives puts larger magnitudes lower, so integer order matches
  // float order. NaN gets a fixed place too; with a plain float comparison it would break the
  // strict ordering std::sort requires.
  return i < 0 ? i ^ 0x7fffffff : i;
}

bool contains_cabinet(const std::string& gear_type) {
  const std::string t = ascii_lower(gear_type);
  // "cab" may stand anywhere in the type, while the other two words must be the whole of it.
  return t.find("cab") != std::string::npos || t == "studio" || t == "full_rig";
}

AmpSettings analysis_settings(const Rig& rig) {
  AmpSettings s;
  const auto g = static_cast<float>(rig.gain_db);
  const RigAmpNumbers own = rig_amp_numbers(rig);
  // Filled by position, so the values must follow the field order of the lane type. The rig's gain
  // goes in twice: as decibels held to -12..80, and last as a linear factor held to -24..36 dB.
  s.lane = {1.0f,
            std::clamp(g, -12.0f, 80.0f),
            std::clamp(static_cast<float>(rig.tight_hz), 15.0f, 500.0f),
            own.push_db,
            own.sag,
            own.low_clean,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            1.0f,
            db_to_gain_pow(own.level_db),
            db_to_gain_pow(std::clamp(g, -24.0f, 36.0f))};
  return s;
}

// The test performance through the rig as the device would play it at 48 kHz, aligned with the input.
std::vector<float> play_through(const Rig& rig, std::span<const float> in) {
  const AmpSettings s = analysis_settings(rig);
  const AmpVoicing& v = voicing_for(rig.voicing, rig.instrument);
  std::vector<float> out(in.size());
  if (std::optional<CapturePair> pair = build_capture(rig, kRate)) {
    // The test signal is mono, so only the first channel's runtime and converters are used.
    CaptureRuntime& rt = pair->runtimes[0];
    tone_update(rt, s, v, rig.instrument);
    if (!pair->resamplers) {
      for (size_t i = 0; i < in.size(); ++i) out[i] = rig_chain(rt, in[i], s, v);
      return out;
    }
    ResamplerPair& rs = (*pair->resamplers)[0];
    const uint64_t latency = rs.latency;
    // Runs past the input by the converters' latency, feeding zeros to push out the tail. The
    // first `latency` outputs are dropped, so out[i] lines up with in[i]. One host sample may
    // yield no model sample or several, hence the inner loop.
    for (uint64_t i = 0; i < in.size() + latency; ++i) {
      resampler_write(rs.down, i < in.size() ? in[i] : 0.0f);
      while (resampler_ready(rs.down)) resampler_write(rs.up, rig_chain(rt, resampler_read(rs.down), s, v));
      const float y = resampler_ready(rs.up) ? resampler_read(rs.up) : 0.0f;
      if (i >= latency) out[i - latency] = y;
    }
    return out;
  }
  // The capture does not build: the amp step and tone filters, convolved with the rig's own cabinet.
  CaptureRuntime rt = capture_runtime_new(kRate);
  tone_update(rt, s, v, rig.instrument);
  // Takes rig.cab_db as it stands, without the named cabinet and microphone shaping that cab_curve
  // would apply.
  const std::vector<float> impulse = cab_impulse(rig.cab_db, kRate, cab_tap_count(rig.instrument, kRate));
  cab_fir_reserve(rt, impulse.size());
  cab_fir_set(rt, impulse);
  for (size_t i = 0; i < in.size(); ++i) out[i] = rig_chain(rt, in[i], s, v);
  return out;
}

}  // namespace

GatedLoudness gated_loudness(std::span<const float> samples) {
  GatedLoudness out;
  if (samples.empty()) return out;
  std::vector<float> blocks;
  for (size_t at = 0; at < samples.size(); at += 1024) {
    const size_t n = std::min<size_t>(1024, samples.size() - at);
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) sum += samples[at + i] * samples[at + i];
    // Mean square of the block; a short last block is divided by its own length and so is not
    // understated.
    blocks.push_back(sum / static_cast<float>(n));
  }
  std::vector<float> sorted = blocks;
  std::sort(sorted.begin(), sorted.end(), [](float a, float b) { return order_key(a) > order_key(b); });
  // The gate sits 30 dB below a block about 5% down from the loudest, so a few stray peaks do not
  // set it. With 100 blocks that is the sixth loudest; with fewer than 20 it is the loudest.
  const float gate = 0.001f * sorted[sorted.size() / 20];
  float sum = 0.0f;
  for (const float b : blocks) {
    // The strict comparison matters for silence: the gate is then 0, no block passes, `above`
    // stays 0 and the level reads -200 dB. tone_analysis relies on that count.
    if (b > gate) {
      sum += b;
      ++out.above;
    }
  }
  const float mean = sum / static_cast<float>(std::max<size_t>(out.above, 1));
  out.db = 10.0f * std::log10(std::max(mean, 1e-20f));
  return out;
}

float gated_loudness_db(std::span<const float> samples) { return gated_loudness(samples).db; }

std::vector<float> excite_signal(uint8_t instrument) {
  const bool bass = instrument == 1;
  const std::vector<Phrase>& phrases = bass ? bass_phrases() : guitar_phrases();
  const Voice& voice = bass ? kBass : kGuitar;
  float seconds = 0.0f;
  for (const Phrase& p : phrases) seconds += p.duration + 0.04f;
  // The 0.04 s added per phrase is the 1920-sample gap that follows it below; the 64 extra samples
  // leave room for rounding.
  const auto total = static_cast<size_t>(std::floor(kRate * seconds)) + 64;
  std::vector<float> buf(total, 0.0f);
  Noise noise;
  size_t start = 0;
  for (size_t i = 0; i < phrases.size(); ++i) {
    const Phrase& p = phrases[i];
    // Dividing by the root of the note count keeps chords near the power of single notes. The
    // six-note guitar chord is phrase 9, level 0.8, so each of its notes aims at an RMS of about
    // 0.033.
    const float gain_base = kPhraseLevels[i % 4] / std::sqrt(static_cast<float>(p.notes.size())) * 0.1f;
    const auto length = static_cast<size_t>(std::floor(p.duration * kRate));
    for (size_t j = 0; j < p.notes.size(); ++j) {
      const float onset = static_cast<float>(j) * p.strum_ms / 1000.0f;
      const size_t from = start + static_cast<size_t>(std::floor(onset * kRate));
      if (from >= total) continue;
      // A strummed note starts later but ends with its phrase, so it is shortened by its onset.
      const size_t n = std::min(static_cast<size_t>(std::max(std::floor((p.duration - onset) * kRate), 0.0f)),
                                total - from);
      const std::vector<float> note = pluck_note(p.notes[j], p.mute, voice, noise, n);
      // Loudness is matched over the first 100 ms, so a long decay does not raise the gain of the
      // attack. The minimum of 1 avoids dividing by zero for an empty note.
      const size_t head = std::min<size_t>(std::max<size_t>(n, 1), 4800);
      float sq = 0.0f;
      for (size_t k = 0; k < std::min(head, note.size()); ++k) sq += note[k] * note[k];
      const float rms = std::sqrt(sq / static_cast<float>(head));
      const float g = gain_base / std::max(rms, 1e-9f);
      for (size_t k = 0; k < n; ++k) buf[from + k] += note[k] * g;
    }
    // The last 20 ms fall linearly to zero, counted back from the phrase's final sample, so the
    // gap begins without a click.
    const size_t fade = std::min<size_t>(length, 960);
    if (length > 0) {
      const size_t last = start + length - 1;
      for (size_t k = 0; k < fade && k <= last; ++k) {
        if (last - k < total) buf[last - k] *= static_cast<float>(k) / 960.0f;
      }
    }
    start += length + 1920;
  }
  Biquad pickup, low_cut;
  biquad_design(pickup, BiquadShape::LowPass, kRate, voice.pickup_hz, voice.pickup_q, 0.0f);
  biquad_design(low_cut, BiquadShape::HighPass, kRate, 25.0f, 0.7071f, 0.0f);
  for (float& x : buf) x = low_cut.process(pickup.process(x));
  // Scaling moves the gate along with the blocks, so the finished signal measures -24 dB by the
  // same gated loudness.
  const float g = db_to_gain_pow(-24.0f - gated_loudness_db(buf));
  for (float& x : buf) x *= g;
  return buf;
}

Rig tone_analysis(const Capture& capture, uint8_t instrument, CabChoice cab) {
  const uint8_t inst = instrument == 1 ? 1 : 0;
  // The automatic choice adds a cabinet only when the capture's gear type does not already include
  // one.
  const bool add_cab =
      cab == CabChoice::automatic ? !contains_cabinet(capture.gear_type) : cab == CabChoice::add;
  Rig rig = starting_rig(inst, "clean");
  rig.name = capture.name;
  rig.voicing = "linear";
  rig.gain_db = 0.0;
  rig.tight_hz = 15.0;
  rig.push_db = 0.0;
  rig.sag = 0.0;
  rig.low_clean = 0.0;
  rig.level_db = 0.0;
  // A flat 0 dB curve becomes a single unit tap in cab_impulse, so this curve leaves the sound
  // unfiltered.
  if (!add_cab) rig.cab_db.assign(kGridPoints, 0.0f);
  rig.nam = capture;
  const std::vector<float> in = excite_signal(inst);
  // The level is set from this measurement to reach -20 dB: a reading of -32 dB gives +12 dB. It
  // must run after the rig's own level is zeroed and the capture attached, since play_through
  // reads both.
  const GatedLoudness o = gated_loudness(play_through(rig, in));
  // A capture that plays silence has no level to match: it keeps 0 dB rather than the +36 dB clamp.
  if (o.above > 0 && std::isfinite(o.db))
    rig.level_db = std::clamp(-20.0 - static_cast<double>(o.db), -36.0, 36.0);
  return rig;
}

}  // namespace vq::gravik
