// The Nolla panel in a real editor window under the project's host: it opens at its size on its empty
// state; a capture (record button, a played melody, stop) becomes a take WAV whose notes are found, shown
// in the notes view and saved as a format-0 MIDI file; and a capture made with the editor closed lands too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/nolla/take.h"
#include "panels/nolla/nolla_panel.h"
#include "panels/port/services.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int kMelody[] = {60, 64, 67, 72};

// A plucked tone with a few harmonics.
void pluck(std::vector<float>& out, size_t at, size_t len, int midi) {
  const double f = 440.0 * std::exp2((midi - 69) / 12.0);
  for (size_t i = 0; i < len && at + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = std::min(1.0, t / 0.005) * std::exp(-t * 3.0);
    double s = 0.0;
    for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * f * h * t) / (h * h);
    out[at + i] += static_cast<float>(0.3 * env * s);
  }
}

// A host's audio thread with a transport at 120 BPM in 4/4 that plays a song from a song position on,
// serving the main-thread callback whenever the instance asks for it.
class Transport {
 public:
  explicit Transport(HostedEditor& h) : h_(h), audio_(h) {}
  bool ok() const { return audio_.ok(); }

  // One block: the song's samples from where it got to while playing, silence while stopped.
  void block(const std::vector<float>& song, bool playing) {
    constexpr uint32_t n = RunningDevice::kFrames;
    const std::span<const float> input =
        playing && pos_ < song.size()
            ? std::span<const float>(song).subspan(pos_, std::min<size_t>(n, song.size() - pos_))
            : std::span<const float>();
    clap_event_transport_t t{};
    t.header.size = sizeof t;
    t.header.type = CLAP_EVENT_TRANSPORT;
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
              CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
    t.tempo = 120.0;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    t.song_pos_seconds = static_cast<clap_sectime>(std::llround((static_cast<double>(start_ + pos_) / kRate) *
                                                                static_cast<double>(CLAP_SECTIME_FACTOR)));
    EXPECT_TRUE(audio_.block_of(input, &t));
    if (playing) pos_ += n;
    if (h_.host.callbacks != callbacks_) {
      callbacks_ = h_.host.callbacks;
      h_.plugin->on_main_thread(h_.plugin);
    }
  }
  void start_at(uint64_t song_sample) { start_ = song_sample; }

 private:
  HostedEditor& h_;
  RunningDevice audio_;
  uint64_t pos_ = 0, start_ = 0;
  int callbacks_ = 0;
};

std::vector<float> melody_song() {
  std::vector<float> song(kRate * 3, 0.0f);
  for (size_t k = 0; k < 4; ++k) pluck(song, 24000 + k * 24000, 23000, kMelody[k]);
  return song;
}

Take device_take(const HostedEditor& h) { return take_read(h.inst->device_state); }

// Plays the melody through the armed device from song second 4 (bar 3), stops, and waits for the take.
void capture_melody(HostedEditor& h, Transport& audio, bool with_editor) {
  const std::vector<float> song = melody_song();
  audio.start_at(4 * kRate);
  for (size_t i = 0; i < song.size() / RunningDevice::kFrames; ++i) {
    audio.block(song, true);
    if (with_editor && i % 20 == 0) h.frames(1);
  }
  for (int i = 0; i < 4; ++i) audio.block(song, false);
  for (int i = 0; i < 3000 && device_take(h).kind != "capture"; ++i) {
    audio.block(song, false);
    if (with_editor) h.frames(1);
    usleep(2000);
  }
}

void expect_melody(const Take& take) {
  EXPECT_EQ(take.kind, "capture");
  EXPECT_EQ(take.name, "Take at bar 3");
  EXPECT_DOUBLE_EQ(take.start, 4.0);
  ASSERT_EQ(take.notes.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(take.notes[k].pitch, kMelody[k]) << k;
    EXPECT_NEAR(take.notes[k].start, 0.5 + 0.5 * static_cast<double>(k), 0.05) << k;
  }
}

