// Driving one plug-in instance under the CLAP threading rules.
#include "tools/host/hosted_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/threads.h"

namespace vq {

namespace {

// Drives one plug-in instance through its life and records the rules it breaks on the way. The
// owner calls from the main thread; check_main notes calls from elsewhere, and on_audio carries
// the audio-side calls to the audio thread, or plays that role inline, while adding up heap use.
// The order is create, activate, process, deactivate, with active_ and processing_ guarding the
// steps; process starts processing by itself when needed. Answers are read into memory filled with
// kGuard, so that fields left unwritten and writes past the end can be noticed.
constexpr unsigned char kGuard = 0xAB;

// Looks no further than capacity bytes, so it can be used on text that may lack a terminator.
bool has_nul(const char* text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

// Indexes below a count that get refused, told in one sentence however many there are.
struct RefusedIndexes {
  uint32_t count = 0;
  uint32_t first = 0;
  void note(uint32_t i) {
    // The test sees the count before the increment, so first is set by the first refusal alone.
    if (count++ == 0) first = i;
  }
  // Says nothing when no index was refused. Refusals at 3 and 7 read as "refused 2 indexes below
  // the count, the first 3".
  void tell(HostRecord& host, const std::string& what) const {
    if (count == 1)
      host.fail(what + " refused index " + std::to_string(first) + " below the count");
    else if (count > 1)
      host.fail(what + " refused " + std::to_string(count) + " indexes below the count, the first " +
                std::to_string(first));
  }
};

// A port count within what any plug-in can have: a count of two billion is read as its first ports.
uint32_t bounded_port_count(HostRecord& host, const char* kind, bool input, uint32_t claimed) {
  // The limit itself is still accepted; only a larger claim is reported and cut down.
  if (claimed <= kMaxHostedPorts) return claimed;
  host.fail(std::string(kind) + " ports count says " + std::to_string(claimed) +
            (input ? " input" : " output") + " ports, more than the " + std::to_string(kMaxHostedPorts) +
            " a plug-in can have: only the first " + std::to_string(kMaxHostedPorts) + " are read");
  return kMaxHostedPorts;
}

}  // namespace

std::variant<std::unique_ptr<HostedPlugin>, std::string> HostedPlugin::create(const ClapLibrary& library,
                                                                              std::string_view plugin_id,
                                                                              HostedPluginOptions options) {
  std::unique_ptr<HostedPlugin> hp(new HostedPlugin());
  // The host record has to exist before the plug-in, which is given a pointer to it at creation.
  hp->host_ = std::make_unique<HostRecord>();
  hp->options_ = options;
  if (!options.inline_audio) hp->audio_ = std::make_unique<AudioThread>();
  const std::string id(plugin_id);
  const clap_plugin_t* plugin = library.create_plugin(hp->host_->clap(), id.c_str());
  if (plugin == nullptr) return "no plug-in '" + id + "' in " + library.path();
  hp->plugin_ = plugin;
  // A different or missing descriptor id is recorded as a failure, but the instance is still used.
  if (plugin->desc == nullptr || plugin->desc->id == nullptr || id != plugin->desc->id)
    hp->host_->fail("create_plugin('" + id + "') gave a plug-in with another descriptor id");
  if (!plugin->init(plugin)) {
    plugin->destroy(plugin);
    // Already destroyed here, so the pointer is cleared to keep the destructor from destroying it
    // a second time.
    hp->plugin_ = nullptr;
    return "plug-in '" + id + "' failed to initialise";
  }
  // Extensions are asked for after init, as CLAP requires, and the pointers are kept for the life
  // of the instance. A null one means the plug-in lacks that extension, and the methods below test
  // for it.
  hp->params_ = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  hp->state_ = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  hp->audio_ports_ =
      static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  hp->note_ports_ =
      static_cast<const clap_plugin_note_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS));
  hp->latency_ = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  hp->tail_ = static_cast<const clap_plugin_tail_t*>(plugin->get_extension(plugin, CLAP_EXT_TAIL));
  hp->render_ = static_cast<const clap_plugin_render_t*>(plugin->get_extension(plugin, CLAP_EXT_RENDER));
  // Serves a callback the plug-in may have requested during init.
  if (options.auto_main_thread_callbacks) hp->run_main_thread_callbacks();
  return hp;
}

