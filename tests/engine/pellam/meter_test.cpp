// The Pellam meter measured through its Tap, as its panel reads it: EBU loudness and range cases, the
// true-peak filter, silence floors, tonal balance of pink noise, width and correlation, resets, the
// transport rule, pass-through and A/B listening with a reference song decoded in the background.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <complex>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "engine/pellam/pellam_meter.h"
#include "engine/pellam/reference_list.h"
#include "engine/tap.h"
#include "tests/engine/pellam/songs.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

namespace cell = pellam_cell;
namespace ring = pellam_ring;
using test::Stereo;

struct Meter {
  std::unique_ptr<Device> device = pellam_new();
  std::shared_ptr<Tap> tap;
  ProcessContext ctx = test::transport(true);

  explicit Meter(float rate = 48000.0f) {
    device->set_sample_rate(rate, 1024);
    tap = device->tap();
    device->load_state(std::nullopt);
    device->set_params({});
  }
  // In place: what the meter passes on is left in `s`.
  void feed(Stereo& s, size_t block = 512) { test::run(*device, s, {.block = block, .transport = &ctx}); }
  void feed(Stereo&& s, size_t block = 512) { feed(s, block); }
  float cell(int k) const { return tap->slot(k); }
  std::vector<float> bands(size_t r) const { return test::ring_newest(*tap, r, 30); }
};

Stereo concat(std::initializer_list<Stereo> parts) {
  Stereo out;
  for (const Stereo& p : parts) {
    out.l.insert(out.l.end(), p.l.begin(), p.l.end());
    out.r.insert(out.r.end(), p.r.begin(), p.r.end());
  }
  return out;
}

TEST(PellamLoudness, EbuTech3341SinesReadTheirLevel) {
  struct Case {
    double dbfs;
  };
  for (const Case c : {Case{-23.0}, Case{-33.0}}) {
    Meter m;
    m.feed(test::tone_dbfs(c.dbfs, 20.0));
    EXPECT_NEAR(m.cell(cell::kMomentary), c.dbfs, 0.1) << c.dbfs;
    EXPECT_NEAR(m.cell(cell::kShortTerm), c.dbfs, 0.1) << c.dbfs;
    EXPECT_NEAR(m.cell(cell::kIntegrated), c.dbfs, 0.1) << c.dbfs;
  }
}

TEST(PellamLoudness, EbuTech3341GatingCasesReadMinus23) {
  Meter three;
  three.feed(concat({test::tone_dbfs(-36, 10), test::tone_dbfs(-23, 60), test::tone_dbfs(-36, 10)}));
  EXPECT_NEAR(three.cell(cell::kIntegrated), -23.0, 0.1);
  Meter four;
  four.feed(concat({test::tone_dbfs(-72, 10), test::tone_dbfs(-36, 10), test::tone_dbfs(-23, 60),
                    test::tone_dbfs(-36, 10), test::tone_dbfs(-72, 10)}));
  EXPECT_NEAR(four.cell(cell::kIntegrated), -23.0, 0.1);
}

// Only whole 400 ms blocks are gated, as BS.1770 says: a song that opens on 300 ms of a loud tone and then
// falls silent has three blocks over the tone (holding 3/4, 2/4 and 1/4 of it), so it reads 3 dB under the
// tone. The shorter momentary values right after the reset counted three times more of the tone (-1.25).
TEST(PellamLoudness, TheIntegratedLoudnessGatesOnlyWholeBlocks) {
  Meter m;
  m.feed(concat({test::tone_dbfs(-10.0, 0.3), test::tone_dbfs(-200.0, 3.0)}));
  EXPECT_NEAR(m.cell(cell::kIntegrated), -10.0 - 10.0 * std::log10(2.0), 0.1);
}

