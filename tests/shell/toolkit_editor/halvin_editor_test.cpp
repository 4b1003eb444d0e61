// Halvin in a real editor window over a library made of sox samples: the empty library imports an SFZ
// through the (fake) file dialog; a generic instrument shows its header, chips, knobs and keyboard and a
// key sounds; a fretted bass shows its 4 x 20 board; the picker switches instruments; a broken
// instrument shows the load error; a picture declaring a huge size is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clap-plugins/src/snapshot.h"
#include "engine/halvin/instrument_library.h"
#include "engine/halvin/sampled_device.h"
#include "panels/halvin/halvin_panel.h"
#include "panels/widgets/knob.h"
#include "tests/engine/halvin/halvin_fixture.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/x_input.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

// A library folder of the test's own, named by VELQUOR_INSTRUMENTS_DIR for the test's length.
class Library {
 public:
  Library()
      : dir_(fs::temp_directory_path() /
             ("vq-halvin-ed-" + std::to_string(::getpid()) + "-" + std::to_string(n_++))),
        env_("VELQUOR_INSTRUMENTS_DIR", dir_.string()) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Library() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

  // A keyboard instrument over 48..72 with a keyswitched second articulation on C2 (36).
  fs::path keys(const std::string& name = "Test Keys") {
    const fs::path f = dir_ / name;
    EXPECT_TRUE(sox_sine(f / "c4.wav", 261.63, 0.5));
    const std::string zone = zone_json(60, 48, 72, {layer_json(1, 127, {take_json("c4.wav")})});
    write_text(f / "instrument.json",
               manifest_json(
                   name,
                   {articulation_json("sustain", "sustain", {zone}, R"("name":"Sustain")"),
                    articulation_json("soft", "sustain", {zone}, R"("name":"Soft","keyswitch":36)")},
                   R"("name":")" + name + R"(","family":"keys","range":[48,72],"about":"A made keyboard.")"));
    return f;
  }
  // A four-string fretted bass with 20 frets.
  fs::path bass() {
    const fs::path f = dir_ / "Test Bass";
    EXPECT_TRUE(sox_sine(f / "e1.wav", 41.2, 0.5));
    std::string zones;
    for (int s = 0; s < 4; ++s)
      zones += std::string(s ? "," : "") + R"({"root":)" + std::to_string(28 + 5 * s) +
               R"(,"position":{"string":)" + std::to_string(s) + R"(,"fret":0},"layers":[)" +
               layer_json(1, 127, {take_json("e1.wav")}) + "]}";
    write_text(
        f / "instrument.json",
        R"({"id":"bass","name":"Test Bass","family":"electric bass","profile":"fretted","range":[28,67],)"
        R"("fretted":{"strings":[{"name":"E","open":28},{"name":"A","open":33},{"name":"D","open":38},)"
        R"({"name":"G","open":43}],"frets":20},"articulations":[{"id":"finger","name":"Finger","kind":"sustain","zones":[)" +
            zones + "]}]}");
    return f;
  }

 private:
  static inline int n_ = 0;
  fs::path dir_;
  EnvOverride env_;
};

std::string state_of(HostedEditor& h) { return snapshot_build(*h.inst).state.value_or(""); }

void click(HostedEditor& h, float x, float y) {
  auto [rx, ry] = root_of(h, x, y);
  xdotool({"mousemove", std::to_string(rx), std::to_string(ry)});
  h.frames_for(0.06);
  xdotool({"click", "1"});
}

HalvinPanelState* panel_of(HostedEditor& h) { return h.state().panel.halvin.get(); }

// Frames (with the device processing) until the panel holds an instrument named `name`.
bool wait_loaded(HostedEditor& h, RunningDevice& dev, const std::string& name, double seconds = 20.0) {
  return h.frames_until(
      [&] {
        (void)dev.block();
        const HalvinPanelState* p = panel_of(h);
        return p && p->drawn.body == HalvinDrawn::Body::Instrument && p->drawn.name == name;
      },
      seconds);
}

bool knob_drawn(std::string_view name) {
  for (const KnobPlace& k : drawn_knobs())
    if (k.name == name) return true;
  return false;
}

// A fake zenity first on the PATH that answers the open dialog with `answer`.
class FakeZenity {
 public:
  explicit FakeZenity(const fs::path& answer)
      : dir_(fs::temp_directory_path() / ("vq-zenity-" + std::to_string(::getpid()))),
        path_("PATH", (dir_.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""))) {
    fs::create_directories(dir_);
    const fs::path script = dir_ / "zenity";
    std::ofstream(script) << "#!/bin/sh\necho '" << answer.string() << "'\n";
    ::chmod(script.c_str(), 0755);
  }
  ~FakeZenity() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  EnvOverride path_;
};

