#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "clap-plugins/src/rows.h"
#include "clap-plugins/src/state.h"
#include "engine/catalog.h"
#include "engine/factory.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

std::vector<uint32_t> frames_of(const Probe& p, int device) {
  std::vector<uint32_t> out;
  for (const auto& c : p.calls)
    if (c.device == device) out.push_back(c.frames);
  return out;
}

// The level of a 1 kHz tone through the instance over its next `frames`, in dB.
double tone_level_db(TestInstance& t, uint64_t& at, uint32_t frames) {
  Block b(frames);
  for (uint32_t i = 0; i < frames; ++i)
    b.in[0][i] = b.in[1][i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * (at + i) / 48000.0));
  b.run(t);
  at += frames;
  double sum = 0.0;
  for (float v : b.out[0]) sum += double{v} * v;
  return 10.0 * std::log10(sum / frames + 1e-30);
}

// A project's values (loaded before activation) are where a device starts: its first 10 ms sound as it
// does once settled, instead of gliding there from its defaults (an output loaded at -24 dB played about
// 20 dB loud for the first tens of milliseconds).
TEST(Process, ADeviceStartsAtTheValuesOfItsProject) {
  struct Case {
    const char* row;
    const char* param;
    double value;
  };
  const Case cases[] = {
      {"voice", "output_db", -24.0},
      {"voice", "drive_db", 24.0},
      {"halftime", "active", 0.0},  // off: the dry signal from the first frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.param);
    TestInstance t(c.row, /*use_probe=*/false);
    const uint32_t idx = t.param_index(c.param);
    t.inst->shared->set_live(idx, c.value);  // as a project's state leaves it
    ASSERT_TRUE(t.activate());
    // The opening is the first 10 ms that come out, after the device's latency.
    const uint32_t latency = t.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(t.plugin);
    const uint32_t n = latency + 480;
    uint64_t at = 0;
    Block first(n);
    for (uint32_t i = 0; i < n; ++i)
      first.in[0][i] = first.in[1][i] =
          0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    first.run(t);
    at += n;
    double sum = 0.0;
    for (uint32_t i = latency; i < n; ++i) sum += double{first.out[0][i]} * first.out[0][i];
    const double opening = 10.0 * std::log10(sum / 480 + 1e-30);
    for (int i = 0; i < 100; ++i) tone_level_db(t, at, 480);
    const double settled = tone_level_db(t, at, 480);
    EXPECT_NEAR(opening, settled, 1.0);
  }
}

enum class Given { Loaded, Sent, SentAfterReset, LoadedWhilePlaying, SentInAnEmptyBlock, Flushed };

// The first 50 ms (in 10 ms windows, after the latency) of a 1 kHz tone through the row, or of a note
// at frame 0 for an instrument, with `param` at `value`: loaded before activation (a project's state),
// sent as an event at the first frame (a host that gives a project's values that way), sent so after
// 100 ms at the defaults and the host's reset, loaded after 100 ms at the defaults (a host's preset
// change while it plays), or sent after the reset in a call of 0 frames or a flush.
std::vector<double> opening_windows(const char* row, const char* param, double value, Given given) {
  TestInstance t(row, /*use_probe=*/false);
  const uint32_t idx = t.param_index(param);
  if (given == Given::Loaded) t.inst->shared->set_live(idx, value);
  EXPECT_TRUE(t.activate());
  const uint32_t latency = t.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(t.plugin);
  const uint32_t n = latency + 2400;
  Block b(n);
  for (uint32_t i = 0; i < n; ++i)
    b.in[0][i] = b.in[1][i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
  const bool played = given != Given::Loaded && given != Given::Sent;
  if (played) {
    Block before(4800);
    for (uint32_t i = 0; i < before.frames; ++i)
      before.in[0][i] = before.in[1][i] =
          0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    before.run(t);
    if (given != Given::LoadedWhilePlaying) t.plugin->reset(t.plugin);
  }
  if (given == Given::LoadedWhilePlaying) {
    const std::string doc = R"({"format":"velquor-plugin","version":1,"plugin":")" + plugin_id(*t.inst->row) +
                            R"(","params":{")" + param + "\":" + std::to_string(value) + "}}";
    EXPECT_EQ(state_load_bytes(*t.inst, doc), std::nullopt);
  }
  const clap_id id = t.inst->table->params[idx].id;
  if (given == Given::Sent || given == Given::SentAfterReset) b.events.param(0, id, value);
  if (given == Given::SentInAnEmptyBlock) {
    Block empty(0);
    empty.events.param(0, id, value);
    empty.run(t);
  }
  if (given == Given::Flushed) {
    InputEvents in;
    in.param(0, id, value);
    OutputEvents out;
    t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, in.list(), out.list());
  }
  b.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 0.8);  // effects ignore it
  b.run(t);
  std::vector<double> windows;
  for (uint32_t w = 0; w < 5; ++w) {
    double sum = 0.0;
    for (uint32_t i = latency + w * 480; i < latency + (w + 1) * 480; ++i)
      sum += double{b.out[0][i]} * b.out[0][i] + double{b.out[1][i]} * b.out[1][i];
    windows.push_back(std::max(10.0 * std::log10(sum / 960 + 1e-30), -100.0));
  }
  return windows;
}

