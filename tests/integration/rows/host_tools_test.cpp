// The host's own machinery, which the row tests rely on: the heap counter, the streams, the event lists,
// the transport record, the host record's thread rules and the parameter id rule.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/param_names.h"

namespace vq::rows_test {
namespace {

// Calls through volatile pointers so that the compiler cannot pair and drop them.
void* (*volatile g_malloc)(size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;
void* (*volatile g_calloc)(size_t, size_t) = std::calloc;
void* (*volatile g_realloc)(void*, size_t) = std::realloc;
void* (*volatile g_aligned_alloc)(size_t, size_t) = std::aligned_alloc;
int (*volatile g_posix_memalign)(void**, size_t, size_t) = posix_memalign;
void* (*volatile g_new)(size_t) = ::operator new;
void (*volatile g_delete)(void*) noexcept = ::operator delete;
void* (*volatile g_new_array)(size_t) = ::operator new[];
void (*volatile g_delete_array)(void*) noexcept = ::operator delete[];

// Runs each case marked and then unmarked on this thread, and finally on a second thread. The
// counter is reset before each run so that nothing carries over.
TEST(HostTools, HeapCounterCountsEveryFormOnlyOnAMarkedThread) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out under AddressSanitizer";
  // `run` is a plain function pointer, so calling it adds no heap use of its own to the counts.
  struct Case {
    const char* what;
    void (*run)();
    uint64_t allocations;
    uint64_t frees;
  };
  // The expected numbers are per call sequence. A realloc that grows counts as one allocation and
  // one free, so with the malloc before it and the free after it the case comes to two of each.
  // Freeing a null pointer counts as nothing.
  const Case cases[] = {
      {"malloc+free", [] { g_free(g_malloc(24)); }, 1, 1},
      {"calloc+free", [] { g_free(g_calloc(3, 8)); }, 1, 1},
      {"realloc grow+free", [] { g_free(g_realloc(g_malloc(8), 4096)); }, 2, 2},
      {"aligned_alloc+free", [] { g_free(g_aligned_alloc(64, 128)); }, 1, 1},
      {"posix_memalign+free",
       [] {
         void* p = nullptr;
         // On failure posix_memalign leaves no block to free, and the counts then miss the
         // expected 1 and 1.
         if (g_posix_memalign(&p, 64, 100) == 0) g_free(p);
       },
       1, 1},
      {"new+delete", [] { g_delete(g_new(40)); }, 1, 1},
      {"new[]+delete[]", [] { g_delete_array(g_new_array(40)); }, 1, 1},
      {"aligned new+delete",
       [] {
         void* p = ::operator new (48, std::align_val_t{128});
         // The counted form must still deliver the requested alignment, not only the right number
         // of calls.
         EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
         ::operator delete (p, std::align_val_t{128});
       },
       1, 1},
      {"free(nullptr)", [] { g_free(nullptr); }, 0, 0},
  };
  for (const auto& c : cases) {
    alloc_counter_reset();
    {
      // The inner scope ends the marking before any EXPECT runs, since the test framework may
      // allocate on this thread.
      ScopedAllocCounting counting(true);
      c.run();
    }
    const AllocCounts marked = alloc_counts_now();
    EXPECT_EQ(marked.allocations, c.allocations) << c.what;
    EXPECT_EQ(marked.frees, c.frees) << c.what;
    alloc_counter_reset();
    c.run();
    EXPECT_EQ(alloc_counts_now().allocations, 0u) << c.what << " counted on an unmarked thread";
    // Another thread's heap use is not counted while this thread is marked.
    alloc_counter_reset();
    {
      ScopedAllocCounting counting(true);
      std::thread other;
      {
        // Starting a std::thread allocates on the creating thread, so counting is paused here from
        // the construction to the join.
        ScopedAllocCounting pause(false);
        other = std::thread([&] { c.run(); });
        other.join();
      }
    }
    EXPECT_EQ(alloc_counts_now().allocations, 0u) << c.what << " on another thread";
  }
}

// The counter must see what a dlopen'ed plug-in allocates, or the row tests would prove nothing.
TEST(HostTools, HeapCounterSeesAllocationsInsideALoadedPlugin) {
  if (!alloc_counting_available()) GTEST_SKIP() << "heap counting is compiled out under AddressSanitizer";
  auto plugin = make_plugin("org.velquor.yorl");
  ASSERT_NE(plugin, nullptr);
  // A stream into a fixed buffer: whatever is counted below was allocated by the plug-in itself.
  static char sink[1 << 20];
  // Static because the write callback has to convert to a plain C function pointer, so the lambda
  // cannot capture locals.
  static size_t used = 0;
  // Statics outlive one run of the test, so the position is set back in case the test is repeated
  // in the same process.
  used = 0;
  clap_ostream_t stream{};
  stream.write = [](const clap_ostream_t*, const void* data, uint64_t size) -> int64_t {
    // Writes are cut to the space left. Once the sink is full the callback returns 0 and does not
    // write past the end.
    const size_t n = std::min<size_t>(size, sizeof(sink) - used);
    std::memcpy(sink + used, data, n);
    used += n;
    return static_cast<int64_t>(n);
  };
  const auto* state = plugin->state_ext();
  ASSERT_NE(state, nullptr);
  alloc_counter_reset();
  bool saved = false;
  {
    ScopedAllocCounting counting(true);
    // The result is kept and asserted after the scope, so that the framework's own heap use stays
    // out of the counts.
    saved = state->save(plugin->clap(), &stream);
  }
  const AllocCounts counted = alloc_counts_now();
  ASSERT_TRUE(saved);
  EXPECT_GT(used, 0u);
  // Only more than zero is required, because the exact number is the plug-in's own business and
  // may change with its state format.
  EXPECT_GT(counted.allocations, 0u);
  EXPECT_GT(counted.frees, 0u);
}

// Partial writes and reads are legal for CLAP streams, so these helpers can force them, and the
// row tests can use them to check that a plug-in loops until everything is transferred.
TEST(HostTools, StreamsHonourTheirLimitAndFailures) {
  MemoryOutStream out(3);
  const char text[] = "0123456789";
  EXPECT_EQ(out.clap()->write(out.clap(), text, 10), 3);
  // The limit applies to each call, not to the total: the second write again accepts three bytes,
  // and they are appended to the first three.
  EXPECT_EQ(out.clap()->write(out.clap(), text + 3, 7), 3);
  EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), "012345");

