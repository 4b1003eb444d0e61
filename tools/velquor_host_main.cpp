// velquor-host: lists what a .clap file offers, or renders audio through one of its plug-ins.
// Index of sections:
// [SECTION] Helpers       (errors, usage, numbers and flag texts)
// [SECTION] list          (what a .clap file offers)
// [SECTION] render        (options, parameter lookup, the render loop and its figures)
// [SECTION] install-pack  (a pack installed through the engine installer)
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/assets/resampler.h"
#include "engine/assets/wav_writer.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/pack_installer.h"
#include "engine/net/download.h"
#include "engine/util/atomic_file.h"
#include "engine/util/saturate.h"
#include "engine/util/user_file.h"
#include "platform/threads.h"
#include "tools/host/clap_library.h"
#include "tools/host/hosted_plugin.h"
#include "tools/host/param_names.h"

namespace {

using namespace vq;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Far larger than any state a plug-in of ours saves; a bigger file is not a state.
constexpr std::uint64_t kMaxStateFileBytes = std::uint64_t{256} << 20;

bool has_feature(const clap_plugin_descriptor_t* d, const char* feature) {
  for (const char* const* f = d ? d->features : nullptr; f != nullptr && *f != nullptr; ++f)
    if (std::strcmp(*f, feature) == 0) return true;
  return false;
}

const char* const kUsage =
    "usage:\n"
    "  velquor-host list FILE.clap\n"
    "  velquor-host install-pack ID\n"
    "  velquor-host render FILE.clap --plugin ID --out OUT.wav [--in IN.wav | --tone HZ | --noise]\n"
    "                [--notes \"60,64,67\"] [--set name=value]... [--state FILE] [--save-state FILE]\n"
    "                [--rate 48000] [--block 512] [--seconds S] [--offline] [--fail-on-nonfinite]\n"
    "  --in reads any audio file the engine decodes (WAV, FLAC, MP3, Ogg, AIFF, CAF, ALAC, AAC ...),\n"
    "  resampled to --rate. --set finds a parameter by its key, its name, its module path and name\n"
    "  (\"module/name\") or its numeric id. The plug-in's latency is compensated: the output lines up\n"
    "  with the input.\n"
    "  install-pack installs a kit pack of the pack library (VELQUOR_PACKS_URL, else the maker's) into the\n"
    "  kits folder (VELQUOR_KITS_DIR, else Music/Velquor/Kits) and waits until it is in place.\n";

struct UsageError {
  std::string text;
};

// [SECTION] Helpers

int fail(const std::string& text) {
  std::fprintf(stderr, "velquor-host: %s\n", text.c_str());
  return kExitFailure;
}

int usage(const std::string& text) {
  std::fprintf(stderr, "velquor-host: %s\n%s", text.c_str(), kUsage);
  return kExitUsage;
}

std::optional<double> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string flags_text(uint32_t flags) {
  std::string out;
  auto add = [&](uint32_t bit, const char* name) {
    if ((flags & bit) == 0) return;
    if (!out.empty()) out += ",";
    out += name;
  };
  add(CLAP_PARAM_IS_STEPPED, "stepped");
  add(CLAP_PARAM_IS_PERIODIC, "periodic");
  add(CLAP_PARAM_IS_HIDDEN, "hidden");
  add(CLAP_PARAM_IS_READONLY, "readonly");
  add(CLAP_PARAM_IS_BYPASS, "bypass");
  add(CLAP_PARAM_IS_AUTOMATABLE, "automatable");
  add(CLAP_PARAM_IS_MODULATABLE, "modulatable");
  add(CLAP_PARAM_REQUIRES_PROCESS, "requires-process");
  if ((flags & (1u << 16)) != 0) {
    if (!out.empty()) out += ",";
    out += "enum";
  }
  return out.empty() ? "none" : out;
}

std::string dialects_text(uint32_t d) {
  std::string out;
  auto add = [&](uint32_t bit, const char* name) {
    if ((d & bit) == 0) return;
    if (!out.empty()) out += "+";
    out += name;
  };
  add(CLAP_NOTE_DIALECT_CLAP, "clap");
  add(CLAP_NOTE_DIALECT_MIDI, "midi");
  add(CLAP_NOTE_DIALECT_MIDI_MPE, "mpe");
  add(CLAP_NOTE_DIALECT_MIDI2, "midi2");
  return out.empty() ? "none" : out;
}

std::string g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// "1 channel", "2 channels".
std::string channels_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

void print_failures(HostedPlugin& plugin) {
  for (const auto& f : plugin.failures()) std::fprintf(stderr, "velquor-host: warning: %s\n", f.c_str());
}

// [SECTION] list

int list_plugin(const ClapLibrary& lib, const clap_plugin_descriptor_t* d) {
  auto created = HostedPlugin::create(lib, d->id);
  if (auto* error = std::get_if<std::string>(&created)) {
    std::printf("  cannot create: %s\n", error->c_str());
    return kExitFailure;
  }
  auto& plugin = *std::get<std::unique_ptr<HostedPlugin>>(created);
  const auto params = plugin.param_infos();
  std::printf("  parameters: %zu\n", params.size());
  for (const auto& p : params) {
    const auto text = plugin.value_to_text(p.id, p.def);
    std::printf("    %10" PRIu32 "  \"%s\"%s%s  flags %s  range [%s, %s]  default %s (\"%s\")\n", p.id,
                p.name.c_str(), p.module.empty() ? "" : "  module ", p.module.c_str(),
                flags_text(p.flags).c_str(), g(p.min).c_str(), g(p.max).c_str(), g(p.def).c_str(),
                text ? text->c_str() : "?");
  }
  for (bool input : {true, false}) {
    const auto ports = plugin.audio_ports(input);
    std::printf("  audio %s: %zu\n", input ? "inputs" : "outputs", ports.size());
    for (const auto& port : ports) {
      std::printf("    id %" PRIu32 " \"%s\" %" PRIu32 " ch %s%s", port.id, port.name.c_str(),
                  port.channel_count, port.port_type.c_str(),
                  (port.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0 ? " main" : "");
      if (port.in_place_pair != CLAP_INVALID_ID) std::printf(" in-place with %" PRIu32, port.in_place_pair);
      std::printf("\n");
    }
  }
  for (bool input : {true, false}) {
    const auto ports = plugin.note_ports(input);
    std::printf("  note %s: %zu\n", input ? "inputs" : "outputs", ports.size());
    for (const auto& port : ports)
      std::printf("    id %" PRIu32 " \"%s\" dialects %s, preferred %s\n", port.id, port.name.c_str(),
                  dialects_text(port.supported_dialects).c_str(),
                  dialects_text(port.preferred_dialect).c_str());
  }
  if (plugin.activate(48000.0, 1, 4096)) {
    const auto latency = plugin.latency();
    if (latency) std::printf("  latency at 48000 Hz: %" PRIu32 " samples\n", *latency);
    plugin.deactivate();
  } else if (!plugin.activate_refusal().empty()) {
    std::printf("  not activated: %s\n", plugin.activate_refusal().c_str());
  } else {
    std::printf("  activate at 48000 Hz failed\n");
  }
  if (const auto tail = plugin.tail()) {
    if (*tail >= static_cast<uint32_t>(INT32_MAX))
      std::printf("  tail: infinite\n");
    else
      std::printf("  tail: %" PRIu32 " samples\n", *tail);
  }
  print_failures(plugin);
  return plugin.failures().empty() && plugin.activate_refusal().empty() ? 0 : kExitFailure;
}

int run_list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("list takes exactly one FILE.clap");
  auto loaded = ClapLibrary::load(args[0]);
  if (auto* error = std::get_if<std::string>(&loaded)) return fail(*error);
  const auto& lib = *std::get<std::unique_ptr<ClapLibrary>>(loaded);
  const uint32_t n = lib.plugin_count();
  std::printf("%s: %" PRIu32 " plug-in%s, CLAP %s\n", args[0].c_str(), n, n == 1 ? "" : "s",
              clap_version_text(lib.entry()->clap_version).c_str());
  int status = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const auto* d = lib.descriptor(i);
    if (d == nullptr || d->id == nullptr) {
      std::printf("[%" PRIu32 "] no descriptor\n", i);
      status = kExitFailure;
      continue;
    }
    std::printf("[%" PRIu32 "] %s \"%s\" by %s, version %s, CLAP %s\n", i, d->id, d->name ? d->name : "",
                d->vendor ? d->vendor : "", d->version ? d->version : "",
                clap_version_text(d->clap_version).c_str());
    if (d->description != nullptr && d->description[0] != 0) std::printf("  %s\n", d->description);
    std::printf("  features:");
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f) std::printf(" %s", *f);
    std::printf("\n");
    if (list_plugin(lib, d) != 0) status = kExitFailure;
  }
  return status;
}