// A value the host sends at the first frame after an activation is where the device starts, as a
// loaded one is: an output sent at -36 dB played 34 dB loud in the first 10 ms of a bounce, a wet-only
// mix let the dry signal through for 20 ms.
TEST(Process, AValueSentAtTheFirstFrameTakesEffectAsALoadedOneDoes) {
  struct Case {
    const char* row;
    const char* param;
    double value;
  };
  const Case cases[] = {
      {"bassenh", "output_db", -12.0}, {"buscomp", "threshold_db", -40.0}, {"clipper", "delta", 1.0},
      {"delay", "mix", 1.0},           {"eq", "output_db", -24.0},         {"fet", "output_db", -36.0},
      {"flanger", "delay_ms", 0.1},    {"moravel", "level_db", -36.0},     {"opto", "gain_db", -12.0},
      {"phaser", "feedback", -0.9},    {"resonance", "output_db", -12.0},  {"retro", "output_db", -12.0},
      {"reverb", "mix", 1.0},          {"rider", "output_db", -12.0},      {"saturator", "output_db", -24.0},
      {"tremolo", "depth", 1.0},       {"tubeeq", "output_db", -12.0},     {"tune", "output_db", -24.0},
      {"vocoder", "mix", 0.0},         {"voice", "output_db", -24.0},
  };
  auto expect_alike = [](const std::vector<double>& sent, const std::vector<double>& loaded) {
    std::string shown;
    double worst = 0.0;
    for (size_t w = 0; w < loaded.size(); ++w) {
      worst = std::max(worst, std::fabs(sent[w] - loaded[w]));
      shown += " " + std::to_string(sent[w]) + "/" + std::to_string(loaded[w]);
    }
    EXPECT_LT(worst, 1.0) << "dB sent/loaded per 10 ms:" << shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.param);
    const std::vector<double> loaded = opening_windows(c.row, c.param, c.value, Given::Loaded);
    expect_alike(opening_windows(c.row, c.param, c.value, Given::Sent), loaded);
  }
  // After the host's reset the device starts afresh from the values then sent, at the first frame, in a
  // call of 0 frames or in a flush, too; and the device a state loaded while playing brings starts at
  // its values.
  for (const char* row : {"fet", "voice"}) {
    SCOPED_TRACE(row);
    const std::vector<double> loaded = opening_windows(row, "output_db", -24.0, Given::Loaded);
    expect_alike(opening_windows(row, "output_db", -24.0, Given::SentAfterReset), loaded);
    expect_alike(opening_windows(row, "output_db", -24.0, Given::LoadedWhilePlaying), loaded);
    expect_alike(opening_windows(row, "output_db", -24.0, Given::SentInAnEmptyBlock), loaded);
    expect_alike(opening_windows(row, "output_db", -24.0, Given::Flushed), loaded);
  }
}

TEST(Process, SplitsLongBlocksIntoSubBlocksOf1024) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  Block b(2500);
  for (uint32_t i = 0; i < 2500; ++i) b.in[0][i] = b.in[1][i] = static_cast<float>(i % 100) * 0.01f;
  EXPECT_EQ(b.run(t), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(frames_of(*t.probe, 0), (std::vector<uint32_t>{1024, 1024, 452}));
  for (uint32_t i = 0; i < 2500; i += 97) EXPECT_FLOAT_EQ(b.out[0][i], b.in[0][i]) << i;  // pass-through
  EXPECT_EQ(b.output.constant_mask, 0u);
}

TEST(Process, ParameterChangesTakeEffectOnA16FrameGrid) {
  struct Case {
    uint32_t offset;
    std::vector<uint32_t> sizes;
  };
  const Case cases[] = {{5, {64}}, {20, {16, 48}}, {16, {16, 48}}, {63, {48, 16}}, {1000, {48, 16}}};
  for (const auto& c : cases) {
    TestInstance t("compressor");
    ASSERT_TRUE(t.activate());
    const uint32_t idx = t.param_index("threshold_db");
    const ParamInfo& info = t.inst->table->params[idx];
    Block b(64);  // offsets beyond the block count as its last frame
    b.events.param(c.offset, info.id, info.min);
    b.run(t);
    EXPECT_EQ(frames_of(*t.probe, 0), c.sizes) << c.offset;
    ASSERT_EQ(t.probe->set_param_calls.size(), 1u) << c.offset;
    EXPECT_EQ(std::get<1>(t.probe->set_param_calls[0]), info.device_index);
    EXPECT_EQ(std::get<2>(t.probe->set_param_calls[0]), info.min);
    EXPECT_EQ(t.live(idx), info.min);
  }
}

TEST(Process, ZeroFrameBlockAppliesChangesWithoutProcessing) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t idx = t.param_index("threshold_db");
  Block b(0);
  b.events.param(0, t.inst->table->params[idx].id, -12.0);
  b.run(t);
  EXPECT_TRUE(t.probe->calls.empty());
  EXPECT_EQ(t.probe->set_param_calls.size(), 1u);
}

// A host may send notes in a call of 0 frames: they were drained and dropped with it, so a note off
// there left its note hanging (a note on never sounded). They sound from the next block's start, once.
TEST(Process, NotesOfAZeroFrameBlockSoundFromTheNextBlock) {
  for (const char* row : {"synth", "fenwyr"}) {
    TestInstance t(row);
    ASSERT_TRUE(t.activate());
    Block z(0);
    z.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 0.8);
    z.events.midi(0, 0x80, 62, 0);
    z.run(t);
    Block z2(0);
    z2.events.note(CLAP_EVENT_NOTE_OFF, 0, 64, 0, 0.0);
    z2.run(t);
    EXPECT_TRUE(t.probe->events.empty()) << row;
    Block b(64);
    b.events.note(CLAP_EVENT_NOTE_ON, 10, 67, 0, 0.5);
    b.run(t);
    std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> got;
    for (const auto& [device, e] : t.probe->events) got.emplace_back(e.offset, e.status & 0xF0, e.data1);
    const std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> want = {
        {0, 0x90, 60}, {0, 0x80, 62}, {0, 0x80, 64}, {10, 0x90, 67}};
    EXPECT_EQ(got, want) << row;
    Block next(64);
    next.run(t);
    EXPECT_EQ(t.probe->events.size(), want.size()) << row << ": carried once";
  }
}

