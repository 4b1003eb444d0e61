// Input that comes from outside the process: pointer clicks and drags through XTest (xdotool), a file
// drop from another client's XDND source, and a file drag-out onto another client's XDND target or back
// onto the editor it came from.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "clap-plugins/src/editor_writes.h"
#include "panels/widgets/knob.h"
#include "platform/process.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/host_keys.h"
#include "tests/shell/editor/x_input.h"
// Xlib's macros last, after every header they could clash with.
#include "platform/xdnd.h"

namespace vq::test {
namespace {

std::vector<ParamEvent> drain(PluginInstance& inst) {
  std::vector<ParamEvent> out;
  ParamEvent e;
  while (inst.param_events_rx.try_pop(e)) out.push_back(e);
  return out;
}

class EditorInteraction : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run";
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    if (have_display()) {
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string());
    }
  }
  // Nolla's editor with the plain parameter panel, the fallback of a layout row whose document did not
  // load; whether it opened and shows a slider.
  bool open_stand_in_panel(HostedEditor& h) {
    if (!h.open()) return false;
    h.state().panel.kind = PanelKind::Layout;
    h.state().panel.layout.reset();
    h.frames(3);
    return !h.state().probe.sliders.empty();
  }
  // Root coordinates of a point of the editor given in points.
  std::pair<int, int> root_of(HostedEditor& h, float x, float y) {
    const double s = h.editor()->scale;
    return h.host.window()->to_root(h.editor()->child, static_cast<int32_t>(x * s),
                                    static_cast<int32_t>(y * s));
  }
};

TEST_F(EditorInteraction, ClickAndDragMoveAStandInSlider) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  // Every row has a panel of its own now; the plain parameter panel stands in where a document is missing.
  HostedEditor h("nolla");
  ASSERT_TRUE(open_stand_in_panel(h));
  const FrameProbe::Slider s = h.state().probe.sliders.front();
  const ParamInfo& info = h.inst->table->params[s.index];
  const double before = h.inst->shared->live_value(s.index);
  (void)drain(*h.inst);
  const int flushes = h.host.flush_requests;

  // A click at 80 % of the track: press and release arrive within one tick and still count.
  const float y = (s.y0 + s.y1) * 0.5f;
  auto [cx, cy] = root_of(h, s.x0 + (s.x1 - s.x0) * 0.8f, y);
  xdotool({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
  const auto value = [&] { return (h.inst->shared->live_value(s.index) - info.min) / (info.max - info.min); };
  const auto open = [&] { return static_cast<bool>(h.inst->editor_writes.open_gestures[s.index]); };
  EXPECT_TRUE(h.frames_until([&] { return h.inst->shared->live_value(s.index) != before && !open(); }));
  const double clicked = h.inst->shared->live_value(s.index);
  EXPECT_NE(clicked, before);
  EXPECT_NEAR((clicked - info.min) / (info.max - info.min), 0.8, 0.05);
  auto events = drain(*h.inst);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().type, ParamEvent::GestureBegin);
  EXPECT_EQ(events.back().type, ParamEvent::GestureEnd);
  EXPECT_EQ(events.back().index, s.index);
  EXPECT_GT(h.host.flush_requests, flushes);

  // A drag from 10 % to 30 %: one gesture from press to release.
  auto [ax, ay] = root_of(h, s.x0 + (s.x1 - s.x0) * 0.1f, y);
  auto [bx, by] = root_of(h, s.x0 + (s.x1 - s.x0) * 0.3f, y);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  EXPECT_TRUE(h.frames_until([&] { return open() && std::abs(value() - 0.1) < 0.05; }));
  EXPECT_NEAR(value(), 0.1, 0.05);
  xdotool({"mousemove", std::to_string((ax + bx) / 2), std::to_string(ay)});
  h.frames_for(0.05);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  EXPECT_TRUE(h.frames_until([&] { return std::abs(value() - 0.3) < 0.05; }));
  EXPECT_TRUE(open());  // still held: the gesture stays open
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !open(); }));
  EXPECT_NEAR(value(), 0.3, 0.05);
  events = drain(*h.inst);
  int begins = 0, ends = 0, sets = 0;
  for (const auto& e : events) {
    begins += e.type == ParamEvent::GestureBegin;
    ends += e.type == ParamEvent::GestureEnd;
    sets += e.type == ParamEvent::SetValue;
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(sets, 2);
  EXPECT_FALSE(h.inst->editor_writes.open_gestures[s.index]);
}

