// The Yorl editor's preset and sound commands, the answers of its two background jobs, the recent list
// with its file and the frame timing line. Editor thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

inline constexpr std::string_view kYorlSoundPrefix = "preset:yorl:";
inline constexpr size_t kYorlRecentLimit = 30;
inline constexpr uintmax_t kYorlRecentFileLimit = 1u << 20;  // a larger file is taken as unreadable

// Removes every copy of the name, appends it when on, refilters and sends "sound_favorite".
void yorl_favourite_set(PanelContext& ctx, YorlPanelState& state, std::string_view name, bool on);
// The first call of a panel state starts the "yorl_favs" job; later calls do nothing.
void yorl_favourites_request(PanelContext& ctx, YorlPanelState& state);
// Stops a playing preview, drops a waiting audition and sends "synth_patch" {"preset"}.
void yorl_preset_load(PanelContext& ctx, YorlPanelState& state, std::string_view name);
// Starts the "yorl_audition" job for the name.
void yorl_audition_start(PanelContext& ctx, std::string_view name);
// Sends "synth_preset_save" with the trimmed name; nothing for a blank name. Answers whether it sent.
bool yorl_preset_save(PanelContext& ctx, std::string_view name);

// Takes the answers of "yorl_favs" and "yorl_audition" filed for the panel (start of a frame).
void yorl_take_job_answers(PanelContext& ctx, YorlPanelState& state);

// "yorl-recent.json" in the settings folder.
std::filesystem::path yorl_recent_path();
// The names of a recent file's text: a JSON array of strings, else none.
std::optional<std::vector<std::string>> yorl_recent_parse(std::string_view text);
// Reads the file: none when missing, unreadable, over 1 MiB or not an array of strings. Does I/O.
std::optional<std::vector<std::string>> yorl_recent_read(const std::filesystem::path& path);
// The end-of-frame update: loads the list once, enters a newly loaded preset (not the first one seen
// nor "Init") at the front of the file's list as it is then (the editor's own when the file cannot be
// read), keeps 30 and rewrites the file in one atomic replacement.
// The path is asked for only when the file is read or written.
void yorl_recent_update(YorlPanelState& state, const std::function<std::filesystem::path()>& path);

// Adds one frame's duration; every 240 frames answers the statistics line (and empties the samples).
std::optional<std::string> yorl_timing_add(YorlPanelState& state, float ms);

}  // namespace vq
