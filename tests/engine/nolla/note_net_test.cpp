// The note network against the golden vectors the training code wrote from the same table: the
// normalised log spectrum of the first window and the three activation maps of a whole run, plus the
// window and frame counts of the run.
#include "engine/nolla/note_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dsp/common/dispatch.h"
#include "tests/engine/nolla/golden.h"

namespace vq {
namespace {

using test::golden;

// Largest absolute difference, and where.
std::pair<float, size_t> worst(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0.0f;
  size_t at = 0;
  // Only the common length is compared, and a longer tail goes unseen, so a test that needs full
  // coverage has to check the sizes itself.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const float e = std::fabs(a[i] - b[i]);
    if (!(e <= d)) {
      d = e;
      at = i;
    }
  }
  return {d, at};
}

TEST(NoteNet, TableIsReadWholeAndAWrongSizeIsRefused) {
  const auto ok = note_net_parse(note_net_table_bytes());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)->layers[1].weights.size(), 8u * 8 * 3 * 39);
  EXPECT_EQ((*ok)->layers[5].biases.size(), 1u);
  const std::string_view bytes = note_net_table_bytes();
  // Four bytes is one 32-bit float, so the cut table still holds whole values and only its total
  // size gives it away. The message must name the size that was expected.
  const auto shorter = note_net_parse(bytes.substr(0, bytes.size() - 4));
  ASSERT_FALSE(shorter);
  EXPECT_NE(shorter.error().find("142796"), std::string::npos) << shorter.error();
}

TEST(NoteNet, EitherWidthIsReadAndOtherSizesNameBoth) {
  const std::string wide = test::golden_bytes("note_wide_table.bin");
  const auto ok = note_net_parse(wide);
  ASSERT_TRUE(ok) << ok.error();
  struct Want {
    uint32_t out, in, height, width;
  };
  // Rows are in layer order. The counts have to fit together: layer 1 gives 16 and layer 2 takes
  // 16, layer 3 gives 48 and layer 4 takes 48, while layer 5 takes 49, one more than that.
  const Want want[6] = {{48, 8, 5, 5}, {16, 8, 3, 39}, {1, 16, 5, 5},
                        {48, 1, 7, 7}, {1, 48, 7, 3},  {1, 49, 3, 3}};
  for (size_t k = 0; k < 6; ++k) {
    const ConvLayer& L = (*ok)->layers[k];
    EXPECT_EQ(L.out, want[k].out) << k;
    EXPECT_EQ(L.in, want[k].in) << k;
    // The first factor is widened so that the whole product is worked out in size_t. For layer 1
    // it is 16 * 8 * 3 * 39 = 14976 weights, with one bias for each of the 16 outputs.
    EXPECT_EQ(L.weights.size(), size_t{want[k].out} * want[k].in * want[k].height * want[k].width) << k;
    EXPECT_EQ(L.biases.size(), want[k].out) << k;
  }
  // A size between the two, and one past the wide table, are neither.
  for (const size_t bytes : {size_t{142796 + 4}, wide.size() + 4}) {
    const auto bad = note_net_parse(std::string(bytes, '\0'));
    ASSERT_FALSE(bad) << bytes;
    EXPECT_NE(bad.error().find("142796 or 191564"), std::string::npos) << bad.error();
  }
}

TEST(NoteNet, FirstWindowSpectrumMatchesTheGoldenVector) {
  const std::vector<float> input = golden("note_input.f32");
  ASSERT_EQ(input.size(), 40000u);
  // Window 0 is 3,840 zeros and then the signal.
  std::vector<float> window(kNoteNetWindow, 0.0f);
  // The signal lands after the 3,840 zeros, so only kNoteNetWindow - 3840 places are left; the
  // minimum keeps the copy inside both the input and the window.
  std::copy_n(input.begin(), std::min<size_t>(input.size(), kNoteNetWindow - 3840), window.begin() + 3840);
  const std::vector<float> spec = note_net_spectrum(window);
  const std::vector<float> want = golden("note_spectrum_w0.f32");
  ASSERT_EQ(want.size(), 142u * 309);
  // Frames 15 to 156 of the spectrum are kept, 157 - 15 = 142 of them, which is the frame count of
  // the golden vector.
  const std::vector<float> kept(spec.begin() + 15 * 309, spec.begin() + 157 * 309);
  // The log of the quietest bins magnifies the difference in summation order (and fused products);
  // nearly every value agrees far closer than the worst one.
  const auto [d, at] = worst(kept, want);
  // The frame printed here counts from the first kept one. An index of 700 is frame 2, bin 82,
  // which is frame 17 of the full spectrum.
  EXPECT_LT(d, 2e-3f) << "frame " << at / 309 << " bin " << at % 309;
  double mean = 0.0;
  size_t loose = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const double e = std::fabs(kept[i] - want[i]);
    mean += e;
    // The comparison adds 1 for each value that is off by more than 1e-3. With 142 * 309 = 43878
    // values the limit below is 43, so at most 42 may be loose.
    loose += e > 1e-3;
  }
  mean /= static_cast<double>(want.size());
  // A small shift across all bins would pass the limit on the worst value; the mean catches it.
  EXPECT_LT(mean, 1e-5) << mean;
  EXPECT_LT(loose, want.size() / 1000) << loose;
}

