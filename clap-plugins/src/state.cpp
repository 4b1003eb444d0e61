// Saving and loading the instance's state document through the host's streams.
#include "clap-plugins/src/state.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "clap-plugins/src/instance.h"
#include "engine/util/record_reader.h"
#include "engine/util/strict_walk.h"
#include "platform/c_locale.h"

namespace vq {

namespace {

// Turns an instance's live parameter values, MIDI controller bindings and device state text into
// one JSON document, and applies such a document back to the instance. A save builds the whole
// text first and then writes it to the host's stream. A load runs in stages: the stream is read to
// its end, parse_saved turns the bytes into a Saved without touching the instance, and
// state_load_bytes then checks format, version, plug-in id and device state before its first
// write. A refusal therefore travels back as a sentence and leaves the settings as they were.
constexpr std::string_view kNotAState = "not a Velquor plug-in state: ";

// A number written as a whole number without a sign: digits only.
bool unsigned_integer(RecordReader& in, uint64_t max, uint64_t& out) {
  // The first character is tested before the token is taken, so a minus sign, a text or an object
  // is turned down without being consumed.
  const char c = in.peek();
  if (c < '0' || c > '9') return false;
  const std::string_view t = in.number_token();
  // A fraction or exponent is refused even when its value is whole: 7 passes, 7.0 and 1e3 do not.
  if (t.find_first_of(".eE") != std::string_view::npos) return false;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // Digits too long for 64 bits fail through ec, and smaller ones through the limit. On a limit
  // failure `out` already holds the number, so callers use it only after true.
  return ec == std::errc() && ptr == t.data() + t.size() && out <= max;
}

std::string not_a_state(std::string_view why) {
  std::string s(kNotAState);
  s.append(why);
  return s;
}

// Where each known key's value begins, the document having passed check_document.
struct Places {
  // Empty means the key is absent. A key whose value is null still has a place, which lets the
  // parser tell "missing" from "of the wrong kind".
  std::optional<size_t> format, version, plugin, engine, params, state, midi;
};

// One pass notes the offsets, so the parser can then read the values in its own fixed order,
// whatever order the document has them in. Unknown keys are skipped and cause no refusal.
Places places_of(RecordReader& in) {
  Places at;
  in.string_map([&](std::string key) {
    std::optional<size_t>* slot = key == "format"    ? &at.format
                                  : key == "version" ? &at.version
                                  : key == "plugin"  ? &at.plugin
                                  : key == "engine"  ? &at.engine
                                  : key == "params"  ? &at.params
                                  : key == "state"   ? &at.state
                                  : key == "midi"    ? &at.midi
                                                     : nullptr;
    // Whitespace is passed first, so that the noted offset is that of the value itself.
    if (slot) *slot = (in.ws(), in.pos());
    in.skip();
  });
  return at;
}

// Returns the refusal, or nothing when all is well. An optional key that is absent counts as well
// and leaves `out` as it was.
std::optional<std::string> read_text(RecordReader& in, std::optional<size_t> at, const char* key,
                                     bool required, std::string& out) {
  if (!at) {
    if (required) return not_a_state(std::string("missing key '") + key + "'");
    return std::nullopt;
  }
  in.seek(*at);
  if (in.peek() != '"') return not_a_state(std::string("'") + key + "' must be a text");
  out = in.string_value();
  return std::nullopt;
}

// An object of values each read by `value` (false: not of its kind); the refusal names the first key in
// sorted order whose value is not.
template <typename F>
std::optional<std::string> read_map(RecordReader& in, size_t at, F&& value, const char* what,
                                    const char* must_be) {
  // Bad keys are collected rather than reported at once. The set keeps them sorted, so the
  // sentence names the same key however the object is ordered.
  std::set<std::string> bad;
  in.seek(at);
  in.string_map([&](std::string key) {
    const size_t from = (in.ws(), in.pos());
    if (!value(key)) {
      // A refused value may be partly or wholly consumed: a controller of 300 is read as a token
      // before its range fails. Going back and skipping it from its start puts the reader in a
      // known place for the next key.
      in.seek(from);
      in.skip();
      bad.insert(std::move(key));
    }
  });
  if (bad.empty()) return std::nullopt;
  return not_a_state(std::string(what) + ": '" + *bad.begin() + "' must be " + must_be);
}

std::string plugin_id_of(const PluginInstance& inst) { return plugin_id(*inst.row); }

// The device state is read by the row's own reader before anything changes. A row without one drops a
// saved field (earlier versions kept whatever was there), so that it is never written back.
std::optional<std::string> device_state_refusal(const KindHooks& hooks, std::optional<std::string>& state) {
  // A limit of zero marks a row that keeps no device state; the field is emptied and the load goes
  // on.
  if (hooks.max_state_bytes == 0) {
    state.reset();
    return std::nullopt;
  }
  if (!state) return std::nullopt;
  // The size is checked ahead of the kind's own reader, which thus never gets a text above the
  // limit.
  if (state->size() > hooks.max_state_bytes)
    return "the saved device state holds " + std::to_string(state->size()) +
           " bytes, far more than this plug-in ever saves (at most " + std::to_string(hooks.max_state_bytes) +
           "), so the file is damaged; the state was not loaded and the plug-in keeps its settings";
  // A kind without this hook takes a text of any content within the size limit.
  if (hooks.state_fault) {
    if (std::optional<std::string> why = hooks.state_fault(*state))
      return "the saved device state cannot be read (" + *why +
             "); the state was not loaded and the plug-in keeps its settings";
  }
  return std::nullopt;
}

}  // namespace

// Parameters and bindings go through sorted maps, so their order in the text follows the names and
// not the rows of the table.
std::string state_document(const PluginInstance& inst) {
  const auto& params = inst.table->params;
  std::map<std::string, double> values;
  std::map<std::string, uint32_t> bindings;
  for (size_t i = 0; i < params.size(); ++i) {
    values.emplace(params[i].name, inst.shared->live_value(i));
    for (uint32_t c = 0; c < kMidiCcSlots; ++c) {
      // cc_map holds the row's index plus one, with 0 for a free controller. Row 4 on controller
      // 74 is found as cc_map[74] == 5 and saved as 74 under the row's name. The search ends at
      // the lowest controller that matches.
      if (inst.shared->cc_map[c].load(std::memory_order_relaxed) == i + 1) {
        bindings.emplace(params[i].name, c);
        break;
      }
    }
  }
  nlohmann::ordered_json doc;
  doc["format"] = kStateFormat;
  doc["version"] = kStateVersion;
  doc["plugin"] = plugin_id_of(inst);
  doc["engine"] = kVersion;
  nlohmann::ordered_json p = nlohmann::ordered_json::object();
  for (const auto& [name, v] : values) p[name] = v;
  doc["params"] = std::move(p);
  if (inst.device_state)
    doc["state"] = *inst.device_state;
  else
    doc["state"] = nullptr;
  // The key is left out when nothing is bound; a load reads its absence as no bindings.
  if (!bindings.empty()) {
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    for (const auto& [name, c] : bindings) m[name] = c;
    doc["midi"] = std::move(m);
  }
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw out of the save.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A host may take less than it is offered, so the rest is offered again: of 10 bytes, 6 may go
// first and 4 next. Zero or a negative count ends the write as failed, since repeating it could go
// on forever.
bool write_state_stream(const clap_ostream_t* stream, std::string_view bytes) {
  if (!stream || !stream->write) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    // The count is capped at what was offered, so `done` cannot pass the end and make the
    // remaining size wrap around.
    done += std::min<uint64_t>(static_cast<uint64_t>(n), bytes.size() - done);
  }
  return true;
}

// Zero from the host is the end of the stream, a negative count an error. On false, `out` may hold
// the part read so far.
bool read_state_stream(const clap_istream_t* stream, std::string& out, uint64_t max_bytes) {
  if (!stream || !stream->read) return false;
  out.clear();
  const auto chunk = std::make_unique<char[]>(kStateReadChunk);
  for (;;) {
    const int64_t n = stream->read(stream, chunk.get(), kStateReadChunk);
    if (n < 0) return false;
    if (n == 0) return true;
    // A count above the chunk size would make the append read beyond the buffer.
    if (static_cast<uint64_t>(n) > kStateReadChunk) return false;
    // Tested before appending, so `out` never grows past the limit; a stream of exactly max_bytes
    // still passes.
    if (out.size() + static_cast<uint64_t>(n) > max_bytes) return false;
    out.append(chunk.get(), static_cast<size_t>(n));
  }
}

std::variant<Saved, std::string> parse_saved(std::string_view bytes) {
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0)
    return not_a_state("a byte-order mark is not JSON");
  // A NUL byte ends the document, as C hosts terminate what they hand over.
  const std::string_view doc = bytes.substr(0, bytes.find('\0'));
  try {
    // The depth is checked by the walk, with its own sentence.
    RecordReader in(doc, static_cast<int>(kMaxStateDepth) + 1);
    const StrictWalk walk = strict_walk(in, kMaxStateDepth, true);
    if (walk.too_deep) return not_a_state("nested deeper than " + std::to_string(kMaxStateDepth) + " levels");
    if (walk.repeated) return not_a_state("duplicate key '" + walk.duplicate + "'");
    in.end_of_document();
    // The walk has moved the reader through the document, so the second reading starts again from
    // the front.
    in.seek(0);
    if (in.peek() != '{') return not_a_state("expected an object, got " + std::string(in.type_name()));
    const Places at = places_of(in);

    Saved s;
    if (auto err = read_text(in, at.format, "format", true, s.format)) return *err;
    if (!at.version) return not_a_state("missing key 'version'");
    in.seek(*at.version);
    uint64_t version = 0;
    // Read into 64 bits and limited to 4294967295, so the cast below loses nothing.
    if (!unsigned_integer(in, std::numeric_limits<uint32_t>::max(), version))
      return not_a_state("'version' must be an unsigned 32-bit integer");
    s.version = static_cast<uint32_t>(version);
    if (auto err = read_text(in, at.plugin, "plugin", true, s.plugin)) return *err;
    if (auto err = read_text(in, at.engine, "engine", false, s.engine)) return *err;
    if (!at.params) return not_a_state("missing key 'params'");
    in.seek(*at.params);
    if (in.peek() != '{') return not_a_state("'params' must be an object");
    const auto param = [&](const std::string& name) {
      const char c = in.peek();
      if (c != '-' && (c < '0' || c > '9')) return false;
      s.params.emplace(name, in.dom_number("a number"));
      return true;
    };
    if (auto err = read_map(in, *at.params, param, "params", "a number")) return *err;
    // An absent key and a null both leave the saved state without a text.
    if (at.state) {
      in.seek(*at.state);
      if (in.peek() == '"')
        s.state = in.string_value();
      else if (!in.null_next())
        return not_a_state("'state' must be a text or null");
    }
    if (at.midi) {
      in.seek(*at.midi);
      if (in.peek() != '{') return not_a_state("'midi' must be an object");
      const auto binding = [&](const std::string& name) {
        uint64_t c = 0;
        // The range here is wider than what a load binds: 300 refuses the whole document, while
        // 130 is accepted and later passed over.
        if (!unsigned_integer(in, 255, c)) return false;
        s.midi.emplace(name, static_cast<uint32_t>(c));
        return true;
      };
      if (auto err = read_map(in, *at.midi, binding, "midi", "an integer 0..255")) return *err;
    }
    return s;
  } catch (const RecordError& e) {
    return not_a_state(e.message);
  }
}

