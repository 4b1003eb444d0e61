// The device of the rack-unit rows around a recording unit: parameters to values (defaults, clamps, one
// row by index), the 64-frame chunks with their positions and sidechain slices, the rings and readout.
#include "engine/yorl/fx/fx_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

// What the unit saw in one process call; of the sidechain just the length is kept, as the tests
// check how it is sliced.
struct Chunk {
  size_t frames;
  uint64_t position;
  size_t sidechain;
};

// Six values, like the pump's row; halves the audio, records every call and reads out its call count.
class RecordingUnit final : public yfx::FxUnit {
 public:
  // Both vectors belong to the test rig, not to the unit, and must outlive it.
  std::vector<Chunk>* chunks;
  std::vector<float>* last_values;
  float rate = 0.0f;
  int resets = 0;

  RecordingUnit(std::vector<Chunk>* c, std::vector<float>* v) : chunks(c), last_values(v) {}
  void prepare(float r) override { rate = r; }
  void reset() override { ++resets; }
  void process(std::span<const float> values, std::span<float> left, std::span<float> right,
               const yfx::UnitContext& ctx) override {
    chunks->push_back({left.size(), ctx.transport.position, ctx.transport.sidechain_left.size()});
    // Copied, so that the test can read the values after the call has returned.
    last_values->assign(values.begin(), values.end());
    EXPECT_TRUE(ctx.transport.events.empty());
    EXPECT_EQ(ctx.note_hz, 220.0f);
    // Changes the audio in place, so the rings taken before and after the unit hold different
    // signals.
    for (float& x : left) x *= 0.5f;
    for (float& x : right) x *= 0.5f;
  }
  // Fills the first and the last of the eight slots, so a readout cut short or shifted shows.
  void readout(std::span<float, 8> out) const override {
    out[0] = static_cast<float>(chunks->size());
    out[7] = 7.0f;
  }
  size_t value_count() const override { return 6; }
};

// The vectors are declared before the device, so the device and the unit inside it, which points
// at them, are destroyed first. Moving a rig would leave the unit pointing at the old one's
// vectors.
struct Rig {
  std::vector<Chunk> chunks;
  std::vector<float> values;
  RecordingUnit* unit = nullptr;
  std::unique_ptr<YorlFxDevice> device;

  Rig() {
    auto u = std::make_unique<RecordingUnit>(&chunks, &values);
    // Taken before the move below hands the unit to the device; from then on this pointer only
    // observes.
    unit = u.get();
    device = std::make_unique<YorlFxDevice>("pump", std::move(u));
    device->set_sample_rate(44100.0f, 1024);
  }
};

TEST(YorlFxDevice, ABlockRunsInChunksOf64WithTheirPositionsAndSidechainSlices) {
  Rig rig;
  Stereo s = test::stereo_noise({.frames = 200, .seed = 1});
  const Stereo side(200, 0.1f);
  ProcessContext ctx = test::transport(true, 120.0, 1000);
  ctx.sidechain_left = side.l;
  ctx.sidechain_right = side.r;
  rig.device->process(s.l, s.r, ctx);
  ASSERT_EQ(rig.chunks.size(), 4u);
  // 200 frames split as 64 + 64 + 64 + 8, and each position is the block's 1000 plus the frames
  // already done: 1000, 1064, 1128, 1192.
  const Chunk expect[] = {{64, 1000, 64}, {64, 1064, 64}, {64, 1128, 64}, {8, 1192, 8}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(rig.chunks[k].frames, expect[k].frames) << k;
    EXPECT_EQ(rig.chunks[k].position, expect[k].position) << k;
    EXPECT_EQ(rig.chunks[k].sidechain, expect[k].sidechain) << k;
  }
  // A sidechain shorter than the block ends where it ends.
  rig.chunks.clear();
  // 100 sidechain samples cover the first chunk's 64 and leave 36 for the second and none for the
  // rest.
  ctx.sidechain_left = ctx.sidechain_right = std::span<const float>(side.l.data(), 100);
  rig.device->process(s.l, s.r, ctx);
  ASSERT_EQ(rig.chunks.size(), 4u);
  EXPECT_EQ(rig.chunks[1].sidechain, 36u);
  EXPECT_EQ(rig.chunks[2].sidechain, 0u);
}