// A zenity first on the PATH that writes its arguments beside itself and answers with `answer`.
class FakeZenity {
 public:
  FakeZenity(const TempDir& dir, const std::string& answer)
      : bin_(dir.path() / "bin"),
        path_("PATH", bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")) {
    std::filesystem::create_directories(bin_);
    const auto script = bin_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args_file().string() << "'\necho '"
                          << answer << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::filesystem::path args_file() const { return bin_ / "args.txt"; }
  std::string args() const {
    std::ifstream in(args_file());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path bin_;
  ScopedEnv path_;
};

void click_at(HostedEditor& h, float x, float y) {
  auto [rx, ry] = root_of(h, x, y);
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  h.frames(2);
  xdotool({"click", "1"});
}

TEST(NollaEditor, OpensAtItsSizeOnItsEmptyState) {
  VQ_NEED_DISPLAY();
  HostedEditor h("nolla");
  ASSERT_TRUE(h.open());
  uint32_t w = 0, ht = 0;
  ASSERT_TRUE(h.gui->get_size(h.plugin, &w, &ht));
  EXPECT_EQ(w, 1200u);
  EXPECT_EQ(ht, 760u);
  const uint64_t frames = nolla_panel_probe().frames;
  h.frames(3);
  const NollaPanelProbe& probe = nolla_panel_probe();
  EXPECT_GT(probe.frames, frames);
  EXPECT_TRUE(probe.empty_state);
  EXPECT_EQ(probe.status, "");
  EXPECT_EQ(probe.record_word, "RECORD");
  EXPECT_EQ(probe.tile_label, "Drag MIDI (no notes yet)");
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "nolla-empty");
  EXPECT_TRUE(near_colour(pixel_at(shot, 4, 300), 0x0b0d13));    // the panel's fill
  EXPECT_TRUE(near_colour(pixel_at(shot, 600, 140), 0x0f121a));  // the body card, above the cards
  if (!have_xdotool()) return;
  // Before the host activated the plug-in there is no device to record with.
  const ImVec4 rec = probe.record_card;
  click_at(h, (rec.x + rec.z) * 0.5f, (rec.y + rec.w) * 0.5f);
  ASSERT_TRUE(h.frames_until([&] { return h.state().services.status.has_value(); }));
  EXPECT_EQ(h.state().services.status->text, "Nolla is not running yet: start the audio engine");
  EXPECT_TRUE(h.state().services.status->error);
}

// The record button also works from the keyboard: once clicked it holds the focus, and Enter or Space
// presses it again (here, before the engine runs, each press reports that there is nothing to record
// with); Escape gives the keyboard back.
TEST(NollaEditor, TheRecordButtonIsPressedFromTheKeyboardToo) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  HostedEditor h("nolla");
  ASSERT_TRUE(h.open());
  h.frames(3);
  const ImVec4 rec = nolla_panel_probe().record_card;
  click_at(h, (rec.x + rec.z) * 0.5f, (rec.y + rec.w) * 0.5f);
  ASSERT_TRUE(h.frames_until([&] { return h.state().services.status.has_value(); }));
  ASSERT_TRUE(h.frames_until([&] { return keyboard_held(h); }));
  for (const char* key : {"space", "Return"}) {
    h.state().services.status.reset();
    h.frames(2);
    EXPECT_FALSE(h.state().services.status.has_value());
    press_key(h, key);
    ASSERT_TRUE(h.frames_until([&] { return h.state().services.status.has_value(); })) << key;
    EXPECT_EQ(h.state().services.status->text, "Nolla is not running yet: start the audio engine");
  }
  press_key(h, "Escape");
  EXPECT_TRUE(h.frames_until([&] { return !h.state().keyboard_wanted; }));
  h.state().services.status.reset();
  press_key(h, "space");
  EXPECT_FALSE(h.state().services.status.has_value()) << "without the focus a key presses nothing";
}

