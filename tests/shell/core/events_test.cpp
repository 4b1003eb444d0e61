#include <gtest/gtest.h>

#include <array>

#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/state.h"
#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/tap.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

std::vector<BlockEvent> received(const Probe& p) {
  std::vector<BlockEvent> out;
  for (const auto& [dev, e] : p.events) out.push_back(e);
  return out;
}

TEST(Events, HostNotesFollowTheVelocityChannelKeyAndOffsetRules) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  Block b(64, 0);
  b.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 0.001);     // rounds to 0: sounds at 1
  b.events.note(CLAP_EVENT_NOTE_ON, 1, -1, 0, 1.0);       // wildcard key: ignored
  b.events.note(CLAP_EVENT_NOTE_ON, 2, 128, 0, 1.0);      // out of range: ignored
  b.events.note(CLAP_EVENT_NOTE_ON, 3, 61, 20, 2.0);      // channel 15, velocity 127
  b.events.note(CLAP_EVENT_NOTE_OFF, 4, 62, -2, 0.5);     // channel 0, velocity 64 (-1 is every channel)
  b.events.note(CLAP_EVENT_NOTE_CHOKE, 500, 63, 3, 0.0);  // beyond the block: last frame
  b.run(t);
  const auto ev = received(*t.probe);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].status, 0x90);
  EXPECT_EQ(ev[0].data2, 1);
  EXPECT_EQ(ev[1].status, 0x9F);
  EXPECT_EQ(ev[1].data2, 127);
  EXPECT_EQ(ev[1].offset, 3u);
  EXPECT_EQ(ev[2].status, 0x80);
  EXPECT_EQ(ev[2].data2, 64);
  EXPECT_EQ(ev[3].status, 0x83);
  EXPECT_EQ(ev[3].offset, 63u);
  for (const auto& e : ev) EXPECT_EQ(e.length, 3);
}

TEST(Events, RawMidiIsMaskedAndKeepsItsLength) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  Block b(64, 0);
  b.events.midi(0, 0x91, 0xC5, 0xFF);  // data bytes carry 7 bits
  b.events.midi(1, 0xD2, 0x40, 0x7F);  // channel pressure: 2 bytes
  b.events.midi(2, 0xF8, 0, 0);        // clock: skipped
  b.events.midi(3, 0x45, 0, 0);        // not a status byte: skipped
  b.events.midi(4, 0xE0, 0x00, 0x40);  // pitch bend
  b.run(t);
  const auto ev = received(*t.probe);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].data1, 0x45);
  EXPECT_EQ(ev[0].data2, 0x7F);
  EXPECT_EQ(ev[1].length, 2);
  EXPECT_EQ(ev[2].status, 0xE0);
  EXPECT_EQ(ev[2].length, 3);
}

TEST(Events, MidiLearnRebindsAndConsumesTheController) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t p = 7;
  ASSERT_GT(t.inst->table->params.size(), p);
  InstanceShared& sh = *t.inst->shared;
  sh.cc_map[20] = p + 1;
  sh.learning = p + 1;
  Block learn(32);
  learn.events.midi(0, 0xB0, 21, 99);
  learn.run(t);
  EXPECT_EQ(sh.cc_map[20].load(), 0u);
  EXPECT_EQ(sh.cc_map[21].load(), p + 1);
  EXPECT_EQ(sh.learning.load(), 0u);
  EXPECT_TRUE(sh.raised(InstanceShared::MIDI_LEARNED));
  EXPECT_TRUE(received(*t.probe).empty());
  EXPECT_GE(t.host.callbacks, 1);
  t.main_thread();
  EXPECT_EQ(t.host.dirty, 1);
  EXPECT_FALSE(sh.raised(InstanceShared::MIDI_LEARNED));

  // The bound controller now drives the parameter, is reported to the host and never reaches the device.
  const ParamInfo& info = t.inst->table->params[p];
  Block drive(32);
  drive.events.midi(0, 0xB3, 21, 127);
  drive.run(t);
  EXPECT_EQ(t.live(p), param_clamp(*t.inst->table, p, info.max));
  const auto reports = drive.out_events.of_type(CLAP_EVENT_PARAM_VALUE);
  ASSERT_EQ(reports.size(), 1u);
  const auto* v = reinterpret_cast<const clap_event_param_value_t*>(reports[0]);
  EXPECT_EQ(v->param_id, info.id);
  EXPECT_EQ(v->value, t.live(p));
  EXPECT_EQ(v->header.size, 56u);
  EXPECT_EQ(v->note_id, -1);
  EXPECT_TRUE(received(*t.probe).empty());
  // An unbound controller passes.
  Block other(32);
  other.events.midi(0, 0xB0, 22, 5);
  other.run(t);
  EXPECT_EQ(received(*t.probe).size(), 1u);
}

