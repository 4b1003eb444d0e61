// The Gravik device: state loading and the rig change, the fade, mono detection and the audio thread's
// heap use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "engine/factory.h"
#include "engine/gravik/gravik_device.h"
#include "engine/gravik/nam.h"
#include "engine/gravik/pedals.h"
#include "engine/gravik/rig_doc.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::gravik {
namespace {

using test::Stereo;

std::unique_ptr<Device> device_at(float rate) {
  std::unique_ptr<Device> d = make_device("gravik");
  d->set_sample_rate(rate, 512);
  d->set_params(builtin_default_params("gravik"));
  return d;
}

Stereo guitar_tone(size_t frames) {
  Stereo s = test::stereo_sine({.rate = 48000, .hz = 196, .amp = 0.3, .frames = frames});
  for (size_t i = 0; i < frames; ++i) s.r[i] *= 0.9f;  // stereo, so both channels run
  return s;
}

// The shell builds a new device per state change and loads the state before the first block: that
// block must already play the loaded rig, the same as a device that read the rig before its rate.
TEST(GravikDevice, StateLoadedBeforeTheFirstBlockPlaysAtOnce) {
  const std::string clean = rig_write(starting_rig(0, "clean"));
  std::unique_ptr<Device> after_rate = device_at(48000.0f);
  after_rate->load_state(clean);
  std::unique_ptr<Device> before_rate = make_device("gravik");
  before_rate->load_state(clean);
  before_rate->set_sample_rate(48000.0f, 512);
  before_rate->set_params(builtin_default_params("gravik"));
  std::unique_ptr<Device> crunch = device_at(48000.0f);

  Stereo a = guitar_tone(4096), b = a, c = a;
  test::run(*after_rate, a, {.block = 512});
  test::run(*before_rate, b, {.block = 512});
  test::run(*crunch, c, {.block = 512});
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
  EXPECT_GT(test::rms(a.l, 0, 512), 1e-3);  // no faded-out first block
  EXPECT_NE(a.l, c.l);                      // and not the crunch rig either
}

// Amp values a host sends at the first frame after its reset play as loaded ones once the device
// settles: the level sent at -24 dB played 23 dB loud in the first 10 ms, gliding down from the old one.
TEST(GravikDevice, ValuesSentAfterAResetPlayAsLoadedOnesOnceSettled) {
  const ParamMap cases[] = {{{"level_db", -24.0}}, {{"input_db", -24.0}}, {{"gain", -24.0}}, {{"mid", 12.0}}};
  const Stereo in = guitar_tone(4800);
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(test::described(changes));
    for (const bool after_use : {false, true}) {
      Stereo loaded, sent;
      ASSERT_TRUE(test::loaded_and_sent("gravik", {}, changes, in, loaded, sent, after_use));
      EXPECT_EQ(sent.l, loaded.l) << after_use;
      EXPECT_EQ(sent.r, loaded.r) << after_use;
    }
  }
}

TEST(GravikDevice, RigChangeWhilePlayingFadesOutInstallsAndFadesIn) {
  std::unique_ptr<Device> d = device_at(48000.0f);
  Stereo warm = guitar_tone(4096);
  test::run(*d, warm, {.block = 512});
  d->load_state(rig_write(starting_rig(0, "high_gain")));

  Stereo s = guitar_tone(2048);
  {
    AllocationProbe probe;  // the fade, the install and the new rig: no heap use on the audio side
    test::run(*d, s, {.block = 512});
    if (alloc_counting_available()) {
      EXPECT_EQ(probe.allocations(), 0u);
      EXPECT_EQ(probe.frees(), 0u);
    }
  }
  // 288 samples of fade-out at 48 kHz, silence to the end of the first block, then the new rig.
  EXPECT_GT(test::peak(std::span<const float>(s.l).subspan(0, 200)), 1e-3f);
  EXPECT_EQ(test::peak(std::span<const float>(s.l).subspan(288, 512 - 288)), 0.0f);
  EXPECT_GT(test::rms(s.l, 1024, 2048), 1e-3);
  // A freshly built high-gain device plays the same once both have faded in.
  std::unique_ptr<Device> fresh = make_device("gravik");
  fresh->load_state(rig_write(starting_rig(0, "high_gain")));
  fresh->set_sample_rate(48000.0f, 512);
  fresh->set_params(builtin_default_params("gravik"));
  Stereo f = guitar_tone(2048);
  test::run(*fresh, f, {.block = 512});
  EXPECT_GT(test::rms(f.l, 1024, 2048), 1e-3);
  EXPECT_NEAR(test::rms(s.l, 1024, 2048), test::rms(f.l, 1024, 2048), 0.1 * test::rms(f.l, 1024, 2048));
}