TEST(Process, DeclinedChangesCostOneSetParamsPerGroup) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  t.probe->accept_set_param = false;
  const size_t before = t.probe->set_params_calls.size();
  Block b(64);
  const auto& p = t.inst->table->params;
  b.events.param(0, p[0].id, p[0].max);
  b.events.param(0, p[1].id, p[1].max);
  b.run(t);
  EXPECT_EQ(t.probe->set_param_calls.size(), 2u);
  EXPECT_EQ(t.probe->set_params_calls.size(), before + 1);
  const auto* dev = static_cast<ProbeDevice*>(t.inst->processing->running->device.get());
  EXPECT_EQ(dev->last_params.at(p[0].name), p[0].max);  // the slot's map carries the new value
}

// Every road on which the device gets the whole set again: a declined change in a block, one in a flush,
// a declined change that an editor write brings over, and the reapply a command asks for.
TEST(Process, TheWholeSetGoesByIndexToADeviceThatTakesItAndByNameOtherwise) {
  enum class Road { Block, Flush, EditorWrite, Reapply };
  struct Case {
    Road road;
    bool by_index;  // the device takes values by index
  };
  const Case cases[] = {{Road::Block, true},   {Road::Block, false},      {Road::Flush, true},
                        {Road::Flush, false},  {Road::EditorWrite, true}, {Road::EditorWrite, false},
                        {Road::Reapply, true}, {Road::Reapply, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "road " << static_cast<int>(c.road)
                                    << (c.by_index ? " by index" : " by name"));
    TestInstance t("compressor");
    ASSERT_TRUE(t.activate());
    t.probe->accept_set_param = false;
    t.probe->accept_set_values = c.by_index;
    const size_t maps_before = t.probe->set_params_calls.size();
    const uint32_t idx = t.param_index("threshold_db");
    const ParamInfo& info = t.inst->table->params[idx];
    const double v = c.road == Road::Reapply ? t.live(idx) : info.min + 0.25 * (info.max - info.min);
    Block b(64);
    switch (c.road) {
      case Road::Block:
        b.events.param(3, info.id, v);
        break;
      case Road::Flush: {
        InputEvents in;
        in.param(0, info.id, v);
        t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, in.list(), nullptr);
        break;
      }
      case Road::EditorWrite: {
        // Written while the ring is full, so it reaches the device through the resync of the live values.
        for (size_t i = 0; i < kParamEventRingCapacity; ++i) {
          ParamEvent filler;
          filler.type = ParamEvent::GestureEnd;
          ASSERT_TRUE(t.inst->param_events_tx.try_push(filler));
        }
        const std::vector<ParamWrite> w = {{info.name, v}};
        set_param_values(*t.inst, w, true);
        break;
      }
      case Road::Reapply:  // the values as they stand
        t.inst->shared->raise(InstanceShared::REAPPLY_PARAMS);
        break;
    }
    b.run(t);
    const DeviceSlot& slot = *t.inst->processing->running;
    ASSERT_EQ(t.probe->set_values_calls.size(), 1u) << "the whole set is offered by index first";
    const std::vector<double>& given = t.probe->set_values_calls[0].second;
    ASSERT_EQ(given.size(), builtin_spec("compressor")->params.size()) << "one value per catalog row";
    EXPECT_EQ(given, slot.values);
    for (size_t j = 0; j < given.size(); ++j) EXPECT_EQ(given[j], t.live(static_cast<uint32_t>(j))) << j;
    EXPECT_EQ(given[info.device_index], v);
    const auto* dev = static_cast<ProbeDevice*>(slot.device.get());
    if (c.by_index) {
      EXPECT_EQ(t.probe->set_params_calls.size(), maps_before) << "no map for a device that took the values";
    } else {
      EXPECT_EQ(t.probe->set_params_calls.size(), maps_before + 1);
      EXPECT_EQ(dev->last_params.at(info.name), v) << "the map carries the change too";
    }
  }
}

// The real synth behind a counter of the roads its values take.
class CountedRoads final : public Device {
 public:
  struct Counts {
    int by_name = 0;
    int by_index = 0;
  };
  CountedRoads(std::unique_ptr<Device> inner, std::shared_ptr<Counts> counts)
      : inner_(std::move(inner)), counts_(std::move(counts)) {}
  void set_sample_rate(float rate, uint32_t max_block) override { inner_->set_sample_rate(rate, max_block); }
  void set_params(const ParamMap& params) override {
    ++counts_->by_name;
    inner_->set_params(params);
  }
  bool set_values(std::span<const double> values) override {
    const bool taken = inner_->set_values(values);
    counts_->by_index += taken ? 1 : 0;
    return taken;
  }
  void load_state(const std::optional<std::string>& state) override { inner_->load_state(state); }
  bool set_param(uint64_t index, double value) override { return inner_->set_param(index, value); }
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    inner_->process(left, right, ctx);
  }
  void reset() override { inner_->reset(); }
  std::shared_ptr<Tap> tap() const override { return inner_->tap(); }

 private:
  std::unique_ptr<Device> inner_;
  std::shared_ptr<Counts> counts_;
};

TEST(Process, ARackChangeTheSynthDeclinesReachesItByIndexNotByName) {
  TestInstance t("yorl", false);
  auto counts = std::make_shared<CountedRoads::Counts>();
  t.inst->device_maker = [counts](std::string_view id) {
    return std::make_unique<CountedRoads>(make_device(id), counts);
  };
  ASSERT_TRUE(t.activate());
  const int maps_at_build = counts->by_name;
  const ParamInfo& rack_row = t.inst->table->params[t.param_index("fx_reverb_mix")];
  const ParamInfo& cutoff = t.inst->table->params[t.param_index("filter1_cutoff")];
  Block b(256);
  b.events.param(0, rack_row.id, 0.75);
  b.events.param(40, cutoff.id, 1200.0);  // taken by set_param: no whole set
  b.events.param(100, rack_row.id, 0.5);
  b.run(t);
  EXPECT_EQ(counts->by_index, 2) << "one whole set per group of changes with a declined one";
  EXPECT_EQ(counts->by_name, maps_at_build) << "no map read on the audio thread";
  EXPECT_EQ(t.inst->processing->running->values[rack_row.device_index], 0.5);
}