// [SECTION] render

struct RenderOptions {
  std::string file;
  std::string plugin;
  std::string out;
  std::optional<std::string> in;
  std::optional<double> tone;
  bool noise = false;
  std::vector<int> notes;
  std::vector<std::pair<std::string, std::string>> sets;
  std::optional<std::string> state;
  std::optional<std::string> save_state;
  std::optional<double> rate;
  uint32_t block = 512;
  std::optional<double> seconds;
  bool offline = false;
  bool fail_on_nonfinite = false;
};

std::variant<RenderOptions, UsageError> parse_render(const std::vector<std::string>& args) {
  RenderOptions o;
  if (args.empty()) return UsageError{"render needs FILE.clap"};
  o.file = args[0];
  size_t sources = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)what;
      return args[++i];
    };
    auto need = [&](const char* what) -> std::variant<std::string, UsageError> {
      auto v = value(what);
      if (!v) return UsageError{std::string(what) + " needs a value"};
      return *v;
    };
    auto number = [&](const char* what, bool positive) -> std::variant<double, UsageError> {
      auto v = need(what);
      if (auto* e = std::get_if<UsageError>(&v)) return *e;
      auto n = parse_number(std::get<std::string>(v));
      if (!n || (positive && *n <= 0.0))
        return UsageError{std::string(what) + " needs a " + (positive ? "positive " : "") + "number, got '" +
                          std::get<std::string>(v) + "'"};
      return *n;
    };