HostedPlugin::~HostedPlugin() {
  if (plugin_ == nullptr) return;
  // deactivate also stops processing, so destroy meets a plug-in that is neither processing nor
  // active. The host record and the audio thread are members, so they are still alive while this
  // body runs.
  if (active_) deactivate();
  plugin_->destroy(plugin_);
  plugin_ = nullptr;
}

std::vector<std::string> HostedPlugin::failures() const { return host_->failures(); }

bool HostedPlugin::check_main(const char* what) {
  // The thread id alone is not enough: with inline audio the main thread takes the audio role for
  // a while, and main-thread calls are wrong during that time.
  if (host_->on_main_thread() && !is_audio_thread_now()) return true;
  host_->fail(std::string(what) + " called off the main thread");
  return false;
}

// Runs f in the audio role and adds its heap use to heap_, which sums over all such calls. f and
// body capture by reference and callers read the results straight afterwards, so audio_->run must
// not return before body has finished.
template <typename F>
void HostedPlugin::on_audio(F&& f) {
  auto body = [&] {
    if (!is_audio_thread_now()) host_->fail("an audio-side call ran off the audio thread");
    const AllocCounts before = alloc_counts_now();
    {
      // Counting covers f alone, so the bookkeeping around it is not charged to the plug-in.
      ScopedAllocCounting count(true);
      f();
    }
    const AllocCounts after = alloc_counts_now();
    heap_.allocations += after.allocations - before.allocations;
    heap_.frees += after.frees - before.frees;
    heap_.bytes += after.bytes - before.bytes;
  };
  if (options_.inline_audio) {
    // The old role is put back afterwards. Otherwise the main thread would keep the audio role and
    // the next check_main would record a failure.
    const bool previous = set_audio_thread_role(true);
    body();
    set_audio_thread_role(previous);
  } else {
    audio_->run(body);
  }
}

const void* HostedPlugin::extension(const char* id) {
  check_main("get_extension");
  return plugin_->get_extension(plugin_, id);
}

uint32_t HostedPlugin::param_count() {
  check_main("params count");
  return params_ != nullptr ? params_->count(plugin_) : 0;
}

std::optional<HostParamInfo> HostedPlugin::param_info(uint32_t index) {
  check_main("params get_info");
  if (params_ == nullptr) return std::nullopt;
  clap_param_info_t info;
  // The guard byte is not zero, so a name or module the plug-in never wrote has no NUL and is
  // caught below.
  std::memset(&info, kGuard, sizeof(info));
  if (!params_->get_info(plugin_, index, &info)) return std::nullopt;
  HostParamInfo out;
  out.id = info.id;
  out.flags = info.flags;
  out.cookie = info.cookie;
  if (!has_nul(info.name, sizeof(info.name))) {
    host_->fail("params get_info left the name of index " + std::to_string(index) + " without a NUL");
    // Ends the text inside its array, so that building the std::string below cannot run on past
    // it. The last character is given up for this.
    info.name[sizeof(info.name) - 1] = 0;
  }
  if (!has_nul(info.module, sizeof(info.module))) {
    host_->fail("params get_info left the module of index " + std::to_string(index) + " without a NUL");
    info.module[sizeof(info.module) - 1] = 0;
  }
  out.name = info.name;
  out.module = info.module;
  out.min = info.min_value;
  out.max = info.max_value;
  out.def = info.default_value;
  return out;
}

std::vector<HostParamInfo> HostedPlugin::param_infos() {
  // The list grows by what get_info answers, never by the count's word: a count of two billion with one
  // parameter behind it is read as the one.
  std::vector<HostParamInfo> out;
  const uint32_t claimed = param_count();
  const uint32_t n = std::min(claimed, kMaxHostedParams);
  if (claimed > n)
    host_->fail("params count says " + std::to_string(claimed) + " parameters, more than the " +
                std::to_string(kMaxHostedParams) + " a plug-in can have: only the first " +
                std::to_string(n) + " indexes are read");
  RefusedIndexes refused;
  for (uint32_t i = 0; i < n; ++i) {
    auto info = param_info(i);
    if (!info) {
      // A refused index leaves no gap in the list: if index 1 of 3 is refused, out[1] holds index
      // 2. Use the id, not the position, to name a parameter.
      refused.note(i);
      continue;
    }
    out.push_back(std::move(*info));
  }
  refused.tell(*host_, "params get_info");
  return out;
}

std::optional<double> HostedPlugin::param_value(uint32_t id) {
  check_main("params get_value");
  if (params_ == nullptr) return std::nullopt;
  // If the plug-in answers true without writing a value, the caller gets NaN and not a number that
  // looks real.
  double v = std::numeric_limits<double>::quiet_NaN();
  if (!params_->get_value(plugin_, id, &v)) return std::nullopt;
  return v;
}