// X gives a key to the window under the pointer inside the focused one: pressed over an editor that uses
// no keys, it goes on to the host's window (the host's space starts its transport).
TEST_F(EditorInteraction, AKeyTheEditorDoesNotUseReachesTheHostsWindow) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("eq");
  ASSERT_TRUE(h.open());
  h.frames(3);
  ASSERT_FALSE(h.state().keys_wanted);
  const auto host = static_cast<Window>(h.host.window()->xid());
  Display* watch = watch_host_keys(host);
  ASSERT_NE(watch, nullptr);
  const auto [x, y] = root_of(h, 60, 60);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  h.frames_for(0.05);
  xdotool({"key", "space"});
  h.frames_for(0.15);
  XSync(watch, False);
  int reached = 0;
  while (XPending(watch) > 0) {
    XEvent ev;
    XNextEvent(watch, &ev);
    if (ev.type == KeyPress) ++reached;
  }
  XCloseDisplay(watch);
  EXPECT_EQ(reached, 1);
}

TEST_F(EditorInteraction, AResizeClosesAnOpenList) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  // Durid Uziz's scale list opened at the smallest size would stay where it opened after the host made
  // the editor bigger, over the key row, and take the next click meant for a key.
  HostedEditor h("tune");
  ASSERT_TRUE(h.open());
  h.gui->set_size(h.plugin, 720, 480);
  h.frames(3);
  auto [x, y] = root_of(h, 337, 281);
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  ASSERT_TRUE(h.frames_until([&] { return !h.state().imgui->OpenPopupStack.empty(); }));
  h.gui->set_size(h.plugin, 1040, 640);
  h.frames(3);
  EXPECT_TRUE(h.state().imgui->OpenPopupStack.empty());
}

// The host hides the editor while a slider is dragged, and the button comes up meanwhile: the host hears
// the gesture end with the hide (no frame runs while hidden), and shown again, the slider no longer
// follows the pointer and no gesture opens.
TEST_F(EditorInteraction, AButtonReleasedWhileTheEditorWasHiddenComesUpInIt) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("nolla");
  ASSERT_TRUE(open_stand_in_panel(h));
  const FrameProbe::Slider s = h.state().probe.sliders.front();
  const float y = (s.y0 + s.y1) * 0.5f;
  auto [ax, ay] = root_of(h, s.x0 + (s.x1 - s.x0) * 0.5f, y);
  auto [bx, by] = root_of(h, s.x0 + (s.x1 - s.x0) * 0.2f, y);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  ASSERT_TRUE(
      h.frames_until([&] { return static_cast<bool>(h.inst->editor_writes.open_gestures[s.index]); }));
  const double held = h.inst->shared->live_value(s.index);
  ASSERT_TRUE(h.gui->hide(h.plugin));
  EXPECT_FALSE(h.inst->editor_writes.open_gestures[s.index]) << "the gesture stayed open while hidden";
  h.frames_for(0.1);
  xdotool({"mouseup", "1"});
  h.frames_for(0.1);
  ASSERT_TRUE(h.gui->show(h.plugin));
  h.frames_for(0.1);
  xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
  h.frames_for(0.3);
  EXPECT_FALSE(h.inst->editor_writes.open_gestures[s.index]);
  EXPECT_EQ(h.inst->shared->live_value(s.index), held) << "the slider followed a pointer with no button down";
}

