// A state as a shared project or a downloaded preset brings it, then played: the first byte picks the row,
// the rest is the document. A state the reader takes is activated and played for a second with a tone in
// and a held note, then saved again: every output sample must stay under the bound, and the save must
// succeed. The reader's own refusals and round trip are the state target's.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 480;
constexpr int kBlocks = 100;

vq::fuzz::AnyEvent note(uint16_t type, uint32_t time) {
  vq::fuzz::AnyEvent e{};
  e.header.size = sizeof(clap_event_note_t);
  e.header.type = type;
  e.header.time = time;
  e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  e.note.note_id = 1;
  e.note.port_index = 0;
  e.note.channel = 0;
  e.note.key = 60;
  e.note.velocity = 0.8;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vq::fuzz::use_private_plugin_folders("state_process");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A new instance for every input: what a state leaves behind must not carry into the next.
  const clap_plugin_t* plugin =
      vq::instance_create(vq::fuzz::quiet_host(), data[0] % vq::plugin_rows().size());
  FUZZ_CHECK(plugin != nullptr && plugin->init(plugin));
  const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
  FUZZ_CHECK(state != nullptr);
  vq::fuzz::StateStream doc;
  doc.bytes = vq::fuzz::as_text(data + 1, size - 1);
  // As a host opens a project: the state first, then the activation.
  if (!state->load(plugin, &doc.in) || !plugin->activate(plugin, kRate, 1, kBlock)) {
    plugin->destroy(plugin);
    vq::fuzz::wait_for_job_threads();
    return 0;
  }
  const float runaway = vq::fuzz::runaway_for(plugin->desc->id);
  const auto* ports =
      static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  std::vector<vq::fuzz::Port> inputs = vq::fuzz::make_ports(plugin, ports, true, kBlock);
  std::vector<vq::fuzz::Port> outputs = vq::fuzz::make_ports(plugin, ports, false, kBlock);
  FUZZ_CHECK(plugin->start_processing(plugin));
  vq::fuzz::EventList events;
  vq::fuzz::OutQueue queue;
  for (int b = 0; b < kBlocks; ++b) {
    // A 220 Hz tone at -6 dBFS on every input; the note held for most of the second.
    for (vq::fuzz::Port& p : inputs) {
      for (std::vector<float>& c : p.channels) {
        for (uint32_t i = 0; i < kBlock; ++i) {
          const double t = static_cast<double>(b * kBlock + i) / kRate;
          c[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 220.0 * t));
        }
      }
    }
    events.events.clear();
    if (b == 0) events.events.push_back(note(CLAP_EVENT_NOTE_ON, 0));
    if (b == 80) events.events.push_back(note(CLAP_EVENT_NOTE_OFF, 0));
    std::vector<clap_audio_buffer_t> in_buffers = vq::fuzz::buffers_of(inputs);
    std::vector<clap_audio_buffer_t> out_buffers = vq::fuzz::buffers_of(outputs);
    const clap_process_t proc = vq::fuzz::process_of(in_buffers, out_buffers, kBlock,
                                                     static_cast<int64_t>(b) * kBlock, events, queue);
    FUZZ_CHECK(plugin->process(plugin, &proc) != CLAP_PROCESS_ERROR);
    vq::fuzz::check_output(out_buffers, kBlock, runaway);
    if (b % 25 == 24) plugin->on_main_thread(plugin);
  }
  plugin->stop_processing(plugin);
  vq::fuzz::StateStream saved;
  FUZZ_CHECK(state->save(plugin, &saved.out));
  plugin->deactivate(plugin);
  plugin->on_main_thread(plugin);
  plugin->destroy(plugin);
  vq::fuzz::wait_for_job_threads();
  return 0;
}
