// What closing an editor guarantees, and what a frame does with gestures, notes, drops, jobs and the
// status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/snapshot.h"
#include "tests/shell/editor/editor_support.h"

namespace vq::test {
namespace {

std::vector<ParamEvent> drain(PluginInstance& inst) {
  std::vector<ParamEvent> out;
  ParamEvent e;
  while (inst.param_events_rx.try_pop(e)) out.push_back(e);
  return out;
}

TEST(EditorTearDown, EndsGesturesAndReleasesNotesWithOneFlush) {
  HostedEditor h("compressor");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  const auto& params = h.inst->table->params;
  const uint32_t ratio = 1, knee = 4;
  const ParamWrite writes[] = {{params[ratio].name, params[ratio].max},
                               {params[knee].name, params[knee].min}};
  set_param_values(*h.inst, writes, false);  // a drag in progress: both gestures stay open
  h.state().services.held_notes.push_back({60, 1e9});
  panel_note_on(*h.inst, 64, 100);  // an on-screen key still held
  (void)drain(*h.inst);
  const int flushes = h.host.flush_requests;

  h.gui->destroy(h.plugin);
  EXPECT_EQ(h.editor(), nullptr);
  const auto events = drain(*h.inst);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, ParamEvent::GestureEnd);  // last parameter index first
  EXPECT_EQ(events[0].index, std::max(ratio, knee));
  EXPECT_EQ(events[1].type, ParamEvent::GestureEnd);
  EXPECT_EQ(events[1].index, std::min(ratio, knee));
  EXPECT_EQ(events[2].type, ParamEvent::NoteOff);
  EXPECT_EQ(events[2].data1, 60);
  EXPECT_EQ(events[3].type, ParamEvent::NoteOff);
  EXPECT_EQ(events[3].data1, 64);
  EXPECT_EQ(h.host.flush_requests, flushes + 1);
}

// The ring is full when the editor closes (a preset has just filled it): no frame is left to retry, so
// the ends and note offs wait for the callback the draining block asks for, none lost.
TEST(EditorTearDown, OnAFullRingItsEndsAndNoteOffsGoOutOnceThereIsRoom) {
  HostedEditor h("compressor");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  const auto& params = h.inst->table->params;
  const ParamWrite writes[] = {{params[1].name, params[1].max}, {params[4].name, params[4].min}};
  set_param_values(*h.inst, writes, false);
  h.state().services.held_notes.push_back({60, 1e9});
  panel_note_on(*h.inst, 64, 100);
  (void)drain(*h.inst);
  ParamEvent filler;
  filler.type = ParamEvent::SetValue;
  filler.index = 2;
  filler.value = h.inst->shared->live_value(2);
  while (h.inst->param_events_tx.try_push(filler)) {
  }

  h.gui->destroy(h.plugin);
  EXPECT_TRUE(h.inst->shared->raised(InstanceShared::WRITES_OWED));
  EXPECT_EQ(drain(*h.inst).size(), kParamEventRingCapacity);  // the fillers only
  h.inst->shared->raise(InstanceShared::OWED_CALLBACK);       // as the block that drained them does
  h.plugin->on_main_thread(h.plugin);
  const auto events = drain(*h.inst);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const ParamEvent& e) { return e.type == ParamEvent::GestureEnd; }),
            2);
  for (const uint8_t note : {60, 64}) {
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(),
                      [&](const ParamEvent& e) { return e.type == ParamEvent::NoteOff && e.data1 == note; }),
        1)
        << int(note);
  }
  EXPECT_FALSE(h.inst->shared->raised(InstanceShared::WRITES_OWED));
}

TEST(EditorTearDown, NothingOpenMeansNoEventsAndNoFlush) {
  HostedEditor h("limiter");
  ASSERT_TRUE(h.gui->create(h.plugin, "x11", false));
  const int flushes = h.host.flush_requests;
  h.gui->destroy(h.plugin);
  EXPECT_TRUE(drain(*h.inst).empty());
  EXPECT_EQ(h.host.flush_requests, flushes);
}