TEST(Events, AllSoundOffAlwaysReachesTheDevice) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  t.inst->shared->learning = 3;
  Block b(32);
  b.events.midi(0, 0xB0, 120, 0);
  b.run(t);
  const auto ev = received(*t.probe);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].data1, 120);
  EXPECT_EQ(t.inst->shared->learning.load(), 3u);  // still waiting for a controller 0..119
}

// A host that sends more changes in a block than the list holds: the first 4,096 land at their times,
// and what the full list refused reaches the device at the block's end, by the block or by a flush, so
// the last value the host sent is the one that sounds.
TEST(Events, AChangeTheFullListRefusedStillReachesTheDevice) {
  for (const bool by_flush : {false, true}) {
    SCOPED_TRACE(by_flush ? "flush" : "process");
    TestInstance t("compressor");
    ASSERT_TRUE(t.activate());
    const ParamInfo& first = t.inst->table->params[0];
    const ParamInfo& last = t.inst->table->params[1];
    Block b(64);
    for (int i = 0; i < 4096; ++i) b.events.param(0, first.id, i % 2 ? first.min : first.max);
    b.events.param(0, last.id, last.max);
    if (by_flush) {
      t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, b.events.list(), nullptr);
    } else {
      b.run(t);
    }
    EXPECT_EQ(t.inst->shared->dropped_events.load(), 1u);
    ASSERT_EQ(t.probe->set_param_calls.size(), 4097u);
    EXPECT_EQ(std::get<1>(t.probe->set_param_calls.back()), last.device_index);
    EXPECT_EQ(std::get<2>(t.probe->set_param_calls.back()), last.max);
    EXPECT_EQ(std::get<1>(t.probe->set_param_calls[4095]), first.device_index) << "the queued ones first";
  }
}

// A full list of block events refuses a controller move, but not what ends sound: a note off takes the
// place of the latest event that ends none, so no note is left sounding and the order stays.
TEST(Events, WhatEndsSoundKeepsAPlaceInAFullList) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  Block b(64);
  for (int i = 0; i < 4095; ++i) b.events.midi(static_cast<uint32_t>(i / 128), 0xE0, 0, 64);
  b.events.midi(40, 0x80, 60, 0);                      // fills the list
  b.events.midi(40, 0xE0, 0, 70);                      // refused
  b.events.note(CLAP_EVENT_NOTE_OFF, 50, 62, 0, 0.0);  // takes the latest bend's place
  b.events.midi(50, 0xB0, 64, 0);                      // the pedal's release: the bend before it
  b.run(t);
  const auto ev = received(*t.probe);
  ASSERT_EQ(ev.size(), 4096u);
  EXPECT_EQ(t.inst->shared->dropped_events.load(), 3u);
  const std::array<std::pair<uint8_t, uint8_t>, 3> tail = {{{0x80, 60}, {0x80, 62}, {0xB0, 64}}};
  for (size_t k = 0; k < tail.size(); ++k) {
    EXPECT_EQ(ev[4093 + k].status, tail[k].first) << k;
    EXPECT_EQ(ev[4093 + k].data1, tail[k].second) << k;
  }
  for (size_t i = 1; i < ev.size(); ++i) ASSERT_LE(ev[i - 1].offset, ev[i].offset) << i;
}

TEST(Events, UnknownIdsAndOtherSpacesAreSkipped) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  Block b(64);
  b.events.param(0, 0xDEADBEEF, 1.0);
  clap_event_note_t foreign{};
  foreign.header = {sizeof(foreign), 0, 7, CLAP_EVENT_NOTE_ON, 0};
  foreign.key = 60;
  foreign.velocity = 1.0;
  b.events.raw(&foreign, sizeof(foreign));
  b.run(t);
  EXPECT_TRUE(t.probe->set_param_calls.empty());
  EXPECT_TRUE(received(*t.probe).empty());
}