TEST(PellamLoudness, EbuTech3342RangeCases) {
  struct Case {
    std::vector<std::pair<double, double>> parts;  // dBFS, seconds
    double lra;
  };
  const Case cases[] = {
      {{{-20, 20}, {-30, 20}}, 10.0},
      {{{-20, 20}, {-15, 20}}, 5.0},
      {{{-40, 20}, {-20, 20}}, 20.0},
      {{{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, 15.0},
  };
  for (const Case& c : cases) {
    Meter m;
    for (const auto& [db, s] : c.parts) m.feed(test::tone_dbfs(db, s));
    EXPECT_NEAR(m.cell(cell::kRange), c.lra, 1.0) << c.lra;
  }
}

TEST(PellamLoudness, RangeAndHighestShortTermWaitForThreeSeconds) {
  Meter m;
  m.feed(test::tone_dbfs(-20, 2.9));
  EXPECT_NEAR(m.cell(cell::kShortTerm), -20.0, 0.1);
  EXPECT_FLOAT_EQ(m.cell(cell::kShortTermMax), -120.0f);
  m.feed(test::tone_dbfs(-20, 1.0));
  EXPECT_NEAR(m.cell(cell::kShortTermMax), -20.0, 0.1);
}

TEST(PellamTruePeak, FilterPhasesPassDcAtUnityGain) {
  for (int k = 0; k < 4; ++k) {
    float sum = 0.0f;
    for (int j = 0; j < 12; ++j) sum += kTruePeakTaps[12 * k + j];
    EXPECT_NEAR(sum, 1.0f, 0.03f) << "phase " << k;
  }
  // The phases mirror each other: 3 is 0 reversed, 2 is 1 reversed.
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(kTruePeakTaps[36 + j], kTruePeakTaps[11 - j]) << j;
    EXPECT_EQ(kTruePeakTaps[24 + j], kTruePeakTaps[23 - j]) << j;
  }
}

TEST(PellamTruePeak, QuarterRateSineAt45DegreesPeaksBetweenSamples) {
  Meter m;
  m.feed(Stereo(
      test::stereo_sine({.rate = 48000, .hz = 12000, .amp = 1.0, .frames = 48000, .phase = M_PI / 4})));
  EXPECT_NEAR(m.cell(cell::kSamplePeak), -3.01, 0.02);
  EXPECT_NEAR(m.cell(cell::kTruePeak), 0.0, 0.2);
  EXPECT_NEAR(m.cell(cell::kTruePeakHold), m.cell(cell::kTruePeak), 1e-4);
}

TEST(PellamReadout, SilenceReadsTheFloorValues) {
  Meter m;
  m.feed(Stereo(48000 * 6));
  EXPECT_FLOAT_EQ(m.cell(cell::kMomentary), -200.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kShortTerm), -200.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kIntegrated), -120.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kRange), 0.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kShortTermMax), -120.0f);
  EXPECT_NEAR(m.cell(cell::kTruePeak), -180.0f, 1e-3);
  EXPECT_NEAR(m.cell(cell::kSamplePeak), -180.0f, 1e-3);
  EXPECT_NEAR(m.cell(cell::kPlr), 20.0f, 1e-3);
  EXPECT_NEAR(m.cell(cell::kSeconds), 6.0f, 1e-4);
  for (float v : m.bands(ring::kLiveTone)) EXPECT_FLOAT_EQ(v, -120.0f);
  for (float v : m.bands(ring::kLoudWidth)) EXPECT_FLOAT_EQ(v, -60.0f);
  for (float v : m.bands(ring::kLoudCorrelation)) EXPECT_FLOAT_EQ(v, 1.0f);
  for (float v : test::ring_newest(*m.tap, ring::kDisplay, 60)) EXPECT_FLOAT_EQ(v, -120.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kCorrelation), 1.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kLoudFrames), 0.0f);
}

TEST(PellamBands, PinkNoiseReadsFlatAcrossTheBands) {
  Meter m;
  const size_t n = size_t{1} << 20;  // about 22 s
  Stereo s(test::pink_noise(n, 48000, 0.1, 1), test::pink_noise(n, 48000, 0.1, 2));
  m.feed(std::move(s));
  const std::vector<float> loud = m.bands(ring::kLoudTone);
  std::vector<float> sorted = loud;
  std::sort(sorted.begin(), sorted.end());
  const float median = sorted[15];
  // Equal power per third octave: every band within 1.5 dB of the others' median.
  for (int b = 0; b < 30; ++b)
    EXPECT_NEAR(loud[b], median, 1.5f) << "band " << b << " at " << kPellamBandHz[b];
  EXPECT_GT(m.cell(cell::kLoudFrames), 100.0f);
  // Independent channels: wide and uncorrelated above the lowest bands.
  EXPECT_NEAR(m.cell(cell::kCorrelation), 0.0f, 0.1f);
}