#define VQ_TAKE_TEXT(flag, field)                         \
  if (a == flag) {                                        \
    auto v = need(flag);                                  \
    if (auto* e = std::get_if<UsageError>(&v)) return *e; \
    field = std::get<std::string>(v);                     \
    continue;                                             \
  }
#define VQ_TAKE_NUMBER(flag, field, positive)             \
  if (a == flag) {                                        \
    auto v = number(flag, positive);                      \
    if (auto* e = std::get_if<UsageError>(&v)) return *e; \
    field = std::get<double>(v);                          \
    continue;                                             \
  }
    VQ_TAKE_TEXT("--plugin", o.plugin)
    VQ_TAKE_TEXT("--out", o.out)
    VQ_TAKE_TEXT("--state", o.state)
    VQ_TAKE_TEXT("--save-state", o.save_state)
    VQ_TAKE_NUMBER("--rate", o.rate, true)
    VQ_TAKE_NUMBER("--seconds", o.seconds, true)
#undef VQ_TAKE_TEXT
#undef VQ_TAKE_NUMBER
    if (a == "--in") {
      auto v = need("--in");
      if (auto* e = std::get_if<UsageError>(&v)) return *e;
      o.in = std::get<std::string>(v);
      ++sources;
    } else if (a == "--tone") {
      auto v = number("--tone", true);
      if (auto* e = std::get_if<UsageError>(&v)) return *e;
      o.tone = std::get<double>(v);
      ++sources;
    } else if (a == "--noise") {
      o.noise = true;
      ++sources;
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--fail-on-nonfinite") {
      o.fail_on_nonfinite = true;
    } else if (a == "--block") {
      auto v = number("--block", true);
      if (auto* e = std::get_if<UsageError>(&v)) return *e;
      const double b = std::get<double>(v);
      if (b != std::floor(b) || b > 65536.0)
        return UsageError{"--block needs a whole number of frames up to 65536"};
      o.block = saturate_cast<uint32_t>(b);
    } else if (a == "--notes") {
      auto v = need("--notes");
      if (auto* e = std::get_if<UsageError>(&v)) return *e;
      const std::string list = std::get<std::string>(v);
      size_t start = 0;
      while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const auto n = parse_number(std::string_view(list).substr(start, comma - start));
        if (!n || *n != std::floor(*n) || *n < 0 || *n > 127)
          return UsageError{"--notes needs note numbers 0..127 separated by commas, got '" + list + "'"};
        o.notes.push_back(saturate_cast<int>(*n));
        start = comma + 1;
      }
    } else if (a == "--set") {
      auto v = need("--set");
      if (auto* e = std::get_if<UsageError>(&v)) return *e;
      const std::string s = std::get<std::string>(v);
      const size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) return UsageError{"--set needs name=value, got '" + s + "'"};
      o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else {
      return UsageError{"unknown option '" + a + "'"};
    }
  }
  if (o.plugin.empty()) return UsageError{"render needs --plugin ID"};
  if (o.out.empty()) return UsageError{"render needs --out OUT.wav"};
  if (sources > 1) return UsageError{"--in, --tone and --noise exclude each other"};
  // The WAV file keeps whole Hz: below 1 it would say 0 Hz, which no reader plays.
  if (o.rate && *o.rate < 1.0) return UsageError{"--rate needs at least 1 Hz, got " + g(*o.rate)};
  return o;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Finds a parameter the way a user names it: this family's key (its id is the key's hash), the numeric