TEST(Events, EditorEventsAreAppliedAndReportedInOrder) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t idx = t.param_index("threshold_db");
  const std::vector<ParamWrite> writes = {{"threshold_db", -20.0}, {"no_such_param", 1.0}};
  set_param_values(*t.inst, writes, true);
  EXPECT_EQ(t.live(idx), -20.0);
  EXPECT_EQ(t.host.flush_requests, 1);
  Block b(32);
  b.run(t);
  ASSERT_EQ(t.probe->set_param_calls.size(), 1u);
  EXPECT_EQ(std::get<2>(t.probe->set_param_calls[0]), -20.0);
  ASSERT_EQ(b.out_events.size(), 3u);
  EXPECT_EQ(b.out_events.of_type(CLAP_EVENT_PARAM_GESTURE_BEGIN).size(), 1u);
  EXPECT_EQ(b.out_events.of_type(CLAP_EVENT_PARAM_GESTURE_END).size(), 1u);
  EXPECT_EQ(b.out_events.of_type(CLAP_EVENT_PARAM_GESTURE_BEGIN)[0]->size, 20u);
}

TEST(Events, ADragKeepsItsGestureOpenUntilItEnds) {
  TestInstance t("compressor");
  const std::vector<ParamWrite> first = {{"threshold_db", -10.0}};
  const std::vector<ParamWrite> second = {{"threshold_db", -11.0}};
  set_param_values(*t.inst, first, false);
  set_param_values(*t.inst, second, true);  // already open: stays open
  end_gesture(*t.inst, "threshold_db");
  end_gesture(*t.inst, "threshold_db");  // nothing open any more
  OutputEvents out;
  t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, nullptr, out.list());
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out.of_type(CLAP_EVENT_PARAM_GESTURE_BEGIN).size(), 1u);
  EXPECT_EQ(out.of_type(CLAP_EVENT_PARAM_VALUE).size(), 2u);
  EXPECT_EQ(out.of_type(CLAP_EVENT_PARAM_GESTURE_END).size(), 1u);
}

TEST(Events, PanelNotesSoundWithAtLeastVelocityOne) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  panel_note_on(*t.inst, 200, 0);
  panel_note_off(*t.inst, 200);
  panel_note_on(*t.inst, 64, 100);
  release_panel_notes(*t.inst);
  Block b(16, 0);
  b.run(t);
  const auto ev = received(*t.probe);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].status, 0x90);
  EXPECT_EQ(ev[0].data1, 127);
  EXPECT_EQ(ev[0].data2, 1);
  EXPECT_EQ(ev[1].status, 0x80);
  EXPECT_EQ(ev[2].data2, 100);
  EXPECT_EQ(ev[3].status, 0x80);
  EXPECT_EQ(ev[3].data1, 64);
  EXPECT_EQ(b.out_events.size(), 0u);  // notes are never reported to the host
}

// A slicer's pad audition reaches the device as a note on marked as a pad, on its channel, and only it
// is marked; drained by a flush, it waits for the next block as marked.
TEST(Events, APadAuditionReachesTheDeviceMarkedAsAPad) {
  for (const bool by_flush : {false, true}) {
    TestInstance t("synth");
    ASSERT_TRUE(t.activate());
    ASSERT_TRUE(audition_note_on(*t.inst, 50, 90, 0, true));
    ASSERT_TRUE(audition_note_on(*t.inst, 51, 90, 3));
    if (by_flush) {
      OutputEvents out;
      t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, nullptr, out.list());
      EXPECT_TRUE(received(*t.probe).empty());
    }
    Block b(16, 0);
    b.run(t);
    const auto ev = received(*t.probe);
    ASSERT_EQ(ev.size(), 2u) << by_flush;
    EXPECT_EQ(ev[0].status, 0x90) << by_flush;
    EXPECT_EQ(ev[0].data1, 50);
    EXPECT_EQ(ev[0].data2, 90);
    EXPECT_EQ(ev[0].pad, 1) << by_flush;
    EXPECT_EQ(ev[1].status, 0x93) << by_flush;
    EXPECT_EQ(ev[1].pad, 0) << by_flush;
  }
}

