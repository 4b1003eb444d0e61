// Measuring reference songs from files made with sox: the figures, the refusals and the name.
#include <gtest/gtest.h>

#include "engine/pellam/reference_profile.h"
#include "tests/engine/pellam/songs.h"

namespace vq {
namespace {

class PellamProfile : public ::testing::Test {
 protected:
  std::string song(const std::string& name, const std::vector<std::vector<float>>& ch, int rate = 48000) {
    const auto path = dir_ / name;
    EXPECT_TRUE(test::write_song(path, ch, rate));
    return path.string();
  }
  test::TempDir dir_;
};

TEST_F(PellamProfile, TenSecondStereoSongReportsLoudnessAndProfile) {
  const std::vector<float> l = test::pink_noise(size_t{1} << 19, 48000, 0.1, 7);  // 10.9 s
  const std::vector<float> r = test::pink_noise(size_t{1} << 19, 48000, 0.1, 8);
  const Result<RefEntry> e = reference_profile(song("My Song.mix.wav", {l, r}));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->name, "My Song.mix");
  ASSERT_TRUE(e->profile);
  const Profile& p = *e->profile;
  EXPECT_NEAR(p.duration_s, 10.92, 0.01);
  // RMS 0.1 per channel: about -20 dBFS, K-weighted a little above for pink noise.
  EXPECT_NEAR(p.integrated_lufs, -18.0, 3.0);
  EXPECT_LT(p.integrated_lufs, p.short_term_max_lufs + 0.5);
  EXPECT_GT(p.true_peak_dbtp, -15.0);
  EXPECT_GT(p.crest_db, 8.0);
  ASSERT_EQ(p.spectrum_db.size(), 30u);
  ASSERT_EQ(p.band_hz.size(), 30u);
  for (int b = 1; b < 29; ++b) EXPECT_NEAR(p.spectrum_db[b], p.spectrum_db[16], 1.5) << b;
  EXPECT_NEAR(p.correlation_overall, 0.0, 0.1);
  EXPECT_NEAR(p.width_overall_db, 0.0, 1.0);
  EXPECT_EQ(p.short_term_lufs.size(), 8u);  // windows at 0, 1, ... 7 s of 10.9 s
  EXPECT_GT(p.loud_share, 0.9);
}

TEST_F(PellamProfile, MonoSongHasNoWidth) {
  const std::vector<float> m = test::pink_noise(size_t{1} << 18, 48000, 0.1, 9);
  const Result<RefEntry> e = reference_profile(song("mono.wav", {m}));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->name, "mono");
  for (int b = 0; b < 30; ++b) {
    EXPECT_EQ(e->profile->width_db[b], -60.0f) << b;
    EXPECT_EQ(e->profile->correlation[b], 1.0f) << b;
  }
  EXPECT_EQ(e->profile->width_overall_db, -60.0);
  EXPECT_EQ(e->profile->low_side_db, -60.0);
}

TEST_F(PellamProfile, RefusalsSayWhy) {
  const auto tone = [](size_t frames, double amp) {
    return test::sine({.rate = 48000, .hz = 1000, .amp = amp, .frames = frames});
  };
  struct Case {
    std::string name;
    std::vector<float> samples;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"second.wav", tone(48000, 0.5), ""},
      {"short.wav", tone(47999, 0.5),
       "that file is shorter than a second: a reference needs to be a piece of music"},
      {"silent.wav", std::vector<float>(96000, 0.0f), "that file is silent"},
      {"quiet.wav", tone(96000, std::pow(10.0, -71.0 / 20.0)), "that file is silent"},
  };
  for (const Case& c : cases) {
    const Result<RefEntry> e = reference_profile(song(c.name, {c.samples, c.samples}));
    EXPECT_EQ(e ? std::string() : e.error(), c.error) << c.name;
  }
  EXPECT_FALSE(reference_profile((dir_ / "none.wav").string()));
}

TEST_F(PellamProfile, ShortSongsHaveOneShortTermValueAndFourSecondsTwo) {
  struct Case {
    size_t frames;
    size_t values;
  };
  for (const Case c : {Case{48000 * 2, 1}, Case{48000 * 4, 2}}) {
    const std::vector<float> s = test::sine({.rate = 48000, .hz = 440, .amp = 0.3, .frames = c.frames});
    const Result<Profile> p = measure_profile(s, s, 48000.0);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->short_term_lufs.size(), c.values) << c.frames;
  }
}

TEST_F(PellamProfile, NonFiniteSamplesMeasureAsSilence) {
  std::vector<float> s = test::sine({.rate = 48000, .hz = 440, .amp = 0.3, .frames = 48000 * 3});
  s[100] = std::numeric_limits<float>::quiet_NaN();
  s[200] = std::numeric_limits<float>::infinity();
  const Result<Profile> p = measure_profile(s, s, 48000.0);
  ASSERT_TRUE(p) << p.error();
  for (double v :
       {p->integrated_lufs, p->true_peak_dbtp, p->crest_db, p->loudness_range_lu, p->width_overall_db})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(p->true_peak_dbtp, 20.0 * std::log10(0.3), 0.1);
}

}  // namespace
}  // namespace vq
