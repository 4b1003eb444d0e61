// The gear pictures: every built-in file decodes at the size the stage is laid out for, lossy, with
// alpha where the gear stands on the stage; textures are made once per GPU context and missing
// pictures are remembered; the cover fit and the two painters.
#include "panels/gravik/rigview/gear_art.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/gravik/rig.h"
#include "panels/gravik/gravik_panel.h"
#include "tests/panels/fake_store.h"
#include "tests/panels/toolkit_frames.h"

namespace vq::test {
namespace {

// What one built-in picture must look like once decoded: its size in pixels and whether it carries
// an alpha channel. The id is a view of a string literal, so the table below can be constexpr.
struct Expected {
  std::string_view id;
  int width, height;
  bool alpha;
};
// Rows are matched with gear_pictures() by index, not looked up by id, so a new picture has to go
// in at its sorted place in both tables.
constexpr Expected kExpected[] = {
    {"amp_bass_clean", 720, 318, true}, {"amp_bass_driven", 720, 331, true},
    {"amp_bass_grit", 701, 400, true},  {"amp_cap", 720, 247, true},
    {"amp_clean", 720, 264, true},      {"amp_crunch", 720, 313, true},
    {"amp_edge", 720, 315, true},       {"amp_fuzzamp", 720, 384, true},
    {"amp_high_gain", 720, 350, true},  {"cab_b410", 429, 560, true},
    {"cab_b810", 322, 560, true},       {"cab_c112", 560, 542, true},
    {"cab_c212", 560, 358, true},       {"cab_c412", 560, 550, true},
    {"cab_ccap", 560, 338, true},       {"knob_black", 160, 160, true},
    {"knob_chrome", 160, 160, true},    {"pedal_chorus", 197, 380, true},
    {"pedal_comp", 211, 380, true},     {"pedal_drive", 202, 380, true},
    {"pedal_flanger", 201, 380, true},  {"pedal_fuzz", 202, 380, true},
    {"pedal_gate", 195, 380, true},     {"pedal_phaser", 188, 380, true},
    {"pedal_trem", 198, 380, true},     {"rack_delay", 640, 70, true},
    {"rack_eq", 640, 77, true},         {"rack_reverb", 640, 95, true},
    {"stage", 1600, 678, false},        {"tex_alu", 800, 446, false},
    {"tex_tolex", 800, 446, false},
};

// The WebP calls take unsigned bytes while the table hands out character views; this reinterprets
// the pointer without a copy, so it is valid as long as the viewed bytes are.
const uint8_t* data_of(std::string_view b) { return reinterpret_cast<const uint8_t*>(b.data()); }

TEST(GearArt, TheTableHoldsTheThirtyOnePicturesSortedById) {
  const auto rows = gear_pictures();
  // The sizes must agree before the loop runs, because it indexes kExpected with the row number of
  // the other table.
  ASSERT_EQ(rows.size(), std::size(kExpected));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, kExpected[i].id);
  // Checked apart from kExpected, so that a row put in the same wrong place in both tables still
  // fails.
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [](const GearPicture& a, const GearPicture& b) { return a.id < b.id; }));
}