TEST(Events, FlushOnAnActiveInstanceHoldsNotesForTheNextBlock) {
  TestInstance t("synth");
  ASSERT_TRUE(t.activate());
  const auto* params = t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  panel_note_on(*t.inst, 60, 90);
  const std::vector<ParamWrite> w = {{t.inst->table->params[0].name, t.inst->table->params[0].max}};
  set_param_values(*t.inst, w, true);
  OutputEvents out;
  params->flush(t.plugin, nullptr, out.list());
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(t.probe->set_param_calls.size(), 1u);  // applied by the flush
  EXPECT_TRUE(received(*t.probe).empty());
  Block b(32, 0);
  b.run(t);
  const auto ev = received(*t.probe);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].offset, 0u);
  EXPECT_EQ(ev[0].data1, 60);
}

// Chords played on a panel while the host flushes but does not process: far more notes than the first
// block can be handed at once. Whatever the first block hears must leave the same keys sounding as the
// panel does, with no note on that outlives its release.
TEST(Events, PanelChordsFlushedBeforeTheFirstBlockLeaveNoNoteHanging) {
  for (const bool last_held : {false, true}) {
    TestInstance t("synth");
    ASSERT_TRUE(t.activate());
    const auto* params = t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    const uint8_t chord[3] = {0, 4, 7};
    std::array<int, 128> panel{};  // keys the panel holds at the end
    for (uint8_t c = 0; c < 12; ++c) {
      for (uint8_t k : chord) panel_note_on(*t.inst, 48 + c + k, 90);
      for (uint8_t k : chord) ++panel[48 + c + k];
      if (!(last_held && c == 11)) {
        for (uint8_t k : chord) panel_note_off(*t.inst, 48 + c + k);
        for (uint8_t k : chord) --panel[48 + c + k];
      }
      OutputEvents out;
      params->flush(t.plugin, nullptr, out.list());
    }
    Block b(32, 0);
    b.run(t);
    std::array<int, 128> sounding{};
    for (const BlockEvent& e : received(*t.probe)) sounding[e.data1] = (e.status & 0xF0) == 0x90 ? 1 : 0;
    for (int key = 0; key < 128; ++key) EXPECT_EQ(sounding[key], panel[key] > 0 ? 1 : 0) << key << last_held;
  }
}

TEST(Events, FlushOnAnInactiveInstanceReportsValuesTakesHostValuesAndLosesNotes) {
  TestInstance t("compressor");
  const auto* params = t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  panel_note_on(*t.inst, 60, 90);
  const uint32_t idx = t.param_index("threshold_db");
  const ParamInfo& info = t.inst->table->params[idx];
  InputEvents in;
  in.param(0, info.id, 1e9);  // clamped to the range
  in.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 1.0);
  OutputEvents out;
  params->flush(t.plugin, in.list(), out.list());
  EXPECT_EQ(t.live(idx), info.max);
  EXPECT_EQ(out.size(), 0u);
  ASSERT_TRUE(t.activate());
  Block b(32);
  b.run(t);
  EXPECT_TRUE(received(*t.probe).empty());
}