TEST(YorlFxDevice, RingsHoldTheMonoSumBeforeAndAfterTheUnitAndSlotsItsReadout) {
  Rig rig;
  Stereo s = test::stereo_noise({.frames = 100, .seed = 2});
  // A copy, because the device overwrites its input.
  const Stereo in = s;
  rig.device->process(s.l, s.r, ProcessContext{});
  const auto tap = rig.device->tap();
  const auto before = test::ring_newest(*tap, 0, 100), after = test::ring_newest(*tap, 1, 100);
  for (size_t i = 0; i < 100; ++i) {
    // Ring 0 holds the sum before the unit and ring 1 the sum after it. The check is exact because
    // both sides do the same float arithmetic.
    EXPECT_EQ(before[i], (in.l[i] + in.r[i]) * 0.5f) << i;
    EXPECT_EQ(after[i], (s.l[i] + s.r[i]) * 0.5f) << i;
  }
  // 100 frames make two chunks, 64 and 36, so the unit has counted two calls.
  EXPECT_EQ(tap->slot(0), 2.0f);
  EXPECT_EQ(tap->slot(7), 7.0f);
  EXPECT_EQ(tap->sample_rate(), 44100.0f);
  EXPECT_EQ(tap->meter_rate(), 0.0f);
  // An empty block still publishes the readout.
  rig.device->process({}, {}, ProcessContext{});
  // The write position stays at the 100 frames of the first block, so an empty block adds nothing
  // to the rings.
  EXPECT_EQ(tap->ring(0).pos.load(), 100u);
  EXPECT_EQ(tap->slot(7), 7.0f);
}

TEST(YorlFxDevice, ParametersAreClampedDefaultedAndTakenByIndex) {
  Rig rig;
  const DeviceSpec* spec = builtin_spec("pump");
  ParamMap m;
  m["mix"] = 3.0;     // above its maximum of 1
  m["depth"] = -1.0;  // below its minimum of 0
  m["rate"] = std::nan("");
  rig.device->set_params(m);
  const auto v = rig.device->values();
  ASSERT_EQ(v.size(), spec->params.size());
  // Values are stored by row index, not by name: mix is row 4, depth row 2 and rate row 0. Row 1
  // is not in the map.
  EXPECT_EQ(v[4], 1.0f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[0], static_cast<float>(spec->params[0].def)) << "NaN reads as the default";
  EXPECT_EQ(v[1], static_cast<float>(spec->params[1].def)) << "a missing name reads as the default";
  EXPECT_TRUE(rig.device->set_param(3, 0.7));
  EXPECT_FLOAT_EQ(rig.device->values()[3], 0.7f);
  // The six rows have the indices 0 to 5, so 6 is the first one refused.
  EXPECT_FALSE(rig.device->set_param(6, 0.0)) << "past the row";
  // Runs a short block so that the unit records its values, which shows that the change by index
  // reaches the unit and not just the device's own copy.
  Stereo s(8);
  rig.device->process(s.l, s.r, ProcessContext{});
  ASSERT_EQ(rig.values.size(), 6u);
  EXPECT_FLOAT_EQ(rig.values[3], 0.7f);
}

TEST(YorlFxDevice, TheFactoryBuildsTheSevenRowsWithTheirDefaults) {
  for (const char* kind : {"ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion"}) {
    SCOPED_TRACE(kind);
    auto d = make_device(kind);
    auto* fx = dynamic_cast<YorlFxDevice*>(d.get());
    ASSERT_NE(fx, nullptr);
    d->set_sample_rate(48000.0f, 1024);
    // An empty map leaves each name missing, so each value must come from its row's default.
    d->set_params({});
    const DeviceSpec* spec = builtin_spec(kind);
    for (size_t i = 0; i < spec->params.size(); ++i)
      EXPECT_EQ(fx->values()[i], static_cast<float>(spec->params[i].def)) << spec->params[i].name;
  }
  auto d = make_device("distortion");
  d->set_params({});
  // Pins the actual number. The loop above compares against the spec and would still pass if the
  // spec's own default changed.
  EXPECT_EQ(dynamic_cast<YorlFxDevice*>(d.get())->values()[0], 1.0f)
      << "the standalone distortion starts on tube";
}

}  // namespace
}  // namespace vq
