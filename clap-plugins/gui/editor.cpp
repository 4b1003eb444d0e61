// The GUI extension, the editor's life from create to drop, and the timer tick that drives the window.
// Index of sections:
// [SECTION] extension entries
// [SECTION] records
// [SECTION] create, destroy, sizes
// [SECTION] parent window
// [SECTION] tear-down
// [SECTION] tick
#include "clap-plugins/gui/editor.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "clap-plugins/gui/dialogs.h"
#include "clap-plugins/gui/frame.h"
#include "clap-plugins/gui/instance_store.h"
#include "clap-plugins/gui/sizes.h"
#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/slots.h"
#include "engine/util/saturate.h"
#include "panels/root/root.h"
#include "platform/c_locale.h"
#include "platform/glx_context.h"
#include "platform/process.h"
#include "platform/x11_window.h"

namespace vq {

namespace {

constexpr uint32_t kFramePeriodMs = 16;

void window_error(std::string_view what) {
  std::fprintf(stderr, "velquor: plugin window: %.*s\n", static_cast<int>(what.size()), what.data());
}

Editor* editor_of_plugin(const clap_plugin_t* plugin) {
  PluginInstance* inst = instance_of(plugin);
  return inst ? editor_of(*inst) : nullptr;
}

// The panel ends what its pointer holds: no frame sees the button come up once the window is hidden or
// gone, and a chord held there would sound for good.
void let_go_of_panel(EditorState& state) {
  PluginInstance& inst = *state.instance;
  InstanceStore store(inst);
  PanelContext ctx{store,       state.services, inst.shared->tap.load(), editor_clock(state),
                   state.fonts, state.probe};
  editor_root_let_go(state.panel, ctx);
}

// Every note the panel sounds ends with the window: a hidden one runs no frames, so neither an
// audition's timed release nor a key coming up would reach them.
void let_go_of_notes(EditorState& state) {
  PluginInstance& inst = *state.instance;
  let_go_of_panel(state);
  std::vector<HeldNote> held = std::move(state.services.held_notes);
  state.services.held_notes.clear();
  for (const HeldNote& n : held) panel_note_off(inst, n.note, n.channel);
  release_panel_notes(inst);
}

// The X cursor for the toolkit's cursor (stored + 1; 0 is the arrow).
WinCursor cursor_for(uint8_t icon) {
  switch (icon) {
    case ImGuiMouseCursor_TextInput + 1:
      return WinCursor::Text;
    case ImGuiMouseCursor_ResizeAll + 1:
      return WinCursor::Move;
    case ImGuiMouseCursor_ResizeNS + 1:
      return WinCursor::ResizeNS;
    case ImGuiMouseCursor_ResizeEW + 1:
      return WinCursor::ResizeEW;
    case ImGuiMouseCursor_Hand + 1:
      return WinCursor::Hand;
    case ImGuiMouseCursor_NotAllowed + 1:
      return WinCursor::NotAllowed;
    default:
      return WinCursor::Arrow;
  }
}

// Paths that exist (files or folders); the rest are left out of a drag without a word.
std::vector<std::string> existing_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::status(p, ec))) out.push_back(p);
  }
  return out;
}

bool start_timer(PluginInstance& inst, WindowUserData& w) {
  const clap_host_t* host = inst.host;
  if (host && host->get_extension) {
    w.host_timers =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    if (w.host_timers && w.host_timers->register_timer &&
        w.host_timers->register_timer(host, kFramePeriodMs, &w.timer_id))
      return true;
    w.host_timers = nullptr;
    w.timer_id = CLAP_INVALID_ID;
    w.host_fds = static_cast<const clap_host_posix_fd_support_t*>(
        host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    if (w.host_fds && w.host_fds->register_fd) {
      const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
      if (fd >= 0) {
        itimerspec period{};
        period.it_interval.tv_nsec = static_cast<long>(kFramePeriodMs) * 1000000L;
        period.it_value = period.it_interval;
        if (timerfd_settime(fd, 0, &period, nullptr) == 0 &&
            w.host_fds->register_fd(host, fd, CLAP_POSIX_FD_READ)) {
          w.timer_fd = fd;
          return true;
        }
        close(fd);
      }
    }
    w.host_fds = nullptr;
  }
  return false;
}

void stop_timer(PluginInstance& inst, WindowUserData& w) {
  if (w.host_timers && w.timer_id != CLAP_INVALID_ID && w.host_timers->unregister_timer)
    w.host_timers->unregister_timer(inst.host, w.timer_id);
  w.timer_id = CLAP_INVALID_ID;
  if (w.timer_fd >= 0) {
    if (w.host_fds && w.host_fds->unregister_fd) w.host_fds->unregister_fd(inst.host, w.timer_fd);
    close(w.timer_fd);
    w.timer_fd = -1;
  }
}

// [SECTION] extension entries

bool ext_is_api_supported(const clap_plugin_t*, const char* api, bool is_floating) {
  return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !is_floating;
}

bool ext_get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
  if (!api || !is_floating) return false;
  *api = CLAP_WINDOW_API_X11;
  *is_floating = false;
  return true;
}

