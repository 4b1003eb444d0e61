// Pads, mics and the kit bus edited while a hit rings: every edit eases in or crossfades whatever the
// host's block, and the kit then plays as one built at the new values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/kottel/kit_fixture.h"
#include "tests/support/signals.h"

namespace vq::kottel_test {
namespace {

// A crash on 49 ringing a steady 157 Hz for 4 s on two mics (close 0.3, room 0.15).
void write_tone_kit(const std::filesystem::path& folder) {
  write_tone(folder / "close.wav", 157.0, 0.3f, 192000);
  write_tone(folder / "room.wav", 157.0, 0.15f, 192000);
  test::write_file(folder / "kit.json", R"({"id":"tone-kit","name":"Tone Kit","mics":["close","room"],"pads":[
    {"note":49,"name":"Crash","layers":[{"vel":[1,127],"rr":[{"files":{"close":"close.wav","room":"room.wav"}}]}],
     "settings":{"vel_sens":0}}]})");
}

// An edit: the pads and mics of the state (its "pads" and "mics" members) and the kit-bus values before
// and after. A state edit reaches the playing device as an update message, a bus edit as its values.
struct Edit {
  const char* label;
  std::string from, to;
  ParamMap bus_from, bus_to;
};

constexpr size_t kHit = 4800, kSpan = 4800;    // the hit at 0.1 s; the 100 ms looked at after the edit
constexpr size_t kEdit = 48000, kEnd = 67200;  // the edit at about 1 s; the run to 1.4 s