TEST(HalvinEditor, EmptyLibraryImportsAnSfzThroughTheDialogAndShowsIt) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool missing";
  Library lib;
  const fs::path sfz_dir = lib.dir().parent_path() / ("vq-sfz-" + std::to_string(::getpid()));
  ASSERT_TRUE(sox_sine(sfz_dir / "a3.wav", 220.0, 0.4));
  write_text(sfz_dir / "Upright.sfz",
             "<region> sample=a3.wav pitch_keycenter=57 lokey=40 hikey=70 fil_type=lpf_2p\n");
  FakeZenity zenity(sfz_dir / "Upright.sfz");
  HostedEditor h("sampled");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  ASSERT_TRUE(h.frames_until(
      [&] { return panel_of(h) && panel_of(h)->drawn.body == HalvinDrawn::Body::EmptyLibrary; }));
  const HalvinDrawn& d = panel_of(h)->drawn;
  EXPECT_EQ(d.name, "No instrument loaded");
  const ImVec2 mid((d.import_min.x + d.import_max.x) * 0.5f, (d.import_min.y + d.import_max.y) * 0.5f);
  click(h, mid.x, mid.y);
  // The dialog answers, the import job runs, the new instrument loads and the header names it.
  EXPECT_TRUE(wait_loaded(h, dev, "Upright", 30.0)) << panel_of(h)->drawn.name;
  // The import landed in the library and the device state names its folder there.
  EXPECT_NE(state_of(h).find(lib.dir().string() + "/"), std::string::npos) << state_of(h);
  std::error_code ec;
  fs::remove_all(sfz_dir, ec);
}

TEST(HalvinEditor, GenericInstrumentShowsItsPageAndAKeyClickSoundsIt) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool missing";
  Library lib;
  const fs::path keys = lib.keys();
  HostedEditor h("sampled");  // starts on the first installed instrument
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  ASSERT_TRUE(wait_loaded(h, dev, "Test Keys"));
  h.frames(3);
  const HalvinPanelState& st = *panel_of(h);
  EXPECT_EQ(st.subtitle, "KEYS  ·  GENERIC  ·  C3–C5");
  ASSERT_EQ(st.drawn.chips.size(), 2u);
  EXPECT_EQ(st.chips[1].second, "Soft  C2");
  for (const char* k : {"level_db", "tone", "release_ms", "vel_curve", "humanize"})
    EXPECT_TRUE(knob_drawn(k)) << k;
  EXPECT_FALSE(knob_drawn("slide_ms"));
  EXPECT_EQ(st.drawn.neck_max.x, 0.0f);  // no fret board for a keyboard
  ASSERT_GT(st.drawn.keys_max.x, st.drawn.keys_min.x);
  // The keyboard shows C2..B5 (36..83): 28 white keys; C4 is the 14th white key.
  const float w = (st.drawn.keys_max.x - st.drawn.keys_min.x) / 28.0f;
  const float key_y = st.drawn.keys_max.y - 8.0f;
  click(h, st.drawn.keys_min.x + 14.5f * w, key_y);
  const bool sounding = h.frames_until(
      [&] {
        (void)dev.block();
        const auto tap = h.inst->shared->tap.load();
        return tap && tap->slot(1) > 0.0f;
      },
      5.0);
  EXPECT_TRUE(sounding) << "the clicked key did not reach the device";
  // A keyswitch key switches the articulation in the device state and plays nothing new.
  click(h, st.drawn.keys_min.x + 0.5f * w, key_y);
  EXPECT_TRUE(h.frames_until([&] { return state_of(h).find("\"soft\"") != std::string::npos; }))
      << state_of(h);
  (void)keys;
}

TEST(HalvinEditor, FrettedBassShowsFourStringsOfTwentyFrets) {
  VQ_NEED_DISPLAY();
  Library lib;
  lib.bass();
  HostedEditor h("sampled");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  ASSERT_TRUE(wait_loaded(h, dev, "Test Bass"));
  h.frames(2);
  const HalvinPanelState& st = *panel_of(h);
  EXPECT_EQ(st.string_names, (std::vector<std::string>{"E", "A", "D", "G"}));
  EXPECT_EQ(st.fret_labels.size(), 21u);
  EXPECT_EQ(st.subtitle, "ELECTRIC BASS  ·  FRETTED  ·  4 STRINGS  ·  20 FRETS  ·  E1–G4");
  EXPECT_GT(st.drawn.neck_max.x - st.drawn.neck_min.x, 200.0f);
  EXPECT_TRUE(knob_drawn("slide_ms"));
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "halvin-bass");
  // Between the top two strings in the open column the neck shows the bass set's wood: its shade
  // #2f1114 darkened and pulled toward the board's grey gives #181315.
  const float s = (st.drawn.neck_max.y - st.drawn.neck_min.y) / 4.0f;
  const Rgb wood =
      pixel_at(shot, static_cast<int>(st.drawn.neck_min.x) + 6, static_cast<int>(st.drawn.neck_min.y + s));
  EXPECT_TRUE(near_colour(wood, 0x181315)) << wood.r << " " << wood.g << " " << wood.b;
}

