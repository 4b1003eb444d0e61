// What the host receives from the output loops: every non-finite or denormal sample as zero, every
// normal one unchanged up to +-65536 and held there past it, at every position of a block (the vectorised
// body and the scalar tail alike).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

using Limits = std::numeric_limits<float>;

struct Sample {
  float device;  // what the running device writes into both channels
  float stereo;  // what each channel of a stereo port must receive
  float mono;    // what a one-channel port must receive, (left + right) / 2
};

std::vector<Sample> cases() {
  const float min_normal = Limits::min();
  return {
      {Limits::quiet_NaN(), 0.0f, 0.0f},
      {std::bit_cast<float>(0xFFC00000u), 0.0f, 0.0f},  // NaN with the sign bit
      {std::bit_cast<float>(0x7F800001u), 0.0f, 0.0f},  // signalling NaN
      {Limits::infinity(), 0.0f, 0.0f},
      {-Limits::infinity(), 0.0f, 0.0f},
      {Limits::denorm_min(), 0.0f, 0.0f},
      {-std::bit_cast<float>(0x007FFFFFu), 0.0f, 0.0f},  // the largest denormal
      {min_normal, min_normal, min_normal},
      {-min_normal, -min_normal, -min_normal},
      {Limits::max(), 65536.0f, 0.0f},  // the mono sum overflows to infinity
      {-Limits::max(), -65536.0f, 0.0f},
      {1e38f, 65536.0f, 65536.0f},
      {-65536.5f, -65536.0f, -65536.0f},
      {65535.0f, 65535.0f, 65535.0f},
      {0.5f, 0.5f, 0.5f},
      {-0.75f, -0.75f, -0.75f},
      {0.0f, 0.0f, 0.0f},
      {-0.0f, 0.0f, 0.0f},
  };
}

TEST(OutputFlush, EverySampleIsCleanedWhereverItFallsInTheBlock) {
  const std::vector<Sample> table = cases();
  // 37 frames: a vector body and an odd tail; 1030 frames: a full sub-block and one of 6 frames.
  for (uint32_t frames : {37u, 1030u}) {
    for (uint32_t channels : {1u, 2u}) {
      TestInstance t("compressor");
      ASSERT_TRUE(t.activate());
      const uint32_t poisoned = std::min<uint32_t>(frames, 37);
      t.probe->poison.clear();
      for (uint32_t i = 0; i < poisoned; ++i) t.probe->poison.push_back(table[i % table.size()].device);
      Block b(frames, 1, channels);
      std::fill(b.in[0].begin(), b.in[0].end(), 0.25f);
      std::fill(b.in[1].begin(), b.in[1].end(), 0.25f);
      ASSERT_EQ(b.run(t), CLAP_PROCESS_CONTINUE);

      // Each sub-block starts with the poison; the frames after it carry the input through.
      uint32_t start = 0;
      while (start < frames) {
        const uint32_t n = std::min<uint32_t>(frames - start, 1024);
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t f = start + i;
          float want = 0.25f;
          if (i < poisoned) {
            const Sample& s = table[i % table.size()];
            want = channels == 1 ? s.mono : s.stereo;
          }
          for (uint32_t ch = 0; ch < channels; ++ch)
            ASSERT_EQ(b.out[ch][f], want)
                << "frames " << frames << " channels " << channels << " frame " << f << " channel " << ch;
        }
        start += n;
      }
    }
  }
}

}  // namespace
}  // namespace vq::test
