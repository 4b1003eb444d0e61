// The Gravik row through the project's host: starting rigs, a linear rig's level, the 4x12 cabinet, NAM
// captures at other rates, mono input, the state's rig document and the audio thread's heap use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/gravik/cab.h"
#include "engine/gravik/excite.h"
#include "engine/gravik/nam.h"
#include "engine/gravik/rig_doc.h"
#include "engine/util/base64.h"
#include "engine/util/json.h"
#include "tests/integration/rows/gravik_dispatch.h"
#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

using gravik::Rig;

constexpr uint32_t kBlock = 512;

struct Rendered {
  std::vector<float> l, r;
};

// A Gravik instance whose state holds `rig_text` and `params` over the defaults, active at `rate`.
std::unique_ptr<HostedPlugin> gravik(const std::string& rig_text,
                                     const std::map<std::string, double>& params = {},
                                     double rate = 48000.0) {
  auto p = make_plugin("org.velquor.gravik");
  if (!p) return nullptr;
  const auto saved = p->save_state();
  Json doc = Json::parse(saved->begin(), saved->end());
  doc["state"] = rig_text;
  for (const auto& [k, v] : params) doc["params"][k] = v;
  const std::string text = doc.dump();
  EXPECT_TRUE(p->load_state(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  EXPECT_TRUE(p->activate(rate, 1, kBlock));
  return p;
}

Rendered render(HostedPlugin& p, const std::vector<float>& l, const std::vector<float>& r) {
  Rendered out;
  for (size_t at = 0; at < l.size(); at += kBlock) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, l.size() - at));
    std::copy_n(l.begin() + static_cast<std::ptrdiff_t>(at), n, p.input(0, 0).begin());
    std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(at), n, p.input(0, 1).begin());
    EXPECT_NE(p.process(n), CLAP_PROCESS_ERROR);
    out.l.insert(out.l.end(), p.output(0, 0).begin(), p.output(0, 0).begin() + n);
    out.r.insert(out.r.end(), p.output(0, 1).begin(), p.output(0, 1).begin() + n);
  }
  return out;
}

std::vector<float> sine(double hz, double amp, size_t frames, double rate = 48000.0) {
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(amp * std::sin(2.0 * M_PI * hz * i / rate));
  return v;
}

double rms(const std::vector<float>& x, size_t from) {
  double s = 0.0;
  for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(x.size() - from));
}

// Level of the sine at `hz` in x[from..] (a single-bin DFT).
double amplitude(const std::vector<float>& x, double hz, size_t from, double rate = 48000.0) {
  double re = 0.0, im = 0.0;
  for (size_t i = from; i < x.size(); ++i) {
    re += x[i] * std::cos(2.0 * M_PI * hz * i / rate);
    im += x[i] * std::sin(2.0 * M_PI * hz * i / rate);
  }
  return 2.0 * std::hypot(re, im) / double(x.size() - from);
}

// Share of the output that is not the fundamental: 0 for a clean sine.
double distortion(const std::vector<float>& x, double hz, size_t from) {
  const double total = rms(x, from);
  const double fundamental = amplitude(x, hz, from) / std::sqrt(2.0);
  return std::sqrt(std::max(total * total - fundamental * fundamental, 0.0)) / std::max(total, 1e-12);
}

// A rig that only filters: no tight cut worth the name, no push, unity level.
Rig flat_linear() {
  Rig rig = gravik::starting_rig(0, "linear");
  rig.tight_hz = 10.0;
  rig.push_db = 0.0;
  rig.level_db = 0.0;
  rig.gain_db = 0.0;
  return rig;
}

TEST(GravikHost, StartingRigsDistortAsTheirVoicingSaysAndKeepSilence) {
  struct Case {
    uint8_t instrument;
    const char* voicing;
    double min_distortion, max_distortion;
  };
  const Case cases[] = {
      {0, "linear", 0.0, 0.01}, {0, "clean", 0.01, 0.5},     {0, "edge", 0.02, 0.6},
      {0, "crunch", 0.1, 0.9},  {0, "high_gain", 0.2, 0.95}, {0, "fuzz", 0.2, 0.95},
      {1, "clean", 0.005, 0.5}, {1, "grit", 0.02, 0.7},      {1, "driven", 0.1, 0.9},
  };
  std::map<std::string, double> measured;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instrument ? "bass " : "guitar ") + c.voicing);
    const std::string text = gravik::rig_write(gravik::starting_rig(c.instrument, c.voicing));
    auto p = gravik(text, {{"cab_blend", 0.0}});
    ASSERT_NE(p, nullptr);
    const double hz = c.instrument ? 110.0 : 220.0;
    const Rendered out = render(*p, sine(hz, 0.3, 24000), sine(hz, 0.3, 24000));
    const double d = distortion(out.l, hz, 12000);
    EXPECT_GE(d, c.min_distortion);
    EXPECT_LE(d, c.max_distortion);
    // How much a 12 dB quieter note comes out quieter: 12 dB through a linear path, less the harder the
    // stages saturate.
    const Rendered soft = render(*p, sine(hz, 0.075, 24000), sine(hz, 0.075, 24000));
    measured[std::string(c.instrument ? "b" : "g") + c.voicing] =
        20.0 * std::log10(rms(out.l, 12000) / rms(soft.l, 12000));
    const std::vector<float> zeros(12000, 0.0f);
    const Rendered quiet = render(*p, zeros, zeros);
    EXPECT_LT(rms(quiet.l, 9000), 1e-6);
    EXPECT_TRUE(p->audio_heap_use().allocations == 0 && p->audio_heap_use().frees == 0);
  }
  // The voicings' order of grit holds within each instrument.
  EXPECT_NEAR(measured["glinear"], 12.0, 0.1);
  EXPECT_GT(measured["gclean"], measured["gedge"]);
  EXPECT_GT(measured["gedge"], measured["gcrunch"]);
  EXPECT_GT(measured["gcrunch"], measured["ghigh_gain"]);
  EXPECT_GT(measured["bclean"], measured["bgrit"]);
  EXPECT_GT(measured["bgrit"], measured["bdriven"]);
}