TEST(HalvinEditor, PickerListsTheLibraryAndSwitchingWritesTheDeviceState) {
  VQ_NEED_DISPLAY();
  if (!have_xdotool()) GTEST_SKIP() << "xdotool missing";
  Library lib;
  lib.keys("Alpha Keys");
  const fs::path beta = lib.keys("Beta Keys");
  HostedEditor h("sampled");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  ASSERT_TRUE(wait_loaded(h, dev, "Alpha Keys"));
  ASSERT_TRUE(
      h.frames_until([&] { return panel_of(h)->instruments && panel_of(h)->instruments->size() == 2; }));
  EXPECT_EQ((*panel_of(h)->instruments)[1].name, "Beta Keys");
  const HalvinDrawn& d = panel_of(h)->drawn;
  click(h, (d.picker_min.x + d.picker_max.x) * 0.5f, (d.picker_min.y + d.picker_max.y) * 0.5f);
  h.frames_for(0.2);
  // The list opens under the button: rows of 42 with 2 between them, the second one below the first.
  click(h, d.picker_min.x + 60.0f, d.picker_max.y + 2.0f + 8.0f + 42.0f + 2.0f + 21.0f);
  EXPECT_TRUE(h.frames_until([&] { return state_of(h).find(beta.string()) != std::string::npos; }))
      << state_of(h);
  EXPECT_TRUE(wait_loaded(h, dev, "Beta Keys"));
}

TEST(HalvinEditor, BrokenInstrumentShowsTheLoadErrorInTheHeader) {
  VQ_NEED_DISPLAY();
  Library lib;
  const fs::path f = lib.dir() / "Broken";
  // A folder with an instrument.json resolves, but the document does not read: the load fails.
  write_text(f / "instrument.json", R"({"id":"broken","articulations":[)");
  HostedEditor h("sampled");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  const DeviceSnapshot before = snapshot_build(*h.inst);
  DeviceSnapshot after = before;
  after.state = R"({"instrument":")" + f.string() + R"("})";
  apply_device_snapshot(*h.inst, before, std::move(after));
  const bool shown = h.frames_until(
      [&] {
        (void)dev.block();
        const HalvinPanelState* p = panel_of(h);
        return p && p->drawn.name.rfind("Could not load: ", 0) == 0;
      },
      10.0);
  EXPECT_TRUE(shown) << (panel_of(h) ? panel_of(h)->drawn.name : std::string("no panel"));
}

// A PNG of a few dozen bytes whose header declares 60000 x 60000 pixels.
std::string huge_png() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  be32(13);
  png += "IHDR";
  be32(60000);
  be32(60000);
  png += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // the CRC is not what the size check reads
  return png;
}

TEST(HalvinEditor, AHugeDeclaredHeroPictureIsRefusedAndTheBandStaysEmpty) {
  VQ_NEED_DISPLAY();
  Library lib;
  const fs::path f = lib.keys("Huge Art");
  write_text(f / "hero.png", huge_png());
  std::string doc;
  {
    std::ifstream in(f / "instrument.json");
    doc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  doc.insert(doc.size() - 1, R"(,"art":{"hero":"hero.png"})");
  write_text(f / "instrument.json", doc);
  HostedEditor h("sampled");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  ASSERT_TRUE(wait_loaded(h, dev, "Huge Art"));
  ASSERT_TRUE(panel_of(h)->hero && panel_of(h)->hero->path == (f / "hero.png").string());
  const std::string key = panel_of(h)->hero->key;
  const bool settled = h.frames_until(
      [&] {
        const auto it = panel_of(h)->art_cache.find(key);
        if (it == panel_of(h)->art_cache.end()) return false;
        std::lock_guard<std::mutex> lock(it->second->mutex);
        return it->second->state != ArtSlot::State::Loading;
      },
      10.0);
  ASSERT_TRUE(settled);
  const auto& slot = *panel_of(h)->art_cache.at(key);
  EXPECT_EQ(slot.state, ArtSlot::State::Failed);
  h.frames(2);
  EXPECT_FALSE(panel_of(h)->drawn.hero_drawn);
}

TEST(HalvinEditor, BuiltInHeroAndMarkReachTheScreen) {
  VQ_NEED_DISPLAY();
  Library lib;
  lib.keys();
  HostedEditor h("sampled");
  ASSERT_TRUE(h.open());
  RunningDevice dev(h);
  ASSERT_TRUE(dev.ok());
  ASSERT_TRUE(wait_loaded(h, dev, "Test Keys"));
  ASSERT_TRUE(h.frames_until([&] { return panel_of(h)->drawn.hero_drawn; }, 10.0));
  EXPECT_GE(h.state().services.textures ? h.editor()->state->gpu->textures.count() : 0u,
            2u);  // hero and mark
  const FrameProbe& shot = h.capture();
  maybe_save_shot(shot, "halvin-keys");
  // The keys set's banner is lit toward the right: brighter there than under the left shade.
  const Rgb left = pixel_at(shot, 40, 60), right = pixel_at(shot, shot.pixels_width * 3 / 4, 40);
  EXPECT_GT(right.r + right.g + right.b, left.r + left.g + left.b + 30);
}

}  // namespace
}  // namespace vq::test