// The child window at the editor's size and scale, when there is one.
void window_fit(Editor& e) {
  if (!e.window) return;
  e.window->scale = e.scale;
  e.window->window->resize(round_saturate<int32_t>(static_cast<double>(e.width) * e.scale),
                           round_saturate<int32_t>(static_cast<double>(e.height) * e.scale));
  e.window->window->flush();
}

bool ext_set_scale(const clap_plugin_t* plugin, double scale) {
  PluginInstance* inst = instance_of(plugin);
  Editor* e = inst ? editor_of(*inst) : nullptr;
  // A scale no surface can show is refused, as one that is not a scale at all (NaN fails both tests).
  if (!e || !(scale >= kEditorMinScale && scale <= kEditorMaxScale)) return false;
  e->scale = scale;
  // An X11 host sets its scale between create and set_parent: the window it opens must fit the screen
  // at that scale as it would have at the desktop's.
  if (e->opening) {
    std::tie(e->width, e->height) =
        editor_opening_size(inst->row->id, e->opening->width, e->opening->height, scale, e->opening->room);
  } else {
    // An open window takes the scale at once, at its size in points: get_size tells the host the size it
    // has, and it draws at the scale it was given (it kept the old one until a set_size).
    window_fit(*e);
  }
  return true;
}

bool ext_can_resize(const clap_plugin_t*) { return true; }

bool ext_get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
  if (!hints) return false;
  hints->can_resize_horizontally = true;
  hints->can_resize_vertically = true;
  hints->preserve_aspect_ratio = false;
  hints->aspect_ratio_width = 0;
  hints->aspect_ratio_height = 0;
  return true;
}

bool ext_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void ext_suggest_title(const clap_plugin_t*, const char*) {}

bool hide_now(Editor& e) {
  if (!e.window) return false;
  const bool hidden = e.window->window->hide();  // a window that is gone shows nothing either
  let_go_of_notes(*e.state);
  // A drag's button comes up while no frame runs to see it: the host would hold the parameter touched
  // for as long as the window stays hidden. A drag still held when shown again begins anew.
  PluginInstance& inst = *e.state->instance;
  end_open_gestures(inst);
  (void)send_owed_writes(inst, false);
  flush_if_changed(inst);
  return hidden;
}

// Ends a stretch of the editor's own code; the outermost one does the hide or destroy the host asked for
// meanwhile. False when the editor is gone.
bool leave_busy(Editor& e) {
  if (--e.busy > 0) return true;
  if (e.hide_owed && !e.destroy_owed) {
    ++e.busy;
    (void)hide_now(e);
    e.hide_owed = false;  // a hide asked for from inside this one is this one
    --e.busy;
  }
  if (!e.destroy_owed) return true;
  editor_drop(e);
  delete &e;
  return false;
}

bool ext_show(const clap_plugin_t* plugin) {
  const CLocaleScope c_numbers;
  Editor* e = editor_of_plugin(plugin);
  if (!e || !e->window) return false;
  e->hide_owed = false;  // a hide still waiting for the frame it came from is undone
  // False when the window is gone with a host window that was destroyed under it.
  return e->window->window->show();
}

bool ext_hide(const clap_plugin_t* plugin) {
  Editor* e = editor_of_plugin(plugin);
  if (!e || !e->window) return false;
  if (e->busy > 0) {
    // From inside the editor's own code (its frame): the rest of the frame would begin the drag's
    // gesture again behind the hide's end of it.
    e->hide_owed = true;
    return true;
  }
  ++e->busy;
  const bool hidden = hide_now(*e);
  e->hide_owed = false;
  (void)leave_busy(*e);
  return hidden;
}