TEST(GearArt, EveryPictureDecodesLossyAtItsSizeWithAlphaWhereTheGearStands) {
  for (size_t i = 0; i < gear_pictures().size(); ++i) {
    const GearPicture& row = gear_pictures()[i];
    const Expected& want = kExpected[i];
    // Adds the picture's id to each failure inside the loop, which would otherwise show no more
    // than an index.
    SCOPED_TRACE(std::string(row.id));
    const std::string_view bytes = row.bytes();
    WebPBitstreamFeatures f{};
    // Reads the format and the alpha flag from the header, before any pixels are decoded.
    ASSERT_EQ(WebPGetFeatures(data_of(bytes), bytes.size(), &f), VP8_STATUS_OK);
    EXPECT_EQ(f.format, 1) << "lossy";
    EXPECT_EQ(f.has_alpha != 0, want.alpha);
    int w = 0, h = 0;
    // The decoder allocates the buffer, four bytes per pixel with no padding between rows, which
    // is why a pixel is found at (y * w + x) * 4. It has to be given back with WebPFree.
    uint8_t* px = WebPDecodeRGBA(data_of(bytes), bytes.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, want.width);
    EXPECT_EQ(h, want.height);
    // Gear is cut out: its corner is clear and its middle solid. Backdrops are solid everywhere.
    const auto alpha = [&](int x, int y) { return px[(static_cast<size_t>(y) * w + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), want.alpha ? 0 : 255);
    EXPECT_EQ(alpha(w / 2, h / 2), 255);
    // Not a flat fill (which decodes to one or two colours).
    std::vector<uint32_t> colours;
    // Every seventh pixel in both directions is enough of a sample: a 160 x 160 knob still gives
    // up to 23 * 23 = 529 of them.
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 7) {
        const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
        // Clear and half-clear pixels are left out, so that colours hidden in the cut-out or along
        // its edge cannot raise the count. The three channels are packed into one integer to
        // compare them as a unit.
        if (p[3] == 255) colours.push_back(p[0] | (p[1] << 8) | (p[2] << 16));
      }
    // std::unique removes equal neighbours and nothing else, so the colours are sorted first; the
    // distance to its new end is then the number of distinct ones.
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 16);
    WebPFree(px);
  }
}

// Counts uploads as the editor window's texture host would make them, keeping what it was given.
struct CountingHost final : TextureHost {
  // Size and corner alpha are noted before the refusal is decided, so sizes counts attempts and
  // uploads counts successes. Accepted pictures get the handles 101, 102 and so on, which stay
  // distinct across contexts because the counter is not reset; 0 tells the caller that there is no
  // texture.
  uint64_t upload_rgba(uint32_t w, uint32_t h, const uint8_t* px) override {
    sizes.emplace_back(w, h);
    // The fourth byte is the alpha of the top left pixel, which is 0 for cut-out gear and 255 for
    // a backdrop.
    corner_alpha.push_back(px[3]);
    return refuse ? 0 : 100 + ++uploads;
  }
  // Stands for the identity of the GPU context: a test changes gen to act as if the window had got
  // a new one.
  uint64_t generation() const override { return gen; }
  uint64_t uploads = 0;
  uint64_t gen = 1;
  bool refuse = false;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  std::vector<uint8_t> corner_alpha;
};

TEST(GearArt, APictureIsUploadedOncePerContextInStraightAlpha) {
  GearArt art;
  CountingHost host;
  std::optional<GearTexture> first;
  for (int frame = 0; frame < 30; ++frame) {
    const auto t = art.texture(&host, "pedal_fuzz");
    ASSERT_TRUE(t);
    if (!first) first = t;
    // The same handle in every frame shows that the cached texture is returned, not a fresh
    // upload.
    EXPECT_EQ(t->texture, first->texture);
    ASSERT_TRUE(art.texture(&host, "stage"));
  }
  EXPECT_EQ(host.uploads, 2u);
  EXPECT_EQ(first->width, 202u);
  EXPECT_EQ(first->height, 380u);
  ASSERT_EQ(host.sizes.size(), 2u);
  // The second upload is the stage, since the pedal is asked for first in each frame.
  EXPECT_EQ(host.sizes[1], (std::pair<uint32_t, uint32_t>{1600, 678}));
  EXPECT_EQ(host.corner_alpha[0], 0) << "the pedal's corner is clear";
  // One search for each of the two ids; the other 58 calls are answered from the cache.
  EXPECT_EQ(art.table_searches(), 2u);

  host.gen = 2;  // the window got a new context: uploaded again, once
  // The pedal alone is asked for again, so the count rises from 2 to 3: a new context does not by
  // itself bring back the stage.
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(art.texture(&host, "pedal_fuzz"));
  EXPECT_EQ(host.uploads, 3u);
  // Holds even though the picture is cached with a texture from the calls before.
  EXPECT_FALSE(art.texture(nullptr, "pedal_fuzz")) << "no window, nothing to draw with";
}