// Notes a host passes to a flush are never played, so they leave the keys sounding as they were: a
// later "all notes off" (a note off naming no key and no channel) still ends the note.
TEST(Events, NotesInAFlushLeaveAnAllNotesOffSomethingToEnd) {
  struct Case {
    const char* name;
    void (*flushed)(InputEvents&);
  };
  const Case cases[] = {
      {"note off", [](InputEvents& in) { in.note(CLAP_EVENT_NOTE_OFF, 0, 60, 0, 0.0); }},
      {"choke", [](InputEvents& in) { in.note(CLAP_EVENT_NOTE_CHOKE, 0, 60, 0, 0.0); }},
      {"MIDI note off", [](InputEvents& in) { in.midi(0, 0x80, 60, 0); }},
      {"all notes off controller", [](InputEvents& in) { in.midi(0, 0xB0, 123, 0); }},
      {"wildcard note off", [](InputEvents& in) { in.note(CLAP_EVENT_NOTE_OFF, 0, -1, -1, 0.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstance t("synth");
    ASSERT_TRUE(t.activate());
    const auto* params = t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    Block on(32, 0);
    on.events.note(CLAP_EVENT_NOTE_ON, 0, 60, 0, 1.0);
    on.run(t);
    InputEvents in;
    c.flushed(in);
    OutputEvents out;
    params->flush(t.plugin, in.list(), out.list());
    t.probe->events.clear();
    Block off(32, 0);
    off.events.note(CLAP_EVENT_NOTE_OFF, 0, -1, -1, 0.0);
    off.run(t);
    const auto ev = received(*t.probe);
    EXPECT_EQ(ev.size(), 1u);
    if (ev.size() != 1) continue;
    EXPECT_EQ(ev[0].status, 0x80);
    EXPECT_EQ(ev[0].data1, 60);
  }
}

// The EQ's loudness compensation, shown on its panel, follows values flushed while the host is not
// processing: with it on, the device declines single changes and takes them as one whole set.
TEST(Events, AFlushedChangeReachesTheEqsLoudnessCompensationAtOnce) {
  TestInstance t("eq", false);
  ASSERT_TRUE(t.activate());
  const auto* params = t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  ParamMap m = builtin_default_params("eq");
  for (const double gain : {12.0, -12.0}) {
    InputEvents in;
    for (const auto& [name, value] :
         {std::pair<const char*, double>{"auto_gain", 1.0}, {"b1_on", 1.0}, {"b1_gain", gain}}) {
      in.param(0, t.inst->table->params[t.param_index(name)].id, value);
      m[name] = value;
    }
    params->flush(t.plugin, in.list(), nullptr);
    auto fresh = make_device("eq");
    fresh->set_sample_rate(48000.0f, 1024);
    fresh->set_params(m);
    const float shown = t.inst->processing->running->device->tap()->slot(24);
    EXPECT_NE(shown, 0.0f) << gain;
    EXPECT_EQ(shown, fresh->tap()->slot(24)) << gain;
  }
}

TEST(Events, ShellParameterSetsTheSidechainFlag) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t sc = t.param_index("sc_external");
  ProcessingState& ps = *t.inst->processing;
  EXPECT_FALSE(apply_param(ps, sc, 0.5));
  EXPECT_TRUE(ps.running->external_sidechain);
  EXPECT_FALSE(apply_param(ps, sc, 0.49));
  EXPECT_FALSE(ps.running->external_sidechain);
  EXPECT_FALSE(apply_param(ps, sc, std::nan("")));
  EXPECT_FALSE(ps.running->external_sidechain);
  EXPECT_TRUE(t.probe->set_param_calls.empty());
}

// A row the device moves itself (the slicer's pad pick of the cut its keys play) is the row's value from
// then on: the host hears of it, at the frame it took effect (at the block's start, a lane the host
// recorded played a key struck before the pad in that block with the pad's cut), and a device rebuilt
// afterwards starts from it, while the device that moved it is not handed it back.
TEST(Events, ARowTheDeviceMovesItselfBecomesTheLiveValue) {
  TestInstance t("wexl");
  ASSERT_TRUE(t.activate());
  const uint32_t idx = t.param_index("slice");
  const ParamInfo& info = t.inst->table->params[idx];
  struct Case {
    uint64_t row;
    double moved;
    double live;  // afterwards
    size_t reports;
  };
  const Case cases[] = {
      {info.device_index, 3.0, 3.0, 1},
      {info.device_index, 400.0, info.max, 1},  // clamped to the range
      {9999, 5.0, info.max, 0},                 // no such row: nothing moves
  };
  t.probe->own_change_frame = 37;
  for (const Case& c : cases) {
    t.probe->own_changes = {{c.row, c.moved}};
    Block b(64);
    b.run(t);
    EXPECT_EQ(t.live(idx), c.live) << c.moved;
    EXPECT_EQ(t.inst->processing->running->values[info.device_index], c.live) << c.moved;
    const auto reports = b.out_events.of_type(CLAP_EVENT_PARAM_VALUE);
    ASSERT_EQ(reports.size(), c.reports) << c.moved;
    if (c.reports == 0) continue;
    const auto* e = reinterpret_cast<const clap_event_param_value_t*>(reports[0]);
    EXPECT_EQ(e->param_id, info.id);
    EXPECT_EQ(e->value, c.live);
    EXPECT_EQ(e->header.time, 37u);
  }
  EXPECT_TRUE(t.probe->set_param_calls.empty());

  t.inst->rebuild_pending = true;
  rebuild_if_pending(*t.inst, true);
  Block b(64);
  b.run(t);
  ASSERT_EQ(t.probe->made, 2);
  const auto* rebuilt = dynamic_cast<const ProbeDevice*>(t.inst->processing->running->device.get());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->last_params.at("slice"), info.max);
}

TEST(Events, AFullEditorRingLosesNothing) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t idx = t.param_index("threshold_db");
  // Fill the ring with gesture traffic of another parameter.
  for (size_t i = 0; i < kParamEventRingCapacity; ++i) {
    ParamEvent filler;
    filler.type = ParamEvent::GestureEnd;
    filler.index = 0;
    ASSERT_TRUE(t.inst->param_events_tx.try_push(filler));
  }
  const std::vector<ParamWrite> w = {{"threshold_db", -30.0}};
  set_param_values(*t.inst, w, true);
  EXPECT_EQ(t.live(idx), -30.0);
  EXPECT_EQ(t.host.rescans, 1);
  EXPECT_EQ(t.host.last_rescan_flags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
  EXPECT_TRUE(t.inst->shared->raised(InstanceShared::RESYNC_PARAMS));
  Block b(32);
  b.run(t);
  ASSERT_EQ(t.probe->set_param_calls.size(), 1u);
  EXPECT_EQ(std::get<2>(t.probe->set_param_calls[0]), -30.0);
  EXPECT_FALSE(t.inst->shared->raised(InstanceShared::RESYNC_PARAMS));
  EXPECT_EQ(t.inst->processing->running->params.at("threshold_db"), -30.0);
}

// What the host heard of one parameter's gestures: begins minus ends, and whether an end ever came
// without its begin or a begin inside an open gesture.
struct GestureTally {
  int open = 0;
  bool broken = false;
  void take(const OutputEvents& out, clap_id id) {
    for (const clap_event_header_t* h : out.all()) {
      if (h->type != CLAP_EVENT_PARAM_GESTURE_BEGIN && h->type != CLAP_EVENT_PARAM_GESTURE_END) continue;
      if (reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id != id) continue;
      open += h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : -1;
      broken = broken || open < 0 || open > 1;
    }
  }
};

// A write as large as a preset fills the ring part way through: whichever of the gesture begin, the
// value and the gesture end the ring refuses, the host is never left inside a gesture nor told of an end
// without its begin, and the value still arrives.
TEST(Events, AWriteThatFillsTheRingLeavesNoGestureHalfTold) {
  for (const size_t room : {0u, 1u, 2u, 3u}) {
    TestInstance t("compressor");
    ASSERT_TRUE(t.activate());
    const uint32_t idx = t.param_index("threshold_db");
    const clap_id id = t.inst->table->params[idx].id;
    for (size_t i = 0; i + room < kParamEventRingCapacity; ++i) {
      ParamEvent filler;
      filler.type = ParamEvent::SetValue;
      filler.index = t.param_index("ratio");
      filler.value = 4.0;
      ASSERT_TRUE(t.inst->param_events_tx.try_push(filler));
    }
    const std::vector<ParamWrite> w = {{"threshold_db", -30.0}};
    set_param_values(*t.inst, w, true);
    GestureTally tally;
    for (int frame = 0; frame < 3; ++frame) {
      Block b(32);
      b.run(t);
      tally.take(b.out_events, id);
      (void)close_open_gestures(*t.inst);  // the end of an editor frame with no button held
    }
    Block last(32);
    last.run(t);
    tally.take(last.out_events, id);
    EXPECT_FALSE(tally.broken) << room << " free";
    EXPECT_EQ(tally.open, 0) << room << " free";
    EXPECT_EQ(t.inst->processing->running->params.at("threshold_db"), -30.0) << room << " free";
  }
}

// A drag whose begin the full ring refused opens its gesture with its next value instead; one whose end
// it refused is ended by the next frame.
TEST(Events, ADragsGestureFollowsWhatTheFullRingLetThrough) {
  TestInstance t("compressor");
  ASSERT_TRUE(t.activate());
  const uint32_t idx = t.param_index("threshold_db");
  const clap_id id = t.inst->table->params[idx].id;
  const auto fill = [&] {
    ParamEvent filler;
    filler.type = ParamEvent::SetValue;
    filler.index = t.param_index("ratio");
    filler.value = 4.0;
    while (t.inst->param_events_tx.try_push(filler)) {
    }
  };
  GestureTally tally;
  const auto block = [&] {
    Block b(32);
    b.run(t);
    tally.take(b.out_events, id);
  };
  fill();
  begin_gesture(*t.inst, "threshold_db");  // refused
  block();
  const std::vector<ParamWrite> w = {{"threshold_db", -12.0}};
  set_param_values(*t.inst, w, false);
  block();
  EXPECT_EQ(tally.open, 1);
  fill();
  end_gesture(*t.inst, "threshold_db");  // refused
  block();
  EXPECT_EQ(tally.open, 1);
  EXPECT_TRUE(close_open_gestures(*t.inst));
  block();
  EXPECT_FALSE(tally.broken);
  EXPECT_EQ(tally.open, 0);
}

// What the full ring refused when no editor frame is left to send it (the editor closed, or an
// audition's release came due while a preset filled the ring): the note off and the gesture end go out
// once the ring has room, by the callback the draining block or flush asks for. The flush of an active
// instance runs on the audio thread: it sent them itself, writing the editor's ring and asking the host
// for a flush from there.
TEST(Events, WhatTheFullRingRefusedGoesOutOnceItHasRoom) {
  for (const bool by_flush : {false, true}) {
    TestInstance t("synth");
    ASSERT_TRUE(t.activate());
    const ParamInfo& info = t.inst->table->params[0];
    ASSERT_TRUE(audition_note_on(*t.inst, 60, 100));
    begin_gesture(*t.inst, info.name);
    ParamEvent filler;
    filler.type = ParamEvent::SetValue;
    filler.index = 1;
    filler.value = t.live(1);
    while (t.inst->param_events_tx.try_push(filler)) {
    }
    panel_note_off(*t.inst, 60);  // refused
    EXPECT_FALSE(send_owed_writes(*t.inst, true)) << by_flush;
    EXPECT_TRUE(t.inst->shared->raised(InstanceShared::WRITES_OWED));

    GestureTally tally;
    OutputEvents flushed;
    Block first(32, 0);
    const int callbacks = t.host.callbacks;
    if (by_flush) {
      const int flushes = t.host.flush_requests;
      t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, nullptr, flushed.list());
      tally.take(flushed, info.id);
      EXPECT_EQ(t.host.flush_requests, flushes) << "asked from the audio thread";
    } else {
      first.run(t);
      tally.take(first.out_events, info.id);
    }
    EXPECT_GT(t.host.callbacks, callbacks) << by_flush;
    t.main_thread();
    Block next(32, 0);
    next.run(t);
    tally.take(next.out_events, info.id);

    EXPECT_FALSE(tally.broken) << by_flush;
    EXPECT_EQ(tally.open, 0) << by_flush;
    const auto ev = received(*t.probe);
    ASSERT_EQ(ev.size(), 2u) << by_flush;
    EXPECT_EQ(ev[0].status, 0x90);
    EXPECT_EQ(ev[1].status, 0x80);
    EXPECT_EQ(ev[1].data1, 60);
    EXPECT_FALSE(t.inst->shared->raised(InstanceShared::WRITES_OWED)) << by_flush;
  }
}