TEST(EditorTearDown, InstanceDestroyClosesAnOpenEditor) {
  auto h = std::make_unique<HostedEditor>("gate");
  ASSERT_TRUE(h->gui->create(h->plugin, "x11", false));
  const ParamWrite w{h->inst->table->params[0].name, h->inst->table->params[0].min};
  set_param_values(*h->inst, std::span<const ParamWrite>(&w, 1), false);
  const int before = h->host.flush_requests;
  h->plugin->destroy(h->plugin);  // with the editor still held
  EXPECT_EQ(h->host.flush_requests, before + 1);
  (void)h.release();  // already destroyed: the fixture must not destroy it again
}

// A host may act on the editor from inside a flush request: a slider drag asks for one in the middle of
// the editor's frame, and a hide asks for one to tell the drag's end. The editor is still running its own
// call then; what the host asked for takes effect once that call returns.
struct ActInFlush {
  const char* name;
  enum class From { Drag, Job, Hide } from;  // whose flush: the drag's move, a job's reply, a hide's
  std::function<void(HostedEditor&)> act;
  enum class After { Gone, Hidden, Open } after;
};
void PrintTo(const ActInFlush& c, std::ostream* os) { *os << c.name; }

class EditorHostActsInFlush : public ::testing::TestWithParam<ActInFlush> {};

void pointer(HostedEditor& h, EditorInput::Kind kind, float x, float y, bool pressed = false) {
  EditorInput in;
  in.kind = kind;
  in.x = x;
  in.y = y;
  in.pressed = pressed;
  h.state().input.push_back(in);
  h.frames(1);
}

