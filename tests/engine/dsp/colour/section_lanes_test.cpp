// The wavefront cascade against the same sections run sample by sample: bit for bit at every block
// length, around the length of its fill and drain too, with passing sections, input biases and a hook.
#include "engine/dsp/colour/section_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vq {
namespace {

// Scales left and right of the block's samples at a pair boundary and leaves samples outside it alone.
struct ScaleHook {
  ptrdiff_t n;
  lanes::F4 operator()(size_t, ptrdiff_t s, lanes::F4 v) {
    if (s < 0 || s >= n) return v;
    return v * lanes::F4{1.0f, 1.0f, 0.5f + 0.001f * static_cast<float>(s), 0.75f};
  }
};

template <size_t B>
struct StaticScaleHook {
  ScaleHook* inner;
  static constexpr bool at(size_t b) { return b == B; }
  lanes::F4 operator()(size_t b, ptrdiff_t s, lanes::F4 v) { return (*inner)(b, s, v); }
};

std::vector<Biquad> sections(size_t count, uint32_t seed) {
  std::vector<Biquad> out;
  const BiquadShape shapes[] = {BiquadShape::LowPass, BiquadShape::HighPass, BiquadShape::Peak,
                                BiquadShape::LowShelf, BiquadShape::HighShelf};
  for (size_t k = 0; k < count; ++k) {
    Biquad b;
    static_cast<BiquadCoeffs&>(b) = biquad_design(shapes[(k + seed) % 5], 48000.0f,
                                                  200.0f * static_cast<float>(k + 1 + seed), 0.8f, 4.0f);
    b.s1 = 0.01f * static_cast<float>(k + 1);  // a running state, not a fresh one
    b.s2 = -0.005f * static_cast<float>(k + 1);
    out.push_back(b);
  }
  return out;
}

struct CascadeCase {
  const char* name;
  size_t count;               // sections per channel
  std::vector<bool> passing;  // per section; missing ones are false
  float bias;                 // every section's input bias (-0 for none)
  size_t hook_at;             // pair boundary of the hook, 0 for none
};

template <size_t G>
void check_case(const CascadeCase& c) {
  for (size_t frames :
       {size_t{1}, size_t{2}, 2 * G - 2, 2 * G - 1, 2 * G, 2 * G + 1, size_t{37}, size_t{128}}) {
    std::vector<Biquad> left = sections(c.count, 0), right = sections(c.count, 1);
    std::vector<Biquad> ref_l = left, ref_r = right;
    std::vector<float> io(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      io[2 * i] = std::sin(0.37f * static_cast<float>(i)) + (i == 0 ? 1.0f : 0.0f);
      io[2 * i + 1] = std::cos(0.21f * static_cast<float>(i)) * 0.5f;
    }
    std::vector<float> expected = io;
    // The reference: section by section, the hook's scale between pairs, as the cascade promises.
    for (size_t i = 0; i < frames; ++i) {
      float l = expected[2 * i], r = expected[2 * i + 1];
      for (size_t k = 0; k < c.count; ++k) {
        if (c.hook_at != 0 && k == 2 * c.hook_at) {
          l *= 0.5f + 0.001f * static_cast<float>(i);
          r *= 0.75f;
        }
        const bool pass = k < c.passing.size() && c.passing[k];
        const float yl = ref_l[k].process(l + c.bias);
        const float yr = ref_r[k].process(r + c.bias);
        if (!pass) {
          l = yl;
          r = yr;
        } else {
          l = l + c.bias;
          r = r + c.bias;
        }
      }
      expected[2 * i] = l;
      expected[2 * i + 1] = r;
    }
    lanes::Cascade<G> cascade;
    for (size_t k = 0; k < c.count; ++k)
      cascade.add(left[k], right[k], k < c.passing.size() && c.passing[k], c.bias);
    ScaleHook hook{static_cast<ptrdiff_t>(frames)};
    if (c.hook_at == 1) {
      StaticScaleHook<1> h{&hook};
      lanes::run_cascade(cascade, io.data(), io.data(), frames, h);
    } else if (c.hook_at == 2) {
      StaticScaleHook<2> h{&hook};
      lanes::run_cascade(cascade, io.data(), io.data(), frames, h);
    } else {
      lanes::run_cascade(cascade, io.data(), frames);
    }
    for (size_t j = 0; j < 2 * frames; ++j) {
      ASSERT_EQ(std::memcmp(&io[j], &expected[j], sizeof(float)), 0)
          << c.name << ": " << frames << " frames, value " << j << ": " << io[j] << " against "
          << expected[j];
    }
    for (size_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(left[k].s1, ref_l[k].s1) << c.name << ": section " << k << " state, " << frames << " frames";
      EXPECT_EQ(right[k].s2, ref_r[k].s2) << c.name << ": section " << k << " state, " << frames << " frames";
    }
  }
}

TEST(SectionLanes, CascadeEqualsSectionsRunSampleBySampleAtEveryLength) {
  const std::vector<CascadeCase> cases = {
      {"one pair", 2, {}, -0.0f, 0},
      {"odd count", 3, {}, -0.0f, 0},
      {"three pairs", 6, {}, -0.0f, 0},
      {"passing sections", 5, {false, true, false, false, true}, -0.0f, 0},
      {"biased inputs", 4, {}, 1e-20f, 0},
      {"hook between pairs", 6, {}, -0.0f, 2},
      {"hook after the first pair", 4, {true}, -0.0f, 1},
  };
  for (const CascadeCase& c : cases) {
    if (c.count <= 2) {
      check_case<1>(c);
    } else if (c.count <= 4) {
      check_case<2>(c);
    } else {
      check_case<3>(c);
    }
    check_case<4>(c);  // the same sections with passing pairs padded after them
  }
}

}  // namespace
}  // namespace vq
