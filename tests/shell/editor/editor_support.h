// An instance of a row hosted by the GUI host, with helpers to open, tick and read back its editor.
#pragma once

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/gui/sizes.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "tools/host/gui_host.h"

namespace vq::test {

inline size_t editor_row_index(std::string_view id) {
  const auto rows = plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == id) return i;
  ADD_FAILURE() << "no row " << id;
  return 0;
}

// Every row's id, for tests run once per row, and the test name made of one.
inline std::vector<std::string> editor_row_ids() {
  std::vector<std::string> out;
  for (const PluginRow& row : plugin_rows()) out.emplace_back(row.id);
  return out;
}
inline std::string row_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// A size stored for a row lives as long as the process. Each test starts with every row at its default
// size, as it would in a process of its own, so a test sees no size an earlier test left behind.
class DefaultSizesEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    for (const PluginRow& row : plugin_rows()) {
      const EditorSizeSpec s = editor_size_spec(row.id);
      editor_size_remember(row.id, s.default_width, s.default_height);
    }
  }
};
inline const bool kDefaultSizesEachTest = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DefaultSizesEachTest);
  return true;
}();

// A row's editor size to look at: its default or its smallest.
struct RowAtSize {
  std::string id;
  RowKind kind;
  EditorSizeSpec spec;
  uint32_t width = 0, height = 0;
  bool at_default() const { return width == spec.default_width && height == spec.default_height; }
};

// Every row (only the one VELQUOR_LEGIBILITY_ROW names, when set) at its default and its smallest size.
inline std::vector<RowAtSize> rows_at_both_sizes() {
  const char* only = std::getenv("VELQUOR_LEGIBILITY_ROW");
  std::vector<RowAtSize> out;
  for (const PluginRow& row : plugin_rows()) {
    if (only && *only && row.id != only) continue;
    const EditorSizeSpec spec = editor_size_spec(row.id);
    out.push_back({row.id, row.kind, spec, spec.default_width, spec.default_height});
    out.push_back({row.id, row.kind, spec, spec.min_width, spec.min_height});
  }
  return out;
}

inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

#define VQ_NEED_DISPLAY()                                                                      \
  do {                                                                                         \
    if (!::vq::test::have_display()) GTEST_SKIP() << "DISPLAY is not set: run under xvfb-run"; \
  } while (0)

struct HostedEditor {
  explicit HostedEditor(std::string_view row, bool timers = true, bool fds = true) : host(timers, fds) {
    plugin = instance_create(host.clap(), editor_row_index(row));
    plugin->init(plugin);
    inst = instance_of(plugin);
    gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  }
  ~HostedEditor() { plugin->destroy(plugin); }
  HostedEditor(const HostedEditor&) = delete;
  HostedEditor& operator=(const HostedEditor&) = delete;

  // create + set_parent on a fresh host window; false (with a test failure) when anything refused.
  bool open(int32_t host_w = 1400, int32_t host_h = 1000) {
    if (!host.window()) {
      const std::string err = host.open_window(host_w, host_h);
      if (!err.empty()) {
        ADD_FAILURE() << err;
        return false;
      }
    }
    if (!gui->create(plugin, CLAP_WINDOW_API_X11, false)) return false;
    const clap_window_t w = host.clap_window();
    return gui->set_parent(plugin, &w);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) host.tick(plugin);
  }
  // Runs frames until `done` holds or `seconds` pass: input from other X clients arrives asynchronously,
  // later still on a busy machine.
  template <typename Done>
  bool frames_until(Done done, double seconds = 5.0) {
    const int rounds = static_cast<int>(seconds / 0.005);
    for (int i = 0; i < rounds; ++i) {
      host.tick(plugin);
      if (done()) return true;
      usleep(5000);
    }
    return done();
  }
  void frames_for(double seconds) {
    frames_until([] { return false; }, seconds);
  }
  Editor* editor() const { return editor_of(*inst); }
  EditorState& state() const { return *editor()->state; }
  // Runs one frame that reads its pixels back.
  const FrameProbe& capture() {
    state().probe.capture_next = true;
    frames(1);
    return state().probe;
  }

  GuiHost host;
  const clap_plugin_t* plugin = nullptr;
  PluginInstance* inst = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
};

struct Rgb {
  int r, g, b;
};

inline Rgb pixel_at(const FrameProbe& p, int x, int y) {
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(p.pixels_width) + static_cast<size_t>(x)) * 4;
  return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]};
}

// Writes the probe's pixels as <dir>/<name>.png when VELQUOR_EDITOR_SHOTS names a folder.
inline void maybe_save_shot(const FrameProbe& p, const std::string& name) {
  const char* dir = std::getenv("VELQUOR_EDITOR_SHOTS");
  if (!dir || !*dir || p.pixels.empty()) return;
  const std::string path = std::string(dir) + "/" + name + ".png";
  stbi_write_png(path.c_str(), p.pixels_width, p.pixels_height, 4, p.pixels.data(), p.pixels_width * 4);
}

inline bool near_colour(Rgb got, uint32_t hex, int tolerance = 2) {
  const int r = static_cast<int>((hex >> 16) & 0xFF), g = static_cast<int>((hex >> 8) & 0xFF),
            b = static_cast<int>(hex & 0xFF);
  return std::abs(got.r - r) <= tolerance && std::abs(got.g - g) <= tolerance &&
         std::abs(got.b - b) <= tolerance;
}

}  // namespace vq::test
