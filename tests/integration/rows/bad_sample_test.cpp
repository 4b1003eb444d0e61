// One bad input sample must not kill a track: every row, fed noise (instruments: notes struck anew each
// second), gets one NaN, infinity or huge finite sample (1e30, the largest float) in every input channel at
// 0.5 s, and must play on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

enum class Hit { None, NaN, Infinity, Huge, Largest };

const char* hit_name(Hit h) {
  switch (h) {
    case Hit::None:
      return "none";
    case Hit::NaN:
      return "nan";
    case Hit::Infinity:
      return "inf";
    case Hit::Huge:
      return "huge";
    case Hit::Largest:
      return "largest";
  }
  return "";
}

float hit_value(Hit h) {
  switch (h) {
    case Hit::NaN:
      return std::numeric_limits<float>::quiet_NaN();
    case Hit::Infinity:
      return std::numeric_limits<float>::infinity();
    case Hit::Huge:
      return 1e30f;
    case Hit::Largest:
      return std::numeric_limits<float>::max();
    case Hit::None:
      break;
  }
  return 0.0f;
}

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kHitAt = 0.5;
constexpr double kSilent = 1e-5;  // RMS at or below this (-100 dBFS) is silence
constexpr float kLoudest = 1e7f;  // +140 dBFS: no output sample comes near it, whatever came in

// How long after a huge sample a row sounds again as without it, in seconds: one second, or for a row
// with feedback until the echo of the bounded sample (+96 dBFS) has fallen under the noise it rides on.
double settle_seconds(const RowCase& row) {
  struct Settle {
    const char* id;
    double seconds;
  };
  static constexpr Settle kEchoing[] = {{"delay", 3.0}, {"reverb", 2.5}};
  for (const Settle& s : kEchoing)
    if (std::string_view(row.id) == s.id) return s.seconds;
  return 1.0;
}

struct Render {
  std::vector<float> left, right;
  bool finite = true;
  float peak = 0.0f;  // the largest output magnitude
  uint64_t allocations = 0;
};

// Renders `seconds` of the row with the hit (if any) at 0.5 s in every input channel of every port.
Render render(const RowCase& row, Hit hit, double seconds) {
  Render out;
  std::string error;
  const ClapLibrary* lib = clap_library("velquor.clap", &error);
  if (lib == nullptr) {
    ADD_FAILURE() << error;
    return out;
  }
  auto created = HostedPlugin::create(*lib, plugin_id_of(row), {.inline_audio = true});
  if (auto* e = std::get_if<std::string>(&created)) {
    ADD_FAILURE() << *e;
    return out;
  }
  HostedPlugin& plugin = *std::get<std::unique_ptr<HostedPlugin>>(created);
  if (!plugin.activate(kRate, 1, kBlock)) {
    ADD_FAILURE() << "activation failed";
    return out;
  }
  const auto total = static_cast<uint64_t>(seconds * kRate);
  const auto hit_frame = static_cast<uint64_t>(kHitAt * kRate);
  const auto second = static_cast<uint64_t>(kRate);
  out.left.reserve(total);
  out.right.reserve(total);
  uint32_t seed = 12345;
  for (uint64_t t = 0; t < total; t += kBlock) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, total - t));
    for (uint32_t port = 0; port < plugin.input_port_count(); ++port) {
      for (uint32_t ch = 0; ch < plugin.input_channels(port); ++ch) {
        auto buf = plugin.input(port, ch);
        for (uint32_t i = 0; i < n; ++i) {
          seed = seed * 1664525u + 1013904223u;
          buf[i] = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        if (hit != Hit::None && hit_frame >= t && hit_frame < t + n) buf[hit_frame - t] = hit_value(hit);
      }
    }
    InputEventList events;
    if (t == 0 && has_sc_external_param(row)) events.param_value(0, kScExternalId, 1.0);
    // The vocoder's carrier plays the struck notes (noise has no pitch for its harmony to follow).
    if (t == 0 && std::string_view(row.id) == "vocoder")
      events.param_value(0, param_id_for_name("notes"), 2.0);
    // Notes struck at every whole second and let go at nine tenths of it (never both in one block).
    const uint64_t strike = (t + second - 1) / second * second;
    const uint64_t release = t / second * second + second * 9 / 10;
    for (int16_t key : {48, 60, 67}) {
      if (release >= t && release < t + n) events.note_off(static_cast<uint32_t>(release - t), key);
      if (strike < t + n) events.note_on(static_cast<uint32_t>(strike - t), key, 0.8);
    }
    if (plugin.process(n, events) == CLAP_PROCESS_ERROR) {
      ADD_FAILURE() << "process error at frame " << t;
      break;
    }
    if (plugin.output_port_count() == 0) continue;
    const auto l = plugin.output(0, 0);
    const auto r = plugin.output(0, plugin.output_channels(0) > 1 ? 1 : 0);
    for (uint32_t i = 0; i < n; ++i) {
      out.finite = out.finite && std::isfinite(l[i]) && std::isfinite(r[i]);
      out.peak = std::max({out.peak, std::fabs(l[i]), std::fabs(r[i])});
      out.left.push_back(l[i]);
      out.right.push_back(r[i]);
    }
  }
  plugin.deactivate();
  EXPECT_TRUE(plugin.failures().empty()) << ::testing::PrintToString(plugin.failures());
  out.allocations = plugin.audio_heap_use().allocations + plugin.audio_heap_use().frees;
  return out;
}