TEST(GravikHost, ALinearRigPassesASineAndItsLevelMovesItExactly) {
  const std::string text = gravik::rig_write(flat_linear());
  const std::vector<float> in = sine(1000.0, 0.25, 24000);
  auto unity = gravik(text, {{"cab_blend", 0.0}});
  auto down = gravik(text, {{"cab_blend", 0.0}, {"level_db", -7.5}});
  ASSERT_TRUE(unity && down);
  const Rendered a = render(*unity, in, in), b = render(*down, in, in);
  EXPECT_NEAR(20.0 * std::log10(amplitude(a.l, 1000.0, 12000) / 0.25), 0.0, 0.05);
  EXPECT_NEAR(20.0 * std::log10(rms(b.l, 12000) / rms(a.l, 12000)), -7.5, 1e-3);
}

TEST(GravikHost, The4x12ClosedCabinetMatchesItsReferenceGains) {
  Rig rig = flat_linear();
  const std::span<const float> curve = gravik::cab_kind_curve(*gravik::cab_kind("4x12_closed"));
  rig.cab_db.assign(curve.begin(), curve.end());
  const std::string text = gravik::rig_write(rig);
  struct Point {
    double hz, db;
  };
  for (const Point& pt : {Point{100, 5.1}, Point{800, -1.3}, Point{3200, 1.3}, Point{6400, -10.2}}) {
    auto p = gravik(text);
    ASSERT_NE(p, nullptr);
    const std::vector<float> in = sine(pt.hz, 0.1, 24000);
    const Rendered out = render(*p, in, in);
    EXPECT_NEAR(20.0 * std::log10(amplitude(out.l, pt.hz, 12000) / 0.1), pt.db, 0.35) << pt.hz << " Hz";
  }
}

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik" / name;
}

TEST(GravikHost, CaptureLatencyAtOtherRatesAndMonoChannels) {
  struct Case {
    const char* file;
    double host_rate;
    uint32_t latency;
  };
  for (const Case& c : {Case{"wavenet_48k.nam", 96000.0, 66}, Case{"wavenet_48k.nam", 44100.0, 34},
                        Case{"wavenet_44k.nam", 48000.0, 37}, Case{"wavenet_48k.nam", 48000.0, 0}}) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.host_rate));
    Rig rig = flat_linear();
    rig.nam = *gravik::nam_file_read(fixture(c.file), c.file);
    auto p = gravik(gravik::rig_write(rig), {}, c.host_rate);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->latency(), c.latency);
    // Identical channels: after a second the right channel is a copy of the left, bit for bit.
    const size_t n = static_cast<size_t>(c.host_rate) + 4096;
    const std::vector<float> in = sine(330.0, 0.2, n, c.host_rate);
    const Rendered out = render(*p, in, in);
    EXPECT_GT(rms(out.l, n - 4096), 1e-3);
    EXPECT_TRUE(std::equal(out.l.end() - 2048, out.l.end(), out.r.end() - 2048));
    EXPECT_EQ(p->audio_heap_use().allocations, 0u);
    EXPECT_EQ(p->audio_heap_use().frees, 0u);
  }
}

// gravik_load through the dispatcher, then the host plays the rig it wrote: the analysis' own test
// performance comes out at the -20 dB the analysis aimed for, also through the rate converters.
TEST(GravikHost, ALoadedCapturePlaysAtTheLevelItsAnalysisSet) {
  const std::vector<float> in = gravik::excite_signal(0);
  for (const char* file : {"wavenet_48k.nam", "wavenet_44k.nam"}) {
    SCOPED_TRACE(file);
    const std::string state = gravik_dispatch("gravik_load", Json{{"file", fixture(file).string()}}.dump());
    ASSERT_EQ(state.rfind("error: ", 0), std::string::npos) << state;
    const Rig rig = gravik::rig_read(state).value();
    auto p = gravik(state);
    ASSERT_NE(p, nullptr);
    const Rendered out = render(*p, in, in);
    EXPECT_NEAR(gravik::gated_loudness_db(out.l), -20.0f, 0.05f) << "level_db " << rig.level_db;
    EXPECT_EQ(out.l, out.r);
    EXPECT_EQ(p->audio_heap_use().allocations, 0u);
    EXPECT_EQ(p->audio_heap_use().frees, 0u);
  }
}