TEST(NollaEditor, ACaptureBecomesATakeWavWithItsNotesShownAndSavedAsMidi) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is missing";
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  HostedEditor h("nolla");
  ASSERT_TRUE(h.open());
  Transport audio(h);
  ASSERT_TRUE(audio.ok());
  const std::vector<float> silence;
  audio.block(silence, false);
  h.frames(2);
  const ImVec4 rec = nolla_panel_probe().record_card;
  click_at(h, (rec.x + rec.z) * 0.5f, (rec.y + rec.w) * 0.5f);
  ASSERT_TRUE(h.frames_until([] { return nolla_panel_probe().record_word == "ARMED"; }));
  EXPECT_FALSE(nolla_panel_probe().empty_state);
  EXPECT_TRUE(nolla_panel_probe().live);
  EXPECT_NEAR(h.state().panel.nolla->view_length, 8.0 * 1.15, 1e-9);  // nothing recorded yet
  // A file dropped while armed is ignored.
  store_dropped_files(h.state().services, {(dir.path() / "song.wav").string()}, editor_clock(h.state()));
  h.frames(1);
  EXPECT_FALSE(h.state().services.dropped_files.has_value());
  EXPECT_FALSE(h.state().panel.nolla->job.has_value());
  EXPECT_EQ(nolla_panel_probe().status,
            "Armed: press play in your DAW and Nolla writes down what this track plays");

  capture_melody(h, audio, true);
  const Take take = device_take(h);
  expect_melody(take);
  ASSERT_TRUE(take.wav);
  EXPECT_EQ(std::filesystem::path(*take.wav).parent_path(), dir.path() / "takes");
  EXPECT_TRUE(std::filesystem::is_regular_file(*take.wav));

  // The notes view shows the detected take.
  ASSERT_TRUE(h.frames_until([] { return nolla_panel_probe().notes_drawn == 4; }));
  const NollaPanelProbe& probe = nolla_panel_probe();
  EXPECT_FALSE(probe.empty_state);
  EXPECT_FALSE(probe.live);
  EXPECT_EQ(probe.status, "Take at bar 3  \u00b7  4 notes, C4 to C5");
  EXPECT_EQ(probe.tile_label, "Drag MIDI to your DAW");
  ASSERT_TRUE(h.state().services.status.has_value());
  EXPECT_EQ(h.state().services.status->text, "4 notes from Take at bar 3");
  maybe_save_shot(h.capture(), "nolla-take");

  // Save MIDI asks for a name, and the chosen file holds the notes at their song ticks.
  const std::string out = (dir.path() / "take.mid").string();
  const FakeZenity zenity(dir, out);
  const ImVec4 save = probe.save_button;
  click_at(h, (save.x + save.z) * 0.5f, (save.y + save.w) * 0.5f);
  ASSERT_TRUE(h.frames_until([&] { return std::filesystem::exists(out); }, 10.0));
  const std::string args = zenity.args();
  EXPECT_NE(args.find("--save"), std::string::npos) << args;
  // The suggested name, in the folder the dialog starts in.
  EXPECT_NE(args.find("--filename=/"), std::string::npos) << args;
  EXPECT_NE(args.find("/Take at bar 3.mid\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=Save MIDI"), std::string::npos) << args;
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 22u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
  EXPECT_EQ(bytes[9], 0);  // format 0
  EXPECT_EQ(bytes[11], 1);
  EXPECT_EQ(bytes[12] * 256 + bytes[13], 480);
  // Walk the track: after the name, tempo and metre events come the notes.
  size_t i = 22;
  uint64_t tick = 0;
  std::vector<std::pair<uint64_t, int>> ons;
  while (i < bytes.size()) {
    uint64_t delta = 0;
    while (bytes[i] & 0x80) delta = (delta << 7) | (bytes[i++] & 0x7F);
    delta = (delta << 7) | bytes[i++];
    tick += delta;
    if (bytes[i] == 0xFF) {
      const uint8_t type = bytes[i + 1];
      const size_t len = bytes[i + 2];
      i += 3 + len;
      if (type == 0x2F) break;
      continue;
    }
    if (bytes[i] == 0x90) ons.emplace_back(tick, bytes[i + 1]);
    i += 3;
  }
  ASSERT_EQ(ons.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ons[k].second, take.notes[k].pitch) << k;
    // 120 BPM: 960 ticks a second, the take starting at song second 4.
    EXPECT_EQ(ons[k].first, static_cast<uint64_t>(std::llround((take.notes[k].start + 4.0) * 960.0))) << k;
  }
  EXPECT_EQ(h.state().services.status->text, "Saved take.mid");
}

