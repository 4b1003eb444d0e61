// voice_start on a hand-built instrument: layer choice and crossfade weights, round robins, start offset,
// attack, stealing and the headroom fade; voice_render against the frame-by-frame reading, in every build.
#include "engine/halvin/voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/dsp/common/dispatch.h"

namespace vq {
namespace {

// Builds a layer whose takes carry only timing and no audio, which is enough for tests that
// inspect the started voice and never render it. Tests that render must set pcm and usually a
// longer end_frame. Layers given different slots keep separate round-robin counts.
LoadedLayer layer(uint8_t lo, uint8_t hi, size_t takes, uint16_t slot) {
  LoadedLayer l;
  l.vel_lo = lo;
  l.vel_hi = hi;
  l.rr_slot = slot;
  for (size_t i = 0; i < takes; ++i) {
    LoadedSample s;
    s.end_frame = 960.0;  // 20 ms at 48 kHz
    s.pitch_ratio = 1.0;
    l.takes.push_back(s);
  }
  return l;
}

// One articulation with one zone over all keys, so voice_start's layer choice depends on velocity
// alone. The root equals the note in request(), so the key adds no transposition.
std::vector<LoadedArticulation> one_zone(std::vector<LoadedLayer> layers) {
  LoadedArticulation a;
  LoadedZone z;
  z.root = 60;
  z.lo_key = 0;
  z.hi_key = 127;
  z.layers = std::move(layers);
  a.zones.push_back(std::move(z));
  return {a};
}

// Leaves the other fields at their defaults; tests override just the field they examine, such as
// zone, offset_ms or cents.
VoiceStart request(float velocity) {
  VoiceStart r;
  r.velocity = velocity;
  r.note = 60;
  r.key = 60;
  return r;
}

// The border between touching layers lies at 64.5 and the fade is 12 velocities wide, from 58.5 to
// 70.5. Velocity 64 is 5.5 into it, so the upper layer gets sqrt(5.5/12), about 0.68, and the
// lower sqrt(6.5/12), about 0.74; the squares add up to 1. At either end of the fade a single
// layer remains. In the gap between 40 and 60, velocity 50 names the upper layer as layer_a, yet
// all the weight is on the lower one. Below the lowest layer, that layer plays alone at full
// weight.
TEST(VoiceStart, LayerChoiceAndEqualPowerCrossfade) {
  struct Case {
    std::vector<LoadedLayer> layers;
    float velocity;
    uint16_t a;
    float gain_a;
    int b;  // -1: one layer
    float gain_b;
  } cases[] = {
      {{layer(1, 64, 1, 0), layer(65, 127, 1, 1)},
       64.0f,
       0,
       std::sqrt(1.0f - 5.5f / 12.0f),
       1,
       std::sqrt(5.5f / 12.0f)},
      {{layer(1, 64, 1, 0), layer(65, 127, 1, 1)},
       65.0f,
       1,
       std::sqrt(1.0f - 5.5f / 12.0f),
       0,
       std::sqrt(5.5f / 12.0f)},
      {{layer(1, 64, 1, 0), layer(65, 127, 1, 1)}, 58.5f, 0, 1.0f, -1, 0.0f},
      {{layer(1, 64, 1, 0), layer(65, 127, 1, 1)}, 70.5f, 1, 1.0f, -1, 0.0f},
      {{layer(1, 40, 1, 0), layer(60, 127, 1, 1)}, 50.0f, 1, 0.0f, 0, 1.0f},
      {{layer(20, 40, 1, 0), layer(41, 127, 1, 1)}, 10.0f, 0, 1.0f, -1, 0.0f},
  };
  for (const Case& c : cases) {
    // A fresh pool for each case keeps voices and round-robin counts from carrying over.
    VoicePool pool;
    const auto arts = one_zone(c.layers);
    const auto v = voice_start(pool, arts, request(c.velocity));
    ASSERT_TRUE(v);
    const SampledVoice& voice = pool.voices[*v];
    EXPECT_EQ(voice.layer_a, c.a) << c.velocity;
    EXPECT_NEAR(voice.gain_a, c.gain_a, 1e-6) << c.velocity;
    EXPECT_EQ(voice.layer_count, c.b < 0 ? 1 : 2) << c.velocity;
    if (c.b >= 0) {
      EXPECT_EQ(voice.layer_b, c.b) << c.velocity;
      EXPECT_NEAR(voice.gain_b, c.gain_b, 1e-6) << c.velocity;
    }
  }
}

TEST(VoiceStart, RoundRobinOffsetAndAttack) {
  VoicePool pool;
  const auto arts = one_zone({layer(1, 127, 3, 7)});
  std::vector<uint16_t> order;
  // The count lives in the pool, not in the voice: successive starts take different voices and
  // still step through the three takes, then wrap to 0.
  for (int i = 0; i < 4; ++i) order.push_back(pool.voices[*voice_start(pool, arts, request(100))].rr_a);
  EXPECT_EQ(order, (std::vector<uint16_t>{0, 1, 2, 0}));
  VoiceStart r = request(100);
  // 25 ms is 1200 frames at 48 kHz, more than the whole 960-frame take, so the start is held to
  // half the take.
  r.offset_ms = 25.0f;
  // 2 ms is 96 frames, so the envelope starts at 0 and climbs by 1/96 a frame.
  r.attack_ms = 2.0f;
  const SampledVoice& v = pool.voices[*voice_start(pool, arts, r)];
  EXPECT_DOUBLE_EQ(v.position, 480.0);  // half of the 20 ms take
  EXPECT_FLOAT_EQ(v.envelope, 0.0f);
  EXPECT_FLOAT_EQ(v.attack_step, 1.0f / 96.0f);
  // 0.01 ms is about half a frame, too short for a ramp: the voice starts at full envelope with no
  // step.
  r.attack_ms = 0.01f;
  const SampledVoice& w = pool.voices[*voice_start(pool, arts, r)];
  EXPECT_FLOAT_EQ(w.envelope, 1.0f);
  EXPECT_EQ(w.attack_step, 0.0f);
  // The instrument has one zone, so zone 3 must give an empty result rather than a voice.
  EXPECT_FALSE(voice_start(pool, arts, [] {
    VoiceStart bad = request(100);
    bad.zone = 3;
    return bad;
  }()));
}

// Starting a voice with 60 already sounding leaves them alone; with 61, one of them is faded early
// to keep voices free for later starts. When no voice is free at all, the start takes over a
// sounding one at once.
TEST(VoiceStart, HeadroomFadeAndStealing) {
  const auto arts = one_zone({layer(1, 127, 1, 0)});
  for (size_t sounding : {60u, 61u}) {
    VoicePool pool;
    for (size_t i = 0; i < sounding; ++i) {
      pool.voices[i].active = true;
      // Levels rise with the index, so voice 0 is the quietest. Voice 10 is louder than ten
      // others, and choosing it proves that releasing counts before level.
      pool.voices[i].level = 0.5f + static_cast<float>(i) * 0.001f;
    }
    pool.voices[10].releasing = true;
    voice_start(pool, arts, request(100));
    size_t fading = 0;
    // Counts over the whole pool, so a fade on a second voice, or on the one just started, would
    // fail as well.
    for (const SampledVoice& v : pool.voices) fading += v.fade_step > 0.0f ? 1 : 0;
    EXPECT_EQ(fading, sounding == 60 ? 0u : 1u) << sounding;
    if (sounding == 61) {
      EXPECT_GT(pool.voices[10].fade_step, 0.0f);  // a releasing voice goes first
      // A step of 1/240 takes the voice to silence in 240 frames, 5 ms at 48 kHz.
      EXPECT_FLOAT_EQ(pool.voices[10].fade_step, 1.0f / 240.0f);
    }
  }
  VoicePool full;
  for (size_t i = 0; i < kSampledVoices; ++i) {
    full.voices[i].active = true;
    full.voices[i].level = 1.0f;
  }
  full.voices[33].level = 0.1f;
  EXPECT_EQ(voice_start(full, arts, request(100)), 33u);  // the quietest, none releasing
}

// A hand-written manifest may hold more than 65,536 zones, layers or articulations: the voice plays the
// one it was started on, not the one its index wraps to. Every other take is silent.
TEST(VoiceStart, IndicesPastSixteenBitsPlayTheirOwnTake) {
  // The first index that no longer fits in 16 bits: cut to uint16_t it becomes 0, where each case
  // below has a silent take. A wrapped index therefore shows up as a peak of 0 instead of 0.5.
  constexpr size_t kPast = 65536;
  const auto pcm_of = [](float value) {
    return std::make_shared<const Pcm>(pcm_from_f32({std::vector<float>(2000, value)}, 48000.0f));
  };
  const PcmPtr silent = pcm_of(0.0f), loud = pcm_of(0.5f);
  const auto take_layer = [](const PcmPtr& pcm, uint8_t lo, uint8_t hi) {
    LoadedLayer l = layer(lo, hi, 1, 0);
    l.takes[0].pcm[0] = pcm;
    // The audio here is 2000 frames long, so the 960-frame end set by layer() is replaced; the 512
    // frames rendered below stay well inside it.
    l.takes[0].end_frame = 2000.0;
    return l;
  };
  const std::vector<LoadedArticulation> quiet = one_zone({take_layer(silent, 1, 127)});
  const std::vector<LoadedArticulation> sounding = one_zone({take_layer(loud, 1, 127)});

  struct Case {
    const char* what;
    std::vector<LoadedArticulation> arts;
    VoiceStart req = request(100);
  } cases[3] = {{"zone", quiet}, {"layer", quiet}, {"articulation", {}}};
  // Zone 65536 of one articulation.
  cases[0].arts[0].zones.assign(kPast, quiet[0].zones[0]);
  cases[0].arts[0].zones.push_back(sounding[0].zones[0]);
  // The request names zones and articulations directly, while a layer is found through its
  // velocity range. That is why the layer case changes the ranges and not the request.
  cases[0].req.zone = kPast;
  // Layer 65536 of one zone, the only one holding velocity 100.
  cases[1].arts[0].zones[0].layers.assign(kPast, take_layer(silent, 1, 1));
  cases[1].arts[0].zones[0].layers.push_back(take_layer(loud, 2, 127));
  // Articulation 65536.
  cases[2].arts.assign(kPast, quiet[0]);
  cases[2].arts.push_back(sounding[0]);
  cases[2].req.articulation = kPast;

  for (const Case& c : cases) {
    VoicePool pool;
    ASSERT_EQ(voice_start(pool, c.arts, c.req), std::optional<size_t>(0)) << c.what;
    std::vector<float> l(512, 0.0f), r(512, 0.0f);
    voice_render(pool, 0, c.arts, 1.0f, 0.0f, l.data(), r.data(), l.size());
    float peak = 0.0f;
    for (const float x : l) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(peak, 0.5f, 0.01f) << c.what << " 65536";
  }
}

TEST(VoiceRelease, SixtyDecibelsInReleaseMsOnceAndNeverForOneShots) {
  SampledVoice v;
  voice_release(v, 48000.0f, 0.0f);
  // At 48 kHz, 1 ms is 48 frames, so the per-frame factor is the 48th root of 0.001, about 0.866.
  EXPECT_NEAR(std::pow(v.release_factor, 48.0f), 0.001f, 1e-5);  // 0 ms counts as 1 ms
  const float first = v.release_factor;
  // A second release with a longer time would bring the factor closer to 1 and stretch a tail that
  // is already fading; the first call must win.
  voice_release(v, 48000.0f, 500.0f);
  EXPECT_EQ(v.release_factor, first);
  SampledVoice shot;
  shot.kind = kKindRelease;
  voice_release(shot, 48000.0f, 100.0f);
  EXPECT_FALSE(shot.releasing);
}

// A stereo take for layer A and a mono one for layer B, both looped over 2000 frames, with the
// reference voice of the player's per-frame rules read through pcm_sample_at.
struct RenderCase {
  std::vector<LoadedArticulation> arts;
  // The two stereo channels and the mono take carry different waves, and the mono one also grows
  // with time, so a swapped channel, a wrong layer or a read one loop off changes the output. The
  // loop must end within the 6000 frames; the largest start used, 1200, ends it at 3200.
  explicit RenderCase(double loop_start) {
    std::vector<float> l(6000), r(6000), m(6000);
    for (size_t i = 0; i < l.size(); ++i) {
      const double t = static_cast<double>(i);
      l[i] = static_cast<float>(0.5 * std::sin(t * 0.031) + 0.2 * std::sin(t * 0.47));
      r[i] = static_cast<float>(0.4 * std::sin(t * 0.057 + 1.0));
      m[i] = static_cast<float>(0.3 * std::sin(t * 0.011) * (1.0 + 0.001 * t));
    }
    LoadedLayer a = layer(1, 64, 1, 1), b = layer(65, 127, 1, 2);
    a.takes[0].pcm[0] = std::make_shared<const Pcm>(pcm_from_f32({l, r}, 48000.0f));
    b.takes[0].pcm[0] = std::make_shared<const Pcm>(pcm_from_f32({m}, 48000.0f));
    for (LoadedLayer* x : {&a, &b}) {
      LoadedSample& s = x->takes[0];
      s.end_frame = 6000.0;
      s.looped = true;
      s.loop_start = loop_start;
      s.loop_end = loop_start + 2000.0;
      // Unequal take gains expose a layer weight applied to the wrong take.
      s.take_gain = x == &a ? 0.8f : 1.3f;
    }
    arts = one_zone({a, b});
  }
};

// Takes the voice by value, so advancing and releasing it here leaves the caller's snapshot
// intact. It reads the loop points of layer A's take for both layers, which holds only because
// RenderCase gives both the same loop. It models no attack ramp.
std::vector<float> reference(const std::vector<LoadedArticulation>& arts, SampledVoice v, size_t frames,
                             size_t release_at, double bend) {
  const LoadedLayer* layers[2] = {&arts[0].zones[0].layers[v.layer_a], &arts[0].zones[0].layers[v.layer_b]};
  const LoadedSample& a = layers[0]->takes[0];
  // The crossfade spans a quarter of the loop, at most 512 frames, and never more than the frames
  // before the loop start. Starts of 300, 1200 and 0 give 300, 500 and 0 frames. With 0 the branch
  // that divides by x is not entered, since the position is wrapped below l1.
  const double l0 = a.loop_start, l1 = a.loop_end, d = l1 - l0, x = std::min({0.25 * d, 512.0, l0});
  const float weights[2] = {v.gain_a, v.gain_b};
  std::vector<float> out(2 * frames, 0.0f);
  for (size_t j = 0; j < frames; ++j) {
    if (j == release_at) voice_release(v, 48000.0f, 30.0f);
    float sum[2] = {0.0f, 0.0f};
    for (int k = 0; k < v.layer_count; ++k) {
      const LoadedSample& take = layers[k]->takes[0];
      for (size_t c = 0; c < 2; ++c) {
        float y = pcm_sample_at(*take.pcm[0], c, v.position);
        if (v.position > l1 - x) {
          const float t = static_cast<float>((v.position - (l1 - x)) / x);
          // Fades linearly towards the frame one loop earlier. With a loop from 300 to 2300 and x
          // = 300, position 2150 gives t = 0.5 and mixes frames 2150 and 150. At the loop end t
          // reaches 1, so the jump back to the start is seamless.
          y = y * (1.0f - t) + pcm_sample_at(*take.pcm[0], c, v.position - d) * t;
        }
        sum[c] += y * weights[k] * take.take_gain;
      }
    }
    // The factor is applied before the frame is written, so the first released frame is already
    // quieter.
    if (v.releasing) v.envelope *= v.release_factor;
    const float amp = v.velocity_gain * v.envelope;
    out[j] = sum[0] * amp;
    out[frames + j] = sum[1] * amp;
    v.position += bend * v.rate;
    while (v.position >= l1) v.position -= d;
    // The frame that crosses the floor is still written; those after it keep the zeros the buffer
    // was filled with.
    if (v.releasing && v.envelope < 1e-4f) break;
  }
  return out;
}

// Left then right of `frames` frames in blocks of 512, the release starting at `release_at`.
std::vector<float> rendered(VoicePool& pool, const std::vector<LoadedArticulation>& arts, size_t frames,
                            size_t release_at) {
  std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
  for (size_t at = 0; at < frames; at += 512) {
    const size_t n = std::min<size_t>(512, frames - at);
    // Checked only at block starts, so release_at must be a multiple of 512 or the voice is never
    // released. The caller's 10240 is block 20.
    if (at == release_at) voice_release(pool.voices[0], pool.sample_rate, 30.0f);
    // Once the release has ended the voice, its remaining blocks are skipped and stay zero.
    if (pool.voices[0].active) voice_render(pool, 0, arts, 1.0f, 0.0f, l.data() + at, r.data() + at, n);
  }
  // Right goes after left to match the layout that reference() returns.
  l.insert(l.end(), r.begin(), r.end());
  return l;
}

TEST(VoiceRender, EveryBuildReadsWhatTheFrameByFrameRulesRead) {
  struct Case {
    const char* what;
    float velocity, cents;
    double loop_start, bend;
  } cases[] = {
      {"one stereo layer, slower", 30.0f, -437.0f, 300.0, 1.0},
      {"both layers crossfading, faster", 62.0f, 261.0f, 300.0, 1.0},
      {"loop from the first frame, bent up", 62.0f, 3.0f, 0.0, 1.12},
      {"mono layer, far above its root", 100.0f, 1900.0f, 1200.0, 1.0},
  };
  for (const Case& c : cases) {
    const RenderCase rc(c.loop_start);
    const auto run = [&](Isa isa) {
      // Must be in place before the voice starts and renders, and lasts until the lambda returns,
      // so each run is held to its own instruction set.
      const ScopedIsaLimit limit(isa);
      VoicePool pool;
      pool.bend_ratio = c.bend;
      VoiceStart req = request(c.velocity);
      req.cents = c.cents;
      req.velocity_gain = 0.9f;
      EXPECT_EQ(voice_start(pool, rc.arts, req), std::optional<size_t>(0));
      // Copied before rendering moves the voice on. The reference starts from the same weights and
      // rate, so this test checks rendering and not the choices of voice_start.
      const SampledVoice start = pool.voices[0];
      const auto out = rendered(pool, rc.arts, 12800, 10240);
      return std::make_pair(start, out);
    };
    const auto [start, native] = run(detected_isa());
    const auto baseline = run(Isa::baseline).second;
    // The builds must agree bit for bit; the small tolerance further down is only for the
    // comparison with the reference.
    EXPECT_EQ(native, baseline) << c.what << ": the builds differ";
    const auto want = reference(rc.arts, start, 12800, 10240, c.bend);
    ASSERT_EQ(native.size(), want.size());
    float worst = 0.0f, loudest = 0.0f;
    for (size_t i = 0; i < want.size(); ++i) {
      worst = std::max(worst, std::fabs(native[i] - want[i]));
      loudest = std::max(loudest, std::fabs(want[i]));
    }
    // Keeps the error limit from being met by silence on both sides.
    EXPECT_GT(loudest, 0.2f) << c.what;
    EXPECT_LT(worst, 2e-5f) << c.what;
    // The release ends the voice below the floor (80 dB down) well before the last block.
    EXPECT_EQ(native[12799], 0.0f) << c.what;
  }
}

// A one-layer take whose frames rise evenly from 0 towards 1: any blend of two of its frames stays in
// that range, and any frame read inside [lo, hi) lies between lo / 6000 and hi / 6000.
std::vector<LoadedArticulation> ramp_take(double loop_start, double loop_end, bool looped) {
  std::vector<float> ramp(6000);
  // A sample times 6000 gives the frame it was read from, so the output shows where the voice was
  // reading.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 6000.0f;
  LoadedLayer l = layer(1, 127, 1, 0);
  LoadedSample& s = l.takes[0];
  s.pcm[0] = std::make_shared<const Pcm>(pcm_from_f32({ramp}, 48000.0f));
  s.end_frame = 6000.0;
  s.looped = looped;
  s.loop_start = loop_start;
  s.loop_end = loop_end;
  return one_zone({l});
}

TEST(VoiceRender, AStartPastTheLoopEndBlendsNoFurtherThanItsTwoFrames) {
  struct Case {
    double loop_start, loop_end;
    float offset_ms, cents;
  } cases[] = {
      {300.0, 1000.0, 25.0f, 0.0f},      // starts 200 frames past the loop
      {300.0, 1000.0, 100.0f, 0.0f},     // the longest offset, 3000 frames: five loops past
      {2000.0, 2700.0, 100.0f, 700.0f},  // just past, a fifth higher
  };
  for (const Case& c : cases) {
    const auto arts = ramp_take(c.loop_start, c.loop_end, true);
    for (const Isa isa : {detected_isa(), Isa::baseline}) {
      const ScopedIsaLimit limit(isa);
      VoicePool pool;
      VoiceStart req = request(100);
      req.offset_ms = c.offset_ms;
      req.cents = c.cents;
      ASSERT_EQ(voice_start(pool, arts, req), std::optional<size_t>(0));
      const double start = pool.voices[0].position;
      // Makes sure the case really starts past the loop. Offsets are held to half the take, so 100
      // ms, 4800 frames, becomes 3000, which is 300 past a loop end of 2700.
      ASSERT_GE(start, c.loop_end);
      std::vector<float> l(2048, 0.0f), r(2048, 0.0f);
      voice_render(pool, 0, arts, 1.0f, 0.0f, l.data(), r.data(), l.size());
      // Inside the loop, whose crossfade reads at most 512 frames before its start; the first frame may
      // still read where the voice starts.
      const float lo = static_cast<float>(std::max(0.0, c.loop_start - 512.0) / 6000.0);
      size_t outside = 0, first = 0;
      for (size_t j = 0; j < l.size(); ++j) {
        const float hi = static_cast<float>((j == 0 ? start : c.loop_end) / 6000.0);
        // The margin of 1e-3 is six frames of the ramp. A NaN fails both comparisons and so counts
        // as outside.
        if (l[j] >= lo - 1e-3f && l[j] <= hi + 1e-3f) continue;
        if (outside++ == 0) first = j;
      }
      EXPECT_EQ(outside, 0u) << "loop end " << c.loop_end << ", offset " << c.offset_ms << " ms: frame "
                             << first << " is " << l[first];
    }
  }
}

// A loop start far past the take's end (so the take is not looped) is no loop at all: the four-frame
// reads never form a position one such loop earlier.
TEST(VoiceRender, AbsurdLoopPointsOnAnUnloopedTakePlayItStraight) {
  // The loop length comes out near -1.8e19, so a position one loop earlier would lie about 1.8e19
  // frames away, far outside the take.
  const auto absurd = ramp_take(18446744073709551000.0, 5999.0, false);
  const auto plain = ramp_take(0.0, 0.0, false);
  std::vector<float> out[2];
  for (int k = 0; k < 2; ++k) {
    const auto& arts = k == 0 ? absurd : plain;
    VoicePool pool;
    ASSERT_EQ(voice_start(pool, arts, request(100)), std::optional<size_t>(0));
    std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
    voice_render(pool, 0, arts, 1.0f, 0.0f, l.data(), r.data(), l.size());
    out[k] = l;
  }
  EXPECT_EQ(out[0], out[1]);
  // Equal outputs could both be silent or misplaced; at the root pitch, frame 600 must read 0.1
  // from the ramp.
  EXPECT_NEAR(out[0][600], 600.0f / 6000.0f, 1e-3f);
}

}  // namespace
}  // namespace vq