// The user turns a knob (let go, or a drag frame still held) and the host loads a state before the
// editor's writes were drained: the loaded value stays live and saved, the host hears no value from
// before the load and no gesture left half told, a panel note still sounds, and writes made after the
// load go through, whether a block or an inactive flush takes the ring.
TEST(Events, AStateLoadSupersedesTheEditorWritesStillQueued) {
  struct Case {
    bool active;
    bool drag;  // the gesture is still open at the load
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << " drag " << c.drag);
    TestInstance t("compressor");
    if (c.active) {
      ASSERT_TRUE(t.activate());
    }
    const uint32_t idx = t.param_index("threshold_db");
    const clap_id id = t.inst->table->params[idx].id;
    GestureTally tally;
    std::vector<double> reported;
    const auto step = [&] {
      OutputEvents flushed;
      Block b(32);
      if (c.active)
        b.run(t);
      else
        t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(t.plugin, nullptr, flushed.list());
      const OutputEvents& out = c.active ? b.out_events : flushed;
      tally.take(out, id);
      for (const clap_event_header_t* h : out.of_type(CLAP_EVENT_PARAM_VALUE))
        reported.push_back(reinterpret_cast<const clap_event_param_value_t*>(h)->value);
    };

    const std::vector<ParamWrite> before = {{"threshold_db", -13.5}};
    set_param_values(*t.inst, before, !c.drag);
    panel_note_on(*t.inst, 60, 90);
    ASSERT_EQ(state_load_bytes(*t.inst, R"({"format":"velquor-plugin","version":1,"plugin":")" +
                                            plugin_id(*t.inst->row) + R"(","params":{"threshold_db":-30}})"),
              std::nullopt);
    step();
    EXPECT_EQ(t.live(idx), -30.0);
    EXPECT_NE(state_document(*t.inst).find(R"("threshold_db":-30)"), std::string::npos);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(tally.open, c.drag ? 1 : 0);  // a gesture still held is the host's until it ends
    EXPECT_FALSE(tally.broken);
    if (c.active) {
      for (const auto& call : t.probe->set_param_calls) {
        EXPECT_NE(std::get<2>(call), -13.5);
      }
      const auto notes = received(*t.probe);
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].data1, 60);
    }

    const std::vector<ParamWrite> after = {{"threshold_db", -20.0}};
    set_param_values(*t.inst, after, !c.drag);
    if (c.drag) end_gesture(*t.inst, "threshold_db");
    step();
    EXPECT_EQ(t.live(idx), -20.0);
    EXPECT_EQ(reported, std::vector<double>{-20.0});
    EXPECT_EQ(tally.open, 0);
    EXPECT_FALSE(tally.broken);
    if (c.active) {
      EXPECT_EQ(t.inst->processing->running->params.at("threshold_db"), -20.0);
    }
  }
}

