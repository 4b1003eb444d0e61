// The Wexl engine: note mapping, source loading and its cache, how cuts play (lengths, play modes,
// stutter, mono legato, stealing, pan), the pad picks the shell takes, the output chain's fixed points,
// and the audio path's allocations.
#include "engine/wexl/wexl_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/wexl/slice_list.h"
#include "engine/wexl/wexl_source.h"
#include "tests/engine/framework/alloc_count.h"
#include "tests/support/signals.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

using Overrides = std::vector<std::pair<const char*, double>>;

// A mono recording of `seconds` at `rate` holding `value` throughout (or a ramp when value < 0).
std::string write_recording(const TempDir& dir, const std::string& name, double seconds, double rate,
                            float value, int channels = 1) {
  const size_t n = static_cast<size_t>(seconds * rate);
  std::vector<std::vector<float>> ch(channels, std::vector<float>(n, value));
  if (channels == 2)
    for (float& x : ch[1]) x = -value;
  const std::string path = (dir.path() / name).string();
  EXPECT_FALSE(wav_write(path, ch, rate).has_value());
  return path;
}

Slice cut(double s, double e, std::optional<float> pitch = std::nullopt) {
  Slice x;
  x.s = s;
  x.e = e;
  x.pitch = pitch;
  return x;
}

std::string state_of(const std::string& path, std::vector<Slice> slices) {
  SliceList list;
  list.source = path;
  list.slices = std::move(slices);
  return write_slice_list(list);
}

// Effects off, unity level, centred: the output is the voices' sum after the level's glide.
Overrides quiet() { return {{"comp", 0.0}, {"level_db", 0.0}, {"width", 0.0}}; }

std::unique_ptr<WexlEngine> engine(const std::optional<std::string>& state, Overrides overrides = quiet(),
                                   bool offline = true) {
  auto e = std::make_unique<WexlEngine>();
  e->set_sample_rate(48000.0f, 1024);
  e->set_offline(offline);
  e->load_state(state);
  ParamMap p = builtin_default_params("wexl");
  for (const auto& [k, v] : overrides) p[k] = v;
  e->set_params(p);
  e->settle();  // as the shell builds a device
  return e;
}

struct Ev {
  size_t at;
  uint8_t status, d1, d2;
  bool pad = false;  // an editor's pad
};

struct Out {
  std::vector<float> l, r;
};

// Renders `frames` in blocks of `block`, events at absolute frames.
Out run(WexlEngine& e, size_t frames, std::vector<Ev> evs, uint32_t block = 512, double tempo = 120.0) {
  Out o{std::vector<float>(frames), std::vector<float>(frames)};
  std::vector<BlockEvent> local;
  for (size_t at = 0; at < frames; at += block) {
    const size_t n = std::min<size_t>(block, frames - at);
    local.clear();
    for (const Ev& x : evs)
      if (x.at >= at && x.at < at + n)
        local.push_back({static_cast<uint32_t>(x.at - at), x.status, x.d1, x.d2, 3, x.pad});
    ProcessContext ctx;
    ctx.events = local;
    ctx.tempo = tempo;
    e.process({o.l.data() + at, n}, {o.r.data() + at, n}, ctx);
  }
  return o;
}

// First and last frame whose magnitude is above `floor`, or -1.
std::pair<long, long> sounding(const std::vector<float>& x, float floor = 1e-7f) {
  long first = -1, last = -1;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > floor) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  return {first, last};
}

// Polls `done` every 10 ms for up to five seconds.
template <typename F>
bool within(F done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

class WexlEngineTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WexlEngineTest, FactoryBuildsTheEngineForBothSlicerKinds) {
  for (const char* kind : {"wexl", "orvane"}) {
    auto d = make_device(kind);
    ASSERT_NE(dynamic_cast<WexlEngine*>(d.get()), nullptr) << kind;
    EXPECT_FALSE(d->set_param(kWexlParams, 0.0)) << kind;
    EXPECT_EQ(d->latency(), 0u);
  }
}

TEST_F(WexlEngineTest, RowsStartAtTheCatalogDefaultsAndLandAlikeByIndexAndByMap) {
  const DeviceSpec* spec = builtin_spec("wexl");
  ASSERT_NE(spec, nullptr);
  WexlEngine fresh;
  for (size_t i = 0; i < kWexlParams; ++i) EXPECT_EQ(fresh.values()[i], spec->params[i].def) << i;
  const auto row = [spec](std::string_view name) {
    size_t i = 0;
    while (i < spec->params.size() && spec->params[i].name != name) ++i;
    return i;
  };
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double given;
    double lands;
  };
  const Case cases[] = {
      {"slice", 12.0, 12.0},    {"slice", 400.0, 47.0},       {"cutoff", 10.0, 40.0}, {"cutoff", nan, 8000.0},
      {"level_db", -1.5, -1.5}, {"delay_feedback", 2.0, 0.9}, {"width", -1.0, 0.0},   {"transpose", nan, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.given));
    const size_t index = row(c.name);
    ASSERT_LT(index, kWexlParams);
    WexlEngine by_map, by_index;
    ParamMap changed = builtin_default_params("wexl");
    changed[c.name] = c.given;
    by_map.set_params(changed);
    EXPECT_EQ(by_map.values()[index], c.lands);
    EXPECT_TRUE(by_index.set_param(index, c.given));
    EXPECT_EQ(by_index.values()[index], c.lands);
    EXPECT_EQ(by_index.selected_slice(), by_map.selected_slice());
  }
  WexlEngine bare;
  bare.set_params({{"slice", 3.0}});
  EXPECT_EQ(bare.selected_slice(), 3u);
  bare.set_params({});
  EXPECT_EQ(bare.values()[row("slice")], 0.0) << "a missing name reads as the default";
  EXPECT_EQ(bare.selected_slice(), 0u);
}

struct MapCase {
  const char* what;
  Overrides params;
  uint8_t note;
  bool maps;
  uint64_t slice;
  double semitones;
  bool pad;
};