// Returns nothing on success, else the refusal. Each check that can refuse stands before the first
// store to the instance, so a new check belongs there too.
std::optional<std::string> state_load_bytes(PluginInstance& inst, std::string_view bytes) {
  auto parsed = parse_saved(bytes);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  Saved& s = std::get<Saved>(parsed);
  if (s.format != kStateFormat) return "unknown state format '" + s.format + "'";
  // Lower version numbers are let through.
  if (s.version > kStateVersion)
    return "state version " + std::to_string(s.version) + " is newer than this plugin (" +
           std::to_string(kStateVersion) + ")";
  const std::string own = plugin_id_of(inst);
  if (s.plugin != own) return "state is for " + s.plugin + ", not " + own;
  if (auto refused = device_state_refusal(*inst.hooks, s.state)) return refused;

  const ParamTable& table = *inst.table;
  InstanceShared& sh = *inst.shared;
  // The editor's values still queued were set before this load and would undo it. Marked before the
  // loaded values are stored: a drain running meanwhile skips them from its next event on.
  sh.loaded_over_editor.store(inst.param_events_tx.pushed(), std::memory_order_seq_cst);
  bool values_changed = false;
  for (uint32_t i = 0; i < table.params.size(); ++i) {
    const auto it = s.params.find(table.params[i].name);
    // A parameter the document lacks goes to its default, not its present value, so the result
    // does not depend on what was set before. Saved names the table does not know are ignored.
    const double v = it != s.params.end() ? param_clamp(table, i, it->second) : table.params[i].def;
    // Compared before the store below, which would otherwise make the two equal.
    values_changed = values_changed || v != sh.live_value(i);
    sh.set_live(i, v);
  }
  // The saved bindings replace the present ones, also when the document has none.
  for (auto& slot : sh.cc_map) slot.store(0, std::memory_order_relaxed);
  for (const auto& [name, controller] : s.midi) {
    const auto index = table.index_of_name(name);
    if (!index || controller > 119) continue;
    const uint32_t bound = *index + 1;
    // Frees a controller already given to this row, so that a row ends up on one controller at
    // most.
    for (auto& slot : sh.cc_map)
      if (slot.load(std::memory_order_relaxed) == bound) slot.store(0, std::memory_order_relaxed);
    sh.cc_map[controller].store(bound, std::memory_order_relaxed);
  }
  // Counted before the text is moved in, while old and new can still be compared.
  // apply_device_snapshot refuses changes from a job whose snapshot carries an older count, so a
  // load with the same text leaves running jobs valid.
  if (s.state != inst.device_state) ++inst.host_loads;
  ++inst.state_loads;
  inst.device_state = std::move(s.state);
  // Makes refresh_device_snapshot build its cached copy anew.
  ++inst.generation;
  // Comes after the values and the state text are in place, since the new device is built from the
  // instance. The swap is immediate, without a crossfade.
  if (swap_device_slot(inst)) {
    inst.swap_pending = false;
  } else {
    // Keeps the swap owed and asks the host for a callback. Until the flag clears,
    // update_running_device sends no update to the old device.
    inst.swap_pending = true;
    host_request_callback(inst.host);
  }
  // Hosts refresh their displays and lanes from a rescan; a load that leaves every value as it was
  // tells them nothing.
  if (values_changed && inst.host && inst.host_params && inst.host_params->rescan)
    inst.host_params->rescan(inst.host, CLAP_PARAM_RESCAN_VALUES);
  // What the loaded state asks of the kind's main-thread work is done now, not left to a callback.
  serve_kind_work(inst);
  return std::nullopt;
}

namespace {

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  if (!inst || !stream || !stream->write) return false;
  // A result finished since the last main-thread callback belongs in what is saved.
  land_kind_result(*inst);
  return write_state_stream(stream, state_document(*inst));
}

// The stream is read completely before anything is parsed, so one that breaks off midway changes
// nothing. Both kinds of failure are logged to the host with their reason, as the return value
// carries only false.
bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  if (!inst || !stream || !stream->read) return false;
  std::string bytes;
  if (!read_state_stream(stream, bytes)) {
    host_log_error(*inst,
                   "state load failed: the host's stream could not be read to its end, or held more than " +
                       std::to_string(kMaxStateBytes) + " bytes; the plug-in keeps its settings");
    return false;
  }
  if (std::optional<std::string> refused = state_load_bytes(*inst, bytes)) {
    host_log_error(*inst, "state load failed: " + *refused);
    return false;
  }
  return true;
}

}  // namespace

// The order is fixed by CLAP's struct: save first, then load.
const clap_plugin_state_t kStateExtension = {state_save, state_load};

}  // namespace vq
