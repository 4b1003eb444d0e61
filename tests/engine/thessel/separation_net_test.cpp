// The separation network's layers against their definitions (written out directly, without column
// matrices or bands), the matrix product on both instruction-set paths, and whole passes of small models.
#include "engine/thessel/separation_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/matmul.h"
#include "tests/engine/thessel/model_fixture.h"

namespace vq {
namespace {

std::vector<float> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

FeatureMap random_map(uint32_t c, uint32_t h, uint32_t w, uint32_t seed) {
  return {c, h, w, noise(size_t{c} * h * w, seed)};
}

void add_layer(StemModel& m, const std::string& name, std::vector<uint64_t> shape, uint32_t seed) {
  uint64_t count = 1;
  for (uint64_t s : shape) count *= s;
  m.tensors[name + ".weight"] = {shape, noise(count, seed)};
  m.tensors[name + ".bias"] = {{shape[0]}, noise(shape[0], seed + 1)};
}

float at(const FeatureMap& m, uint32_t c, int y, int x) {
  if (y < 0 || x < 0 || y >= static_cast<int>(m.h) || x >= static_cast<int>(m.w)) return 0.0f;
  return m.data[(size_t{c} * m.h + static_cast<uint32_t>(y)) * m.w + static_cast<uint32_t>(x)];
}

TEST(Matmul, MatchesTheDefinitionOnBothPaths) {
  struct Size {
    uint32_t m, n, k;
  };
  const Size sizes[] = {{1, 1, 1}, {7, 17, 3}, {6, 16, 256}, {13, 300, 257}, {5, 15, 600}, {96, 64, 864}};
  for (Isa isa : {Isa::baseline, Isa::avx2_fma}) {
    ScopedIsaLimit limit(isa);
    for (const Size& s : sizes) {
      // Row strides wider than the rows, so a kernel that ignores them reads the padding.
      const size_t lda = s.k + 3, ldb = s.n + 5, ldc = s.n + 2;
      const std::vector<float> a = noise(s.m * lda, 1), b = noise(s.k * ldb, 2);
      std::vector<float> c(s.m * ldc, 7.0f);
      matmul(s.m, s.n, s.k, a.data(), lda, b.data(), ldb, c.data(), ldc);
      for (uint32_t i = 0; i < s.m; ++i) {
        for (uint32_t j = 0; j < s.n; ++j) {
          double want = 0.0;
          for (uint32_t q = 0; q < s.k; ++q) want += double{a[i * lda + q]} * b[q * ldb + j];
          ASSERT_NEAR(c[i * ldc + j], want, 1e-4 * std::sqrt(static_cast<double>(s.k)) + 1e-6)
              << s.m << "x" << s.n << "x" << s.k;
        }
        for (size_t j = s.n; j < ldc; ++j) ASSERT_EQ(c[i * ldc + j], 7.0f) << "wrote past a row";
      }
    }
  }
}

// A single 1 at (row 1, column 4) spreads to the kernel's taps: rows at distance 1, columns at d.
TEST(StemLayers, Conv3x3DilationActsOnTimeOnly) {
  StemModel m;
  std::vector<float> w(9);
  for (int i = 0; i < 9; ++i) w[i] = static_cast<float>(i + 1);
  m.tensors["k.weight"] = {{1, 1, 3, 3}, w};
  m.tensors["k.bias"] = {{1}, {0.0f}};
  FeatureMap in{1, 3, 9, std::vector<float>(27, 0.0f)};
  in.data[1 * 9 + 4] = 1.0f;
  auto out = conv3x3(m, in, "k", 4);
  ASSERT_TRUE(out) << out.error();
  FeatureMap want{1, 3, 9, std::vector<float>(27, 0.0f)};
  for (int ky = 0; ky < 3; ++ky) {
    for (int kx = 0; kx < 3; ++kx) want.data[(2 - ky) * 9 + (4 - (kx - 1) * 4)] = w[ky * 3 + kx];
  }
  EXPECT_EQ(out->data, want.data);
  // At the map's edges the missing neighbours count as 0: an impulse in the corner reaches only inside.
  std::fill(in.data.begin(), in.data.end(), 0.0f);
  in.data[0] = 1.0f;
  out = conv3x3(m, in, "k", 4);
  ASSERT_TRUE(out);
  EXPECT_EQ(at(*out, 0, 0, 0), w[4]);
  EXPECT_EQ(at(*out, 0, 1, 0), w[1]);
  EXPECT_EQ(at(*out, 0, 0, 4), w[3]);
  EXPECT_EQ(at(*out, 0, 1, 4), w[0]);
}

// Maps large enough that the column matrix is cut into several bands of rows (a last band shorter than
// the others, and one-row bands when a row alone fills a band) give what the definition gives.
TEST(StemLayers, Conv3x3InBandsMatchesTheDefinition) {
  struct Case {
    uint32_t ic, oc, h, w, d;
  };
  const Case cases[] = {{2, 3, 5, 7, 1}, {16, 3, 70, 64, 3}, {200, 2, 20, 256, 2}, {1800, 2, 3, 256, 1}};
  for (const Case& c : cases) {
    StemModel m;
    add_layer(m, "k", {c.oc, c.ic, 3, 3}, 3);
    const FeatureMap in = random_map(c.ic, c.h, c.w, 4);
    auto out = conv3x3(m, in, "k", c.d);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->c, c.oc);
    const Tensor& w = m.tensors["k.weight"];
    for (uint32_t o = 0; o < c.oc; ++o) {
      for (int y = 0; y < static_cast<int>(c.h); ++y) {
        for (int x = 0; x < static_cast<int>(c.w); ++x) {
          double want = m.tensors["k.bias"].data[o];
          for (uint32_t i = 0; i < c.ic; ++i) {
            for (int ky = 0; ky < 3; ++ky) {
              for (int kx = 0; kx < 3; ++kx) {
                want += double{w.data[(size_t{o} * c.ic + i) * 9 + ky * 3 + kx]} *
                        at(in, i, y + ky - 1, x + (kx - 1) * static_cast<int>(c.d));
              }
            }
          }
          ASSERT_NEAR(at(*out, o, y, x), want, 2e-4 * std::sqrt(static_cast<double>(c.ic)))
              << c.ic << " " << y << " " << x;
        }
      }
    }
  }
}

TEST(StemLayers, DownConvAndConv1x1MatchTheirDefinitions) {
  StemModel m;
  add_layer(m, "down", {5, 3, 4, 2}, 5);
  add_layer(m, "one", {4, 3, 1, 1}, 7);
  const FeatureMap in = random_map(3, 8, 6, 8);
  auto d = down_conv(m, in, "down", 4, 2);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->h, 2u);
  ASSERT_EQ(d->w, 3u);
  for (uint32_t o = 0; o < 5; ++o) {
    for (int Y = 0; Y < 2; ++Y) {
      for (int X = 0; X < 3; ++X) {
        double want = m.tensors["down.bias"].data[o];
        for (uint32_t i = 0; i < 3; ++i) {
          for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              want += double{m.tensors["down.weight"].data[((o * 3 + i) * 4 + dy) * 2 + dx]} *
                      at(in, i, Y * 4 + dy, X * 2 + dx);
            }
          }
        }
        EXPECT_NEAR(at(*d, o, Y, X), want, 1e-5);
      }
    }
  }
  auto p = conv1x1(m, in, "one");
  ASSERT_TRUE(p) << p.error();
  for (uint32_t o = 0; o < 4; ++o) {
    for (size_t q = 0; q < 48; ++q) {
      double want = m.tensors["one.bias"].data[o];
      for (uint32_t i = 0; i < 3; ++i)
        want += double{m.tensors["one.weight"].data[o * 3 + i]} * in.data[i * 48 + q];
      EXPECT_NEAR(p->data[o * 48 + q], want, 1e-5);
    }
  }
}

