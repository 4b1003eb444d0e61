// Every row's editor at its default and smallest size, read back from its draw lists: no text is cut by
// the rectangle it is drawn in, no two texts are drawn over each other or run into each other, and the
// texts an editor once lost at one of its sizes are there at both. Texts inside pictures (drawn once into
// textures) are not read. Every graph label is read from the frame's pixels: large enough, and nothing
// around its letters too close to its colour.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/gui/sizes.h"
#include "panels/fx/dynamics/history.h"
#include "panels/graph/graph_label.h"
#include "panels/root/root.h"
#include "panels/root/root_style.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/empty_area_check.h"
#include "tests/shell/editor/glyph_check.h"
#include "tests/support/host_locale.h"

namespace vq::test {
namespace {

// The texts of the frame the editor drew last.
DrawnTexts texts_in(HostedEditor& h) { return drawn_texts_of(h.state().imgui); }

// Texts an editor once lost at one of its sizes: each is drawn whole at the default and the smallest size.
struct KeptTexts {
  std::string_view row;
  std::vector<std::string_view> texts;
};
const std::vector<KeptTexts>& kept_texts() {
  static const std::vector<KeptTexts> rows = {
      {"eq", {"20k", "10k", "RANGE", "ANALYZER"}},
      // The header's texts follow the set box's arrow, a lone triangle in the same draw command.
      {"fenwyr", {"Deep House", "HOUSE", "KEY", "Dorian", "Chords", "Scale lock"}},
  };
  return rows;
}

// The check itself, on texts drawn by hand in a window-less frame: a text over another, a text cut by its
// clip rectangle, two texts with no space between them, and texts apart that pass.
TEST(EditorLegibility, TheCheckFindsOverlapsCutsAndTouchingTexts) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  unsigned char* px = nullptr;
  int tw = 0, th = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  io.DisplaySize = ImVec2(400, 300);
  const auto faults_of = [](const std::function<void(ImDrawList&)>& draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("##check", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    draw(*ImGui::GetWindowDrawList());
    ImGui::End();
    ImGui::Render();
    return unreadable_texts(drawn_texts(ImGui::GetDrawData()));
  };
  const ImU32 grey = IM_COL32(200, 200, 200, 255), amber = IM_COL32(230, 160, 60, 255);
  EXPECT_TRUE(faults_of([&](ImDrawList& l) {
                l.AddText(ImVec2(20, 20), grey, "HOLDING");
                l.AddText(ImVec2(120, 20), amber, "0.0 dB");
                l.AddText(ImVec2(20, 60), grey, "TARGET -18 dB");
              }).empty());
  const auto over = faults_of([&](ImDrawList& l) {
    l.AddText(ImVec2(20, 20), grey, "HOLDING NO VOICE");
    l.AddText(ImVec2(60, 21), amber, "0.0 dB");
  });
  ASSERT_FALSE(over.empty());
  for (const std::string& f : over) EXPECT_NE(f.find("overlaps"), std::string::npos) << f;
  const auto cut = faults_of([&](ImDrawList& l) {
    l.PushClipRect(ImVec2(10, 10), ImVec2(200, 26), true);
    l.AddText(ImVec2(20, 20), grey, "F3");
    l.PopClipRect();
  });
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("\"F3\""), std::string::npos) << cut[0];
  EXPECT_NE(cut[0].find("cut"), std::string::npos) << cut[0];
  const auto touching = faults_of([&](ImDrawList& l) {
    l.AddText(ImVec2(20, 20), grey, "warehouse");
    l.AddText(ImVec2(20 + ImGui::CalcTextSize("warehouse").x, 20), amber, "KEY");
  });
  ASSERT_EQ(touching.size(), 1u);
  EXPECT_NE(touching[0].find("runs into"), std::string::npos) << touching[0];
  // A shape of an odd number of triangles before the texts (a filled triangle, as a dropdown's arrow)
  // leaves them readable.
  const auto after_triangle = faults_of([&](ImDrawList& l) {
    l.AddTriangleFilled(ImVec2(5, 5), ImVec2(15, 5), ImVec2(10, 12), grey);
    l.AddText(ImVec2(20, 20), grey, "HOLDING NO VOICE");
    l.AddText(ImVec2(60, 21), amber, "0.0 dB");
  });
  ASSERT_FALSE(after_triangle.empty());
  for (const std::string& f : after_triangle) EXPECT_NE(f.find("overlaps"), std::string::npos) << f;
  ImGui::DestroyContext(imgui);
  ImGui::SetCurrentContext(previous);
}

// The pixel check itself, on frames made by hand: a grey "5k" on a dark graph passes; the same label with a
// bright curve running through it, on a backing of the curve's colour, under an opaque bar or smaller than
// the least size fails, each for its own reason.
TEST(EditorLegibility, TheGraphLabelCheckFindsCrossedHiddenAndSmallLabels) {
  constexpr int kW = 40, kH = 20;
  const auto frame = [](uint32_t rgb) {
    FrameProbe f;
    f.pixels_width = kW;
    f.pixels_height = kH;
    f.pixels.resize(static_cast<size_t>(kW * kH) * 4);
    for (size_t i = 0; i < f.pixels.size(); i += 4) {
      f.pixels[i] = static_cast<uint8_t>(rgb >> 16);
      f.pixels[i + 1] = static_cast<uint8_t>(rgb >> 8);
      f.pixels[i + 2] = static_cast<uint8_t>(rgb);
      f.pixels[i + 3] = 255;
    }
    return f;
  };
  const auto paint = [](FrameProbe& f, int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint8_t* px = &f.pixels[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
        px[0] = static_cast<uint8_t>(rgb >> 16);
        px[1] = static_cast<uint8_t>(rgb >> 8);
        px[2] = static_cast<uint8_t>(rgb);
      }
  };
  // Two strokes of a label's letters in its grey (word 0xffa9a09a: #9aa0a9) over the graph's #100e0d.
  const uint32_t graph = 0x100e0d, grey = 0x9aa0a9, curve = 0x8fc7e8;
  const auto letters = [&](FrameProbe& f) {
    paint(f, 12, 6, 14, 15, grey);
    paint(f, 18, 6, 20, 15, grey);
  };
  const FrameProbe::GraphLabel label{10, 5, 24, 16, 8.5f, 0xffa9a09a, "5k"};
  const auto faults = [&](const FrameProbe& shown, const FrameProbe& bare, float size) {
    FrameProbe::GraphLabel l = label;
    l.size = size;
    return illegible_graph_labels({l}, shown, bare, 1.0f, 8.5f);
  };
  struct Case {
    const char* name;
    std::function<void(FrameProbe&)> under;  // drawn in both frames, before the letters
    std::function<void(FrameProbe&)> over;   // drawn in both frames, after the letters
    float size;
    const char* fault;  // nullptr: passes
  };
  const Case cases[] = {
      {"clear", nullptr, nullptr, 8.5f, nullptr},
      {"a curve through it", [&](FrameProbe& f) { paint(f, 0, 10, kW, 12, curve); }, nullptr, 8.5f,
       "contrast"},
      {"a backing of a colour near its own", [&](FrameProbe& f) { paint(f, 8, 5, 26, 16, 0x8a8f96); },
       nullptr, 8.5f, "contrast"},
      {"under an opaque bar", nullptr, [&](FrameProbe& f) { paint(f, 8, 4, 26, 17, 0x303438); }, 8.5f,
       "shows nothing"},
      {"small", nullptr, nullptr, 6.0f, "less than 8.5"},
  };
  for (const Case& c : cases) {
    FrameProbe shown = frame(graph), bare = frame(graph);
    if (c.under) {
      c.under(shown);
      c.under(bare);
    }
    letters(shown);
    if (c.over) {
      c.over(shown);
      c.over(bare);
    }
    const auto got = faults(shown, bare, c.size);
    if (c.fault == nullptr) {
      EXPECT_TRUE(got.empty()) << c.name << ": " << (got.empty() ? "" : got[0]);
    } else {
      ASSERT_EQ(got.size(), 1u) << c.name;
      EXPECT_NE(got[0].find(c.fault), std::string::npos) << c.name << ": " << got[0];
      EXPECT_NE(got[0].find("\"5k\""), std::string::npos) << got[0];
    }
  }
}

// Labels each row's graphs show at the default size, as noted by the graph label: a graph that drops them
// or draws them another way (where the check below cannot read them) is found here. Moravel's "5k" and
// "10k" were the ones its filter curve hid.
struct ShownGraphLabels {
  std::string_view row;
  std::vector<std::string_view> texts;
};
const std::vector<ShownGraphLabels>& shown_graph_labels() {
  static const std::vector<ShownGraphLabels> rows = {
      {"moravel", {"5k", "10k"}},
      {"eq", {"1k", "20k", "+12", "-12"}},
      {"compressor", {"THRESH", "out / in dB", "-24"}},
      {"multiband", {"1k", "-20.0 dB"}},
      {"deesser", {"1k"}},
      {"transient", {"+12", "-12"}},
      {"amp", {"1k", "+12"}},
      {"tubeeq", {"1k", "+6"}},
      {"bassenh", {"100"}},
      {"saturator", {"-20"}},
      {"synth", {"1k"}},
      {"yorl", {"1k", "10k"}},
      {"vocoder", {"1k"}},
      {"tune", {"-1s"}},
      {"voice", {"C4", "1k"}},
      {"resonance", {"1k"}},
      {"rider", {"-12", "+6"}},
      {"imager", {"-1", "+1"}},
      {"delay", {"bar 1"}},
      {"reverb", {"1.0 s", "-20"}},
      {"phaser", {"1.00 kHz"}},
      {"shimmer", {"2 s"}},
      {"shifter", {"400 Hz"}},
      {"autowah", {"1k"}},
  };
  return rows;
}

// Every graph label of every editor at its default and smallest size, read from two frames: with the
// labels, and with their backings only.
TEST(EditorLegibility, GraphLabelsAreLargeEnoughAndClearOfTheirCurves) {
  VQ_NEED_DISPLAY();
  for (const RowAtSize& row : rows_at_both_sizes()) {
    const uint32_t w = row.width, hgt = row.height;
    HostedEditor h(row.id);
    ASSERT_TRUE(h.open()) << row.id;
    ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << row.id;
    h.frames(4);
    const FrameProbe shown = h.capture();
    h.state().probe.bare_graph_labels = true;
    const FrameProbe bare = h.capture();
    h.state().probe.bare_graph_labels = false;
    maybe_save_shot(bare, row.id + "_" + std::to_string(w) + "x" + std::to_string(hgt) + "_bare");
    const float scale = static_cast<float>(shown.pixels_width) / static_cast<float>(w);
    for (const std::string& fault :
         illegible_graph_labels(shown.graph_labels, shown, bare, scale, graph_label_least_size()))
      ADD_FAILURE() << row.id << " " << w << "x" << hgt << ": " << fault;
    if (!row.at_default()) continue;
    for (const ShownGraphLabels& expected : shown_graph_labels()) {
      if (expected.row != row.id) continue;
      for (std::string_view t : expected.texts)
        EXPECT_TRUE(std::any_of(shown.graph_labels.begin(), shown.graph_labels.end(),
                                [&](const FrameProbe::GraphLabel& l) { return l.text == t; }))
            << row.id << " draws no graph label \"" << t << "\"";
    }
  }
}

TEST(EditorLegibility, NoTextIsCutOrDrawnOverAnother) {
  VQ_NEED_DISPLAY();
  for (const RowAtSize& row : rows_at_both_sizes()) {
    const uint32_t w = row.width, hgt = row.height;
    HostedEditor h(row.id);
    ASSERT_TRUE(h.open()) << row.id;
    ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << row.id;
    h.frames(4);
    maybe_save_shot(h.capture(), row.id + "_" + std::to_string(w) + "x" + std::to_string(hgt));
    const DrawnTexts texts = texts_in(h);
    for (const std::string& fault : unreadable_texts(texts))
      ADD_FAILURE() << row.id << " " << w << "x" << hgt << ": " << fault;
    for (const KeptTexts& kept : kept_texts()) {
      if (kept.row != row.id) continue;
      for (std::string_view t : kept.texts) {
        std::string letters(t);  // a space draws no glyph, so a run reads without it
        std::erase(letters, ' ');
        EXPECT_TRUE(std::any_of(texts.runs.begin(), texts.runs.end(),
                                [&](const DrawnText& r) { return r.text == letters; }))
            << row.id << " " << w << "x" << hgt << " does not show \"" << t << "\"";
      }
    }
  }
}

// Whether a text has a comma between two digits, as "0,50 dB" would.
bool has_decimal_comma(std::string_view t) {
  for (size_t i = 1; i + 1 < t.size(); ++i)
    if (t[i] == ',' && std::isdigit(static_cast<unsigned char>(t[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(t[i + 1])))
      return true;
  return false;
}

// Whether a text meant in capitals kept a lower-case i, as "MiX" would: a lower-case 'i', two capitals
// or more and no other lower-case letter.
bool has_lower_i_among_capitals(std::string_view t) {
  size_t capitals = 0;
  bool lower_i = false;
  for (char c : t) {
    if (c >= 'A' && c <= 'Z') ++capitals;
    if (c == 'i') lower_i = true;
    if (c >= 'a' && c <= 'z' && c != 'i') return false;
  }
  return lower_i && capitals >= 2;
}

// A host that takes the user's locale at start, as Qt hosts do: every editor still shows its numbers
// with a point, as its value fields and the host's texts read them, and its captions in capitals. German
// has a decimal comma; under Turkish, toupper leaves 'i' lower case.
TEST(EditorLegibility, TextsAreThoseOfTheCLocaleUnderAHostsLocale) {
  VQ_NEED_DISPLAY();
  struct Case {
    const char* language;
    bool (*trait)();  // the locale differs from C where the check looks
    bool (*fault)(std::string_view);
    char seen;  // a character of the texts the check reads, so that it is known to have read some
  };
  const Case cases[] = {
      {"de_DE", [] { return std::string_view(localeconv()->decimal_point) == ","; }, has_decimal_comma, '.'},
      {"tr_TR", [] { return std::toupper('i') != 'I'; }, has_lower_i_among_capitals, 'I'},
  };
  for (const Case& c : cases) {
    const HostLocale host(c.language);
    ASSERT_TRUE(host.ok()) << host.error();
    ASSERT_TRUE(c.trait()) << c.language;
    size_t seen = 0;
    for (const std::string& id : editor_row_ids()) {
      HostedEditor h(id);
      ASSERT_TRUE(h.open()) << id;
      h.frames(4);
      for (const DrawnText& run : texts_in(h).runs) {
        EXPECT_FALSE(c.fault(run.text)) << c.language << ": " << id << " shows \"" << run.text << "\"";
        if (run.text.find(c.seen) != std::string::npos) ++seen;
      }
    }
    EXPECT_GT(seen, 0u) << c.language << ": no editor showed a text the check reads";
  }
}

// Editors that once left large areas empty: a side column with one knob in its middle, a pad area with no
// pads, a knob row bunched in a wide strip. At the default and the smallest size no rectangle of the panel
// that nothing covers is wider and taller than a knob with its caption and value.
TEST(EditorLegibility, NoLargeAreaIsLeftEmpty) {
  VQ_NEED_DISPLAY();
  constexpr float kLeast = 96.0f;
  const ImU32 ground[] = {root_style::palettes::kGrey.background, root_style::palettes::kWexl.background,
                          dyn::kStrip};
  for (const char* id : {"fet", "opto", "buscomp", "clipper", "wexl", "bassenh", "drums"}) {
    const EditorSizeSpec spec = editor_size_spec(id);
    for (const auto& [w, hgt] :
         {std::pair{spec.default_width, spec.default_height}, std::pair{spec.min_width, spec.min_height}}) {
      HostedEditor h(id);
      ASSERT_TRUE(h.open()) << id;
      ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << id;
      h.frames(4);
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(h.state().imgui);
      CoverMap map(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(hgt) - kFooterHeight);
      map.cover_drawn(ImGui::GetDrawData(), ground);
      ImGui::SetCurrentContext(previous);
      const EmptyRect e = map.largest_empty(kLeast, kLeast);
      EXPECT_FALSE(e.width() > 0.0f) << id << " " << w << "x" << hgt << ": nothing drawn in " << e.width()
                                     << "x" << e.height() << " at (" << e.x0 << ", " << e.y0 << ")";
    }
  }
}

}  // namespace
}  // namespace vq::test
