// Halvin through the project's host with instruments made here: the note's pitch, the saved state that
// names the instrument and renders the same again, silence for a broken instrument, and a table of playing
// cases (velocity layers and their crossfade, round robins, loops and the release curve, release samples,
// key switches, pitch bend) rendered in-process with no heap use on the audio thread.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/assets/wav_reader.h"
#include "tests/integration/rows/rows_fixture.h"
#include "tools/host/events.h"

namespace vq::rows_test {
namespace {

namespace fs = std::filesystem;

// Runs the host through the shell with its output thrown away and returns its exit code, or -1 if
// it did not exit normally, for example when a signal ended it. The shell splits `args`, so
// callers put single quotes around each path.
int host(const std::string& args) {
  const std::string cmd = std::string("'") + VELQUOR_HOST_EXE + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An unreadable file gives an empty vector, not a test failure, so callers have to compare the
// size or the contents with something known to be non-empty.
std::vector<float> left_of(const fs::path& wav) {
  auto read = wav_read(wav);
  if (!std::holds_alternative<WavData>(read)) return {};
  return std::get<WavData>(read).channels.at(0);
}

// Points the process environment at `dir` for the lifetime of the object. The host is started with
// std::system and inherits the variable, so the object must outlive each host() call that should
// see this library.
class ScopedLibrary {
 public:
  explicit ScopedLibrary(const fs::path& dir) {
    // The old value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv("VELQUOR_INSTRUMENTS_DIR")) old_ = old;
    setenv("VELQUOR_INSTRUMENTS_DIR", dir.c_str(), 1);
  }
  ~ScopedLibrary() {
    // An empty old_ stands for a variable that was not set before, so it is removed again.
    if (old_.empty())
      unsetenv("VELQUOR_INSTRUMENTS_DIR");
    else
      setenv("VELQUOR_INSTRUMENTS_DIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

// Renders three times with the same command line: once to save the state, once from that state
// with a second instrument present, and once on a broken instrument. The steps share one library
// folder and change it as they go, so their order matters.
TEST(HalvinHost, PlaysTheZoneSampleAtTheNotesPitchAndRestoresItsInstrument) {
  const fs::path dir = fs::path(scratch_dir()) / "halvin-host";
  const fs::path lib = dir / "lib";
  fs::create_directories(lib / "keys");
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 -c 1 '" + (lib / "keys" / "c4.wav").string() +
                         "' synth 2 sine 261.6255653 vol 0.5")
                            .c_str()),
            0);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the host reads it.
  std::ofstream(lib / "keys" / "instrument.json")
      << R"({"id":"keys","articulations":[{"id":"sus","kind":"sustain","zones":[{"root":60,"keys":[48,72],)"
         R"("layers":[{"vel":[1,127],"rr":[{"files":{"main":"c4.wav"}}]}]}]}]})";
  ScopedLibrary env(lib);
  const fs::path first = dir / "first.wav", second = dir / "second.wav", state = dir / "halvin.state";
  const std::string common = "render '" + std::string(VELQUOR_CLAP_DIR) +
                             "/velquor.clap' --plugin org.velquor.sampled " +
                             "--notes 67 --seconds 1 --rate 48000 --offline ";
  ASSERT_EQ(host(common + "--out '" + first.string() + "' --save-state '" + state.string() + "'"), 0);
  const auto a = left_of(first);
  // One second at 48 kHz. The check has to stop the test here, since the subspan below would be
  // out of range on a shorter vector.
  ASSERT_EQ(a.size(), 48000u);
  // Note 67 is seven semitones above the root of 60, so the 261.63 Hz sample must sound at 261.63
  // * 2^(7/12) = 392.0 Hz. The window runs from 0.1 s to 0.625 s and leaves out the attack.
  EXPECT_NEAR(crossing_hz(std::span<const float>(a).subspan(4800, 25200), 48000.0), 392.0, 0.5);

  // The saved state names the instrument: with another instrument first in the library it still plays it.
  fs::create_directories(lib / "aaa");
  // At 100 Hz this sample would sound at about 150 Hz for note 67, so picking the wrong instrument
  // cannot go unnoticed.
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 -c 1 '" + (lib / "aaa" / "a.wav").string() +
                         "' synth 2 sine 100 vol 0.5")
                            .c_str()),
            0);
  std::ofstream(lib / "aaa" / "instrument.json")
      << R"({"id":"aaa","name":"AAA","articulations":[{"id":"sus","kind":"sustain","zones":[{"root":60,"keys":[0,127],)"
         R"("layers":[{"vel":[1,127],"rr":[{"files":{"main":"a.wav"}}]}]}]}]})";
  ASSERT_EQ(host(common + "--out '" + second.string() + "' --state '" + state.string() + "'"), 0);
  // The comparison is exact, sample for sample: the restored instance must repeat the first
  // render, not just come close. An unreadable second file fails too, because `a` is known to hold
  // 48000 samples.
  EXPECT_EQ(left_of(second), a);