TEST(KottelEdits, AnEditOnARingingHitNeitherClicksNorStaysOff) {
  test::TempDir dir;
  test::ScopedEnv kits{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  write_tone_kit(dir.path() / "kit");
  const auto state = [&](const std::string& members) {
    return R"({"kit":")" + (dir.path() / "kit").string() + R"(","kit_id":"tone-kit")" + members + "}";
  };
  const auto pad = [](const std::string& set) { return R"(,"pads":{"49":{)" + set + "}}"; };
  const auto mic = [](const std::string& set) { return R"(,"mics":{"close":{)" + set + "}}"; };
  const Edit edits[] = {
      {"mic level 0 to -6 dB", mic(R"("level_db":0)"), mic(R"("level_db":-6)"), {}, {}},
      {"mic pan 0 to 1", mic(R"("pan":0)"), mic(R"("pan":1)"), {}, {}},
      {"pad level 0 to -12 dB", pad(R"("level_db":0)"), pad(R"("level_db":-12)"), {}, {}},
      {"pad pan -1 to 1", pad(R"("pan":-1)"), pad(R"("pan":1)"), {}, {}},
      {"low-pass 20000 to 200 Hz", pad(R"("lowpass_hz":20000)"), pad(R"("lowpass_hz":200)"), {}, {}},
      {"low-pass 200 to 20000 Hz", pad(R"("lowpass_hz":200)"), pad(R"("lowpass_hz":20000)"), {}, {}},
      {"pad high shelf 0 to 18 dB",
       pad(R"("eq_on":1,"eq_high_db":0)"),
       pad(R"("eq_on":1,"eq_high_db":18)"),
       {},
       {}},
      {"high-pass 20 to 5000 Hz", pad(R"("highpass_hz":20)"), pad(R"("highpass_hz":5000)"), {}, {}},
      {"high-pass 5000 to 20 Hz", pad(R"("highpass_hz":5000)"), pad(R"("highpass_hz":20)"), {}, {}},
      {"reverse on", pad(R"("reverse":0)"), pad(R"("reverse":1)"), {}, {}},
      {"kit level -3 to -9 dB", "", "", {{"level_db", -3.0}}, {{"level_db", -9.0}}},
      {"room 1 to 0", "", "", {{"room", 1.0}}, {{"room", 0.0}}},
      {"room 0.3 to 0.8", "", "", {{"room", 0.3}}, {{"room", 0.8}}},
      {"glue 1 to 0", "", "", {{"glue", 1.0}}, {{"glue", 0.0}}},
      {"parallel 0 to 1", "", "", {{"parallel", 0.0}}, {{"parallel", 1.0}}},
      {"parallel 0.3 to 0.6", "", "", {{"parallel", 0.3}}, {{"parallel", 0.6}}},
      {"bus drive 0 to 0.1", "", "", {{"bus_drive", 0.0}}, {{"bus_drive", 0.1}}},
      {"bus drive 0.3 to 0.6", "", "", {{"bus_drive", 0.3}}, {{"bus_drive", 0.6}}},
      {"bus air 0 to 12 dB", "", "", {{"bus_air_db", 0.0}}, {{"bus_air_db", 12.0}}},
      {"bus presence 0 to 12 dB", "", "", {{"bus_presence_db", 0.0}}, {{"bus_presence_db", 12.0}}},
  };
  for (const Edit& e : edits) {
    for (const uint32_t block : {1u, 64u, 1024u}) {
      SCOPED_TRACE(testing::Message() << e.label << " in blocks of " << block);
      const size_t at = kEdit / block * block;
      // The left output of a device built at `members` and `bus`, hit at kHit; `edit` runs before the block
      // that starts at `at`.
      const auto play = [&](const std::string& members, const ParamMap& bus, auto&& edit) {
        auto d = make_kottel(state(members), bus);
        d->settle();
        std::vector<float> out;
        out.reserve(kEnd + block);
        for (size_t i = 0; i < kEnd; i += block) {
          if (i == at) edit(*d);
          std::vector<BlockEvent> events;
          if (kHit >= i && kHit < i + block)
            events.push_back(note_on(static_cast<uint32_t>(kHit - i), 49, 100));
          const Block b = run(*d, block, events);
          out.insert(out.end(), b.l.begin(), b.l.end());
        }
        return out;
      };
      const std::vector<float> edited = play(e.from, e.bus_from, [&](Device& d) {
        if (e.from != e.to) {
          const auto update = kottel_update_message(state(e.from), state(e.to));
          ASSERT_NE(update, nullptr);
          ASSERT_TRUE(d.handle_message(*update));
        } else {
          d.set_params(test::params_with("kottel", e.bus_to));
        }
      });
      const std::vector<float> built = play(e.to, e.bus_to, [](Device&) {});
      const float steady = std::max(test::max_second_difference(edited, 28800, at),
                                    test::max_second_difference(built, at, at + kSpan));
      EXPECT_LT(test::max_second_difference(edited, at, at + kSpan), 3.0f * steady);
      // 0.3 s on, the edit has taken: the two play alike (the room's tail and the compressors' memories
      // of the time before the edit aside).
      float apart = 0.0f;
      for (size_t i = at + 14400; i < kEnd; ++i) apart = std::max(apart, std::fabs(edited[i] - built[i]));
      EXPECT_LT(apart, 0.01f * test::peak(std::span<const float>(built).subspan(at + 14400)));
    }
  }
}

// A band's gain swept through 0 dB, or stepped to it, while a hit rings, at 192 kHz: the glide snapped the
// band to the identity and back on its way through flat, and a band glided to flat was left out (or
// snapped) at once, and the low bands' states spilled out (15 and 27 times the steady second difference
// on the pad's low shelf, 7 and 27 on the bus's).
TEST(KottelEdits, AGainSweptThroughFlatOrSteppedToItDoesNotClick) {
  test::TempDir dir;
  test::ScopedEnv kits{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
  write_tone_kit(dir.path() / "kit");
  const auto state = [&](double low_db) {
    return R"({"kit":")" + (dir.path() / "kit").string() +
           R"(","kit_id":"tone-kit","pads":{"49":{"eq_low_db":)" + std::to_string(low_db) + "}}}";
  };
  constexpr float kRate = 192000.0f;
  constexpr uint32_t kBlock = 64;
  constexpr size_t kStart = 96000, kSweep = 57600, kRun = kStart + kSweep + 19200;
  struct Case {
    const char* band;
    double from, to;
    bool sweep;  // else one step at kStart
  };
  const Case cases[] = {{"eq_low_db", -6, 6, true}, {"bus_low_db", -6, 6, true}, {"bus_mid_db", -6, 6, true},
                        {"eq_low_db", 6, 0, false}, {"bus_low_db", 6, 0, false}, {"bus_low_db", -6, 0, false},
                        {"bus_mid_db", 6, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.band << " " << c.from << " to " << c.to);
    const bool pad = std::string(c.band) == "eq_low_db";
    const auto at = [&](size_t i) {
      if (!c.sweep) return i < kStart ? c.from : c.to;
      const double u = std::clamp((static_cast<double>(i) - kStart) / kSweep, 0.0, 1.0);
      return c.from + (c.to - c.from) * u;
    };
    auto d = make_kottel(state(pad ? c.from : 0.0),
                         pad ? ParamMap{} : test::params_with("kottel", {{c.band, c.from}}), kRate);
    d->settle();
    std::vector<float> out;
    double now = c.from;
    for (size_t i = 0; i < kRun; i += kBlock) {
      const double next = at(i);
      if (next != now) {
        if (pad) {
          const auto update = kottel_update_message(state(now), state(next));
          ASSERT_NE(update, nullptr);
          ASSERT_TRUE(d->handle_message(*update));
        } else {
          d->set_params(test::params_with("kottel", {{c.band, next}}));
        }
        now = next;
      }
      std::vector<BlockEvent> events;
      if (i == 4800) events.push_back(note_on(0, 49, 100));
      const Block b = run(*d, kBlock, events);
      out.insert(out.end(), b.l.begin(), b.l.end());
    }
    const float steady = test::max_second_difference(out, kStart - 19200, kStart);
    EXPECT_LT(test::max_second_difference(out, kStart, kRun), 3.0f * steady);
  }
}