TEST(GearArt, MissingPicturesAndRefusedUploadsAreRemembered) {
  GearArt art;
  CountingHost host;
  EXPECT_FALSE(art.texture(&host, "pedal_wah"));
  EXPECT_FALSE(art.texture(&host, "pedal_wah"));
  // A missing picture counts as square, and the answer comes from the entry the texture calls left
  // behind: three calls, one search.
  EXPECT_EQ(art.aspect("pedal_wah"), 1.0f);
  EXPECT_EQ(art.table_searches(), 1u) << "the second ask finds the entry that holds no picture";
  EXPECT_EQ(host.uploads, 0u);

  host.refuse = true;  // a side past the GPU's largest, say
  EXPECT_FALSE(art.texture(&host, "stage"));
  EXPECT_FALSE(art.texture(&host, "stage"));
  // Attempts are counted here because a refused upload does not raise uploads, so a retry would go
  // unseen there.
  EXPECT_EQ(host.sizes.size(), 1u) << "a refusal is not retried in the same context";
}

// No host is passed at all, so a layout can ask for proportions before there is anything to upload
// to.
TEST(GearArt, ProportionsComeFromTheHeaderWithoutAWindow) {
  GearArt art;
  EXPECT_FLOAT_EQ(art.aspect("pedal_comp"), 211.0f / 380.0f);
  EXPECT_FLOAT_EQ(art.aspect("rack_delay"), 640.0f / 70.0f);
  // A true 1, from 160 x 160, and so the same value a missing picture gives; the next line gets
  // its 1 because the capital letter matches no id.
  EXPECT_FLOAT_EQ(art.aspect("knob_chrome"), 1.0f);
  EXPECT_FLOAT_EQ(art.aspect("Pedal_comp"), 1.0f) << "ids match byte for byte";
}

TEST(GearArt, CoverFitCutsTheOverflowEquallyOnBothSides) {
  // A picture's width over height and the size of the rectangle to fill, then the part of the
  // picture expected to show, in texture coordinates from 0 to 1.
  struct Case {
    float aspect, w, h;
    float u0, v0, u1, v1;
  };
  // In the first row the picture is twice as wide as the square, so half its width shows and a
  // quarter is cut from each side. In the last, height 0 becomes 1 and the rectangle is 10:1, so a
  // square picture shows a tenth of its height, from 0.45 to 0.55.
  const Case cases[] = {
      {2.0f, 100, 100, 0.25f, 0.0f, 0.75f, 1.0f},  // wide picture in a square: sides cut
      {0.5f, 100, 100, 0.0f, 0.25f, 1.0f, 0.75f},  // tall picture: top and bottom cut
      {1600.0f / 678.0f, 800, 339, 0, 0, 1, 1},    // the same proportions: nothing cut
      {1.0f, 10, 0, 0.0f, 0.45f, 1.0f, 0.55f},     // height 0 is taken as 1
  };
  for (const Case& c : cases) {
    const CoverUv uv = gear_cover_uv(c.aspect, c.w, c.h);
    EXPECT_NEAR(uv.uv0.x, c.u0, 1e-4f) << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_NEAR(uv.uv0.y, c.v0, 1e-4f) << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_NEAR(uv.uv1.x, c.u1, 1e-4f) << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_NEAR(uv.uv1.y, c.v1, 1e-4f) << c.aspect << " " << c.w << "x" << c.h;
  }
}

// What one frame's panel drew: the textures its commands use and whether a vertex has a colour.
struct Drawn {
  // One entry per draw command that uses something other than the font atlas, so the same texture
  // can be listed more than once.
  std::vector<ImTextureID> textures;
  std::vector<ImVec2> uvs;
  bool has_colour(uint32_t c) const { return std::find(colours.begin(), colours.end(), c) != colours.end(); }
  std::vector<uint32_t> colours;
};