TEST(Process, TransportRules) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate(48000.0));
  clap_event_transport_t tr{};
  tr.header = {sizeof(tr), 0, 0, CLAP_EVENT_TRANSPORT, 0};

  // Tempo 0, NaN and infinity read as 120; a 0/4 signature as 4/4.
  for (double tempo : {0.0, std::nan(""), std::numeric_limits<double>::infinity(), -5.0}) {
    tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    tr.tempo = tempo;
    tr.tsig_num = 0;
    tr.tsig_denom = 4;
    Block b(16);
    b.transport = tr;
    b.run(t);
    EXPECT_EQ(t.probe->calls.back().tempo, 120.0) << tempo;
    EXPECT_EQ(t.probe->calls.back().numerator, 4u);
    EXPECT_EQ(t.inst->shared->tempo.load(), 120.0);
  }
  tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING |
             CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
  tr.tempo = 90.0;
  tr.tsig_num = 7;
  tr.tsig_denom = 8;
  tr.song_pos_seconds = static_cast<clap_sectime>(1.5 * 2147483648.0);
  {
    Block b(2000);
    b.transport = tr;
    b.run(t);
    EXPECT_EQ(t.probe->calls[t.probe->calls.size() - 2].position, 72000u);
    EXPECT_EQ(t.probe->calls.back().position, 72000u + 1024u);  // second sub-block
    EXPECT_EQ(t.probe->calls.back().numerator, 7u);
    EXPECT_EQ(t.probe->calls.back().tempo, 90.0);
    EXPECT_TRUE(t.probe->calls.back().playing);
    EXPECT_TRUE(t.inst->shared->playing.load());
  }
  // Neither timeline: the position continues from where the playing block left it.
  tr.flags = CLAP_TRANSPORT_IS_PLAYING;
  {
    Block b(16);
    b.transport = tr;
    b.run(t);
    EXPECT_EQ(t.probe->calls.back().position, 74000u);
    EXPECT_DOUBLE_EQ(t.inst->shared->song_position.load(), 74000.0 / 48000.0);
  }
  // Beats: 4 beats at 120 BPM are 2 s; a negative position reads as 0.
  tr.flags = CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TEMPO;
  tr.tempo = 120.0;
  tr.song_pos_beats = static_cast<clap_beattime>(4.0 * 2147483648.0);
  {
    Block b(16);
    b.transport = tr;
    b.run(t);
    EXPECT_EQ(t.probe->calls.back().position, 96000u);
    EXPECT_FALSE(t.probe->calls.back().playing);
  }
  tr.song_pos_beats = -static_cast<clap_beattime>(2147483648.0);
  {
    Block b(16);
    b.transport = tr;
    b.run(t);
    EXPECT_EQ(t.probe->calls.back().position, 0u);
  }
  // A count-in, playing before the song's start, reads as stopped at 0.
  tr.flags |= CLAP_TRANSPORT_IS_PLAYING;
  {
    Block b(16);
    b.transport = tr;
    b.run(t);
    EXPECT_EQ(t.probe->calls.back().position, 0u);
    EXPECT_FALSE(t.probe->calls.back().playing);
  }
  // No transport: not playing, 120 BPM, position kept.
  Block b(16);
  b.run(t);
  EXPECT_EQ(t.probe->calls.back().position, 0u);
  EXPECT_EQ(t.probe->calls.back().tempo, 120.0);
}

// After a tempo change a song's seconds lie off its beats at the tempo of now: the position stays the
// seconds', the beat position the beats'. Told by beats alone, a song whose tempo moves plays on by the
// blocks' frames while its beats go on as the last tempo says, and reads afresh at a loop.
using Positions = std::pair<uint64_t, uint64_t>;  // position, beat position

TEST(Process, TheBeatPositionFollowsTheHostsBeatsAfterATempoChange) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate(48000.0));
  clap_event_transport_t tr{};
  tr.header = {sizeof(tr), 0, 0, CLAP_EVENT_TRANSPORT, 0};
  tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
             CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
  const auto run = [&](double tempo, double beats, std::optional<double> seconds, uint32_t frames = 512) {
    tr.tempo = tempo;
    tr.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * 2147483648.0));
    tr.song_pos_seconds = static_cast<clap_sectime>(std::llround(seconds.value_or(0.0) * 2147483648.0));
    if (seconds) {
      tr.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    } else {
      tr.flags &= ~CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    }
    Block b(frames);
    b.transport = tr;
    b.run(t);
    return std::pair(t.probe->calls.back().position, t.probe->calls.back().beat_position);
  };
  // One tempo: both timelines agree within a sample, and the beat position is the position.
  EXPECT_EQ(run(120.0, 4.0, 2.0), Positions(96000, 96000));
  EXPECT_EQ(run(120.0, 4.0 + 0.4 / 48000.0, 2.0), Positions(96000, 96000));
  EXPECT_EQ(run(120.0, 4.0 - 6.0 / 48000.0, 2.0), Positions(96000, 96000));
  // 120 BPM for 8 beats (4 s), then 90 for 6 more (4 s): beat 14 at 90 BPM falls at 9.33 s.
  EXPECT_EQ(run(90.0, 14.0, 8.0), Positions(384000, 448000));
  // Hosts round their beats against their seconds by a few samples (Qtractor by up to 4): the beat
  // position does not follow that, before a tempo change or after one.
  const double three = 3.0 / 48000.0 * 90.0 / 60.0;  // beats
  EXPECT_EQ(run(90.0, 14.0 + 512.0 / 32000.0 + three, 8.0 + 512.0 / 48000.0), Positions(384512, 448512));
  EXPECT_EQ(run(90.0, 14.0 + 1024.0 / 32000.0 - three, 8.0 + 1024.0 / 48000.0), Positions(385024, 449024));

  // Beats only, the tempo rising block by block: the position plays on by 512 frames each time.
  double beats = 20.0, tempo = 120.0;
  const uint64_t start = run(tempo, beats, std::nullopt).first;
  EXPECT_EQ(start, 480000u);
  for (int b = 1; b <= 20; ++b) {
    beats += 512.0 * tempo / 60.0 / 48000.0;
    tempo += 0.5;
    const auto [position, beat_position] = run(tempo, beats, std::nullopt);
    EXPECT_EQ(position, start + 512u * static_cast<uint64_t>(b)) << b;
    EXPECT_NEAR(static_cast<double>(beat_position), beats * 60.0 / tempo * 48000.0, 4.5) << b;
  }
  // A loop back to beat 4 reads afresh.
  EXPECT_EQ(run(tempo, 4.0, std::nullopt).first,
            static_cast<uint64_t>(std::llround(4.0 * 60.0 / tempo * 48000.0)));
}