TEST(StemLayers, GroupNormGroupsAndLeftoverChannels) {
  struct Case {
    uint32_t c, groups, per;
  };
  for (const Case& k : {Case{16, 4, 4}, Case{64, 8, 8}, Case{40, 8, 5}, Case{42, 8, 5}}) {
    StemModel m;
    std::vector<float> scale(k.c), shift(k.c);
    for (uint32_t i = 0; i < k.c; ++i)
      scale[i] = 1.0f + 0.1f * static_cast<float>(i), shift[i] = 0.5f * static_cast<float>(i);
    m.tensors["n.weight"] = {{k.c}, scale};
    m.tensors["n.bias"] = {{k.c}, shift};
    FeatureMap map = random_map(k.c, 4, 8, 9);
    // Give every group its own offset and spread, so a wrong grouping cannot come out right.
    for (uint32_t ch = 0; ch < k.c; ++ch) {
      for (size_t i = 0; i < 32; ++i)
        map.data[ch * 32 + i] = map.data[ch * 32 + i] * (1.0f + static_cast<float>(ch / k.per)) +
                                3.0f * static_cast<float>(ch / k.per);
    }
    const FeatureMap before = map;
    ASSERT_TRUE(group_norm(m, map, "n"));
    for (uint32_t g = 0; g < k.groups; ++g) {
      double sum = 0.0, sq = 0.0;
      for (uint32_t ch = g * k.per; ch < (g + 1) * k.per; ++ch) {
        for (size_t i = 0; i < 32; ++i) {
          const double v = (map.data[ch * 32 + i] - shift[ch]) / scale[ch];
          sum += v;
          sq += v * v;
        }
      }
      const double n = 32.0 * k.per;
      EXPECT_NEAR(sum / n, 0.0, 1e-5) << k.c << " group " << g;
      EXPECT_NEAR(sq / n, 1.0, 1e-3) << k.c << " group " << g;
    }
    for (uint32_t ch = k.groups * k.per; ch < k.c; ++ch) {
      for (size_t i = 0; i < 32; ++i) EXPECT_EQ(map.data[ch * 32 + i], before.data[ch * 32 + i]);
    }
  }
}