TEST_P(EditorHostActsInFlush, TakesEffectOnceTheEditorsCallReturns) {
  VQ_NEED_DISPLAY();
  const ActInFlush& c = GetParam();
  // Nolla's plain parameter panel: a slider whose drag writes at every move.
  HostedEditor h("nolla");
  ASSERT_TRUE(h.open());
  h.state().panel.kind = PanelKind::Layout;
  h.state().panel.layout.reset();
  h.frames(3);
  ASSERT_FALSE(h.state().probe.sliders.empty());
  const FrameProbe::Slider s = h.state().probe.sliders.front();
  const float y = (s.y0 + s.y1) * 0.5f;
  const auto along = [&](float f) { return s.x0 + (s.x1 - s.x0) * f; };
  const auto open = [&] { return static_cast<bool>(h.inst->editor_writes.open_gestures[s.index]); };
  pointer(h, EditorInput::Kind::PointerMoved, along(0.2f), y);
  pointer(h, EditorInput::Kind::PointerButton, along(0.2f), y, true);
  ASSERT_TRUE(open());
  const uint64_t child = h.editor()->child;

  if (c.from == ActInFlush::From::Job) {
    // A command's reply lands in the frame that also moves the drag: its write asks for the flush before
    // the panel runs.
    const ParamInfo* other = nullptr;
    for (const ParamInfo& p : h.inst->table->params)
      if (p.tag == ParamTag::Device && *h.inst->table->index_of_name(p.name) != s.index) {
        other = &p;
        break;
      }
    ASSERT_NE(other, nullptr);
    const DeviceSnapshot before = snapshot_build(*h.inst);
    DeviceSnapshot after = before;
    after.params[other->name] = before.params.at(other->name) == other->max ? other->min : other->max;
    h.state().services.jobs = std::make_shared<JobChannel>();
    h.state().services.jobs->send({"job", before, after, CommandReply::value(Json::object())});
  }
  int acts = 0;
  h.host.on_flush_request = [&] {
    if (acts++ == 0) c.act(h);
  };
  if (c.from == ActInFlush::From::Hide)
    EXPECT_TRUE(h.gui->hide(h.plugin));
  else
    pointer(h, EditorInput::Kind::PointerMoved, along(0.6f), y);
  h.host.on_flush_request = nullptr;
  ASSERT_GT(acts, 0);

  switch (c.after) {
    case ActInFlush::After::Gone: {
      EXPECT_EQ(h.editor(), nullptr);
      EXPECT_TRUE(h.host.timers().empty());
      EXPECT_FALSE(open());  // the host is not left in the drag's gesture
      uint32_t w = 0, hh = 0;
      EXPECT_FALSE(h.gui->get_size(h.plugin, &w, &hh));
      EXPECT_FALSE(h.gui->hide(h.plugin));
      h.frames(2);
      // The instance takes a new editor, which runs its frames.
      ASSERT_TRUE(h.open());
      h.frames(2);
      EXPECT_GT(h.state().probe.frames, 0u);
      break;
    }
    case ActInFlush::After::Hidden: {
      ASSERT_NE(h.editor(), nullptr);
      EXPECT_FALSE(h.editor()->window->window->mapped());
      EXPECT_FALSE(open());
      h.frames(2);
      EXPECT_FALSE(open());  // no frame runs on to begin the drag again
      break;
    }
    case ActInFlush::After::Open: {
      ASSERT_NE(h.editor(), nullptr);
      EXPECT_EQ(h.editor()->child, child);
      const uint64_t frames = h.state().probe.frames;
      pointer(h, EditorInput::Kind::PointerMoved, along(0.7f), y);
      EXPECT_GT(h.state().probe.frames, frames);
      EXPECT_TRUE(open());
      pointer(h, EditorInput::Kind::PointerButton, along(0.7f), y, false);
      h.frames(1);
      EXPECT_FALSE(open());
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorHostActsInFlush,
    ::testing::Values(
        ActInFlush{"DestroyInAFrame", ActInFlush::From::Drag,
                   [](HostedEditor& h) { h.gui->destroy(h.plugin); }, ActInFlush::After::Gone},
        ActInFlush{"HideInAFrame", ActInFlush::From::Job,
                   [](HostedEditor& h) { EXPECT_TRUE(h.gui->hide(h.plugin)); }, ActInFlush::After::Hidden},
        ActInFlush{"DestroyInAHide", ActInFlush::From::Hide,
                   [](HostedEditor& h) { h.gui->destroy(h.plugin); }, ActInFlush::After::Gone},
        // Parenting anew would take the window and GL objects from under the frame: refused there.
        ActInFlush{"SetParentInAFrame", ActInFlush::From::Drag,
                   [](HostedEditor& h) {
                     const clap_window_t w = h.host.clap_window();
                     EXPECT_FALSE(h.gui->set_parent(h.plugin, &w));
                   },
                   ActInFlush::After::Open},
        // A host that runs its event loop there: the editor's timer fires inside its own frame.
        ActInFlush{"TimerInAFrame", ActInFlush::From::Drag, [](HostedEditor& h) { h.host.tick(h.plugin); },
                   ActInFlush::After::Open}),
    [](const ::testing::TestParamInfo<ActInFlush>& info) { return std::string(info.param.name); });

class EditorFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    ASSERT_TRUE(h.open());
    h.frames(2);
    (void)drain(*h.inst);
  }
  HostedEditor h{"delay"};
};

TEST_F(EditorFrame, ClosesGesturesOnceNoButtonIsDown) {
  const ParamWrite w{"mix", 0.25};
  ASSERT_TRUE(h.inst->table->index_of_name("mix").has_value());
  set_param_values(*h.inst, std::span<const ParamWrite>(&w, 1), false);
  const int flushes = h.host.flush_requests;
  (void)drain(*h.inst);
  h.frames(1);
  const auto events = drain(*h.inst);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ParamEvent::GestureEnd);
  EXPECT_EQ(events[0].index, *h.inst->table->index_of_name("mix"));
  EXPECT_EQ(h.host.flush_requests, flushes + 1);
  h.frames(2);  // nothing written: no flush
  EXPECT_EQ(h.host.flush_requests, flushes + 1);
  EXPECT_TRUE(drain(*h.inst).empty());
}

// A hidden window draws no frames: an audition's timed release and a key still held on screen end when
// the host hides the editor, or they would sound until it is shown again.
TEST_F(EditorFrame, HidingTheEditorEndsTheNotesItSounds) {
  EditorState& s = h.state();
  s.services.held_notes.push_back({60, editor_clock(s) + 0.6});  // an audition with 0.6 s to go
  panel_note_on(*h.inst, 64, 100);                               // an on-screen key still held
  (void)drain(*h.inst);
  h.gui->hide(h.plugin);
  const auto events = drain(*h.inst);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, ParamEvent::NoteOff);
  EXPECT_EQ(events[0].data1, 60);
  EXPECT_EQ(events[1].type, ParamEvent::NoteOff);
  EXPECT_EQ(events[1].data1, 64);
  EXPECT_TRUE(s.services.held_notes.empty());
  h.gui->show(h.plugin);
  h.frames(2);
  EXPECT_TRUE(drain(*h.inst).empty());  // nothing ends twice
}