  // One write succeeds in full and the next returns 0. The refused write must leave the stored
  // bytes as they were.
  MemoryOutStream failing(kUnlimited, 1, 0);
  EXPECT_EQ(failing.clap()->write(failing.clap(), text, 4), 4);
  EXPECT_EQ(failing.clap()->write(failing.clap(), text, 4), 0);
  EXPECT_EQ(failing.bytes().size(), 4u);

  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  MemoryInStream in(bytes, 2);
  uint8_t buf[8] = {};
  // Five bytes at two per call arrive as 2, 2 and 1, and then 0 marks the end of the stream.
  EXPECT_EQ(in.clap()->read(in.clap(), buf, 8), 2);
  EXPECT_EQ(in.clap()->read(in.clap(), buf + 2, 8), 2);
  EXPECT_EQ(in.clap()->read(in.clap(), buf + 4, 8), 1);
  EXPECT_EQ(in.clap()->read(in.clap(), buf + 5, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), bytes);

  // With no successful calls allowed, the very first read gives the chosen error value of -1.
  MemoryInStream broken(bytes, kUnlimited, 0, -1);
  EXPECT_EQ(broken.clap()->read(broken.clap(), buf, 8), -1);
}

TEST(HostTools, EventListKeepsTimeOrderAndOutputListRefusesOverflow) {
  // Events are added out of order on purpose. The list sorts by time and keeps the order of
  // insertion for equal times: at time 10 the note-on stays ahead of the MIDI event.
  InputEventList list;
  list.note_on(10, 60, 1.0);
  list.param_value(0, 7, 0.5);
  list.midi(10, 0xB0, 1, 2);
  list.note_off(5, 60);
  const auto* clap = list.clap();
  ASSERT_EQ(clap->size(clap), 4u);
  const uint16_t types[] = {CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_NOTE_OFF, CLAP_EVENT_NOTE_ON, CLAP_EVENT_MIDI};
  const uint32_t times[] = {0, 5, 10, 10};
  for (uint32_t i = 0; i < 4; ++i) {
    const auto* h = clap->get(clap, i);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, types[i]) << i;
    EXPECT_EQ(h->time, times[i]) << i;
  }
  // An index equal to the size gives a null pointer, not an out-of-range read.
  EXPECT_EQ(clap->get(clap, 4), nullptr);
  const InputEventList copy = list;  // a copy lists its own events
  EXPECT_EQ(copy.clap()->size(copy.clap()), 4u);

  OutputEventList out(2);
  const auto* o = out.clap();
  EXPECT_TRUE(o->try_push(o, clap->get(clap, 0)));
  EXPECT_TRUE(o->try_push(o, clap->get(clap, 1)));
  // The list holds two events, so the third is refused while the first two are kept.
  EXPECT_FALSE(o->try_push(o, clap->get(clap, 2)));
  clap_event_header_t oversized{};
  oversized.size = 4096;
  // Clearing first makes room, so the refusal below can only come from the event's size. It also
  // resets the refusal count, which is why the total below is 1 and not 2.
  out.clear();
  EXPECT_FALSE(o->try_push(o, &oversized));
  EXPECT_EQ(out.refused(), 1u);
  EXPECT_EQ(out.size(), 0u);
}