// The same with a knob, and the pointer moved away while hidden: the release the editor missed comes up
// where the drag last was. Taken at the pointer's new place, it dragged Attack to its maximum (200 ms).
TEST_F(EditorInteraction, AReleaseMissedWhileHiddenEndsTheDragWhereItWas) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  HostedEditor h("compressor");
  ASSERT_TRUE(h.open());
  h.frames(3);
  std::optional<KnobPlace> knob;
  for (const auto& k : drawn_knobs())
    if (k.name == "attack_ms") knob = k;
  ASSERT_TRUE(knob);
  const uint32_t index = *h.inst->table->index_of_name("attack_ms");
  const double before = h.inst->shared->live_value(index);
  auto [ax, ay] = root_of(h, knob->cx, knob->cy);
  xdotool({"mousemove", std::to_string(ax), std::to_string(ay), "mousedown", "1"});
  h.frames_for(0.1);
  for (int step = 1; step <= 2; ++step) {
    xdotool({"mousemove", std::to_string(ax), std::to_string(ay - 10 * step)});
    h.frames_for(0.1);
  }
  const double held = h.inst->shared->live_value(index);
  ASSERT_GT(held, before);
  ASSERT_TRUE(h.gui->hide(h.plugin));
  xdotool({"mouseup", "1"});
  (void)drain(*h.inst);
  const auto [x, y] = root_of(h, knob->cx + 300, knob->cy - 400);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  h.frames_for(0.1);
  ASSERT_TRUE(h.gui->show(h.plugin));
  h.frames_for(0.3);
  xdotool({"mousemove", std::to_string(x + 40), std::to_string(y + 40)});
  h.frames_for(0.2);
  for (const ParamEvent& e : drain(*h.inst)) {
    if (e.index == index && e.type == ParamEvent::SetValue) {
      EXPECT_EQ(e.value, held);
    }
  }
  EXPECT_EQ(h.inst->shared->live_value(index), held) << "the release dragged the knob to the pointer";
  EXPECT_FALSE(h.inst->editor_writes.open_gestures[index]);
}

// Another client dragging files onto the editor from a window of its own, off in a corner of the screen.
Window corner_window(Display* d) {
  if (d == nullptr) return 0;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 1200, 950, 40, 40, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

struct DragClient {
  Display* d = XOpenDisplay(nullptr);
  Window src = corner_window(d);
  std::optional<XdndSource> source;
  DragClient() {
    if (d != nullptr) source.emplace(d, src);
  }
  ~DragClient() {
    source.reset();
    if (d != nullptr) XCloseDisplay(d);  // its window goes with it
  }
  void serve() {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      (void)source->handle(ev);
    }
  }
  // Moves the drag over the editor's (x, y) and waits for the editor to take it. Each step is a round
  // trip between two clients: a busy machine is allowed a few seconds in all.
  bool over(HostedEditor& h, float x, float y) {
    const auto [rx, ry] = root_of(h, x, y);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, rx, ry);
    XSync(d, False);
    source->motion(rx, ry, CurrentTime);
    for (int i = 0; i < 1000 && !source->target_accepts(); ++i) {
      usleep(3000);
      serve();
      h.frames(1);
    }
    return source->target_accepts();
  }
};

TEST_F(EditorInteraction, FilesDroppedFromAnotherClientArrive) {
  HostedEditor h("saturator");
  ASSERT_TRUE(h.open());
  h.frames(2);
  DragClient c;
  ASSERT_NE(c.d, nullptr);
  const std::vector<std::string> paths = {"/tmp/kick one.wav", "/tmp/snare.flac", "/tmp/ü.aiff"};
  ASSERT_TRUE(c.source->begin(paths, CurrentTime));
  ASSERT_TRUE(c.over(h, 300.0f, 200.0f));
  c.source->release(CurrentTime);
  for (int i = 0; i < 1000 && (c.source->active() || !h.state().services.dropped_files); ++i) {
    usleep(3000);
    c.serve();
    h.frames(1);
  }
  EXPECT_TRUE(c.source->dropped_and_accepted());
  ASSERT_TRUE(h.state().services.dropped_files.has_value());
  EXPECT_EQ(*h.state().services.dropped_files, paths);
}

// The data handed over as file managers hand a long selection over: an INCR answer, then a piece each
// time the editor deleted the one before, an empty piece last. `stop_after` pieces, the source goes
// quiet (0: never).
struct IncrHandOver {
  std::string body;
  size_t piece = 64 * 1024;
  int stop_after = 0;
  int pieces = 0;  // written so far, the empty last one too
  bool running = false;
  Window requestor = 0;
  Atom property = 0;
  size_t offset = 0;