// One frame of a new toolkit context (a new window) that paints the picture.
Drawn draw_frame(TextureHost* host, std::string_view id, bool cover) {
  // These frames own the toolkit context and go away on return, so the draw data is copied into
  // the result while they are alive. A new context per call also means an empty picture cache.
  ToolkitFrames frames;
  FakeStore store("gravik", {});
  frames.frame_over(store, -100, -100, false, [&](PanelContext&) {
    Painter p(ImGui::GetWindowDrawList());
    if (cover)
      draw_gear_art_cover(p, host, id, ImVec2(10, 10), ImVec2(110, 60), rgb_word(150, 150, 150));
    else
      draw_gear_art(p, host, id, ImVec2(10, 10), ImVec2(110, 60));
  });
  Drawn d;
  // Plain shapes and text are drawn with the font atlas, so leaving its texture out keeps the
  // pictures.
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i) {
    const ImDrawList* l = ImGui::GetDrawData()->CmdLists[i];
    for (const ImDrawCmd& c : l->CmdBuffer)
      if (c.ElemCount > 0 && c.TextureId != font) d.textures.push_back(c.TextureId);
    // Takes the vertices of the whole frame, not just the picture's, so callers search for a value
    // and do not rely on positions.
    for (const ImDrawVert& v : l->VtxBuffer) {
      d.colours.push_back(v.col);
      d.uvs.push_back(v.uv);
    }
  }
  return d;
}

TEST(GearArt, PaintersDrawTheTextureOrThePlaceholder) {
  CountingHost host;
  const Drawn shown = draw_frame(&host, "amp_crunch", false);
  ASSERT_EQ(shown.textures.size(), 1u);
  // The first handle the counting host gives out is 100 + 1.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(shown.textures[0]), 101u);
  EXPECT_FALSE(shown.has_colour(kGearPlaceholder));

  const Drawn missing = draw_frame(&host, "amp_nope", false);
  EXPECT_TRUE(missing.textures.empty());
  EXPECT_TRUE(missing.has_colour(kGearPlaceholder));
  // The picture exists, but without a host there is no texture, and the painter falls back to the
  // same placeholder as for an unknown id.
  const Drawn no_window = draw_frame(nullptr, "amp_crunch", false);
  EXPECT_TRUE(no_window.has_colour(kGearPlaceholder));

  // Cover: 2:1 rectangle over the 1600 x 678 stage cuts its sides; the tint reaches the vertices.
  const Drawn cover = draw_frame(&host, "stage", true);
  ASSERT_EQ(cover.textures.size(), 1u);
  EXPECT_TRUE(cover.has_colour(rgb_word(150, 150, 150)));
  // The stage is about 2.36 wide for 1 high, so a 2:1 rectangle shows 2 / 2.36 = 0.847 of its
  // width and the cut on each side is about 0.076.
  const float cut = 0.5f - (2.0f / (1600.0f / 678.0f)) * 0.5f;
  // Looks for the top left corner of the picture, at the cut and with v at 0 because nothing is
  // taken from the height.
  EXPECT_TRUE(std::any_of(cover.uvs.begin(), cover.uvs.end(),
                          [&](ImVec2 uv) { return std::fabs(uv.x - cut) < 1e-4f && uv.y == 0.0f; }));
  const Drawn cover_missing = draw_frame(&host, "amp_nope", true);
  EXPECT_TRUE(cover_missing.textures.empty());
  EXPECT_FALSE(cover_missing.has_colour(kGearPlaceholder)) << "a missing backdrop paints nothing";
}