// A capture at another rate runs over blocks at its own rate: playing it, a rig change to another
// capture at that rate (its scratch installed with it) and blocks of every length up to the largest
// touch no heap on the audio side, and the new rig sounds once faded in.
TEST(GravikDevice, CaptureAtAnotherRatePlaysWithoutHeapUse) {
  const Result<Capture> cap = nam_file_read(
      std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik/wavenet_44k.nam", "wavenet_44k.nam");
  ASSERT_TRUE(cap) << cap.error();
  Rig first = starting_rig(0, "crunch"), second = starting_rig(1, "driven");
  first.nam = *cap;
  second.nam = *cap;
  std::unique_ptr<Device> d = make_device("gravik");
  d->load_state(rig_write(first));
  d->set_sample_rate(48000.0f, 512);
  d->set_params(builtin_default_params("gravik"));
  Stereo warm = guitar_tone(4096);
  test::run(*d, warm, {.block = 512});
  d->load_state(rig_write(second));
  Stereo s = guitar_tone(6144);
  const size_t sizes[] = {512, 1, 37, 511};
  {
    AllocationProbe probe;
    test::run(*d, s, {.sizes = sizes});
    if (alloc_counting_available()) {
      EXPECT_EQ(probe.allocations(), 0u);
      EXPECT_EQ(probe.frees(), 0u);
    }
  }
  EXPECT_GT(test::rms(s.l, 4096, 6144), 1e-3);
  EXPECT_GT(test::rms(s.r, 4096, 6144), 1e-3);
}

TEST(GravikDevice, KnobChangesInTheRigUpdateInPlace) {
  Rig rig = starting_rig(0, "edge");
  std::unique_ptr<Device> d = device_at(48000.0f);
  d->load_state(rig_write(rig));
  Stereo warm = guitar_tone(2048);
  test::run(*d, warm, {.block = 512});
  rig.gain_db += 3.0;
  rig.name = "Louder";
  d->load_state(rig_write(rig));  // same cabinet, chain, voicing: no rebuild, so no fade
  Stereo s = guitar_tone(512);
  test::run(*d, s, {.block = 512});
  EXPECT_GT(test::peak(std::span<const float>(s.l).subspan(288, 512 - 288)), 1e-3f);
}

// An amp knob moved while playing glides alike at every block size: a long block stepped its tone stack
// once.
TEST(GravikDevice, AnAmpKnobMovedWhilePlayingGlidesAtEveryBlockSize) {
  constexpr size_t kFrames = 48000, kSpan = 4800;
  for (const char* knob : {"treble", "presence"}) {
    for (size_t block : {64, 1024}) {
      const auto with = [&](double v) {
        ParamMap m = builtin_default_params("gravik");
        m[knob] = v;
        return m;
      };
      std::unique_ptr<Device> moved = device_at(48000.0f), fresh = device_at(48000.0f);
      moved->set_params(with(-12.0));
      fresh->set_params(with(12.0));
      const size_t at = 24000 / block * block;
      Stereo a = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.1, .frames = kFrames}), b = a;
      test::run(*moved, a, {.block = block}, [&](size_t end) {
        if (end == at) moved->set_params(with(12.0));
      });
      test::run(*fresh, b, {.block = block});
      const float steady = std::max(test::max_second_difference(a.l, at - kSpan, at),
                                    test::max_second_difference(b.l, at, at + kSpan));
      SCOPED_TRACE(testing::Message() << knob << " in blocks of " << block);
      EXPECT_LT(test::max_second_difference(a.l, at, at + kSpan) / steady, 2.0);
    }
  }
}

