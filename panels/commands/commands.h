// Commands from panels: the synchronous entry (the dispatcher on a snapshot copy, and note
// auditions served in place) and background jobs whose results the editor frame applies later.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"
#include "panels/port/context.h"

namespace vq {

inline constexpr std::string_view kJobThreadName = "velquor-panel";
inline constexpr std::string_view kNotHandledByPlugin = "That lives in Velquor";

// A copy of the cached snapshot after bringing it up to date (a fresh one when none can be cached).
// Editor thread; allocates.
DeviceSnapshot snapshot_copy(PanelContext& ctx);

// Runs the command now; errors become the status message, a command no handler takes is ignored.
// Editor thread; allocates.
void panel_command(PanelContext& ctx, std::string_view name, Json args);

// Starts the command on a thread of its own; its reply is filed under `job_id` in a later frame.
// Editor thread; allocates.
// False (and the status line says why) when no thread could be started: no reply will come.
bool spawn_command_job(PanelContext& ctx, std::string job_id, std::string name, Json args);

// Applies a job result (unless it is an error) and files its reply under its id, replacing an older
// one. The editor frame calls it for every result before the panels run. Editor thread.
void receive_job_result(PanelContext& ctx, JobResult result);

// The reply filed under the id, handed out once. Editor thread.
std::optional<CommandReply> take_reply(EditorServices& services, const std::string& id);

// Called on every job thread just before its command runs (tools and tests look at the thread there).
// Set it on the editor thread while no job runs.
using JobStartObserver = void (*)();
void set_job_start_observer(JobStartObserver observer);

// The extensions panels ask for under the filter name "Audio", in this order.
inline constexpr std::array<std::string_view, 7> kAudioExtensions = {"wav", "aif", "aiff", "flac",
                                                                     "mp3", "ogg", "m4a"};

// Whether the path's file name has one of the audio extensions (any ASCII case). A leading dot starts
// no extension (".wav" has none). Any thread.
bool is_audio_file(std::string_view path);

// The audio files of the pending drop, in drop order; taking them removes the whole drop. Without an
// audio file the drop stays for another taker until the editor discards it. Editor thread.
std::optional<std::vector<std::string>> take_dropped_audio_files(EditorServices& services);

// The status line's error text at the frame time. Editor thread.
void set_status_error(PanelContext& ctx, std::string text);

}  // namespace vq