// id, the display name, or "module/name" with the plug-in's own module path, names without regard to
// case. Any plug-in, any vendor. An unknown name is answered with the names there are.
std::variant<HostParamInfo, std::string> find_param(const std::vector<HostParamInfo>& params,
                                                    const std::string& key, const std::string& plugin) {
  for (const uint32_t hashed : {param_id_for_name(key), param_id_for_name(lower(key))})
    for (const auto& p : params)
      if (p.id == hashed) return p;
  if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key.size() <= 10) {
    const uint64_t id = std::strtoull(key.c_str(), nullptr, 10);
    for (const auto& p : params)
      if (p.id == id) return p;
  }
  const auto path_of = [](const HostParamInfo& p) {
    return p.module.empty() ? p.name : p.module + "/" + p.name;
  };
  // An exact match wins over one that differs only in case.
  for (const bool exact : {true, false}) {
    std::vector<const HostParamInfo*> found;
    const std::string want = exact ? key : lower(key);
    for (const auto& p : params) {
      const std::string name = exact ? p.name : lower(p.name), path = exact ? path_of(p) : lower(path_of(p));
      if (name == want || path == want) found.push_back(&p);
    }
    if (found.size() == 1) return *found.front();
    if (found.size() > 1)
      return "parameter name '" + key + "' is ambiguous in " + plugin + " (" + std::to_string(found.size()) +
             " parameters): use module/name or the numeric id";
  }
  std::string names;
  for (const auto& p : params) {
    if ((p.flags & CLAP_PARAM_IS_HIDDEN) != 0) continue;
    names += names.empty() ? "" : ", ";
    names += path_of(p);
  }
  if (names.empty()) return plugin + " has no parameter named '" + key + "', nor any other";
  return plugin + " has no parameter named '" + key + "'; its parameters are: " + names;
}

// The input file, read and brought to the render rate; none without --in.
std::variant<std::optional<DecodedAudio>, std::string> read_render_input(const RenderOptions& o) {
  if (!o.in) return std::optional<DecodedAudio>{};
  // An hour at most: the whole input is held in memory, at the render rate too.
  constexpr double kLongestInput = 3600.0;
  auto read = audio_open_capped(*o.in, kLongestInput);
  if (!read && read.error() == kAudioTooLong)
    return *o.in + " is longer than 60 minutes, the most --in takes";
  // Most of the decoder's sentences name the file already.
  if (!read)
    return read.error().find(*o.in) != std::string::npos ? read.error()
                                                         : "cannot read " + *o.in + ": " + read.error();
  std::optional<DecodedAudio> input = std::move(*read);
  if (input->channels.empty()) return *o.in + " has no channels";
  if (o.rate && *o.rate != input->sample_rate) {
    // Told before the input is brought to the rate, which may take gigabytes: without --seconds the render
    // is as long as the input.
    const double frames = static_cast<double>(input->channels[0].size()) * (*o.rate / input->sample_rate);
    if (const uint64_t most = wav_max_frames(2); !o.seconds && frames > static_cast<double>(most))
      return *o.in + " at " + g(*o.rate) + " Hz is longer than a WAV file holds (" +
             g(std::floor(static_cast<double>(most) / *o.rate)) + " s)";
    std::printf("resampling %s from %s Hz to %s Hz\n", o.in->c_str(), g(input->sample_rate).c_str(),
                g(*o.rate).c_str());
    try {
      input->channels = resample_channels(std::move(input->channels), input->sample_rate, *o.rate);
    } catch (const std::bad_alloc&) {
      return "not enough memory to bring " + *o.in + " to " + g(*o.rate) + " Hz";
    }
    input->sample_rate = *o.rate;
  }
  return input;
}

// The --set values, given to the plug-in in one flush; `report` prints what each became.
std::optional<std::string> apply_render_sets(HostedPlugin& plugin, const RenderOptions& o, bool report) {
  const auto params = plugin.param_infos();
  InputEventList changes;
  std::vector<uint32_t> ids;
  for (const auto& [name, text] : o.sets) {
    auto found = find_param(params, name, o.plugin);
    if (auto* error = std::get_if<std::string>(&found)) return *error;
    const HostParamInfo& info = std::get<HostParamInfo>(found);
    // Plug-ins without text parsing still take a plain number.
    const auto parsed = plugin.text_to_value(info.id, text);
    const auto value = parsed ? parsed : parse_number(text);
    const std::string refused = "parameter '" + name + "' does not accept '" + text + "'";
    if (!value) return refused;
    // Held to the range whoever read the text: a parser's word is no more trusted than the user's.
    if (!(*value >= info.min && *value <= info.max)) {
      const std::string range = "its range [" + g(info.min) + ", " + g(info.max) + "]";
      return refused + (parsed ? ": the plug-in reads it as " + g(*value) + ", outside " + range
                               : ": it is outside " + range);
    }
    changes.param_value(0, info.id, *value);
    ids.push_back(info.id);
  }
  plugin.flush(changes);
  for (size_t k = 0; k < ids.size() && report; ++k) {
    const std::string& name = o.sets[k].first;
    const uint32_t id = ids[k];
    const auto now = plugin.param_value(id);
    const auto shown = now ? plugin.value_to_text(id, *now) : std::nullopt;
    std::printf("set %s = %s (%s)\n", name.c_str(), now ? g(*now).c_str() : "?",
                shown ? shown->c_str() : "?");
  }
  return std::nullopt;
}