void ext_on_timer(const clap_plugin_t* plugin, clap_id timer_id) {
  const CLocaleScope c_numbers;
  Editor* e = editor_of_plugin(plugin);
  if (e && e->window && e->window->timer_id == timer_id && timer_id != CLAP_INVALID_ID) editor_tick(*e);
}

void ext_on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
  const CLocaleScope c_numbers;
  Editor* e = editor_of_plugin(plugin);
  if (!e || !e->window || e->window->timer_fd != fd || fd < 0) return;
  uint64_t expirations = 0;
  while (read(fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
  }
  editor_tick(*e);
}

const clap_plugin_gui_t kGuiExtension = {
    ext_is_api_supported, ext_get_preferred_api, gui_create,           gui_destroy,     ext_set_scale,
    gui_get_size,         ext_can_resize,        ext_get_resize_hints, gui_adjust_size, editor_size_store,
    gui_set_parent,       ext_set_transient,     ext_suggest_title,    ext_show,        ext_hide,
};
const clap_plugin_timer_support_t kTimerExtension = {ext_on_timer};
const clap_plugin_posix_fd_support_t kFdExtension = {ext_on_fd};

}  // namespace

// [SECTION] records

Editor::Editor() = default;
Editor::~Editor() = default;

EditorState::~EditorState() {
  if (!imgui) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui);
  // A renderer whose GL objects were left behind is forgotten, not shut down.
  ImGui::GetIO().BackendRendererUserData = nullptr;
  ImGui::GetIO().BackendRendererName = nullptr;
  ImGui::DestroyContext(imgui);
  ImGui::SetCurrentContext(previous == imgui ? nullptr : previous);
}

Editor* editor_of(const PluginInstance& inst) { return inst.editor; }

PanelKind panel_kind_for(std::string_view row_id) { return panel_kind_for(panel_row(row_id)); }

const void* editor_extension(std::string_view id) {
  if (id == CLAP_EXT_GUI) return &kGuiExtension;
  if (id == CLAP_EXT_TIMER_SUPPORT) return &kTimerExtension;
  if (id == CLAP_EXT_POSIX_FD_SUPPORT) return &kFdExtension;
  return nullptr;
}

double editor_clock(const EditorState& state) {
  const auto d = std::chrono::steady_clock::now() - state.started;
  const double s = std::chrono::duration<double>(d).count();
  return s > 0.0 ? s : 0.0;
}

// [SECTION] create, destroy, sizes

bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  if (!inst || !ext_is_api_supported(plugin, api, is_floating)) return false;
  if (inst->editor) return true;

  const std::string& row = inst->row->id;
  uint32_t w = 0, h = 0;
  if (auto stored = editor_size_lookup(row)) {
    std::tie(w, h) = *stored;
  } else {
    const EditorSizeSpec spec = editor_size_spec(row);
    w = spec.default_width;
    h = spec.default_height;
  }

  auto state = std::make_unique<EditorState>();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  state->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(state->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // never an imgui.ini in the host's working folder
  io.LogFilename = nullptr;
  io.BackendPlatformName = "velquor-x11";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  install_key_map(io);
  state->font_files = load_editor_font_files(font_folders(), linux_font_candidates());
  const std::optional<std::pair<uint32_t, uint32_t>> work_area = editor_room(desktop_work_area());
  const double scale = editor_opening_scale(desktop_dpi_scale(), w, h, work_area);
  const Editor::Opening opening{w, h, work_area};
  std::tie(w, h) = editor_opening_size(row, w, h, scale, work_area);
  state->fonts = install_editor_fonts(state->font_files, static_cast<float>(scale));
  editor_theme(ImGui::GetStyle());
  ImGui::SetCurrentContext(previous);

  state->panel = make_panel_state(panel_row(row));
  state->started = std::chrono::steady_clock::now();
  state->instance = inst;

  auto* editor = new Editor();
  editor->state = std::move(state);
  editor->width = w;
  editor->height = h;
  editor->scale = scale;
  editor->opening = opening;
  inst->editor = editor;
  return true;
}

void gui_destroy(const clap_plugin_t* plugin) {
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return;
  if (Editor* e = inst->editor; e && e->busy > 0) {
    // From inside the editor's own code: the instance lets go of it now, and the tear-down follows once
    // that code returns.
    inst->editor = nullptr;
    e->destroy_owed = true;
    return;
  }
  editor_release(*inst);
}