TEST(StemLayers, GeluIsTheErfForm) {
  const std::pair<float, double> cases[] = {
      {0.0f, 0.0},       {1.0f, 0.8413447460685429}, {-1.0f, -0.15865525393145707},
      {3.0f, 2.9959502}, {-0.5f, -0.15426876},       {8.0f, 8.0},
      {-8.0f, 0.0}};
  for (auto [x, want] : cases) EXPECT_NEAR(gelu_value(x), want, 2e-7 + 2e-7 * std::fabs(want)) << x;
  EXPECT_EQ(gelu_value(0.0f), 0.0f);
  EXPECT_EQ(gelu_value(1e4f), 1e4f);
  EXPECT_EQ(gelu_value(-1e4f), 0.0f);
}

// The map form runs four values at a time with its own double-precision exponential; it must give the
// scalar definition's floats, to the last bit or within one unit of the last place.
TEST(StemLayers, GeluOfAMapIsTheScalarGelu) {
  FeatureMap map{1, 1, 0, {}};
  for (int i = -40000; i <= 40000; ++i) map.data.push_back(static_cast<float>(i) * 1e-3f);
  for (float x : {1e-30f, -1e-30f, 1e-7f, -1e-7f, 26.5f, -26.5f, 1e20f, -1e20f, 0.0f, -0.0f})
    map.data.push_back(x);
  map.data.push_back(7.0f);  // a length that leaves a tail for the scalar path
  map.w = static_cast<uint32_t>(map.data.size());
  const std::vector<float> in = map.data;
  gelu(map);
  size_t differ = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const float want = gelu_value(in[i]);
    if (map.data[i] != want) {
      ++differ;
      ASSERT_LE(std::fabs(map.data[i] - want), std::fabs(want) * 1.2e-7f) << in[i];
    }
  }
  EXPECT_LT(differ, in.size() / 1000);
}

std::vector<ChannelSpectrum> random_spectra(uint32_t channels, uint64_t frames, uint32_t seed) {
  std::vector<ChannelSpectrum> s(channels);
  for (uint32_t c = 0; c < channels; ++c) {
    s[c].frames = frames;
    const std::vector<float> v = noise(frames * kStemSpectrumBins * 2, seed + c);
    s[c].bins.resize(frames * kStemSpectrumBins);
    for (size_t i = 0; i < s[c].bins.size(); ++i) s[c].bins[i] = {v[2 * i] * 10.0f, v[2 * i + 1] * 10.0f};
  }
  return s;
}

