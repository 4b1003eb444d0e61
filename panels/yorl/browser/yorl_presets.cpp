// Preset and sound commands, job answers, the recent list and the timing line of the Yorl editor.
#include "panels/yorl/browser/yorl_presets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "engine/presets/settings.h"
#include "engine/util/atomic_file.h"
#include "engine/util/record_reader.h"
#include "engine/util/strict_walk.h"
#include "panels/commands/commands.h"
#include "panels/yorl/browser/yorl_replies.h"

namespace vq {

namespace {

// Ids handed to the sound commands are the prefix followed directly by the preset name; favourites
// in the panel state are kept as bare names, so the prefix is added only on the way out.
std::string sound_id(std::string_view name) {
  std::string id(kYorlSoundPrefix);
  id += name;
  return id;
}

// Returns a view into the caller's text, so it lives no longer than that text. Blanks inside stay:
// "  My Pad \n" gives "My Pad", and a text of blanks alone gives an empty view.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Erasing first keeps the name in the list at most once, even when it is switched on twice. The
// local list changes at once, without waiting for the command, and the cache key is dropped so
// that the shown list is worked out again.
void yorl_favourite_set(PanelContext& ctx, YorlPanelState& state, std::string_view name, bool on) {
  std::erase_if(state.favourites, [&](const std::string& f) { return f == name; });
  if (on) state.favourites.emplace_back(name);
  state.browser_cache_key.reset();
  panel_command(ctx, "sound_favorite", Json{{"id", sound_id(name)}, {"on", on}});
}

// The flag is set before the job starts, so calling this every frame still sends one request. The
// answer arrives later, through yorl_take_job_answers, under the same job name.
void yorl_favourites_request(PanelContext& ctx, YorlPanelState& state) {
  if (state.favourites_requested) return;
  state.favourites_requested = true;
  spawn_command_job(ctx, "yorl_favs", "sound_list",
                    Json{{"favorites", true}, {"kind", "preset"}, {"limit", 2000}});
}

void yorl_preset_load(PanelContext& ctx, YorlPanelState& state, std::string_view name) {
  if (state.preview_playing) {
    panel_command(ctx, "sound_preview_stop", Json::object());
    state.preview_playing = false;
  }
  state.pending_audition.reset();
  // A user row whose file went while the list was up (deleted, or taken by a save of a name that shares
  // its file) is not loaded: the command, finding no user preset, took the name for a factory one's.
  const bool user_row = std::any_of(state.browser_presets.begin(), state.browser_presets.end(),
                                    [&](const YorlBrowserPreset& p) { return !p.factory && p.name == name; });
  if (user_row && !user_preset_find("yorl", name)) {
    set_status_error(ctx, "no user preset named '" + std::string(name) + "' any more: its file is gone");
    state.browser_loaded = false;  // listed again at the next frame
    return;
  }
  panel_command(ctx, "synth_patch", Json{{"track", "plugin"}, {"preset", std::string(name)}});
}

// Only starts the job; with no panel state at hand, it leaves preview_job_in_flight to the caller.
// yorl_take_job_answers clears that flag.
void yorl_audition_start(PanelContext& ctx, std::string_view name) {
  spawn_command_job(ctx, "yorl_audition", "sound_preview", Json{{"id", sound_id(name)}, {"level_db", -8}});
}

// True means that a name was left after trimming and the command was issued, not that the preset
// was written.
bool yorl_preset_save(PanelContext& ctx, std::string_view name) {
  const std::string_view t = trim(name);
  if (t.empty()) return false;
  panel_command(ctx, "synth_preset_save", Json{{"track", "plugin"}, {"name", std::string(t)}});
  return true;
}

void yorl_take_job_answers(PanelContext& ctx, YorlPanelState& state) {
  if (auto favs = take_reply(ctx.services, "yorl_favs")) {
    if (favs->is_value()) {
      state.favourites = yorl_favourites_reply_read(favs->json()).names;
      state.browser_cache_key.reset();
    }
  }
  if (auto audition = take_reply(ctx.services, "yorl_audition")) {
    // Cleared on success and on error alike, or a failed audition would count as still running.
    state.preview_job_in_flight = false;
    if (audition->is_error()) set_status_error(ctx, audition->error_text());
  }
}

std::filesystem::path yorl_recent_path() { return settings_dir() / "yorl-recent.json"; }

std::optional<std::vector<std::string>> yorl_recent_parse(std::string_view text) {
  // A list of texts in any strict JSON text, a NUL byte ending it, as the JSON library took it.
  const std::string_view doc = text.substr(0, text.find('\0'));
  try {
    RecordReader in(doc);
    // The whole document is checked before any entry is read, so text after the list or a broken
    // end rejects it all. The loop below can then stop at the first missing comma without checking
    // for the closing bracket.
    strict_walk(in, 0, false);
    in.end_of_document();
    in.seek(0);
    if (!in.take('[')) return std::nullopt;
    std::vector<std::string> out;
    if (in.take(']')) return out;
    do {
      // One entry that is not a text rejects the whole list: ["A", 3] gives no list, not one
      // holding just A.
      if (in.peek() != '"') return std::nullopt;
      out.push_back(in.string_value());
    } while (in.take(','));
    return out;
  } catch (const RecordError&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::string>> yorl_recent_read(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // The error is tested first because the size means nothing after a failure, and the limit comes
  // before the buffer is allocated.
  if (ec || size > kYorlRecentFileLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken gives a short read and counts as unreadable.
  if (static_cast<uintmax_t>(in.gcount()) != size) return std::nullopt;
  return yorl_recent_parse(text);
}

void yorl_recent_update(YorlPanelState& state, const std::function<std::filesystem::path()>& path) {
  if (!state.recent_loaded) {
    // Set before reading, so a missing or damaged file is not read again every frame.
    state.recent_loaded = true;
    if (auto list = yorl_recent_read(path())) state.recent = std::move(*list);
  }
  const std::string_view name =
      state.preset_name.empty() ? std::string_view("Init") : std::string_view(state.preset_name);
  // Past this point the preset has changed, so the file work below runs once per change, not per
  // frame.
  if (state.recent_last_seen && *state.recent_last_seen == name) return;
  const bool first = !state.recent_last_seen.has_value();
  state.recent_last_seen = std::string(name);
  // The preset found at the first call is only remembered, since it was not loaded while this
  // state was watching. Init never enters the list.
  if (first || name == "Init") return;
  // Another Yorl editor may have entered its presets since: build on the file as it is now.
  if (auto list = yorl_recent_read(path())) state.recent = std::move(*list);
  // Moves a known name to the front instead of repeating it: with A, B, C listed, loading C gives
  // C, A, B.
  std::erase(state.recent, name);
  state.recent.insert(state.recent.begin(), std::string(name));
  if (state.recent.size() > kYorlRecentLimit) state.recent.resize(kYorlRecentLimit);
  state.browser_cache_key.reset();
  (void)write_file_atomic(
      path(),
      Json(state.recent)
          .dump(-1, ' ', false, Json::error_handler_t::replace));  // a failed write is tried again next time
}

// Gives a line on every 240th sample and nothing in between. The environment variable is read
// once, and its presence is enough, whatever its value.
std::optional<std::string> yorl_timing_add(YorlPanelState& state, float ms) {
  if (state.timing_enabled == YorlTiming::NotRead)
    state.timing_enabled = std::getenv("VELQUOR_YORL_TIMING") ? YorlTiming::On : YorlTiming::Off;
  if (state.timing_enabled != YorlTiming::On) return std::nullopt;
  if (state.timing_samples.capacity() < 240) state.timing_samples.reserve(240);
  state.timing_samples.push_back(ms);
  if (state.timing_samples.size() < 240) return std::nullopt;
  auto& s = state.timing_samples;
  std::sort(s.begin(), s.end());
  double sum = 0.0;
  for (float v : s) sum += v;
  char line[256];
  // With 240 sorted samples the median is index 120, the upper of the two middle ones, and p95 is
  // index 228. The layer counts are not reset here, so they are running totals, unlike the times.
  std::snprintf(
      line, sizeof line,
      "yorl panel: %zu frames  mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms  (layers built %llu "
      "reused %llu)\n",
      s.size(), sum / static_cast<double>(s.size()), s[s.size() / 2], s[s.size() * 95 / 100], s.back(),
      static_cast<unsigned long long>(state.preview_cache_misses),
      static_cast<unsigned long long>(state.preview_cache_hits));
  // Starts the next batch; the capacity stays, so the reserve above does not run again.
  s.clear();
  return std::string(line);
}

}  // namespace vq
