// User tables: the record a patch's device state carries for each of its three user slots (a name, a
// line of text and base64 harmonics of up to 32 frames), its frame spectra, and the embedded document of
// the 15 resampled tables that some factory presets copy into their user slots.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/json.h"
#include "engine/util/record_reader.h"
#include "engine/util/result.h"
#include "engine/yorl/wavetable.h"

namespace vq {

inline constexpr size_t kUserTableMaxFrames = 32;
inline constexpr size_t kUserTableMaxHarmonics = 1023;

struct UserTable {
  std::string name;
  std::string about;
  uint64_t frames = 0;  // frames stored in data (1..32 are read; 0 reads as 1)
  uint64_t harm = 0;    // harmonics stored per frame (1..1023 are read; 0 reads as 1)
  std::string data;     // base64 of 4-byte records: amplitude, phase (little-endian 16-bit each)

  bool operator==(const UserTable&) const = default;
};

// A record read where `in` stands: an object with the five fields (other keys ignored) or an array of
// the five values in the order name, about, frames, harm, data. A key given twice is not looked for here:
// the text was checked by yorl_json_fault first. Any thread; allocates.
Result<UserTable> yorl_user_table_read(RecordReader& in);
// Why a text is not one JSON value as a strict reader takes it ("not a readable JSON document"), or the
// first key given twice in any object; none when it is one. Any thread; allocates.
std::optional<std::string> yorl_json_fault(std::string_view text);
// A record from text, refusing a key given twice. Any thread; allocates.
Result<UserTable> yorl_user_table_parse(std::string_view text);
// The five fields as they were read. Any thread; allocates.
Json yorl_user_table_to_json(const UserTable& table);

// clamp(frames, 1, 32) spectra of 1024 entries, not yet normalised. Harmonics 1..min(harm, 1023) of each
// frame are read, frame after frame `harm` records apart; records beyond the bytes (or data that does not
// decode) are silent. Any thread but the audio thread; allocates.
std::vector<FrameSpectrum> yorl_user_table_build(const UserTable& table);

// The 15 resampled tables by key ("Gnash", "Rivet_Gun", ...), parsed once per process on first use; empty
// when the embedded document does not parse. Any thread (waits for the one parse).
const std::map<std::string, UserTable, std::less<>>& yorl_resampled_tables();
// A copy of the table stored under `key`, or none.
std::optional<UserTable> yorl_resampled_table(std::string_view key);
// The table that preset `preset` names as `key`, or the sentence that it is missing.
Result<UserTable> yorl_preset_table(std::string_view preset, std::string_view key);

}  // namespace vq