TEST(Process, TheEditorSeesTheTransportOfTheLastBlockAlsoAfterANewActivation) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate(48000.0));
  clap_event_transport_t tr{};
  tr.header = {sizeof(tr), 0, 0, CLAP_EVENT_TRANSPORT, 0};
  tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
  tr.tempo = 90.0;
  tr.song_pos_seconds = static_cast<clap_sectime>(1.0 * 2147483648.0);
  const auto run = [&](const clap_event_transport_t* transport) {
    Block b(32);
    if (transport) b.transport = *transport;
    b.run(t);
  };
  run(&tr);
  EXPECT_EQ(t.inst->shared->tempo.load(), 90.0);
  EXPECT_TRUE(t.inst->shared->playing.load());
  EXPECT_DOUBLE_EQ(t.inst->shared->song_position.load(), 1.0);
  run(&tr);  // the same again: nothing moved
  EXPECT_EQ(t.inst->shared->tempo.load(), 90.0);
  EXPECT_DOUBLE_EQ(t.inst->shared->song_position.load(), 1.0);
  run(nullptr);  // no transport: 120 BPM, stopped, where the playing block left the position
  EXPECT_EQ(t.inst->shared->tempo.load(), 120.0);
  EXPECT_FALSE(t.inst->shared->playing.load());
  EXPECT_DOUBLE_EQ(t.inst->shared->song_position.load(), 48032.0 / 48000.0);

  // At twice the rate the same frame count is half the time, and the first block says so although its
  // values match the last ones the editor was given.
  t.deactivate();
  ASSERT_TRUE(t.activate(96000.0));
  tr.song_pos_seconds = static_cast<clap_sectime>(0.5 * 2147483648.0);  // 48000 frames again
  run(&tr);
  EXPECT_EQ(t.probe->calls.back().position, 48000u);
  EXPECT_DOUBLE_EQ(t.inst->shared->song_position.load(), 0.5);
  EXPECT_EQ(t.inst->shared->tempo.load(), 90.0);
  EXPECT_TRUE(t.inst->shared->playing.load());
}

TEST(Process, BlockEventsReachTheSubBlockTheyFallInTimedFromItsStart) {
  struct Case {
    const char* what;
    uint32_t frames;
    std::optional<uint32_t> change;              // a parameter change at this frame
    std::vector<uint32_t> note_times;            // note-ons at these frames
    std::vector<std::vector<uint32_t>> offsets;  // per sub-block
  };
  const Case cases[] = {
      {"one sub-block", 64, std::nullopt, {0, 5, 63}, {{0, 5, 63}}},
      {"split by a change", 64, 32, {5, 31, 32, 40}, {{5, 31}, {0, 8}}},
      {"split by the sub-block length", 2500, std::nullopt, {10, 1030, 2100}, {{10}, {6}, {52}}},
      {"past the end counts as the last frame", 64, 16, {3, 200}, {{3}, {47}}},
      {"none", 64, 32, {}, {{}, {}}},
  };
  for (const Case& c : cases) {
    TestInstance t("synth");
    ASSERT_TRUE(t.activate());
    Block b(c.frames, 0);
    if (c.change) {
      const ParamInfo& info = t.inst->table->params[0];
      b.events.param(*c.change, info.id, info.max);
    }
    for (uint32_t at : c.note_times) b.events.note(CLAP_EVENT_NOTE_ON, at, 60, 0, 0.8);
    b.run(t);
    ASSERT_EQ(t.probe->calls.size(), c.offsets.size()) << c.what;
    for (size_t k = 0; k < c.offsets.size(); ++k) {
      const size_t from = t.probe->calls[k].first_event;
      const size_t to =
          k + 1 < t.probe->calls.size() ? t.probe->calls[k + 1].first_event : t.probe->events.size();
      std::vector<uint32_t> got;
      for (size_t i = from; i < to; ++i) got.push_back(t.probe->events[i].second.offset);
      EXPECT_EQ(got, c.offsets[k]) << c.what << ", sub-block " << k;
    }
  }
}