void expect_masks_sum_to_one(const ChunkMasks& m) {
  const size_t plane = size_t{kStemBins} * kStemChunkFrames;
  ASSERT_EQ(m.masks.size(), 4 * plane);
  for (size_t p = 0; p < plane; ++p) {
    const float s = m.masks[p] + m.masks[plane + p] + m.masks[2 * plane + p] + m.masks[3 * plane + p];
    ASSERT_NEAR(s, 1.0f, 1e-5f) << p;
    for (int k = 0; k < 4; ++k) ASSERT_GE(m.masks[k * plane + p], 0.0f);
  }
}

std::shared_ptr<const StemModel> small_model(const test::NetSpec& spec) {
  const auto bytes = test::net_model_file(spec, test::small_weight);
  auto m = parse_stem_model(bytes);
  return m ? *m : nullptr;
}

TEST(StemNetwork, SmallModelsGiveMasksThatSumToOne) {
  const test::NetSpec specs[] = {{{4}, {}, {}}, {{4}, {}, {3}}, {{4, 8, 8}, {{4, 2}, {2, 2}}, {2}}};
  const auto spectra = random_spectra(2, 300, 11);
  for (const test::NetSpec& spec : specs) {
    const auto model = small_model(spec);
    ASSERT_TRUE(model);
    auto masks = run_network(*model, spectra, 44);
    ASSERT_TRUE(masks) << masks.error();
    EXPECT_EQ(masks->start, 44u);
    expect_masks_sum_to_one(*masks);
  }
}

// A silent chunk: plane 0 of the input is all 0 and the masks are still a softmax.
TEST(StemNetwork, SilentChunkStillGivesMasks) {
  const auto model = test::trained_model();
  ASSERT_TRUE(model);
  std::vector<ChannelSpectrum> silent(1);
  silent[0].frames = 5;
  silent[0].bins.assign(5 * kStemSpectrumBins, {0.0f, 0.0f});
  auto masks = run_network(*model, silent, 0);
  ASSERT_TRUE(masks) << masks.error();
  expect_masks_sum_to_one(*masks);
}

// A chunk past the last frame wraps to the first frames: 100 frames give the network the same columns
// as those 100 frames written out three times.
TEST(StemNetwork, ChunkWrapsAroundShortSongs) {
  const auto model = small_model({{4}, {}, {}});
  ASSERT_TRUE(model);
  const auto shorter = random_spectra(1, 100, 12);
  auto repeated = shorter;
  repeated[0].frames = 300;
  for (int i = 0; i < 2; ++i)
    repeated[0].bins.insert(repeated[0].bins.end(), shorter[0].bins.begin(), shorter[0].bins.end());
  auto a = run_network(*model, shorter, 0);
  auto b = run_network(*model, repeated, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->masks, b->masks);
  auto c = run_network(*model, repeated, 1);
  ASSERT_TRUE(c);
  EXPECT_NE(a->masks, c->masks);
}

// Models made in memory skip the loader; a weight the network lacks is a sentence, not a crash.
TEST(StemNetwork, MissingOrShortWeightIsASentence) {
  const auto model = small_model({{4, 8}, {{2, 2}}, {2}});
  ASSERT_TRUE(model);
  const auto spectra = random_spectra(1, 10, 13);
  StemModel missing = *model;
  missing.tensors.erase("mid.0.c2.weight");
  auto r = run_network(missing, spectra, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "model is missing mid.0.c2.weight");
  StemModel shorter = *model;
  shorter.tensors["dec.0.c1.weight"].data.resize(10);
  r = run_network(shorter, spectra, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "model tensor dec.0.c1 does not fit the network");
  StemModel other = *model;
  other.tensors["fuse.0.weight"].shape = {4, 6, 1, 1};
  r = run_network(other, spectra, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "model tensor fuse.0 does not fit the network");
}

}  // namespace
}  // namespace vq
