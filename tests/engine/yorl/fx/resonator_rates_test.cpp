// The presets played through the resonator and the hall reverb sound as loud at 44.1 and 96 kHz as at
// 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/common/biquad.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/yorl_synth.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

ParamMap factory_patch(std::string_view name) {
  ParamMap m = builtin_default_params("yorl");
  bool found = false;
  for (const FactoryPreset& p : yorl_preset_library())
    if (p.name == name) {
      found = true;
      for (const auto& [key, value] : p.settings) m[key] = value;
    }
  EXPECT_TRUE(found) << name;
  return m;
}

// One note held for 4 s; the level of what is heard (below 16 kHz: some tables carry partials up to
// the Nyquist frequency, which a higher rate keeps and nobody hears).
double held_note_db(const ParamMap& params, float rate, uint8_t note) {
  YorlSynth synth;
  synth.set_sample_rate(rate, 1024);
  synth.set_params(params);
  const auto frames = static_cast<size_t>(4.0 * rate);
  std::vector<float> l(frames), r(frames);
  const BlockEvent on{0, 0x90, note, 100, 3};
  ProcessContext ctx;
  for (size_t i = 0; i < frames; i += 512) {
    const size_t n = std::min<size_t>(512, frames - i);
    ctx.events = i == 0 ? std::span(&on, 1) : std::span<const BlockEvent>();
    ctx.position = i;
    synth.process(std::span(l.data() + i, n), std::span(r.data() + i, n), ctx);
  }
  for (std::vector<float>* x : {&l, &r})
    for (float q : {0.5412f, 1.3066f}) {  // fourth-order Butterworth
      Biquad b;
      biquad_design(b, BiquadShape::LowPass, rate, 16000.0f, q, 0.0f);
      for (float& y : *x) y = b.process(y);
    }
  return test::db(std::hypot(test::rms(l), test::rms(r)));
}

// With the reverb after the resonator left out and kept: a long hall rings in peaks of its own as narrow
// as the strings'.
TEST(YorlResonatorRates, PresetsThroughTheStringsSoundAsLoudAtEveryRate) {
  for (const char* name : {"Koto", "Tuned Strings Drone", "Metallic Drone"}) {
    ParamMap p = factory_patch(name);
    EXPECT_EQ(p["fx_resonator_on"], 1.0) << name;
    EXPECT_EQ(p["fx_reverb_on"], 1.0) << name;
    for (double reverb : {0.0, 1.0}) {
      p["fx_reverb_on"] = reverb;
      for (uint8_t note : {40, 55, 57, 72}) {
        SCOPED_TRACE(testing::Message()
                     << name << ", reverb " << reverb << ", note " << static_cast<int>(note));
        const double at48 = held_note_db(p, 48000.0f, note);
        EXPECT_NEAR(held_note_db(p, 44100.0f, note), at48, 0.5);
        EXPECT_NEAR(held_note_db(p, 96000.0f, note), at48, 0.5);
      }
    }
  }
}

}  // namespace
}  // namespace vq
