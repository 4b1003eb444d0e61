// Every row's editor under a storm of pointer and key input, as a user in a hurry or a cat on the keyboard
// gives it, while the audio thread plays a song that starts, stops and changes its tempo, and now and then
// reports a transport no song has: clicks, drags, double clicks, context menus, the wheel, keys with and
// without modifiers and any text, anywhere in the editor, and files dropped on it. File dialogs answer with
// files a user might pick by mistake, and the host resizes, rescales, hides and shows it, and activates it
// again at another rate as a project's rate changes. Meanwhile the host automates and modulates
// parameters, and recalls states saved earlier, or broken ones, as an undo or a preset browser does while
// the user still drags. Afterwards every parameter holds a value in its range, every gesture the host was
// told of has ended, the state saves and loads, and the editor opens again.
// VELQUOR_STORM_FRAMES and VELQUOR_STORM_SEED make a longer or another storm; VELQUOR_STORM_RATE (Hz,
// default 48000) runs it at a rate a host may ask for, far below or above audio.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/glyph_check.h"
#include "tests/shell/editor/host_audio.h"
#include "tests/support/temp_env.h"
#include "tests/support/wav_bytes.h"

namespace vq::test {
namespace {

// What the plug-in told the host through its output events: gestures begun and ended per parameter.
struct Gestures {
  std::mutex lock;
  std::map<clap_id, int> open;  // begins minus ends
  bool unbalanced = false;      // an end without a begin, or a second begin
  clap_output_events_t sink{
      this, [](const clap_output_events_t* l, const clap_event_header_t* h) {
        auto* g = static_cast<Gestures*>(l->ctx);
        if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
        if (h->type != CLAP_EVENT_PARAM_GESTURE_BEGIN && h->type != CLAP_EVENT_PARAM_GESTURE_END) return true;
        const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(h);
        std::lock_guard<std::mutex> hold(g->lock);
        int& n = g->open[e->param_id];
        n += h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : -1;
        if (n < 0 || n > 1) g->unbalanced = true;
        return true;
      }};
};

size_t env_count(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return static_cast<size_t>(std::strtoull(v, nullptr, 10));
}

// A codepoint a user or a paste can send: digits and signs for the value fields, letters, spaces, a
// control character, and scalar values far outside ASCII.
uint32_t any_text(std::mt19937& rng) {
  static constexpr uint32_t kOdd[] = {0x7F,   0x00A0,  0x00E9,   0x0301, 0x200B, 0x202E, 0xFEFF,
                                      0xFFFD, 0x1F3B9, 0x10FFFF, 0x09,   0x0A,   0x0D};
  static constexpr char kValue[] = "0123456789-+.,eE%: kKdBHzms";
  switch (rng() % 4) {
    case 0:
    case 1:
      return static_cast<uint8_t>(kValue[rng() % (sizeof kValue - 1)]);
    case 2:
      return 0x20 + rng() % 0x5F;
    default:
      return kOdd[rng() % std::size(kOdd)];
  }
}

// The next few window events of the storm, in window pixels. Buttons and keys act where the pointer last
// went, so a press, some moves and a release make a drag.
void storm_events(std::mt19937& rng, int32_t width, int32_t height, const std::vector<ImVec2>& texts,
                  int32_t& x, int32_t& y, bool (&down)[3], std::vector<WinEvent>& out) {
  static constexpr WinKey kKeys[] = {WinKey::Tab,    WinKey::Left,   WinKey::Right,     WinKey::Up,
                                     WinKey::Down,   WinKey::Delete, WinKey::Backspace, WinKey::Enter,
                                     WinKey::Escape, WinKey::Space,  WinKey::Home,      WinKey::End,
                                     WinKey::PageUp, WinKey::A,      WinKey::C,         WinKey::V,
                                     WinKey::X,      WinKey::Z,      WinKey::Y};
  const int count = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < count; ++i) {
    WinEvent e;
    e.mods.shift = rng() % 6 == 0;
    e.mods.ctrl = rng() % 6 == 0;
    e.mods.alt = rng() % 12 == 0;
    const uint32_t what = rng() % 100;
    if (what < 30) {
      // Mostly short moves, as a drag makes; sometimes a jump onto a text (a button, a menu's item, a
      // value), anywhere, or past the edges.
      if (!texts.empty() && rng() % 3 == 0) {
        const ImVec2 t = texts[rng() % texts.size()];
        x = static_cast<int32_t>(t.x);
        y = static_cast<int32_t>(t.y);
      } else if (rng() % 3 == 0) {
        x = static_cast<int32_t>(rng() % static_cast<uint32_t>(width + 40)) - 20;
        y = static_cast<int32_t>(rng() % static_cast<uint32_t>(height + 40)) - 20;
      } else {
        x += static_cast<int32_t>(rng() % 81) - 40;
        y += static_cast<int32_t>(rng() % 81) - 40;
      }
      e.kind = WinEvent::Kind::Motion;
    } else if (what < 62) {
      e.kind = WinEvent::Kind::Button;
      const uint32_t b = rng() % 10;
      e.button = b < 7 ? 0 : (b < 9 ? 1 : 2);
      e.pressed = !down[e.button];
      down[e.button] = e.pressed;
    } else if (what < 70) {
      e.kind = WinEvent::Kind::Wheel;
      e.wheel_y = static_cast<float>(static_cast<int>(rng() % 7) - 3);
      e.wheel_x = rng() % 5 == 0 ? 1.0f : 0.0f;
    } else if (what < 84) {
      // A press, then its release below.
      e.kind = WinEvent::Kind::Key;
      e.key = kKeys[rng() % std::size(kKeys)];
      e.pressed = true;
      e.x = x;
      e.y = y;
      out.push_back(e);
      e.pressed = false;
    } else if (what < 98) {
      e.kind = WinEvent::Kind::Text;
      e.codepoint = any_text(rng);
    } else {
      e.kind = WinEvent::Kind::Leave;
    }
    e.x = x;
    e.y = y;
    out.push_back(e);
  }
}

class EditorStorm : public ::testing::TestWithParam<std::string> {};

TEST_P(EditorStorm, LeavesValuesInRangeGesturesEndedAndTheStateWhole) {
  VQ_NEED_DISPLAY();
  // The plug-in's own folders, and a packs address that answers nothing.
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  ScopedEnv kits("VELQUOR_KITS_DIR", (dir.path() / "kits").string());
  ScopedEnv instruments("VELQUOR_INSTRUMENTS_DIR", (dir.path() / "instruments").string());
  ScopedEnv settings("VELQUOR_SETTINGS_DIR", (dir.path() / "settings").string());
  ScopedEnv nolla("VELQUOR_NOLLA_DIR", (dir.path() / "nolla").string());
  ScopedEnv wexls("VELQUOR_WEXLS_DIR", (dir.path() / "wexls").string());
  ScopedEnv thessel("VELQUOR_THESSEL_DIR", (dir.path() / "thessel").string());
  ScopedEnv packs("VELQUOR_PACKS_URL", "file://" + (dir.path() / "packs").string() + "/");
  // Files a user might pick or drop: a short tone, one of a single frame, one whose header claims more
  // data than it has, files of every kind the rows read holding nothing they can read, a folder and a
  // path that is not there. Dialogs answer with them in turn, and now and then cancel.
  const auto picked = dir.path() / "picked";
  std::filesystem::create_directories(picked / "folder");
  const std::vector<std::vector<float>> tone(2, std::vector<float>(24000, 0.25f));
  ASSERT_EQ(wav_write(picked / "tone.wav", tone, 48000.0), std::nullopt);
  const std::vector<std::vector<float>> one_frame(1, std::vector<float>(1, 0.5f));
  ASSERT_EQ(wav_write(picked / "one frame.wav", one_frame, 8000.0), std::nullopt);
  dir.write("picked/lying.wav",
            wav_with_header(WavHeader{1, 2, 44100, 16}, 64).replace(40, 4, "\xff\xff\xff\x7f"));
  std::vector<std::filesystem::path> files = {picked / "tone.wav", picked / "one frame.wav",
                                              picked / "lying.wav", picked / "folder",
                                              picked / "missing.wav"};
  for (const char* name :
       {"junk.wav", "junk.flac", "junk.mp3", "junk.aiff", "junk.sfz", "junk.nam", "junk.zip", "junk.png",
        "junk.jpg", "junk.webp", "junk.json", "junk.mid", "junk.bin", "junk.txt"}) {
    files.push_back(dir.write(std::filesystem::path("picked") / name,
                              std::string("RIFF\x10\0\0\0WAVE<region> sample=../../x {\"a\":[\xff\xfe", 40)));
  }
  std::string answers;
  for (const auto& f : files) answers += f.string() + "\n";
  answers += "CANCEL\n";
  dir.write("picked/answers", answers);
  const auto bin = dir.path() / "bin";
  dir.write("bin/zenity",
            "#!/bin/sh\nd='" + picked.string() +
                "'\nn=$(cat \"$d/count\" 2>/dev/null || echo 0)\necho $((n + 1)) > \"$d/count\"\n"
                "a=$(sed -n \"$((n % " +
                std::to_string(files.size() + 1) +
                " + 1))p\" \"$d/answers\")\n[ \"$a\" = CANCEL ] && exit 1\necho \"$a\"\n");
  dir.write("bin/xdg-open", "#!/bin/sh\nexit 0\n");
  chmod((bin / "zenity").c_str(), 0755);
  chmod((bin / "xdg-open").c_str(), 0755);
  // A kit of two pads, so the drum panels have pads to play.
  const auto kit = dir.path() / "kits" / "storm-kit";
  std::filesystem::create_directories(kit / "samples");
  ASSERT_EQ(wav_write(kit / "samples" / "hit.wav", tone, 48000.0), std::nullopt);
  dir.write(
      "kits/storm-kit/kit.json",
      R"({"id":"storm-kit","name":"Storm Kit","pads":[)"
      R"({"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/hit.wav"}}]}]},)"
      R"({"note":38,"name":"Snare","layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/hit.wav"}}]}]}]})");
  // Two instruments for the sampled player: one that plays, one with nothing to play.
  const auto upright = dir.path() / "instruments" / "upright";
  std::filesystem::create_directories(upright);
  ASSERT_EQ(wav_write(upright / "c4.wav", tone, 48000.0), std::nullopt);
  dir.write("instruments/upright/instrument.json",
            R"({"id":"upright","name":"Upright","family":"bass","range":[28,67],"articulations":[)"
            R"({"id":"sustain","kind":"sustain","zones":[{"root":60,"keys":[0,127],"layers":[)"
            R"({"vel":[1,127],"rr":[{"files":{"main":"c4.wav"}}]}]}]},{"id":"pizz","kind":"oneshot"}]})");
  dir.write("instruments/grand/instrument.json", R"({"id":"grand","name":"Grand Piano","family":"Piano"})");
  // The dialog and link programs are the stand-ins above.
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

  HostedEditor ed(GetParam(), true, false);
  const clap_plugin_t* p = ed.plugin;
  ASSERT_TRUE(ed.open());
  const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  const auto* ports =
      static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
  const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  std::vector<clap_param_info_t> infos(params->count(p));
  for (uint32_t i = 0; i < infos.size(); ++i) params->get_info(p, i, &infos[i]);

  constexpr uint32_t kFrames = 128;
  const auto rate = static_cast<double>(env_count("VELQUOR_STORM_RATE", 48000));
  ASSERT_TRUE(p->activate(p, rate, 1, kFrames));
  double active_rate = rate;  // set before each audio thread starts, read by it alone
  Buffers in = make_buffers(p, ports, true, kFrames), out = make_buffers(p, ports, false, kFrames);
  Gestures gestures;
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<uint32_t> blocks{0};
  const uint32_t seed = static_cast<uint32_t>(env_count("VELQUOR_STORM_SEED", 1)) * 7919u +
                        static_cast<uint32_t>(editor_row_index(GetParam()));
  const auto play = [&] {
    p->start_processing(p);
    Events ev;
    std::mt19937 host_rng(seed ^ 0x9E3779B9u ^ blocks.load());
    uint32_t k = blocks.load();
    while (!stop.load()) {
      for (auto& d : in.data)
        for (uint32_t i = 0; i < kFrames; ++i)
          d[i] = 0.3f * std::sin(0.05f * static_cast<float>(k * kFrames + i));
      ev.list.clear();
      if (k % 16 == 0 || k % 16 == 12) {
        AnyEvent e{};
        e.header.size = sizeof(clap_event_note_t);
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = k % 16 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
        e.note.key = static_cast<int16_t>(48 + (k / 16) % 24);
        e.note.note_id = -1;
        e.note.channel = 0;
        e.note.velocity = 0.8;
        ev.list.push_back(e);
      }
      // Automation lanes and modulation, now and then, on any parameter, at any point of its range.
      if (!infos.empty() && k % 5 == 2) {
        const clap_param_info_t& info = infos[host_rng() % infos.size()];
        const double at = std::uniform_real_distribution<double>(0.0, 1.0)(host_rng);
        AnyEvent e{};
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.time = host_rng() % kFrames;
        if ((info.flags & CLAP_PARAM_IS_MODULATABLE) && host_rng() % 3 == 0) {
          e.header.size = sizeof(clap_event_param_mod_t);
          e.header.type = CLAP_EVENT_PARAM_MOD;
          e.mod.param_id = info.id;
          e.mod.note_id = -1;
          e.mod.port_index = e.mod.channel = e.mod.key = -1;
          e.mod.amount = (at - 0.5) * (info.max_value - info.min_value);
        } else {
          e.header.size = sizeof(clap_event_param_value_t);
          e.header.type = CLAP_EVENT_PARAM_VALUE;
          e.value.param_id = info.id;
          e.value.note_id = -1;
          e.value.port_index = e.value.channel = e.value.key = -1;
          double v = info.min_value + at * (info.max_value - info.min_value);
          if (info.flags & CLAP_PARAM_IS_STEPPED) v = std::round(v);
          e.value.value = v;
        }
        ev.list.push_back(e);
        std::sort(ev.list.begin(), ev.list.end(),
                  [](const AnyEvent& a, const AnyEvent& b) { return a.header.time < b.header.time; });
      }
      // The song plays for 800 blocks and stops for 400; its tempo changes at each start.
      const uint32_t cycle = k / 1200;
      const bool playing = k % 1200 < 800;
      const double tempo = cycle % 3 == 0 ? 120.0 : (cycle % 3 == 1 ? 90.0 : 174.0);
      const double seconds = static_cast<double>(k % 1200) * kFrames / active_rate;
      clap_event_transport_t transport{};
      transport.header.size = sizeof transport;
      transport.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
      transport.header.type = CLAP_EVENT_TRANSPORT;
      transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                        CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
      if (playing) transport.flags |= CLAP_TRANSPORT_IS_PLAYING;
      transport.tempo = tempo;
      transport.song_pos_seconds = static_cast<clap_sectime>(std::llround(seconds * CLAP_SECTIME_FACTOR));
      transport.song_pos_beats =
          static_cast<clap_beattime>(std::llround(seconds * tempo / 60.0 * CLAP_BEATTIME_FACTOR));
      transport.tsig_num = 4;
      transport.tsig_denom = 4;
      // Every third stretch of 400 blocks the host reports what no song has: tempos at the ends of the
      // range, positions at the ends of the clock, odd time signatures, or no fields at all.
      const uint32_t stretch = k / 400;
      switch (stretch % 3 == 2 ? (stretch / 3) % 4 : 4) {
        case 0:
          transport.tempo = 1e-300;
          transport.song_pos_beats = INT64_MAX;
          transport.song_pos_seconds = INT64_MAX;
          break;
        case 1:
          transport.tempo = 1e300;
          transport.song_pos_beats = INT64_MIN;
          transport.song_pos_seconds = INT64_MIN;
          transport.tsig_num = 65535;
          transport.tsig_denom = 65535;
          break;
        case 2:
          transport.flags &= ~(CLAP_TRANSPORT_HAS_SECONDS_TIMELINE);
          transport.tempo = 3e-5;
          transport.tsig_num = 7;
          transport.tsig_denom = 3;
          break;
        case 3:
          transport.flags &= CLAP_TRANSPORT_IS_PLAYING;
          break;
        default:
          break;
      }
      if (!process_block(p, in, out, ev, &gestures.sink, kFrames, static_cast<int64_t>(k) * kFrames,
                         &transport))
        finite.store(false);
      ++k;
      blocks.store(k);
      usleep(500);
    }
    p->stop_processing(p);
  };
  std::thread audio(play);

  const size_t frames = env_count("VELQUOR_STORM_FRAMES", 400);
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> recalls;  // states the host saved during the storm
  int32_t x = 100, y = 100;
  bool down[3] = {};
  std::vector<WinEvent> batch;
  std::vector<ImVec2> texts;
  for (size_t f = 0; f < frames; ++f) {
    const double scale = ed.editor()->scale;
    const auto width = static_cast<int32_t>(ed.editor()->width * scale);
    const auto height = static_cast<int32_t>(ed.editor()->height * scale);
    if (f % 10 == 0) {
      // Where the last frame drew its texts, in window pixels.
      const DrawnTexts drawn = drawn_texts_of(ed.state().imgui);
      texts.clear();
      for (const DrawnText& t : drawn.runs)
        texts.emplace_back(static_cast<float>((t.x0 + t.x1) * 0.5 * scale),
                           static_cast<float>((t.y0 + t.y1) * 0.5 * scale));
    }
    batch.clear();
    storm_events(rng, width, height, texts, x, y, down, batch);
    EditorState& st = ed.state();
    queue_window_events(batch, scale, st.keyboard_wanted, st.input);
    if (rng() % 40 == 0) {
      // A drop of one to three of the files where the pointer is, as the shell hands one over.
      std::vector<std::string> paths;
      for (uint32_t k = 1 + rng() % 3; k > 0; --k) paths.push_back(files[rng() % files.size()].string());
      store_dropped_files(st.services, std::move(paths), std::max(st.last_frame_time, 0.0));
    }
    ed.frames(1);
    if (f % 50 == 25) p->on_main_thread(p);
    if (f % 60 == 30) {
      // The host saves the state, recalls one saved earlier, or recalls one that broke on the way: cut
      // short, or from a stream that fails. A broken one is refused.
      const uint32_t what = rng() % 4;
      if (what == 0 || recalls.empty()) {
        MemStream s;
        ASSERT_TRUE(state->save(p, &s.out));
        recalls.push_back(std::move(s.bytes));
      } else if (what == 1) {
        MemStream s;
        s.bytes = recalls[rng() % recalls.size()];
        EXPECT_TRUE(state->load(p, &s.in)) << "a state saved earlier";
      } else {
        MemStream s;
        s.bytes = recalls[rng() % recalls.size()];
        if (what == 2) {
          s.bytes.resize(s.bytes.size() / 2);
          EXPECT_FALSE(state->load(p, &s.in)) << "half a state";
        } else {
          clap_istream_t failing{&s, [](const clap_istream_t* is, void* d, uint64_t n) -> int64_t {
                                   auto* m = static_cast<MemStream*>(is->ctx);
                                   if (m->pos >= m->bytes.size() / 3) return -1;
                                   const size_t k = std::min<size_t>(n, m->bytes.size() / 3 - m->pos);
                                   std::memcpy(d, m->bytes.data() + m->pos, k);
                                   m->pos += k;
                                   return static_cast<int64_t>(k);
                                 }};
          EXPECT_FALSE(state->load(p, &failing)) << "a stream that fails";
        }
      }
    }
    if (f % 200 == 100) {
      // The project's rate changes with the editor open: the host stops the audio, deactivates and
      // activates again at the new rate (or the same one), and plays on.
      stop.store(true);
      audio.join();
      p->deactivate(p);
      p->on_main_thread(p);
      static constexpr double kOther[] = {44100.0, 96000.0, 22050.0, 192000.0};
      const double next = rng() % 5 == 0 ? rate : kOther[rng() % std::size(kOther)];
      ASSERT_TRUE(p->activate(p, next, 1, kFrames));
      active_rate = next;
      stop.store(false);
      audio = std::thread(play);
    }
    if (f % 120 == 60) {
      // The host resizes, rescales (sometimes to a scale no screen has), or hides and shows the editor.
      static constexpr double kScales[] = {1.0, 1.25, 2.0, 16.0, 0.0, -1.0, 1e300};
      bool hidden = false;
      switch (rng() % 4) {
        case 0:
          ed.gui->set_scale(p, kScales[rng() % std::size(kScales)]);
          [[fallthrough]];
        case 1:
          ed.gui->set_size(p, rng() % 3000, rng() % 2000);
          break;
        case 2:
          ed.gui->set_size(p, rng() % 2 ? 0 : UINT32_MAX, rng() % 2 ? 1 : UINT32_MAX);
          break;
        default:
          hidden = ed.gui->hide(p);
          ed.frames(2);
          if (hidden) ed.gui->show(p);
          break;
      }
    }
  }
  // Every button up, the pointer gone, and time for what the storm started to settle.
  batch.clear();
  for (int b = 0; b < 3; ++b) {
    if (!down[b]) continue;
    WinEvent e;
    e.kind = WinEvent::Kind::Button;
    e.button = b;
    e.pressed = false;
    e.x = x;
    e.y = y;
    batch.push_back(e);
  }
  WinEvent gone;
  gone.kind = WinEvent::Kind::Leave;
  batch.push_back(gone);
  queue_window_events(batch, ed.editor()->scale, ed.state().keyboard_wanted, ed.state().input);
  ed.frames(10);
  p->on_main_thread(p);
  maybe_save_shot(ed.capture(), "storm-" + GetParam());
  // Closing the editor ends its gestures through the next blocks; on a full ring, through the callback
  // that the block which drained it asks for.
  ed.gui->destroy(p);
  for (int round = 0; round < 2; ++round) {
    const uint32_t at = blocks.load();
    while (blocks.load() < at + 4) usleep(1000);
    p->on_main_thread(p);
  }

  stop.store(true);
  audio.join();
  EXPECT_TRUE(finite.load());
  {
    std::lock_guard<std::mutex> hold(gestures.lock);
    EXPECT_FALSE(gestures.unbalanced);
    for (const auto& [id, n] : gestures.open) EXPECT_EQ(n, 0) << "parameter " << id << " left in a gesture";
  }
  // Every value in its range; the state saves, loads back and brings every value back with it.
  std::vector<double> values;
  for (const clap_param_info_t& info : infos) {
    double v = 0.0;
    ASSERT_TRUE(params->get_value(p, info.id, &v)) << info.name;
    EXPECT_TRUE(std::isfinite(v) && v >= info.min_value && v <= info.max_value)
        << info.name << " holds " << v << " outside " << info.min_value << " to " << info.max_value;
    values.push_back(v);
  }
  MemStream saved;
  ASSERT_TRUE(state->save(p, &saved.out));
  ASSERT_TRUE(state->load(p, &saved.in));
  for (size_t i = 0; i < infos.size(); ++i) {
    double v = 0.0;
    params->get_value(p, infos[i].id, &v);
    EXPECT_EQ(v, values[i]) << infos[i].name;
  }
  MemStream again;
  ASSERT_TRUE(state->save(p, &again.out));
  p->deactivate(p);
  // The editor opens again after all that.
  ASSERT_TRUE(ed.open());
  ed.frames(3);
  ed.gui->destroy(p);
}

INSTANTIATE_TEST_SUITE_P(Rows, EditorStorm, ::testing::ValuesIn(editor_row_ids()), row_test_name);

}  // namespace
}  // namespace vq::test