// RMS of both channels over [from, to) seconds.
double rms(const Render& r, double from, double to) {
  const auto a = std::min(r.left.size(), static_cast<size_t>(from * kRate));
  const auto b = std::min(r.left.size(), static_cast<size_t>(to * kRate));
  double sum = 0.0;
  for (size_t i = a; i < b; ++i)
    sum += static_cast<double>(r.left[i]) * r.left[i] + static_cast<double>(r.right[i]) * r.right[i];
  return b > a ? std::sqrt(sum / (2.0 * static_cast<double>(b - a))) : 0.0;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

class BadSample : public ::testing::TestWithParam<std::tuple<RowCase, Hit>> {};

TEST_P(BadSample, RowPlaysOn) {
  const auto& [row, hit] = GetParam();
  if (row.kind == Kind::NoteEffect) GTEST_SKIP() << "no audio in or out";
  // These instruments sound only with a kit, an instrument or a recording of the user's, and like every
  // instrument they have no audio input for a bad sample to come through.
  for (const char* silent : {"kottel", "wexl", "sampled"})
    if (std::string_view(row.id) == silent) GTEST_SKIP() << "silent without user material; no audio input";
  // NaN and infinity: the last second of 3.5 s sounds as without the hit. A huge finite sample reaches
  // the device bounded, so it never overflows a state or comes out near +140 dBFS: the second after the
  // row's settling time and the last second of 10 s sound as without it.
  const bool huge = hit == Hit::Huge || hit == Hit::Largest;
  const double seconds = huge ? 10.0 : 3.5;
  const Render clean = render(row, Hit::None, seconds);
  const Render hurt = render(row, hit, seconds);
  ASSERT_FALSE(clean.left.empty());
  ASSERT_EQ(hurt.left.size(), clean.left.size());
  EXPECT_TRUE(hurt.finite);
  EXPECT_LT(hurt.peak, kLoudest) << "output after one " << hit_name(hit) << " sample";
  if (alloc_counting_available()) {
    EXPECT_EQ(hurt.allocations, 0u) << "audio-thread heap use";
  }
  std::vector<double> from = {seconds - 1.0};
  if (huge) from.push_back(kHitAt + settle_seconds(row));
  for (const double a : from) {
    const double want = rms(clean, a, a + 1.0);
    const double got = rms(hurt, a, a + 1.0);
    ASSERT_GT(want, kSilent) << "the clean run is silent from " << a << " s: nothing to compare";
    EXPECT_NEAR(db(got), db(want), 1.0)
        << "the second from " << a << " s after one " << hit_name(hit) << " sample at " << kHitAt << " s";
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<RowCase, Hit>>& info) {
  return std::string(std::get<0>(info.param).id) + "_" + hit_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllRows, BadSample,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Hit::NaN, Hit::Infinity, Hit::Huge,
                                                              Hit::Largest)),
                         case_name);

}  // namespace
}  // namespace vq::rows_test