TEST(Process, EffectRebuildCrossfadesOver20Milliseconds) {
  TestInstance t("compressor");
  t.probe->levels = {0.0f, 1.0f};  // old device silent, new device at 1
  ASSERT_TRUE(t.activate(48000.0));
  t.inst->rebuild_pending = true;
  rebuild_if_pending(*t.inst, true);
  Block b(1024);
  b.run(t);
  EXPECT_NEAR(b.out[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(b.out[0][480], 0.5f, 1e-6f);
  EXPECT_NEAR(b.out[1][959], 959.0f / 960.0f, 1e-6f);
  EXPECT_EQ(b.out[0][960], 1.0f);
  // Retired after 960 samples, returned to the main thread without a callback of its own.
  EXPECT_EQ(t.inst->processing->retiring[0].slot, nullptr);
  t.main_thread();
  EXPECT_EQ(t.probe->destroyed, std::vector<int>{0});
}

TEST(Process, InstrumentRebuildHoldsThenFades) {
  TestInstance t("synth");
  t.probe->levels = {0.5f, 0.0f};
  ASSERT_TRUE(t.activate(48000.0));
  t.inst->rebuild_pending = true;
  rebuild_if_pending(*t.inst, true);
  uint64_t at = 0;
  float last_held = 0.0f, mid_fade = -1.0f, after = -1.0f;
  while (at < 144000 + 2400 + 1024) {
    Block b(1000, 0);
    b.run(t);
    for (uint32_t i = 0; i < 1000; ++i, ++at) {
      if (at == 143999) last_held = b.out[0][i];
      if (at == 144000 + 1200) mid_fade = b.out[0][i];
      if (at == 144000 + 2400) after = b.out[0][i];
    }
  }
  EXPECT_FLOAT_EQ(last_held, 0.5f);
  EXPECT_NEAR(mid_fade, 0.25f, 1e-6f);
  EXPECT_EQ(after, 0.0f);
  EXPECT_EQ(t.inst->processing->retiring[0].slot, nullptr);
}

TEST(Process, SilentRetiringInstrumentGoesAfter4096Samples) {
  TestInstance t("synth");
  t.probe->levels = {0.0f, 0.0f};
  ASSERT_TRUE(t.activate(48000.0));
  t.inst->rebuild_pending = true;
  rebuild_if_pending(*t.inst, true);
  Block b(1024, 0);
  for (int i = 0; i < 3; ++i) {
    b.run(t);
    EXPECT_NE(t.inst->processing->retiring[0].slot, nullptr) << i;
  }
  b.run(t);  // age 4096, silent 4096 > 4095
  EXPECT_EQ(t.inst->processing->retiring[0].slot, nullptr);
}

TEST(Process, ANoteOnNeverReachesARetiringInstrumentButItsNoteOffDoes) {
  TestInstance t("synth");
  t.probe->levels = {0.1f, 0.0f};
  ASSERT_TRUE(t.activate());
  t.inst->rebuild_pending = true;
  rebuild_if_pending(*t.inst, true);
  Block b(64, 0);
  b.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 0.8);
  b.events.note(CLAP_EVENT_NOTE_OFF, 1, 60, 0, 0.0);
  b.events.midi(2, 0xB0, 64, 127);  // sustain passes
  b.events.midi(3, 0xB0, 1, 127);   // modulation does not
  b.run(t);
  std::vector<uint8_t> old_device, new_device;
  for (const auto& [dev, e] : t.probe->events) (dev == 0 ? old_device : new_device).push_back(e.status);
  EXPECT_EQ(old_device, (std::vector<uint8_t>{0x80, 0xB0}));
  EXPECT_EQ(new_device, (std::vector<uint8_t>{0x90, 0x80, 0xB0, 0xB0}));
}

// An instrument evicted for a fifth fades out from where it is, over its fade, instead of stopping at
// once: a drag that rebuilds a drum kit every 40 ms cut its ringing hits with a click.
TEST(Process, FifthRebuildFadesTheOldestOutAndOfEqualAgesTheLaterEntry) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  Block zero(0, 0);
  // Five replacements taken over in zero-frame blocks: every retiring entry keeps age 0.
  for (int i = 0; i < 5; ++i) {
    t.inst->rebuild_pending = true;
    rebuild_if_pending(*t.inst, true);
    zero.run(t);
  }
  EXPECT_NE(t.inst->processing->retiring[kRetiringSlots].slot, nullptr) << "still fading";
  for (int i = 0; i < 3; ++i) {
    Block b(1000, 0);
    b.run(t);
  }
  EXPECT_EQ(t.inst->processing->retiring[kRetiringSlots].slot, nullptr) << "gone once faded";
  t.main_thread();
  EXPECT_EQ(t.probe->destroyed, std::vector<int>{3});  // entry 4 held device 3

  // With different ages the oldest goes: only the first device sounds, and its level leaves the output
  // by a fade's step per sample, not at once.
  TestInstance u("synth");
  u.probe->levels = {0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_TRUE(u.activate());
  float largest_step = 0.0f, last = 0.1f;
  for (int i = 0; i < 5 + 80; ++i) {
    if (i < 5) {
      u.inst->rebuild_pending = true;
      rebuild_if_pending(*u.inst, true);
    }
    Block b(32, 0);
    b.run(u);
    for (float v : b.out[0]) {
      largest_step = std::max(largest_step, std::fabs(v - last));
      last = v;
    }
  }
  EXPECT_LT(largest_step, 0.001f);
  EXPECT_EQ(last, 0.0f);
  u.main_thread();
  EXPECT_EQ(u.probe->destroyed, std::vector<int>{0});
}

// A drag rebuilds at most every 40 ms: an evicted instrument is gone by the next eviction, never cut
// part way through its fade. Every device sounds, so each rebuild steps the sum up as its new device
// comes in; only an eviction can step it down.
TEST(Process, EvictionsOfADragFadeOutWhole) {
  TestInstance t("synth");
  t.probe->levels.assign(16, 0.1f);
  ASSERT_TRUE(t.activate());
  float largest_drop = 0.0f, last = 0.1f;
  constexpr int kBlocksApart = 60;  // 40 ms of 32-frame blocks
  for (int i = 0; i < 9 * kBlocksApart; ++i) {
    if (i % kBlocksApart == 0) {
      t.inst->rebuild_pending = true;
      rebuild_if_pending(*t.inst, true);
    }
    Block b(32, 0);
    b.run(t);
    for (float v : b.out[0]) {
      largest_drop = std::max(largest_drop, last - v);
      last = v;
    }
  }
  EXPECT_LT(largest_drop, 0.001f);
  EXPECT_NEAR(last, 0.5f, 1e-5f) << "the running device and four retiring ones";
}

TEST(Process, OneChannelOutputGetsTheAverage) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  Block b(32, 1, 1);
  std::fill(b.in[0].begin(), b.in[0].end(), 1.0f);
  std::fill(b.in[1].begin(), b.in[1].end(), 0.5f);
  b.run(t);
  for (float v : b.out[0]) EXPECT_FLOAT_EQ(v, 0.75f);
}