  // A broken instrument.json: the new instance starts on it and stays silent.
  fs::remove_all(lib / "keys");
  // Opening the stream truncates the valid manifest written earlier. With the keys folder gone,
  // this is the one instrument left in the library.
  std::ofstream(lib / "aaa" / "instrument.json") << R"({"id":"aaa","articulations":[{"id":"x"}]})";
  const fs::path broken = dir / "broken.wav";
  ASSERT_EQ(host(common + "--out '" + broken.string() + "'"), 0);
  const auto silent = left_of(broken);
  // all_of is true for an empty range, so without this check a missing file would pass as silence.
  ASSERT_EQ(silent.size(), 48000u);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
}

// [SECTION] Playing cases in-process

constexpr double kRate = 48000.0;
// The pitch of MIDI note 60 in equal temperament with A4 at 440 Hz, which is the root of the zones
// built below.
constexpr double kC4 = 261.6255653;

// A mono 24-bit sine of amplitude 0.5 at 48 kHz, by sox.
fs::path sine(const fs::path& dir, const std::string& file, double hz, double seconds) {
  // This also creates the case's folder, which the table test relies on when it writes
  // instrument.json there afterwards.
  fs::create_directories(dir);
  const fs::path out = dir / file;
  char args[256];
  // The text starts with the quote that closes the output path opened in the command below.
  std::snprintf(args, sizeof args, "' synth %.6f sine %.6f vol 0.5", seconds, hz);
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  EXPECT_EQ(std::system(("sox -n -r 48000 -b 24 -c 1 '" + out.string() + args).c_str()), 0) << "sox";
  return out;
}

// One round-robin entry. `extra` holds further JSON members without a leading comma, such as
// "loop_frames":[4800,19136]; the comma is added only when there is something to append.
std::string take(const fs::path& file, const std::string& extra = "") {
  return R"({"files":{"main":")" + file.string() + "\"}" + (extra.empty() ? "" : "," + extra) + "}";
}
// Joins the takes in their given order, which is the order the round-robin case expects to hear.
// For example, layer(1, 64, {t}) gives {"vel":[1,64],"rr":[t]}.
std::string layer(int lo, int hi, const std::vector<std::string>& takes) {
  std::string rr;
  for (const auto& t : takes) rr += (rr.empty() ? "" : ",") + t;
  return "{\"vel\":[" + std::to_string(lo) + "," + std::to_string(hi) + "],\"rr\":[" + rr + "]}";
}
// An articulation with one zone rooted at 60 over `keys`.
std::string articulation(const std::string& id, const std::string& kind,
                         const std::vector<std::string>& layers, const std::string& extra = "",
                         const std::string& keys = "[30,127]") {
  std::string ls;
  for (const auto& l : layers) ls += (ls.empty() ? "" : ",") + l;
  return "{\"id\":\"" + id + "\",\"kind\":\"" + kind + "\"" + (extra.empty() ? "" : "," + extra) +
         ",\"zones\":[{\"root\":60,\"keys\":" + keys + ",\"layers\":[" + ls + "]}]}";
}