// One instance, prepared as the options say; `report` prints what was done to it (the first instance)
// and `offline` tells whether it took the offline render mode.
std::variant<std::unique_ptr<HostedPlugin>, std::string> prepare_render_instance(const ClapLibrary& lib,
                                                                                 const RenderOptions& o,
                                                                                 double rate, bool report,
                                                                                 bool& offline) {
  // Every call on one thread: the figure below measures the plug-in, not a thread hand-off per block.
  HostedPluginOptions host_options;
  host_options.inline_audio = true;
  auto created = HostedPlugin::create(lib, o.plugin, host_options);
  if (auto* error = std::get_if<std::string>(&created)) return *error;
  auto made = std::move(std::get<std::unique_ptr<HostedPlugin>>(created));
  HostedPlugin& plugin = *made;
  if (report)
    std::printf("plug-in %s (\"%s\") from %s\n", o.plugin.c_str(), plugin.descriptor()->name, o.file.c_str());
  if (o.state) {
    // A folder, a pipe or a device is refused with a sentence, never read until the end that never comes.
    Result<std::string> text = read_user_file(*o.state, kMaxStateFileBytes);
    if (!text) return text.error();
    const std::vector<uint8_t> bytes(text->begin(), text->end());
    const size_t logged = plugin.host().log_lines().size();
    if (!plugin.load_state(bytes)) {
      std::string refused = "the plug-in refused the state in " + *o.state;
      // Its own reason, when it logged one while refusing.
      const std::vector<HostLogLine> lines = plugin.host().log_lines();
      for (size_t k = lines.size(); k > logged; --k) {
        if (lines[k - 1].severity < CLAP_LOG_ERROR) continue;
        refused += ": " + lines[k - 1].message;
        break;
      }
      return refused;
    }
    if (report) std::printf("loaded state %s (%zu bytes)\n", o.state->c_str(), bytes.size());
  }
  if (!o.sets.empty()) {
    if (auto error = apply_render_sets(plugin, o, report)) return *error;
  }
  if (o.offline) {
    const auto ok = plugin.set_render_mode(true);
    if (report && !ok)
      std::printf("note: the plug-in offers no offline render mode; rendering in real-time mode\n");
    else if (report && !*ok)
      std::printf("note: the plug-in refused the offline render mode; rendering in real-time mode\n");
    else if (report)
      offline = true;
  }
  if (!plugin.activate(rate, 1, o.block))
    return plugin.activate_refusal().empty() ? "activate at " + g(rate) + " Hz failed"
                                             : plugin.activate_refusal();
  return made;
}

// The instances to render with: one, or one per channel of a file wider than a mono plug-in's input.
std::variant<std::vector<std::unique_ptr<HostedPlugin>>, std::string> prepare_render_instances(
    const ClapLibrary& lib, const RenderOptions& o, const std::optional<DecodedAudio>& input, double rate,
    bool& offline) {
  std::vector<std::unique_ptr<HostedPlugin>> instances;
  {
    auto first = prepare_render_instance(lib, o, rate, true, offline);
    if (auto* error = std::get_if<std::string>(&first)) return *error;
    instances.push_back(std::move(std::get<std::unique_ptr<HostedPlugin>>(first)));
  }
  // A file wider than the plug-in's main input: a mono plug-in runs once per channel, as a mixer's
  // mono insert on a stereo track does; anything else would drop channels, so it is refused.
  if (input) {
    // The decoder keeps two channels of a wider file; the file's own count decides.
    const size_t file_channels = std::max<size_t>(input->channels.size(), input->file_channels);
    // No input port takes nothing: the file would be dropped without a word.
    const uint32_t takes = instances[0]->input_port_count() > 0 ? instances[0]->input_channels(0) : 0;
    const uint32_t gives = instances[0]->output_port_count() > 0 ? instances[0]->output_channels(0) : 0;
    if (file_channels > takes && takes == 0)
      return *o.in + " has " + channels_text(file_channels) +
             " and the plug-in takes no audio input: render it without --in";
    if (file_channels > takes) {
      // Once per channel works for the two channels the output holds.
      const bool once_per_channel = takes == 1 && gives == 1;
      if (!once_per_channel || file_channels > 2) {
        const uint32_t most = once_per_channel ? 2 : takes;
        return *o.in + " has " + channels_text(file_channels) + " and the plug-in's main input takes " +
               std::to_string(takes) + ": give it a file of at most " + channels_text(most);
      }
      for (size_t ch = 1; ch < file_channels; ++ch) {
        auto more = prepare_render_instance(lib, o, rate, false, offline);
        if (auto* error = std::get_if<std::string>(&more)) return *error;
        instances.push_back(std::move(std::get<std::unique_ptr<HostedPlugin>>(more)));
      }
      std::printf("mono plug-in fed %s: one instance per channel\n", channels_text(file_channels).c_str());
    }
  }
  return instances;
}