// A learned GRU of width 2 and 2 inputs whose cabinet taps are the rig's own cabinet at 48 kHz.
gravik::Learned learned_model(const Rig& rig, bool constant) {
  gravik::Learned l;
  l.arch.kind = 1;
  l.arch.inputs = 2;
  l.arch.width = 2;
  l.in_gain = {1.0f, 1.0f};
  const std::vector<float> taps = gravik::cab_impulse(rig.cab_db, 48000.0f, 1024);
  l.cab_taps = taps.size();
  std::vector<float> f(2 * (3 * 2 + 3 * 2 + 5) + 1, 0.0f);
  f.back() = 0.25f;  // output bias: the network's output at rest
  if (!constant) {
    for (size_t i = 0; i + 1 < f.size(); ++i) f[i] = 0.3f * std::sin(1.7f * float(i) + 0.4f);
  }
  f.insert(f.end(), taps.begin(), taps.end());
  std::vector<uint8_t> bytes(4 * f.size());
  std::memcpy(bytes.data(), f.data(), bytes.size());
  l.weights = base64_encode_unpadded(bytes);
  return l;
}

// The learned path as the host plays it: a network that corrects nothing renders the amp bit for bit,
// one that does changes the sound, and neither touches the audio thread's heap.
TEST(GravikHost, ALearnedAmpPlaysItsCorrection) {
  const Rig plain = gravik::starting_rig(0, "edge");
  const std::vector<float> in = sine(220.0, 0.3, 24 * kBlock);
  auto reference = gravik(gravik::rig_write(plain));
  ASSERT_NE(reference, nullptr);
  const Rendered want = render(*reference, in, in);
  for (const bool constant : {true, false}) {
    SCOPED_TRACE(constant ? "constant network" : "network");
    Rig rig = plain;
    rig.learned = learned_model(plain, constant);
    auto p = gravik(gravik::rig_write(rig));
    ASSERT_NE(p, nullptr);
    const Rendered got = render(*p, in, in);
    if (constant) {
      EXPECT_EQ(got.l, want.l);
    } else {
      EXPECT_GT(rms(got.l, 8 * kBlock), 1e-3);
      double diff = 0.0;
      for (size_t i = 8 * kBlock; i < in.size(); ++i)
        diff = std::max(diff, double(std::fabs(got.l[i] - want.l[i])));
      EXPECT_GT(diff, 1e-3);
    }
    EXPECT_EQ(got.l, got.r);
    EXPECT_EQ(p->audio_heap_use().allocations, 0u);
    EXPECT_EQ(p->audio_heap_use().frees, 0u);
  }
}

TEST(GravikHost, TheStateCarriesTheRigDocumentByteForByte) {
  Rig rig = gravik::starting_rig(1, "grit");
  rig.nam = *gravik::nam_file_read(fixture("linear.nam"), "linear.nam");
  rig.chain.cab = "8x10_bass";
  rig.name = "Mine";
  const std::string text = gravik::rig_write(rig) + "\n";  // even a trailing line break survives
  auto p = gravik(text);
  ASSERT_NE(p, nullptr);
  render(*p, sine(110.0, 0.2, 4096), sine(110.0, 0.2, 4096));
  const auto saved = p->save_state();
  const Json doc = Json::parse(saved->begin(), saved->end());
  EXPECT_EQ(doc["state"].get<std::string>(), text);
}

TEST(GravikHost, RigChangesWhilePlayingDoNotTouchTheHeapOnTheAudioThread) {
  auto p = gravik(gravik::rig_write(gravik::starting_rig(0, "crunch")));
  ASSERT_NE(p, nullptr);
  const std::vector<float> in = sine(196.0, 0.3, 8 * kBlock);
  render(*p, in, in);
  p->reset_audio_heap_use();
  Rig nam_rig = flat_linear();
  nam_rig.nam = *gravik::nam_file_read(fixture("wavenet_44k.nam"), "w");
  for (const std::string& text :
       {gravik::rig_write(gravik::starting_rig(1, "driven")), gravik::rig_write(nam_rig),
        std::string("not a rig"), gravik::rig_write(gravik::starting_rig(0, "fuzz"))}) {
    auto saved = p->save_state();
    Json doc = Json::parse(saved->begin(), saved->end());
    doc["state"] = text;
    const std::string bytes = doc.dump();
    // A text the rig reader cannot read is refused, and the rig that plays goes on.
    ASSERT_EQ(p->load_state(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
              text != "not a rig");
    const Rendered out = render(*p, in, in);
    EXPECT_GT(rms(out.l, 4 * kBlock), 1e-4);
  }
  EXPECT_EQ(p->audio_heap_use().allocations, 0u);
  EXPECT_EQ(p->audio_heap_use().frees, 0u);
  EXPECT_TRUE(p->failures().empty()) << ::testing::PrintToString(p->failures());
}

}  // namespace
}  // namespace vq::rows_test
