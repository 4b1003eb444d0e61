// The Nolla take: the audio a set of detected notes belongs to, where it sits in the song, and the
// notes; the device's state text in its compact JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/json.h"
#include "engine/util/result.h"

namespace vq {

struct TakeNote {
  double start = 0.0;  // seconds from the beginning of the take's audio
  double end = 0.0;
  uint8_t pitch = 0;  // MIDI number
  uint8_t velocity = 0;

  bool operator==(const TakeNote&) const = default;
};

struct Take {
  std::string kind;                // "file", "capture", or empty for no take
  std::optional<std::string> wav;  // the audio the notes belong to
  std::string name;
  double start = 0.0;  // song seconds where the audio begins
  double bpm = 120.0;
  uint8_t num = 4;
  uint8_t den = 4;
  double len_s = 0.0;  // audio length at 22,050 Hz
  std::vector<TakeNote> notes;

  bool operator==(const Take&) const = default;
};

// The compact JSON text; none for a take with no kind and no notes. Any thread.
std::optional<std::string> take_write(const Take& take);
// Reads a take text (an object, or an array of up to nine values in field order); a refusal names what
// is wrong. A null value reads as its field's default, as the writer puts null for a value that is not
// finite. Any thread.
Result<Take> take_parse(std::string_view text);
// The take of a state text; an absent or unreadable text gives the default take. Any thread.
Take take_read(const std::optional<std::string>& state);
// The take as a JSON object ("wav" only when present, a time that is not finite as null): the "state"
// argument of nolla_set. Any thread.
Json take_to_json(const Take& take);

// "1 note", "12 notes": the count as the notices and the status line say it. Any thread.
std::string take_note_count(size_t n);

}  // namespace vq
