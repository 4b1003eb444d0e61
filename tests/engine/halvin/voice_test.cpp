// voice_start on a hand-built instrument: layer choice and crossfade weights, round robins, start offset,
// attack, stealing and the headroom fade.
#include "engine/halvin/voice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vq {
namespace {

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

VoiceStart request(float velocity) {
  VoiceStart r;
  r.velocity = velocity;
  r.note = 60;
  r.key = 60;
  return r;
}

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
  for (int i = 0; i < 4; ++i) order.push_back(pool.voices[*voice_start(pool, arts, request(100))].rr_a);
  EXPECT_EQ(order, (std::vector<uint16_t>{0, 1, 2, 0}));
  VoiceStart r = request(100);
  r.offset_ms = 25.0f;
  r.attack_ms = 2.0f;
  const SampledVoice& v = pool.voices[*voice_start(pool, arts, r)];
  EXPECT_DOUBLE_EQ(v.position, 480.0);  // half of the 20 ms take
  EXPECT_FLOAT_EQ(v.envelope, 0.0f);
  EXPECT_FLOAT_EQ(v.attack_step, 1.0f / 96.0f);
  r.attack_ms = 0.01f;
  const SampledVoice& w = pool.voices[*voice_start(pool, arts, r)];
  EXPECT_FLOAT_EQ(w.envelope, 1.0f);
  EXPECT_EQ(w.attack_step, 0.0f);
  EXPECT_FALSE(voice_start(pool, arts, [] {
    VoiceStart bad = request(100);
    bad.zone = 3;
    return bad;
  }()));
}

TEST(VoiceStart, HeadroomFadeAndStealing) {
  const auto arts = one_zone({layer(1, 127, 1, 0)});
  for (size_t sounding : {60u, 61u}) {
    VoicePool pool;
    for (size_t i = 0; i < sounding; ++i) {
      pool.voices[i].active = true;
      pool.voices[i].level = 0.5f + static_cast<float>(i) * 0.001f;
    }
    pool.voices[10].releasing = true;
    voice_start(pool, arts, request(100));
    size_t fading = 0;
    for (const SampledVoice& v : pool.voices) fading += v.fade_step > 0.0f ? 1 : 0;
    EXPECT_EQ(fading, sounding == 60 ? 0u : 1u) << sounding;
    if (sounding == 61) {
      EXPECT_GT(pool.voices[10].fade_step, 0.0f);  // a releasing voice goes first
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

TEST(VoiceRelease, SixtyDecibelsInReleaseMsOnceAndNeverForOneShots) {
  SampledVoice v;
  voice_release(v, 48000.0f, 0.0f);
  EXPECT_NEAR(std::pow(v.release_factor, 48.0f), 0.001f, 1e-5);  // 0 ms counts as 1 ms
  const float first = v.release_factor;
  voice_release(v, 48000.0f, 500.0f);
  EXPECT_EQ(v.release_factor, first);
  SampledVoice shot;
  shot.kind = kKindRelease;
  voice_release(shot, 48000.0f, 100.0f);
  EXPECT_FALSE(shot.releasing);
}

}  // namespace
}  // namespace vq