TEST(GearArt, EachWindowKeepsItsOwnCacheAndLetsGoOfItWithTheContext) {
  CountingHost host;
  FakeStore store("gravik", {});
  // All windows paint through the one host, so its upload count adds up over them and each window
  // with its own cache raises it by one.
  const auto paint = [&](ToolkitFrames& frames) {
    frames.frame_over(store, -100, -100, false, [&](PanelContext&) {
      Painter p(ImGui::GetWindowDrawList());
      // Two views of one window draw the same picture: one search, one upload.
      draw_gear_art(p, &host, "knob_chrome", ImVec2(0, 0), ImVec2(40, 40));
      draw_gear_art(p, &host, "knob_chrome", ImVec2(50, 0), ImVec2(90, 40));
      // Asking for proportions goes through the same cache and adds a second id to it, but needs
      // no upload.
      EXPECT_FLOAT_EQ(gear_art_aspect("cab_b810"), 322.0f / 560.0f);
    });
  };
  {
    ToolkitFrames first;
    paint(first);
    // The second frame finds everything in the cache, so the upload count stays at 1.
    paint(first);
    EXPECT_EQ(host.uploads, 1u);
    // gear_art_cache() is not told which window is meant and answers for the current ImGui
    // context, so the right one is set before reading its counter.
    ImGui::SetCurrentContext(first.imgui);
    EXPECT_EQ(gear_art_cache().table_searches(), 2u);
    // The first window is still alive here, so a cache shared between the two would leave the
    // count at 1.
    ToolkitFrames second;  // another window at the same time
    paint(second);
    EXPECT_EQ(host.uploads, 2u);
  }
  ToolkitFrames third;  // may reuse a freed context's address: it starts empty all the same
  paint(third);
  EXPECT_EQ(host.uploads, 3u);
  ImGui::SetCurrentContext(third.imgui);
  // Two searches again, for the knob and the cabinet, show that nothing was carried over from the
  // windows that are gone.
  EXPECT_EQ(gear_art_cache().table_searches(), 2u);
}

