// Saving and loading the instance's state document through the host's streams.
#include "clap-plugins/src/state.h"

#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "clap-plugins/src/instance.h"

namespace vq {

namespace {

using json = nlohmann::json;

constexpr std::string_view kNotAState = "not a Velquor plug-in state: ";

// Builds the DOM while refusing what the plain parser lets through: duplicate keys at any level and
// nesting deeper than kMaxStateDepth.
class StrictSax {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit StrictSax(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }

  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second) {
      error_ = "duplicate key '" + k + "'";
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    keys_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; the sentence after it is the reason.
    if (!what.empty() && what.front() == '[') {
      const auto close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    error_ = what;
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > kMaxStateDepth) {
      error_ = "nested deeper than " + std::to_string(kMaxStateDepth) + " levels";
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<std::set<std::string>> keys_;
  size_t depth_ = 0;
  std::string error_;
};

std::string not_a_state(std::string_view why) {
  std::string s(kNotAState);
  s.append(why);
  return s;
}

std::optional<std::string> read_text(const json& doc, const char* key, bool required, std::string& out) {
  const auto it = doc.find(key);
  if (it == doc.end()) {
    if (required) return not_a_state(std::string("missing key '") + key + "'");
    return std::nullopt;
  }
  if (!it->is_string()) return not_a_state(std::string("'") + key + "' must be a text");
  out = it->get<std::string>();
  return std::nullopt;
}

std::string plugin_id_of(const PluginInstance& inst) { return plugin_id(*inst.row); }

// The device state is read by the row's own reader before anything changes. A row without one drops a
// saved field (earlier versions kept whatever was there), so that it is never written back.
std::optional<std::string> device_state_refusal(const KindHooks& hooks, std::optional<std::string>& state) {
  if (hooks.max_state_bytes == 0) {
    state.reset();
    return std::nullopt;
  }
  if (!state) return std::nullopt;
  if (state->size() > hooks.max_state_bytes)
    return "the saved device state holds " + std::to_string(state->size()) +
           " bytes, far more than this plug-in ever saves (at most " + std::to_string(hooks.max_state_bytes) +
           "), so the file is damaged; the state was not loaded and the plug-in keeps its settings";
  if (hooks.state_fault) {
    if (std::optional<std::string> why = hooks.state_fault(*state))
      return "the saved device state cannot be read (" + *why +
             "); the state was not loaded and the plug-in keeps its settings";
  }
  return std::nullopt;
}

}  // namespace

std::string state_document(const PluginInstance& inst) {
  const auto& params = inst.table->params;
  std::map<std::string, double> values;
  std::map<std::string, uint32_t> bindings;
  for (size_t i = 0; i < params.size(); ++i) {
    values.emplace(params[i].name, inst.shared->live_value(i));
    for (uint32_t c = 0; c < kMidiCcSlots; ++c) {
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
  if (!bindings.empty()) {
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    for (const auto& [name, c] : bindings) m[name] = c;
    doc["midi"] = std::move(m);
  }
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool write_state_stream(const clap_ostream_t* stream, std::string_view bytes) {
  if (!stream || !stream->write) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += std::min<uint64_t>(static_cast<uint64_t>(n), bytes.size() - done);
  }
  return true;
}

bool read_state_stream(const clap_istream_t* stream, std::string& out, uint64_t max_bytes) {
  if (!stream || !stream->read) return false;
  out.clear();
  const auto chunk = std::make_unique<char[]>(kStateReadChunk);
  for (;;) {
    const int64_t n = stream->read(stream, chunk.get(), kStateReadChunk);
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<uint64_t>(n) > kStateReadChunk) return false;
    if (out.size() + static_cast<uint64_t>(n) > max_bytes) return false;
    out.append(chunk.get(), static_cast<size_t>(n));
  }
}

std::variant<Saved, std::string> parse_saved(std::string_view bytes) {
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0)
    return not_a_state("a byte-order mark is not JSON");
  json doc;
  StrictSax sax(doc);
  bool ok = false;
  try {
    ok = json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return not_a_state(e.what());
  }
  if (!ok) return not_a_state(sax.error().empty() ? std::string("unreadable JSON") : sax.error());
  if (!doc.is_object()) return not_a_state(std::string("expected an object, got ") + doc.type_name());

  Saved s;
  if (auto err = read_text(doc, "format", true, s.format)) return *err;
  {
    const auto it = doc.find("version");
    if (it == doc.end()) return not_a_state("missing key 'version'");
    if (!it->is_number_unsigned() || it->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
      return not_a_state("'version' must be an unsigned 32-bit integer");
    s.version = static_cast<uint32_t>(it->get<uint64_t>());
  }
  if (auto err = read_text(doc, "plugin", true, s.plugin)) return *err;
  if (auto err = read_text(doc, "engine", false, s.engine)) return *err;
  {
    const auto it = doc.find("params");
    if (it == doc.end()) return not_a_state("missing key 'params'");
    if (!it->is_object()) return not_a_state("'params' must be an object");
    for (const auto& [name, v] : it->items()) {
      if (!v.is_number()) return not_a_state("params: '" + name + "' must be a number");
      s.params.emplace(name, v.get<double>());
    }
  }
  if (const auto it = doc.find("state"); it != doc.end()) {
    if (it->is_string())
      s.state = it->get<std::string>();
    else if (!it->is_null())
      return not_a_state("'state' must be a text or null");
  }
  if (const auto it = doc.find("midi"); it != doc.end()) {
    if (!it->is_object()) return not_a_state("'midi' must be an object");
    for (const auto& [name, v] : it->items()) {
      if (!v.is_number_unsigned() || v.get<uint64_t>() > 255)
        return not_a_state("midi: '" + name + "' must be an integer 0..255");
      s.midi.emplace(name, static_cast<uint32_t>(v.get<uint64_t>()));
    }
  }
  return s;
}

std::optional<std::string> state_load_bytes(PluginInstance& inst, std::string_view bytes) {
  auto parsed = parse_saved(bytes);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  Saved& s = std::get<Saved>(parsed);
  if (s.format != kStateFormat) return "unknown state format '" + s.format + "'";
  if (s.version > kStateVersion)
    return "state version " + std::to_string(s.version) + " is newer than this plugin (" +
           std::to_string(kStateVersion) + ")";
  const std::string own = plugin_id_of(inst);
  if (s.plugin != own) return "state is for " + s.plugin + ", not " + own;
  if (auto refused = device_state_refusal(*inst.hooks, s.state)) return refused;

  const ParamTable& table = *inst.table;
  InstanceShared& sh = *inst.shared;
  bool values_changed = false;
  for (uint32_t i = 0; i < table.params.size(); ++i) {
    const auto it = s.params.find(table.params[i].name);
    const double v = it != s.params.end() ? param_clamp(table, i, it->second) : table.params[i].def;
    values_changed = values_changed || v != sh.live_value(i);
    sh.set_live(i, v);
  }
  for (auto& slot : sh.cc_map) slot.store(0, std::memory_order_relaxed);
  for (const auto& [name, controller] : s.midi) {
    const auto index = table.index_of_name(name);
    if (!index || controller > 119) continue;
    const uint32_t bound = *index + 1;
    for (auto& slot : sh.cc_map)
      if (slot.load(std::memory_order_relaxed) == bound) slot.store(0, std::memory_order_relaxed);
    sh.cc_map[controller].store(bound, std::memory_order_relaxed);
  }
  inst.device_state = std::move(s.state);
  ++inst.generation;
  if (swap_device_slot(inst)) {
    inst.swap_pending = false;
  } else {
    inst.swap_pending = true;
    host_request_callback(inst.host);
  }
  // Hosts refresh their displays and lanes from a rescan; a load that leaves every value as it was
  // tells them nothing.
  if (values_changed && inst.host && inst.host_params && inst.host_params->rescan)
    inst.host_params->rescan(inst.host, CLAP_PARAM_RESCAN_VALUES);
  return std::nullopt;
}

namespace {

bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst || !stream || !stream->write) return false;
  // A result finished since the last main-thread callback belongs in what is saved.
  land_kind_result(*inst);
  return write_state_stream(stream, state_document(*inst));
}

bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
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

const clap_plugin_state_t kStateExtension = {state_save, state_load};

}  // namespace vq
