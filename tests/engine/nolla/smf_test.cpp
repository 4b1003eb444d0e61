// The take as a MIDI file: the fixed chunks, note placement, ordering at one tick and the clamps.
#include "engine/nolla/smf.h"

#include <gtest/gtest.h>

#include <limits>

namespace vq {
namespace {

struct Parsed {
  uint32_t track_length = 0;
  std::string name;
  uint32_t tempo = 0;
  uint8_t nn = 0, dd = 0;
  struct Note {
    uint32_t tick;
    uint8_t status, pitch, velocity;
  };
  std::vector<Note> events;
  bool ended = false;
};

uint32_t read_vlq(const std::vector<uint8_t>& b, size_t& at) {
  uint32_t v = 0;
  while (true) {
    const uint8_t c = b.at(at++);
    v = (v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return v;
  }
}

// A reader of just what the writer may put, so a wrong byte anywhere shows.
Parsed parse(const std::vector<uint8_t>& b) {
  Parsed p;
  const std::vector<uint8_t> head = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                     0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
  p.track_length = (b.at(18) << 24) | (b.at(19) << 16) | (b.at(20) << 8) | b.at(21);
  EXPECT_EQ(p.track_length, b.size() - 22);
  size_t at = 22;
  uint32_t tick = 0;
  while (at < b.size()) {
    tick += read_vlq(b, at);
    const uint8_t status = b.at(at++);
    if (status == 0xFF) {
      const uint8_t type = b.at(at++);
      const uint32_t len = read_vlq(b, at);
      if (type == 0x03) p.name.assign(b.begin() + at, b.begin() + at + len);
      if (type == 0x51) p.tempo = (b.at(at) << 16) | (b.at(at + 1) << 8) | b.at(at + 2);
      if (type == 0x58) {
        p.nn = b.at(at);
        p.dd = b.at(at + 1);
        EXPECT_EQ(b.at(at + 2), 24);  // MIDI clocks per metronome click
        EXPECT_EQ(b.at(at + 3), 8);
      }
      if (type == 0x2F) p.ended = at + len == b.size();
      at += len;
      continue;
    }
    p.events.push_back({tick, status, b.at(at), b.at(at + 1)});
    at += 2;
  }
  return p;
}

TEST(SmfWrite, AnEmptyTakeIsTheBareFile) {
  const std::vector<uint8_t> file = smf_write(Take{}, "");
  EXPECT_EQ(file.size(), 45u);
  const Parsed p = parse(file);
  EXPECT_EQ(p.track_length, 23u);
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(smf_write(Take{}, "Hum").size(), 48u);
  EXPECT_EQ(parse(smf_write(Take{}, "Hum")).name, "Hum");
}

TEST(SmfWrite, TempoAndTimeSignature) {
  const struct {
    double bpm;
    uint8_t num, den;
    uint32_t tempo;
    uint8_t nn, dd;
  } cases[] = {
      {120.0, 4, 4, 500000, 4, 2}, {90.0, 6, 8, 666667, 6, 3},
      {0.0, 0, 0, 500000, 1, 0},   {-5.0, 1, 1, 500000, 1, 0},
      {1.0, 3, 2, 500000, 3, 1},   {std::numeric_limits<double>::quiet_NaN(), 7, 16, 500000, 7, 4},
      {2.0, 4, 4, 16777215, 4, 2},  // 30,000,000 does not fit three bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpm);
    Take t;
    t.bpm = c.bpm;
    t.num = c.num;
    t.den = c.den;
    const Parsed p = parse(smf_write(t, "x"));
    EXPECT_EQ(p.tempo, c.tempo);
    EXPECT_EQ(p.nn, c.nn);
    EXPECT_EQ(p.dd, c.dd);
  }
}

TEST(SmfWrite, NotesArePlacedClampedAndOrdered) {
  Take t;
  t.bpm = 120.0;
  t.start = 0.0;
  t.notes = {
      {1.0, 1.5, 60, 100},    // ticks 960..1440
      {1.5, 2.0, 60, 0},      // repeated at 1440: the off comes first; velocity 0 becomes 1
      {1.5, 1.5001, 64, 90},  // rounds to no length: one tick
      {-2.0, -1.0, 50, 90},   // ends before the song: left out
      {-0.5, 0.25, 200, 90},  // starts before the song: at 0; pitch clamped
  };
  const Parsed p = parse(smf_write(t, "t"));
  struct Want {
    uint32_t tick;
    uint8_t status, pitch, velocity;
  };
  const Want want[] = {
      {0, 0x90, 127, 90},  {240, 0x80, 127, 0},  {960, 0x90, 60, 100}, {1440, 0x80, 60, 0},
      {1440, 0x90, 60, 1}, {1440, 0x90, 64, 90}, {1441, 0x80, 64, 0},  {1920, 0x80, 60, 0},
  };
  ASSERT_EQ(p.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.events[i].tick, want[i].tick);
    EXPECT_EQ(p.events[i].status, want[i].status);
    EXPECT_EQ(p.events[i].pitch, want[i].pitch);
    EXPECT_EQ(p.events[i].velocity, want[i].velocity);
  }
}

TEST(SmfWrite, TheTakeStartShiftsEveryNote) {
  Take t;
  t.bpm = 60.0;   // 480 ticks a second
  t.start = 2.0;  // recorded from 2 s into the song
  t.notes = {{0.0, 0.5, 62, 80}, {-2.5, -1.0, 61, 80}};
  const Parsed p = parse(smf_write(t, ""));
  ASSERT_EQ(p.events.size(), 4u);
  EXPECT_EQ(p.events[0].tick, 0u);  // 61 from -0.5 s: begins at the song start
  EXPECT_EQ(p.events[0].pitch, 61);
  EXPECT_EQ(p.events[1].tick, 480u);
  EXPECT_EQ(p.events[2].tick, 960u);
  EXPECT_EQ(p.events[2].pitch, 62);
  EXPECT_EQ(p.events[3].tick, 1200u);
}

}  // namespace
}  // namespace vq
