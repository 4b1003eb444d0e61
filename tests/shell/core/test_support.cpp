/*
 * Gives the shell tests a plug-in to drive and the host's side of one process call. A test builds
 * a TestInstance, queues events and samples in a Block, and hands the block the instance to run.
 * The plug-in then reads and pushes events through C callbacks, which find their C++ object again
 * through ctx. That pointer is set once, at construction, so event lists, and the blocks holding
 * them, must stay where they were built.
 */
#include "tests/shell/core/test_support.h"

#include "clap-plugins/src/fp_guard.h"

namespace vq::test {

uint32_t ProbeDevice::fp_word() { return fp_control_word(); }

// An unknown id records a test failure and still returns row 0, so the calling test runs on with
// the wrong row.
size_t row_index(std::string_view id) {
  const auto rows = plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == id) return i;
  ADD_FAILURE() << "no row " << id;
  return 0;
}

TestInstance::TestInstance(std::string_view row_id, bool use_probe, const KindHooks* hooks) {
  plugin = instance_create(&host.host, row_index(row_id));
  inst = instance_of(plugin);
  if (hooks) inst->hooks = hooks;
  if (use_probe) {
    // The maker holds its own share of the probe. Ids follow creation order: the first device gets
    // 0, the next 1.
    auto p = probe;
    inst->device_maker = [p](std::string_view) { return std::make_unique<ProbeDevice>(p, p->made++); };
  }
  EXPECT_TRUE(plugin->init(plugin));
}

// Runs before the members are destroyed, so the host is still there for calls the plug-in makes
// while going down.
TestInstance::~TestInstance() { plugin->destroy(plugin); }

uint32_t TestInstance::param_index(std::string_view name) const {
  const auto i = inst->table->index_of_name(name);
  EXPECT_TRUE(i.has_value()) << name;
  return i.value_or(0);
}

InputEvents::InputEvents() {
  list_.ctx = this;
  list_.size = [](const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<const InputEvents*>(l->ctx)->events_.size());
  };
  list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
    const auto* self = static_cast<const InputEvents*>(l->ctx);
    if (i >= self->events_.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->events_[i].data());
  };
}

// Copies the bytes without checking the header or sorting by time; the plug-in sees events in the
// order they were added.
void InputEvents::raw(const void* event, size_t size) {
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), event, size);
  events_.push_back(std::move(bytes));
}

void InputEvents::note(uint16_t type, uint32_t time, int16_t key, int16_t channel, double velocity) {
  clap_event_note_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.note_id = -1;
  e.port_index = 0;
  e.channel = channel;
  e.key = key;
  e.velocity = velocity;
  raw(&e, sizeof(e));
}

void InputEvents::midi(uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2) {
  clap_event_midi_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  e.port_index = 0;
  e.data[0] = b0;
  e.data[1] = b1;
  e.data[2] = b2;
  raw(&e, sizeof(e));
}

void InputEvents::param(uint32_t time, clap_id id, double value) {
  clap_event_param_value_t e{};
  e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  e.note_id = -1;
  // In CLAP, -1 is the wildcard: the value is for the whole parameter, not one port, channel, key
  // or note.
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  raw(&e, sizeof(e));
}

OutputEvents::OutputEvents() {
  events_.reserve(16384);
  list_.ctx = this;
  list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
    auto* self = static_cast<OutputEvents*>(l->ctx);
    // A full list refuses the event instead of growing, which keeps the storage in place.
    if (e->size > kSlotBytes || self->events_.size() == self->events_.capacity()) return false;
    std::array<uint8_t, kSlotBytes> bytes{};
    std::memcpy(bytes.data(), e, e->size);
    self->events_.push_back(bytes);
    return true;
  };
}

// The pointers lead into the stored slots: later pushes leave them valid, clear() does not.
std::vector<const clap_event_header_t*> OutputEvents::of_type(uint16_t type) const {
  std::vector<const clap_event_header_t*> out;
  for (const auto& e : events_) {
    const auto* h = reinterpret_cast<const clap_event_header_t*>(e.data());
    if (h->type == type) out.push_back(h);
  }
  return out;
}

std::vector<const clap_event_header_t*> OutputEvents::all() const {
  std::vector<const clap_event_header_t*> out;
  for (const auto& e : events_) out.push_back(reinterpret_cast<const clap_event_header_t*>(e.data()));
  return out;
}

Block::Block(uint32_t n, uint32_t ports, uint32_t out_channels) : frames(n), input_ports(ports) {
  for (auto& v : in) v.assign(n, 0.0f);
  for (int k = 0; k < 4; ++k) in_ptrs[k] = in[k].data();
  // The fill value makes samples the plug-in left unwritten stand out from silence.
  out.assign(out_channels, std::vector<float>(n, -99.0f));
  for (auto& o : out) out_ptrs.push_back(o.data());
  for (uint32_t p = 0; p < 2; ++p) {
    // Port 0 takes pointers 0 and 1, port 1 takes 2 and 3.
    inputs[p].data32 = &in_ptrs[2 * p];
    inputs[p].channel_count = 2;
  }
  output.data32 = out_ptrs.data();
  output.channel_count = out_channels;
  output.constant_mask = ~0ull;
}

// Queued events are not cleared, so a second run sends them again unless the test uses a new
// block.
clap_process_status Block::run(TestInstance& t) {
  clap_process_t p{};
  // In CLAP, -1 says that the host has no steady time to offer.
  p.steady_time = -1;
  p.frames_count = frames;
  p.transport = transport ? &*transport : nullptr;
  p.audio_inputs = input_ports ? inputs : nullptr;
  p.audio_inputs_count = input_ports;
  p.audio_outputs = &output;
  p.audio_outputs_count = 1;
  p.in_events = events.list();
  p.out_events = out_events.list();
  return t.plugin->process(t.plugin, &p);
}

}  // namespace vq::test