TEST_F(WexlEngineTest, NotesMapToPadsAndKeysAsTheKeymapSays) {
  const std::string path = write_recording(dir, "map.wav", 1.0, 48000, 0.25f);
  // Slice 0 sung at 61.3, slice 1 at 55, slice 2 without pitch and tuned +1.
  std::vector<Slice> slices = {cut(0.0, 0.1, 61.3f), cut(0.1, 0.2, 55.0f), cut(0.2, 0.3)};
  slices[2].tune = 1.0f;
  const MapCase cases[] = {
      {"split: pad below split", {}, 37, true, 1, 0.0, true},
      {"split: pad under C2", {}, 35, false, 0, 0, false},
      {"split: pad past the slices", {}, 39, false, 0, 0, false},
      {"split: pad retuned to its nearest semitone", {}, 36, true, 0, 61.0 - 61.3, true},
      {"split: pad unshifted without lock", {{"pitch_lock", 0.0}}, 36, true, 0, 0.0, true},
      {"split: pad with transpose", {{"transpose", 2.0}}, 36, true, 0, 2.0 + 61.0 - 61.3, true},
      {"split: tuned pad", {}, 38, true, 2, 1.0, true},
      {"split: key plays at its own pitch", {}, 60, true, 0, 60.0 - 61.3, false},
      {"split: key from root without lock", {{"pitch_lock", 0.0}}, 64, true, 0, 4.0, false},
      {"split: a higher split makes 60 a pad", {{"split", 72.0}}, 60, false, 0, 0, false},
      {"slices: every key a pad", {{"keymap", 1.0}}, 37, true, 1, 0.0, true},
      {"slices: 60 is past the slices", {{"keymap", 1.0}}, 60, false, 0, 0, false},
      {"keys: low note plays the selected slice",
       {{"keymap", 2.0}, {"slice", 1.0}},
       36,
       true,
       1,
       36.0 - 55.0,
       false},
      {"keys: selected beyond the last slice",
       {{"keymap", 2.0}, {"slice", 30.0}, {"pitch_lock", 0.0}},
       60,
       true,
       2,
       0.0 + 1.0,
       false},
  };
  for (const MapCase& c : cases) {
    Overrides o = quiet();
    o.insert(o.end(), c.params.begin(), c.params.end());
    auto e = engine(state_of(path, slices), o);
    const auto t = e->note_target(c.note);
    ASSERT_EQ(t.has_value(), c.maps) << c.what;
    if (!t) continue;
    EXPECT_EQ(t->slice, c.slice) << c.what;
    EXPECT_NEAR(t->semitones, c.semitones, 1e-5) << c.what;
    EXPECT_EQ(t->pad, c.pad) << c.what;
  }
}

TEST_F(WexlEngineTest, WithoutASourceNotesMapToNothingAndTheEngineStaysSilent) {
  auto e = engine(state_of((dir.path() / "missing.wav").string(), {cut(0, 0.1)}));
  EXPECT_FALSE(e->has_source());
  EXPECT_FALSE(e->note_target(36).has_value());
  const Out o = run(*e, 2048, {{0, 0x90, 36, 127}});
  EXPECT_EQ(sounding(o.l).first, -1);
  EXPECT_EQ(e->tap()->slot(kWexlSlotSource), 0.0f);
  EXPECT_EQ(e->tap()->slot(kWexlSlotCount), 1.0f);
}