TEST(Events, ParamsExtensionReadsValuesAndTexts) {
  TestInstance t("compressor");
  const auto* params = t.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  EXPECT_EQ(params->count(t.plugin), t.inst->table->params.size());
  const uint32_t idx = t.param_index("threshold_db");
  const clap_id id = t.inst->table->params[idx].id;
  double v = 0.0;
  EXPECT_TRUE(params->get_value(t.plugin, id, &v));
  EXPECT_EQ(v, t.inst->table->params[idx].def);
  EXPECT_FALSE(params->get_value(t.plugin, 0xFFFFFFF0u, &v));
  EXPECT_FALSE(params->get_value(t.plugin, id, nullptr));
  char text[64];
  EXPECT_TRUE(params->value_to_text(t.plugin, id, -6.0, text, sizeof(text)));
  EXPECT_STREQ(text, "-6.0 dB");
  char tiny[3];
  EXPECT_TRUE(params->value_to_text(t.plugin, id, -6.0, tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "-6");
  EXPECT_FALSE(params->value_to_text(t.plugin, id, -6.0, text, 0));
  EXPECT_TRUE(params->text_to_value(t.plugin, id, " -12 dB", &v));
  EXPECT_EQ(v, -12.0);
  EXPECT_FALSE(params->text_to_value(t.plugin, id, "abc", &v));
  EXPECT_FALSE(params->text_to_value(t.plugin, id, "\xFF", &v));
  clap_param_info_t info{};
  EXPECT_TRUE(params->get_info(t.plugin, idx, &info));
  EXPECT_EQ(info.id, id);
  EXPECT_FALSE(params->get_info(t.plugin, params->count(t.plugin), &info));
}

}  // namespace
}  // namespace vq::test