TEST(PellamBands, MonoReadsNoWidthAndFullCorrelationAndAntiPhaseTheOpposite) {
  struct Case {
    float sign;
    float width, correlation;
  };
  for (const Case c : {Case{1.0f, -60.0f, 1.0f}, Case{-1.0f, 20.0f, -1.0f}}) {
    Meter m;
    std::vector<float> l = test::pink_noise(size_t{1} << 19, 48000, 0.1, 3);
    std::vector<float> r = l;
    for (float& x : r) x *= c.sign;
    m.feed(Stereo(std::move(l), std::move(r)));
    for (int b = 0; b < 30; ++b) {
      EXPECT_NEAR(m.bands(ring::kLoudWidth)[b], c.width, 0.01f) << b;
      EXPECT_NEAR(m.bands(ring::kLoudCorrelation)[b], c.correlation, 1e-4f) << b;
      EXPECT_NEAR(m.bands(ring::kLiveCorrelation)[b], c.correlation, 1e-4f) << b;
    }
    EXPECT_NEAR(m.cell(cell::kCorrelation), c.correlation, 1e-4f);
  }
}

// Both channels come out of one complex transform, so a silent channel still holds the rounding left
// over from the other; that residue must not read as a correlation of its own.
TEST(PellamBands, OneSilentChannelReadsFullCorrelation) {
  const size_t n = size_t{1} << 19;
  const std::vector<float> tone = test::sine({.rate = 48000, .hz = 2000, .amp = 0.3, .frames = n});
  const std::vector<float> pink = test::pink_noise(n, 48000, 0.1, 4);
  const std::vector<float> silence(n, 0.0f);
  struct Case {
    const char* name;
    const std::vector<float>& l;
    const std::vector<float>& r;
  };
  for (const Case& c : {Case{"tone left", tone, silence}, Case{"tone right", silence, tone},
                        Case{"pink left", pink, silence}, Case{"pink right", silence, pink}}) {
    Meter m;
    m.feed(Stereo(c.l, c.r));
    for (int b = 0; b < 30; ++b) {
      EXPECT_NEAR(m.bands(ring::kLoudCorrelation)[b], 1.0f, 1e-3f) << c.name << " band " << b;
      EXPECT_NEAR(m.bands(ring::kLiveCorrelation)[b], 1.0f, 1e-3f) << c.name << " band " << b;
    }
    EXPECT_NEAR(m.cell(cell::kCorrelation), 1.0f, 1e-3f) << c.name;
  }
}

TEST(PellamBands, ReadoutComesEveryHopAndTheCounterLast) {
  Meter m;
  m.feed(test::tone_dbfs(-20, 1.0));
  const uint64_t readouts = static_cast<uint64_t>(m.cell(cell::kCounter));
  EXPECT_EQ(readouts, 48000u / 4096u);  // one per transform hop of 4096 samples
  EXPECT_EQ(m.tap->ring(ring::kLiveTone).pos.load() % 30, 0u);
  EXPECT_EQ(m.tap->ring(ring::kDisplay).pos.load() % 60, 0u);
  EXPECT_EQ(m.tap->ring(ring::kHistory).pos.load(), 10u);
}

// The live band read-outs worked out the plain way: every N/4 samples one whole N-point transform of each
// channel (in double precision) over the last N samples under the Hann window, its bins summed with the
// band and display weights, smoothed frame by frame.
struct WholeTransformBands {
  struct Range {
    uint32_t first = 0;
    std::vector<double> w;
  };
  uint32_t n = 16384;
  double alpha_band = 0, alpha_disp = 0;
  std::vector<Range> bands, display;
  std::vector<std::array<double, 3>> band;  // smoothed LL, RR, LR
  std::vector<double> shown;

