// Standard MIDI File writing for a take's notes.
#include "engine/nolla/smf.h"

#include <algorithm>
#include <cmath>

namespace vq {
namespace {

constexpr double kTicksPerQuarter = 480.0;

struct Event {
  uint32_t tick;
  uint8_t order;  // 0 note-off, 1 note-on: offs first at one tick, so a repeated note is not cut
  uint8_t status;
  uint8_t pitch;
  uint8_t velocity;
};

// 1.5 s at 120 BPM is 3 quarters, so tick 1440. The negated test also sends a NaN to 0, and the
// upper bound keeps the cast in range.
uint32_t tick_of(double seconds, double bpm) {
  const double t = std::round(seconds * bpm / 60.0 * kTicksPerQuarter);  // halves away from zero
  if (!(t > 0.0)) return 0;
  return t >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(t);
}

// Seven bits a byte, highest group first, with the top bit set on all but the last: 480 becomes
// 0x83 0x60. The loop runs at least once, so 0 still writes one byte.
void put_vlq(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

// Notes become on and off events at absolute ticks, which are sorted and then written as
// differences.
std::vector<uint8_t> smf_write(const Take& take, std::string_view track_name) {
  const double bpm = std::isfinite(take.bpm) && take.bpm > 1.0 ? take.bpm : 120.0;
  std::vector<Event> events;
  events.reserve(take.notes.size() * 2);
  for (const TakeNote& n : take.notes) {
    const double s = n.start + take.start;
    const double e = n.end + take.start;
    if (!(e > 0.0)) continue;  // ends before the song begins (or is not a number)
    // A note that starts before the song but ends inside it is cut to begin at tick 0.
    const uint32_t on = tick_of(std::max(s, 0.0), bpm);
    uint32_t off = tick_of(e, bpm);
    // At least one tick long; with offs sorted first, an equal tick would put the note's off
    // before its own on.
    if (off <= on) off = on == UINT32_MAX ? on : on + 1;
    const uint8_t pitch = std::min<uint8_t>(n.pitch, 127);
    // At least 1, because a MIDI note-on with velocity 0 means note-off.
    const uint8_t velocity = std::clamp<uint8_t>(n.velocity, 1, 127);
    events.push_back({on, 1, 0x90, pitch, velocity});
    events.push_back({off, 0, 0x80, pitch, 0});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.order != b.order) return a.order < b.order;
    return a.pitch < b.pitch;
  });

  std::vector<uint8_t> track;
  track.push_back(0x00);
  track.insert(track.end(), {0xFF, 0x03});
  put_vlq(track, static_cast<uint32_t>(track_name.size()));
  track.insert(track.end(), track_name.begin(), track_name.end());

  // Microseconds per quarter in three bytes, hence the cap: 120 BPM gives 500,000, or 07 A1 20.
  const double micros = std::round(60000000.0 / bpm);
  const uint32_t tempo = micros >= 16777215.0 ? 16777215u : static_cast<uint32_t>(std::max(micros, 0.0));
  track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                             static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)});

  const uint8_t nn = take.num <= 1 ? 1 : take.num;
  // The format stores the denominator as a power of two: 4 is written as 2, 8 as 3.
  const double dd = take.den >= 2 ? std::round(std::log2(static_cast<double>(take.den))) : 0.0;
  track.insert(track.end(),
               {0x00, 0xFF, 0x58, 0x04, nn, static_cast<uint8_t>(std::clamp(dd, 0.0, 255.0)), 0x18, 8});

  uint32_t last = 0;
  for (const Event& ev : events) {
    // The sort keeps ticks from falling, so this unsigned difference can't wrap.
    put_vlq(track, ev.tick - last);
    last = ev.tick;
    track.insert(track.end(), {ev.status, ev.pitch, ev.velocity});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

  // Format 0, one track, and 0x01E0 = 480 ticks, which must agree with kTicksPerQuarter.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  put_u32(file, static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Copies field by field, so a field added to Take must be added here too, or copies carry its
// default.
Take take_copy(const Take& take) {
  Take copy;
  copy.kind = take.kind;
  copy.wav = take.wav;
  copy.name = take.name;
  copy.start = take.start;
  copy.bpm = take.bpm;
  copy.num = take.num;
  copy.den = take.den;
  copy.len_s = take.len_s;
  copy.notes = take.notes;
  return copy;
}

}  // namespace vq