// Which picture and caption stand for the amp and the cabinet of a rig, and for each slot kind.
TEST(GearChoice, AmpAndCabinetPicturesFollowTheRig) {
  // The first fields describe the rig and the later ones the expected answers. The rows also fix
  // which input wins: a report, a learned amp or a capture replaces the voicing's own head, and a
  // chain cabinet with a known name replaces the stock one.
  struct Case {
    const char* what;
    uint8_t instrument;
    std::string_view voicing;
    std::optional<std::string> cab;  // the chain's cabinet name
    bool report, learned, capture, cab_after;
    std::string_view amp_title, amp_art;
    bool captured;
    std::string_view cab_key, cab_title, cab_picture_id;
  };
  // clang-format off
  const Case cases[] = {
      // what, instrument, voicing, chain cabinet, report, learned, capture, cabinet after it,
      //   amp title, amp picture, captured, cabinet key, cabinet title, cabinet picture
      {"bass grit", 1, "grit", {}, false, false, false, false,
       "Iron", "amp_bass_grit", false, "own", "Stock cabinet", "cab_b810"},
      {"bass grit with a report", 1, "grit", {}, true, false, false, false,
       "Captured amp", "amp_cap", true, "own", "Captured cabinet", "cab_ccap"},
      {"learned amp", 0, "crunch", {}, false, true, false, false,
       "Captured amp", "amp_cap", true, "own", "Captured cabinet", "cab_ccap"},
      {"guitar edge", 0, "edge", {}, false, false, false, false,
       "Honey", "amp_edge", false, "own", "Stock cabinet", "cab_c112"},
      {"bass clean", 1, "clean", {}, false, false, false, false,
       "Deep Blue", "amp_bass_clean", false, "own", "Stock cabinet", "cab_b410"},
      {"a chain cabinet by another name", 0, "crunch", std::string("c412"), false, false, false, false,
       "Brit", "amp_crunch", false, "4x12_closed", "4x12 Closed back", "cab_c412"},
      {"an unknown chain cabinet falls through", 0, "fuzz", std::string("3x15"), false, false, false, false,
       "Furnace", "amp_fuzzamp", false, "own", "Stock cabinet", "cab_c112"},
      {"a NAM capture with a flat curve", 0, "crunch", {}, false, false, true, false,
       "NAM capture", "amp_cap", true, "own", "In the capture", "cab_ccap"},
      {"a NAM capture with a cabinet after it", 0, "crunch", {}, false, false, true, true,
       "NAM capture", "amp_cap", true, "own", "Stock cabinet", "cab_c412"},
      {"a voicing without a head", 0, "linear", {}, false, false, false, false,
       "EQ only", "amp_cap", true, "own", "Stock cabinet", "cab_c412"},
  };
  // clang-format on
  for (const Case& c : cases) {
    GravikPanelState st;
    st.rig.instrument = c.instrument;
    st.rig.voicing = std::string(c.voicing);
    // The label is used as the title for "linear" alone; the "?" in the other rows would show up
    // if it leaked into theirs.
    st.rig.voicing_label = c.voicing == "linear" ? "EQ only" : "?";
    st.rig.chain.cab = c.cab;
    // An empty report is enough, since its presence makes the difference and not its contents.
    if (c.report) st.rig.report = gravik::Report{};
    // Here 0 is the value that makes the amp count as learned and 2 the one that does not, the
    // reverse of how a flag would read.
    st.rig.learned = c.learned ? 0 : 2;
    // Left unset in the other rows. The text itself does not appear in the expected titles.
    if (c.capture) st.rig.capture_line = "Linear, 1 channel";
    st.rig.cab_after_capture = c.cab_after;
    const AmpHeadArt amp = amp_head_art(st);
    EXPECT_EQ(amp.title, c.amp_title) << c.what;
    EXPECT_EQ(amp.art, c.amp_art) << c.what;
    EXPECT_EQ(amp.captured, c.captured) << c.what;
    const CabinetArt cab = cabinet_art(st);
    EXPECT_EQ(cab.key, c.cab_key) << c.what;
    EXPECT_EQ(cab.title, c.cab_title) << c.what;
    EXPECT_EQ(cab.art, c.cab_picture_id) << c.what;
    EXPECT_EQ(cab.art.size(), 8u) << c.what;
    // Every picture chosen is one the table holds.
    GearArt art;
    // A missing picture has proportion 1, and no amp or cabinet in the table is square, the
    // closest being 560 x 550, so any other value proves that the id was found.
    EXPECT_NE(art.aspect(amp.art), 1.0f) << c.what;
    EXPECT_NE(art.aspect(cab.art), 1.0f) << c.what;
  }
}

TEST(GearChoice, SlotKindsTakeTheirPictures) {
  // Several kinds may share a picture: "wah" has none of its own and gets the same rack as
  // "graphic_eq".
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"overdrive", "pedal_drive"}, {"fuzz", "pedal_fuzz"},     {"squeeze", "pedal_comp"},
      {"gate", "pedal_gate"},       {"chorus", "pedal_chorus"}, {"phaser", "pedal_phaser"},
      {"flanger", "pedal_flanger"}, {"tremolo", "pedal_trem"},  {"echo", "rack_delay"},
      {"hall", "rack_reverb"},      {"graphic_eq", "rack_eq"},  {"wah", "rack_eq"},
  };
  GearArt art;
  for (const auto& [kind, picture] : rows) {
    EXPECT_EQ(pedal_picture_id(kind), picture) << kind;
    // The test for 1 works here too because none of these pictures is square.
    EXPECT_NE(art.aspect(picture), 1.0f) << picture << " is in the table";
  }
  EXPECT_EQ(cab_picture_id("2x12_open"), "cab_c212");
  EXPECT_EQ(cab_picture_id("8x10_bass"), "cab_b810");
  // By key alone "own" means the captured cabinet, while cabinet_art can answer the key "own" with
  // a stock picture such as cab_b810, so the two are not interchangeable.
  EXPECT_EQ(cab_picture_id("own"), "cab_ccap");
}

}  // namespace
}  // namespace vq::test
