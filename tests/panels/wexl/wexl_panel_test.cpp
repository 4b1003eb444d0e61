// The Wexl panel in window-less frames over the fake port: the empty state, the status line in the three
// key modes, replies of the cut job, dropped files, the pad grid's shapes and looks, auditions and the
// reverse of a pad, the flash levels, the overview's faces and its reduction, and the narrow and wide
// control rows.
// Index of sections:
// [SECTION] Rig and helpers
// [SECTION] Empty state and status line
// [SECTION] Cut replies and dropped files
// [SECTION] Pad grid
// [SECTION] Overview and names
// [SECTION] Re-cuts and the cut method
// [SECTION] Control rows
// [SECTION] New tracks and allocation
#include "panels/wexl/wexl_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/tap.h"
#include "engine/wexl/wexl_engine.h"
#include "engine/wexl/wexl_source.h"
#include "panels/commands/commands.h"
#include "panels/widgets/knob.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"
#include "tests/support/temp_env.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

// [SECTION] Rig and helpers

std::vector<FakeStore::Param> wexl_params() {
  std::vector<FakeStore::Param> out;
  for (const ParamSpec& p : builtin_spec("wexl")->params)
    out.push_back({std::string(p.name), p.min, p.max, p.def});
  return out;
}

Slice cut(double s, double e, std::optional<float> pitch = std::nullopt, std::string name = "") {
  Slice c;
  c.s = s;
  c.e = e;
  c.pitch = pitch;
  c.name = std::move(name);
  return c;
}

// A list of n cuts of 0.25 s each over a recording that may not exist.
std::string list_of(size_t n, std::optional<std::string> source = "/nowhere/take.wav",
                    std::string how = "notes") {
  SliceList l;
  l.source = std::move(source);
  l.from = "take 3";
  l.how = std::move(how);
  for (size_t i = 0; i < n; ++i) l.slices.push_back(cut(0.25 * i, 0.25 * i + 0.25));
  return write_slice_list(l);
}