// A glide lands on its value, and the voice then plays as one struck at it, bit for bit: in float a
// share of the distance per frame rounded away short of the level's or pan's target at any rate (1.3e-5
// apart), and above 192 kHz short of a filter's (1e-3 apart), the voice paying the glide for good.
TEST(KottelEdits, AGlideLandsOnItsValue) {
  struct Case {
    const char* key;
    double from, to;
    float rate;
  };
  const Case cases[] = {{"level_db", 0, -3, 48000.0f},
                        {"pan", 0, 0.5, 48000.0f},
                        {"level_db", 0, -12, 192000.0f},
                        {"highpass_hz", 20, 25, 384000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.from << " to " << c.to << " at " << c.rate);
    test::TempDir dir;
    test::ScopedEnv kits{"VELQUOR_KITS_DIR", (dir.path() / "kits").string()};
    write_tone(dir.path() / "kit" / "t.wav", 157.0, 0.2f, static_cast<size_t>(c.rate * 2), c.rate);
    test::write_file(dir.path() / "kit" / "kit.json", R"({"id":"t","name":"T","mics":["close"],"pads":[
      {"note":40,"name":"P","layers":[{"vel":[1,127],"rr":[{"files":{"close":"t.wav"}}]}],"settings":{"vel_sens":0}}]})");
    const auto state = [&](double v) {
      return R"({"kit":")" + (dir.path() / "kit").string() + R"(","kit_id":"t","pads":{"40":{")" + c.key +
             R"(":)" + std::to_string(v) + "}}}";
    };
    constexpr uint32_t kBlock = 1024;
    const auto blocks = [&](double seconds) { return static_cast<size_t>(c.rate * seconds) / kBlock; };
    const auto play = [&](bool edit) {
      auto d = make_kottel(state(edit ? c.from : c.to), {}, c.rate);
      d->settle();
      std::vector<float> tail;
      for (size_t i = 0; i < blocks(1.5); ++i) {
        if (edit && i == blocks(0.25)) {
          const auto update = kottel_update_message(state(c.from), state(c.to));
          EXPECT_NE(update, nullptr);
          EXPECT_TRUE(update && d->handle_message(*update));
        }
        const Block b = run(
            *d, kBlock, i == 0 ? std::vector<BlockEvent>{note_on(0, 40, 127)} : std::vector<BlockEvent>{});
        if (i >= blocks(1.25)) tail.insert(tail.end(), b.l.begin(), b.l.end());
      }
      return tail;
    };
    const std::vector<float> edited = play(true), built = play(false);
    ASSERT_EQ(edited.size(), built.size());
    float apart = 0.0f;
    for (size_t i = 0; i < edited.size(); ++i) apart = std::max(apart, std::fabs(edited[i] - built[i]));
    EXPECT_EQ(apart, 0.0f);
  }
}

}  // namespace
}  // namespace vq::kottel_test