// What the block loop produced and counted.
struct RenderRun {
  std::vector<std::vector<float>> out;  // two channels
  uint64_t midi_out = 0;
  uint64_t errors = 0;  // blocks process answered an error for
  uint64_t nonfinite = 0;
  uint64_t clipped = 0;  // samples beyond full scale, which the 24-bit file holds at full scale
  double wall = 0.0;     // s, the whole loop
  double cpu = 0.0;      // s, the plug-ins' share
};

// Fills the plug-in's inputs for one block from the file, the tone or the noise.
void feed_render_inputs(HostedPlugin& plugin, size_t k, bool per_channel, uint64_t at, uint32_t n,
                        const RenderOptions& o, const std::optional<DecodedAudio>& input, double rate,
                        std::mt19937& rng, std::uniform_real_distribution<float>& uniform) {
  for (uint32_t port = 0; port < plugin.input_port_count(); ++port) {
    for (uint32_t ch = 0; ch < plugin.input_channels(port); ++ch) {
      auto buf = plugin.input(port, ch);
      const size_t file_ch = per_channel ? k : ch;
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t frame = at + i;
        float x = 0.0f;
        if (port == 0) {
          if (input) {
            const auto& src = input->channels[std::min<size_t>(file_ch, input->channels.size() - 1)];
            x = frame < src.size() ? src[frame] : 0.0f;
          } else if (o.tone) {
            x = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * *o.tone * static_cast<double>(frame) / rate));
          } else if (o.noise) {
            x = uniform(rng);
          }
        }
        buf[i] = x;
      }
    }
  }
}

// Runs every block through every instance, timed as a whole. The plug-in's latency is run past the end
// and dropped from the start, so the file lines up with its input as a host's compensation would.
RenderRun render_blocks(std::vector<std::unique_ptr<HostedPlugin>>& instances, const RenderOptions& o,
                        const std::optional<DecodedAudio>& input, double rate, uint64_t total,
                        uint64_t latency) {
  const bool per_channel = instances.size() > 1;
  RenderRun run;
  run.out.assign(2, std::vector<float>(total, 0.0f));
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
  // A note let go on the frame it starts never sounds: one frame holds its note to the end.
  const uint64_t note_off_at =
      total > 1 ? total - std::max<uint64_t>(1, total / 10) : std::numeric_limits<uint64_t>::max();
  OutputEventList out_events(16384);

  // The loop is timed as a whole, on the thread that runs the plug-in too; the plug-in's share of it
  // follows from the cheap clock around each process call.
  const double cpu_start = thread_cpu_seconds();
  const double wall_start = monotonic_seconds();
  const uint64_t frames = total + latency;
  for (uint64_t at = 0; at < frames; at += o.block) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(o.block, frames - at));
    for (size_t k = 0; k < instances.size(); ++k) {
      HostedPlugin& plugin = *instances[k];
      feed_render_inputs(plugin, k, per_channel, at, n, o, input, rate, rng, uniform);
      InputEventList events;
      if (at == 0)
        for (int note : o.notes) events.note_on(0, static_cast<int16_t>(note), 0.8);
      if (note_off_at >= at && note_off_at < at + n)
        for (int note : o.notes)
          events.note_off(static_cast<uint32_t>(note_off_at - at), static_cast<int16_t>(note));
      Transport transport;
      transport.playing = true;
      transport.seconds = static_cast<double>(at) / rate;
      transport.beats = *transport.seconds * 120.0 / 60.0;
      out_events.clear();
      if (plugin.process(n, events, &transport, &out_events) == CLAP_PROCESS_ERROR) ++run.errors;
      run.midi_out += out_events.count_of(CLAP_EVENT_MIDI) + out_events.count_of(CLAP_EVENT_NOTE_ON) +
                      out_events.count_of(CLAP_EVENT_NOTE_OFF);
      if (plugin.output_port_count() > 0) {
        const uint32_t channels = plugin.output_channels(0);
        for (uint32_t ch = 0; ch < 2 && channels > 0; ++ch) {
          if (per_channel && ch != k) continue;
          const auto src = plugin.output(0, per_channel ? 0 : std::min(ch, channels - 1));
          for (uint32_t i = at < latency ? static_cast<uint32_t>(std::min<uint64_t>(n, latency - at)) : 0;
               i < n; ++i) {
            const bool finite = std::isfinite(src[i]);
            run.nonfinite += finite ? 0 : 1;
            run.clipped += finite && std::fabs(src[i]) > 1.0f ? 1 : 0;
            run.out[ch][at + i - latency] = finite ? src[i] : 0.0f;
          }
        }
      }
    }
  }
  run.wall = monotonic_seconds() - wall_start;
  const double loop_cpu = thread_cpu_seconds() - cpu_start;
  double calls_wall = 0.0;
  uint64_t calls = 0;
  for (const auto& p : instances) {
    calls_wall += p->process_wall_seconds();
    calls += p->process_calls();
  }
  run.cpu = plugin_cpu_seconds(loop_cpu, run.wall, calls_wall, calls);
  return run;
}

