// The Pellam panel in a real editor window under the project's host: it opens at its size with its
// cards and the genre menu, draws the mix once audio has run, a dropped song becomes a reference chip,
// and B over the editor switches the side heard while the host keeps its other keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/pellam/genre_targets.h"
#include "engine/pellam/pellam_meter.h"
#include "panels/pellam/pellam_panel.h"
#include "panels/port/services.h"
#include "tests/engine/pellam/songs.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/host_keys.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/host_params.h"
#include "tests/shell/toolkit_editor/running_device.h"
// Xlib's macros last, after every header they could clash with.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vq::test {
namespace {

std::string song(const TempDir& dir, const std::string& name, double hz, size_t seconds) {
  const auto path = dir / name;
  const std::vector<float> s = sine({.rate = 48000, .hz = hz, .amp = 0.3, .frames = 48000 * seconds});
  EXPECT_TRUE(write_song(path, {s, s}, 48000));
  return path.string();
}

TEST(PellamEditor, OpensAtItsSizeWithItsCardsAndTheGenreMenu) {
  VQ_NEED_DISPLAY();
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &ht));
  EXPECT_EQ(w, 1180u);
  EXPECT_EQ(ht, 760u);
  const uint64_t frames = pellam_panel_probe().frames;
  h.frames(3);
  const PellamPanelProbe& probe = pellam_panel_probe();
  EXPECT_GT(probe.frames, frames);
  const std::vector<std::string_view> cards = {"TONAL BALANCE", "WHAT STANDS OUT", "LOUDNESS", "DYNAMICS",
                                               "STEREO AND LOW END"};
  EXPECT_EQ(probe.cards, cards);
  ASSERT_EQ(probe.genre_options.size(), 14u);
  const GenreTargets& g = genre_targets();
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(probe.genre_options[i].rfind(g.genres[i].name, 0), 0u) << i;
  EXPECT_EQ(probe.mix_points, 0u);  // nothing measured yet
  EXPECT_TRUE(probe.chips.empty());
  EXPECT_EQ(probe.add_label, "+ Reference song");
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "pellam-open");
  EXPECT_TRUE(near_colour(pixel_at(shot, 4, 300), 0x090e12));
}

TEST(PellamEditor, TheMixCurveAppearsAfterAFewSecondsOfAudio) {
  VQ_NEED_DISPLAY();
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h, true);
  ASSERT_TRUE(audio.ok());
  h.frames(2);
  for (int i = 0; i < 48000 * 3 / 512; ++i) audio.block();
  h.frames(2);
  EXPECT_EQ(pellam_panel_probe().mix_points, 0u);  // 3 s: not enough yet
  for (int i = 0; i < 48000 * 3 / 512; ++i) audio.block();
  ASSERT_TRUE(
      h.frames_until([] { return pellam_panel_probe().mix_points >= 80; }));  // one sample per 4 points
  maybe_save_shot(h.capture(), "pellam-mix");
}

TEST(PellamEditor, TheReadOutFollowsThePointerOverTheTonalView) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h, true);
  ASSERT_TRUE(audio.ok());
  h.frames(2);
  for (int i = 0; i < 48000 * 7 / 512; ++i) audio.block();
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().mix_points >= 80; }));
  EXPECT_TRUE(pellam_panel_probe().read_out.empty()) << "nothing while the pointer is elsewhere";
  // At 1180 x 760 the plot spans x 58 .. 788.8 and y 154 .. 513.8; 1 kHz sits at 0.5663 of its width.
  const auto point_at = [&](float x, float y) {
    auto [rx, ry] = root_of(h, x, y);
    xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  };
  point_at(58.0f + 730.8f * 0.56632334f, 330.0f);
  ASSERT_TRUE(h.frames_until([] { return !pellam_panel_probe().read_out.empty(); }));
  const std::string middle = pellam_panel_probe().read_out;
  EXPECT_NE(middle.find("Hz   mix "), std::string::npos) << middle;
  EXPECT_NE(middle.find(" dB against the target"), std::string::npos) << middle;
  maybe_save_shot(h.capture(), "pellam-read-out");
  point_at(786.0f, 330.0f);  // about 19.5 kHz: past the top of the genre target
  ASSERT_TRUE(h.frames_until([] {
    return pellam_panel_probe().read_out.find("   no target this high") != std::string::npos;
  })) << pellam_panel_probe().read_out;
  point_at(700.0f, 600.0f);  // the advice card
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().read_out.empty(); }));
}