// instrument.json with these articulations.
std::string manifest(const std::string& id, const std::vector<std::string>& articulations) {
  std::string as;
  for (const auto& a : articulations) as += (as.empty() ? "" : ",") + a;
  return "{\"id\":\"" + id + "\",\"articulations\":[" + as + "]}";
}

// One timed input for play(). `frame` counts from the start of the whole render, not from the
// start of a block.
struct Ev {
  enum Type { On, Off, Bend, Reset } type;  // Reset: reset all controllers (controller 121)
  uint32_t frame;
  // The packing keeps the two MIDI data bytes apart and is not the 14-bit bend value: the centre
  // is 0x40 << 8 and the top is 0x7F | 0x7F << 8.
  int key = 60;        // note (On, Off), LSB and MSB packed as lsb | msb << 8 (Bend)
  int velocity = 100;  // 1..127
};

// Upward zero crossings over x[from, to).
double hz_in(const std::vector<float>& x, size_t from, size_t to) {
  // The end is clamped to the signal, and an empty window yields 0 Hz, which fails a pitch check
  // instead of reading out of range.
  const size_t end = std::min(to, x.size());
  return from < end ? crossing_hz(std::span<const float>(x).subspan(from, end - from), kRate) : 0.0;
}
// The amplitude of the component at `hz` over x[from, to), by a single-bin DFT.
double amplitude_in(const std::vector<float>& x, size_t from, size_t to, double hz) {
  // A window of whole cycles keeps other components out of the result. The velocity cases use
  // 19200 frames, which hold 80 cycles of 200 Hz and 120 cycles of 300 Hz, so neither layer leaks
  // into the other's reading.
  double re = 0.0, im = 0.0;
  const double w = 2.0 * M_PI * hz / kRate;
  for (size_t i = from; i < to && i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<double>(i));
    im -= x[i] * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}
// There is no clamping here, so `to` must not exceed x.size() and the window must not be empty.
// The table test asserts the rendered length before any check runs.
double rms_in(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}
// For amplitude ratios: 0.001 gives -60 dB.
double db(double ratio) { return 20.0 * std::log10(ratio); }

// Renders the instrument in `folder` offline at 48 kHz in 512-frame blocks: the left output of `frames`
// frames, with `params` (by display name) set in the first block. Fails the test on heap use in any
// audio-side call after activation.
std::vector<float> play(const fs::path& folder, const std::vector<Ev>& events, size_t frames,
                        const std::vector<std::pair<std::string, double>>& params = {}) {
  auto plugin = make_plugin("org.velquor.sampled");
  if (!plugin) return {};
  const auto saved = plugin->save_state();
  EXPECT_TRUE(saved);
  auto doc = nlohmann::ordered_json::parse(std::string(saved->begin(), saved->end()));
  // The "state" member is itself a string of JSON, so the inner object is built as text, and
  // dump() escapes it when the outer document is written.
  doc["state"] = R"({"instrument":")" + folder.string() + "\"}";
  const std::string text = doc.dump();
  EXPECT_TRUE(plugin->load_state(std::vector<uint8_t>(text.begin(), text.end())));
  EXPECT_EQ(plugin->set_render_mode(true), std::optional<bool>(true));
  EXPECT_TRUE(plugin->activate(kRate, 1, 512));
  EXPECT_TRUE(plugin->start_processing());
  // Counting starts afresh here, so heap use during activation and start is left out and the
  // totals read after the loop cover the block processing.
  plugin->reset_audio_heap_use();
  const auto infos = plugin->param_infos();
  std::vector<float> out;
  out.reserve(frames);
  for (uint32_t at = 0; at < frames; at += 512) {
    // The last block may be short: 24000 frames are 46 blocks of 512 and one of 448.
    const uint32_t n = std::min<uint32_t>(512, static_cast<uint32_t>(frames - at));
    InputEventList in;
    // The parameters are added at time 0 ahead of the notes, so a note at frame 0 comes after them
    // in the list.
    if (at == 0) {
      for (const auto& [name, value] : params) {
        const auto it =
            std::find_if(infos.begin(), infos.end(), [&](const HostParamInfo& p) { return p.name == name; });
        // An unknown display name fails the test and is then skipped, so the iterator is not
        // dereferenced at the end.
        EXPECT_NE(it, infos.end()) << name;
        if (it != infos.end()) in.param_value(0, it->id, value);
      }
    }
    for (const Ev& e : events) {
      // The range is half-open, so an event on a block boundary goes into the later block and is
      // sent once. Events at or after `frames` are not sent.
      if (e.frame < at || e.frame >= at + n) continue;
      const uint32_t t = e.frame - at;
      if (e.type == Ev::On) in.note_on(t, static_cast<int16_t>(e.key), e.velocity / 127.0);
      if (e.type == Ev::Off) in.note_off(t, static_cast<int16_t>(e.key));
      if (e.type == Ev::Bend)
        in.midi(t, 0xE0, static_cast<uint8_t>(e.key & 0x7F), static_cast<uint8_t>((e.key >> 8) & 0x7F));
      if (e.type == Ev::Reset) in.midi(t, 0xB0, 121, 0);
    }
    EXPECT_NE(plugin->process(n, in), CLAP_PROCESS_ERROR);
    // Only the first n samples belong to this block, and they are copied out before the next
    // process call.
    const auto left = plugin->output(0, 0);
    out.insert(out.end(), left.begin(), left.begin() + n);
  }
  EXPECT_EQ(plugin->audio_heap_use().allocations, 0u);
  EXPECT_EQ(plugin->audio_heap_use().frees, 0u);
  EXPECT_TRUE(plugin->failures().empty());
  return out;
}

