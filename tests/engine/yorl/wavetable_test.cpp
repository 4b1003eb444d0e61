// Wavetables from frame spectra: the levelling of a frame, the 21 band-limited levels, and the factory
// frames of the generator and recipe rows checked against their formulas.
#include "engine/yorl/wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/dsp/common/dispatch.h"
#include "engine/yorl/wavetable_generators.h"
#include "engine/yorl/wavetable_recipes.h"

namespace vq {
namespace {

using C = std::complex<float>;
constexpr double kPi = std::numbers::pi;

struct Level {
  double peak = 0.0;
  double rms = 0.0;
};

Level level_of(const std::vector<float>& x) {
  Level l;
  for (const float v : x) {
    l.peak = std::max(l.peak, std::fabs(static_cast<double>(v)));
    l.rms += static_cast<double>(v) * v;
  }
  l.rms = std::sqrt(l.rms / static_cast<double>(x.size()));
  return l;
}

FrameSpectrum spectrum_of(std::initializer_list<std::pair<size_t, C>> entries, size_t size = kSpectrumSize) {
  FrameSpectrum s(size);
  for (const auto& [k, v] : entries) s[k] = v;
  return s;
}

// Magnitudes of bins 0..1024 of a 2048-sample cycle, by a plain double-precision DFT.
std::vector<double> magnitudes(std::span<const float> cycle) {
  std::vector<double> cosine(2048), sine(2048);
  for (size_t i = 0; i < 2048; ++i) {
    cosine[i] = std::cos(2.0 * kPi * static_cast<double>(i) / 2048.0);
    sine[i] = std::sin(2.0 * kPi * static_cast<double>(i) / 2048.0);
  }
  std::vector<double> m(1025);
  for (size_t k = 0; k < m.size(); ++k) {
    double re = 0.0, im = 0.0;
    for (size_t t = 0; t < 2048; ++t) {
      re += cycle[t] * cosine[(k * t) % 2048];
      im -= cycle[t] * sine[(k * t) % 2048];
    }
    m[k] = std::hypot(re, im) / 1024.0;
  }
  return m;
}

TEST(Wavetable, LevelHarmonicsHalveEveryOctave) {
  const uint32_t expected[kMipLevels] = {1023, 723, 511, 361, 255, 180, 127, 90, 63, 45, 31,
                                         22,   15,  11,  7,   5,   3,   2,   1,  1,  1};
  for (size_t l = 0; l < kMipLevels; ++l)
    EXPECT_EQ(wavetable_level_harmonics(l), expected[l]) << "level " << l;
}

TEST(Wavetable, CycleFollowsTheSpectrumConvention) {
  const std::vector<float> x = spectrum_to_cycle(spectrum_of({{1, {0.0f, -1.0f}}, {3, {0.5f, 0.0f}}}), 1023);
  ASSERT_EQ(x.size(), 2048u);
  for (size_t t = 0; t < x.size(); ++t) {
    const double th = 2.0 * kPi * static_cast<double>(t) / 2048.0;
    ASSERT_NEAR(x[t], std::sin(th) + 0.5 * std::cos(3.0 * th), 1e-5) << t;
  }
  // The harmonic limit leaves the third harmonic out.
  const std::vector<float> only_first =
      spectrum_to_cycle(spectrum_of({{1, {0.0f, -1.0f}}, {3, {0.5f, 0.0f}}}), 2);
  EXPECT_NEAR(only_first[512], 1.0f, 1e-5);
}

TEST(Wavetable, NormalisationLevelsEachFrame) {
  FrameSpectrum longer = spectrum_of({{0, {3.0f, 0.0f}}, {1, {0.0f, -2.0f}}, {1500, {0.0f, -1.0f}}}, 2000);
  FrameSpectrum spike(kSpectrumSize);  // an impulse train: peak far above 14 x RMS
  for (size_t k = 1; k < kSpectrumSize; ++k) spike[k] = {1.0f, 0.0f};
  FrameSpectrum pulse(kSpectrumSize);  // a 4 % pulse: peak / RMS between 4 and 14
  for (size_t k = 1; k < kSpectrumSize; ++k) {
    const float c = static_cast<float>(kPi) * static_cast<float>(k) * 0.04f;
    const float a = 2.0f * std::sin(c) / static_cast<float>(k);
    pulse[k] = {a * std::cos(c), -a * std::sin(c)};
  }
  const struct {
    const char* what;
    FrameSpectrum in;
    double peak;  // 0: the RMS must be 0.25 instead
  } cases[] = {
      {"unit sine", spectrum_of({{1, {0.0f, -1.0f}}}), 1.0},
      {"silent frame", FrameSpectrum(kSpectrumSize), 1.0},
      {"short, loud sine with DC and a harmonic above 1023", longer, 1.0},
      {"impulse train", spike, 3.5},
      {"narrow pulse", pulse, 0.0},
  };
  for (const auto& c : cases) {
    const FrameSpectrum out = spectrum_normalize(c.in);
    ASSERT_EQ(out.size(), kSpectrumSize) << c.what;
    EXPECT_EQ(out[0], C{}) << c.what;
    const Level l = level_of(spectrum_to_cycle(out, 1023));
    if (c.peak > 0.0) {
      EXPECT_NEAR(l.peak, c.peak, 1e-4) << c.what;
    } else {
      EXPECT_NEAR(l.rms, 0.25, 1e-4) << c.what;
      EXPECT_GT(l.peak, 1.0) << c.what;
      EXPECT_LT(l.peak, 3.5) << c.what;
    }
  }
  // Silence becomes exactly the unit sine; a unit sine stays itself.
  EXPECT_EQ(spectrum_normalize(FrameSpectrum(10)), spectrum_of({{1, {0.0f, -1.0f}}}));
  const FrameSpectrum sine = spectrum_normalize(spectrum_of({{1, {0.0f, -1.0f}}}));
  EXPECT_NEAR(sine[1].imag(), -1.0f, 1e-5);
  EXPECT_NEAR(std::abs(sine[1].real()), 0.0f, 1e-6);
}

TEST(Wavetable, LevelsCarryNothingAboveNyquistOfTheNotesTheyServe) {
  FrameSpectrum saw(kSpectrumSize);
  for (size_t k = 1; k < kSpectrumSize; ++k) saw[k] = {0.0f, -1.0f / static_cast<float>(k)};
  const std::vector<FrameSpectrum> spectra = {spectrum_normalize(saw), spectrum_normalize(saw)};
  const Wavetable t = wavetable_from_spectra(spectra, spectra.size());
  ASSERT_EQ(t.frames, 2u);
  ASSERT_EQ(t.samples.size(), kMipLevels * 2 * kBlockSize);
  for (size_t level = 0; level < kMipLevels; ++level) {
    const std::span<const float> block = t.block(level, 1);
    ASSERT_EQ(block.size(), kBlockSize);
    EXPECT_EQ(block[2048], block[0]) << "guard sample, level " << level;
    const uint32_t h = wavetable_level_harmonics(level);
    const std::vector<double> m = magnitudes(block);
    const double fundamental = m[1];
    double above = 0.0;
    for (size_t k = h + 1; k < m.size(); ++k) above = std::max(above, m[k]);
    EXPECT_LT(above, 1e-5 * fundamental) << "level " << level;
    EXPECT_GT(m[h], 0.5 * fundamental / static_cast<double>(h))
        << "level " << level << " keeps harmonic " << h;
    // A note is given level L up to a step of 2^(L/2) / 2046 cycles a sample (and no step exceeds 0.49):
    // the top harmonic there stays at or below half the sample rate.
    const double step = std::min(std::exp2(static_cast<double>(level) / 2.0) / 2046.0, 0.49);
    EXPECT_LE(static_cast<double>(h) * step, 0.5) << "level " << level;
  }
}

TEST(Wavetable, FrameCountsAreBounded) {
  const std::vector<FrameSpectrum> many(300, spectrum_of({{1, {0.0f, -1.0f}}}));
  EXPECT_EQ(wavetable_from_spectra(many, many.size()).frames, 256u);
  // A spectrum shorter than 1024 entries reads as zero-padded.
  const std::vector<FrameSpectrum> short_one = {spectrum_of({{1, {0.0f, -1.0f}}}, 2)};
  const Wavetable padded = wavetable_from_spectra(short_one, 1);
  EXPECT_NEAR(padded.block(0, 0)[512], 1.0f, 1e-5f);
  const Wavetable none = wavetable_from_spectra({}, 0);
  ASSERT_EQ(none.frames, 1u);
  EXPECT_TRUE(std::all_of(none.samples.begin(), none.samples.end(), [](float v) { return v == 0.0f; }));
}

TEST(WavetableDeathTest, ACycleFromTooShortASpectrumStopsWithAMessage) {
  EXPECT_DEATH((void)spectrum_to_cycle(FrameSpectrum(10), 100), "spectrum too short for the harmonic limit");
  EXPECT_DEATH((void)cycle_to_spectrum(std::vector<float>(100)), "cycle of the wrong length");
}

TEST(Generators, HashIsTheFixedMixingHash) {
  EXPECT_EQ(hash_unit(0), 5345729.0f / 16777216.0f);
  EXPECT_EQ(hash_unit(1), 13058527.0f / 16777216.0f);
  static_assert(hash_unit(0) == 5345729.0f / 16777216.0f);
}

// Entry magnitudes of one rendered frame of a table.
FrameSpectrum frame(size_t table, size_t n, size_t j) { return yorl_factory_spectra(table, n).at(j); }

// Checks that the frame's entries are proportional to `expected` (the level is the normaliser's).
void expect_shape(const FrameSpectrum& got, const std::vector<C>& expected, float tol, const char* what) {
  size_t ref = 1;
  for (size_t k = 1; k < expected.size(); ++k) {
    if (std::abs(expected[k]) > std::abs(expected[ref])) ref = k;
  }
  const C scale = got[ref] / expected[ref];
  for (size_t k = 1; k < kSpectrumSize; ++k) {
    const C want = k < expected.size() ? expected[k] * scale : C{};
    ASSERT_LT(std::abs(got[k] - want), tol * std::abs(got[ref])) << what << ", harmonic " << k;
  }
}

TEST(Generators, FramesFollowTheirFormulas) {
  std::vector<C> sine(2, C{});
  sine[1] = {0.0f, -1.0f};
  std::vector<C> saw(kSpectrumSize), square(kSpectrumSize), triangle(kSpectrumSize);
  for (size_t k = 1; k < kSpectrumSize; ++k) {
    const auto kf = static_cast<float>(k);
    saw[k] = {0.0f, -1.0f / kf};
    if (k % 2 == 1) square[k] = {0.0f, -1.0f / kf};
    if (k % 2 == 1) triangle[k] = {0.0f, (k % 4 == 1 ? -1.0f : 1.0f) / (kf * kf)};
  }
  // Basic Shapes: sine, triangle, saw, square at its four frames.
  expect_shape(frame(0, 4, 0), sine, 1e-6f, "Basic Shapes 0");
  expect_shape(frame(0, 4, 1), triangle, 1e-6f, "Basic Shapes 1/3");
  expect_shape(frame(0, 4, 2), saw, 1e-6f, "Basic Shapes 2/3");
  expect_shape(frame(0, 4, 3), square, 1e-6f, "Basic Shapes 1");
  // The step between sine and triangle lies between positions 0.16 and 0.17.
  expect_shape(frame(0, 101, 16), sine, 1e-6f, "Basic Shapes 0.16");
  expect_shape(frame(0, 101, 17), triangle, 1e-6f, "Basic Shapes 0.17");

  // Octaves: a sine at 0, all seven octave partials at full weight at 1.
  expect_shape(frame(16, 2, 0), sine, 1e-6f, "Octaves 0");
  std::vector<C> octaves(65);
  for (size_t j = 0; j <= 6; ++j)
    octaves[size_t{1} << j] = {0.0f, -1.0f / (1.0f + 0.5f * static_cast<float>(j))};
  expect_shape(frame(16, 2, 1), octaves, 1e-6f, "Octaves 1");

  // FM 1:1 through its drawn cycle: sin(theta + b sin theta) has harmonic k = J(k-1, b) - (-1)^(k+1) J(k+1,
  // b).
  const double beta = 8.0 * 0.5;
  std::vector<C> fm(40);
  for (size_t k = 1; k < fm.size(); ++k) {
    const double sign = k % 2 == 1 ? 1.0 : -1.0;
    const double a =
        std::cyl_bessel_j(static_cast<double>(k - 1), beta) - sign * std::cyl_bessel_j(k + 1.0, beta);
    fm[k] = {0.0f, static_cast<float>(-a)};
  }
  expect_shape(frame(27, 3, 1), fm, 2e-4f, "FM 1:1 at 0.5");
}

// Highest harmonic holding energy in a frame.
size_t top_harmonic(const FrameSpectrum& s) {
  size_t top = 0;
  for (size_t k = 1; k < s.size(); ++k) {
    if (std::abs(s[k]) > 0.0f) top = k;
  }
  return top;
}

TEST(Generators, RowsKeepTheirHarmonicLimits) {
  const struct {
    size_t table;
    size_t top;
  } cases[] = {{26, 399} /* Whisper */,
               {36, 39} /* Pipe Organ */,
               {43, 23} /* Soft Pad */,
               {113, 40} /* Soprano: 300 Hz stops at 12 kHz */,
               {127, 699} /* Growl A */};
  for (const auto& c : cases) {
    for (const FrameSpectrum& s : yorl_factory_spectra(c.table, 3)) {
      EXPECT_LE(top_harmonic(s), c.top) << "table " << c.table;
    }
  }
  EXPECT_EQ(top_harmonic(frame(26, 2, 0)), 399u);
}

TEST(Generators, CycleRowsDrawTheirShapes) {
  // Stairs: 48 steps at 0, exactly 3 at 1.
  for (const auto& [p, steps] : {std::pair{0.0f, 48}, std::pair{1.0f, 3}}) {
    std::vector<float> y(kGeneratorCycle);
    generator_rows()[45].cycle(p, y);
    int changes = 0;
    for (size_t n = 1; n < y.size(); ++n) changes += y[n] != y[n - 1] ? 1 : 0;
    EXPECT_EQ(changes + 1, steps) << "position " << p;
  }
  // Digital Grit at 1 multiplies by 63: f = 4 gives (4 XOR 63) = 59.
  std::vector<float> y(kGeneratorCycle);
  generator_rows()[46].cycle(1.0f, y);
  const float x = 4.0f * 64.0f / 16384.0f;
  EXPECT_NEAR(y[256], 0.4f * (1.0f - 2.0f * x) + 0.6f * (59.0f / 127.5f - 1.0f), 1e-6f);
}

RecipeRow row(std::string_view kind, std::array<float, 6> p) { return {"test", "test", "", kind, 16, p}; }

FrameSpectrum recipe(const RecipeRow& r, float t, bool inner = false) {
  FrameSpectrum c(kSpectrumSize);
  recipe_frame(r, inner, t, c);
  return c;
}

std::vector<size_t> harmonics_present(const FrameSpectrum& s) {
  std::vector<size_t> ks;
  for (size_t k = 1; k < s.size(); ++k) {
    if (std::abs(s[k]) > 1e-6f) ks.push_back(k);
  }
  return ks;
}

TEST(Recipes, KindsFollowTheirRules) {
  // Selections of "additive": primes, and thirds and fourths.
  EXPECT_EQ(harmonics_present(recipe(row("additive", {14, 0, 3, 3, 0, 0}), 0.5f)),
            (std::vector<size_t>{1, 2, 3, 5, 7, 11, 13}));
  EXPECT_EQ(harmonics_present(recipe(row("additive", {13, 0, 4, 3, 0, 0}), 0.5f)),
            (std::vector<size_t>{1, 3, 4, 6, 8, 9, 12}));
  // Motion 4 scatters the phases, motion 5 breathes the same way with phase 0.
  const FrameSpectrum m4 = recipe(row("additive", {8, 0, 0, 4, 3, 0}), 0.3f);
  const FrameSpectrum m5 = recipe(row("additive", {8, 0, 0, 5, 3, 0}), 0.3f);
  for (size_t k = 1; k <= 8; ++k) {
    EXPECT_NEAR(std::abs(m4[k]), std::abs(m5[k]), 1e-6f) << k;
    EXPECT_NEAR(m5[k].real(), 0.0f, 1e-6f) << k;
  }
  EXPECT_GT(std::abs(m4[2].real()), 1e-4f);
  // "morph" with no amount scale works as scale 1.
  EXPECT_EQ(recipe(row("morph", {0, 7, 2, 0, 0, 0}), 0.6f), recipe(row("morph", {0, 7, 2, 1, 0, 0}), 0.6f));
  // "metal" keeps its fundamental at 0.8 while every scattered partial is silent at t = 0.
  EXPECT_EQ(harmonics_present(recipe(row("metal", {3, 12, 2, 40, 2, 0}), 0.0f)), (std::vector<size_t>{1}));
  EXPECT_FLOAT_EQ(recipe(row("metal", {3, 12, 2, 40, 2, 0}), 0.0f)[1].imag(), -0.8f);
  // "fm": the inner-sweep row holds its outer index (a bright start); others start from a sine.
  const RecipeRow inner_row = recipe_rows()[kInnerSweepRow];
  EXPECT_EQ(inner_row.name, "FM Inner Sweep");
  EXPECT_GT(harmonics_present(recipe(inner_row, 0.0f, true)).size(), 3u);
  EXPECT_EQ(harmonics_present(recipe(recipe_rows()[64], 0.0f)), (std::vector<size_t>{1}));  // FM 4:1
  // A kind outside the fifteen leaves the frame silent; normalisation makes it a sine.
  EXPECT_TRUE(harmonics_present(recipe(row("Fold", {0, 1, 9, 0, 2, 0}), 0.5f)).empty());
  // "chip" variant 3: 3 bits at 0 repeat an 8-step pattern; 8 bits at 1 give the full 64 steps.
  for (const auto& [t, period] : {std::pair{0.0f, 8}, std::pair{1.0f, 64}}) {
    const FrameSpectrum s = recipe(row("chip", {3, 0, 0, 0, 0, 0}), t);
    for (const size_t k : harmonics_present(s)) {
      EXPECT_EQ(k % static_cast<size_t>(64 / period), 0u) << "t " << t << " harmonic " << k;
    }
  }
}

TEST(Recipes, RowsNameTheirTablesInOrder) {
  ASSERT_EQ(recipe_rows().size(), kRecipeRows);
  EXPECT_EQ(recipe_rows().front().name, "Soft Saw Stack");
  EXPECT_EQ(recipe_rows().back().name, "Shift Register");
  size_t frames64 = 0;
  for (const RecipeRow& r : recipe_rows()) frames64 += r.frames == 64 ? 1 : 0;
  EXPECT_EQ(frames64, 56u);
  EXPECT_EQ(recipe_rows()[23].p[1], recipe_rows()[23].p[2]) << "Downsampled Sine keeps its 12 bits";
}

TEST(Recipes, RendersAreIdenticalWithinTheProcess) {
  for (const size_t table : {3u, 27u, 50u, 60u, 127u, 159u}) {
    EXPECT_EQ(yorl_factory_spectra(table, 4), yorl_factory_spectra(table, 4)) << table;
  }
  // One frame renders at t = 0; two frames at 0 and 1.
  EXPECT_EQ(yorl_factory_spectra(16, 1).at(0), yorl_factory_spectra(16, 2).at(0));
  EXPECT_EQ(yorl_factory_spectra(16, 2).at(1), yorl_factory_spectra(16, 5).at(4));
  EXPECT_TRUE(yorl_factory_spectra(16, 0).empty());
}

// "FM Glass" at its last frame is sin(th + 3 sin(9 th)): harmonics 1 + 9k and |1 - 9k| carry the Bessel
// values |J_k(3)|, whatever sine the kind computes with.
TEST(Recipes, AnFmFrameHasItsBesselSpectrum) {
  size_t table = 0;
  for (size_t row = 0; row < recipe_rows().size(); ++row)
    if (recipe_rows()[row].name == "FM Glass") table = kFirstRecipeTable + row;
  ASSERT_NE(table, 0u);
  const FrameSpectrum f = yorl_factory_spectra(table, 2).at(1);
  const double j0 = 0.260051954901933, j1 = 0.339058958525936, j2 = 0.486091260585891;
  const double h1 = std::abs(f[1]);
  EXPECT_NEAR(std::abs(f[10]) / h1, j1 / j0, 1e-4);
  EXPECT_NEAR(std::abs(f[8]) / h1, j1 / j0, 1e-4);
  EXPECT_NEAR(std::abs(f[19]) / h1, j2 / j0, 1e-4);
  EXPECT_NEAR(std::abs(f[17]) / h1, j2 / j0, 1e-4);
  EXPECT_LT(std::abs(f[5]) / h1, 1e-4) << "no harmonic between the sidebands";
}

// The fm rows render several frames side by side: a frame is the same whichever lane it had, and the
// vector build gives the baseline build's frames.
TEST(Recipes, FmFramesDoNotDependOnTheirLaneOrTheBuild) {
  for (size_t row = 0; row < recipe_rows().size(); ++row) {
    if (recipe_rows()[row].kind != "fm") continue;
    const size_t table = kFirstRecipeTable + row;
    EXPECT_EQ(yorl_factory_spectra(table, 9).at(8), yorl_factory_spectra(table, 2).at(1)) << table;
    const auto wide = yorl_factory_spectra(table, 10);
    const Isa before = limit_isa(Isa::baseline);
    const auto base = yorl_factory_spectra(table, 10);
    limit_isa(before);
    EXPECT_EQ(wide, base) << table;
  }
}

}  // namespace
}  // namespace vq
