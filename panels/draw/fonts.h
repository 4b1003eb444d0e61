// The editor's fonts and theme: font files found by candidate lists in the system font folders, baked
// at the sizes the editor draws with (and baked again when the scale changes), and one dark style.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ImGuiStyle;
struct ImFont;

namespace vq {

// The families' candidate files, relative to a font folder, in the order tried.
struct FontCandidates {
  std::vector<std::string> ui;             // proportional, first
  std::vector<std::string> num;            // monospace
  std::vector<std::string> sym;            // proportional, last: glyphs the ui font lacks
  std::vector<std::string> semibold = {};  // proportional at weight 600: word marks
  std::vector<std::string> medium = {};    // proportional, variable first: drawn at weight 510
};
const FontCandidates& linux_font_candidates();

// $VELQUOR_FONTS_DIR when set; otherwise every "<dir>/fonts" of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), then ~/.local/share/fonts. Any thread; allocates.
std::vector<std::filesystem::path> font_folders();

// The first candidate that exists as a regular file (a symbolic link counts by its target) in the
// first folder that has one. Any thread; allocates.
std::optional<std::filesystem::path> find_font_file(const std::vector<std::filesystem::path>& folders,
                                                    const std::vector<std::string>& candidates);

// The bytes of each font that was found and could be read; a missing or unreadable file leaves its font
// out without a report.
struct EditorFontFiles {
  std::vector<unsigned char> ui, num, sym;
  std::vector<unsigned char> serif;  // added once a panel asks for it (the Halvin name)
  std::filesystem::path ui_path, num_path, sym_path;
  std::vector<unsigned char> semibold;
  std::filesystem::path semibold_path;
  std::vector<unsigned char> medium;  // a variable face already set to kMediumWeight, or a static one
  std::filesystem::path medium_path;
  int medium_face =
      0;  // the face index FreeType opens `medium` with (a named instance's, for a variable face)
};
EditorFontFiles load_editor_font_files(const std::vector<std::filesystem::path>& folders,
                                       const FontCandidates& candidates);

// The weight of the medium faces (titles, tab labels and knob captions of the Gravik pages).
inline constexpr float kMediumWeight = 510.0f;

// Sets the weight a variable font is drawn at: the "wght" coordinate of its first named instance is
// rewritten in place (clamped to the axis's range) and the face index that opens that instance is
// returned. None, with the bytes untouched, for a font without a weight axis or a named instance, or
// whose table directory or "fvar" table does not read. Any thread; no allocation.
std::optional<int> font_set_weight(std::span<unsigned char> font, float weight);

// The extra letter spacing the label face is baked with (the toolkit's caption style).
inline constexpr float kLabelBakedSpacing = 0.9f;

// The baked faces, one per size the editor draws with.
struct EditorFonts {
  ImFont* small = nullptr;       // 10, proportional
  ImFont* body = nullptr;        // 12, proportional (the default)
  ImFont* button = nullptr;      // 11.5, proportional
  ImFont* heading = nullptr;     // 15, proportional
  ImFont* mono = nullptr;        // 11, monospace
  ImFont* mono_small = nullptr;  // 8.5, monospace: small labels keep their thin strokes
  ImFont* mono_large = nullptr;  // 17, monospace: large readouts stay sharp
  ImFont* label = nullptr;       // 9.5, proportional, 0.9 px extra letter spacing
  ImFont* footer = nullptr;      // 11, proportional
  ImFont* mark = nullptr;        // 13, proportional at weight 600, ASCII and "…": word marks, strong labels
  ImFont* strong_title =
      nullptr;  // 20, proportional at weight 600, ASCII only: titles; none without the face
  ImFont* medium_small = nullptr;  // 10, proportional at weight 510, ASCII and "…": knob captions
  ImFont* medium = nullptr;        // 12, the same: tab and shelf labels
  ImFont* medium_title = nullptr;  // 17, the same with Latin letters: titles; all three none without the face
  ImFont* display = nullptr;       // 48, proportional, ASCII and the en dash only: big readouts (a note name)
  ImFont* serif = nullptr;         // 34, the serif face when one was added ("sampler-serif")
  ImFont* serif_small = nullptr;   // 20, the same face
  float scale = 1.0f;              // pixels per point they were baked for
  uint64_t generation = 0;         // which bake of the process (from 1); 0 for fonts not baked here
};

// Replaces the current ImGui context's fonts with the editor's, rasterised for `scale` pixels per point
// (the font scale then brings them back to points). Without any font file the built-in face stands in.
// Main thread; allocates; the caller rebuilds the GPU font texture.
EditorFonts install_editor_fonts(const EditorFontFiles& files, float scale);

// The serif faces' candidate files, relative to a font folder, in the order tried.
const std::vector<std::string>& serif_font_candidates();

// The monospace face to draw at `size` points: the small bake below 10 points (a thin stroke such as the
// minus of "-12" can vanish when the 11-point bake is scaled down), the large one from 15 points (the
// 11-point bake blurs when scaled up that far), else the 11-point one; ImGui's current font when none
// was baked. Editor thread.
ImFont* mono_font(const EditorFonts& fonts, float size);

// The weight-510 face to draw at `size` points: the 10-point bake below 11 points, the 17-point one from
// 13.5, else the 12-point one; none when the face was not installed. Editor thread.
ImFont* medium_font(const EditorFonts& fonts, float size);

// The editor's theme, written into one style. Any thread.
void editor_theme(ImGuiStyle& style);

}  // namespace vq