// The edge rig with one pedal in its list, on or off.
Rig rig_with_pedal(const char* kind, const ParamMap& values, bool on) {
  Rig rig = starting_rig(0, "edge");
  Slot s;
  s.id = 1;
  s.kind = kind;
  s.on = on;
  for (const auto& [k, v] : values) s.values[k] = v;
  (pedal_kind(kind)->rack ? rig.chain.post : rig.chain.pre).push_back(s);
  return rig;
}

std::unique_ptr<Device> device_playing(const Rig& rig, uint32_t max_block) {
  std::unique_ptr<Device> d = make_device("gravik");
  d->set_sample_rate(48000.0f, max_block);
  d->load_state(rig_write(rig));
  d->set_params(builtin_default_params("gravik"));
  return d;
}

// A pedal switched on or off on a playing rig, by the update the editor sends, fades in or out whatever
// the block size: the largest second difference in the 100 ms after the switch stays near the larger of
// the steady one before and that of a rig built with the pedal switched so, and 0.4 s on the rig plays
// as that one does, or for a sweeping pedal (whose sweep starts where it is switched on) differs from
// the unswitched rig as much as that one does.
TEST(GravikDevice, APedalSwitchedWhilePlayingFadesAtEveryBlockSize) {
  struct Case {
    const char* kind;
    ParamMap values;
    bool to;
    bool sweeps = false;
  };
  const Case cases[] = {{"graphic_eq", {{"high", 6.0}}, true},
                        {"graphic_eq", {{"high", 6.0}}, false},
                        {"echo", {{"time", 100.0}, {"mix", 50.0}}, true},
                        {"echo", {{"time", 100.0}, {"mix", 50.0}}, false},
                        {"hall", {{"decay", 0.5}, {"mix", 40.0}}, true},
                        {"hall", {{"decay", 0.5}, {"mix", 40.0}}, false},
                        {"overdrive", {}, true},
                        {"overdrive", {}, false},
                        {"fuzz", {}, true},
                        {"chorus", {{"depth", 100.0}}, true, true},
                        {"flanger", {}, true, true}};
  constexpr size_t kFrames = 48000, kSpan = 4800;
  for (const Case& c : cases) {
    const Rig from = rig_with_pedal(c.kind, c.values, !c.to), to = rig_with_pedal(c.kind, c.values, c.to);
    for (size_t block : {1, 64, 1024}) {
      SCOPED_TRACE(testing::Message() << c.kind << (c.to ? " on" : " off") << " in blocks of " << block);
      const std::unique_ptr<Message> update = gravik_update_message(rig_write(from), rig_write(to));
      ASSERT_NE(update, nullptr);
      const size_t at = 24000 / block * block;
      std::unique_ptr<Device> moved = device_playing(from, 1024), fresh = device_playing(to, 1024),
                              kept = device_playing(from, 1024);
      Stereo a = guitar_tone(kFrames), b = a, u = a;
      test::run(*moved, a, {.block = block}, [&](size_t end) {
        if (end == at) {
          EXPECT_TRUE(moved->handle_message(*update));
        }
      });
      test::run(*fresh, b, {.block = block});
      test::run(*kept, u, {.block = block});
      const float steady = std::max(test::max_second_difference(a.l, at - kSpan, at),
                                    test::max_second_difference(b.l, at, at + kSpan));
      EXPECT_LT(test::max_second_difference(a.l, at, at + kSpan) / std::max(steady, 1e-12f), 2.0);
      double switched_fresh = 0.0, switched_kept = 0.0, fresh_kept = 0.0;
      for (size_t i = kFrames - kSpan; i < kFrames; ++i) {
        switched_fresh += (a.l[i] - b.l[i]) * (a.l[i] - b.l[i]);
        switched_kept += (a.l[i] - u.l[i]) * (a.l[i] - u.l[i]);
        fresh_kept += (b.l[i] - u.l[i]) * (b.l[i] - u.l[i]);
      }
      if (c.sweeps) {
        EXPECT_GT(switched_kept, 0.25 * fresh_kept);
      } else {
        EXPECT_LT(switched_fresh, 0.05 * fresh_kept);
      }
    }
  }
}

