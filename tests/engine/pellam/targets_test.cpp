// The genre document, the comparison targets, the mix figures and the tonal advice sentences.
#include "engine/pellam/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/pellam/advice.h"
#include "engine/pellam/genre_targets.h"

namespace vq {
namespace {

TEST(PellamGenres, DocumentHoldsTheFourteenGenresInOrder) {
  const GenreTargets& t = genre_targets();
  EXPECT_EQ(t.format, 1u);
  ASSERT_EQ(t.genres.size(), 14u);
  ASSERT_EQ(t.band_hz.size(), 30u);
  for (int b = 0; b < 30; ++b) EXPECT_EQ(t.band_hz[b], kPellamBandHz[b]);
  const char* names[] = {
      "All genres",  "Pop",   "Hip-hop", "R&B",   "Dance", "Electronic", "Rock",
      "Alternative", "Metal", "Country", "Latin", "K-pop", "Reggae",     "Singer-songwriter"};
  uint64_t songs = 0;
  for (size_t i = 0; i < 14; ++i) {
    const Genre& g = t.genres[i];
    EXPECT_EQ(g.id, kGenreIds[i]);
    EXPECT_EQ(g.name, names[i]);
    if (i > 0) songs += g.songs;
    ASSERT_EQ(g.tone.size(), 30u) << g.id;
    ASSERT_EQ(g.width.size(), 30u) << g.id;
    for (const auto* rows : {&g.tone, &g.width})
      for (const Percentiles& p : *rows) EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << g.id;
    for (const Percentiles* p : {&g.lufs, &g.true_peak, &g.plr, &g.lra, &g.width_overall, &g.low_side,
                                 &g.low_level, &g.sub_tilt, &g.correlation})
      EXPECT_TRUE(std::is_sorted(p->begin(), p->end())) << g.id;
  }
  EXPECT_EQ(t.genres[0].songs, 3264u);
  EXPECT_EQ(songs, 3264u);
}

TEST(PellamGenres, GivenFiguresAreKeptAndMissingOnesTakeTheAllGenre) {
  const GenreTargets& t = genre_targets();
  const Genre* all = genre_by_id(t, "all");
  const Genre* kpop = genre_by_id(t, "kpop");
  const Genre* metal = genre_by_id(t, "metal");
  const Genre* pop = genre_by_id(t, "pop");
  ASSERT_TRUE(all && kpop && metal && pop);
  EXPECT_EQ(all->tone[0], (Percentiles{-49.6f, -43.4f, -37.4f, -31.5f, -26.6f}));
  EXPECT_EQ(all->tone[16], (Percentiles{-19.7f, -17.2f, -15.3f, -13.5f, -11.9f}));
  EXPECT_EQ(all->width[29], (Percentiles{-21.3f, -12.1f, -6.3f, -2.5f, -0.1f}));
  EXPECT_EQ(kpop->lufs, (Percentiles{-11.1f, -9.4f, -7.4f, -6.4f, -5.4f}));
  EXPECT_EQ(metal->low_side, (Percentiles{-20.3f, -16.8f, -13.8f, -9.8f, -7.6f}));
  EXPECT_EQ(kpop->width_overall, all->width_overall);
  EXPECT_EQ(pop->lufs, all->lufs);
  // Band 8 lies half-way between the given bands 0 and 16.
  EXPECT_NEAR(all->tone[8][2], (-37.4f + -15.3f) / 2.0f, 0.051f);
}

TEST(PellamGenres, LookupsByIdAndByParameter) {
  const GenreTargets& t = genre_targets();
  EXPECT_EQ(genre_by_id(t, "k-pop"), nullptr);
  EXPECT_EQ(genre_for_param(t, 13)->id, "singer-songwriter");
  EXPECT_EQ(genre_for_param(t, 0)->id, "all");
  EXPECT_EQ(genre_for_param(t, 20)->id, "singer-songwriter");
  EXPECT_EQ(genre_for_param(t, -1)->id, "all");
}

TEST(PellamGenres, AnInvalidDocumentIsEmpty) {
  for (const char* text : {R"({"format":1,"format":1})", R"({"genres":[{"lufs":[1,2,3,4]}]})",
                           R"({"genres":[{"tone":[[1,2,3,4,"5"]]}]})", R"({"genres":[]} ,)", "[1]"}) {
    const GenreTargets t = genre_targets_parse(text);
    EXPECT_TRUE(t.genres.empty() && t.format == 0) << text;
  }
  EXPECT_EQ(genre_targets_parse(R"({"unknown":{"x":1},"genres":[{"id":"a","extra":[1]}]})").genres.size(),
            1u);
}

TEST(PellamTargets, SilentProfileFloorsTheLowEnd) {
  Profile p;
  p.band_hz.assign(kPellamBandHz.begin(), kPellamBandHz.end());
  p.spectrum_db.assign(30, -120.0f);
  p.width_db.assign(30, 0.0f);
  const MixStats s = low_end_stats(p.band_hz, p.spectrum_db, p.width_db, -9, 0.3, 4, 0.9);
  EXPECT_NEAR(s.low_level, -120.0 + 10.0 * std::log10(7.0), 0.01);
  EXPECT_NEAR(s.sub_tilt, 10.0 * std::log10(4.0 / 3.0), 0.01);
  EXPECT_EQ(s.width_overall, -60.0);
  EXPECT_EQ(s.low_side, -60.0);
  EXPECT_NEAR(s.plr, 9.3, 1e-9);
  const MixStats none = low_end_stats({}, {}, {}, -9, 0.3, 4, 0.9);
  EXPECT_EQ(none.low_level, -120.0);
  EXPECT_EQ(none.sub_tilt, 0.0);
}

TEST(PellamTargets, BandEdgesOfTheWidthAndLowFigures) {
  struct Case {
    float hz;
    bool wide, low;
  };
  for (const Case c : {Case{150.0f, true, false}, Case{120.0f, false, false}, Case{20158.738f, false, false},
                       Case{24.8f, false, true}}) {
    const float centres[] = {c.hz, 1000.0f};
    const float levels[] = {-10.0f, -90.0f};  // the second band is below -70 and never counts
    const float widths[] = {0.0f, 0.0f};      // side equal to mid: 0 dB
    const MixStats s = low_end_stats(centres, levels, widths, -10, 0, 0, 1);
    EXPECT_EQ(s.width_overall, c.wide ? 0.0 : -60.0) << c.hz;
    EXPECT_EQ(s.low_side, c.low ? 0.0 : -60.0) << c.hz;
    EXPECT_EQ(s.low_level, c.low ? -10.0 : -120.0) << c.hz;
  }
}

TEST(PellamTargets, ReferenceTargetTolerances) {
  Profile p;
  p.integrated_lufs = -9.0;
  p.true_peak_dbtp = 0.3;
  p.spectrum_db.assign(20, -20.0f);
  const Target t = targets_from_reference("Song", p);
  EXPECT_EQ(t.label, "the reference");
  EXPECT_TRUE(t.from_reference);
  EXPECT_EQ(t.top_hz, 16000.0f);
  EXPECT_FLOAT_EQ(t.lufs.low, -10.0f);
  EXPECT_FLOAT_EQ(t.lufs.high, -8.0f);
  EXPECT_FLOAT_EQ(t.plr.low, 8.3f);
  EXPECT_FLOAT_EQ(t.plr.mid, 9.3f);
  struct Band {
    int b;
    float low, mid, high;
  };
  for (const Band c :
       {Band{0, -23.5f, -20.0f, -16.5f}, Band{4, -22.5f, -20.0f, -17.5f}, Band{6, -22, -20, -18},
        Band{20, -122, -120, -118}, Band{26, -122.5f, -120, -117.5f}, Band{28, -123.5f, -120, -116.5f}}) {
    EXPECT_FLOAT_EQ(t.bands[c.b].low, c.low) << c.b;
    EXPECT_FLOAT_EQ(t.bands[c.b].mid, c.mid) << c.b;
    EXPECT_FLOAT_EQ(t.bands[c.b].high, c.high) << c.b;
  }
  EXPECT_FLOAT_EQ(t.width[3].mid, -60.0f);
  EXPECT_FLOAT_EQ(t.width[3].high, -57.0f);
}

TEST(PellamTargets, GenreTargetTakesTheMiddlePercentilesAndItsPhrase) {
  const GenreTargets& g = genre_targets();
  const Target all = targets_from_genre(*genre_by_id(g, "all"));
  EXPECT_EQ(all.label, "most current releases");
  EXPECT_EQ(all.top_hz, 12700.0f);
  EXPECT_FLOAT_EQ(all.lufs.low, -12.8f);
  EXPECT_FLOAT_EQ(all.lufs.mid, -9.8f);
  EXPECT_FLOAT_EQ(all.lufs.high, -7.9f);
  EXPECT_EQ(targets_from_genre(*genre_by_id(g, "singer-songwriter")).label,
            "most singer-songwriter releases");
  EXPECT_EQ(targets_from_genre(*genre_by_id(g, "rock")).label, "most Rock releases");
}

TEST(PellamAdvice, BandRangeTexts) {
  const float h = 1.122462f;
  struct Case {
    int first, last;
    const char* text;
  };
  const Case cases[] = {{10, 12, "220\u2013450 Hz"},  {14, 17, "560 Hz\u20131.4 kHz"},
                        {19, 22, "1.8\u20134.5 kHz"}, {24, 26, "5.7\u201311 kHz"},
                        {0, 2, "below 44 Hz"},        {27, 29, "above 11 kHz"}};
  for (const Case& c : cases)
    EXPECT_EQ(format_band_range(kPellamBandHz[c.first] / h, kPellamBandHz[c.last] * h), c.text) << c.first;
}

struct RunFixture {
  Target target;
  std::array<float, 30> excess{}, levels{};
  std::vector<std::pair<int, int>> runs;