  explicit WholeTransformBands(double rate) {
    while (0.3f * static_cast<float>(rate) > static_cast<float>(n)) n *= 2;
    const double delta = rate / n, nyquist = rate / 2;
    const auto range = [&](double lo, double hi) {
      Range r;
      const double hi2 = std::min(hi, nyquist);
      r.first = static_cast<uint32_t>(std::max(1.0, std::floor(lo / delta - 0.5)));
      const auto last = std::max<uint32_t>(
          r.first, std::min<uint32_t>(n / 2, static_cast<uint32_t>(std::ceil(hi2 / delta + 0.5))));
      for (uint32_t m = r.first; m <= last; ++m)
        r.w.push_back(static_cast<float>(std::clamp(
            (std::min(hi2, (m + 0.5) * delta) - std::max(lo, (m - 0.5) * delta)) / delta, 0.0, 1.0)));
      return r;
    };
    for (const float fc : kPellamBandHz)
      bands.push_back(range(fc * 0.8908987181403393, fc * 1.122462048309373));
    for (int k = 0; k < kPellamDisplayBins; ++k) {
      const double c = static_cast<float>(20.0f * std::exp2((k + 0.5f) / 6.0f));
      display.push_back(range(c * 0.9438743126816935, c * 1.0594630943592953));
    }
    alpha_band = 1.0 - std::exp(-(n / 4.0) / (3.0 * rate));
    alpha_disp = 1.0 - std::exp(-2.0 * (n / 4.0) / rate);
    band.assign(bands.size(), {});
    shown.assign(display.size(), 0.0);
  }

  // The frame of the N samples before `end` (zeros before the first).
  void frame(const Stereo& s, size_t end) {
    std::vector<double> x(n);
    std::vector<std::complex<double>> spec[2];
    for (int c = 0; c < 2; ++c) {
      const std::vector<float>& src = c == 0 ? s.l : s.r;
      for (uint32_t j = 0; j < n; ++j) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * j / n);
        x[j] = end + j >= n ? w * src[end + j - n] : 0.0;
      }
      spec[c].resize(n / 2 + 1);
      fftw_plan plan = nullptr;
      {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), x.data(),
                                    reinterpret_cast<fftw_complex*>(spec[c].data()), FFTW_ESTIMATE);
      }
      fftw_execute(plan);
      std::lock_guard<std::mutex> lock(fftw_planner_mutex());
      fftw_destroy_plan(plan);
    }
    const auto sum = [&](const Range& r) {
      std::array<double, 3> t{};
      for (size_t i = 0; i < r.w.size(); ++i) {
        const std::complex<double> a = spec[0][r.first + i], b = spec[1][r.first + i];
        t[0] += r.w[i] * std::norm(a);
        t[1] += r.w[i] * std::norm(b);
        t[2] += r.w[i] * (a.real() * b.real() + a.imag() * b.imag());
      }
      return t;
    };
    for (size_t b = 0; b < bands.size(); ++b) {
      const std::array<double, 3> t = sum(bands[b]);
      for (int k = 0; k < 3; ++k) band[b][k] += alpha_band * (t[k] - band[b][k]);
    }
    for (size_t k = 0; k < display.size(); ++k) {
      const std::array<double, 3> t = sum(display[k]);
      shown[k] += alpha_disp * ((t[0] + t[1]) * 0.5 - shown[k]);
    }
  }
  double band_db(size_t b) const { return 10.0 * std::log10((band[b][0] + band[b][1]) / 2.0); }
};

