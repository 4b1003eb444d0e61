// The seven rack-unit rows through the project's host: mix 0 passes audio bit-exactly, the reported
// latency is the measured delay, and each row does what it is for (harmonics, shift, tempo shapes, tail,
// squash, wah) measured on its output.
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <random>

#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

constexpr double kRate = 48000.0;

struct Audio {
  std::vector<float> l, r;
  explicit Audio(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

Audio sine(double hz, double amp, size_t n) {
  Audio a(n);
  for (size_t i = 0; i < n; ++i) {
    a.l[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    a.r[i] = a.l[i];
  }
  return a;
}

Audio noise(double amp, size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Audio a(n);
  for (size_t i = 0; i < n; ++i) {
    a.l[i] = static_cast<float>(amp) * d(gen);
    a.r[i] = static_cast<float>(amp) * d(gen);
  }
  return a;
}

// Amplitude of the component at `hz` over [from, to), by correlation with a Hann-windowed phasor.
double amplitude(const std::vector<float>& x, double hz, size_t from, size_t to) {
  std::complex<double> acc;
  double wsum = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) /
                                          static_cast<double>(to - from));
    acc += w * static_cast<double>(x[i]) *
           std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
    wsum += w;
  }
  return 2.0 * std::abs(acc) / wsum;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(std::max<size_t>(1, to - from)));
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

struct How {
  bool playing = true;
  double tempo = 120.0;
  uint32_t block = 512;
  const Audio* sidechain = nullptr;  // fed to the second input with sc_external on
  uint32_t split_every = 0;          // > 0: a parameter event every this many frames cuts the blocks
};

struct Rendered {
  Audio out;
  uint32_t latency = 0;
};

// Sets `settings` before activation (so the first device is built with them), then runs `in` through
// the row in blocks with a running transport.
Rendered render(const char* row, const std::map<std::string, double>& settings, const Audio& in,
                const How& how = {}) {
  Rendered result;
  auto plugin = make_plugin(std::string(kIdPrefix) + row);
  if (plugin == nullptr) return result;
  const auto params = plugin->param_infos();
  auto id_of = [&](const std::string& name) {
    const uint32_t id = param_id_for_name(name);
    for (const HostParamInfo& p : params)
      if (p.id == id) return id;
    ADD_FAILURE() << row << " has no parameter " << name;
    return 0u;
  };
  InputEventList setup;
  for (const auto& [name, value] : settings) setup.param_value(0, id_of(name), value);
  if (how.sidechain != nullptr) setup.param_value(0, kScExternalId, 1.0);
  plugin->flush(setup);
  EXPECT_TRUE(plugin->activate(kRate, 1, how.block));
  result.latency = plugin->latency().value_or(9999);
  result.out = Audio(in.size());
  for (size_t at = 0; at < in.size(); at += how.block) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(how.block, in.size() - at));
    std::copy_n(in.l.begin() + static_cast<std::ptrdiff_t>(at), n, plugin->input(0, 0).begin());
    std::copy_n(in.r.begin() + static_cast<std::ptrdiff_t>(at), n, plugin->input(0, 1).begin());
    if (how.sidechain != nullptr) {
      std::copy_n(how.sidechain->l.begin() + static_cast<std::ptrdiff_t>(at), n, plugin->input(1, 0).begin());
      std::copy_n(how.sidechain->r.begin() + static_cast<std::ptrdiff_t>(at), n, plugin->input(1, 1).begin());
    }
    InputEventList events;
    if (how.split_every > 0 && !settings.empty()) {
      const auto& [name, value] = *settings.begin();
      for (uint32_t f = how.split_every; f < n; f += how.split_every)
        events.param_value(f, id_of(name), value);
    }
    Transport t;
    t.tempo = how.tempo;
    t.playing = how.playing;
    t.seconds = static_cast<double>(at) / kRate;
    t.beats = *t.seconds * how.tempo / 60.0;
    EXPECT_NE(plugin->process(n, events, &t), CLAP_PROCESS_ERROR);
    std::copy_n(plugin->output(0, 0).begin(), n, result.out.l.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy_n(plugin->output(0, 1).begin(), n, result.out.r.begin() + static_cast<std::ptrdiff_t>(at));
  }
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
  return result;
}