TEST(Process, MissingOrBrokenInputPortsProcessSilence) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  {
    Block b(32, 0);
    b.run(t);
    for (float v : b.out[0]) EXPECT_EQ(v, 0.0f);
  }
  {
    Block b(32);
    std::fill(b.in[0].begin(), b.in[0].end(), 1.0f);
    b.in_ptrs[1] = nullptr;  // right channel missing
    b.run(t);
    for (float v : b.out[0]) EXPECT_EQ(v, 0.0f);
  }
  {
    Block b(32);
    std::fill(b.in[0].begin(), b.in[0].end(), 0.25f);
    b.inputs[0].channel_count = 1;  // mono input feeds both channels
    b.run(t);
    EXPECT_EQ(b.out[1][5], 0.25f);
  }
}

TEST(Process, NonFiniteAndDenormalSamplesNeverReachTheHost) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  t.probe->poison = {std::nanf(""),
                     std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(),
                     1e-40f,
                     -1e-39f,
                     0.5f};
  for (uint32_t ch : {1u, 2u}) {
    Block b(8, 1, ch);
    b.run(t);
    const std::vector<float> expect =
        ch == 2 ? std::vector<float>{0, 0, 0, 0, 0, 0.5f} : std::vector<float>{0, 0, 0, 0, 0, 0.5f};
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(b.out[0][i], expect[i]) << ch << " " << i;
  }
}

TEST(Process, InputReachesTheDeviceFiniteAndBounded) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t sc = t.param_index("sc_external");
  const float in[] = {1e30f,
                      std::nanf(""),
                      std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::max(),
                      65536.5f,
                      65535.0f,
                      -0.25f};
  const float seen[] = {65536.0f, 0.0f, 0.0f, 0.0f, -65536.0f, 65536.0f, 65535.0f, -0.25f};
  Block b(8, 2);
  for (auto& ch : b.in) std::copy(std::begin(in), std::end(in), ch.begin());
  b.events.param(0, t.inst->table->params[sc].id, 1.0);
  b.run(t);
  for (size_t i = 0; i < std::size(seen); ++i) {
    EXPECT_EQ(b.out[0][i], seen[i]) << i;  // the probe passes its input through
    EXPECT_EQ(b.out[1][i], seen[i]) << i;
  }
  ASSERT_TRUE(t.probe->calls.back().sidechain);
  EXPECT_EQ(t.probe->calls.back().first_sidechain, 65536.0f);
}

TEST(Process, ADeviceLeftNonFiniteStartsAfreshWithinABlock) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  t.probe->resets.clear();  // the one that starts it at its values
  t.probe->poison.assign(6, 0.5f);
  t.probe->poison[0] = std::nanf("");
  Block b(8);
  b.run(t);
  EXPECT_TRUE(t.probe->resets.empty()) << "one bad sample, then finite again";
  t.probe->poison.assign(8, std::numeric_limits<float>::infinity());
  b.run(t);
  EXPECT_EQ(t.probe->resets, std::vector<int>{0});
  for (float v : b.out[0]) EXPECT_EQ(v, 0.0f);
  t.probe->poison.clear();
  b.run(t);
  EXPECT_EQ(t.probe->resets, std::vector<int>{0});
}

// Left and right stay apart from the input port to each kind of output port, at a block with a vector
// body and a tail.
TEST(Process, EachSideReachesItsOwnOutputChannel) {
  enum class Port { Stereo, SharedBuffer, NullRight, NullLeft };
  struct Case {
    Port port;
    float first, second;  // what the Block's two channel buffers hold afterwards
  };
  constexpr float kUntouched = -99.0f;  // what a Block's outputs start with
  const Case cases[] = {
      {Port::Stereo, 0.25f, -0.5f},
      {Port::SharedBuffer, -0.5f, kUntouched},  // both channels write the first buffer, the right side last
      {Port::NullRight, 0.25f, kUntouched},
      {Port::NullLeft, kUntouched, -0.5f},
  };
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  for (const Case& c : cases) {
    Block b(37);
    std::fill(b.in[0].begin(), b.in[0].end(), 0.25f);
    std::fill(b.in[1].begin(), b.in[1].end(), -0.5f);
    if (c.port == Port::SharedBuffer) b.out_ptrs[1] = b.out_ptrs[0];
    if (c.port == Port::NullRight) b.out_ptrs[1] = nullptr;
    if (c.port == Port::NullLeft) b.out_ptrs[0] = nullptr;
    ASSERT_EQ(b.run(t), CLAP_PROCESS_CONTINUE);
    for (uint32_t i = 0; i < 37; ++i) {
      ASSERT_EQ(b.out[0][i], c.first) << static_cast<int>(c.port) << " frame " << i;
      ASSERT_EQ(b.out[1][i], c.second) << static_cast<int>(c.port) << " frame " << i;
    }
  }
}

TEST(Process, ExtraOutputChannelsAreZeroed) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  Block b(8, 1, 3);
  std::fill(b.in[0].begin(), b.in[0].end(), 0.3f);
  b.run(t);
  EXPECT_EQ(b.out[0][0], 0.3f);
  EXPECT_EQ(b.out[2][0], 0.0f);
}

