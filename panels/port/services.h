// What panels ask of the editor window: command job results, held notes, file dialogs, dropped files,
// file drag-out, the cached device snapshot, the reply map and the status line.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "panels/port/param_store.h"
#include "panels/port/textures.h"

namespace vq {

// What a background command job sends back.
struct JobResult {
  std::string id;
  DeviceSnapshot before;  // the snapshot the job started from
  DeviceSnapshot after;   // as the command handlers left it
  CommandReply reply;
};

// Many senders (job threads), one receiver (the editor frame). Any thread; the lock is held only for
// one push or one swap.
class JobChannel {
 public:
  void send(JobResult result);
  // Everything waiting, in arrival order; never blocks on a job.
  std::vector<JobResult> take_all();

 private:
  std::mutex mutex_;
  std::deque<JobResult> queue_;
};

struct HeldNote {
  uint8_t note = 0;
  double release_time = 0.0;  // seconds on the editor clock
  uint8_t channel = 0;        // MIDI channel 0..15 the note went out on
};

struct FileDialogRequest {
  std::string id;
  std::string title;
  std::string filter_name;                       // "folder" asks for a folder picker
  std::vector<std::string> extensions;           // without dots
  std::optional<std::string> default_file_name;  // present: a save dialog
};

struct StatusMessage {
  std::string text;
  bool error = false;
  double time = 0.0;  // seconds on the editor clock
};

// A font face a panel's thread found: the editor bakes it in before its next frame and drops the
// request. The thread writes the bytes, then sets `ready`; the editor reads them only after that.
struct FontAddition {
  std::atomic<bool> ready{false};
  std::vector<unsigned char> bytes;
};

struct EditorServices {
  std::shared_ptr<JobChannel> jobs;  // absent until the first background job
  std::vector<HeldNote> held_notes;
  std::optional<FileDialogRequest> file_dialog;
  std::optional<std::vector<std::string>> dropped_files;
  double drop_time = 0.0;
  bool drop_hovering = false;  // files are being dragged over the editor
  std::optional<std::vector<std::string>> drag_out;
  CachedSnapshot snapshot;
  std::map<std::string, CommandReply> replies;
  std::optional<StatusMessage> status;
  std::shared_ptr<FontAddition> serif_font;  // a serif face on its way to the bake
  TextureHost* textures = nullptr;           // the window's GPU textures; none without a window (tests)
  // The letters a panel takes as shortcuts while no widget holds the keyboard (bit 0 'a' .. bit 25 'z'):
  // only those keys are taken from the host then, and they arrive as typed characters. Cleared before
  // each frame; a panel asks again every frame it wants them.
  uint32_t shortcut_letters = 0;
};

// Replaces the pending dialog request (no default name: an open or folder dialog). Main thread.
void request_file_dialog(EditorServices& services, std::string id, std::string title, std::string filter_name,
                         std::vector<std::string> extensions);
// Replaces the pending drag-out request. Main thread.
void request_file_drag(EditorServices& services, std::vector<std::string> paths);
// Stores a non-empty drop list with its time; an empty list changes nothing. Main thread.
void store_dropped_files(EditorServices& services, std::vector<std::string> paths, double now);
// The bit of a letter (either case) among the shortcut letters; 0 for anything else. Any thread.
uint32_t shortcut_letter_bit(uint32_t codepoint);
// Adds a letter (either case) to this frame's shortcut letters; anything else is ignored. Main thread.
void take_shortcut_letter(EditorServices& services, char letter);
// Files a dialog's outcome: the path as a JSON string, or the error "cancelled". Main thread.
void store_dialog_result(EditorServices& services, const std::string& id,
                         const std::optional<std::string>& path);

}  // namespace vq