// The meter spreads a frame's transform over the calls after it falls due; what it reads must be what one
// whole transform reads, at most a hop later, and no call may carry the frame's whole transform (in 64-frame
// blocks at 192 kHz that one call took longer than the block lasts).
TEST(PellamBands, LiveReadoutsMatchOneWholeTransformPerFrameAndNoCallCarriesIt) {
  struct Case {
    double rate;
    size_t block;
    bool spread;  // blocks short enough that a frame's transform spreads over several calls
  };
  for (const Case c :
       {Case{48000, 64, true}, Case{96000, 64, true}, Case{192000, 64, true}, Case{192000, 32, true},
        Case{768000, 256, true}, Case{44100, 1000, false}, Case{48000, 12388, false}}) {
    const std::string name =
        std::to_string(static_cast<int>(c.rate)) + " Hz in blocks of " + std::to_string(c.block);
    WholeTransformBands ref(c.rate);
    const size_t hop = ref.n / 4, frames = hop * 12;
    const size_t made = std::bit_ceil(frames);
    std::vector<float> l = test::pink_noise(made, c.rate, 0.1, 11);
    std::vector<float> r = test::pink_noise(made, c.rate, 0.1, 12);
    for (size_t i = 0; i < l.size(); ++i) r[i] = 0.6f * l[i] + 0.8f * r[i];
    l.resize(frames);
    r.resize(frames);
    const Stereo input(l, r);
    Meter m(static_cast<float>(c.rate));
    pellam_take_most_points_per_call();
    Stereo s = input;
    size_t framed = 0, readouts = 0;
    double worst_db = 0.0, worst_corr = 0.0;
    test::run(*m.device, s, {.block = c.block, .transport = &m.ctx}, [&](size_t end) {
      if (static_cast<size_t>(m.cell(cell::kCounter)) == readouts) return;
      ++readouts;
      // The frame due last, at most a hop ago.
      const size_t due = end / hop;
      ASSERT_GT(due, framed) << name << ": a frame read out twice, at " << end;
      if (c.spread) {
        EXPECT_EQ(due, framed + 1) << name << ": a frame not read out, at " << end;
      }
      for (; framed < due; ++framed) ref.frame(input, (framed + 1) * hop);
      const std::vector<float> tone = m.bands(ring::kLiveTone), corr = m.bands(ring::kLiveCorrelation);
      const std::vector<float> shown = test::ring_newest(*m.tap, ring::kDisplay, kPellamDisplayBins);
      // Against the 1 kHz band: the weighting's total drops out.
      for (int b = 0; b < kPellamBands; ++b) {
        worst_db = std::max(worst_db, std::fabs((tone[b] - tone[16]) - (ref.band_db(b) - ref.band_db(16))));
        const auto& t = ref.band[b];
        worst_corr = std::max(worst_corr, std::fabs(corr[b] - t[2] / std::sqrt(t[0] * t[1])));
      }
      for (int k = 0; k < kPellamDisplayBins; ++k)
        worst_db = std::max(
            worst_db, std::fabs((shown[k] - tone[16]) - (10.0 * std::log10(ref.shown[k]) - ref.band_db(16))));
    });
    EXPECT_GE(readouts, c.spread ? 11u : 4u) << name;
    EXPECT_LT(worst_db, 0.01) << name;
    EXPECT_LT(worst_corr, 1e-4) << name;
    const uint32_t points = pellam_take_most_points_per_call();
    EXPECT_GT(points, 0u) << name;
    if (c.spread) {
      EXPECT_LT(points, ref.n / 4) << name << ": transform points in one call";
    }
  }
}

// A host may activate at any rate. Below about 3.4 kHz the weighting's shelf would sit past Nyquist,
// where its filter ran away to infinite loudness and the histogram's index with it.
TEST(PellamLoudness, RatesTooLowForTheWeightingReadFiniteLevels) {
  for (const float rate : {1.0f, 100.0f, 900.0f, 1000.0f, 2000.0f, 3000.0f}) {
    Meter m(rate);
    m.feed(test::tone_dbfs(-10.0, 20.0, rate / 7.0, rate));
    for (const int k : {cell::kMomentary, cell::kShortTerm, cell::kIntegrated, cell::kShortTermMax})
      EXPECT_TRUE(std::isfinite(m.cell(k)) && m.cell(k) < 0.0f)
          << rate << " Hz, cell " << k << ": " << m.cell(k);
    EXPECT_TRUE(std::isfinite(m.cell(cell::kRange))) << rate << " Hz";
    // A sine at -10 dBFS in both channels reads -10.7 LUFS unweighted, a few dB more where the shelf lifts.
    if (rate >= 900.0f) {
      EXPECT_NEAR(m.cell(cell::kIntegrated), -8.0, 3.0) << rate << " Hz";
    }
  }
}

TEST(PellamMeterInput, NonFiniteSamplesMeasureAsSilence) {
  Meter m;
  Stereo s = test::tone_dbfs(-23, 20.0);
  s.l[1000] = std::numeric_limits<float>::quiet_NaN();
  s.r[5000] = std::numeric_limits<float>::infinity();
  s.l[90000] = -std::numeric_limits<float>::infinity();
  m.feed(std::move(s));
  EXPECT_NEAR(m.cell(cell::kIntegrated), -23.0, 0.1);
  EXPECT_LT(m.cell(cell::kTruePeak), -20.0f);
  for (size_t r = 0; r < ring::kHistory; ++r)
    for (float v : m.bands(r)) EXPECT_TRUE(std::isfinite(v)) << "ring " << r;
}