// What the render did, printed after the file is written.
void print_render_summary(const std::vector<std::unique_ptr<HostedPlugin>>& instances, const RenderOptions& o,
                          const RenderRun& run, double rate, uint64_t total, bool offline) {
  const HostedPlugin& plugin = *instances[0];
  const double audio_seconds = static_cast<double>(total) / rate;
  std::printf("rendered %" PRIu64 " %s (%.3f s) at %s Hz in blocks of %" PRIu32 "%s into %s\n", total,
              total == 1 ? "frame" : "frames", audio_seconds, g(rate).c_str(), o.block,
              offline ? ", offline" : "", o.out.c_str());
  if (plugin.output_port_count() == 0)
    std::printf("the plug-in has no audio output; it sent %" PRIu64 " MIDI events\n", run.midi_out);
  std::printf("plug-in process CPU time %.2f ms, real-time factor %.1fx; whole render %.2f ms wall time\n",
              run.cpu * 1000.0,
              run.cpu > 0.0 ? audio_seconds / run.cpu : std::numeric_limits<double>::infinity(),
              run.wall * 1000.0);
  if (run.nonfinite > 0)
    std::printf("%" PRIu64 " non-finite output samples (NaN or infinity), written as 0\n", run.nonfinite);
  if (run.clipped > 0)
    std::printf("%" PRIu64 " output samples beyond full scale, clipped to it in the 24-bit file\n",
                run.clipped);
  // A real-time render runs far faster than real time: what a plug-in loads on its own threads (the kit
  // a new Kottel loads, what a state names) comes after the render is done, and the file was silent
  // without a word.
  const bool silent = std::all_of(run.out.begin(), run.out.end(), [](const std::vector<float>& ch) {
    return std::all_of(ch.begin(), ch.end(), [](float v) { return v == 0.0f; });
  });
  // Notes ask a plug-in to sound only when it plays them: an instrument or a note effect with a note input.
  // An audio effect's note input takes controllers (MIDI learn), not notes to play.
  const bool notes_taken = !o.notes.empty() && !instances[0]->note_ports(true).empty() &&
                           (has_feature(plugin.descriptor(), CLAP_PLUGIN_FEATURE_INSTRUMENT) ||
                            has_feature(plugin.descriptor(), CLAP_PLUGIN_FEATURE_NOTE_EFFECT));
  if (!o.notes.empty() && !notes_taken)
    std::printf("note: the plug-in plays no notes; --notes played nothing\n");
  // Only where something was asked to sound: an instrument without notes, or an effect fed nothing, is
  // silent whatever the mode.
  const bool asked = o.state || notes_taken || o.in || o.tone || o.noise;
  // An instrument that starts from zero, or a frame after its note, has nothing to give in one frame.
  if (silent && notes_taken && total == 1 && plugin.output_port_count() > 0)
    std::printf("note: the output is silent; one frame is too short for a note to sound\n");
  else if (!offline && silent && asked && plugin.output_port_count() > 0)
    std::printf(
        "note: the output is silent; in real-time mode nothing waits for what a plug-in or its state loads "
        "in the background (a kit, samples, a recording, stems): --offline does\n");
  if (alloc_counting_available()) {
    AllocCounts heap;
    for (const auto& p : instances) {
      heap.allocations += p->audio_heap_use().allocations;
      heap.frees += p->audio_heap_use().frees;
    }
    std::printf("audio thread heap use: %" PRIu64 " allocations, %" PRIu64 " frees\n", heap.allocations,
                heap.frees);
  }
  for (const auto& p : instances) print_failures(*p);
}