// A pedal switched off plays on through its fade-out and stops; switched on again it starts empty, as
// in a rig built anew: a phrase, the pedal off during its tail, a second of silence, the pedal on, and
// silence plays. The pedal kept what it held, and an echo's repeats came back at -18.5 dBFS. The
// switches touch no heap.
TEST(GravikDevice, APedalSwitchedOnAfterItsFadeOutStartsEmpty) {
  const std::pair<const char*, ParamMap> cases[] = {
      {"echo", {{"time", 380.0}, {"feedback", 90.0}, {"mix", 100.0}}},
      {"hall", {{"decay", 10.0}, {"mix", 100.0}}}};
  for (const auto& [kind, values] : cases) {
    SCOPED_TRACE(kind);
    const std::string on = rig_write(rig_with_pedal(kind, values, true));
    const std::string off = rig_write(rig_with_pedal(kind, values, false));
    std::unique_ptr<Device> d = device_playing(rig_with_pedal(kind, values, true), 256);
    const std::unique_ptr<Message> to_off = gravik_update_message(on, off),
                                   to_on = gravik_update_message(off, on);
    ASSERT_NE(to_off, nullptr);
    ASSERT_NE(to_on, nullptr);
    Stereo s(96000);
    for (size_t i = 0; i < 12000; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      s.l[i] = s.r[i] = static_cast<float>(0.3 * std::exp(-t / 0.08) * std::sin(2.0 * M_PI * 220.0 * t));
    }
    {
      AllocationProbe probe;
      test::run(*d, s, {.block = 256}, [&](size_t end) {
        if (end == 19200) {
          EXPECT_TRUE(d->handle_message(*to_off));
        } else if (end == 72192) {
          EXPECT_TRUE(d->handle_message(*to_on));
        }
      });
      if (alloc_counting_available()) {
        EXPECT_EQ(probe.allocations(), 0u);
        EXPECT_EQ(probe.frees(), 0u);
      }
    }
    EXPECT_GT(test::rms(s.l, 18240, 19200), 1e-2);  // the pedal played the phrase
    EXPECT_LT(test::rms(s.l, 72192, 96000), 1e-9);
  }
}

// A rig is text anyone may edit or damage: its own level, push, sag and clean-low blend play as at the ends
// of what the starting rigs and captures make. A level of 400 dB or a clean-low blend of a million rang at
// the output bound, +96 dBFS, for every sample (its cabinet curve is held at +30 dB by the impulse).
TEST(GravikDevice, AnEditedRigsOwnNumbersPlayAsTheEndsOfTheirRanges) {
  struct Case {
    const char* what;
    void (*edit)(Rig&);
    void (*end)(Rig&);
  };
  const Case cases[] = {{"level", [](Rig& r) { r.level_db = 400.0; }, [](Rig& r) { r.level_db = 36.0; }},
                        {"clean low", [](Rig& r) { r.low_clean = 1e6; }, [](Rig& r) { r.low_clean = 1.0; }},
                        {"sag", [](Rig& r) { r.sag = -0.7; }, [](Rig& r) { r.sag = 0.0; }},
                        {"push", [](Rig& r) { r.push_db = 400.0; }, [](Rig& r) { r.push_db = 12.0; }}};
  const auto render = [](const Rig& rig) {
    std::unique_ptr<Device> d = device_playing(rig, 512);
    Stereo s = guitar_tone(24000);
    test::run(*d, s, {.block = 512});
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig edited = starting_rig(0, "edge"), at_end = edited;
    c.edit(edited);
    c.end(at_end);
    const Stereo a = render(edited), b = render(at_end);
    EXPECT_EQ(a.l, b.l);
  }
}