TEST(PellamMeterInput, OutputIsTheInputBitForBitWithNoLatency) {
  Meter m;
  Stereo in = test::stereo_noise({.frames = 48000, .amp = 0.8, .seed = 5});
  in.l[77] = std::numeric_limits<float>::quiet_NaN();
  Stereo out = in;
  m.feed(out, 333);
  EXPECT_EQ(std::memcmp(in.l.data(), out.l.data(), in.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(in.r.data(), out.r.data(), in.size() * sizeof(float)), 0);
  EXPECT_EQ(m.device->latency(), 0u);
}

TEST(PellamResets, NewResetRequestValuesResetOnceEach) {
  Meter m;
  m.feed(test::tone_dbfs(-20, 2.0));
  ASSERT_NEAR(m.cell(cell::kSeconds), 2.0f, 1e-4);
  const float counter = m.cell(cell::kCounter);
  m.tap->set_slot(cell::kResetRequest, 1.0f);
  m.feed(Stereo(10));
  EXPECT_FLOAT_EQ(m.cell(cell::kSeconds), 0.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kCounter), counter + 1.0f);
  EXPECT_FLOAT_EQ(m.cell(cell::kTruePeakHold), -120.0f);
  for (float v : m.bands(ring::kLiveTone)) EXPECT_FLOAT_EQ(v, -120.0f);
  m.feed(test::tone_dbfs(-20, 0.5));
  m.feed(Stereo(10));  // the same value again: no reset
  EXPECT_NEAR(m.cell(cell::kSeconds), 0.5f, 1e-4);
}

TEST(PellamResets, TransportRuleResetsOnlyAfterARewindOfMoreThanASecond) {
  struct Case {
    double rewind_s;
    bool offline;
    bool resets;
  };
  for (const Case c : {Case{0.5, false, false}, Case{1.5, false, true}, Case{1.5, true, false}}) {
    Meter m;
    m.device->set_offline(c.offline);
    m.ctx.position = 48000 * 10;
    m.feed(test::tone_dbfs(-20, 2.0));  // stops at 12 s
    m.ctx.playing = false;
    m.feed(Stereo(512));
    m.ctx.playing = true;
    m.ctx.position = static_cast<uint64_t>((12.0 - c.rewind_s) * 48000);
    m.feed(Stereo(512));
    EXPECT_EQ(m.cell(cell::kSeconds) < 1.0f, c.resets) << c.rewind_s << " offline " << c.offline;
  }
}

// A/B listening against a song decoded in the background.
class PellamAb : public ::testing::Test {
 protected:
  void SetUp() override {
    song_ = dir_ / "ref.wav";
    // A 2 s reference 10 dB below the mix's -20 dBFS tone, with a step at the loop seam. A shade off the
    // mix's 1 kHz: matched to the same level and met in phase (where it starts depends on how long the
    // decoding took), the very same tone could not be told from the mix.
    std::vector<float> l =
        test::sine({.rate = 48000, .hz = 1010, .amp = std::pow(10.0, -30.0 / 20.0), .frames = 96000});
    ASSERT_TRUE(test::write_song(song_, {l, l}, 48000));
  }
  void wait_ready(Meter& m) {
    for (int i = 0; i < 400 && m.cell(cell::kReadyMask) != 1.0f; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      m.feed(Stereo(64));
    }
    ASSERT_EQ(m.cell(cell::kReadyMask), 1.0f);
  }
  std::string list() const { return *ref_list_write({{song_.string(), "ref", std::nullopt}}); }

  test::TempDir dir_;
  std::filesystem::path song_;
};