  // True when the event was the hand-over's.
  bool serve(Display* d, const XEvent& ev) {
    const Atom uri_list = XInternAtom(d, "text/uri-list", False);
    if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      XSelectInput(d, r.requestor, PropertyChangeMask);
      const long size = static_cast<long>(body.size());
      XChangeProperty(d, r.requestor, r.property, XInternAtom(d, "INCR", False), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.property = r.property;
      reply.xselection.time = r.time;
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
      running = true;
      requestor = r.requestor;
      property = r.property;
      offset = 0;
      return true;
    }
    if (ev.type == PropertyNotify && running && ev.xproperty.window == requestor &&
        ev.xproperty.atom == property) {
      if (ev.xproperty.state != PropertyDelete || (stop_after > 0 && pieces >= stop_after)) return true;
      const size_t n = std::min(piece, body.size() - offset);
      XChangeProperty(d, requestor, property, uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(body.data() + offset), static_cast<int>(n));
      XFlush(d);
      offset += n;
      ++pieces;
      running = n > 0;
      return true;
    }
    return false;
  }
};

// Paths long enough that a file manager hands them over in pieces.
std::vector<std::string> long_selection(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i)
    paths.push_back("/home/user/Samples/Library Pack/Drums/Kick " + std::to_string(100000 + i) +
                    " - Deep Room.wav");
  return paths;
}

// Drops `paths` with the data handed over by `incr`; whether the source was told the drop was taken, once
// it ended or after `seconds`.
bool drop_in_pieces(HostedEditor& h, DragClient& c, IncrHandOver& incr, const std::vector<std::string>& paths,
                    double seconds) {
  incr.body = paths_to_uri_list(paths);
  if (!c.source->begin(paths, CurrentTime) || !c.over(h, 300.0f, 200.0f)) return false;
  c.source->release(CurrentTime);
  const int rounds = static_cast<int>(seconds / 0.003);
  for (int i = 0; i < rounds && c.source->active(); ++i) {
    usleep(3000);
    while (XPending(c.d) > 0) {
      XEvent ev;
      XNextEvent(c.d, &ev);
      if (!incr.serve(c.d, ev)) (void)c.source->handle(ev);
    }
    h.frames(1);
  }
  EXPECT_FALSE(c.source->active()) << "no answer to the drop";
  return c.source->dropped_and_accepted();
}

TEST_F(EditorInteraction, ALongFileListHandedOverInPiecesArrives) {
  HostedEditor h("saturator");
  ASSERT_TRUE(h.open());
  h.frames(2);
  DragClient c;
  ASSERT_NE(c.d, nullptr);
  IncrHandOver incr;
  const std::vector<std::string> paths = long_selection(4000);
  EXPECT_TRUE(drop_in_pieces(h, c, incr, paths, 5.0));
  EXPECT_GT(incr.pieces, 4);
  ASSERT_TRUE(h.frames_until([&] { return h.state().services.dropped_files.has_value(); }, 1.0));
  EXPECT_EQ(*h.state().services.dropped_files, paths);
  EXPECT_FALSE(h.state().services.drop_hovering);
}

// A source that goes quiet between pieces, or hands over more than a drop may hold (16 MiB): the drop is
// refused (nothing of what came is taken as files), the rest is not read, and the editor shows no drop.
TEST_F(EditorInteraction, APiecewiseHandOverThatStallsOrRunsTooLongIsRefused) {
  for (const bool stalls : {true, false}) {
    SCOPED_TRACE(stalls ? "the source stops after two pieces" : "over 20 MiB handed over");
    HostedEditor h("saturator");
    ASSERT_TRUE(h.open());
    h.frames(2);
    DragClient c;
    ASSERT_NE(c.d, nullptr);
    IncrHandOver incr;
    std::vector<std::string> paths = long_selection(4000);
    if (stalls) {
      incr.stop_after = 2;
    } else {
      incr.piece = 1 << 20;
      paths = long_selection(20 * (1 << 20) / 80);
    }
    EXPECT_FALSE(drop_in_pieces(h, c, incr, paths, 10.0));
    if (stalls) {
      EXPECT_EQ(incr.pieces, 2);
    } else {
      EXPECT_GT(paths_to_uri_list(paths).size(), size_t{20} << 20);
      EXPECT_LT(incr.offset, paths_to_uri_list(paths).size()) << "read to the end";
    }
    h.frames(3);
    EXPECT_FALSE(h.state().services.dropped_files.has_value());
    EXPECT_FALSE(h.state().services.drop_hovering);
  }
}

