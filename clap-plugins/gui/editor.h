// The open editor of a plug-in instance: the records an editor is made of, the "clap.gui" extension
// with the host's timer (or fd) ticks that drive it, and the tear-down with its guarantees. Everything
// here runs on the host's main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/gui/dialogs.h"
#include "clap-plugins/gui/input.h"
#include "clap-plugins/gui/textures.h"
#include "engine/tap.h"
#include "panels/draw/fonts.h"
#include "panels/port/context.h"
#include "panels/port/services.h"
#include "panels/root/panel_state.h"

struct ImGuiContext;

namespace vq {

struct PluginInstance;
class ChildWindow;
class GlContext;
class ChildProcess;

// The GL side of an attached editor.
struct GpuState {
  std::unique_ptr<GlContext> gl;
  uint32_t width = 1;  // surface size in pixels as last configured
  uint32_t height = 1;
  uint32_t configure_count = 0;
  bool renderer_ready = false;
  EditorTextures textures;  // panels' pictures, deleted with the context
  // The frame last presented, by the hash of its draw lists and surface; a frame that would show the
  // same is not drawn again unless the window needs its pixels back (exposed, or shown again).
  uint64_t presented_hash = 0;
  bool redraw = true;
  // Frames still drawn whatever their hash after the surface changed size: a GL driver may take the
  // new size only at the swap after it (Mesa's software one does), so the first frame at a new size
  // can land in the old buffer.
  uint8_t settle_frames = 0;
  // Other windows cover the window wholly: its frames run (replies, gestures, notes) and draw nothing.
  bool covered = false;
};

struct EditorState {
  EditorState() = default;
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  ImGuiContext* imgui = nullptr;
  EditorFontFiles font_files;
  EditorFonts fonts;
  std::unique_ptr<GpuState> gpu;
  std::vector<EditorInput> input;
  PanelState panel;
  EditorServices services;
  std::chrono::steady_clock::time_point started;
  PluginInstance* instance = nullptr;
  bool keyboard_wanted = false;
  // Keys are taken at all: while the keyboard is wanted, a widget is in use, or a panel asked for keys
  // (the EQ's Delete over its graph). Otherwise they go on to the host.
  bool keys_wanted = false;
  // The panel's shortcut letters of the last frame (EditorServices::shortcut_letters): taken from the host
  // while the keyboard is not wanted.
  uint32_t shortcut_letters = 0;
  uint8_t cursor_icon = 0;  // 0 arrow; else ImGuiMouseCursor + 1
  double last_frame_time = -1.0;
  InputReplay replay;
  FrameProbe probe;
};

// The child window with what its event handling keeps.
struct WindowUserData {
  std::unique_ptr<ChildWindow> window;
  EditorState* state = nullptr;  // null until set-up has succeeded
  double scale = 1.0;
  clap_id timer_id = CLAP_INVALID_ID;
  int timer_fd = -1;
  const clap_host_timer_support_t* host_timers = nullptr;
  const clap_host_posix_fd_support_t* host_fds = nullptr;
  std::unique_ptr<ChildProcess> dialog;  // a running file dialog
  std::optional<FileDialogRequest> dialog_request;
  DialogProgram dialog_program = DialogProgram::Zenity;  // the program that shows it
  bool drag_running = false;
  bool focus_taken = false;        // the editor moved the keyboard focus to its window
  bool keys_taken = false;         // the window takes key events
  int32_t drag_x = 0, drag_y = 0;  // pixels of the move that started the drag
};

struct Editor {
  Editor();
  ~Editor();
  std::unique_ptr<EditorState> state;
  uint32_t width = 0;  // logical points
  uint32_t height = 0;
  double scale = 1.0;
  // Until the host first sizes the editor (set_size or set_parent): the size it opens at before the cut
  // to the desktop's room, and that room, so that a scale the host sets meanwhile is cut for as well.
  struct Opening {
    uint32_t width = 0;
    uint32_t height = 0;
    std::optional<std::pair<uint32_t, uint32_t>> room;
  };
  std::optional<Opening> opening;
  std::unique_ptr<WindowUserData> window;
  uint64_t child = 0;
  uint64_t parent = 0;
  // Above 0 while the editor runs its own code that calls the host (a tick, a hide). A host that hides or
  // destroys it from inside such a call gets that once the code has returned: the code still reads the
  // editor after the call.
  int busy = 0;
  bool hide_owed = false;
  bool destroy_owed = false;  // already out of the instance's slot
};

// The editor held by the instance, or null.
Editor* editor_of(const PluginInstance& inst);

// The panel kind of a row, from what the shell knows of it. Any thread.
PanelKind panel_kind_for(std::string_view row_id);

// The extension tables the instance hands out for "clap.gui", "clap.timer-support" and
// "clap.posix-fd-support"; null for any other id. Any thread.
const void* editor_extension(std::string_view id);

// The GUI extension's entries (the table calls these).
bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating);
void gui_destroy(const clap_plugin_t* plugin);
bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window);
bool gui_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
bool gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
bool editor_size_store(const clap_plugin_t* plugin, uint32_t width, uint32_t height);

// Removes the window and the GPU objects, keeping the state. Main thread.
void editor_close(Editor& editor);
// The complete tear-down; the caller frees the editor afterwards. Main thread.
void editor_drop(Editor& editor);
// Takes the instance's editor out of its slot and tears it down (the instance's destroy). Main thread.
void editor_release(PluginInstance& inst);

// One timer tick of an attached editor: events, the frame, focus, cursor, dialogs; then a hide or destroy
// the host asked for meanwhile (the editor may be freed on return). Main thread.
void editor_tick(Editor& editor);

// Seconds on the editor clock. Main thread.
double editor_clock(const EditorState& state);

}  // namespace vq