TEST_F(PellamAb, CrossfadesToTheLoudnessMatchedReferenceAndBack) {
  Meter m;
  m.device->load_state(list());
  m.device->set_params({{"reference", 1.0}});
  wait_ready(m);
  m.feed(test::tone_dbfs(-20, 4.0));
  m.tap->set_slot(cell::kAbRequest, 1.0f);
  Stereo s = test::tone_dbfs(-20, 0.5);
  const Stereo mix = s;
  m.feed(s, 64);
  EXPECT_FLOAT_EQ(m.cell(cell::kAbWeight), 1.0f);
  float apart = 0.0f;
  for (size_t i = 2000; i < s.size(); ++i) apart = std::max(apart, std::fabs(s.l[i] - mix.l[i]));
  EXPECT_GT(apart, 0.01f) << "the mix came through instead of the reference";
  EXPECT_NEAR(m.cell(cell::kMatchGainDb), 10.0f, 0.3f);
  // After the fade the output is the reference, raised by the match: as loud as the mix.
  EXPECT_NEAR(test::db(test::rms(s.l, 2000, s.size())), -20.0 - 3.01, 0.4);
  EXPECT_LT(test::max_step(s.l), 0.05f);  // no click
  m.tap->set_slot(cell::kAbRequest, 0.0f);
  Stereo back = test::tone_dbfs(-20, 0.1);
  const Stereo original = back;
  m.feed(back, 64);
  EXPECT_FLOAT_EQ(m.cell(cell::kAbWeight), 0.0f);
  EXPECT_EQ(back.l[back.size() - 1], original.l[back.size() - 1]);
}

TEST_F(PellamAb, TheReferenceParameterIsRoundedAndOnlyAReadySlotPlays) {
  Meter m;
  m.device->load_state(list());
  wait_ready(m);
  m.feed(test::tone_dbfs(-20, 4.0));
  m.tap->set_slot(cell::kAbRequest, 1.0f);
  struct Case {
    uint64_t index;
    double value;
    bool accepted;
    float weight;
  };
  const Case cases[] = {
      {1, 3.0, true, 0.0f}, {1, -2.0, true, 0.0f}, {1, 1.4, true, 1.0f}, {2, 1.0, false, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.device->set_param(c.index, c.value), c.accepted) << c.value;
    m.feed(test::tone_dbfs(-20, 0.1), 64);
    EXPECT_FLOAT_EQ(m.cell(cell::kAbWeight), c.weight) << c.value;
    m.device->reset();  // back to the mix at once
  }
}

TEST_F(PellamAb, SongsDecodedOnceForTheRateAreSharedBetweenDevices) {
  Meter first;
  first.device->load_state(list());
  wait_ready(first);
  const uint64_t decodes = pellam_reference_decodes();
  Meter second;
  second.device->load_state(list());
  wait_ready(second);
  EXPECT_EQ(pellam_reference_decodes(), decodes);
}

// A project that opens several meters of one song: each would hold a whole decoding of its own until the
// first was done.
TEST_F(PellamAb, DevicesAskingForASongTogetherShareOneDecoding) {
  const auto long_song = dir_ / "long.wav";
  std::vector<float> l = test::sine({.rate = 44100, .hz = 440, .amp = 0.1, .frames = 44100 * 40});
  ASSERT_TRUE(test::write_song(long_song, {l, l}, 44100));
  const std::string one = *ref_list_write({{long_song.string(), "long", std::nullopt}});
  const uint64_t decodes = pellam_reference_decodes();
  std::array<Meter, 4> meters;
  for (Meter& m : meters) m.device->load_state(one);
  for (Meter& m : meters) wait_ready(m);
  EXPECT_EQ(pellam_reference_decodes(), decodes + 1);
}