TEST(Process, SidechainFollowsTheShellParameterAndTheVocoderGetsARoutedCarrier) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t sc = t.param_index("sc_external");
  Block off(16, 2);
  std::fill(off.in[2].begin(), off.in[2].end(), 0.7f);
  off.run(t);
  EXPECT_FALSE(t.probe->calls.back().sidechain);
  Block on(16, 2);
  std::fill(on.in[2].begin(), on.in[2].end(), 0.7f);
  on.events.param(0, t.inst->table->params[sc].id, 0.5);
  on.run(t);
  EXPECT_TRUE(t.probe->calls.back().sidechain);
  EXPECT_EQ(t.probe->calls.back().first_sidechain, 0.7f);
  Block one_port(16, 1);
  one_port.run(t);
  EXPECT_FALSE(t.probe->calls.back().sidechain);  // the host gave no second port

  TestInstance v("vocoder");
  ASSERT_TRUE(v.activate());
  Block carrier(16, 2);
  std::fill(carrier.in[2].begin(), carrier.in[2].end(), 0.2f);
  carrier.run(v);
  EXPECT_TRUE(v.probe->calls.back().sidechain);
  EXPECT_EQ(v.probe->calls.back().first_sidechain, 0.2f);
  // A carrier port without buffers is nothing routed: the vocoder falls back to its own synth.
  for (const int unrouted : {0, 1, 2}) {
    Block none(16, 2);
    if (unrouted == 0) none.inputs[1].data32 = nullptr;
    if (unrouted == 1) none.inputs[1].channel_count = 0;
    if (unrouted == 2) none.in_ptrs[3] = nullptr;
    none.run(v);
    EXPECT_FALSE(v.probe->calls.back().sidechain) << unrouted;
  }
}

TEST(Process, NoteEffectSendsItsEventsToTheHostAsMidi) {
  TestInstance t("fenwyr");
  ASSERT_TRUE(t.activate());
  Block b(2048, 0, 0);
  b.events.midi(5, 0xC3, 9, 0);  // program change: two bytes
  b.events.note(CLAP_EVENT_NOTE_ON, 1030, 64, 2, 0.5);
  b.run(t);
  const auto midi = b.out_events.of_type(CLAP_EVENT_MIDI);
  ASSERT_EQ(midi.size(), 2u);
  const auto* pc = reinterpret_cast<const clap_event_midi_t*>(midi[0]);
  EXPECT_EQ(pc->header.time, 5u);
  EXPECT_EQ(pc->header.size, 24u);
  EXPECT_EQ(pc->data[0], 0xC3);
  EXPECT_EQ(pc->data[2], 0);
  const auto* on = reinterpret_cast<const clap_event_midi_t*>(midi[1]);
  EXPECT_EQ(on->header.time, 1030u);  // offset within the second sub-block plus its start
  EXPECT_EQ(on->data[0], 0x92);
  EXPECT_EQ(on->data[1], 64);
  EXPECT_EQ(on->data[2], 64);  // 0.5 * 127 rounds to 64
  EXPECT_EQ(frames_of(*t.probe, 0), (std::vector<uint32_t>{1024, 1024}));
}

// A host whose audio thread goes on while its main thread is in a callback: blocks that each ask for the
// same pending work ask once, and the work asks again only once it was served and something new came.
TEST(Process, PendingMainThreadWorkIsAskedForOnceUntilServed) {
  TestInstance t("fenwyr", false);
  ASSERT_TRUE(t.activate());
  const ParamInfo& p = t.inst->table->params.front();
  auto changed_block = [&](int i) {
    Block b(64, 1, 2);
    b.events.param(0, p.id, (i % 2) ? p.max : p.min);
    b.run(t);
  };
  t.host.callbacks = 0;
  for (int i = 0; i < 6; ++i) changed_block(i);
  EXPECT_EQ(t.host.callbacks, 1) << "every block asked again for the set-up still waiting";
  t.host.callbacks = 0;
  t.main_thread();
  changed_block(6);  // takes the set-up handed over and asks for its return, and for a new set-up
  const int after_serving = t.host.callbacks;
  EXPECT_GE(after_serving, 1) << "new work after a served callback must ask again";
  for (int i = 7; i < 12; ++i) changed_block(i);
  EXPECT_EQ(t.host.callbacks, after_serving);
  t.deactivate();
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// A parameter fuzz as a validator runs it: random values into every parameter, a block, and then the
// main-thread callbacks the instance asked for. Each callback serves what is pending; it asks for another
// only when something new arrived, so the rounds end once the blocks bring nothing new.
TEST(Process, MainThreadCallbacksEndOnceNothingNewArrives) {
  for (const char* row : {"fenwyr", "compressor", "yorl", "kottel", "moravel"}) {
    SCOPED_TRACE(row);
    TestInstance t(row, false);
    ASSERT_TRUE(t.activate());
    uint32_t seed = 7;
    for (int round = 0; round < 20; ++round) {
      Block b(256, 1, 2);
      for (const ParamInfo& p : t.inst->table->params) {
        seed = seed * 1664525u + 1013904223u;
        b.events.param(0, p.id, p.min + (p.max - p.min) * (seed >> 8) / 16777216.0);
      }
      b.run(t);
      int asked_inside = 0;
      for (int served = 0; served < 8 && t.host.callbacks > 0; ++served) {
        t.host.callbacks = 0;
        t.main_thread();
        asked_inside += t.host.callbacks;
        Block quiet(256, 1, 2);
        quiet.run(t);  // the audio side takes what the callback handed over
      }
      EXPECT_LE(asked_inside, 1) << "round " << round;
    }
    // Nothing new: blocks and callbacks come to rest.
    for (int i = 0; i < 8; ++i) {
      Block quiet(256, 1, 2);
      quiet.run(t);
      t.host.callbacks = 0;
      t.main_thread();
    }
    Block quiet(256, 1, 2);
    quiet.run(t);
    t.host.callbacks = 0;
    t.main_thread();
    EXPECT_EQ(t.host.callbacks, 0);
    t.deactivate();
  }
}

}  // namespace
}  // namespace vq::test
