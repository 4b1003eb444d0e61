// The forward pass and the whole split against the golden vectors the training code wrote from the
// trained model (tests/fixtures/models/). The reference sums in another order (and its convolutions in
// another algorithm), so values agree to float rounding amplified through 34 layers, not bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/thessel/separation_net.h"
#include "engine/thessel/stem_split.h"
#include "tests/engine/thessel/model_fixture.h"

namespace vq {
namespace {

std::vector<std::vector<float>> golden_song() {
  const std::vector<float> in = test::golden("stem_input.f32");
  const size_t n = in.size() / 2;
  return {std::vector<float>(in.begin(), in.begin() + static_cast<ptrdiff_t>(n)),
          std::vector<float>(in.begin() + static_cast<ptrdiff_t>(n), in.end())};
}

TEST(ThesselGolden, FixtureShapesAreTheOnesTheseTestsRead) {
  const auto index = test::golden_index();
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)["stem_input"]["shape"], Json({2, 8820}));
  EXPECT_EQ((*index)["stem_masks_sampled"]["shape"], Json({4, 128, 32}));
  EXPECT_EQ((*index)["stem_output"]["shape"], Json({4, 2, 8820}));
}

// Masks lie in 0..1; a tolerance of 1e-4 absolute is the one the fixture's writer gives (these loops come
// within 2.4e-5), well under the 1e-2 that a wrong layer (a transposed kernel, a missed skip) moves them by.
TEST(ThesselGolden, NetworkMasksMatchTheReference) {
  const auto model = test::trained_model();
  ASSERT_TRUE(model);
  const auto song = golden_song();
  ASSERT_EQ(song[0].size(), 8820u);
  const auto spectra = stem_spectra(song, 2);
  ASSERT_EQ(spectra[0].frames, 18u);
  auto masks = run_network(*model, spectra, 0);
  ASSERT_TRUE(masks) << masks.error();
  const std::vector<float> want = test::golden("stem_masks_sampled.f32");
  ASSERT_EQ(want.size(), 4u * 128 * 32);
  float worst = 0.0f;
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 128; ++b) {
      for (uint32_t j = 0; j < 32; ++j) {
        const float got = masks->masks[size_t{k} * 262144 + size_t{b} * 8 * 256 + j * 8];
        worst = std::max(worst, std::fabs(got - want[(size_t{k} * 128 + b) * 32 + j]));
      }
    }
  }
  EXPECT_LT(worst, 1e-4f);
}

// Samples: 1e-4 relative to the song's peak (the fixture writer's figure; these loops come within 5e-7).
TEST(ThesselGolden, SeparationMatchesTheReference) {
  const auto model = test::trained_model();
  ASSERT_TRUE(model);
  const auto song = golden_song();
  std::atomic<uint32_t> progress{0};
  std::atomic<bool> cancel{false};
  auto stems = separate_stems(model, song, progress, cancel, 1);
  ASSERT_TRUE(stems) << stems.error();
  const std::vector<float> want = test::golden("stem_output.f32");
  ASSERT_EQ(want.size(), 4u * 2 * 8820);
  float peak = 0.0f;
  for (const auto& c : song) {
    for (float v : c) peak = std::max(peak, std::fabs(v));
  }
  ASSERT_EQ(stems->size(), 4u);
  float worst = 0.0f;
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ((*stems)[k].size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ((*stems)[k][c].size(), 8820u);
      for (size_t i = 0; i < 8820; ++i) {
        worst = std::max(worst, std::fabs((*stems)[k][c][i] - want[(k * 2 + c) * 8820 + i]));
      }
    }
  }
  EXPECT_LT(worst, 1e-4f * peak);
  EXPECT_EQ(progress.load(), 1000u);
}

// The trained model on sources it was trained to tell apart: a low bass line and a noise drum pattern,
// each alone, land mostly in their own stem, and the four stems add up to the input.
TEST(ThesselTrained, BassAndDrumsLandInTheirStems) {
  const auto model = test::trained_model();
  ASSERT_TRUE(model);
  const size_t n = 4 * kStemRate;
  std::vector<float> bass(n), drums(n);
  uint32_t seed = 1;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kStemRate;
    const double note = std::fmod(t, 0.5) < 0.25 ? 55.0 : 73.4;
    bass[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * note * t) + 0.15 * std::sin(4 * M_PI * note * t));
    seed = seed * 1664525u + 1013904223u;
    const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    const double beat = std::fmod(t, 0.25);
    drums[i] = static_cast<float>(0.7 * std::exp(-beat * 25.0) *
                                  (std::sin(2 * M_PI * 50.0 * beat) * 0.8 + white * 0.5));
  }
  for (auto [signal, stem] : {std::pair{&bass, 2}, std::pair{&drums, 1}}) {
    std::atomic<uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    auto stems = separate_stems(model, {*signal, *signal}, progress, cancel, 0);
    ASSERT_TRUE(stems) << stems.error();
    double energy[4] = {0, 0, 0, 0}, total = 0;
    for (int k = 0; k < 4; ++k) {
      for (float v : (*stems)[k][0]) energy[k] += double{v} * v;
      total += energy[k];
    }
    // Measured with the committed model: 0.97 of the bass and over 0.999 of the drums in their own stem.
    EXPECT_GT(energy[stem] / total, 0.8) << "stem " << stem;
    // The masks share every bin out among the classes, so the stems add up to the song again.
    float worst = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      const float sum = (*stems)[0][1][i] + (*stems)[1][1][i] + (*stems)[2][1][i] + (*stems)[3][1][i];
      worst = std::max(worst, std::fabs(sum - (*signal)[i]));
    }
    EXPECT_LT(worst, 1e-5f) << "stem " << stem;
  }
}

}  // namespace
}  // namespace vq