std::optional<std::string> HostedPlugin::value_to_text(uint32_t id, double value, uint32_t capacity) {
  check_main("params value_to_text");
  if (params_ == nullptr) return std::nullopt;
  constexpr size_t kSlack = 16;
  // The plug-in is told capacity, but the buffer has 16 guard bytes more. With a capacity of 8 the
  // buffer is 24 bytes long, and bytes 8 to 23 must still hold the guard afterwards.
  std::vector<char> buffer(static_cast<size_t>(capacity) + kSlack, static_cast<char>(kGuard));
  if (!params_->value_to_text(plugin_, id, value, buffer.data(), capacity)) return std::nullopt;
  for (size_t i = capacity; i < buffer.size(); ++i) {
    if (buffer[i] != static_cast<char>(kGuard)) {
      host_->fail("params value_to_text wrote past the buffer");
      break;
    }
  }
  // The NUL has to lie within the capacity the plug-in was given. With a capacity of 0 there is no
  // room for one, so an answer of true is then recorded as a failure.
  if (capacity == 0 || !has_nul(buffer.data(), capacity)) {
    host_->fail("params value_to_text answered true without a NUL-terminated text");
    return std::nullopt;
  }
  return std::string(buffer.data());
}

std::optional<double> HostedPlugin::text_to_value(uint32_t id, const std::string& text) {
  check_main("params text_to_value");
  if (params_ == nullptr) return std::nullopt;
  double v = std::numeric_limits<double>::quiet_NaN();
  if (!params_->text_to_value(plugin_, id, text.c_str(), &v)) return std::nullopt;
  return v;
}

void HostedPlugin::flush(const InputEventList& in, OutputEventList* out) {
  check_main("flush");
  if (params_ == nullptr) return;
  // Stands in when the caller wants no output, so the plug-in still gets a list it can push to. It
  // is built before on_audio, which keeps its reservation out of the heap count.
  OutputEventList discard(64);
  const clap_output_events_t* out_events = out != nullptr ? out->clap() : discard.clap();
  // CLAP wants flush on the audio thread while the plug-in is active and on the main thread
  // otherwise. Heap use is counted in the active case alone.
  if (active_) {
    on_audio([&] { params_->flush(plugin_, in.clap(), out_events); });
  } else {
    params_->flush(plugin_, in.clap(), out_events);
  }
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
}

std::optional<std::vector<uint8_t>> HostedPlugin::save_state(size_t max_per_call) {
  MemoryOutStream stream(max_per_call);
  // Gives nullopt both when the plug-in has no state extension and when its save fails.
  if (!save_state_to(stream.clap())) return std::nullopt;
  return stream.bytes();
}

bool HostedPlugin::load_state(std::span<const uint8_t> bytes, size_t max_per_call) {
  MemoryInStream stream(bytes, max_per_call);
  return load_state_from(stream.clap());
}

bool HostedPlugin::save_state_to(const clap_ostream_t* stream) {
  check_main("state save");
  if (state_ == nullptr) return false;
  const bool ok = state_->save(plugin_, stream);
  // Runs whether or not the save worked, since a callback may have been requested either way.
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
  return ok;
}

bool HostedPlugin::load_state_from(const clap_istream_t* stream) {
  check_main("state load");
  if (state_ == nullptr) return false;
  const bool ok = state_->load(plugin_, stream);
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
  return ok;
}

std::vector<HostAudioPort> HostedPlugin::audio_ports(bool input) {
  check_main("audio ports");
  std::vector<HostAudioPort> out;
  if (audio_ports_ == nullptr) return out;
  const uint32_t n = bounded_port_count(*host_, "audio", input, audio_ports_->count(plugin_, input));
  RefusedIndexes refused;
  for (uint32_t i = 0; i < n; ++i) {
    clap_audio_port_info_t info;
    std::memset(&info, kGuard, sizeof(info));
    // The guard pattern would make a wild pointer here. Null lets a port type that was left unset
    // be read as an empty string below.
    info.port_type = nullptr;
    if (!audio_ports_->get(plugin_, i, input, &info)) {
      // As with parameters, a refused port is left out, so later ports move up in the list.
      refused.note(i);
      continue;
    }
    if (!has_nul(info.name, sizeof(info.name))) {
      host_->fail("audio port name without a NUL");
      info.name[sizeof(info.name) - 1] = 0;
    }
    HostAudioPort p;
    p.id = info.id;
    p.name = info.name;
    p.flags = info.flags;
    p.channel_count = info.channel_count;
    p.port_type = info.port_type != nullptr ? info.port_type : "";
    p.in_place_pair = info.in_place_pair;
    out.push_back(std::move(p));
  }
  refused.tell(*host_, "audio ports get");
  return out;
}