int run_render(const std::vector<std::string>& args) {
  auto parsed = parse_render(args);
  if (auto* e = std::get_if<UsageError>(&parsed)) return usage(e->text);
  const RenderOptions& o = std::get<RenderOptions>(parsed);

  auto read = read_render_input(o);
  if (auto* error = std::get_if<std::string>(&read)) return fail(*error);
  const std::optional<DecodedAudio> input = std::move(std::get<std::optional<DecodedAudio>>(read));
  const double rate = o.rate ? *o.rate : input ? input->sample_rate : 48000.0;
  const double seconds = o.seconds ? *o.seconds : input ? input->channels[0].size() / rate : 2.0;
  const uint64_t total = round_saturate<uint64_t>(seconds * rate);
  // An empty file told as a render would pass for one.
  if (total == 0) return usage(g(seconds) + " s at " + g(rate) + " Hz is less than one frame");
  // Checked before the render holds the audio: past this the file could not be written anyway.
  if (const uint64_t most = wav_max_frames(2); total > most)
    return usage(g(seconds) + " s at " + g(rate) + " Hz is longer than a WAV file holds (" +
                 g(std::floor(static_cast<double>(most) / rate)) + " s)");

  auto loaded = ClapLibrary::load(o.file);
  if (auto* error = std::get_if<std::string>(&loaded)) return fail(*error);
  const auto& lib = *std::get<std::unique_ptr<ClapLibrary>>(loaded);

  bool offline = false;
  auto prepared = prepare_render_instances(lib, o, input, rate, offline);
  if (auto* error = std::get_if<std::string>(&prepared)) return fail(*error);
  auto& instances = std::get<std::vector<std::unique_ptr<HostedPlugin>>>(prepared);

  // Asked once active, as a host asks before it compensates.
  const uint64_t latency = instances[0]->latency().value_or(0);
  // Past a minute it is no real plug-in's word, and running the render on by it could take hours.
  constexpr double kMostLatencySeconds = 60.0;
  if (static_cast<double>(latency) > kMostLatencySeconds * rate) {
    for (auto& p : instances) p->deactivate();
    return fail("the plug-in reports a latency of " + std::to_string(latency) + " samples (" +
                g(static_cast<double>(latency) / rate) + " s at " + g(rate) + " Hz), more than the " +
                g(kMostLatencySeconds) + " s a render compensates");
  }
  RenderRun run;
  try {
    run = render_blocks(instances, o, input, rate, total, latency);
  } catch (const std::bad_alloc&) {
    for (auto& p : instances) p->deactivate();
    return fail("not enough memory to hold " + std::to_string(total) + " frames of output");
  }
  for (auto& p : instances) p->deactivate();

  if (run.errors > 0) return fail("process answered an error in " + std::to_string(run.errors) + " blocks");
  // The writer fills a hidden file beside OUT and renames it in once complete; on failure nothing is left.
  if (auto error = wav_write(o.out, run.out, rate)) return fail(*error + "; nothing was written to " + o.out);
  print_render_summary(instances, o, run, rate, total, offline);
  if (latency > 0)
    std::printf("the plug-in's latency of %" PRIu64
                " %s is compensated: the output lines up with the input\n",
                latency, latency == 1 ? "sample" : "samples");
  if (run.nonfinite > 0 && o.fail_on_nonfinite)
    return fail(std::to_string(run.nonfinite) + " non-finite output samples");

  if (o.save_state) {
    HostedPlugin& plugin = *instances[0];
    const auto bytes = plugin.save_state();
    if (!bytes) return fail("the plug-in could not save its state");
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto error = write_file_atomic(*o.save_state, text))
      return fail("cannot write state " + *o.save_state + ": " + *error);
    std::printf("saved state %s (%zu bytes)\n", o.save_state->c_str(), bytes->size());
  }
  return 0;
}

// [SECTION] install-pack

int run_install_pack(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) return usage("install-pack needs one pack ID");
  const std::string& id = args[0];
  const std::filesystem::path kits = kits_dir();
  if (const auto kit = kit_find(kits, id)) {
    std::printf("pack %s is installed already in %s\n", id.c_str(), kit->folder.c_str());
    return 0;
  }
  const std::string url = packs_url();
  std::printf("installing pack %s from %s into %s\n", id.c_str(), redact_url_credentials(url).c_str(),
              kits.c_str());
  std::fflush(stdout);
  auto installed = install_pack(kits, url, id);
  if (!installed) return fail(installed.error());
  std::printf("installed pack %s in %s\n", id.c_str(), installed->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing command");
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "list") return run_list(args);
  if (command == "render") return run_render(args);
  if (command == "install-pack") return run_install_pack(args);
  if (command == "--help" || command == "-h") {
    std::printf("%s", kUsage);
    return 0;
  }
  return usage("unknown command '" + command + "'");
}