// The generic profile's velocity gain.
double velocity_gain(int velocity) { return velocity / 127.0 * 0.45 + 0.55; }

// One row of the table: `instrument` runs first, then the events are rendered with `params`, and
// `check` receives exactly `frames` samples of the left output.
struct PlayCase {
  const char* what;
  // Writes the instrument (samples under `dir`) and returns its instrument.json text.
  std::function<std::string(const fs::path& dir)> instrument;
  std::vector<Ev> events;
  size_t frames;
  std::vector<std::pair<std::string, double>> params;
  std::function<void(const std::vector<float>& left)> check;
};

// The two layers differ in frequency so that the share of each can be measured separately in the
// mixed output.
std::string layered(const fs::path& dir) {
  return manifest("layers", {articulation("sus", "sustain",
                                          {layer(1, 64, {take(sine(dir, "soft.wav", 200.0, 1.0))}),
                                           layer(65, 127, {take(sine(dir, "hard.wav", 300.0, 1.0))})})});
}

// Soft layer (200 Hz) and hard layer (300 Hz) weights at one velocity: equal power across the
// boundary, 12 velocity steps wide.
PlayCase velocity_case(const char* what, int velocity, double soft, double hard) {
  // The expected weights are square roots of linear shares. With the middle of the fade at 64.5,
  // velocity 64 lies 5.5 of 12 steps into it: the hard layer gets sqrt(5.5/12) = 0.677 and the
  // soft one sqrt(6.5/12) = 0.736. Velocities 30 and 120 lie outside the fade.
  return {what, layered, {{Ev::On, 0, 60, velocity}}, 24000, {}, [=](const std::vector<float>& x) {
            // The samples peak at 0.5. At velocity 64 the gain is 0.777 and g is 0.388, so the
            // layers should read 0.286 and 0.263, further apart than the tolerance.
            const double g = 0.5 * velocity_gain(velocity);
            EXPECT_NEAR(amplitude_in(x, 4800, 24000, 200.0), g * soft, 0.01);
            EXPECT_NEAR(amplitude_in(x, 4800, 24000, 300.0), g * hard, 0.01);
          }};
}