void editor_release(PluginInstance& inst) {
  Editor* editor = inst.editor;
  inst.editor = nullptr;  // the slot is empty before the tear-down starts
  if (!editor) return;
  editor_drop(*editor);
  delete editor;
}

bool gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
  Editor* e = editor_of_plugin(plugin);
  if (!e || !width || !height) return false;
  *width = to_physical(e->width, e->scale);
  *height = to_physical(e->height, e->scale);
  return true;
}

bool gui_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
  if (!width || !height) return false;
  PluginInstance* inst = instance_of(plugin);
  if (!inst) return false;
  Editor* e = editor_of(*inst);
  if (!e) {
    std::tie(*width, *height) = editor_size_clamp(inst->row->id, *width, *height);
    return true;
  }
  // The closest size that fits in the one given: the most points whose pixels do not pass it (a width of
  // 1001 at scale 2 came back as 1002), unless the row's minimum is larger. The most, not the points
  // rounded down: at 1.25, 481 points are 601 pixels, and 601 pixels rounded down would be 480 points,
  // so a second adjust of the answer shrank it again.
  const auto fitting = [&](uint32_t pixels) {
    uint32_t n = saturate_cast<uint32_t>(std::floor(static_cast<double>(pixels) / e->scale));
    // A size that saturates says nothing more (a host's "as large as possible", UINT32_MAX, counted up
    // point by point for seconds).
    while (n < UINT32_MAX) {
      const uint32_t next = to_physical(n + 1, e->scale);
      if (next > pixels || next == UINT32_MAX) break;
      ++n;
    }
    return n;
  };
  const auto [w, h] = editor_size_clamp(inst->row->id, fitting(*width), fitting(*height));
  *width = to_physical(w, e->scale);
  *height = to_physical(h, e->scale);
  return true;
}

bool editor_size_store(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  Editor* e = inst ? editor_of(*inst) : nullptr;
  if (!e) return false;
  const auto [w, h] =
      editor_size_clamp(inst->row->id, to_logical(width, e->scale), to_logical(height, e->scale));
  e->width = w;
  e->height = h;
  e->opening.reset();  // the host's size is kept whatever scale follows
  editor_size_remember(inst->row->id, w, h);
  window_fit(*e);
  return true;
}

// [SECTION] parent window

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
  const CLocaleScope c_numbers;
  PluginInstance* inst = instance_of(plugin);
  Editor* e = inst ? editor_of(*inst) : nullptr;
  if (!window || !e || window->x11 == 0) return false;
  // From inside the editor's frame the window and GL objects it draws with stay.
  if (e->busy > 0) return false;
  editor_close(*e);

  const double scale = e->scale > 0.0 && std::isfinite(e->scale) ? e->scale : 1.0;
  const int32_t px_w = round_saturate<int32_t>(static_cast<double>(e->width) * scale);
  const int32_t px_h = round_saturate<int32_t>(static_cast<double>(e->height) * scale);

  // Until the first frame is presented (a busy host may tick it late) the window shows the panel's
  // background rather than black.
  const uint32_t bg = editor_palette(e->state->panel).background;
  const uint32_t rgb = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
  auto made = ChildWindow::create(window->x11, px_w, px_h, rgb);
  if (auto* err = std::get_if<std::string>(&made)) {
    window_error(*err);
    return false;
  }
  auto w = std::make_unique<WindowUserData>();
  w->window = std::move(std::get<std::unique_ptr<ChildWindow>>(made));
  w->scale = scale;

  auto gl = GlContext::create(*w->window);
  if (auto* err = std::get_if<std::string>(&gl)) {
    window_error(*err);
    return false;  // the window goes with its user data
  }
  auto gpu = std::make_unique<GpuState>();
  gpu->gl = std::move(std::get<std::unique_ptr<GlContext>>(gl));
  gpu->width = static_cast<uint32_t>(std::max(px_w, 1));
  gpu->height = static_cast<uint32_t>(std::max(px_h, 1));

  if (!start_timer(*inst, *w)) {
    window_error("the host offers neither clap.timer-support nor clap.posix-fd-support");
    return false;
  }
  e->state->gpu = std::move(gpu);
  e->state->last_frame_time = -1.0;
  w->state = e->state.get();
  e->child = w->window->xid();
  e->parent = window->x11;
  e->window = std::move(w);
  e->opening.reset();  // a scale set now resizes nothing
  e->window->window->flush();
  return true;
}