struct Rig {
  Rig() : store("wexl", wexl_params()) {}
  void frame(float x = -100, float y = -100, bool down = false, bool right = false, float dt = 1.0f / 60.0f) {
    frames.frame_over(
        store, x, y, down,
        [&](PanelContext& ctx) {
          PanelContext c{ctx.store, ctx.services, tap, ctx.time, ctx.fonts, ctx.probe};
          DeviceSnapshot s = store.snapshot();
          s.track = track;
          wexl_panel(c, ImVec2(0, 0), ImVec2(width, height), s, state);
        },
        right, false, dt);
  }
  void click(ImVec2 at, bool right = false) {
    frame(at.x, at.y);
    frame(at.x, at.y, !right, right);
    frame(at.x, at.y);
  }
  void size(float w, float h) {
    width = w;
    height = h;
    ImGui::SetCurrentContext(frames.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
  }
  void set(std::string_view name, double v) {
    for (size_t i = 0; i < store.param_count(); ++i)
      if (store.param(i).name == name) {
        const ParamWrite w{std::string(name), v};
        store.write_values(std::span<const ParamWrite>(&w, 1), true);
      }
  }
  std::vector<int> notes() const {
    std::vector<int> out;
    for (const auto& c : store.calls)
      if (c.what == "note") out.push_back(static_cast<int>(c.value));
    return out;
  }
  // Frames until a background job reports, then the frame that takes its reply.
  bool finish_job() {
    std::vector<JobResult> results;
    for (int i = 0; i < 1000 && results.empty(); ++i) {
      if (frames.services.jobs) results = frames.services.jobs->take_all();
      if (results.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (results.size() != 1) return false;
    frames.frame_over(store, -100, -100, false, [&](PanelContext& ctx) {
      receive_job_result(ctx, std::move(results[0]));
      DeviceSnapshot s = store.snapshot();
      s.track = track;
      wexl_panel(ctx, ImVec2(0, 0), ImVec2(width, height), s, state);
    });
    return true;
  }
  FakeStore store;
  ToolkitFrames frames;
  WexlPanelState state;
  std::shared_ptr<Tap> tap;
  std::string track = "plugin";
  float width = 900, height = 560;
};

ImVec2 mid(const std::pair<ImVec2, ImVec2>& r) {
  return ImVec2((r.first.x + r.second.x) * 0.5f, (r.first.y + r.second.y) * 0.5f);
}

// [SECTION] Empty state and status line

TEST(WexlPanel, WithoutStateItInvitesARecording) {
  Rig rig;
  rig.frame();
  const WexlDrawn& d = rig.state.drawn;
  EXPECT_EQ(d.status, "Open or drop a recording to cut it into a playable instrument");
  EXPECT_EQ(d.button, "Open audio file\xE2\x80\xA6");
  EXPECT_EQ(d.face, WexlDrawn::Face::Drop);
  EXPECT_EQ(d.face_text, "Drop a vocal (or any audio file) here, or open one above");
  EXPECT_TRUE(d.pads.empty());
  EXPECT_FALSE(d.drop_outline);
  // Files dragged over the window outline the drop area.
  rig.frames.services.drop_hovering = true;
  rig.frame();
  EXPECT_TRUE(rig.state.drawn.drop_outline);
}

TEST(WexlPanel, OpenButtonAsksForAnAudioFileUnlessACutIsPending) {
  Rig rig;
  rig.frame();
  const ImVec2 at((rig.state.drawn.button_min.x + rig.state.drawn.button_max.x) * 0.5f,
                  (rig.state.drawn.button_min.y + rig.state.drawn.button_max.y) * 0.5f);
  rig.state.cutting = "a.wav";
  rig.click(at);
  EXPECT_FALSE(rig.frames.services.file_dialog);
  EXPECT_EQ(rig.state.drawn.button, "Cutting\xE2\x80\xA6");
  rig.state.cutting.reset();
  rig.click(at);
  ASSERT_TRUE(rig.frames.services.file_dialog);
  const FileDialogRequest& r = *rig.frames.services.file_dialog;
  EXPECT_EQ(r.id, "wexl_pick");
  EXPECT_EQ(r.title, "A vocal (or any audio) to cut into a Wexl");
  EXPECT_EQ(r.filter_name, "Audio");
  EXPECT_EQ(r.extensions, (std::vector<std::string>{"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"}));
  // A cancelled dialog starts nothing.
  rig.frames.services.replies["wexl_pick"] = CommandReply::error("cancelled");
  rig.frame();
  EXPECT_FALSE(rig.state.cutting);
}

TEST(WexlPanel, StatusLineFollowsTheKeyMode) {
  SliceList l;
  l.source = "/nowhere/a.wav";
  l.from = "take 3";
  l.how = "notes";
  l.slices = {cut(0, 0.2), cut(0.2, 0.4, 69.3f), cut(0.4, 0.6)};
  const std::string text = write_slice_list(l);
  struct Case {
    double keymap, slice, split;
    std::string status;
  };
  const Case cases[] = {
      {0, 1, 60,
       "3 cuts of take 3. Pads C2\xE2\x80\x93"
       "D2 pick a cut, keys from C4 play cut 2 (sung A4)"},
      {0, 0, 61,
       "3 cuts of take 3. Pads C2\xE2\x80\x93"
       "D2 pick a cut, keys from C#4 play cut 1"},
      {1, 1, 60, "3 cuts of take 3, one per key from C2"},
      {2, 1, 60, "Cut 2 of take 3 (sung A4) across the whole keyboard"},
      {2, 9, 60, "Cut 3 of take 3 across the whole keyboard"},  // past the end: the last cut
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.store.state = text;
    rig.set("keymap", c.keymap);
    rig.set("slice", c.slice);
    rig.set("split", c.split);
    rig.frame();
    EXPECT_EQ(rig.state.drawn.status, c.status);
    EXPECT_EQ(rig.state.drawn.button, "Wexl another file\xE2\x80\xA6");
    // Key mode 1 highlights nothing; the others the selected cut.
    EXPECT_EQ(rig.state.drawn.highlighted, c.keymap == 1 ? -1 : std::min(static_cast<int>(c.slice), 2));
  }
}

TEST(WexlPanel, SelectedCutComesFromTheTapBeforeTheParameter) {
  const auto tap = Tap::make(0, 0);
  tap->set_slot(kWexlSlotSelected, 7.9f);
  EXPECT_EQ(wexl_selected(tap.get(), 1.0, 10), 7u);
  EXPECT_EQ(wexl_selected(tap.get(), 1.0, 3), 2u);
  EXPECT_EQ(wexl_selected(nullptr, 1.0, 3), 1u);
  EXPECT_EQ(wexl_selected(nullptr, -4.0, 3), 0u);
  EXPECT_EQ(wexl_selected(nullptr, 5.0, 0), 0u);
}

// [SECTION] Cut replies and dropped files

TEST(WexlPanel, CutRepliesBecomeNotices) {
  struct Case {
    CommandReply reply;
    std::optional<std::string> notice;
    bool error;
  };
  Json full = Json::object();
  full["cuts"] = 12;
  full["from"] = "take 3";
  Json no_from = Json::object();
  no_from["cuts"] = 12;
  Json negative = Json::object();
  negative["cuts"] = -2;
  negative["from"] = "take 3";
  const Case cases[] = {
      {CommandReply::value(full), "Cut take 3 into 12 pieces", false},
      {CommandReply::value(no_from), std::nullopt, false},
      {CommandReply::value(negative), std::nullopt, false},
      {CommandReply::value(Json::parse(R"({"cuts":0,"from":"hum"})")), "Cut hum into 0 pieces", false},
      {CommandReply::value(Json::parse(R"({"cuts":2.5,"from":"take 3"})")), std::nullopt, false},
      {CommandReply::value(Json::parse(R"({"cuts":"12","from":"take 3"})")), std::nullopt, false},
      {CommandReply::value(Json::parse(R"({"cuts":12,"from":7})")), std::nullopt, false},
      {CommandReply::value(Json::parse(R"([12,"take 3"])")), std::nullopt, false},
      {CommandReply::error("found nothing to cut in that audio (silent?)"),
       "found nothing to cut in that audio (silent?)", true},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.frame();
    rig.state.cutting = "re-cut";
    rig.frames.services.replies["wexl_cut"] = c.reply;
    rig.frame();
    EXPECT_FALSE(rig.state.cutting);  // any reply ends the pending cut
    ASSERT_EQ(rig.frames.services.status.has_value(), c.notice.has_value());
    if (c.notice) {
      EXPECT_EQ(rig.frames.services.status->text, *c.notice);
      EXPECT_EQ(rig.frames.services.status->error, c.error);
    }
  }
}

TEST(WexlPanel, DroppedFilesStartACutOfTheFirstAudioFile) {
  struct Case {
    std::vector<std::string> paths;
    std::optional<std::string> cutting;
  };
  const Case cases[] = {
      {{"/x/notes.txt", "/x/second take.WAV", "/x/third.flac"}, "second take.WAV"},
      {{"/x/notes.txt"}, std::nullopt},
  };
  for (const Case& c : cases) {
    Rig rig;
    store_dropped_files(rig.frames.services, c.paths, 1.0);
    rig.frame(300, 200);
    EXPECT_FALSE(rig.frames.services.dropped_files);  // taken either way
    EXPECT_EQ(rig.state.cutting, c.cutting);
    if (!c.cutting) {
      ASSERT_TRUE(rig.frames.services.status);
      EXPECT_EQ(rig.frames.services.status->text, "Wexl cuts audio files (wav, aiff, flac, mp3, ogg)");
      EXPECT_TRUE(rig.frames.services.status->error);
      continue;
    }
    EXPECT_EQ(rig.state.drawn.face_text, "Cutting second take.WAV\xE2\x80\xA6");
    // The job cuts the file that is not there: its error becomes the notice and ends the pending cut.
    ASSERT_TRUE(rig.finish_job());
    EXPECT_FALSE(rig.state.cutting);
    ASSERT_TRUE(rig.frames.services.status);
    EXPECT_TRUE(rig.frames.services.status->error);
    EXPECT_NE(rig.frames.services.status->text.find("second take.WAV"), std::string::npos)
        << rig.frames.services.status->text;
  }
}

// A file dropped while a cut runs is cut once that one ends, so the newest file is the one that lands
// last (two cuts at once landed in the order they finished, and a long older one won).
TEST(WexlPanel, AFileDroppedDuringACutIsCutAfterIt) {
  Rig rig;
  store_dropped_files(rig.frames.services, {"/x/first.wav"}, 1.0);
  rig.frame(300, 200);
  store_dropped_files(rig.frames.services, {"/x/second.wav"}, 1.1);
  rig.frame(300, 200);
  store_dropped_files(rig.frames.services, {"/x/third.wav"}, 1.2);
  rig.frame(300, 200);
  EXPECT_EQ(rig.state.cutting, "first.wav");
  ASSERT_TRUE(rig.finish_job());
  EXPECT_EQ(rig.state.cutting, "third.wav");  // the newest drop; the one between is passed over
  ASSERT_TRUE(rig.finish_job());
  EXPECT_FALSE(rig.state.cutting);
  ASSERT_TRUE(rig.frames.services.status);
  EXPECT_NE(rig.frames.services.status->text.find("third.wav"), std::string::npos)
      << rig.frames.services.status->text;
}

TEST(WexlPanel, FilesDroppedOutsideThePanelAreLeftForOthers) {
  Rig rig;
  rig.size(600, 400);
  store_dropped_files(rig.frames.services, {"/x/a.wav"}, 1.0);
  rig.frame(700, 200);
  EXPECT_TRUE(rig.frames.services.dropped_files);
  EXPECT_FALSE(rig.state.cutting);
  rig.frame(600, 400);  // the edge counts as inside
  EXPECT_FALSE(rig.frames.services.dropped_files);
  EXPECT_EQ(rig.state.cutting, "a.wav");
}

// [SECTION] Pad grid

TEST(WexlPanel, PadGridShapes) {
  struct Case {
    size_t n, columns, rows;
  };
  const Case cases[] = {{1, 8, 1},   {5, 8, 1},   {8, 8, 1},   {9, 9, 1},   {16, 16, 1},
                        {17, 12, 2}, {24, 12, 2}, {25, 13, 2}, {30, 15, 2}, {48, 24, 2}};
  for (const Case& c : cases) {
    Rig rig;
    rig.size(1280, 778);
    rig.store.state = list_of(c.n);
    rig.frame();
    const WexlDrawn& d = rig.state.drawn;
    EXPECT_EQ(d.grid.columns, c.columns) << c.n;
    EXPECT_EQ(d.grid.rows, c.rows) << c.n;
    ASSERT_EQ(d.pads.size(), c.n);
    // Cells fill the row left to right with 4 px between them; the last pad of a row ends at R.
    const float R = 1280 - 16;
    const auto last_in_row = std::min(c.n, c.columns) - 1;
    EXPECT_NEAR(d.pads[last_in_row].second.x,
                c.n >= c.columns ? R : 16 + (last_in_row + 1) * (d.cell_w + 4) - 4, 0.01f);
    if (c.rows > 1) {
      EXPECT_NEAR(d.pads[c.columns].first.y - d.pads[0].first.y, d.cell_h + 4, 0.01f);
    }
  }
}

TEST(WexlPanel, PadNoteNamesHideInKeysModeOnNarrowCellsAndFromTheSplitUp) {
  struct Case {
    double keymap, split;
    size_t n, pad;
    float width;
    bool names;
  };
  // 48 cuts on 24 columns: (W - 2m - 92) / 24 px per cell. In split mode pad k has key 36 + k only below
  // the split; from there up the keys play the selected cut.
  const Case cases[] = {
      {0, 60, 8, 0, 1280, true},   {1, 60, 8, 0, 1280, true},    {2, 60, 8, 0, 1280, false},
      {0, 60, 48, 0, 1228, true},   // a cell of 46 px
      {0, 60, 48, 0, 1204, false},  // a cell of 45 px
      {0, 60, 48, 23, 1280, true}, {0, 60, 48, 24, 1280, false}, {0, 48.4, 16, 12, 1280, false},
      {0, 52, 16, 15, 1280, true}, {1, 48, 16, 12, 1280, true},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.size(c.width, 778);
    rig.store.state = list_of(c.n);
    rig.set("keymap", c.keymap);
    rig.set("split", c.split);
    rig.frame();
    ASSERT_EQ(rig.state.drawn.pad_note_names.size(), c.n);
    EXPECT_EQ(rig.state.drawn.pad_note_names[c.pad], c.names)
        << c.keymap << " " << c.split << " pad " << c.pad << " " << c.width << " " << rig.state.drawn.cell_w;
  }
}

TEST(WexlPanel, FlashesLightAtOnceAndFadeInFourTenthsOfASecond) {
  const auto tap = Tap::make(0, 0);
  std::vector<float> levels(41, 0.0f);
  tap->set_slot(kWexlSlotLevels + 0, 0.2f);
  tap->set_slot(kWexlSlotLevels + 2, 0.9f);
  wexl_flash_update(levels, tap.get(), 0.0f);
  EXPECT_FLOAT_EQ(levels[0], 0.6f);
  EXPECT_FLOAT_EQ(levels[2], 1.0f);
  EXPECT_EQ(tap->slot(kWexlSlotLevels + 0), 0.0f);  // taken
  // 0.6 fades at 2.5 per second: gone after 0.24 s.
  for (int i = 0; i < 3; ++i) wexl_flash_update(levels, tap.get(), 0.08f);
  EXPECT_NEAR(levels[0], 0.0f, 1e-6f);
  EXPECT_NEAR(levels[2], 0.4f, 1e-6f);
  // A step above 0.1 s fades as if it were 0.1 s.
  wexl_flash_update(levels, tap.get(), 2.0f);
  EXPECT_NEAR(levels[2], 0.15f, 1e-6f);
  // Cut 40 and above never flash.
  levels.assign(41, 0.0f);
  for (int k = 0; k < Tap::kSlots - kWexlSlotLevels; ++k) tap->set_slot(kWexlSlotLevels + k, 1.0f);
  wexl_flash_update(levels, tap.get(), 0.0f);
  EXPECT_EQ(levels[39], 1.0f);
  EXPECT_EQ(levels[40], 0.0f);
  // Without a tap nothing lights.
  std::vector<float> dark(3, 0.0f);
  wexl_flash_update(dark, nullptr, 0.0f);
  EXPECT_EQ(dark, std::vector<float>(3, 0.0f));
}

TEST(WexlPanel, PadsTurnAccentAtFullFlashAndKeepTheirLabelsAtHalf) {
  struct Case {
    float f;
    bool highlighted;
    uint32_t fill, number, name;
  };
  using namespace wexl_colour;
  // g = 0.85 f: (18 + 237 g, 21 + 101 g, 26 + 35 g) rounded.
  const Case cases[] = {
      {0.0f, false, kWell, kBright, kText},
      {0.0f, true, kWell, kAccent, kText},
      {0.5f, true, rgb_word(119, 64, 41), kAccent, kText},
      {0.51f, false, rgb_word(121, 65, 41), kBackground, kBackground},
      {1.0f, true, rgb_word(219, 107, 56), kBackground, kBackground},
  };
  for (const Case& c : cases) {
    const WexlPadLook l = wexl_pad_look(c.f, c.highlighted);
    EXPECT_EQ(l.fill, c.fill) << c.f;
    EXPECT_EQ(l.number, c.number) << c.f;
    EXPECT_EQ(l.name, c.name) << c.f;
  }
  // In a frame the tap's selected cut is the highlighted pad.
  Rig rig;
  rig.size(1280, 778);
  rig.store.state = list_of(3);
  rig.tap = Tap::make(0, 0);
  rig.tap->set_slot(kWexlSlotSelected, 2.0f);
  rig.frame();
  ASSERT_EQ(rig.state.drawn.pad_number_colour.size(), 3u);
  EXPECT_EQ(rig.state.drawn.pad_number_colour[0], kBright);
  EXPECT_EQ(rig.state.drawn.pad_number_colour[2], kAccent);
}

TEST(WexlPanel, PadClicksAuditionAndRightClicksReverse) {
  struct Case {
    double keymap;
    bool selects;  // the parameter `slice` becomes the pad's cut
  };
  const Case cases[] = {{0, true}, {1, false}, {2, true}};
  for (const Case& c : cases) {
    Rig rig;
    rig.size(1280, 778);
    rig.store.state = list_of(4);
    rig.set("keymap", c.keymap);
    rig.set("root", 55);
    rig.frame();
    ASSERT_EQ(rig.state.drawn.pads.size(), 4u);
    rig.store.calls.clear();
    rig.click(mid(rig.state.drawn.pads[2]));
    EXPECT_EQ(rig.notes(), std::vector<int>{38}) << c.keymap;  // the pad's note, played as the pad
    EXPECT_EQ(rig.store.note_pads, std::vector<bool>{true}) << c.keymap;
    EXPECT_EQ(rig.store.snapshot().params.at("slice"), c.selects ? 2.0 : 0.0);
  }
  // A right-click flips the cut's reverse flag through the slice command.
  Rig rig;
  rig.size(1280, 778);
  rig.store.state = list_of(4);
  rig.frame();
  rig.click(mid(rig.state.drawn.pads[1]), true);
  const SliceList after = slice_list_read(rig.store.state);
  ASSERT_EQ(after.slices.size(), 4u);
  EXPECT_TRUE(after.slices[1].rev);
  EXPECT_FALSE(after.slices[0].rev);
  rig.click(mid(rig.state.drawn.pads[1]), true);
  EXPECT_FALSE(slice_list_read(rig.store.state).slices[1].rev);
}

// Rising zero crossings over frames from..to, interpolated: the tone's frequency.
double frequency(const std::vector<float>& x, size_t from, size_t to, double rate) {
  double first = -1.0, last = -1.0;
  int cycles = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0)
        first = t;
      else
        ++cycles;
      last = t;
    }
  return cycles > 0 ? cycles / ((last - first) / rate) : 0.0;
}

// A pad click is heard as that pad: cut k sings a steady tone at 57.3 + k, and the device the click
// reaches plays it there (on 57 + k with the tuning lock). Keys from the split up, and every key in keys
// mode, play the selected cut against the root: sent as such a key, a click played another pitch.
TEST(WexlPanel, APadClickSoundsTheCutAtItsOwnPitchInEveryKeyMode) {
  constexpr double kRate = 48000.0, kCut = 0.1;
  constexpr size_t kCuts = 16, kCutFrames = 4800;
  TempDir dir;
  std::vector<float> tone(kCuts * kCutFrames);
  SliceList list;
  list.source = (dir.path() / "tones.wav").string();
  list.from = "tones";
  for (size_t k = 0; k < kCuts; ++k) {
    const double pitch = 57.3 + static_cast<double>(k);
    const double hz = 440.0 * std::exp2((pitch - 69.0) / 12.0);
    for (size_t i = 0; i < kCutFrames; ++i)
      tone[k * kCutFrames + i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
    list.slices.push_back(cut(kCut * k, kCut * (k + 1), static_cast<float>(pitch)));
  }
  ASSERT_FALSE(wav_write(*list.source, std::vector<std::vector<float>>{tone}, kRate));
  const std::string state = write_slice_list(list);

  struct Case {
    double keymap, split, lock;
    size_t pad;
  };
  const Case cases[] = {
      {0, 60, 1, 2},                   // split mode, a pad below the split
      {0, 48, 1, 12},                  // the pad on the split key
      {0, 48, 0, 15}, {0, 50, 1, 13},  // just below a higher split
      {0, 50, 1, 14},                  // and on it
      {0, 84, 0, 15}, {1, 48, 1, 14},  // slices mode
      {2, 60, 1, 5},                   // keys mode
      {2, 60, 0, 5},
  };
  for (const Case& c : cases) {
    const std::string what = "keymap " + std::to_string(c.keymap) + " split " + std::to_string(c.split) +
                             " lock " + std::to_string(c.lock) + " pad " + std::to_string(c.pad);
    Rig rig;
    rig.size(1280, 778);
    rig.store.state = state;
    rig.set("keymap", c.keymap);
    rig.set("split", c.split);
    rig.set("pitch_lock", c.lock);
    rig.set("root", 60);
    rig.frame();
    ASSERT_EQ(rig.state.drawn.pads.size(), kCuts) << what;
    rig.store.calls.clear();
    rig.click(mid(rig.state.drawn.pads[c.pad]));
    const std::vector<int> notes = rig.notes();
    ASSERT_EQ(notes.size(), 1u) << what;
    ASSERT_EQ(rig.store.note_pads.size(), 1u) << what;

    // The device as the shell builds it from the plug-in's values after the click, then the click's note.
    WexlEngine e;
    e.set_sample_rate(static_cast<float>(kRate), 512);
    e.set_offline(true);
    e.load_state(state);
    ParamMap p = builtin_default_params("wexl");
    for (const auto& [name, v] : rig.store.snapshot().params)
      if (p.count(name)) p[name] = v;
    p["comp"] = 0.0;
    p["width"] = 0.0;
    e.set_params(p);
    e.settle();
    BlockEvent on;
    on.status = 0x90;
    on.data1 = static_cast<uint8_t>(notes[0]);
    on.data2 = 100;
    on.pad = rig.store.note_pads[0] ? 1 : 0;
    std::vector<float> l(kCutFrames), r(kCutFrames);
    ProcessContext ctx;
    ctx.events = std::span<const BlockEvent>(&on, 1);
    e.process(l, r, ctx);

    const double pitch = 57.3 + static_cast<double>(c.pad);
    const double want = c.lock > 0.5 ? std::round(pitch) : pitch;
    const double heard = 69.0 + 12.0 * std::log2(frequency(l, 480, 4200, kRate) / 440.0);
    EXPECT_NEAR(heard, want, 0.05) << what;
    // A host's key stays a key: from the split up it still plays the selected cut as a melody.
    const auto as_key = e.note_target(on.data1);
    ASSERT_TRUE(as_key) << what;
    EXPECT_EQ(as_key->pad, c.keymap == 1 || (c.keymap == 0 && on.data1 < c.split)) << what;
  }
}

// [SECTION] Overview and names

TEST(WexlPanel, OverviewFacesAndTheWaveformFromARealRecording) {
  TempDir dir;
  // A second of a 100 Hz tone at 0.5 between two quiet halves.
  std::vector<float> x(48000 * 2, 0.0f);
  for (size_t i = 24000; i < 72000; ++i) x[i] = 0.5f * std::sin(2.0f * 3.14159265f * 100.0f * i / 48000.0f);
  const auto wav = dir.path() / "tone.wav";
  const std::vector<std::vector<float>> mono = {x};
  ASSERT_FALSE(wav_write(wav, mono, 48000.0));

  Rig rig;
  rig.size(1280, 778);
  rig.frame();
  rig.state.cutting = "tone.wav";
  rig.frame();
  EXPECT_EQ(rig.state.drawn.face, WexlDrawn::Face::Cutting);
  EXPECT_EQ(rig.state.drawn.face_text, "Cutting tone.wav\xE2\x80\xA6");
  rig.state.cutting.reset();
  rig.store.state = list_of(2);  // a source that cannot be decoded
  rig.frame();
  EXPECT_EQ(rig.state.drawn.face, WexlDrawn::Face::Loading);
  EXPECT_EQ(rig.state.drawn.face_text, "Loading the recording\xE2\x80\xA6");
  // A broken file is decoded again only once it changes: failing took tens of milliseconds of every
  // frame. Good bytes put in place under the same size and write time are not looked at; a new write
  // time is.
  const std::string good = test::read_file(wav);
  const auto broken = dir.path() / "broken.wav";
  test::write_file(broken, std::string(good.size(), '\x5a'));
  const auto written = std::filesystem::last_write_time(broken);
  rig.store.state = list_of(2, broken.string());
  rig.frame();
  EXPECT_EQ(rig.state.drawn.face, WexlDrawn::Face::Loading);
  test::write_file(broken, good);
  std::filesystem::last_write_time(broken, written);
  rig.frame();
  EXPECT_EQ(rig.state.drawn.face, WexlDrawn::Face::Loading) << "decoded again though unchanged";
  std::filesystem::last_write_time(broken, written + std::chrono::seconds(2));
  rig.frame();
  EXPECT_EQ(rig.state.drawn.face, WexlDrawn::Face::Waveform);
  rig.frames.services.drop_hovering = true;
  rig.store.state = list_of(2, wav.string());
  rig.frame();
  const WexlDrawn& d = rig.state.drawn;
  EXPECT_EQ(d.face, WexlDrawn::Face::Waveform);
  EXPECT_FALSE(d.drop_outline);  // never over a waveform
  ASSERT_EQ(rig.state.overview.size(), kWexlOverviewPairs);
  EXPECT_DOUBLE_EQ(rig.state.overview_seconds, 2.0);
  float lo = 0.0f, hi = 0.0f;
  for (size_t i = 0; i < kWexlOverviewPairs; ++i) {
    if (i < 300) {
      EXPECT_EQ(rig.state.overview[i], (std::pair<float, float>(0.0f, 0.0f))) << i;
    }
    lo = std::min(lo, rig.state.overview[i].first);
    hi = std::max(hi, rig.state.overview[i].second);
  }
  EXPECT_NEAR(hi, 0.5f, 0.01f);
  EXPECT_NEAR(lo, -0.5f, 0.01f);
  // Bands: cut 1 spans 0.25..0.5 s of 2 s on the inner width.
  ASSERT_EQ(d.bands.size(), 2u);
  const float x0 = 16 + 10, w = 1280 - 32 - 20;
  EXPECT_NEAR(d.bands[1].first.x, x0 + w * 0.125f, 0.01f);
  EXPECT_NEAR(d.bands[1].second.x, x0 + w * 0.25f, 0.01f);
  // A band click auditions its cut.
  rig.store.calls.clear();
  rig.click(mid(d.bands[1]));
  EXPECT_EQ(rig.notes(), std::vector<int>{37});
  // The source path is decoded once.
  rig.state.overview[0] = {-9.0f, 9.0f};
  rig.frame();
  EXPECT_EQ(rig.state.overview[0].second, 9.0f);
}

// While the device's thread decodes the recording the editor's frame does not decode it too (a
// two-minute take held the host's main thread for 100 ms); it draws it once the thread is done.
TEST(WexlPanel, TheOverviewWaitsForTheDevicesOwnDecoding) {
  TempDir dir;
  const auto wav = dir.path() / "take.wav";
  const std::vector<std::vector<float>> mono = {std::vector<float>(48000, 0.25f)};
  ASSERT_FALSE(wav_write(wav, mono, 48000.0));
  Rig rig;
  rig.size(1280, 778);
  rig.tap = Tap::make(0, 48);
  rig.tap->set_slot(kWexlSlotLoading, 1.0f);
  rig.store.state = list_of(2, wav.string());
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.state.overview.empty());
  EXPECT_EQ(wexl_source_cached(wav.string()), nullptr);
  rig.tap->set_slot(kWexlSlotLoading, 0.0f);
  rig.frame();
  ASSERT_EQ(rig.state.overview.size(), kWexlOverviewPairs);
  EXPECT_DOUBLE_EQ(rig.state.overview_seconds, 1.0);
}

TEST(WexlPanel, TheOverviewOfARecordingCaughtHalfCopiedGrowsWhenTheRestArrives) {
  TempDir dir;
  std::vector<float> x(48000 * 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  const auto whole = dir.path() / "whole.wav";
  const std::vector<std::vector<float>> mono = {x};
  ASSERT_FALSE(wav_write(whole, mono, 48000.0));
  const std::string bytes = test::read_file(whole);
  const auto copying = dir.path() / "copying.wav";
  test::write_file(copying, bytes.substr(0, bytes.size() / 4));

  Rig rig;
  rig.size(1280, 778);
  rig.store.state = list_of(2, copying.string());
  rig.frame();
  ASSERT_EQ(rig.state.drawn.face, WexlDrawn::Face::Waveform);
  EXPECT_NEAR(rig.state.overview_seconds, 0.5, 0.01);
  rig.frame();
  EXPECT_NEAR(rig.state.overview_seconds, 0.5, 0.01);

  std::ofstream(copying, std::ios::binary | std::ios::app) << bytes.substr(bytes.size() / 4);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_DOUBLE_EQ(rig.state.overview_seconds, 2.0);
  ASSERT_EQ(rig.state.overview.size(), kWexlOverviewPairs);
  EXPECT_GT(rig.state.overview.back().second, 0.4f);  // the last part drawn from its data
  // Bands: cut 1 spans 0.25..0.5 s of the whole 2 s on the inner width.
  const float x0 = 16 + 10, w = 1280 - 32 - 20;
  ASSERT_EQ(rig.state.drawn.bands.size(), 2u);
  EXPECT_NEAR(rig.state.drawn.bands[1].second.x, x0 + w * 0.25f, 0.01f);
}

TEST(WexlPanel, OverviewReadsEveryFourthFrameAndMixesTwoChannels) {
  // Frames at multiples of four hold 0.25 (left) and 0.75 (right); every other frame holds a spike.
  const size_t n = 4800;  // buckets of four frames: each reads only its first
  std::vector<float> l(n, 1.0f), r(n, -1.0f);
  for (size_t i = 0; i < n; i += 4) {
    l[i] = 0.25f;
    r[i] = 0.75f;
  }
  const Pcm pcm = pcm_from_f32({l, r}, 48000.0f);
  std::vector<std::pair<float, float>> out;
  wexl_overview_reduce(pcm, out);
  ASSERT_EQ(out.size(), kWexlOverviewPairs);
  for (const auto& [lo, hi] : out) {
    EXPECT_EQ(lo, 0.0f);  // both start at 0
    EXPECT_NEAR(hi, 0.5f, 1e-3f);
  }
  // Fewer frames than pairs: every bucket reads at least its first frame.
  const Pcm short_pcm = pcm_from_f32({std::vector<float>(600, -0.5f)}, 48000.0f);
  wexl_overview_reduce(short_pcm, out);
  EXPECT_NEAR(out[1199].first, -0.5f, 1e-3f);
  EXPECT_NEAR(out[1].first, -0.5f, 1e-3f);
}

TEST(WexlPanel, BandHoverTexts) {
  Slice a = cut(1.0, 1.25, 69.2f);
  a.rev = true;
  a.tune = -1.5f;
  Slice b = cut(0.0, 0.0105);
  b.tune = 2.0f;
  std::string out;
  wexl_band_hover(a, 2, out);
  EXPECT_EQ(
      out,
      "Cut 3 \xC2\xB7 250 ms \xC2\xB7 sung A4 \xC2\xB7 reversed \xC2\xB7 -1.5 st \xC2\xB7 click to hear");
  wexl_band_hover(b, 0, out);
  EXPECT_EQ(out, "Cut 1 \xC2\xB7 10 ms \xC2\xB7 +2 st \xC2\xB7 click to hear");
  b.tune = 1.2345678f;  // every digit the value needs
  wexl_band_hover(b, 0, out);
  EXPECT_EQ(out, "Cut 1 \xC2\xB7 10 ms \xC2\xB7 +1.2345678 st \xC2\xB7 click to hear");
}

TEST(WexlPanel, NoteNames) {
  const std::pair<double, std::string> cases[] = {
      {60, "C4"}, {36, "C2"}, {61.6, "D4"}, {0, "C-1"}, {127, "G9"}};
  for (const auto& [k, name] : cases) EXPECT_EQ(wexl_note_name(k), name) << k;
}

// [SECTION] Re-cuts and the cut method

TEST(WexlPanel, ReCutArgumentsByEntry) {
  struct Case {
    size_t k, n;
    std::string how;
    double grid;
    size_t slices;
  };
  const Case cases[] = {{0, 3, "notes", 0.5, 16},
                        {1, 3, "transients", 0.5, 16},
                        {2, 20, "grid", 0.5, 20},
                        {3, 10, "grid", 0.25, 16},
                        {3, 24, "grid", 0.25, 24}};
  for (const Case& c : cases) {
    const Json a = wexl_recut_args(c.k, c.n);
    EXPECT_EQ(a.at("how"), c.how);
    EXPECT_EQ(a.at("grid"), c.grid);
    EXPECT_EQ(a.at("slices"), c.slices);
    EXPECT_FALSE(a.contains("source"));  // the kept recording is cut again
  }
  EXPECT_EQ(wexl_how_index("grid"), 2u);
  EXPECT_EQ(wexl_how_index("transients"), 1u);
  EXPECT_EQ(wexl_how_index("notes"), 0u);
  EXPECT_EQ(wexl_how_index(""), 0u);
}

// Clicks the cut-method dropdown open, then its entry k (the toolkit's default style: 13 px rows, 4 px
// apart, inside 8 px of padding under the box).
void pick_how(Rig& rig, size_t k) {
  const WexlDrawn& d = rig.state.drawn;
  const ImVec2 box((d.how_min.x + d.how_max.x) * 0.5f, (d.how_min.y + d.how_max.y) * 0.5f);
  rig.click(box);
  rig.click(ImVec2(d.how_min.x + 20.0f, d.how_max.y + 8.0f + 17.0f * static_cast<float>(k) + 6.5f));
}

TEST(WexlPanel, TheCutMethodDropdownReCutsTheKeptRecording) {
  TempDir dir;
  std::vector<float> x(48000 * 2, 0.0f);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
  const auto wav = dir.path() / "loop.wav";
  const std::vector<std::vector<float>> mono = {x};
  ASSERT_FALSE(wav_write(wav, mono, 48000.0));
  Rig rig;
  rig.size(1280, 778);
  rig.store.state = list_of(3, wav.string());
  rig.frame();
  EXPECT_EQ(rig.state.drawn.how_shown, 0u);
  // Pending: the pick starts nothing.
  rig.state.cutting = "a.wav";
  pick_how(rig, 3);
  EXPECT_FALSE(rig.frames.services.jobs);
  rig.state.cutting.reset();
  // "Cut on 1/16 grid": the kept recording on a quarter-beat grid at 120 bpm, 0.125 s a cell (each start
  // moves at most 2 ms to a rising zero crossing).
  pick_how(rig, 3);
  EXPECT_EQ(rig.state.cutting, "re-cut");
  ASSERT_TRUE(rig.finish_job());
  EXPECT_FALSE(rig.state.cutting);
  const SliceList after = slice_list_read(rig.store.state);
  EXPECT_EQ(after.how, "grid");
  EXPECT_EQ(after.source, wav.string());
  ASSERT_EQ(after.slices.size(), 16u);
  EXPECT_NEAR(after.slices[1].s, 0.125, 0.002);
  ASSERT_TRUE(rig.frames.services.status);
  EXPECT_EQ(rig.frames.services.status->text, "Cut take 3 into 16 pieces");
  rig.frame();
  EXPECT_EQ(rig.state.drawn.how_shown, 2u);  // a 1/16 grid shows the 1/8 entry
}

TEST(WexlPanel, WithoutCutsTheCutMethodDropdownStartsNothing) {
  Rig rig;
  rig.size(1280, 778);
  rig.frame();
  pick_how(rig, 1);
  EXPECT_FALSE(rig.frames.services.jobs);
  EXPECT_FALSE(rig.state.cutting);
}

// [SECTION] Control rows

// With no cuts there are no pads: the overview runs down to the pad area's bottom instead of leaving that
// band empty; with cuts it ends above the pads.
TEST(WexlPanel, OverviewTakesThePadAreaWithoutCuts) {
  for (const auto& [w, h] : {std::pair{1280.0f, 778.0f}, std::pair{700.0f, 500.0f}}) {
    const WexlLayout none = wexl_layout(ImVec2(0, 0), ImVec2(w, h), 0),
                     some = wexl_layout(ImVec2(0, 0), ImVec2(w, h), 3);
    EXPECT_FLOAT_EQ(none.overview_max.y, none.pad_bottom) << w;
    EXPECT_FLOAT_EQ(some.overview_max.y, some.pad_top - 10.0f) << w;
    EXPECT_FLOAT_EQ(none.pad_bottom, some.pad_bottom) << w;  // the controls stay where they are
    Rig empty;
    empty.size(w, h);
    empty.frame();
    EXPECT_FLOAT_EQ(empty.state.drawn.overview_max.y, none.overview_max.y) << w;
    Rig cut;
    cut.size(w, h);
    cut.store.state = list_of(3);
    cut.frame();
    EXPECT_FLOAT_EQ(cut.state.drawn.overview_max.y, some.overview_max.y) << w;
    ASSERT_EQ(cut.state.drawn.pads.size(), 3u);
    EXPECT_GT(cut.state.drawn.pads[0].first.y, cut.state.drawn.overview_max.y) << w;
  }
}

TEST(WexlPanel, NarrowAndWideControlRows) {
  struct Case {
    float width;
    bool wide;
    float knob, spacing;
    std::string play, stutter, how, tune;
    size_t fields;
  };
  const Case cases[] = {
      {700, false, 30, 68, "1-shot", "No stutter", "Hits", "TUNE", 0},
      {1280, true, 40, 124.8f, "One-shot", "Stutter off", "Cut by transients", "IN TUNE", 10},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.size(c.width, 600);
    rig.store.state = list_of(3);
    rig.frame();
    const WexlDrawn& d = rig.state.drawn;
    EXPECT_EQ(d.wide, c.wide);
    EXPECT_EQ(d.play_options[1], c.play);
    EXPECT_EQ(d.stutter_options[0], c.stutter);
    EXPECT_EQ(d.how_options[1], c.how);
    EXPECT_EQ(d.tune_label, c.tune);
    EXPECT_EQ(d.fields.size(), c.fields);
    const auto& knobs = drawn_knobs();
    ASSERT_EQ(knobs.size(), 10u);
    EXPECT_EQ(knobs[0].name, "cutoff");
    EXPECT_EQ(knobs[9].name, "glide_ms");
    EXPECT_FLOAT_EQ(knobs[0].size, c.knob);
    // The ten knobs span the panel between its margins, as the rows above and below them do.
    EXPECT_NEAR(knobs[1].cx - knobs[0].cx, c.spacing, 0.01f);
    EXPECT_NEAR(knobs[9].cx + c.spacing / 2.0f, c.width - (c.wide ? 16.0f : 10.0f), 0.01f);
  }
}

TEST(WexlPanel, FilterTypeLightsTheFilterKnobs) {
  Rig rig;
  rig.frame();
  EXPECT_EQ(rig.state.drawn.filter_arc, wexl_colour::kDim);
  rig.set("filter", 1);
  rig.frame();
  EXPECT_EQ(rig.state.drawn.filter_arc, wexl_colour::kLit);
}

// [SECTION] New tracks and allocation

TEST(WexlPanel, ANewTrackResetsFlashesOverviewAndThePendingCut) {
  Rig rig;
  rig.store.state = list_of(3);
  rig.frame();
  rig.state.levels = {1.0f, 1.0f, 1.0f};
  rig.state.overview_source = "/nowhere/take.wav";
  rig.state.overview.assign(kWexlOverviewPairs, {-1.0f, 1.0f});
  rig.state.cutting = "re-cut";
  rig.track = "Vocals";
  rig.frame(-100, -100, false, false, 1e-6f);
  EXPECT_EQ(rig.state.track, "Vocals");
  EXPECT_EQ(rig.state.levels, std::vector<float>(3, 0.0f));
  EXPECT_FALSE(rig.state.cutting);
  EXPECT_TRUE(rig.state.overview.empty());  // and the undecodable source leaves none
  EXPECT_EQ(rig.state.drawn.button, "Wexl another file\xE2\x80\xA6");
}

TEST(WexlPanel, AWarmFrameAllocatesNothing) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is not linked in";
  TempDir dir;
  std::vector<float> x(48000, 0.0f);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.4f * std::sin(0.02f * static_cast<float>(i));
  const auto wav = dir.path() / "warm.wav";
  const std::vector<std::vector<float>> mono = {x};
  ASSERT_FALSE(wav_write(wav, mono, 48000.0));
  SliceList l;
  l.source = wav.string();
  l.from = "a rather long take name that does not fit in a small string";
  for (int i = 0; i < 16; ++i)
    l.slices.push_back(cut(0.05 * i, 0.05 * i + 0.04, 60.0f + i, i % 2 ? "" : "ah"));
  Rig rig;
  rig.size(1280, 778);
  rig.store.state = write_slice_list(l);
  rig.tap = Tap::make(0, 0);
  rig.tap->set_slot(kWexlSlotPlayhead, 0.3f);
  const auto pad = [&](int k) { return mid(rig.state.drawn.pads[static_cast<size_t>(k)]); };
  rig.frame();
  // Hover a band and a pad once, so their texts have their room.
  rig.frame(pad(3).x, pad(3).y);
  rig.frame(mid(rig.state.drawn.bands[2]).x, mid(rig.state.drawn.bands[2]).y);
  for (int pass = 0; pass < 2; ++pass) {
    AllocCounts counts;
    rig.frames.frame_over(rig.store, mid(rig.state.drawn.bands[2]).x, mid(rig.state.drawn.bands[2]).y, false,
                          [&](PanelContext& ctx) {
                            PanelContext c{ctx.store, ctx.services, rig.tap, ctx.time, ctx.fonts, ctx.probe};
                            const DeviceSnapshot s = rig.store.snapshot();
                            rig.tap->set_slot(kWexlSlotLevels + 4, 0.5f);
                            alloc_counter_reset();
                            {
                              ScopedAllocCounting counting;
                              wexl_panel(c, ImVec2(0, 0), ImVec2(1280, 778), s, rig.state);
                            }
                            counts = alloc_counter_totals();
                          });
    if (pass == 1) {
      EXPECT_EQ(counts.allocations, 0u) << counts.bytes << " bytes";
    }
  }
  EXPECT_EQ(rig.state.drawn.face, WexlDrawn::Face::Waveform);
  EXPECT_EQ(rig.state.drawn.pads.size(), 16u);
}

}  // namespace
}  // namespace vq::test