std::vector<HostNotePort> HostedPlugin::note_ports(bool input) {
  check_main("note ports");
  std::vector<HostNotePort> out;
  if (note_ports_ == nullptr) return out;
  const uint32_t n = bounded_port_count(*host_, "note", input, note_ports_->count(plugin_, input));
  RefusedIndexes refused;
  for (uint32_t i = 0; i < n; ++i) {
    clap_note_port_info_t info;
    std::memset(&info, kGuard, sizeof(info));
    if (!note_ports_->get(plugin_, i, input, &info)) {
      refused.note(i);
      continue;
    }
    if (!has_nul(info.name, sizeof(info.name))) {
      host_->fail("note port name without a NUL");
      info.name[sizeof(info.name) - 1] = 0;
    }
    out.push_back({info.id, info.supported_dialects, info.preferred_dialect, info.name});
  }
  refused.tell(*host_, "note ports get");
  return out;
}

std::optional<uint32_t> HostedPlugin::latency() {
  check_main("latency get");
  // nullopt means there is no latency extension, which differs from a plug-in that reports a
  // latency of 0.
  if (latency_ == nullptr) return std::nullopt;
  return latency_->get(plugin_);
}

std::optional<uint32_t> HostedPlugin::tail() {
  check_main("tail get");
  if (tail_ == nullptr) return std::nullopt;
  return tail_->get(plugin_);
}

// Three answers: nullopt without the render extension, false when the plug-in refuses the mode,
// true when it takes it.
std::optional<bool> HostedPlugin::set_render_mode(bool offline) {
  check_main("render set");
  if (render_ == nullptr) return std::nullopt;
  const bool ok = render_->set(plugin_, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
  return ok;
}

// Sizes the channels by max_frames_, so activate has to set that first. Everything is rebuilt,
// which ends the life of spans handed out earlier by input and output.
void HostedPlugin::build_buffers(const std::vector<HostAudioPort>& ins,
                                 const std::vector<HostAudioPort>& outs) {
  auto build = [this](const std::vector<HostAudioPort>& infos, std::vector<Port>& ports,
                      std::vector<clap_audio_buffer_t>& buffers) {
    ports.clear();
    buffers.clear();
    for (const auto& info : infos) {
      Port port;
      port.channels.assign(info.channel_count, std::vector<float>(max_frames_, 0.0f));
      // These pointers survive the move into ports, because moving a vector hands over its storage
      // without relocating the samples.
      for (auto& ch : port.channels) port.pointers.push_back(ch.data());
      ports.push_back(std::move(port));
    }
    // A second pass, made once ports has its final size: each buffer record points at the pointer
    // array held by its port.
    for (auto& port : ports) {
      clap_audio_buffer_t b{};
      // A port without channels keeps its place in the list with a null data32 and a channel count
      // of 0.
      b.data32 = port.pointers.empty() ? nullptr : port.pointers.data();
      b.data64 = nullptr;
      b.channel_count = static_cast<uint32_t>(port.pointers.size());
      b.latency = 0;
      b.constant_mask = 0;
      buffers.push_back(b);
    }
  };
  build(ins, inputs_, in_buffers_);
  build(outs, outputs_, out_buffers_);
}

bool HostedPlugin::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
  check_main("activate");
  if (active_) {
    host_->fail("activate called on an active plug-in");
    return false;
  }
  // Holds a text only when this host turns the ports down. If the plug-in's own activate fails, it
  // stays empty.
  activate_refusal_.clear();
  // The port lists are read afresh at each activation, since a plug-in may change its ports while
  // inactive.
  const std::vector<HostAudioPort> ins = audio_ports(true), outs = audio_ports(false);
  for (const bool input : {true, false}) {
    const auto& ports = input ? ins : outs;
    for (size_t i = 0; i < ports.size(); ++i) {
      // Checked before any buffer is made, because the claimed channel count decides how much
      // memory build_buffers asks for.
      if (ports[i].channel_count <= kMaxPortChannels) continue;
      activate_refusal_ = std::string("the plug-in's audio ") + (input ? "input " : "output ") +
                          std::to_string(i) + " says it has " + std::to_string(ports[i].channel_count) +
                          " channels, more than the " + std::to_string(kMaxPortChannels) + " a port can have";
      return false;
    }
  }
  // Both limits are kept for process, which checks its block length, and for restart_if_requested,
  // which activates with them again.
  max_frames_ = max_frames;
  min_frames_ = min_frames;
  build_buffers(ins, outs);
  const bool ok = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
  if (ok) {
    active_ = true;
    sample_rate_ = sample_rate;
  }
  // Comes after active_ is set, so calls made from here on already see the new state.
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
  return ok;
}