  RunFixture() {
    target.label = "the reference";
    for (auto& b : target.bands) b = {-22, -20, -18};
    levels.fill(-20.0f);
  }
  std::vector<Advice> lines() {
    ToneRuns t{runs, 0, excess, levels, &target, kPellamBandHz, 1.122462f};
    std::vector<Advice> out;
    while (auto a = tone_advice_next(t)) out.push_back(*a);
    return out;
  }
};

TEST(PellamAdvice, ThresholdsOfExcessAndOffset) {
  struct Case {
    float excess, offset;
    const char* text;  // null: says nothing
  };
  const Case cases[] = {
      {0.74f, 9.0f, nullptr},
      {2.0f, 1.4f, nullptr},
      {0.8f, 1.49f, nullptr},
      {0.8f, 1.5f,
       "The low mids sit 2 dB above the target (220\u2013450 Hz): sounds boxy and muddy next to the "
       "reference."},
      {-2.0f, -2.6f,
       "The low mids sit 3 dB below the target (220\u2013450 Hz): sounds hollow next to the reference."},
  };
  for (const Case& c : cases) {
    RunFixture f;
    f.runs = {{10, 12}};
    for (int b = 10; b <= 12; ++b) {
      f.excess[b] = c.excess;
      f.levels[b] = -20.0f + c.offset;
    }
    const std::vector<Advice> lines = f.lines();
    if (c.text == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.excess << " " << c.offset;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_NEAR(lines[0].weight, std::sqrt(3.0f) * std::fabs(c.excess), 1e-5);
    EXPECT_EQ(lines[0].above, c.excess > 0);
  }
}

TEST(PellamAdvice, RegionsFollowTheRunCentre) {
  RunFixture f;
  f.runs = {{3, 5}, {27, 29}};  // 49.6 to 78.7 Hz centres at 62.5 Hz: the bass, not the sub
  for (int b : {3, 4, 5, 27, 28, 29}) {
    f.excess[b] = 3.0f;
    f.levels[b] = -15.0f;
  }
  const std::vector<Advice> lines = f.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.rfind("The bass sits", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[1].text.rfind("The air sits", 0), 0u) << lines[1].text;
  EXPECT_NE(lines[1].text.find("(above 11 kHz)"), std::string::npos);
}

TEST(PellamAdvice, SortIsStableWithLargerWeightsFirst) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<Advice> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{{"one band", 3.0f}, {"first four", 4.0f}, {"second four", 4.0f}},
       {"first four", "second four", "one band"}},
      // The line without a weight moves nothing ahead of itself and is never moved ahead.
      {{{"a", 1.0f}, {"nan", nan}, {"b", 2.0f}}, {"a", "nan", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<Advice> list = c.in;
    std::vector<Advice> small = c.in;
    advice_sort(list);
    advice_sort_small(small);
    for (const auto* l : {&list, &small}) {
      std::vector<std::string> texts;
      for (const Advice& a : *l) texts.push_back(a.text);
      EXPECT_EQ(texts, c.out);
    }
  }
}

}  // namespace
}  // namespace vq