TEST_F(EditorInteraction, DragOutOffersOnlyExistingFilesToAnotherClient) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  const auto file =
      std::filesystem::temp_directory_path() / ("vq drag " + std::to_string(::getpid()) + ".wav");
  std::ofstream(file) << "RIFF";
  HostedEditor h("retro");
  ASSERT_TRUE(h.open(1100, 700));
  h.frames(2);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window target_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 1150, 100, 100, 100, 0, 0, 0);
  XMapWindow(d, target_window);
  XSync(d, False);
  std::optional<XdndDrop> got;
  {
    XdndTarget target(d, target_window);
    XSync(d, False);
    request_file_drag(h.state().services, {file.string(), "/no/such/file.wav"});
    const auto [ex, ey] = root_of(h, 200.0f, 200.0f);
    xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "mousedown", "1"});
    ASSERT_TRUE(h.frames_until([&] { return h.editor()->window->drag_running; }));
    const uint64_t frames_before = h.state().probe.frames;
    xdotool({"mousemove", "1190", "150"});
    // Enter, position and the target's status take a few round trips between the two clients.
    for (int i = 0; i < 40; ++i) {
      usleep(3000);
      h.frames(1);
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        (void)target.handle(ev);
      }
    }
    EXPECT_EQ(h.state().probe.frames, frames_before);  // no frames while the drag runs
    xdotool({"mouseup", "1"});
    for (int i = 0; i < 1000 && (!got || h.editor()->window->drag_running); ++i) {
      usleep(3000);
      h.frames(1);
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        (void)target.handle(ev);
      }
      if (!got) got = target.take_drop();
    }
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->paths, std::vector<std::string>{file.string()});
  EXPECT_FALSE(h.editor()->window->drag_running);
  EXPECT_FALSE(h.state().services.drag_out.has_value());
  const uint64_t after = h.state().probe.frames;
  h.frames(2);
  EXPECT_EQ(h.state().probe.frames, after + 2);
  // It ended outside the editor: the toolkit knows the pointer left, so what lay under the drag's start
  // (and its hover text) does not stay hovered.
  EXPECT_FALSE(ImGui::IsMousePosValid(&h.state().imgui->IO.MousePos)) << h.state().imgui->IO.MousePos.x;
  XDestroyWindow(d, target_window);
  XCloseDisplay(d);
  std::filesystem::remove(file);
}

// Whether another client could take the pointer and the keyboard now (no grab of ours is left).
bool others_can_grab() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  const Window root = DefaultRootWindow(d);
  const int pointer =
      XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  const int keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  XUngrabKeyboard(d, CurrentTime);
  XCloseDisplay(d);
  return pointer == GrabSuccess && keyboard == GrabSuccess;
}

// Another client holds the pointer or the keyboard when a drag-out begins: the grab the drag took is let
// go when it ends, whether by a release or a cancel.
TEST(XdndSourceGrabs, ADragLetsGoOfTheGrabItTookWhenAnotherClientHeldOne) {
  VQ_NEED_DISPLAY();
  for (const bool other_has_pointer : {true, false}) {
    for (const bool by_release : {true, false}) {
      SCOPED_TRACE(std::string(other_has_pointer ? "pointer" : "keyboard") + " held elsewhere, ended by " +
                   (by_release ? "release" : "cancel"));
      Display* d = XOpenDisplay(nullptr);
      Display* other = XOpenDisplay(nullptr);
      ASSERT_NE(d, nullptr);
      ASSERT_NE(other, nullptr);
      const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 200, 0, 0, 0);
      XMapWindow(d, w);
      XSync(d, False);
      const Window root = DefaultRootWindow(other);
      const int held = other_has_pointer
                           ? XGrabPointer(other, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                          None, None, CurrentTime)
                           : XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
      XSync(other, False);
      ASSERT_EQ(held, GrabSuccess);
      {
        XdndSource source(d, w);
        ASSERT_TRUE(source.begin({"/tmp/a.wav"}, CurrentTime));
        XSync(d, False);
        if (by_release) {
          source.release(CurrentTime);
        } else {
          source.cancel();
        }
        XSync(d, False);
        EXPECT_FALSE(source.active());
      }
      if (other_has_pointer) {
        XUngrabPointer(other, CurrentTime);
      } else {
        XUngrabKeyboard(other, CurrentTime);
      }
      XSync(other, False);
      EXPECT_TRUE(others_can_grab()) << "a grab of the drag stayed";
      XCloseDisplay(other);
      XDestroyWindow(d, w);
      XCloseDisplay(d);
    }
  }
}