TEST(NollaEditor, ACaptureMadeWithTheEditorClosedStillBecomesATake) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  HostedEditor h("nolla");
  Transport audio(h);
  ASSERT_TRUE(audio.ok());
  const std::vector<float> silence;
  audio.block(silence, false);
  PluginInstance& inst = *h.inst;
  const std::shared_ptr<RecordBuffer> store = find_record_buffer(inst.shared->tap.load());
  ASSERT_TRUE(store);
  EditorServices services;
  nolla_toggle_arm(services, 0.0, store);
  ASSERT_TRUE(store->armed.load());
  capture_melody(h, audio, false);
  const Take take = device_take(h);
  expect_melody(take);
  ASSERT_TRUE(take.wav);
  EXPECT_TRUE(std::filesystem::is_regular_file(*take.wav));
  // The capture's memory went once its WAV was on disk.
  for (uint64_t c = 0; c < kRecordAhead; ++c) EXPECT_EQ(store->chunks[c].load(), nullptr) << c;
  EXPECT_EQ(store->write_pos.load(), 0u);
}

// A project opened again: its take's audio is read once, when the editor first opens; the editor opened
// again later takes the analysis from the instance instead of reading the audio once more.
// The state of an instance that captured a melody into a take file of its own.
void capture_stored_take(std::optional<std::string>& saved) {
  HostedEditor first("nolla");
  Transport audio(first);
  ASSERT_TRUE(audio.ok());
  const std::vector<float> silence;
  audio.block(silence, false);
  const std::shared_ptr<RecordBuffer> store = find_record_buffer(first.inst->shared->tap.load());
  ASSERT_TRUE(store);
  EditorServices services;
  nolla_toggle_arm(services, 0.0, store);
  capture_melody(first, audio, false);
  saved = first.inst->device_state;
}

// An instance whose state names a take it captured into a file of its own, with its editor just opened
// again: the take's audio is being read for the analysis.
class NollaStoredTake : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_NEED_DISPLAY();
    std::optional<std::string> saved;
    ASSERT_NO_FATAL_FAILURE(capture_stored_take(saved));
    ASSERT_TRUE(saved);
    h.emplace("nolla");
    h->inst->device_state = saved;
    audio.emplace(*h);
    ASSERT_TRUE(audio->ok());
    ASSERT_TRUE(h->open());
    h->frames(2);
    ASSERT_TRUE(h->state().panel.nolla->job.has_value()) << "the audio is read for the analysis";
  }
  NollaPanelState& panel() { return *h->state().panel.nolla; }
  // The take file written again (by another program): a newer write time.
  void write_the_take_again() {
    const std::filesystem::path wav = device_take(*h).wav.value_or("");
    std::filesystem::last_write_time(wav, std::filesystem::last_write_time(wav) + std::chrono::seconds(5));
  }
  void reopen() {
    h->gui->destroy(h->plugin);
    ASSERT_TRUE(h->open());
    h->frames(2);
  }

  TempDir dir;
  ScopedEnv env{"VELQUOR_NOLLA_DIR", (dir.path() / "takes").string()};
  std::optional<HostedEditor> h;
  std::optional<Transport> audio;
};

TEST_F(NollaStoredTake, IsReadAgainOnceAndNotAtEveryOpen) {
  ASSERT_TRUE(h->frames_until([&] { return !panel().job.has_value(); }, 20.0));
  ASSERT_TRUE(panel().result);
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_FALSE(panel().job.has_value()) << "read again at the second open";
  ASSERT_TRUE(panel().result);
  EXPECT_EQ(panel().result->source, device_take(*h).wav.value_or(""));
  EXPECT_EQ(panel().notes.size(), 4u);
  h->gui->destroy(h->plugin);
  write_the_take_again();
  ASSERT_TRUE(h->open());
  h->frames(2);
  EXPECT_TRUE(panel().job.has_value()) << "a written file is read again";
}

// The analysis belongs to the file as it was read: one written again while it was being analysed is read
// again at the next open.
TEST_F(NollaStoredTake, WrittenWhileItIsAnalysedIsReadAgain) {
  // Once the audio is read (its analysis has a length), and before a frame takes the answer in.
  const std::shared_ptr<JobProgress> progress = panel().job->progress;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (progress->total.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(progress->total.load(), 0u);
  write_the_take_again();
  ASSERT_TRUE(h->frames_until([&] { return !panel().job.has_value(); }, 20.0));
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_TRUE(panel().job.has_value()) << "the analysis of the file before it was written";
}

}  // namespace
}  // namespace vq::test