TEST(PellamEditor, ADroppedSongBecomesAChipAndASecondDropWaitsForTheFirst) {
  VQ_NEED_DISPLAY();
  TempDir dir;
  // The first song is long enough that its measurement is still running when the second arrives.
  const std::string first = song(dir, "First Song.wav", 440, 60), second = song(dir, "Second.wav", 660, 3);
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  h.frames(2);
  store_dropped_files(h.state().services, {first}, editor_clock(h.state()));
  h.frames(1);
  // A second drop while the first song is measured would start from a list without it: it is refused.
  store_dropped_files(h.state().services, {second}, editor_clock(h.state()));
  h.frames(1);
  EXPECT_EQ(pellam_panel_probe().add_label, "Measuring\u2026");
  ASSERT_TRUE(h.state().services.status.has_value());
  EXPECT_EQ(h.state().services.status->text, "Pellam is still measuring a song: try again when it is done");
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().chips.size() == 1; }, 20.0));
  EXPECT_EQ(pellam_panel_probe().chips[0], "First Song");
  h.frames(1);
  EXPECT_EQ(pellam_panel_probe().add_label, "+ Reference song");
  ASSERT_TRUE(h.state().services.status.has_value());
  EXPECT_EQ(h.state().services.status->text, "Added First Song");
  store_dropped_files(h.state().services, {second}, editor_clock(h.state()));
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().chips.size() == 2; }, 20.0))
      << (h.state().services.status ? h.state().services.status->text : "");
  EXPECT_EQ(pellam_panel_probe().chips[1], "Second");
  maybe_save_shot(h.capture(), "pellam-chips");
}

// A host's floating window holds the focus and the pointer rests over the editor, where no widget has
// the keyboard: B (either case) is Pellam's, every other key stays the host's (Space runs its transport),
// and so does B once no reference is chosen; B held down switches once. B never reached the panel: the
// editor took no keys at all.
TEST(PellamEditor, BOverTheEditorSwitchesTheSideHeardAndOtherKeysStayTheHosts) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  TempDir dir;
  const std::string reference = song(dir, "Reference.wav", 440, 3);
  HostedEditor h("pellam");
  ASSERT_TRUE(h.open());
  RunningDevice audio(h, true);
  ASSERT_TRUE(audio.ok());
  h.frames(2);
  store_dropped_files(h.state().services, {reference}, editor_clock(h.state()));
  ASSERT_TRUE(h.frames_until([] { return pellam_panel_probe().chips.size() == 1; }, 20.0));
  ASSERT_TRUE(h.frames_until([&] { return host_value(h, "reference") == 1.0; }));
  const std::shared_ptr<Tap> tap = h.inst->shared->tap.load();
  ASSERT_NE(tap, nullptr);
  const auto requested = [&] { return tap->slot(pellam_cell::kAbRequest) > 0.5f; };
  ASSERT_FALSE(requested());

  const auto host = static_cast<Window>(h.host.window()->xid());
  Display* watch = watch_host_keys(host);
  ASSERT_NE(watch, nullptr);
  const auto host_presses = [&] {
    XSync(watch, False);
    int n = 0;
    while (XPending(watch) > 0) {
      XEvent ev;
      XNextEvent(watch, &ev);
      // Shift and Control always go to the host: only the keys they modify count.
      n += ev.type == KeyPress && !IsModifierKey(XLookupKeysym(&ev.xkey, 0));
    }
    return n;
  };
  const auto [x, y] = root_of(h, 420, 330);  // the tonal view: no widget there takes keys
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  h.frames_for(0.05);
  ASSERT_FALSE(h.state().keyboard_wanted);

  struct Step {
    const char* key;
    bool heard_after;  // the reference is asked for after the key
    int host_presses;  // presses the host's window saw
  };
  const Step steps[] = {
      {"b", true, 0}, {"space", true, 1}, {"shift+b", false, 0}, {"B", true, 0}, {"ctrl+b", true, 1}};
  for (const Step& s : steps) {
    xdotool({"key", s.key});
    EXPECT_TRUE(h.frames_until([&] { return requested() == s.heard_after; })) << s.key;
    h.frames_for(0.15);  // and it stays so: one switch a press
    EXPECT_EQ(requested(), s.heard_after) << s.key;
    EXPECT_EQ(host_presses(), s.host_presses) << s.key;
  }

  // B held down, repeated quickly by the server: one switch, not one for each repeat.
  unsigned delay = 0, interval = 0;
  ASSERT_TRUE(XkbGetAutoRepeatRate(watch, XkbUseCoreKbd, &delay, &interval));
  ASSERT_TRUE(XkbSetAutoRepeatRate(watch, XkbUseCoreKbd, 100, 20));
  XSync(watch, False);
  const bool before = requested();
  int switches = 0;
  bool last = before;
  xdotool({"keydown", "b"});
  h.frames_until(
      [&] {
        switches += requested() != last;
        last = requested();
        return false;
      },
      0.8);
  xdotool({"keyup", "b"});
  h.frames_for(0.15);
  XkbSetAutoRepeatRate(watch, XkbUseCoreKbd, delay, interval);
  XSync(watch, False);
  EXPECT_EQ(switches, 1) << "a held B switched with its repeats";
  EXPECT_NE(requested(), before);
  EXPECT_EQ(host_presses(), 0);

  set_from_host(h, "reference", 0.0);  // back to the genre: B is the host's again
  h.frames_for(0.1);
  EXPECT_FALSE(requested()) << "a request with no reference is withdrawn";
  xdotool({"key", "b"});
  h.frames_for(0.15);
  EXPECT_EQ(host_presses(), 1);
  EXPECT_FALSE(requested());
  XCloseDisplay(watch);
}

}  // namespace
}  // namespace vq::test