// The button comes up where the drag cannot see it: before the tick that would start the drag (a quick
// flick: move and release between two ticks), or while the host has the editor hidden (the server drops
// the drag's grab with the window). The drag does not start or ends at once, nothing stays grabbed, and
// the toolkit sees the release.
TEST_F(EditorInteraction, ADragOutEndsWhenItsButtonIsUp) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  enum class Way { FlickBetweenTicks, ReleaseWhileHidden };
  const Way ways[] = {Way::FlickBetweenTicks, Way::ReleaseWhileHidden};
  const auto file =
      std::filesystem::temp_directory_path() / ("vq flick " + std::to_string(::getpid()) + ".wav");
  std::ofstream(file) << "RIFF";
  for (const Way way : ways) {
    SCOPED_TRACE(way == Way::FlickBetweenTicks ? "flick between ticks" : "release while hidden");
    HostedEditor h("retro");
    ASSERT_TRUE(h.open(1100, 700));
    h.frames(2);
    const auto [ex, ey] = root_of(h, 200.0f, 200.0f);
    const ImGuiIO& io = h.state().imgui->IO;
    xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "mousedown", "1"});
    ASSERT_TRUE(h.frames_until([&] { return io.MouseDown[0]; }, 2.0));
    request_file_drag(h.state().services, {file.string()});
    if (way == Way::FlickBetweenTicks) {
      xdotool({"mousemove", std::to_string(ex + 30), std::to_string(ey), "mouseup", "1"});
      // The tick that takes the move takes the release with it: the drag is not even begun.
      h.frames_until([&] { return !io.MouseDown[0] || h.editor()->window->drag_running; }, 1.0);
      EXPECT_FALSE(h.editor()->window->drag_running) << "the drag started with its button up";
    } else {
      xdotool({"mousemove", std::to_string(ex + 30), std::to_string(ey)});
      ASSERT_TRUE(h.frames_until([&] { return h.editor()->window->drag_running; }, 2.0));
      ASSERT_TRUE(h.gui->hide(h.plugin));
      h.frames(2);
      xdotool({"mouseup", "1"});
    }
    h.frames_until([&] { return !h.editor()->window->drag_running; }, 1.0);
    EXPECT_FALSE(h.editor()->window->drag_running);
    EXPECT_FALSE(h.editor()->window->window->dragging());
    EXPECT_FALSE(h.state().services.drag_out.has_value());
    EXPECT_TRUE(others_can_grab());
    if (way == Way::ReleaseWhileHidden) {
      ASSERT_TRUE(h.gui->show(h.plugin));
    }
    EXPECT_TRUE(h.frames_until([&] { return !io.MouseDown[0]; }, 1.0)) << "the toolkit never saw the release";
  }
  std::filesystem::remove(file);
}