// Two slots of one id (a pasted rig): each plays by its own switch and knobs. The second, switched off,
// played with the first one's switch and values.
TEST(GravikDevice, TwoSlotsOfOneIdPlayEachByItsOwnSwitch) {
  Rig echo = rig_with_pedal("echo", {{"time", 100.0}, {"mix", 50.0}}, true);
  Rig both = echo;
  Slot hall;
  hall.id = 1;
  hall.kind = "hall";
  hall.on = false;
  hall.values["mix"] = 40.0;
  both.chain.post.push_back(hall);
  std::unique_ptr<Device> alone = device_playing(echo, 512), twin = device_playing(both, 512);
  Stereo a = guitar_tone(48000), b = a;
  test::run(*alone, a, {.block = 512});
  test::run(*twin, b, {.block = 512});
  EXPECT_EQ(a.l, b.l);
  const std::optional<Rig> read = rig_read(rig_write(both));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->chain.post.size(), 2u);
  EXPECT_EQ(read->chain.post[0].id, 1u);  // the first of an id keeps it
  EXPECT_NE(read->chain.post[1].id, 1u);
}

TEST(GravikDevice, IdenticalChannelsTurnMonoAfterOneSecond) {
  std::unique_ptr<Device> d = device_at(48000.0f);
  Stereo s = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.3, .frames = 48000 + 1024});
  test::run(*d, s, {.block = 512});
  EXPECT_EQ(s.l, s.r);
  // Back to stereo: the right channel continues from the left's state, so a tiny difference stays tiny.
  Stereo t = test::stereo_sine({.rate = 48000, .hz = 220, .amp = 0.3, .frames = 1024, .phase = 0.0});
  t.r[0] += 1e-4f;
  test::run(*d, t, {.block = 512});
  float worst = 0.0f;
  for (size_t i = 0; i < t.size(); ++i) worst = std::max(worst, std::fabs(t.l[i] - t.r[i]));
  EXPECT_LT(worst, 0.05f);
}

// (L - R) rms over L rms in [from, to): 0 for a mono output.
double width(const Stereo& s, size_t from, size_t to) {
  double d = 0.0, e = 0.0;
  for (size_t i = from; i < to; ++i) {
    d += (s.l[i] - s.r[i]) * (s.l[i] - s.r[i]);
    e += s.l[i] * s.l[i];
  }
  return std::sqrt(d / std::max(e, 1e-30));
}

// A mono DI into a stereo pedal before the amp: the amp is fed two channels that differ, so both run
// for good and the right channel plays on as with an input whose channels differ by a hair. The device
// once found the input mono after a second, and from there copied left into right: the chorus's width
// fell from 0.89 to 0, with a step in the right channel where it did. A pedal that keeps the channels
// alike still lets the amp go mono.
TEST(GravikDevice, AStereoPedalBeforeTheAmpKeepsItsWidthOnAMonoInput) {
  const std::pair<const char*, bool> cases[] = {
      {"chorus", true}, {"phaser", true}, {"flanger", true}, {"overdrive", false}};
  constexpr size_t kFrames = 96000, kSecond = 48000;
  for (const auto& [kind, stereo] : cases) {
    SCOPED_TRACE(kind);
    const auto render = [&](bool apart) {
      std::unique_ptr<Device> d = device_playing(rig_with_pedal(kind, {}, true), 512);
      Stereo s = test::stereo_sine({.rate = 48000, .hz = 196, .amp = 0.3, .frames = kFrames});
      if (apart) {
        for (float& v : s.r) v = std::nextafter(v, 1.0f);  // one step of the float apart: never mono
      }
      test::run(*d, s, {.block = 512});
      return s;
    };
    const Stereo alike = render(false);
    if (!stereo) {
      EXPECT_EQ(alike.l, alike.r);
      continue;
    }
    const Stereo apart = render(true);
    EXPECT_GT(width(apart, 0, kFrames), 0.01);
    double err = 0.0;
    for (size_t i = kSecond; i < kFrames; ++i)
      err = std::max(err, double{std::fabs(alike.r[i] - apart.r[i])});
    EXPECT_LT(err, 1e-3 * test::rms(apart.r, kSecond, kFrames));
  }
}

