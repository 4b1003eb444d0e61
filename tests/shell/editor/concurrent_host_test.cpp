// A host that runs the audio thread for real beside the main thread: every row processes blocks with
// notes and parameter changes on its own thread while the main thread draws the open editor, saves and
// loads the state, reads values and texts and serves the callbacks. Under ThreadSanitizer this is where
// a race between the two sides shows.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/host_audio.h"

namespace vq::test {
namespace {

// Runs one plugin instance from two threads at once, once per editor row. The main thread opens
// the editor, collects the parameter infos and activates the plugin before the audio thread
// starts; that thread then processes blocks until `stop` is set, while the main thread makes 40
// rounds of editor and state calls. Two atomics carry the signals between them, and deactivation
// waits for the join.
class ConcurrentHost : public ::testing::TestWithParam<std::string> {};

TEST_P(ConcurrentHost, AudioAndMainThreadsRunSideBySide) {
  VQ_NEED_DISPLAY();
  HostedEditor ed(GetParam());
  const clap_plugin_t* p = ed.plugin;
  ASSERT_TRUE(ed.open());
  const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  const auto* ports =
      static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
  const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  std::vector<clap_param_info_t> infos(params->count(p));
  // Filled before the thread starts and only read afterwards, so both threads use it without a
  // lock.
  for (uint32_t i = 0; i < infos.size(); ++i) params->get_info(p, i, &infos[i]);
  constexpr uint32_t kFrames = 64;
  ASSERT_TRUE(p->activate(p, 48000.0, 1, kFrames));
  Buffers in = make_buffers(p, ports, true, kFrames), out = make_buffers(p, ports, false, kFrames);
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    // CLAP wants start_processing and stop_processing called on the audio thread, hence both sit
    // inside this lambda.
    p->start_processing(p);
    Events ev;
    clap_output_events_t sink{nullptr,
                              [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    uint32_t k = 0;
    while (!stop.load()) {
      for (auto& d : in.data)
        for (uint32_t i = 0; i < kFrames; ++i)
          d[i] = 0.3f * std::sin(0.05f * static_cast<float>(k * kFrames + i));
      ev.list.clear();
      AnyEvent e{};
      e.header.size = sizeof(clap_event_note_t);
      e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
      e.header.type = k % 8 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
      e.note.key = static_cast<int16_t>(48 + k % 24);
      e.note.note_id = -1;
      e.note.velocity = 0.8;
      // Of every eight blocks, the first sends a note-on and the fifth a note-off; the others
      // carry no note.
      if (k % 4 == 0) ev.list.push_back(e);
      if (!infos.empty()) {
        AnyEvent v{};
        v.header.size = sizeof(clap_event_param_value_t);
        v.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        v.header.type = CLAP_EVENT_PARAM_VALUE;
        // Later than the note's time 0, since CLAP expects events sorted by time, and still inside
        // the 64 frames.
        v.header.time = 10;
        // Steps of 7 spread the changes over the list: with 10 parameters the indices run 0, 7, 4,
        // 1, 8.
        const clap_param_info_t& info = infos[(k * 7) % infos.size()];
        v.value.param_id = info.id;
        v.value.note_id = -1;
        // Sweeps both ends of the range: for -1 to 1 the values are -1, -0.5, 0, 0.5 and 1.
        v.value.value = info.min_value + (info.max_value - info.min_value) * ((k % 5) / 4.0);
        ev.list.push_back(v);
      }
      // One bad block clears the flag for good; the main thread checks it after the join.
      if (!process_block(p, in, out, ev, &sink, kFrames, static_cast<int64_t>(k) * kFrames))
        finite.store(false);
      ++k;
    }
    p->stop_processing(p);
  });
  for (int round = 0; round < 40; ++round) {
    ed.frames(2);
    p->on_main_thread(p);
    for (const clap_param_info_t& info : infos) {
      double v = 0.0;
      char text[64];
      if (params->get_value(p, info.id, &v)) params->value_to_text(p, info.id, v, text, sizeof text);
    }
    // Rounds 5, 15, 25 and 35 load back what they just saved, while blocks are still being
    // processed.
    if (round % 10 == 5) {
      MemStream s;
      ASSERT_TRUE(state->save(p, &s.out));
      ASSERT_TRUE(state->load(p, &s.in));
    }
    usleep(2000);
  }
  stop.store(true);
  audio.join();
  p->deactivate(p);
  EXPECT_TRUE(finite.load());
}

INSTANTIATE_TEST_SUITE_P(Rows, ConcurrentHost, ::testing::ValuesIn(editor_row_ids()), row_test_name);

}  // namespace
}  // namespace vq::test