TEST(HostTools, TransportCarriesOnlyWhatIsSet) {
  Transport t;
  t.tempo = 140.0;
  t.numerator = 3;
  t.denominator = 4;
  t.beats = 7.5;
  t.seconds = 2.25;
  t.playing = true;
  const auto c = to_clap_transport(t);
  EXPECT_EQ(c.header.type, CLAP_EVENT_TRANSPORT);
  EXPECT_EQ(c.header.size, sizeof(clap_event_transport_t));
  EXPECT_EQ(c.flags, static_cast<uint32_t>(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                                           CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                                           CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING));
  EXPECT_EQ(c.tempo, 140.0);
  // CLAP stores positions as fixed-point integers, so the beats and seconds are scaled by their
  // factors. 7.5 and 2.25 are exact in binary and convert without rounding.
  EXPECT_EQ(c.song_pos_beats, static_cast<int64_t>(7.5 * CLAP_BEATTIME_FACTOR));
  EXPECT_EQ(c.song_pos_seconds, static_cast<int64_t>(2.25 * CLAP_SECTIME_FACTOR));
  EXPECT_EQ(c.tsig_num, 3);
  EXPECT_EQ(c.tsig_denom, 4);
  // Bars are counted from 0: 7.5 / 3 rounds down to 2, and that bar starts at beat 2 * 3 = 6.
  EXPECT_EQ(c.bar_number, 2);  // 3/4: bars of three beats, 7.5 beats lie in bar 2
  EXPECT_EQ(c.bar_start, 6 * CLAP_BEATTIME_FACTOR);

  Transport bare;
  // A fresh Transport already carries a tempo and a time signature, so both have to be cleared.
  // Without a numerator the time signature flag stays off.
  bare.tempo.reset();
  bare.numerator.reset();
  EXPECT_EQ(to_clap_transport(bare).flags, 0u);
}