TEST_F(WexlEngineTest, SourceThreadHandsTheRecordingOverAndAMissingFileEndsLoading) {
  const std::string path = write_recording(dir, "thread.wav", 0.5, 44100, 0.25f);
  auto wait_loaded = [](WexlEngine& e) {
    for (int i = 0; i < 500 && e.tap()->slot(kWexlSlotLoading) != 0.0f; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  auto e = engine(state_of(path, {cut(0.0, 0.1)}), quiet(), false);
  wait_loaded(*e);
  EXPECT_EQ(e->tap()->slot(kWexlSlotLoading), 0.0f);
  EXPECT_FALSE(e->has_source());  // taken by the next block, not before
  const Out o = run(*e, 1024, {{0, 0x90, 36, 127}});
  EXPECT_TRUE(e->has_source());
  EXPECT_EQ(e->tap()->slot(kWexlSlotSource), 1.0f);
  EXPECT_GT(sounding(o.l).first, -1);
  // Waiting cuts were converted at the recording's own rate: 0.1 s at 44100 Hz.
  EXPECT_DOUBLE_EQ(e->slice(0).end, 4410.0);

  auto gone = engine(state_of((dir.path() / "gone.wav").string(), {cut(0.0, 0.1)}), quiet(), false);
  wait_loaded(*gone);
  EXPECT_EQ(gone->tap()->slot(kWexlSlotLoading), 0.0f);
  run(*gone, 512, {});
  EXPECT_EQ(gone->tap()->slot(kWexlSlotSource), 0.0f);
}

TEST_F(WexlEngineTest, ARecordingThatFailedPlaysOnceItsFileIsInPlace) {
  const std::string good = read_file(write_recording(dir, "good.wav", 0.5, 44100, 0.25f));
  std::string broken = good;
  broken.replace(0, 4, "XXXX");
  struct Case {
    const char* name;
    std::optional<std::string> first;  // what the file holds when the state loads; none: no file
    bool panel;  // mended in place, same size and write time: only the panel's decode of it tells
  };
  const Case cases[] = {{"missing", std::nullopt, false},
                        {"unreadable", std::string("not a recording"), false},
                        {"mended", broken, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / (std::string(c.name) + ".wav");
    if (c.first) write_file(path, *c.first);
    auto e = engine(state_of(path.string(), {cut(0.0, 0.1)}), quiet(), false);
    ASSERT_TRUE(within([&] { return e->tap()->slot(kWexlSlotLoading) == 0.0f; }));
    run(*e, 512, {});
    EXPECT_FALSE(e->has_source());

    // The drive is mounted again, the sync rewrote the file, or the panel decoded it.
    const std::filesystem::file_time_type written =
        c.first ? std::filesystem::last_write_time(path) : std::filesystem::file_time_type{};
    write_file(path, good);
    if (c.panel) {
      std::filesystem::last_write_time(path, written);
      ASSERT_TRUE(wexl_source_load(path.string()));
    }
    EXPECT_TRUE(within([&] {
      run(*e, 512, {});
      return e->has_source();
    }));
    EXPECT_EQ(e->tap()->slot(kWexlSlotSource), 1.0f);
    EXPECT_DOUBLE_EQ(e->slice(0).end, 4410.0);  // the waiting cut converted at the file's rate
    EXPECT_GT(sounding(run(*e, 1024, {{0, 0x90, 36, 127}}).l).first, -1);
    EXPECT_TRUE(within([&] { return e->tap()->slot(kWexlSlotLoading) == 0.0f; }));
  }

  // A device dropped while its file is still missing leaves no thread behind holding its Tap.
  auto e = engine(state_of((dir.path() / "never.wav").string(), {cut(0.0, 0.1)}), quiet(), false);
  const std::weak_ptr<Tap> tap = e->tap();
  e.reset();
  EXPECT_TRUE(within([&] { return tap.expired(); }));
}

TEST_F(WexlEngineTest, ARecordingCopiedWithAPausePlaysWholeOnceTheCopyEnds) {
  // A second of recording; the copy stops after a quarter of the file, long enough to be decoded.
  const std::string whole = read_file(write_recording(dir, "whole.wav", 1.0, 44100, 0.25f));
  const std::string first = whole.substr(0, whole.size() / 4);
  const std::vector<Slice> cuts = {cut(0.0, 0.1), cut(0.8, 0.9)};  // pads 36 (copied) and 37 (not yet)
  // By the cut's own level: the output's tail of another cut does not count.
  const auto pad_sounds = [](WexlEngine& e, uint8_t note) {
    const int level = kWexlSlotLevels + (note - 36);
    e.tap()->set_slot(level, 0.0f);
    run(e, 1024, {{0, 0x90, note, 127}, {1000, 0x80, note, 0}});
    return e.tap()->slot(level) > 0.0f;
  };
  const auto idle = [](WexlEngine& e) { return e.tap()->slot(kWexlSlotLoading) == 0.0f; };
  struct Case {
    const char* name;
    bool first_at_load;  // the quarter is there when the state loads; else the file is missing then
  };
  for (const Case c : {Case{"copied after the load", false}, Case{"a quarter there at the load", true}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / (std::string(c.name) + ".wav");
    if (c.first_at_load) write_file(path, first);
    const std::string state = state_of(path.string(), cuts);
    auto e = engine(state, quiet(), false);
    if (!c.first_at_load) {
      ASSERT_TRUE(within([&] { return idle(*e); }));
      write_file(path, first);
    }
    ASSERT_TRUE(within([&] {
      run(*e, 512, {});
      return e->has_source() && idle(*e);
    }));
    EXPECT_TRUE(pad_sounds(*e, 36));
    EXPECT_FALSE(pad_sounds(*e, 37));
    // A device rebuilt during the pause takes what is there from the cache at once.
    auto rebuilt = engine(state, quiet(), false);
    EXPECT_TRUE(pad_sounds(*rebuilt, 36));

    std::ofstream(path, std::ios::binary | std::ios::app) << whole.substr(first.size());
    for (WexlEngine* d : {e.get(), rebuilt.get()}) {
      EXPECT_TRUE(within([&] { return pad_sounds(*d, 37); }));
      EXPECT_TRUE(pad_sounds(*d, 36));
      EXPECT_TRUE(within([&] { return idle(*d); }));
    }
    // A device built afterwards finds the whole recording, not the quarter decoded before.
    EXPECT_TRUE(pad_sounds(*engine(state), 37));
  }

  // A file cut off for good plays as far as it goes, and its watch ends with the device.
  const std::filesystem::path path = dir.path() / "cut off.wav";
  write_file(path, first);
  auto e = engine(state_of(path.string(), cuts), quiet(), false);
  ASSERT_TRUE(within([&] {
    run(*e, 512, {});
    return e->has_source() && idle(*e);
  }));
  EXPECT_TRUE(pad_sounds(*e, 36));
  EXPECT_FALSE(pad_sounds(*e, 37));
  const std::weak_ptr<Tap> tap = e->tap();
  e.reset();
  EXPECT_TRUE(within([&] { return tap.expired(); }));
}

TEST_F(WexlEngineTest, APadPlayingPastTheCopiedPartFadesOutAndBackInAsTheRestArrives) {
  // Three seconds of a 440 Hz sine at 0.5, copied up to a quarter of the file; one cut over all of it.
  const double rate = 48000.0;
  std::vector<std::vector<float>> sine(1, std::vector<float>(static_cast<size_t>(3.0 * rate)));
  for (size_t i = 0; i < sine[0].size(); ++i)
    sine[0][i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
  float own_step = 0.0f;  // the sine's own largest step from one sample to the next
  for (size_t i = 1; i < sine[0].size(); ++i)
    own_step = std::max(own_step, std::fabs(sine[0][i] - sine[0][i - 1]));
  const std::filesystem::path source = dir.path() / "sine.wav";
  ASSERT_FALSE(wav_write(source.string(), sine, rate).has_value());
  const std::string whole = read_file(source);
  const std::string first = whole.substr(0, whole.size() / 4);

  struct Case {
    const char* name;
    bool reverse;  // played from the cut's end back, so that it starts past the copied part
    bool rest;     // the rest of the file arrives while the pad sounds
  };
  for (const Case c :
       {Case{"forward, the rest arrives", false, true}, Case{"reverse, the rest arrives", true, true},
        Case{"reverse into a file cut off for good", true, false}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / (std::string(c.name) + ".wav");
    write_file(path, first);
    Slice all = cut(0.0, 3.0);
    all.rev = c.reverse;
    auto e = engine(state_of(path.string(), {all}), quiet(), false);
    ASSERT_TRUE(within([&] {
      run(*e, 512, {});
      return e->has_source() && e->tap()->slot(kWexlSlotLoading) == 0.0f;
    }));
    // The data breaks off well away from a zero crossing: stopping dead there would click.
    const Result<WexlSourcePtr> part = wexl_source_load(path.string());
    ASSERT_TRUE(part && (*part)->cut_short);
    ASSERT_GT(std::fabs(sine[0][(*part)->pcm.frames - 1]), 0.25f);
    // The pad held in blocks at about the pace of the audio, the rest appended at 0.9 s, while the pad
    // is silent past the copied part; on until it has sounded again for 20 blocks (at most 2.9 s, inside
    // the cut).
    std::vector<float> out;
    bool silent = false;
    size_t back = 0;
    float last_peak = 0.0f;
    for (size_t b = 0; b < 270 && back < 20; ++b) {
      if (c.rest && b == 84)
        std::ofstream(path, std::ios::binary | std::ios::app) << whole.substr(first.size());
      const Out o = run(*e, 512, b == 0 ? std::vector<Ev>{{0, 0x90, 36, 127}} : std::vector<Ev>{});
      out.insert(out.end(), o.l.begin(), o.l.end());
      last_peak = 0.0f;
      for (float x : o.l) last_peak = std::max(last_peak, std::fabs(x));
      if (last_peak == 0.0f) {
        silent = true;
      } else if (silent) {
        ++back;
      }
      if (c.rest) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(silent);
    EXPECT_EQ(back, 20u);
    EXPECT_GT(last_peak, 0.4f);
    float worst = 0.0f;
    size_t at = 0;
    for (size_t i = 1; i < out.size(); ++i) {
      if (std::fabs(out[i] - out[i - 1]) > worst) {
        worst = std::fabs(out[i] - out[i - 1]);
        at = i;
      }
    }
    EXPECT_LE(worst, 1.25f * own_step) << "at " << at / rate << " s";
  }
}

TEST_F(WexlEngineTest, CacheReturnsTheSameRecordingAndKeepsTwelveUnused) {
  const std::string first = write_recording(dir, "c0.wav", 0.05, 48000, 0.1f);
  Result<WexlSourcePtr> a = wexl_source_load(first);
  ASSERT_TRUE(a) << a.error();
  Result<WexlSourcePtr> b = wexl_source_load(first);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->get(), b->get());

  // A rebuilt device finds the recording in load_state, without a thread.
  auto rebuilt = engine(state_of(first, {cut(0, 0.01)}), quiet(), false);
  EXPECT_TRUE(rebuilt->has_source());
  EXPECT_EQ(rebuilt->tap()->slot(kWexlSlotLoading), 0.0f);

  std::vector<WexlSourcePtr> held;
  for (int k = 1; k <= 13; ++k) {
    Result<WexlSourcePtr> s =
        wexl_source_load(write_recording(dir, "h" + std::to_string(k) + ".wav", 0.01, 48000, 0.1f));
    ASSERT_TRUE(s);
    held.push_back(*s);
  }
  EXPECT_GE(wexl_source_cache_size(), 13u);  // every one still in use
  held.clear();
  a = fail("");
  b = fail("");
  rebuilt.reset();
  Result<WexlSourcePtr> last = wexl_source_load(write_recording(dir, "last.wav", 0.01, 48000, 0.1f));
  ASSERT_TRUE(last);
  EXPECT_EQ(wexl_source_cache_size(), kWexlCacheKeep);
  EXPECT_EQ(wexl_source_cached(first), nullptr);  // the oldest unused went first
}

// Callers that ask for one recording at once (tracks on one take, a state loaded again, the editor)
// share one decoding: each decoded the file and the cache kept every copy.
TEST_F(WexlEngineTest, CallersAtOnceShareOneDecoding) {
  const std::string path = write_recording(dir, "shared.wav", 20.0, 48000, 0.1f);
  std::vector<WexlSourcePtr> got(6);
  std::vector<std::thread> callers;
  for (WexlSourcePtr& g : got) {
    callers.emplace_back([&g, &path] {
      Result<WexlSourcePtr> r = wexl_source_load(path);
      if (r) g = *r;
    });
  }
  for (std::thread& t : callers) t.join();
  for (const WexlSourcePtr& g : got) {
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g.get(), got[0].get());
  }
  // A file that is refused: every caller hears the refusal (the waiters took turns decoding it again).
  const std::string broken = (dir.path() / "broken.wav").string();
  test::write_file(broken, std::string(4 << 20, 'x'));
  std::vector<std::string> refused(6);
  callers.clear();
  for (std::string& r : refused) {
    callers.emplace_back([&r, &broken] {
      const Result<WexlSourcePtr> got = wexl_source_load(broken);
      r = got ? std::string("decoded") : got.error();
    });
  }
  for (std::thread& t : callers) t.join();
  for (const std::string& r : refused) {
    EXPECT_NE(r, "decoded");
    EXPECT_EQ(r, refused[0]);
  }
}

TEST_F(WexlEngineTest, OneshotPlaysTheWholeCutGateReleasesLoopRepeatsWhileHeld) {
  const std::string path = write_recording(dir, "modes.wav", 1.0, 48000, 0.25f);
  const std::string st = state_of(path, {cut(0.1, 0.2)});  // 4800 frames
  {
    Overrides o = quiet();
    o.push_back({"play", 1.0});
    auto e = engine(st, o);
    const Out out = run(*e, 12000, {{1000, 0x90, 36, 127}, {1200, 0x80, 36, 0}});
    const auto [first, last] = sounding(out.l);
    EXPECT_EQ(first, 1001);  // the edge ramp starts at 0
    EXPECT_NEAR(last - 1000, 4800, 2);
  }
  {
    auto e = engine(st);  // gate, 60 ms release
    const Out out = run(*e, 12000, {{1000, 0x90, 36, 127}, {1200, 0x80, 36, 0}});
    const long last = sounding(out.l, 1e-4f).second;
    EXPECT_GT(last, 1200 + 0.05 * 48000);  // the release, not a cut
    EXPECT_LT(last, 1200 + 0.09 * 48000);
    // 60 dB down after the release time.
    EXPECT_NEAR(out.l[1200 + 2880] / 0.25f, 0.001f, 0.0003f);
  }
  {
    Overrides o = quiet();
    o.push_back({"play", 2.0});
    auto e = engine(st, o);
    const Out out = run(*e, 30000, {{0, 0x90, 36, 127}, {12000, 0x80, 36, 0}});
    // Playing past the cut's length while held: it starts again (the ramp dips at the boundary).
    EXPECT_GT(std::fabs(out.l[4800 + 2400]), 0.1f);
    EXPECT_GT(std::fabs(out.l[9600 + 1200]), 0.1f);
    EXPECT_LT(sounding(out.l, 1e-4f).second, 12000 + 3000);
  }
}

// The output chain's values a host sends at the first frame (after an activation, or after a reset that
// follows use) play as loaded ones once the engine settles: a wet delay sent so played 7 dB loud, its
// mix gliding in over 100 ms.
TEST_F(WexlEngineTest, ChainValuesSentAtTheFirstFramePlayAsLoadedOnesOnceSettled) {
  const std::string path = write_recording(dir, "chain.wav", 1.0, 48000, -1.0f);
  const std::string st = state_of(path, {cut(0.0, 1.0)});
  const Overrides cases[] = {{{"delay", 1.0}}, {{"reverb", 1.0}}, {{"level_db", -24.0}}};
  for (const Overrides& changes : cases) {
    SCOPED_TRACE(changes[0].first);
    Overrides all = quiet();
    all.insert(all.end(), changes.begin(), changes.end());
    auto loaded = engine(st, all);
    loaded->settle();
    loaded->reset();
    const Out want = run(*loaded, 9600, {{0, 0x90, 36, 127}});
    ASSERT_GE(sounding(want.l, 1e-3f).first, 0);
    for (const bool after_use : {false, true}) {
      auto sent = engine(st);
      sent->settle();
      sent->reset();
      if (after_use) {
        (void)run(*sent, 4800, {{0, 0x90, 36, 127}});
        sent->reset();
      }
      ParamMap base, sent_values;
      for (const auto& [name, value] : quiet()) base[name] = value;
      for (const auto& [name, value] : changes) sent_values[name] = value;
      ASSERT_TRUE(send_and_settle(*sent, "wexl", base, sent_values));
      const Out got = run(*sent, 9600, {{0, 0x90, 36, 127}});
      EXPECT_EQ(got.l, want.l) << (after_use ? "after a reset" : "after the build");
      EXPECT_EQ(got.r, want.r) << (after_use ? "after a reset" : "after the build");
    }
  }
}

TEST_F(WexlEngineTest, CutWithTimesThatAreNotNumbersEndsAtOnce) {
  const std::string path = write_recording(dir, "nan.wav", 1.0, 48000, 0.25f);
  // Non-finite times are written as null; such a list reads back with times that are not numbers.
  std::vector<Slice> slices = {cut(std::nan(""), 0.1), cut(0.0, std::numeric_limits<double>::infinity())};
  auto e = engine(state_of(path, slices));
  ASSERT_EQ(e->slice_count(), 2u);
  run(*e, 1024, {{0, 0x90, 36, 127}, {0, 0x90, 37, 127}});
  for (size_t k = 0; k < kWexlVoices; ++k) EXPECT_EQ(e->voice(k).state, 0) << k;
  EXPECT_EQ(e->tap()->slot(kWexlSlotVoices), 0.0f);
}

TEST_F(WexlEngineTest, StutterRetriggersOnTheTempoGridWhileHeld) {
  const std::string path = write_recording(dir, "stut.wav", 2.0, 48000, 0.25f);
  Overrides o = quiet();
  o.push_back({"stutter", 2.0});  // 1/16 at 120 BPM: 6000 samples
  o.push_back({"play", 1.0});
  auto e = engine(state_of(path, {cut(0.0, 1.0)}), o);
  const Out out = run(*e, 20000, {{0, 0x90, 36, 127}, {15000, 0x80, 36, 0}});
  // The 4 ms dip falls to silence right at each retrigger, then the cut starts over.
  for (size_t at : {6000u, 12000u}) {
    EXPECT_LT(std::fabs(out.l[at - 1]), 0.01f) << at;
    EXPECT_GT(std::fabs(out.l[at - 400]), 0.1f) << at;
    EXPECT_GT(std::fabs(out.l[at + 200]), 0.1f) << at;
  }
  // Released at 15000 in oneshot: no more dips.
  EXPECT_GT(std::fabs(out.l[18000 - 1]), 0.1f);
}

// Stutter turned on under a sounding cut: its first restart dips as the later ones do. It cut the sound
// to silence in one sample (a step of the whole level).
TEST_F(WexlEngineTest, StutterTurnedOnWhileACutSoundsDipsBeforeItsFirstRestart) {
  const std::string path = write_recording(dir, "stut_on.wav", 2.0, 48000, 0.25f);
  Overrides o = quiet();
  o.push_back({"play", 1.0});
  auto e = engine(state_of(path, {cut(0.0, 1.5)}), o);
  Out out = run(*e, 4096, {{0, 0x90, 36, 127}});
  ParamMap p = builtin_default_params("wexl");
  for (const auto& [k, v] : o) p[k] = v;
  p["stutter"] = 2.0;
  e->set_params(p);
  const Out after = run(*e, 16384, {});
  out.l.insert(out.l.end(), after.l.begin(), after.l.end());
  float worst = 0.0f;
  for (size_t i = 2048; i < out.l.size(); ++i) worst = std::max(worst, std::fabs(out.l[i] - out.l[i - 1]));
  EXPECT_LT(worst, 0.01f);
  EXPECT_LT(std::fabs(out.l[4096 + 6000 - 1]), 0.01f) << "restarted a period after stutter came on";
}

TEST_F(WexlEngineTest, SameNoteTwiceFadesTheFirstAndSeventeenthStealsTheOldestReleased) {
  const std::string path = write_recording(dir, "poly.wav", 2.0, 48000, 0.1f);
  std::vector<Slice> many;
  for (int k = 0; k < 24; ++k) many.push_back(cut(0.0, 1.5));
  Overrides o = quiet();
  o.push_back({"keymap", 1.0});
  auto e = engine(state_of(path, many), o);
  run(*e, 1000, {{0, 0x90, 36, 100}, {500, 0x90, 36, 100}});
  int sounding_36 = 0;
  for (size_t k = 0; k < kWexlVoices; ++k) sounding_36 += e->voice(k).state != 0 && e->voice(k).note == 36;
  EXPECT_EQ(sounding_36, 1);  // the first faded out within 4 ms (192 samples)

  auto s = engine(state_of(path, many), o);
  std::vector<Ev> evs;
  for (uint8_t n = 0; n < 16; ++n)
    evs.push_back({static_cast<size_t>(n), 0x90, static_cast<uint8_t>(36 + n), 100});
  evs.push_back({20, 0x80, 40, 0});  // the fifth voice is released
  evs.push_back({30, 0x80, 39, 0});  // and the fourth, later
  evs.push_back({40, 0x90, 59, 100});
  run(*s, 64, evs);
  // The older of the released voices (note 39 started before 40) gives way.
  bool has39 = false, has59 = false;
  for (size_t k = 0; k < kWexlVoices; ++k) {
    has39 |= s->voice(k).state != 0 && s->voice(k).note == 39;
    has59 |= s->voice(k).state != 0 && s->voice(k).note == 59;
  }
  EXPECT_FALSE(has39);
  EXPECT_TRUE(has59);
  EXPECT_EQ(s->voice(3).note, 59);
}

TEST_F(WexlEngineTest, MonoKeysGlideWithoutRestartAndReturnToTheHeldKey) {
  const std::string path = write_recording(dir, "mono.wav", 2.0, 48000, 0.1f);
  Overrides o = quiet();
  o.push_back({"keymap", 2.0});
  o.push_back({"mono", 1.0});
  o.push_back({"pitch_lock", 0.0});
  auto e = engine(state_of(path, {cut(0.0, 1.5)}), o);
  run(*e, 2000, {{0, 0x90, 60, 100}, {1000, 0x90, 62, 100}});
  const WexlVoice& v = e->voice(0);
  EXPECT_EQ(v.note, 62);
  EXPECT_NEAR(v.step, std::exp2(2.0 / 12.0), 1e-9);
  EXPECT_NEAR(v.position, 1000 + 1000 * std::exp2(2.0 / 12.0), 1.0);  // played on, not restarted
  EXPECT_EQ(e->voice(1).state, 0);
  run(*e, 500, {{0, 0x80, 62, 0}});
  EXPECT_EQ(e->voice(0).note, 60);
  EXPECT_EQ(e->voice(0).state, 1);
  EXPECT_NEAR(e->voice(0).step, 1.0, 1e-9);
}

// Mono play falls back only to keys still down: not to one let go while mono was off, nor to a key
// pressed twice and let go once.
TEST_F(WexlEngineTest, MonoNeverFallsBackToAKeyLetGo) {
  const std::string path = write_recording(dir, "held.wav", 2.0, 48000, 0.1f);
  Overrides o = quiet();
  o.push_back({"keymap", 2.0});
  o.push_back({"play", 2.0});  // loop: a voice left held would sound for good
  ParamMap mono = builtin_default_params("wexl"), poly;
  for (const auto& [k, v] : o) mono[k] = v;
  mono["mono"] = 1.0;
  poly = mono;
  poly["mono"] = 0.0;
  const auto held = [](const WexlEngine& e) {
    int n = 0;
    for (size_t i = 0; i < kWexlVoices; ++i) n += e.voice(i).state == 1;
    return n;
  };

  auto e = engine(state_of(path, {cut(0.0, 1.5)}), o);
  e->set_params(mono);
  run(*e, 512, {{0, 0x90, 60, 100}});
  e->set_params(poly);
  run(*e, 512, {{0, 0x80, 60, 0}});
  e->set_params(mono);
  run(*e, 512, {{0, 0x90, 64, 100}, {100, 0x80, 64, 0}});
  EXPECT_EQ(held(*e), 0);

  auto twice = engine(state_of(path, {cut(0.0, 1.5)}), o);
  twice->set_params(mono);
  run(*twice, 512, {{0, 0x90, 60, 100}, {100, 0x90, 60, 100}, {200, 0x80, 60, 0}});
  EXPECT_EQ(held(*twice), 0);
}

// Mono in split mode (split 60, tuning lock off): an editor's pad for cut 25 on key 61 is held, a key is
// pressed and let go. The pad's key is no key to fall back to: as a key, 61 plays the cut a semitone
// above the root, not as its pad.
TEST_F(WexlEngineTest, MonoNeverFallsBackToAnEditorsPadAsAKey) {
  const std::string path = write_recording(dir, "pads.wav", 2.0, 48000, 0.1f);
  Overrides o = quiet();
  o.push_back({"mono", 1.0});
  o.push_back({"pitch_lock", 0.0});
  std::vector<Slice> cuts;
  for (int k = 0; k < 30; ++k) cuts.push_back(cut(0.05 * k, 0.05 * k + 0.05));
  auto e = engine(state_of(path, cuts), o);
  run(*e, 512, {{0, 0x90, 61, 100, true}});
  EXPECT_EQ(e->voice(0).slice, 25u);
  EXPECT_NEAR(e->voice(0).step, 1.0, 1e-9);  // as its pad: unshifted
  run(*e, 512, {{0, 0x90, 64, 100}, {100, 0x80, 64, 0}});
  EXPECT_NE(e->voice(0).state, 1);  // the key's release ends the sound
  for (size_t i = 1; i < kWexlVoices; ++i) EXPECT_EQ(e->voice(i).state, 0) << i;
}

// Mono pads: hold A, press B, let B go. B's position lies outside A's cut, so A's cut starts over: it
// sounds at once, and the change is no steeper than the recording plus the usual start and end ramps.
TEST_F(WexlEngineTest, MonoReturnToAHeldPadStartsItsCutAtOnceWithoutAStep) {
  constexpr double kRate = 48000.0, kHz = 110.0;
  constexpr float kAmp = 0.5f;
  std::vector<std::vector<float>> ch(1, std::vector<float>(4 * 48000));
  for (size_t i = 0; i < ch[0].size(); ++i)
    ch[0][i] = kAmp * static_cast<float>(std::sin(2.0 * std::numbers::pi * kHz * i / kRate));
  const std::string path = (dir.path() / "sine.wav").string();
  ASSERT_FALSE(wav_write(path, ch, kRate).has_value());
  const std::vector<Slice> cuts = {cut(0.5, 0.8), cut(1.2, 1.5), cut(2.0, 2.3), cut(3.1, 3.4)};
  Overrides o = quiet();
  o.push_back({"keymap", 1.0});
  o.push_back({"mono", 1.0});
  // The sine's own steepest step, plus both ramps' at its level (start 1.5 ms, end 4 ms).
  const double steepest =
      kAmp * (2.0 * std::numbers::pi * kHz / kRate + 1.0 / (0.0015 * kRate) + 1.0 / (0.004 * kRate));
  struct Case {
    uint8_t held, pressed;  // pads
  };
  // B after A (A's cut ends before B's position), B before A (A's cut starts after it), neighbours.
  for (const Case c : {Case{0, 3}, Case{3, 0}, Case{1, 2}}) {
    auto e = engine(state_of(path, cuts), o);
    const size_t release = 9655;
    const Out out = run(*e, 14000,
                        {{1000, 0x90, static_cast<uint8_t>(36 + c.held), 127},
                         {4800, 0x90, static_cast<uint8_t>(36 + c.pressed), 127},
                         {release, 0x80, static_cast<uint8_t>(36 + c.pressed), 0}});
    float step = 0.0f, after = 0.0f;
    for (size_t i = release - 48; i < release + 480; ++i)
      step = std::max(step, std::fabs(out.l[i + 1] - out.l[i]));
    for (size_t i = release + 96; i < release + 480; ++i) after = std::max(after, std::fabs(out.l[i]));
    EXPECT_LE(step, steepest) << int(c.held) << " held, " << int(c.pressed) << " let go";
    EXPECT_GT(after, 0.9f * kAmp) << "the held pad sounds 2 ms after the other is let go";
    int sounding = 0;
    for (size_t k = 0; k < kWexlVoices; ++k) {
      const WexlVoice& v = e->voice(k);
      if (v.state == 0) continue;
      ++sounding;
      EXPECT_EQ(v.slice, c.held);
      EXPECT_EQ(v.note, 36 + c.held);
    }
    EXPECT_EQ(sounding, 1) << "the cut let go has faded out";
  }
}

// A split-mode pad's pick goes to the shell once, as the `slice` row the engine then holds: the shell's
// next whole set keeps the pick, and the value `slice` held before (a panel's click on that cut) picks
// that cut again.
TEST_F(WexlEngineTest, APadsPickIsTakenOnceAsTheSliceRow) {
  const std::string path = write_recording(dir, "pick.wav", 1.0, 48000, 0.1f);
  const std::vector<Slice> cuts(4, cut(0.0, 0.1));
  const DeviceSpec* spec = builtin_spec("wexl");
  ASSERT_NE(spec, nullptr);
  uint64_t slice_row = 0;
  while (slice_row < spec->params.size() && spec->params[slice_row].name != "slice") ++slice_row;
  struct Case {
    double keymap;
    uint8_t note;
    std::optional<double> taken;
  };
  const Case cases[] = {
      {0.0, 37, 1.0},           // a pad in split mode
      {0.0, 38, std::nullopt},  // the cut `slice` names already
      {0.0, 60, std::nullopt},  // a key
      {1.0, 37, std::nullopt},  // slices mode: pads pick nothing
  };
  for (const Case& c : cases) {
    Overrides o = quiet();
    o.push_back({"keymap", c.keymap});
    o.push_back({"slice", 2.0});
    auto e = engine(state_of(path, cuts), o);
    run(*e, 64, {{17, 0x90, c.note, 100}});
    uint64_t row = 0;
    double value = 0.0;
    uint32_t frame = 0;
    ASSERT_EQ(e->take_own_change(row, value, frame), c.taken.has_value()) << int(c.note);
    EXPECT_FALSE(e->take_own_change(row, value, frame)) << "taken once";
    if (!c.taken) continue;
    EXPECT_EQ(row, slice_row);
    EXPECT_EQ(value, *c.taken);
    EXPECT_EQ(frame, 17u) << "the frame the pad struck at";
    EXPECT_EQ(e->values()[row], *c.taken);
    const std::vector<double> values(e->values().begin(), e->values().end());
    e->set_values(values);
    EXPECT_EQ(e->selected_slice(), 1u);
    e->set_param(row, 2.0);
    EXPECT_EQ(e->selected_slice(), 2u);
  }
}

// Pads struck in one call are each taken with their frame, oldest first: a host's lane kept only the
// last, and played the first pad's keys with the cut before it.
TEST_F(WexlEngineTest, EveryPadsPickInOneCallIsTaken) {
  const std::string path = write_recording(dir, "picks.wav", 1.0, 48000, 0.1f);
  const std::vector<Slice> cuts(4, cut(0.0, 0.1));
  Overrides o = quiet();
  o.push_back({"keymap", 0.0});
  o.push_back({"slice", 2.0});
  auto e = engine(state_of(path, cuts), o);
  // The cut `slice` holds picks nothing; the same cut twice is one change.
  run(*e, 64,
      {{3, 0x90, 38, 100},
       {5, 0x90, 36, 100},
       {20, 0x90, 60, 100},
       {40, 0x90, 37, 100},
       {41, 0x90, 37, 100}});
  std::vector<std::pair<double, uint32_t>> taken;
  uint64_t row = 0;
  double value = 0.0;
  uint32_t frame = 0;
  while (e->take_own_change(row, value, frame)) taken.emplace_back(value, frame);
  const std::vector<std::pair<double, uint32_t>> expected = {{0.0, 5u}, {1.0, 40u}};
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(e->selected_slice(), 1u);
  run(*e, 64, {});
  EXPECT_FALSE(e->take_own_change(row, value, frame)) << "taken once";
}

TEST_F(WexlEngineTest, ReverseFlagsCancelAndPadsSelectInSplitMode) {
  const std::string path = write_recording(dir, "rev.wav", 1.0, 48000, 0.1f);
  std::vector<Slice> slices = {cut(0.0, 0.1), cut(0.2, 0.3)};
  slices[1].rev = true;
  Overrides o = quiet();
  o.push_back({"reverse", 1.0});
  auto e = engine(state_of(path, slices), o);
  run(*e, 100, {{0, 0x90, 37, 100}});
  EXPECT_EQ(e->selected_slice(), 1u);
  EXPECT_NEAR(e->voice(0).position, 0.2 * 48000 + 100, 1e-6);  // forward from the start
  run(*e, 100, {{0, 0x90, 36, 100}});
  EXPECT_NEAR(e->voice(1).position, 0.1 * 48000 - 1 - 100, 1e-6);  // backward from the end
  EXPECT_EQ(e->tap()->slot(kWexlSlotLastSlice), 0.0f);
}

TEST_F(WexlEngineTest, VelocityDepthAndWidthSetLevelAndPan) {
  const std::string path = write_recording(dir, "vel.wav", 1.0, 48000, 0.1f);
  std::vector<Slice> slices(30, cut(0.0, 0.5));
  struct Case {
    double depth, width;
    uint8_t note, velocity;
    float level, gl, gr;
  };
  const double sp = 0.3 + 0.7 * (63 % 7) / 6.0;  // 0.3, right of centre
  const float gl63 = static_cast<float>(std::sqrt(2.0) * std::cos((sp + 1) * M_PI / 4));
  const float gr63 = static_cast<float>(std::sqrt(2.0) * std::sin((sp + 1) * M_PI / 4));
  const Case cases[] = {
      {0.0, 0.0, 50, 10, 1.0f, 1.0f, 1.0f},
      {1.0, 0.0, 50, 64, static_cast<float>(std::pow(64.0 / 127.0, 1.5)), 1.0f, 1.0f},
      {0.6, 1.0, 62, 127, 1.0f, static_cast<float>(std::sqrt(2.0)), 0.0f},
      {0.6, 1.0, 63, 127, 1.0f, gl63, gr63},
  };
  for (const Case& c : cases) {
    Overrides o = quiet();
    o.push_back({"keymap", 1.0});
    o.push_back({"velocity", c.depth});
    o.push_back({"width", c.width});
    auto e = engine(state_of(path, slices), o);
    run(*e, 16, {{0, 0x90, c.note, c.velocity}});
    EXPECT_NEAR(e->voice(0).level, c.level, 1e-4) << int(c.note);
    EXPECT_NEAR(e->voice(0).gain_l, c.gl, 1e-5) << int(c.note);
    EXPECT_NEAR(e->voice(0).gain_r, c.gr, 1e-5) << int(c.note);
  }
}

TEST_F(WexlEngineTest, AllSoundOffSilencesWithinFourMilliseconds) {
  const std::string path = write_recording(dir, "cc.wav", 2.0, 48000, 0.25f);
  Overrides o = quiet();
  o.push_back({"release_ms", 3000.0});
  auto e = engine(state_of(path, {cut(0.0, 1.5), cut(0.0, 1.5)}), o);
  const Out out = run(*e, 6000, {{0, 0x90, 36, 127}, {0, 0x90, 37, 127}, {2000, 0xB0, 120, 0}});
  EXPECT_GT(std::fabs(out.l[1990]), 0.1f);
  EXPECT_LE(sounding(out.l).second, 2000 + 193);
  auto n = engine(state_of(path, {cut(0.0, 1.5)}), o);
  const Out slow = run(*n, 6000, {{0, 0x90, 36, 127}, {2000, 0xB0, 123, 0}});
  EXPECT_GT(std::fabs(slow.l[5000]), 0.05f);  // all notes off lets the 3 s release run
}

TEST_F(WexlEngineTest, StereoRecordingPlaysBothChannelsAndTheTapReportsLevelsAndPlayhead) {
  const std::string path = write_recording(dir, "st.wav", 1.0, 48000, 0.25f, 2);
  std::vector<Slice> slices(46, cut(0.0, 0.5));
  Overrides o = quiet();
  o.push_back({"keymap", 1.0});
  auto e = engine(state_of(path, slices), o);
  const Out out = run(*e, 4800, {{0, 0x90, 36 + 3, 127}, {0, 0x90, 36 + 45, 127}});
  EXPECT_GT(out.l[4000], 0.1f);
  EXPECT_LT(out.r[4000], -0.1f);
  EXPECT_GT(e->tap()->slot(kWexlSlotLevels + 3), 0.2f);
  EXPECT_NEAR(e->tap()->slot(kWexlSlotPlayhead), 0.1f, 1e-3f);
  EXPECT_EQ(e->tap()->slot(kWexlSlotVoices), 2.0f);
}

TEST_F(WexlEngineTest, OutputChainFixedPoints) {
  struct Case {
    const char* what;
    Overrides extra;
    float value;    // recording level
    float gain_db;  // the cut's own gain
    float expect;   // steady output
    float tol;
  };
  const Case cases[] = {
      {"drive 1: small signals gain 15 / 3.2", {{"drive", 1.0}}, 0.001f, 0.0f, 0.001f * 15.0f / 3.2f, 2e-5f},
      {"soft clip of 2.0", {}, 1.0f, 6.0206f, 0.99999f, 2e-5f},
      {"level -6 dB", {{"level_db", -6.0}}, 0.5f, 0.0f, 0.5f * 0.5011872f, 1e-4f},
      {"crush 1 holds steps of 1/8", {{"crush", 1.0}}, 0.3f, 0.0f, 0.25f, 1e-5f},
  };
  for (const Case& c : cases) {
    const std::string p =
        write_recording(dir, std::string("chain") + std::to_string(c.value) + ".wav", 1.0, 48000, c.value);
    Overrides o = quiet();
    o.insert(o.end(), c.extra.begin(), c.extra.end());
    o.push_back({"velocity", 0.0});
    Slice one = cut(0.0, 0.9);
    one.gain_db = c.gain_db;
    auto e = engine(state_of(p, {one}), o);
    const Out out = run(*e, 20000, {{0, 0x90, 36, 127}});
    EXPECT_NEAR(out.l[19000], c.expect, c.tol) << c.what;
  }
}

// A bounce right after loading: the level holds from the first note, not after a glide from -3 dB (at
// -36 dB the first 50 ms were 25 dB too loud).
TEST_F(WexlEngineTest, TheLevelHoldsFromTheFirstSample) {
  const std::string p = write_recording(dir, "level.wav", 1.0, 48000, 0.5f);
  for (const double level : {-36.0, 6.0}) {
    Overrides o = quiet();
    o.push_back({"velocity", 0.0});
    o.push_back({"level_db", level});
    auto e = engine(state_of(p, {cut(0.0, 0.9)}), o);
    const Out out = run(*e, 20000, {{0, 0x90, 36, 127}});
    EXPECT_NEAR(out.l[480], out.l[19000], 1e-4f * std::fabs(out.l[19000])) << level;
  }
}

TEST_F(WexlEngineTest, LowPassAtItsCutoffIsThreeDecibelsDown) {
  // A sine at the cutoff through the fixed low-pass (k = 1.62 at resonance 0.2) sits at 1/k of the input.
  const double rate = 48000, f = 2000;
  const size_t n = 48000;
  std::vector<std::vector<float>> ch(1, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) ch[0][i] = static_cast<float>(0.25 * std::sin(2 * M_PI * f * i / rate));
  const std::string p = (dir.path() / "sine.wav").string();
  ASSERT_FALSE(wav_write(p, ch, rate).has_value());
  Overrides o = quiet();
  o.push_back({"velocity", 0.0});
  auto measure = [&](Overrides extra) {
    Overrides all = o;
    all.insert(all.end(), extra.begin(), extra.end());
    auto e = engine(state_of(p, {cut(0.0, 0.9)}), all);
    const Out out = run(*e, 30000, {{0, 0x90, 36, 127}});
    float peak = 0;
    for (size_t i = 20000; i < 30000; ++i) peak = std::max(peak, std::fabs(out.l[i]));
    return peak;
  };
  const float dry = measure({});
  const float wet = measure({{"filter", 1.0}, {"cutoff", f}});
  EXPECT_NEAR(wet / dry, 1.0 / 1.62, 0.01);
}

TEST_F(WexlEngineTest, ProcessingAllocatesNothing) {
  const std::string path = write_recording(dir, "alloc.wav", 2.0, 48000, 0.25f);
  std::vector<Slice> slices(20, cut(0.0, 1.0));
  Overrides o = {{"delay", 0.5}, {"reverb", 0.5}, {"squash", 0.5},  {"filter", 1.0}, {"wobble", 0.5},
                 {"crush", 0.3}, {"drive", 0.3},  {"stutter", 2.0}, {"mono", 0.0}};
  auto e = engine(state_of(path, slices), o);
  run(*e, 4096, {{0, 0x90, 36, 127}});  // warm
  ParamMap p = builtin_default_params("wexl");
  for (const auto& [k, v] : o) p[k] = v;
  p["squash"] = 0.7;
  p["reverb_size"] = 0.2;
  std::vector<float> l(1024), r(1024);
  std::vector<BlockEvent> evs;
  for (uint8_t k = 0; k < 20; ++k)
    evs.push_back({static_cast<uint32_t>(k * 40), 0x90, static_cast<uint8_t>(36 + k), 100});
  AllocationScope scope;
  e->set_params(p);
  for (int b = 0; b < 20; ++b) {
    ProcessContext ctx;
    if (b == 0) ctx.events = evs;
    ctx.playing = true;
    ctx.position = static_cast<uint64_t>(b) * 1024;
    e->process(l, r, ctx);
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// A cut played at a fractional step reads the recording as the shared Catmull-Rom reader does, in both
// channels, across scale blocks of different loudness, backwards, and as silence past the data.
TEST_F(WexlEngineTest, CutsPlayTheRecordingAsTheSampleReaderReadsIt) {
  constexpr double kRate = 44100.0;
  std::vector<std::vector<float>> ch(2, std::vector<float>(44100));
  for (size_t i = 0; i < ch[0].size(); ++i) {
    const float loud = 0.05f + 0.5f * static_cast<float>((i / 256) % 7) / 7.0f;  // a new scale per block
    ch[0][i] = loud * std::sin(0.031f * static_cast<float>(i));
    ch[1][i] = -0.7f * loud * std::sin(0.017f * static_cast<float>(i) + 1.0f);
  }
  const std::string path = (dir.path() / "blocks.wav").string();
  ASSERT_FALSE(wav_write(path, ch, kRate).has_value());
  const auto source = wexl_source_load(path);
  ASSERT_TRUE(source);
  const Pcm& pcm = (*source)->pcm;
  struct Case {
    double s, e;
    bool rev;
  };
  const Case cases[] = {{0.1, 0.7, false}, {0.2, 0.8, true}, {0.75, 1.4, false}};  // the last runs past 1 s
  for (const Case& c : cases) {
    Slice x = cut(c.s, c.e);
    x.rev = c.rev;
    x.tune = 0.3f;
    auto e = engine(state_of(path, {x}), {{"comp", 0.0}, {"width", 0.0}, {"keymap", 1.0}, {"play", 1.0}});
    const Out out = run(*e, 20000, {{0, 0x90, 36, 127}});
    const double step = e->voice(0).step;
    double pos = c.rev ? e->slice(0).end - 1.0 : e->slice(0).start;
    // Unity voice level and pan; the output level stays at its -3 dB default.
    const float level = static_cast<float>(std::pow(10.0, -3.0 / 20.0));
    size_t checked = 0;
    for (size_t n = 0; n < out.l.size(); ++n, pos += c.rev ? -step : step) {
      if (n < 100) continue;  // past the start ramp
      ASSERT_NEAR(out.l[n], pcm_sample_at(pcm, 0, pos) * level, 2e-6f) << n << " at " << pos;
      ASSERT_NEAR(out.r[n], pcm_sample_at(pcm, 1, pos) * level, 2e-6f) << n << " at " << pos;
      ++checked;
    }
    EXPECT_EQ(checked, 19900u);
  }
}

}  // namespace
}  // namespace vq::test