// A stereo pedal switched on while the amp runs mono makes the right amp run again from that block on,
// continuing from the left one's state: no step in the right channel beyond the left one's own fade-in.
TEST(GravikDevice, AStereoPedalSwitchedOnWhileMonoHandsTheRightAmpOverUnbroken) {
  const Rig off = rig_with_pedal("chorus", {}, false), on = rig_with_pedal("chorus", {}, true);
  const std::unique_ptr<Message> switch_on = gravik_update_message(rig_write(off), rig_write(on));
  ASSERT_NE(switch_on, nullptr);
  std::unique_ptr<Device> d = device_playing(off, 512);
  constexpr size_t kFrames = 120000, kAt = 72000 / 512 * 512, kSpan = 4800;
  Stereo s = test::stereo_sine({.rate = 48000, .hz = 196, .amp = 0.3, .frames = kFrames});
  test::run(*d, s, {.block = 512}, [&](size_t end) {
    if (end == kAt) {
      EXPECT_TRUE(d->handle_message(*switch_on));
    }
  });
  EXPECT_EQ(width(s, kAt - kSpan, kAt), 0.0);  // mono before the switch
  EXPECT_GT(width(s, kAt + kSpan, kFrames), 0.1);
  const float steady = std::max(test::max_second_difference(s.r, kAt - kSpan, kAt),
                                test::max_second_difference(s.l, kAt, kAt + kSpan));
  EXPECT_LT(test::max_second_difference(s.r, kAt, kAt + kSpan) / steady, 2.0);
}