// Let go over the editor it came from, a drag-out is no drop: the editor neither shows a drop as
// hovering nor takes the files.
TEST_F(EditorInteraction, ADragOutLetGoOverItsOwnEditorDropsNothing) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  const auto file =
      std::filesystem::temp_directory_path() / ("vq self " + std::to_string(::getpid()) + ".wav");
  std::ofstream(file) << "RIFF";
  HostedEditor h("retro");
  ASSERT_TRUE(h.open(1100, 700));
  h.frames(2);
  const double drop_time = h.state().services.drop_time;
  request_file_drag(h.state().services, {file.string()});
  const auto [ex, ey] = root_of(h, 200.0f, 200.0f);
  xdotool({"mousemove", std::to_string(ex), std::to_string(ey), "mousedown", "1"});
  ASSERT_TRUE(h.frames_until([&] { return h.editor()->window->drag_running; }, 2.0));
  const auto [ox, oy] = root_of(h, 400.0f, 300.0f);
  xdotool({"mousemove", std::to_string(ox), std::to_string(oy)});
  bool hovered = false;
  for (int i = 0; i < 40; ++i) {
    usleep(3000);
    h.frames(1);
    hovered = hovered || h.state().services.drop_hovering;
  }
  EXPECT_FALSE(hovered);
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(h.frames_until([&] { return !h.editor()->window->drag_running; }, 2.0));
  h.frames_for(0.2);
  EXPECT_EQ(h.state().services.drop_time, drop_time) << "the editor took its own drag as a drop";
  EXPECT_FALSE(h.state().services.dropped_files.has_value());
  std::filesystem::remove(file);
}

// A drag whose source is the target's own window is not taken, whichever object of the process runs it.
TEST(XdndOwnWindow, ATargetIgnoresADragFromItsOwnWindow) {
  VQ_NEED_DISPLAY();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 200, 0, 0, 0);
  XMapWindow(d, w);
  const XdndAtoms atoms(d);
  {
    XdndTarget target(d, w);
    const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = type;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(w);
      ev.xclient.data.l[1] = l1;
      ev.xclient.data.l[2] = l2;
      ev.xclient.data.l[3] = l3;
      ev.xclient.data.l[4] = l4;
      XSendEvent(d, w, False, NoEventMask, &ev);
    };
    send(atoms.enter, 5L << 24, static_cast<long>(atoms.uri_list), 0, 0);
    send(atoms.position, 0, (150L << 16) | 150L, CurrentTime, static_cast<long>(atoms.action_copy));
    XSync(d, False);
    bool accepted = false;
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (target.handle(ev)) continue;
      if (ev.type == ClientMessage && ev.xclient.message_type == atoms.status)
        accepted = accepted || (ev.xclient.data.l[1] & 1) != 0;
    }
    EXPECT_FALSE(target.hovering());
    EXPECT_FALSE(accepted);
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

// A source that goes away without a leave (a crash, a closed window), or that takes a drop and does not
// send its data in time, does not leave the editor showing a drop over it for good; data that comes after
// the drop was given up is not taken.
TEST_F(EditorInteraction, ADragWhoseSourceVanishesOrNeverAnswersEnds) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped, the data never sent" : "the source window destroyed mid-drag");
    HostedEditor h("saturator");
    ASSERT_TRUE(h.open());
    h.frames(2);
    DragClient c;
    ASSERT_NE(c.d, nullptr);
    ASSERT_TRUE(c.source->begin({"/tmp/kick.wav"}, CurrentTime));
    ASSERT_TRUE(c.over(h, 300.0f, 200.0f));
    ASSERT_TRUE(h.frames_until([&] { return h.state().services.drop_hovering; }, 2.0));
    if (drop) {
      c.source->release(CurrentTime);  // from here on the source reads nothing: the data never comes
    } else {
      XDestroyWindow(c.d, c.src);
    }
    XSync(c.d, False);
    EXPECT_TRUE(h.frames_until([&] { return !h.state().services.drop_hovering; }, 8.0));
    if (drop) {
      // The data comes after all, once the source was told the drop failed: it is no drop now.
      for (int i = 0; i < 50; ++i) {
        usleep(3000);
        c.serve();
        h.frames(1);
      }
    }
    EXPECT_FALSE(h.state().services.dropped_files.has_value());
  }
}

TEST(XdndOwnWindow, ASourceOverItsOwnWindowHasNoTarget) {
  VQ_NEED_DISPLAY();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 200, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);
  {
    XdndTarget target(d, w);  // the window takes drops, as an editor's does
    XdndSource source(d, w);
    ASSERT_TRUE(source.begin({"/tmp/a.wav"}, CurrentTime));
    source.motion(200, 200, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(source.target(), 0u);
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      (void)source.handle(ev);
      (void)target.handle(ev);
    }
    EXPECT_FALSE(target.hovering());
    source.cancel();
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vq::test