void HostedPlugin::deactivate() {
  check_main("deactivate");
  if (!active_) {
    host_->fail("deactivate called on an inactive plug-in");
    return;
  }
  // CLAP does not allow deactivate during processing, so processing is ended first, on the audio
  // side.
  if (processing_) stop_processing();
  plugin_->deactivate(plugin_);
  active_ = false;
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
}

bool HostedPlugin::start_processing() {
  check_main("start_processing (host side)");
  // Both conditions are needed: an inactive plug-in cannot process, and a second start without a
  // stop breaks the pairing.
  if (!active_ || processing_) {
    host_->fail("start_processing needs an active plug-in that is not processing");
    return false;
  }
  bool ok = false;
  on_audio([&] { ok = plugin_->start_processing(plugin_); });
  // A plug-in may refuse to start; processing_ then stays false and the next process call tries
  // again.
  processing_ = ok;
  return ok;
}

void HostedPlugin::stop_processing() {
  check_main("stop_processing (host side)");
  if (!active_ || !processing_) {
    host_->fail("stop_processing needs a processing plug-in");
    return;
  }
  on_audio([&] { plugin_->stop_processing(plugin_); });
  processing_ = false;
}

void HostedPlugin::reset() {
  check_main("reset (host side)");
  if (!active_) {
    host_->fail("reset needs an active plug-in");
    return;
  }
  // reset belongs to the audio thread. It leaves active_, processing_ and steady_time_ as they
  // are.
  on_audio([&] { plugin_->reset(plugin_); });
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
}

void HostedPlugin::run_main_thread_callbacks() {
  if (!check_main("on_main_thread")) return;
  // The request is cleared before the call, so one made inside on_main_thread is served in the
  // next round. A plug-in that asks again every time is stopped after 16 rounds, and its last
  // request stays pending for the next run because the round limit is tested first.
  for (int round = 0; round < 16 && host_->take_callback_request(); ++round) plugin_->on_main_thread(plugin_);
}

bool HostedPlugin::restart_if_requested() {
  check_main("restart");
  // The request is taken before active_ is looked at, so one made by an inactive plug-in is used
  // up here: its next activation serves the same purpose.
  if (!host_->take_restart_request() || !active_) return false;
  const double rate = sample_rate_;
  // This stops processing too, and activate does not start it again; the next process call does.
  // The buffers are rebuilt on the way.
  deactivate();
  return activate(rate, min_frames_, max_frames_);
}

uint32_t HostedPlugin::input_channels(uint32_t port) const {
  return port < inputs_.size() ? static_cast<uint32_t>(inputs_[port].channels.size()) : 0;
}

uint32_t HostedPlugin::output_channels(uint32_t port) const {
  return port < outputs_.size() ? static_cast<uint32_t>(outputs_[port].channels.size()) : 0;
}

// The span covers the whole channel, the activated maximum and not one block's frames. Fill it
// before process and fetch it again after an activation. An unknown port or channel gives an empty
// span.
std::span<float> HostedPlugin::input(uint32_t port, uint32_t channel) {
  if (port >= inputs_.size() || channel >= inputs_[port].channels.size()) return {};
  return inputs_[port].channels[channel];
}

std::span<const float> HostedPlugin::output(uint32_t port, uint32_t channel) const {
  if (port >= outputs_.size() || channel >= outputs_[port].channels.size()) return {};
  return outputs_[port].channels[channel];
}

