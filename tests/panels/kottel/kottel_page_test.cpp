// The Kottel page's pieces without a window: value texts and knob mappings of the pad rows, the click
// velocity, the waveform view's envelope and window, the browser's filter, and the pad grid's banks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/catalog.h"
#include "panels/kottel/kottel_panel.h"
#include "panels/kottel/kottel_style.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

// Most of these checks call the page's free functions with literal inputs and compare the answers
// with numbers worked out by hand; no frame is drawn for them. The browser's search and the pad
// grid do need frames: there a KottelPanelState is filled by hand, drawn through ToolkitFrames,
// and read back for what the draw recorded in kit_rows, titles and pad_cell_notes. Those records
// are reset before each draw, so a check sees one frame alone. Small builders supply the pad
// settings, kit listings, parameter store and manifests.
struct TextCase {
  size_t row;
  double value;
  const char* text;
};

TEST(KottelValues, PadValueTexts) {
  // Three kinds of edge meet here. Some values read as words, such as a decay of 10000 as "full"
  // or a choke of -1 as "kit". Values that round to zero lose their sign: 0.04 dB is "0.0 dB", not
  // "+0.0 dB", and 0.02 st is "0 st". Units change with size, so 250 stays in ms while 1500
  // becomes "1.50 s".
  const TextCase cases[] = {
      {kPadPan, 0.0, "C"},
      {kPadPan, -0.35, "L35"},
      {kPadPan, 1.0, "R100"},
      {kPadDecayMs, 10000, "full"},
      {kPadDecayMs, 250, "250 ms"},
      {kPadDecayMs, 1500, "1.50 s"},
      {kPadLowpassHz, 20000, "off"},
      {kPadHighpassHz, 20, "off"},
      {kPadChoke, -1, "kit"},
      {kPadChoke, 0, "none"},
      {kPadChoke, 3, "3"},
      {kPadCompRatio, 1, "off"},
      {kPadCompRatio, 4, "4.0:1"},
      {kPadLevelDb, 0.04, "0.0 dB"},
      {kPadLevelDb, -3, "-3.0 dB"},
      {kPadLevelDb, 3, "+3.0 dB"},
      {kPadTuneSt, 0.02, "0 st"},
      {kPadTuneSt, 7, "+7 st"},
      {kPadTuneSt, -2.5, "-2.5 st"},
      {kPadCents, -12, "-12 ct"},
      {kPadEqMid1Q, 1.44, "Q 1.4"},
      {kPadSatType, 2, "tube"},
      {kPadStartMs, 12.34, "12.3 ms"},
      {kPadDrive, 0.35, "35 %"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(pad_value_text(c.row, c.value), c.text) << c.row << " " << c.value;
}

TEST(KottelValues, PadRowMappingsFollowTheirLaws) {
  // Half way along a square law is 0.5 * 0.5 = 0.25 of the range, so with a range from 0 the 125
  // ms here is a quarter of 500 ms.
  EXPECT_NEAR(pad_row_normalize(kPadStartMs, 125.0), 0.5, 1e-12) << "square law";
  // 316.2278 is the square root of 10 * 10000, the middle of a logarithmic range between those
  // ends.
  EXPECT_NEAR(pad_row_normalize(kPadDecayMs, 316.2278), 0.5, 1e-6) << "logarithmic";
  // (0 - -48) / (12 - -48) = 48 / 60 = 0.8.
  EXPECT_NEAR(pad_row_normalize(kPadLevelDb, 0.0), 0.8, 1e-12) << "linear over -48..12";
  EXPECT_EQ(pad_row_normalize(kPadLevelDb, 99.0), 1.0) << "clamped first";
  // Each row must survive the round trip, also those whose texts are words or whole numbers, such
  // as kPadSatType. Rounding to whole steps inside pad_row_denormalize would break this at 0.3 and
  // 0.77, so rounding has to happen elsewhere.
  for (size_t row = 0; row < kPadControls; ++row) {
    for (double t : {0.0, 0.3, 0.77, 1.0})
      EXPECT_NEAR(pad_row_normalize(row, pad_row_denormalize(row, t)), t, 1e-9) << row;
  }
  // The maxima that mean "off" hold the arc at the range end; the gains at 0.
  EXPECT_EQ(pad_row_origin(kPadDecayMs), 1.0);
  EXPECT_EQ(pad_row_origin(kPadLowpassHz), 1.0);
  // The origin is a position on the same 0 to 1 scale as pad_row_normalize, not a value in
  // decibels: 0.0 is the low end of the range, and the 0.5 below is where 0 dB falls in a range
  // symmetric about it.
  EXPECT_EQ(pad_row_origin(kPadCompThresholdDb), 0.0);
  EXPECT_NEAR(pad_row_origin(kPadEqLowDb), 0.5, 1e-12);
}

TEST(KottelValues, NoteNamesAndClickVelocity) {
  // The octave is the note divided by 12, less one: 36 / 12 - 1 = 2, and 127 = 10 * 12 + 7 gives G
  // in octave 9.
  EXPECT_EQ(kottel_note_name(0), "C-1");
  EXPECT_EQ(kottel_note_name(36), "C2");
  EXPECT_EQ(kottel_note_name(127), "G9");
  // The click's place runs between the two edges given after it, 127 at the first and 40 at the
  // second. Half way is 40 + 87 / 2 = 83.5, which comes out as 84.
  EXPECT_EQ(kottel_click_velocity(100.0f, 0.0f, 100.0f), 40);
  EXPECT_EQ(kottel_click_velocity(0.0f, 0.0f, 100.0f), 127);
  EXPECT_EQ(kottel_click_velocity(50.0f, 0.0f, 100.0f), 84);
  EXPECT_EQ(kottel_click_velocity(-30.0f, 0.0f, 100.0f), 127) << "clamped";
}

// Starts from the defaults and overwrites only the rows given, so an empty list means the defaults
// themselves.
PadSettings settings(std::initializer_list<std::pair<size_t, double>> values) {
  PadSettings s = pad_settings_defaults();
  for (auto [row, v] : values) s[row] = v;
  return s;
}

TEST(KottelWaveform, ViewCoversWhatSounds) {
  // A 2 s hit of 1000 pairs.
  const KottelView full = kottel_waveform_view(settings({}), 1000, 2.0);
  // 1000 pairs over 2 s make each pair 2 ms long; the counts below rest on that.
  EXPECT_EQ(full.shown_pairs, 1000u);
  EXPECT_NEAR(full.sounding_ms, 2000.0, 1e-9);
  EXPECT_EQ(kottel_envelope_gain(full.envelope, 0.9f), 1.0f) << "no decay: flat after the attack";

  const KottelView short_decay = kottel_waveform_view(settings({{kPadDecayMs, 100}}), 1000, 2.0);
  // A 100 ms decay sounds until 0.115 s, 1.15 times the decay. That is 57.5 pairs, shown as 58,
  // and the visible length follows the whole pairs: 58 * 2 ms = 0.116 s.
  EXPECT_NEAR(short_decay.sounding_end, 0.115, 1e-12);
  EXPECT_EQ(short_decay.shown_pairs, 58u);
  EXPECT_NEAR(short_decay.envelope.visible, 0.116, 1e-6);

  const KottelView tiny = kottel_waveform_view(settings({{kPadDecayMs, 10}}), 1000, 2.0);
  // 0.0115 s would be under 6 pairs, so the lower limit of 50 decides the view instead.
  EXPECT_NEAR(tiny.sounding_end, 0.0115, 1e-12);
  EXPECT_EQ(tiny.shown_pairs, 50u) << "still 5 % of the sample";

  const KottelView octave = kottel_waveform_view(settings({{kPadTuneSt, 12}}), 1000, 2.0);
  EXPECT_NEAR(octave.sounding_ms, 1000.0, 1e-9) << "twice the speed, half the time";

  // The start at 300 ms lies past the end of a 200 ms sample. Nothing is left to sound, and the
  // envelope's start stops at 1.0 instead of 300 / 200 = 1.5.
  const KottelView late = kottel_waveform_view(settings({{kPadStartMs, 300}}), 100, 0.2);
  EXPECT_EQ(late.envelope.start, 1.0f);
  EXPECT_EQ(late.sounding_ms, 0.0);
}

// Ticks lie inside the view: a hit of exactly 600 ms has five 100 ms ticks, not a sixth label drawn
// past the view's edge (its length arrives as a float a hair over 0.6 s).
TEST(KottelWaveform, TheRulerPutsNoTickOnTheViewsEnd) {
  // The tick at zero is not counted: 0.65 has those at 0.1 to 0.6, six in all. A tick within float
  // error of the end is dropped, yet 0.0501 keeps its fifth at 0.05, so the tolerance must stay
  // below 0.1 ms there.
  const struct {
    double visible;
    double step;
    int ticks;
  } cases[] = {
      {static_cast<float>(0.6), 0.1, 5},
      {0.65, 0.1, 6},
      {static_cast<float>(0.05), 0.01, 4},
      {0.0501, 0.01, 5},
      {2.0, 0.25, 7},
      {60.0, 5.0, 11},
  };
  for (const auto& c : cases) {
    const KottelRuler r = kottel_waveform_ruler(c.visible);
    EXPECT_DOUBLE_EQ(r.step, c.step) << c.visible;
    EXPECT_EQ(r.ticks, c.ticks) << c.visible;
  }
}

TEST(KottelWaveform, EnvelopeRampsHoldsAndFallsSixtyDecibelsPerDecay) {
  // The phases follow one another: silence to 0.1, attack to 0.2, hold to 0.3, then the decay,
  // which reaches -60 dB, a gain of 0.001, at 0.3 + 0.5 = 0.8.
  KottelEnvelope e;
  e.start = 0.1f;
  e.visible = 1.0f;
  e.ratio = 1.0f;
  e.attack = 0.1f;
  e.hold = 0.1f;
  e.decay = 0.5f;
  EXPECT_EQ(kottel_envelope_gain(e, 0.05f), 0.0f) << "before the start";
  EXPECT_NEAR(kottel_envelope_gain(e, 0.15f), 0.5f, 1e-5f) << "half way up the attack";
  EXPECT_NEAR(kottel_envelope_gain(e, 0.25f), 1.0f, 1e-6f) << "holding";
  EXPECT_NEAR(kottel_envelope_gain(e, 0.8f), 0.001f, 1e-5f) << "-60 dB one decay after the hold";
}

// Goes through kit_listing_read, so the filter sees records as a reply would make them. The id
// carries a prefix the name lacks, which lets a search for "id-garage" show that ids are left out.
KitListing kit(const char* name, const char* category, std::vector<std::string> tags, const char* about,
               bool user = false) {
  return kit_listing_read(Json{{"id", std::string("id-") + name},
                               {"name", name},
                               {"category", category},
                               {"tags", tags},
                               {"about", about},
                               {"user", user}});
}

TEST(KottelBrowser, FilterMatchesEveryWordInNameCategoryTagsAndAbout) {
  const KitListing a = kit("Garage Rock", "Acoustic", {"live", "roomy"}, "A loud kit");
  const KitListing b = kit("Mine", "user", {}, "Saved here", true);
  // Words may come in either order, in capitals and with spare spaces, and each may match in a
  // different field: "room" inside the tag "roomy", "garage" in the name.
  EXPECT_TRUE(kottel_kit_passes(a, 0, "  ROOM   garage "));
  EXPECT_TRUE(kottel_kit_passes(a, 1, "loud"));
  EXPECT_FALSE(kottel_kit_passes(a, 2, ""));
  EXPECT_FALSE(kottel_kit_passes(a, 0, "id-garage")) << "the id is not searched";
  // One word without a match is enough to drop the kit.
  EXPECT_FALSE(kottel_kit_passes(a, 0, "garage jazz"));
  EXPECT_TRUE(kottel_kit_passes(b, 6, "")) << "Yours: the user's kits";
  EXPECT_FALSE(kottel_kit_passes(a, 6, ""));
  EXPECT_FALSE(kottel_kit_passes(kit_listing_read(Json("not an object")), 6, ""));
}

// The kits reply as the browser reads it: values of another type read as absent, the install entries
// found by pack id.
TEST(KottelBrowser, KitsReplyReadsIntoItsRecords) {
  const KitsReply r = kits_reply_read(Json::parse(R"({
    "installed": [{"id": "a", "name": "A", "tags": ["x", 3, "y"], "pads": 12, "user": true, "disk_mb": 4.5,
                   "path": "/k/a"},
                  {"id": 7, "name": "B", "pads": -1, "user": "yes"}],
    "downloadable": [{"id": "p", "download_mb": 20, "license": "CC0", "credit": "someone"}],
    "installing": [{"id": "p", "stage": "failed", "error": "the pack did not download", "bytes": 10,
                    "total": 40}, {"id": "q", "stage": "downloading", "bytes": 1, "total": 2},
                   {"id": "r", "stage": "damaged", "error": "the kit.json in /k/r cannot be read"}]})"));
  ASSERT_EQ(r.installed.size(), 2u);
  // An entry of the wrong type is dropped by itself; the tags around it stay.
  EXPECT_EQ(r.installed[0].tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.installed[0].pads, std::optional<uint64_t>(12));
  EXPECT_TRUE(r.installed[0].user);
  EXPECT_EQ(r.installed[0].disk_mb, 4.5);
  EXPECT_EQ(r.installed[0].path, "/k/a");
  // A numeric id reads as empty, not as "7", and the listing is still kept.
  EXPECT_EQ(r.installed[1].id, "");
  EXPECT_EQ(r.installed[1].pads, std::nullopt) << "a negative count is no count";
  EXPECT_FALSE(r.installed[1].user);
  ASSERT_EQ(r.downloadable.size(), 1u);
  EXPECT_EQ(r.downloadable[0].download_mb, 20.0);
  EXPECT_EQ(r.downloadable[0].license, "CC0");
  const PackProgress* p = r.install("p");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->failed());
  EXPECT_EQ(p->error, "the pack did not download");
  EXPECT_EQ(p->total, 40.0);
  ASSERT_NE(r.install("q"), nullptr);
  EXPECT_FALSE(r.install("q")->failed());
  ASSERT_NE(r.install("r"), nullptr);
  EXPECT_TRUE(r.install("r")->failed()) << "a damaged folder has nothing on its way: no polling, no wait";
  // "a" is an installed kit, but install() looks only among the packs under "installing".
  EXPECT_EQ(r.install("a"), nullptr);
  EXPECT_TRUE(kits_reply_read(Json::array()).installed.empty());
  EXPECT_EQ(kit_saved_name(Json{{"saved", "My Kit"}}), "My Kit");
  EXPECT_EQ(kit_saved_name(Json("My Kit")), "");
}

// Names, ranges and defaults come from the catalog's own row, so the store follows the catalog
// when a parameter changes.
FakeStore kottel_store() {
  std::vector<FakeStore::Param> params;
  for (const ParamSpec& r : builtin_spec("kottel")->params)
    params.push_back({std::string(r.name), r.min, r.max, r.def});
  return FakeStore("kottel", std::move(params));
}

// Notes run upwards from 36, one per pad, and each pad has a single layer over the velocities 1 to
// 127. MIDI notes end at 127, so 92 pads is the most that fits.
std::shared_ptr<const Manifest> kit_of(int pads) {
  auto m = std::make_shared<Manifest>();
  for (int i = 0; i < pads; ++i) {
    PadDef d;
    d.note = static_cast<uint8_t>(36 + i);
    d.name = "Pad " + std::to_string(i);
    d.layers.push_back(LayerDef{1, 127, {RrDef{}}});
    m->pads.push_back(d);
  }
  return m;
}

// The search's clear button shows every kit on the frame of its click: the list was filtered by a word
// of NULs there and said "No kits here yet" for a frame.
TEST(KottelBrowser, ClearingTheSearchShowsEveryKitAtOnce) {
  FakeStore store("kottel", {});
  ToolkitFrames tk;
  // GetIO works on the current context, so the frames' context has to be made current before the
  // display size is set. The display must cover the browser's rectangle, which reaches to 1000 by
  // 700.
  ImGui::SetCurrentContext(tk.imgui);
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  KottelPanelState s;
  s.pad_glow.assign(128, 0.0f);
  s.pad_gr.assign(128, 0.0f);
  s.audition_time.assign(128, -10.0);
  KitsReply reply;
  for (const char* name : {"Acoustic Studio", "Electro Box", "Lofi Tape"}) {
    KitListing k;
    k.id = k.name = name;
    k.category = "acoustic";
    k.path = std::string("/tmp/") + name;
    k.pads = 8;
    reply.installed.push_back(k);
  }
  s.kits_reply = reply;
  s.kits_busy = false;
  const ImVec2 min(20, 20), max(1000, 700);
  std::snprintf(s.kit_search.data(), s.kit_search.size(), "studio");
  using namespace kottel_style::browser;
  // The centre of the clear button, worked out from the browser's own style constants, so the
  // pointer stays on it when they change.
  const float x = (max.x - kClearLeft + max.x - kClearRight) * 0.5f,
              y = min.y + (kRowTop + kRowBottom) * 0.5f;
  const auto frame = [&](bool down) {
    tk.frame_over(store, x, y, down, [&](PanelContext& ctx) {
      s.titles.clear();
      s.kit_rows.clear();
      kottel_kit_browser(ctx, s, min, max, "");
    });
    return s.kit_rows.size();
  };
  // Hover, press, release: the filter still holds while the button is down, and only "Acoustic
  // Studio" contains the word.
  EXPECT_EQ(frame(false), 1u);
  EXPECT_EQ(frame(true), 1u);
  EXPECT_EQ(frame(false), 3u);  // the click's own frame
  EXPECT_EQ(s.kit_search[0], '\0');
}

TEST(KottelGrid, BanksHoldSixteenPadsFromTheBottomLeft) {
  FakeStore store = kottel_store();
  ToolkitFrames tk;
  KottelPanelState s;
  s.pad_glow.assign(128, 0.0f);
  s.pad_gr.assign(128, 0.0f);
  s.audition_time.assign(128, -10.0);
  // Sixteen pads fill the first bank, which leaves the seventeenth alone in the second. pad_bank
  // counts from 0, so 1 is bank B.
  s.kit_manifest = kit_of(17);
  s.pad_bank = 1;
  const auto frame = [&] {
    tk.frame_over(store, -1, -1, false, [&](PanelContext& ctx) {
      s.titles.clear();
      // Slots the grid does not fill keep -1, which is how an empty cell is told from a pad.
      s.pad_cell_notes.fill(-1);
      kottel_pad_grid(ctx, s, ImVec2(0, 0), ImVec2(400, 300), s.kit_manifest->pads, 36);
    });
  };
  frame();
  EXPECT_EQ(s.titles.front(), "PADS  \xC2\xB7  17");
  EXPECT_EQ(s.pad_cell_notes[0], 36 + 16) << "bank B: the 17th pad alone, bottom left";
  for (int slot = 1; slot < 16; ++slot) EXPECT_EQ(s.pad_cell_notes[slot], -1);
  // Screen y grows downwards, so the larger y is the lower cell.
  EXPECT_GT(s.pad_cells[0].min.y, s.pad_cells[12].min.y) << "slot 0 sits below slot 12";

  // A smaller kit brings back bank A.
  s.kit_manifest = kit_of(4);
  frame();
  // Four pads make one bank, so the stored bank 1 no longer exists and drawing the grid sets it
  // back to 0. Notes 36 to 39 then take slots 0 to 3.
  EXPECT_EQ(s.pad_bank, 0u);
  EXPECT_EQ(s.pad_cell_notes[3], 39);
  EXPECT_EQ(s.pad_cell_notes[4], -1);
}

}  // namespace
}  // namespace vq::test
