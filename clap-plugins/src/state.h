// The saved state of an instance: one compact JSON document with its live values, MIDI-learn bindings
// and device state, written to and read from the host's streams.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "clap-api/clap_api.h"

namespace vq {

struct PluginInstance;

inline constexpr std::string_view kStateFormat = "velquor-plugin";
inline constexpr uint32_t kStateVersion = 1;
inline constexpr size_t kStateReadChunk = 16384;
inline constexpr uint64_t kMaxStateBytes = 268435456;  // 256 MiB
inline constexpr size_t kMaxStateDepth = 512;

// The document as read.
struct Saved {
  std::string format;
  uint32_t version = 0;
  std::string plugin;
  std::string engine;
  std::map<std::string, double> params;
  std::optional<std::string> state;
  std::map<std::string, uint32_t> midi;  // parameter name -> controller number 0..255
};

// The document of the instance as it is now. Main thread; allocates.
std::string state_document(const PluginInstance& inst);

// Writes all bytes, taking short writes; false when the stream is unusable or a write reports <= 0.
bool write_state_stream(const clap_ostream_t* stream, std::string_view bytes);

// Reads the stream to its end into `out`; false on a read error, an over-long count or more than
// `max_bytes` bytes. Main thread; allocates.
bool read_state_stream(const clap_istream_t* stream, std::string& out, uint64_t max_bytes = kMaxStateBytes);

// Reads a document; the error is "not a Velquor plug-in state: ..." for anything that is no well-formed
// document (bad JSON, a byte-order mark, duplicate keys, deeper than 512 levels, wrong shape or types).
std::variant<Saved, std::string> parse_saved(std::string_view bytes);

// Checks and applies a document to the instance: nullopt when applied, else the refusal's sentence (and
// nothing of the instance changed). The device state is checked by the row's own reader and bound; a
// row without device state drops it. Main thread; allocates.
std::optional<std::string> state_load_bytes(PluginInstance& inst, std::string_view bytes);

}  // namespace vq