TEST(NoteNet, RunMatchesTheGoldenActivationsOnEveryInstructionSet) {
  for (const Isa isa : {Isa::baseline, Isa::avx2_fma}) {
    SCOPED_TRACE(static_cast<int>(isa));
    const ScopedIsaLimit limit(isa);
    const std::vector<float> input = golden("note_input.f32");
    JobProgress progress;
    const Result<NoteActivations> run = note_net_run(input, 2, progress);
    ASSERT_TRUE(run) << run.error();
    // Two windows: the 3,840 leading zeros and 40000 samples make 43840, more than one step of
    // 36164 and less than two.
    EXPECT_EQ(progress.total.load(), 2u);
    EXPECT_EQ(progress.done.load(), 2u);
    ASSERT_EQ(run->frames, 157u);  // floor(40000 / 36164 * 142)
    struct Map {
      const char* file;
      const std::vector<float>* got;
      size_t width;
    };
    // Each map is stored frame after frame, so dividing an index by the width gives the frame and
    // the remainder gives the bin. The contour has 264 bins, three for each of the 88 keys.
    for (const Map& m : {Map{"note_notes.f32", &run->notes, 88}, Map{"note_onsets.f32", &run->onsets, 88},
                         Map{"note_contour.f32", &run->contour, 264}}) {
      const std::vector<float> want = golden(m.file);
      ASSERT_EQ(m.got->size(), want.size()) << m.file;
      const auto [d, at] = worst(*m.got, want);
      EXPECT_LT(d, 1e-4f) << m.file << " frame " << at / m.width << " bin " << at % m.width;
    }
  }
}

TEST(NoteNet, WideTableRunMatchesItsGoldenActivationsOnEveryInstructionSet) {
  const auto table = note_net_parse(test::golden_bytes("note_wide_table.bin"));
  ASSERT_TRUE(table) << table.error();
  const std::vector<float> input = golden("note_input.f32");
  for (const Isa isa : {Isa::baseline, Isa::avx2_fma}) {
    SCOPED_TRACE(static_cast<int>(isa));
    const ScopedIsaLimit limit(isa);
    JobProgress progress;
    // The table is passed explicitly here: the first star opens the result, the second follows the
    // pointer it holds.
    const Result<NoteActivations> run = note_net_run(input, **table, 3, progress);
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->frames, 157u);
    struct Map {
      const char* wide;
      const char* narrow;
      const std::vector<float>* got;
      size_t width;
    };
    for (const Map& m : {Map{"note_wide_notes.f32", "note_notes.f32", &run->notes, 88},
                         Map{"note_wide_onsets.f32", "note_onsets.f32", &run->onsets, 88},
                         Map{"note_wide_contour.f32", "note_contour.f32", &run->contour, 264}}) {
      const std::vector<float> want = golden(m.wide);
      ASSERT_EQ(m.got->size(), want.size()) << m.wide;
      const auto [d, at] = worst(*m.got, want);
      EXPECT_LT(d, 1e-4f) << m.wide << " frame " << at / m.width << " bin " << at % m.width;
      // The added channels move every map well past the tolerance, so a run that ignored them would fail.
      EXPECT_GT(worst(*m.got, golden(m.narrow)).first, 1e-2f) << m.wide;
    }
  }
}

TEST(NoteNet, WindowAndFrameCountsFollowTheLength) {
  struct Case {
    size_t samples;
    uint64_t windows, frames;
  };
  // Windows are (samples + 3840) / 36164 rounded up, and frames are samples / 36164 * 142 rounded
  // down. No samples still take one window but give no frames. The last two cases sit on either
  // side of a window edge: one more sample adds a third window while the frames stay at 268.
  const Case cases[] = {
      {0, 1, 0},
      {22050, 1, 86},
      {36164 * 2 - 3840, 2, static_cast<uint64_t>((36164.0 * 2 - 3840) / 36164 * 142)},
      {36164 * 2 - 3840 + 1, 3, static_cast<uint64_t>((36164.0 * 2 - 3840 + 1) / 36164 * 142)},
  };
  for (const Case& c : cases) {
    JobProgress progress;
    const std::vector<float> silence(c.samples, 0.0f);
    const Result<NoteActivations> run = note_net_run(silence, 6, progress);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(progress.total.load(), c.windows) << c.samples;
    EXPECT_EQ(run->frames, c.frames) << c.samples;
    EXPECT_EQ(run->notes.size(), c.frames * 88);
    EXPECT_EQ(run->contour.size(), c.frames * 264);
  }
}

TEST(NoteNet, StoppedRunGivesASentence) {
  JobProgress progress;
  // The stop flag is set before the run begins, so the run must notice it and return an error
  // instead of activations.
  progress.stop.store(true);
  const Result<NoteActivations> run = note_net_run(std::vector<float>(1000, 0.1f), 1, progress);
  ASSERT_FALSE(run);
  EXPECT_FALSE(run.error().empty());
}

}  // namespace
}  // namespace vq