TEST(HalvinHost, PlaysLayersRoundRobinsLoopsReleasesKeySwitchesAndBends) {
  const std::vector<PlayCase> cases = {
      velocity_case("velocity 30: the soft layer alone", 30, 1.0, 0.0),
      velocity_case("velocity 64: both, the soft one louder", 64, 0.736, 0.677),
      velocity_case("velocity 65: both, the hard one louder", 65, 0.677, 0.736),
      velocity_case("velocity 120: the hard layer alone", 120, 0.0, 1.0),
      {"round robins take turns",
       [](const fs::path& dir) {
         return manifest(
             "rr",
             {articulation("sus", "sustain",
                           {layer(1, 127,
                                  {take(sine(dir, "a.wav", 200.0, 1.0)), take(sine(dir, "b.wav", 300.0, 1.0)),
                                   take(sine(dir, "c.wav", 450.0, 1.0))})})});
       },
       {{Ev::On, 0},
        {Ev::Off, 9000},
        {Ev::On, 33600},
        {Ev::Off, 42600},
        {Ev::On, 67200},
        {Ev::Off, 76200},
        {Ev::On, 100800},
        {Ev::Off, 109800}},
       134400,
       {},
       [](const std::vector<float>& x) {
         // The fourth note must wrap round to the first take. Each window lies inside its own
         // note, and 24600 frames pass between a note-off and the next note-on for the tail to
         // fade.
         const double expected[] = {200.0, 300.0, 450.0, 200.0};
         for (size_t k = 0; k < 4; ++k)
           EXPECT_NEAR(hz_in(x, 960 + 33600 * k, 8000 + 33600 * k), expected[k], 1.0) << "note " << k;
       }},
      {"a loop holds the note; the release falls 60 dB in release_ms",
       [](const fs::path& dir) {
         // 128 frames per cycle: the loop is whole cycles.
         return manifest("loop", {articulation("sus", "sustain",
                                               {layer(1, 127,
                                                      {take(sine(dir, "loop.wav", 375.0, 0.5),
                                                            R"("loop_frames":[4800,19136])")})})});
       },
       {{Ev::On, 0, 60, 127}, {Ev::Off, 144000}},
       163200,
       {{"Release", 200.0}},
       [](const std::vector<float>& x) {
         const double held = rms_in(x, 96000, 100800);  // two seconds into a 0.5 s file
         // Velocity 127 has a gain of 1, so the level is that of a plain sine with a peak of 0.5,
         // about 0.354.
         EXPECT_NEAR(held, 0.5 / std::sqrt(2.0), 0.01);
         // 200 ms are 9600 frames. This window is centred 4800 frames after the note-off, halfway
         // through, so a fall that is linear in dB has reached -30 dB; the next window is centred
         // on 9600 frames.
         EXPECT_NEAR(db(rms_in(x, 144000 + 4560, 144000 + 5040) / held), -30.0, 1.0);
         EXPECT_NEAR(db(rms_in(x, 144000 + 9360, 144000 + 9840) / held), -60.0, 1.5);
         // Exact zero, not merely a low level: 300 ms after the note-off the voice must have
         // stopped contributing.
         EXPECT_EQ(rms_in(x, 144000 + 14400, 163200), 0.0) << "ended below the floor";
       }},
      {"a release sample follows the note-off at release_noise",
       [](const fs::path& dir) {
         return manifest(
             "rel",
             {articulation("sus", "sustain", {layer(1, 127, {take(sine(dir, "body.wav", 200.0, 1.0))})}),
              articulation("sus-release", "release",
                           {layer(1, 127, {take(sine(dir, "rel.wav", 600.0, 0.3))})}, R"("for":"sus")")});
       },
       {{Ev::On, 0}, {Ev::Off, 4800}},
       24000,
       {{"Release", 20.0}, {"Release Noise", 0.8}},
       [](const std::vector<float>& x) {
         EXPECT_LT(amplitude_in(x, 0, 4800, 600.0), 0.005) << "nothing before the note-off";
         // The window lies within the 14400 frames of the release sample, which starts at 4800.
         // The note is played at velocity 100, yet the expected level has no velocity gain in it:
         // only the sample's 0.5 and the parameter's 0.8.
         EXPECT_NEAR(amplitude_in(x, 7200, 16800, 600.0), 0.5 * 0.8, 0.02);
       }},
      {"a key switch chooses the articulation and makes no sound",
       [](const fs::path& dir) {
         return manifest(
             "ks", {articulation("arco", "sustain", {layer(1, 127, {take(sine(dir, "a.wav", 200.0, 1.0))})},
                                 R"("keyswitch":24)"),
                    articulation("pizz", "sustain", {layer(1, 127, {take(sine(dir, "b.wav", 300.0, 1.0))})},
                                 R"("keyswitch":25)")});
       },
       {{Ev::On, 0, 25}, {Ev::Off, 2400, 25}, {Ev::On, 4800}},
       28800,
       {},
       [](const std::vector<float>& x) {
         // Key 25 lies below the zones' range of 30 to 127, and the output must be exactly zero
         // until the played note.
         EXPECT_EQ(rms_in(x, 0, 4800), 0.0);
         // 300 Hz belongs to the second articulation, so the choice must outlast the release of
         // the switch key at frame 2400.
         EXPECT_NEAR(hz_in(x, 7200, 26000), 300.0, 1.0);
       }},
      {"pitch bend moves the sounding voice two semitones; the centre restores it",
       [](const fs::path& dir) {
         return manifest(
             "bend", {articulation("sus", "sustain", {layer(1, 127, {take(sine(dir, "c4.wav", kC4, 3.0))})},
                                   "", "[0,127]")});
       },
       {{Ev::On, 0}, {Ev::Bend, 24000, 0x7F | 0x7F << 8}, {Ev::Bend, 48000, 0x00 | 0x40 << 8}},
       72000,
       {},
       [](const std::vector<float>& x) {
         EXPECT_NEAR(hz_in(x, 2400, 23000), kC4, 0.3);
         // The highest 14-bit bend is 16383, which is 8191 steps above the centre of 8192, so the
         // pitch stops just short of two full semitones.
         EXPECT_NEAR(hz_in(x, 26400, 47000), kC4 * std::exp2(2.0 * 8191.0 / 8192.0 / 12.0), 0.3);
         EXPECT_NEAR(hz_in(x, 50400, 71000), kC4, 0.3);
       }},
      {"a reset of all controllers brings the bend back to the centre",
       [](const fs::path& dir) {
         return manifest(
             "reset", {articulation("sus", "sustain", {layer(1, 127, {take(sine(dir, "c4.wav", kC4, 3.0))})},
                                    "", "[0,127]")});
       },
       {{Ev::On, 0}, {Ev::Bend, 12000, 0x7F | 0x7F << 8}, {Ev::Reset, 36000}},
       60000,
       {},
       [](const std::vector<float>& x) {
         EXPECT_NEAR(hz_in(x, 14400, 35000), kC4 * std::exp2(2.0 * 8191.0 / 8192.0 / 12.0), 0.3);
         // The note is still held, so the reset must act on the sounding voice and not just on
         // later notes.
         EXPECT_NEAR(hz_in(x, 38400, 59000), kC4, 0.3);
       }},
  };
  const fs::path root = fs::path(scratch_dir()) / "halvin-cases";
  for (size_t i = 0; i < cases.size(); ++i) {
    const PlayCase& c = cases[i];
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, so files with the same name, such as a.wav, do not
    // collide.
    const fs::path folder = root / std::to_string(i);
    // This must run before the manifest is written, because making the samples is what creates the
    // folder.
    const std::string manifest = c.instrument(folder);
    std::ofstream(folder / "instrument.json") << manifest;
    const auto left = play(folder, c.events, c.frames, c.params);
    // A failure here ends the whole test, not just this case, and protects the checks that index
    // without bounds.
    ASSERT_EQ(left.size(), c.frames);
    c.check(left);
  }
}

}  // namespace
}  // namespace vq::rows_test