constexpr const char* kRackRows[] = {"ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion"};

TEST(RackRows, MixZeroPassesTheAudioBitExactly) {
  const Audio in = noise(0.7, 24000, 5);
  for (const char* row : kRackRows) {
    SCOPED_TRACE(row);
    // Strong settings, so a leak of the wet signal would show.
    std::map<std::string, double> s = {{"mix", 0.0}};
    if (std::string_view(row) == "shimmer") s["freeze"] = 1.0;
    if (std::string_view(row) == "shifter") s["feedback"] = 0.9;
    const Rendered r = render(row, s, in, {.block = 333});
    EXPECT_EQ(r.latency, 0u);
    ASSERT_EQ(r.out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(r.out.l[i], in.l[i]) << "frame " << i;
      ASSERT_EQ(r.out.r[i], in.r[i]) << "frame " << i;
    }
  }
}

TEST(RackRows, DistortionLatencyIsTheMeasuredImpulseDelay) {
  constexpr size_t kAt = 1000;
  Audio impulse(4000);
  impulse.l[kAt] = impulse.r[kAt] = 0.5f;
  const struct {
    double quality;
    uint32_t latency;
  } cases[] = {{0, 0}, {1, 31}, {2, 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    // Dry path alone: exactly the impulse, delayed by the latency.
    const Rendered dry = render("distortion", {{"quality", c.quality}, {"mix", 0.0}}, impulse);
    EXPECT_EQ(dry.latency, c.latency);
    for (size_t i = 0; i < impulse.size(); ++i)
      ASSERT_EQ(dry.out.l[i], i == kAt + c.latency ? 0.5f : 0.0f) << "frame " << i;
    // Wet path, a clip that does not bite: its peak lands on the same frame (the 20 kHz tone filter may
    // smear it by one).
    const Rendered wet =
        render("distortion", {{"quality", c.quality}, {"type", 2}, {"drive_db", 0}}, impulse);
    const auto peak =
        static_cast<size_t>(std::max_element(wet.out.l.begin(), wet.out.l.end(),
                                             [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                            wet.out.l.begin());
    EXPECT_GE(peak, kAt + c.latency);
    EXPECT_LE(peak, kAt + c.latency + 1);
  }
}

TEST(RackRows, DistortionAddsHarmonicsToASine) {
  const Audio in = sine(500.0, 0.5, 24000);
  const size_t from = 4800, to = 24000;
  const double input_h3 = amplitude(in.l, 1500.0, from, to);
  ASSERT_LT(db(input_h3), -100.0);
  // Tube is asymmetric (even harmonics too); hard clip and fold are odd.
  const struct {
    double type;
    double harmonic;
  } cases[] = {{1, 2}, {1, 3}, {2, 3}, {4, 3}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " harmonic " << c.harmonic);
    const Rendered r = render("distortion", {{"type", c.type}, {"drive_db", 18}}, in);
    const double f = amplitude(r.out.l, 500.0, from, to);
    const double h = amplitude(r.out.l, 500.0 * c.harmonic, from, to);
    EXPECT_GT(db(h / f), -30.0);
  }
}

TEST(RackRows, ShifterMovesAToneByItsShift) {
  const Audio in = sine(1000.0, 0.5, 24000);
  for (const double shift : {200.0, -300.0, 37.0}) {
    SCOPED_TRACE(shift);
    const Rendered r = render("shifter", {{"shift_hz", shift}, {"mix", 1.0}}, in);
    const double moved = amplitude(r.out.l, 1000.0 + shift, 4800, 24000);
    const double left_over = amplitude(r.out.l, 1000.0, 4800, 24000);
    const double mirror = amplitude(r.out.l, 1000.0 - shift, 4800, 24000);
    EXPECT_NEAR(db(moved / 0.5), 0.0, 1.0);  // the allpass network keeps the level
    EXPECT_LT(db(left_over / moved), -30.0);
    EXPECT_LT(db(mirror / moved), -30.0);  // single sideband: no image on the other side
  }
}

// Output over input of a steady signal, frame by frame.
std::vector<float> gain_curve(const Audio& out, float level) {
  std::vector<float> g(out.size());
  for (size_t i = 0; i < out.size(); ++i) g[i] = out.l[i] / level;
  return g;
}

TEST(RackRows, PumpDucksOncePerBeatAt120Bpm) {
  constexpr float kLevel = 0.5f;
  Audio dc(96000);
  std::fill(dc.l.begin(), dc.l.end(), kLevel);
  std::fill(dc.r.begin(), dc.r.end(), kLevel);
  // Rate 7 is a quarter note: 0.5 s, 24000 frames at 120 BPM; shape 0 ducks at the start of each cycle.
  const Rendered r = render("pump", {{"rate", 7}, {"shape", 0}}, dc);
  const std::vector<float> g = gain_curve(r.out, kLevel);
  std::vector<size_t> dips;
  for (size_t k = 1; k < 4; ++k) {
    const size_t from = k * 24000 - 12000, to = k * 24000 + 12000;
    const auto it = std::min_element(g.begin() + static_cast<std::ptrdiff_t>(from),
                                     g.begin() + static_cast<std::ptrdiff_t>(to));
    dips.push_back(static_cast<size_t>(it - g.begin()));
    EXPECT_LT(*it, 0.4f) << "cycle " << k;  // depth 0.8
    const auto top = std::max_element(g.begin() + static_cast<std::ptrdiff_t>(from),
                                      g.begin() + static_cast<std::ptrdiff_t>(to));
    EXPECT_GT(*top, 0.97f) << "cycle " << k;
    // The dip comes just after the beat: the shape leaves its floor slowly and the 7.5 ms edge
    // smoothing lags it, so the level bottoms out within 50 ms.
    EXPECT_GE(dips.back(), k * 24000);
    EXPECT_LT(dips.back(), k * 24000 + 2400);
  }
  for (size_t k = 1; k < dips.size(); ++k)
    EXPECT_NEAR(static_cast<double>(dips[k] - dips[k - 1]), 24000.0, 2.0);
}

TEST(RackRows, PumpFollowsTheSidechainKeyEvenInTinyHostBlocks) {
  constexpr float kLevel = 0.5f;
  Audio dc(48000), key(48000);
  std::fill(dc.l.begin(), dc.l.end(), kLevel);
  std::fill(dc.r.begin(), dc.r.end(), kLevel);
  // A 30 ms kick-like burst at 0.3 s and 0.7 s, off the tempo's beats.
  for (const size_t at : {14400u, 33600u})
    for (size_t i = at; i < at + 1440; ++i)
      key.l[i] = key.r[i] = 0.8f * std::sin(0.02f * static_cast<float>(i));
  const std::map<std::string, double> s = {{"trigger", 1}, {"depth", 0.9}};
  const Rendered whole = render("pump", s, dc, {.sidechain = &key});
  // Parameter events every 3 frames make the shell cut the blocks into 3-frame pieces.
  const Rendered cut = render("pump", s, dc, {.sidechain = &key, .split_every = 3});
  const std::vector<float> g = gain_curve(whole.out, kLevel);
  EXPECT_GT(*std::min_element(g.begin(), g.begin() + 14000), 0.99f) << "no ducking before the key plays";
  EXPECT_LT(*std::min_element(g.begin() + 14400, g.begin() + 16800), 0.2f) << "ducks on the key";
  for (size_t i = 0; i < dc.size(); ++i) ASSERT_EQ(cut.out.l[i], whole.out.l[i]) << "frame " << i;
}

TEST(RackRows, GaterClosesTheClosedStepsOfItsPattern) {
  constexpr float kLevel = 0.5f;
  Audio dc(96000);
  std::fill(dc.l.begin(), dc.l.end(), kLevel);
  std::fill(dc.r.begin(), dc.r.end(), kLevel);
  // Rate 13 (1/16) at 120 BPM: steps of 6000 frames; each step is open for its first 80 % when its
  // pattern entry is 1.
  const struct {
    double pattern;
    const char* steps;
  } cases[] = {{3, "1011101110111011"}, {4, "1001001010010010"}, {2, "0011001100110011"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Rendered r = render("gater", {{"rate", 13}, {"pattern", c.pattern}, {"smooth", 0.1}}, dc);
    const std::vector<float> g = gain_curve(r.out, kLevel);
    for (size_t step = 0; step < 16; ++step) {
      const size_t from = step * 6000 + 2400, to = step * 6000 + 4600;  // 40 % .. 77 % of the step
      const float lo = *std::min_element(g.begin() + static_cast<std::ptrdiff_t>(from),
                                         g.begin() + static_cast<std::ptrdiff_t>(to));
      const float hi = *std::max_element(g.begin() + static_cast<std::ptrdiff_t>(from),
                                         g.begin() + static_cast<std::ptrdiff_t>(to));
      if (c.steps[step] == '1') {
        EXPECT_GT(lo, 0.99f) << "open step " << step;
      } else {
        EXPECT_LT(hi, 0.003f) << "closed step " << step;
      }
      // The last 20 % of every step is closed.
      EXPECT_LT(g[step * 6000 + 5900], 0.05f) << "tail of step " << step;
    }
  }
}

TEST(RackRows, ShimmerTailOutlastsTheInputAndRisesAnOctave) {
  const size_t n = 3 * 48000, stop = 24000;
  Audio in = sine(440.0, 0.5, n);
  std::fill(in.l.begin() + stop, in.l.end(), 0.0f);
  std::fill(in.r.begin() + stop, in.r.end(), 0.0f);
  const std::map<std::string, double> base = {{"mix", 1.0}, {"low_cut", 20}, {"mod", 0.0}};
  auto with = [&](double amount) {
    auto s = base;
    s["shimmer"] = amount;
    return render("shimmer", s, in).out;
  };
  const Audio halo = with(1.0), plain = with(0.0);
  const size_t from = 72000, to = 120000;  // 1 s after the input stopped
  EXPECT_GT(db(rms(halo.l, from, to)), -40.0) << "the tail still sounds";
  const double up = amplitude(halo.l, 880.0, from, to), fundamental = amplitude(halo.l, 440.0, from, to);
  const double plain_up = amplitude(plain.l, 880.0, from, to);
  EXPECT_GT(up, 0.3 * fundamental) << "the halo carries the octave";
  EXPECT_GT(db(up / std::max(plain_up, 1e-12)), 20.0) << "the octave comes from the halo, not the input";
}

TEST(RackRows, OttRaisesAQuietToneAndLowersALoudOne) {
  const struct {
    double level_db;
    double min_change_db, max_change_db;
  } cases[] = {{-50.0, 3.0, 18.0}, {-3.0, -18.0, -3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level_db);
    const double amp = std::pow(10.0, c.level_db / 20.0);
    const Audio in = sine(1000.0, amp, 48000);
    const Rendered r = render("ott", {{"amount", 1.0}}, in);
    const double change =
        db(amplitude(r.out.l, 1000.0, 24000, 48000) / amplitude(in.l, 1000.0, 24000, 48000));
    EXPECT_GT(change, c.min_change_db);
    EXPECT_LT(change, c.max_change_db);
  }
}

TEST(RackRows, AutowahOpensWithTheInputLevel) {
  // Two probe tones; their gain ratio shows where the band-pass sits.
  auto brightness = [](double amp, double direction) {
    Audio in = sine(400.0, amp, 48000);
    const Audio hi = sine(2000.0, amp, 48000);
    for (size_t i = 0; i < in.size(); ++i) in.l[i] = in.r[i] = in.l[i] + hi.l[i];
    const Rendered r = render("autowah", {{"direction", direction}, {"sensitivity", 1.0}}, in);
    return amplitude(r.out.l, 2000.0, 24000, 48000) / amplitude(r.out.l, 400.0, 24000, 48000);
  };
  for (const double direction : {0.0, 1.0}) {
    SCOPED_TRACE(direction);
    const double quiet = brightness(0.001, direction), loud = brightness(0.4, direction);
    if (direction == 0.0) {
      EXPECT_GT(db(loud / quiet), 12.0) << "up: playing hard opens it";
    } else {
      EXPECT_LT(db(loud / quiet), -12.0) << "down: playing hard closes it";
    }
  }
}

}  // namespace
}  // namespace vq::rows_test