TEST(HostTools, HostRecordEnforcesThreadRulesOfItsExtensions) {
  HostRecord host;
  const clap_host_t* h = host.clap();
  const auto* params = static_cast<const clap_host_params_t*>(h->get_extension(h, CLAP_EXT_PARAMS));
  const auto* latency = static_cast<const clap_host_latency_t*>(h->get_extension(h, CLAP_EXT_LATENCY));
  const auto* state = static_cast<const clap_host_state_t*>(h->get_extension(h, CLAP_EXT_STATE));
  const auto* check =
      static_cast<const clap_host_thread_check_t*>(h->get_extension(h, CLAP_EXT_THREAD_CHECK));
  const auto* log = static_cast<const clap_host_log_t*>(h->get_extension(h, CLAP_EXT_LOG));
  ASSERT_TRUE(params && latency && state && check && log);
  // An extension the host does not offer gives a null pointer, and so does a null id.
  EXPECT_EQ(h->get_extension(h, "clap.gui"), nullptr);
  EXPECT_EQ(h->get_extension(h, nullptr), nullptr);

  EXPECT_TRUE(check->is_main_thread(h));
  EXPECT_FALSE(check->is_audio_thread(h));
  // The same four extension calls are made here and again on the audio thread below. From the main
  // thread they are allowed and must leave no failure behind.
  params->rescan(h, CLAP_PARAM_RESCAN_VALUES);
  latency->changed(h);
  state->mark_dirty(h);
  params->request_flush(h);
  h->request_callback(h);
  EXPECT_TRUE(host.failures().empty());
  EXPECT_EQ(host.params_rescan_count(), 1u);
  EXPECT_EQ(host.params_rescan_flags(), static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
  EXPECT_TRUE(host.take_callback_request());
  // Taking the request also clears it, so a single request leads to a single callback.
  EXPECT_FALSE(host.take_callback_request());

  AudioThread audio;
  // Both flags start at the opposite of the expected value, so they also show that the function
  // really ran. They are checked after run() and back on this thread.
  bool audio_is_main = true;
  bool audio_is_audio = false;
  audio.run([&] {
    audio_is_main = check->is_main_thread(h);
    audio_is_audio = check->is_audio_thread(h);
    params->rescan(h, CLAP_PARAM_RESCAN_TEXT);
    latency->changed(h);
    state->mark_dirty(h);
    params->request_flush(h);
    // Asking for a restart is allowed from any thread in CLAP, so it is counted but is not a
    // failure.
    h->request_restart(h);
    log->log(h, CLAP_LOG_PLUGIN_MISBEHAVING, "oops");
  });
  EXPECT_FALSE(audio_is_main);
  EXPECT_TRUE(audio_is_audio);
  // The five are the four main-thread calls, namely rescan, changed, mark_dirty and request_flush,
  // plus the log line, whose severity reports misbehaviour and so counts as a failure too.
  EXPECT_EQ(host.failures().size(), 5u) << ::testing::PrintToString(host.failures());
  EXPECT_EQ(host.request_restart_count(), 1u);
  ASSERT_EQ(host.log_lines().size(), 1u);
  EXPECT_EQ(host.log_lines()[0].message, "oops");
}

TEST(HostTools, ParameterIdsFollowTheNameHash) {
  EXPECT_EQ(param_id_for_name(""), 18652613u);
  // The constant is kept by hand beside the hash, so this check ties the two together.
  EXPECT_EQ(param_id_for_name("sc_external"), kScExternalId);
  for (const char* name : {"threshold_db", "a", "lfo1_rate", "osc1_table"}) {
    // The top bit must stay clear, so an id is at most 0x7FFFFFFF and also fits a signed 32-bit
    // integer.
    EXPECT_EQ(param_id_for_name(name) & 0x80000000u, 0u) << name;
  }
  // The hash takes the name as it is written, so changing the case of a letter changes the id.
  EXPECT_NE(param_id_for_name("gain"), param_id_for_name("Gain"));
}

}  // namespace
}  // namespace vq::rows_test
