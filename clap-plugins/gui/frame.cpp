// The editor frame.
#include "clap-plugins/gui/frame.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "clap-plugins/gui/instance_store.h"
#include "clap-plugins/src/editor_writes.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/slots.h"
#include "clap-plugins/src/snapshot.h"
#include "engine/util/saturate.h"
#include "engine/util/word_hash.h"
#include "panels/root/root.h"
#include "platform/glx_context.h"
#include "platform/threads.h"

namespace vq {

namespace {

// Everything the renderer reads of a frame: the lists' vertices, indices and commands, the surface and
// the clear colour.
uint64_t frame_hash(const ImDrawData& draw, uint32_t width, uint32_t height, uint32_t background) {
  WordHash h;
  h.write_u64((static_cast<uint64_t>(width) << 32) | height);
  h.write_u64(background);
  h.write_u64(std::bit_cast<uint64_t>(draw.DisplayPos));
  h.write_u64(std::bit_cast<uint64_t>(draw.FramebufferScale));
  for (int i = 0; i < draw.CmdListsCount; ++i) {
    const ImDrawList& list = *draw.CmdLists[i];
    h.write_u64(static_cast<uint64_t>(list.VtxBuffer.Size));
    h.write(list.VtxBuffer.Data, static_cast<size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    h.write(list.IdxBuffer.Data, static_cast<size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : list.CmdBuffer) {
      h.write(&c.ClipRect, sizeof c.ClipRect);
      h.write_u64(reinterpret_cast<uintptr_t>(c.TextureId));
      h.write_u64((static_cast<uint64_t>(c.VtxOffset) << 32) | c.IdxOffset);
      h.write_u64(c.ElemCount);
      h.write_u64(reinterpret_cast<uintptr_t>(c.UserCallback));
      h.write_u64(reinterpret_cast<uintptr_t>(c.UserCallbackData));
    }
  }
  return h.finish();
}

// The frames drawn after a size change, this one included: the driver's buffer follows by the second.
constexpr uint8_t kSettleFrames = 3;

uint32_t surface_side(float points, float scale) {
  const uint32_t px = round_saturate<uint32_t>(static_cast<double>(points) * static_cast<double>(scale));
  return px == 0 ? 1 : px;
}

// The toolkit's GL renderer takes its viewport as the display size times the scale, a float product
// cut to whole pixels: a side whose product falls a hair short of the surface draws the picture a row
// short. Raised by the least float that covers the surface, one step at the sizes a window has.
float toolkit_side(float points, float scale, uint32_t pixels) {
  float side = points;
  for (int step = 0; step < 4 && static_cast<double>(side * scale) < static_cast<double>(pixels); ++step)
    side = std::nextafter(side, std::numeric_limits<float>::infinity());
  return side;
}

}  // namespace

void editor_frame(EditorState& state, float width, float height, float scale) {
  if (!state.gpu || !state.imgui) return;
  GpuState& gpu = *state.gpu;
  PluginInstance& inst = *state.instance;
  ImGui::SetCurrentContext(state.imgui);
  ImGuiIO& io = ImGui::GetIO();

  if (!gpu.gl->begin()) return;

  // Surface size: configured again only when the pixel size changed.
  const uint32_t px_w = surface_side(width, scale), px_h = surface_side(height, scale);
  if (px_w != gpu.width || px_h != gpu.height) {
    gpu.width = px_w;
    gpu.height = px_h;
    ++gpu.configure_count;
    gpu.redraw = true;
    gpu.settle_frames = kSettleFrames;
  }

  const double clock = editor_clock(state);

  // A serif face a panel's thread found joins the bake.
  bool rebake = false;
  if (state.services.serif_font && state.services.serif_font->ready.load(std::memory_order_acquire)) {
    state.font_files.serif = std::move(state.services.serif_font->bytes);
    state.services.serif_font.reset();
    rebake = !state.font_files.serif.empty();
  }
  // Fonts are rasterised for the pixel density: a new scale bakes them again.
  if ((rebake || state.fonts.scale != scale) && scale > 0.0f) {
    if (gpu.renderer_ready) ImGui_ImplOpenGL3_DestroyFontsTexture();
    state.fonts = install_editor_fonts(state.font_files, scale);
    if (gpu.renderer_ready) ImGui_ImplOpenGL3_CreateFontsTexture();
    gpu.redraw = true;
  }
  if (!gpu.renderer_ready) {
    gpu.renderer_ready = ImGui_ImplOpenGL3_Init("#version 150");
    if (!gpu.renderer_ready) {
      gpu.gl->end(false);
      return;
    }
  }

  // The panel still lays out `width` by `height`; only the renderer's size covers the surface.
  const ImVec2 display(toolkit_side(width, scale, px_w), toolkit_side(height, scale, px_h));
  const bool resized = io.DisplaySize.x != display.x || io.DisplaySize.y != display.y;
  io.DisplaySize = display;
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  io.DeltaTime = state.last_frame_time < 0.0
                     ? 1.0f / 60.0f
                     : static_cast<float>(std::max(clock - state.last_frame_time, 1e-4));
  state.last_frame_time = clock;
  state.replay.apply(state.input, io);

  const double now = editor_clock(state);
  rebuild_if_pending(inst, false);

  std::vector<JobResult> results;
  if (state.services.jobs) results = state.services.jobs->take_all();

  auto& held = state.services.held_notes;
  for (size_t i = 0; i < held.size();) {
    if (held[i].release_time <= now) {
      panel_note_off(inst, held[i].note, held[i].channel);
      held[i] = held.back();
      held.pop_back();
    } else {
      ++i;
    }
  }

  if (state.services.dropped_files && now - state.services.drop_time > 0.5)
    state.services.dropped_files.reset();

  inst.editor_writes.changed = false;
  state.services.textures = &gpu.textures;
  state.services.shortcut_letters = 0;  // the panel asks again below
  InstanceStore store(inst);
  PanelContext ctx{store, state.services, inst.shared->tap.load(), now, state.fonts, state.probe};

  const double toolkit_start = thread_cpu_seconds();
  for (auto& r : results) {
    if (!r.reply.is_error() && !apply_device_snapshot(inst, r.before, std::move(r.after)))
      r.reply = CommandReply::error(std::string(kHostLoadedMeanwhile));
    state.services.replies.insert_or_assign(r.id, std::move(r.reply));
  }

  const EditorPalette palette = editor_palette(state.panel);

  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  // An open menu stays where it opened while the panel under it moves: a resize closes it, as the host's
  // own menus close, so that the next click lands on what it is aimed at.
  if (resized && !GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, false);
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##velquor-root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  editor_root(state.panel, ctx, palette, width, height);
  ImGui::End();
  ImGui::Render();
  state.probe.toolkit_cpu_seconds += thread_cpu_seconds() - toolkit_start;

  // Gestures stay open while any button is held, wherever the pointer is.
  if (!ImGui::IsAnyMouseDown()) (void)close_open_gestures(inst);
  if (inst.editor_writes.owes_offs) (void)send_owed_writes(inst, false);
  flush_if_changed(inst);

  const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  state.cursor_icon = static_cast<uint8_t>(cursor < 0 ? 0 : cursor + 1);
  state.keyboard_wanted = io.WantTextInput;
  state.keys_wanted = io.WantTextInput || io.WantCaptureKeyboard;
  state.shortcut_letters = state.services.shortcut_letters;

  ImDrawData* draw = ImGui::GetDrawData();
  state.probe.vertices = draw->TotalVtxCount;
  state.probe.triangles = draw->TotalIdxCount / 3;
  const uint32_t bg = palette.background;
  if (gpu.covered && !state.probe.capture_next) {
    gpu.redraw = true;  // the pixels under the cover are gone once it moves away
    gpu.gl->end(false);
    ++state.probe.frames;
    return;
  }
  // A frame that shows what the window already has is not drawn: a still editor then costs its
  // toolkit pass only, which matters most on a software renderer.
  const uint64_t hash = frame_hash(*draw, gpu.width, gpu.height, bg);
  const bool textures_changed = gpu.textures.take_changed();
  if (!gpu.redraw && gpu.settle_frames == 0 && !textures_changed && !state.probe.capture_next &&
      hash == gpu.presented_hash) {
    gpu.gl->end(false);
    ++state.probe.frames;
    return;
  }
  gpu.redraw = false;
  if (gpu.settle_frames > 0) --gpu.settle_frames;
  gpu.presented_hash = hash;

  glViewport(0, 0, static_cast<GLsizei>(std::min<uint32_t>(gpu.width, 1u << 30)),
             static_cast<GLsizei>(std::min<uint32_t>(gpu.height, 1u << 30)));
  glClearColor(static_cast<float>(bg & 0xFF) / 255.0f, static_cast<float>((bg >> 8) & 0xFF) / 255.0f,
               static_cast<float>((bg >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(draw);
  if (state.probe.capture_next) {
    state.probe.capture_next = false;
    state.probe.pixels_width = static_cast<int32_t>(gpu.width);
    state.probe.pixels_height = static_cast<int32_t>(gpu.height);
    state.probe.pixels = gpu.gl->read_pixels(state.probe.pixels_width, state.probe.pixels_height);
  }
  gpu.gl->end(true);
  ++state.probe.frames;
  ++state.probe.presented;
}

}  // namespace vq