// [SECTION] tear-down

void editor_close(Editor& e) {
  if (!e.window) return;
  WindowUserData& w = *e.window;
  EditorState& state = *e.state;
  stop_timer(*state.instance, w);
  w.state = nullptr;
  state.services.textures = nullptr;
  // A dialog still open is ended; its outcome is dropped.
  w.dialog.reset();
  w.dialog_request.reset();

  if (std::unique_ptr<GpuState> gpu = std::move(state.gpu)) {
    bool idle = false;
    std::string error = "could not make the GL context current";
    if (gpu->gl->begin()) {
      idle = gpu->gl->wait_idle(2.0, &error);
      if (idle) gpu->textures.release_all();
      if (idle && gpu->renderer_ready) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(state.imgui);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::SetCurrentContext(previous == state.imgui ? nullptr : previous);
      }
      gpu->gl->end(false);
    }
    if (!idle) {
      std::fprintf(stderr, "velquor: plugin window: GPU did not go idle (%s); leaving its objects behind\n",
                   error.c_str());
      gpu->gl->leak();
      (void)gpu->gl.release();  // never released: the GPU may still use it
      w.window->leak_connection();
    }
  }

  if (w.window->has_focus()) w.window->focus_parent();
  e.window.reset();  // destroys the window
  e.child = 0;
  e.parent = 0;
}

void editor_drop(Editor& e) {
  editor_close(e);
  PluginInstance& inst = *e.state->instance;
  // First: what the panel's pointer holds goes out in the gestures still open (a listening drag's 0).
  let_go_of_panel(*e.state);
  end_open_gestures(inst);
  rebuild_if_pending(inst, true);
  let_go_of_notes(*e.state);
  // What a full ring refused goes out once the audio thread has made room; no frame is left to send it.
  (void)send_owed_writes(inst, true);
  e.state.reset();
}

// [SECTION] tick