TEST_F(EditorFrame, ReleasesDueNotesAndForgetsStaleDrops) {
  EditorState& s = h.state();
  const double now = editor_clock(s);
  s.services.held_notes = {{60, now - 1.0}, {61, now + 100.0}, {62, now - 0.5}};
  store_dropped_files(s.services, {"/tmp/a.wav"}, now + 0.3);
  h.frames(1);
  const auto events = drain(*h.inst);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, ParamEvent::NoteOff);
  EXPECT_EQ(events[1].type, ParamEvent::NoteOff);
  EXPECT_EQ(events[0].data1 + events[1].data1, 60 + 62);
  ASSERT_EQ(s.services.held_notes.size(), 1u);
  EXPECT_EQ(s.services.held_notes[0].note, 61);
  EXPECT_TRUE(s.services.dropped_files.has_value());  // within 0.5 s
  s.services.drop_time = editor_clock(s) - 0.6;
  h.frames(1);
  EXPECT_FALSE(s.services.dropped_files.has_value());
}

TEST_F(EditorFrame, AppliesJobResultsInOrderAndFilesEveryReply) {
  EditorState& s = h.state();
  s.services.jobs = std::make_shared<JobChannel>();
  const DeviceSnapshot before = snapshot_build(*h.inst);
  DeviceSnapshot first = before, second = before, failed = before;
  first.params["mix"] = 0.2;
  second.params["mix"] = 0.7;
  failed.params["feedback"] = 0.9;
  ASSERT_TRUE(h.inst->table->index_of_name("mix") && h.inst->table->index_of_name("feedback"));
  const double feedback = h.inst->shared->live_value(*h.inst->table->index_of_name("feedback"));
  s.services.jobs->send({"job", before, first, CommandReply::value(Json::object())});
  s.services.jobs->send({"job", before, second, CommandReply::value(Json("done"))});
  s.services.jobs->send({"bad", before, failed, CommandReply::error("That lives in Velquor")});
  h.frames(1);
  EXPECT_DOUBLE_EQ(h.inst->shared->live_value(*h.inst->table->index_of_name("mix")), 0.7);
  EXPECT_DOUBLE_EQ(h.inst->shared->live_value(*h.inst->table->index_of_name("feedback")), feedback);
  ASSERT_TRUE(s.services.replies.count("job"));
  EXPECT_EQ(s.services.replies.at("job").json(), Json("done"));
  ASSERT_TRUE(s.services.replies.at("bad").is_error());
  EXPECT_EQ(s.services.replies.at("bad").error_text(), "That lives in Velquor");
}

TEST_F(EditorFrame, StatusLineShowsForSixSeconds) {
  EditorState& s = h.state();
  s.services.status = StatusMessage{"no such preset", true, editor_clock(s) - 5.9};
  const FrameProbe& shown = h.capture();
  ASSERT_EQ(shown.footer_texts.size(), 2u);
  EXPECT_EQ(shown.footer_texts[0], "no such preset");
  // Drawn in the error colour at the footer's left.
  bool red = false;
  for (int x = 16; x < 120 && !red; ++x)
    for (int y = shown.pixels_height - 16; y < shown.pixels_height - 6 && !red; ++y) {
      const Rgb c = pixel_at(shown, x, y);
      red = c.r > 150 && c.g < 110 && c.b < 100;
    }
  EXPECT_TRUE(red);
  s.services.status->time = editor_clock(s) - 6.01;
  const FrameProbe& gone = h.capture();
  ASSERT_EQ(gone.footer_texts.size(), 1u);
  EXPECT_EQ(gone.footer_texts[0], "made by Velquor, the free DAW");
}

}  // namespace
}  // namespace vq::test