// One non-finite sample in the chain (the shell never passes one, but a network or a filter can make
// one) would poison the amp's filters, the learned amp's recurrent state and an LSTM capture's cells
// for good. The block that held it is lost; from the next block on the rig plays as loud as without it.
TEST(GravikDevice, ANonFiniteResultResetsTheChainWithinABlock) {
  std::string weights;  // an LSTM of one layer and two cells: 4H(1 + H) + 4H + H + H, head H, bias
  for (int i = 0; i < 39; ++i) weights += (i ? "," : "") + std::to_string(0.4 * std::sin(1.7 * i + 0.3));
  const Result<Capture> lstm = nam_capture_from_text(
      R"({"architecture":"LSTM","sample_rate":48000,"config":{"num_layers":1,"input_size":1,"hidden_size":2},)"
      R"("weights":[)" +
          weights + "]}",
      "cells.nam");
  ASSERT_TRUE(lstm) << lstm.error();
  Rig captured = starting_rig(0, "linear");
  captured.nam = *lstm;
  // A capture at another rate runs between two rate converters, whose histories must start afresh too.
  const Result<Capture> converted_cap = nam_file_read(
      std::filesystem::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik/wavenet_44k.nam", "wavenet_44k.nam");
  ASSERT_TRUE(converted_cap) << converted_cap.error();
  Rig converted = starting_rig(0, "crunch");
  converted.nam = *converted_cap;
  const std::pair<const char*, Rig> rigs[] = {
      {"learned clean", starting_rig(0, "clean")},
      {"learned high gain", starting_rig(0, "high_gain")},
      {"LSTM capture", captured},
      {"capture at 44.1 kHz", converted},
  };
  constexpr size_t kBlock = 512, kHit = 8 * kBlock + 100;
  for (const auto& [what, rig] : rigs) {
    SCOPED_TRACE(what);
    const auto render = [&](bool hit) {
      std::unique_ptr<Device> d = device_at(48000.0f);
      d->load_state(rig_write(rig));
      Stereo s = guitar_tone(48000);
      if (hit) s.l[kHit] = s.r[kHit] = std::numeric_limits<float>::quiet_NaN();
      test::run(*d, s, {.block = kBlock});
      return s;
    };
    const Stereo clean = render(false), hurt = render(true);
    const size_t next = (kHit / kBlock + 1) * kBlock;
    ASSERT_TRUE(test::all_finite(std::span<const float>(hurt.l).subspan(next))) << "still non-finite";
    ASSERT_TRUE(test::all_finite(std::span<const float>(hurt.r).subspan(next)));
    EXPECT_NEAR(test::db(test::rms(hurt.l, next + 4096, hurt.size())),
                test::db(test::rms(clean.l, next + 4096, clean.size())), 1.0);
  }
}

// The amp's DC blocker had a fixed pole, so its corner rose with the rate (19 Hz at 48 kHz, 76 Hz at
// 192 kHz) and a bass rig's low B lost 7 dB at 192 kHz. Its low notes sound as loud at any rate.
TEST(GravikDevice, ABassRigsLowNotesKeepTheirLevelAtHigherRates) {
  const auto fundamental = [](float rate, double hz) {
    std::unique_ptr<Device> d = make_device("gravik");
    d->load_state(rig_write(starting_rig(1, "clean")));
    d->set_sample_rate(rate, 512);
    d->set_params(builtin_default_params("gravik"));
    const auto frames = static_cast<size_t>(rate * 2.0);
    test::Stereo s = test::stereo_sine({.rate = rate, .hz = hz, .amp = 0.05, .frames = frames});
    test::run(*d, s, {.block = 512});
    const auto cycles = static_cast<size_t>(std::floor(hz));  // a whole number of cycles over the last second
    const size_t from = frames - static_cast<size_t>(static_cast<double>(cycles) / hz * rate);
    return 20.0 * std::log10(test::tone_amplitude(s.l, {.rate = rate, .hz = hz, .from = from}));
  };
  for (double hz : {30.87, 41.2}) {
    const double at48 = fundamental(48000.0f, hz);
    for (float rate : {96000.0f, 192000.0f}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
      EXPECT_NEAR(fundamental(rate, hz), at48, 0.5);
    }
  }
}

TEST(GravikDevice, ParameterIndexesAndEmptyBlocks) {
  std::unique_ptr<Device> d = device_at(48000.0f);
  EXPECT_FALSE(d->set_param(10, 5.0));  // past the row: declined, as every device does
  EXPECT_TRUE(d->set_param(0, 100.0));  // clamped into the row's range
  std::span<float> empty;
  d->process(empty, empty, {});
  EXPECT_EQ(d->tap()->slot(2), 0.0f);
  EXPECT_EQ(d->latency(), 0u);
}

TEST(GravikDevice, LevelMovesALinearRigExactly) {
  Rig rig = starting_rig(0, "linear");
  rig.tight_hz = 10.0;
  rig.push_db = 0.0;
  rig.level_db = 0.0;
  const auto render = [&](double level_db) {
    std::unique_ptr<Device> d = make_device("gravik");
    d->set_sample_rate(48000.0f, 512);
    d->load_state(rig_write(rig));
    ParamMap p = builtin_default_params("gravik");
    p["cab_blend"] = 0.0;
    p["level_db"] = level_db;
    d->set_params(p);
    Stereo s = test::stereo_sine({.rate = 48000, .hz = 1000, .amp = 0.25, .frames = 24000});
    test::run(*d, s, {.block = 512});
    return s;
  };
  const Stereo unity = render(0.0), minus = render(-6.0);
  const double in = 0.25 / std::sqrt(2.0);
  EXPECT_NEAR(test::db(test::rms(unity.l, 12000, 24000) / in), 0.0, 0.05);
  EXPECT_NEAR(test::db(test::rms(minus.l, 12000, 24000) / test::rms(unity.l, 12000, 24000)), -6.0, 1e-3);
}

}  // namespace
}  // namespace vq::gravik