namespace {

void run_tick(Editor& e) {
  if (!e.window || !e.window->state) return;
  WindowUserData& w = *e.window;
  EditorState& state = *w.state;
  const auto collect_dialog = [&] {
    if (w.dialog && w.dialog->poll()) {
      const int code = w.dialog->exit_code();
      SavePath chosen = dialog_save_path(*w.dialog_request, dialog_outcome(code, w.dialog->output()));
      if (chosen.path) dialog_note_choice(*w.dialog_request, *chosen.path);
      store_dialog_result(state.services, w.dialog_request->id, std::move(chosen.path));
      if (auto failed = dialog_failure(w.dialog_program, code)) chosen.refusal = std::move(failed);
      if (chosen.refusal)
        state.services.status = StatusMessage{std::move(*chosen.refusal), true, editor_clock(state)};
      w.dialog.reset();
      w.dialog_request.reset();
    }
  };
  if (!w.window->mapped() && !w.drag_running) {
    // Hidden: nothing to draw and nothing to ask the server; a file dialog still reports back.
    if (state.gpu) state.gpu->redraw = true;
    collect_dialog();
    return;
  }
  const double now = editor_clock(state);
  const double scale = effective_scale(w.scale);

  std::vector<WinEvent> events;
  w.window->drain(events, now);
  for (const WinEvent& ev : events) {
    if (ev.kind == WinEvent::Kind::Exposed && state.gpu) state.gpu->redraw = true;
    const WinEvent one[] = {ev};
    if (ev.kind == WinEvent::Kind::Button && ev.button == 0 && !ev.pressed) state.services.drag_out.reset();
    queue_window_events(std::vector<WinEvent>(one, one + 1), scale, state.keyboard_wanted, state.input,
                        state.shortcut_letters);
    if (ev.kind == WinEvent::Kind::Motion && state.services.drag_out && !w.drag_running) {
      const std::vector<std::string> paths = existing_paths(*state.services.drag_out);
      state.services.drag_out.reset();
      // The rest of the batch came before the grab and still goes to the toolkit: a release among it
      // means the button was up already, and the drag did not start.
      if (!paths.empty() && w.window->start_drag(paths)) {
        w.drag_running = true;
        w.drag_x = ev.x;
        w.drag_y = ev.y;
      }
    }
  }
  state.services.drop_hovering = w.window->drop_hovering();
  if (auto drop = w.window->take_drop()) {
    EditorInput moved;
    moved.kind = EditorInput::Kind::PointerMoved;
    moved.x = static_cast<float>(static_cast<double>(drop->x) / scale);
    moved.y = static_cast<float>(static_cast<double>(drop->y) / scale);
    state.input.push_back(moved);
    store_dropped_files(state.services, std::move(drop->paths), now);
  }
  if (w.drag_running && !w.window->dragging()) {
    // The drag took the button's release: the toolkit is told the press has ended.
    w.drag_running = false;
    WinEvent release;
    release.kind = WinEvent::Kind::Button;
    release.x = w.drag_x;
    release.y = w.drag_y;
    release.button = 0;
    release.pressed = false;
    // The pointer's moves went to the drag, and the crossing at its end is the grab's: the toolkit is
    // told where the pointer is now, or what lay under the drag's start stays hovered (its hover text too).
    WinEvent where;
    if (const auto at = w.window->pointer_inside()) {
      where.kind = WinEvent::Kind::Motion;
      where.x = at->first;
      where.y = at->second;
    } else {
      where.kind = WinEvent::Kind::Leave;
    }
    queue_window_events({release, where}, scale, state.keyboard_wanted, state.input, state.shortcut_letters);
  }
  collect_dialog();

  if (w.drag_running || w.dialog) {
    w.window->flush();
    return;  // a drag or a dialog is running: no frame meanwhile
  }
  const auto size = w.window->viewable_size();
  if (!size || size->first <= 0 || size->second <= 0) {
    if (state.gpu) state.gpu->redraw = true;  // what was shown is gone by the time it is viewable again
    return;
  }

  if (state.gpu) state.gpu->covered = w.window->covered();
  editor_frame(state, static_cast<float>(static_cast<double>(size->first) / scale),
               static_cast<float>(static_cast<double>(size->second) / scale), static_cast<float>(scale));

  // The focus is asked of the server only while it may be ours (a round trip per tick otherwise).
  if (state.keyboard_wanted || w.focus_taken) {
    const bool focused = w.window->has_focus();
    if (!focused && state.keyboard_wanted) {
      w.focus_taken = w.window->focus_self();
    } else if (focused && !state.keyboard_wanted) {
      w.window->focus_parent();
      w.focus_taken = false;
    } else if (!focused) {
      w.focus_taken = false;
    }
  }
  w.window->set_cursor(cursor_for(state.cursor_icon));
  // While a widget has the keyboard every key comes to the window anyway.
  w.window->set_shortcut_letters(state.keyboard_wanted ? 0 : state.shortcut_letters);
  if (state.keys_wanted != w.keys_taken) {
    w.keys_taken = state.keys_wanted;
    w.window->set_keys_wanted(w.keys_taken);
    if (!w.keys_taken) {
      // The key that ended their use (Enter, Escape) comes up in the host's window: up here too.
      WinEvent gone;
      gone.kind = WinEvent::Kind::FocusLost;
      queue_window_events({gone}, scale, state.keyboard_wanted, state.input, state.shortcut_letters);
    }
  }

  if (state.services.file_dialog) {
    FileDialogRequest request = std::move(*state.services.file_dialog);
    state.services.file_dialog.reset();
    const std::filesystem::path start = dialog_start_folder();
    for (const DialogProgram program : kDialogPrograms) {
      auto p = ChildProcess::spawn(std::string(dialog_program_name(program)),
                                   dialog_arguments(program, request, start), true);
      if (!p) continue;  // not installed: the next one
      w.dialog = std::make_unique<ChildProcess>(std::move(*p));
      w.dialog_program = program;
      break;
    }
    if (w.dialog) {
      w.dialog_request = std::move(request);
    } else {
      store_dialog_result(state.services, request.id, std::nullopt);
      state.services.status = StatusMessage{dialog_missing(), true, editor_clock(state)};
    }
  }
  w.window->flush();
}

}  // namespace

void editor_tick(Editor& e) {
  // A host that runs its event loop inside a callback of the editor's frame ticks it there: no frame
  // starts inside a frame.
  if (e.busy > 0) return;
  ++e.busy;
  run_tick(e);
  (void)leave_busy(e);
}

}  // namespace vq