TEST_F(PellamAb, ASongSavedOverTheSamePathPlaysInTheNextDeviceAndAnUntouchedOneIsNotDecodedAgain) {
  // Every change of the list builds a new device: what it plays after the fade-in, over the mix's silence.
  const auto played_hz = [&] {
    Meter m;
    m.device->load_state(list());
    m.device->set_params({{"reference", 1.0}});
    wait_ready(m);
    m.tap->set_slot(cell::kAbRequest, 1.0f);
    Stereo s(24000);
    test::run(*m.device, s, {.block = 64, .transport = &m.ctx});
    return test::zero_cross_hz(s.l, 2400, s.size(), 48000.0);
  };
  EXPECT_NEAR(played_hz(), 1000.0, 20.0);
  struct Case {
    const char* how;
    double hz, seconds;  // whole cycles, so that the loop has no seam
    bool renamed;        // a new file renamed over the old one, as an editor saves; else written in place
  };
  const Case cases[] = {{"renamed over, same length", 300.0, 2.0, true},
                        {"rewritten in place, longer", 550.0, 3.0, false}};
  for (const Case& c : cases) {
    const auto side = dir_ / "ref.new.wav";
    const std::vector<float> l =
        test::sine({.rate = 48000, .hz = c.hz, .amp = 0.1, .frames = static_cast<size_t>(c.seconds * 48000)});
    ASSERT_TRUE(test::write_song(side, {l, l}, 48000));
    if (c.renamed) {
      std::filesystem::rename(side, song_);
    } else {
      test::write_bytes(song_, test::read_bytes(side));
    }
    const uint64_t decodes = pellam_reference_decodes();
    EXPECT_NEAR(played_hz(), c.hz, 0.02 * c.hz) << c.how;
    EXPECT_EQ(pellam_reference_decodes(), decodes + 1) << c.how;
    EXPECT_NEAR(played_hz(), c.hz, 0.02 * c.hz) << c.how << ", untouched since";
    EXPECT_EQ(pellam_reference_decodes(), decodes + 1) << c.how << ", untouched since";
  }
}

TEST_F(PellamAb, ProcessingDoesNotAllocateWhileSongsArriveAndPlay) {
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  test::TempDir other;
  const auto path = other / "late.wav";
  std::vector<float> l = test::sine({.rate = 48000, .hz = 300, .amp = 0.1, .frames = 48000 * 3});
  ASSERT_TRUE(test::write_song(path, {l, l}, 48000));
  Meter m;
  m.device->load_state(
      *ref_list_write({{song_.string(), "a", std::nullopt}, {path.string(), "b", std::nullopt}}));
  m.device->set_params({{"reference", 2.0}});
  m.tap->set_slot(cell::kAbRequest, 1.0f);
  Stereo s = test::tone_dbfs(-20, 0.05);
  {
    AllocationProbe probe;
    for (int i = 0; i < 400 && m.cell(cell::kReadyMask) != 3.0f; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      test::run(*m.device, s, {.block = 480, .transport = &m.ctx});
    }
    for (int i = 0; i < 20; ++i) test::run(*m.device, s, {.block = 480, .transport = &m.ctx});
    m.device->reset();
    test::run(*m.device, s, {.block = 480, .transport = &m.ctx});
    EXPECT_EQ(probe.allocations(), 0u);
    EXPECT_EQ(probe.frees(), 0u);
  }
  EXPECT_EQ(m.cell(cell::kReadyMask), 3.0f);
}

TEST_F(PellamAb, AnUnreadableListGivesNoReferencesAndLeavesTheAudioAlone) {
  Meter m;
  m.device->load_state(list().substr(0, list().size() - 1));  // cut short: not a list
  m.device->set_params({{"reference", 1.0}});
  m.tap->set_slot(cell::kAbRequest, 1.0f);
  const Stereo in = test::tone_dbfs(-20, 1.0);
  Stereo out = in;
  m.feed(out);
  EXPECT_EQ(m.cell(cell::kAnalyses), 0.0f);
  EXPECT_EQ(m.cell(cell::kReadyMask), 0.0f);
  EXPECT_EQ(std::memcmp(in.l.data(), out.l.data(), in.size() * sizeof(float)), 0);
}

TEST_F(PellamAb, AMissingFileNeverBecomesReadyAndOfflineStartsNothing) {
  Meter m;
  m.device->load_state(*ref_list_write({{(dir_ / "missing.wav").string(), "x", std::nullopt}}));
  for (int i = 0; i < 100 && m.cell(cell::kAnalyses) != 0.0f; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m.feed(Stereo(64));
  EXPECT_EQ(m.cell(cell::kReadyMask), 0.0f);
  EXPECT_EQ(m.cell(cell::kAnalyses), 0.0f);

  auto offline = pellam_new();
  offline->set_sample_rate(48000.0f, 1024);
  offline->set_offline(true);
  offline->load_state(list());
  EXPECT_EQ(offline->tap()->slot(cell::kAnalyses), 0.0f);
}

}  // namespace
}  // namespace vq