clap_process_status HostedPlugin::process(uint32_t frames, const InputEventList& in,
                                          const Transport* transport, OutputEventList* out) {
  check_main("process (host side)");
  if (!active_) {
    host_->fail("process called on an inactive plug-in");
    return CLAP_PROCESS_ERROR;
  }
  // The channels were sized for max_frames_, so a longer block would run past their end. A block
  // of exactly that length is accepted.
  if (frames > max_frames_) {
    host_->fail("process block of " + std::to_string(frames) + " frames exceeds the activated maximum " +
                std::to_string(max_frames_));
    return CLAP_PROCESS_ERROR;
  }
  if (!processing_ && !start_processing()) return CLAP_PROCESS_ERROR;

  // Samples the plug-in leaves unwritten stay NaN and show up in the output, instead of passing
  // for silence or for the previous block. Whole channels are filled, including the part beyond
  // this block's frames.
  for (auto& port : outputs_)
    for (auto& ch : port.channels) std::fill(ch.begin(), ch.end(), std::numeric_limits<float>::quiet_NaN());
  // The plug-in may have set these bits in an earlier block; left standing, they would call
  // varying samples constant.
  for (auto& b : out_buffers_) b.constant_mask = 0;
  for (auto& b : in_buffers_) b.constant_mask = 0;

  // Lives in this frame because p.transport points to it, and so it has to last until on_audio
  // returns.
  clap_event_transport_t clap_transport{};
  if (transport != nullptr) clap_transport = to_clap_transport(*transport);
  OutputEventList discard(64);

  clap_process_t p{};
  // The count of frames handed over so far: after blocks of 512 and 256 frames, the third block
  // starts at 768.
  p.steady_time = static_cast<int64_t>(steady_time_);
  p.frames_count = frames;
  // In CLAP a null transport means a free-running host, which differs from a transport that is
  // merely stopped.
  p.transport = transport != nullptr ? &clap_transport : nullptr;
  const uint32_t given = static_cast<uint32_t>(in_buffers_.size());
  p.audio_inputs = given > 0 ? in_buffers_.data() : nullptr;
  p.audio_inputs_count = given;
  p.audio_outputs = out_buffers_.empty() ? nullptr : out_buffers_.data();
  p.audio_outputs_count = static_cast<uint32_t>(out_buffers_.size());
  p.in_events = in.clap();
  p.out_events = out != nullptr ? out->clap() : discard.clap();

  clap_process_status status = CLAP_PROCESS_ERROR;
  on_audio([&] {
    // Timed inside the audio call, so the hand-over to the audio thread is not part of the
    // plug-in's time.
    const double before = monotonic_seconds();
    status = plugin_->process(plugin_, &p);
    process_wall_seconds_ += monotonic_seconds() - before;
  });
  ++process_calls_;
  // Moves on whatever status the plug-in returned, so the next block still follows this one in
  // time.
  steady_time_ += frames;
  if (options_.auto_main_thread_callbacks) run_main_thread_callbacks();
  return status;
}

// The clock has no fixed relation to the time of day, so use the difference between two readings
// and not a single one.
double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double monotonic_reading_seconds() {
  // Measured once, on the first call, and kept. That call makes 8 * 4096 = 32768 readings, so keep
  // it out of a section being timed.
  static const double cost = [] {
    // The fastest of a few runs: a run that a preemption or an interrupt fell into reads long.
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < 8; ++run) {
      constexpr int kReadings = 4096;
      const double first = monotonic_seconds();
      double last = first;
      for (int i = 1; i < kReadings; ++i) last = monotonic_seconds();
      // 4096 readings have 4095 gaps between them, hence the division by one less.
      best = std::min(best, (last - first) / (kReadings - 1));
    }
    return best;
  }();
  return cost;
}

// Estimates the plug-in's share of the loop's CPU time from its share of the wall time, with the
// cost of the clock readings taken out. With loop_cpu 1.0, loop_wall 2.0, calls_wall 1.0, a
// million calls and 50 ns a reading, inside is 0.95, wall 1.9 and cpu 0.9, which gives 0.9 * 0.5 =
// 0.45 seconds.
double plugin_cpu_seconds(double loop_cpu, double loop_wall, double calls_wall, uint64_t calls) {
  const double reading = monotonic_reading_seconds();
  const double n = static_cast<double>(calls);
  // One reading's worth lands inside each timed call; two readings a call are spent in the loop.
  const double inside = std::max(0.0, calls_wall - n * reading);
  const double wall = loop_wall - 2.0 * n * reading;
  const double cpu = std::max(0.0, loop_cpu - 2.0 * n * reading);
  // When the readings account for the whole loop there is nothing left to share out, and the
  // division below would have no meaning.
  if (wall <= 0.0) return 0.0;
  // The share is capped at 1, so the result cannot exceed the loop's own corrected CPU time.
  return cpu * std::min(1.0, inside / wall);
}

}  // namespace vq
