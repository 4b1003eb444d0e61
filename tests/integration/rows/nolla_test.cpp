// Nolla through the project's host from its own library: nine parameters, no latency, the input passed
// through bit for bit with the preview off, and a take in the state previewed at its pitch and time.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 480;

std::unique_ptr<HostedPlugin> nolla(const std::string& take, double preview) {
  auto p = make_plugin("org.velquor.nolla", "velquor-nolla.clap");
  if (!p) return nullptr;
  if (!take.empty()) {
    const auto saved = p->save_state();
    if (!saved) return nullptr;
    nlohmann::json doc = nlohmann::json::parse(saved->begin(), saved->end());
    doc["state"] = take;
    const std::string text = doc.dump();
    if (!p->load_state(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) return nullptr;
  }
  InputEventList set;
  set.param_value(0, param_id_for_name("preview"), preview);
  p->flush(set);
  if (!p->activate(kRate, 1, kBlock)) return nullptr;
  return p;
}

// Rising zero crossings over the span, as a frequency.
double frequency(const std::vector<float>& x) {
  long first = -1, last = -1, count = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++count;
    }
  }
  return count > 1 ? (count - 1) * kRate / static_cast<double>(last - first) : 0.0;
}

TEST(NollaRow, NineParametersNoLatencyAndABitExactPassThrough) {
  auto p = nolla("", 0.0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->param_count(), 9u);
  EXPECT_EQ(p->latency().value_or(99), 0u);
  for (uint32_t b = 0; b < 20; ++b) {
    for (uint32_t c = 0; c < 2; ++c) {
      auto in = p->input(0, c);
      for (uint32_t i = 0; i < kBlock; ++i)
        in[i] = static_cast<float>(0.5 * std::sin(0.01 * (b * kBlock + i) + c));
    }
    Transport t;
    t.playing = true;
    t.seconds = b * kBlock / kRate;
    ASSERT_NE(p->process(kBlock, InputEventList(), &t), CLAP_PROCESS_ERROR);
    for (uint32_t c = 0; c < 2; ++c) {
      const auto in = p->input(0, c);
      const auto out = p->output(0, c);
      for (uint32_t i = 0; i < kBlock; ++i) ASSERT_EQ(out[i], in[i]) << b << " " << c << " " << i;
    }
  }
}

TEST(NollaRow, TakeInTheStateIsPreviewedAtItsPitchAndTime) {
  const std::string take =
      R"({"kind":"capture","name":"Take at bar 2","start":2.0,"bpm":120.0,"num":4,"den":4,"len_s":1.0,)"
      R"("notes":[[0.5,1.0,69,100]]})";
  auto p = nolla(take, 1.0);
  ASSERT_TRUE(p);
  std::vector<float> out;
  for (uint32_t b = 0; b < 400; ++b) {  // 4 s of song from 0
    for (uint32_t c = 0; c < 2; ++c) {
      auto in = p->input(0, c);
      std::fill(in.begin(), in.end(), 0.0f);
    }
    Transport t;
    t.playing = true;
    t.seconds = b * kBlock / kRate;
    ASSERT_NE(p->process(kBlock, InputEventList(), &t), CLAP_PROCESS_ERROR);
    const auto l = p->output(0, 0);
    out.insert(out.end(), l.begin(), l.begin() + kBlock);
  }
  // The note sounds from 2.5 s of song time (block-aligned: within one 10 ms block) at A4.
  long onset = -1;
  for (size_t i = 0; i < out.size() && onset < 0; ++i)
    if (std::fabs(out[i]) > 1e-6f) onset = static_cast<long>(i);
  EXPECT_NEAR(onset / kRate, 2.5, 0.03);
  EXPECT_NEAR(frequency({out.begin() + 2.55 * kRate, out.begin() + 2.95 * kRate}), 440.0, 1.0);
  // Released at 3.0 s: 80 ms later it has faded by far.
  float late = 0.0f;
  for (size_t i = static_cast<size_t>(3.5 * kRate); i < out.size(); ++i)
    late = std::max(late, std::fabs(out[i]));
  EXPECT_LT(late, 1e-3f);
}

}  // namespace
}  // namespace vq::rows_test
