// The Wexl commands: a recording cut into slices, and edits of one slice.
#include "engine/wexl/wexl_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "engine/assets/audio_decode.h"
#include "engine/util/text.h"
#include "engine/wexl/cut_recording.h"
#include "engine/wexl/recording_range.h"
#include "engine/wexl/slice_list.h"
#include "engine/wexl/wexl_source.h"

namespace vq {
namespace {

// Cuts a recording into slices and edits the resulting list, working only on the caller's
// snapshot. wexl_command picks the path: cut() finds slices in a newly loaded range or in the
// stored recording, while edit() changes, selects or removes cuts that already exist. Both read
// the slice list from the snapshot's state or build it, change that copy and write it back whole
// near the end. Errors return before that write, so a refused command leaves the snapshot as it
// was. The selected cut lives apart from the list, in the "slice" parameter, and has to be pulled
// back into range when the list shrinks.
constexpr const char* kNothingToCut = "found nothing to cut in that audio (silent?)";

uint64_t selected_slice(const DeviceSnapshot& snapshot) {
  const auto it = snapshot.params.find("slice");
  if (it == snapshot.params.end() || !(it->second > 0.0)) return 0;  // NaN too
  // The cap comes before the cast because converting a double beyond the range of uint64_t is
  // undefined.
  return it->second >= 1e18 ? static_cast<uint64_t>(1e18) : static_cast<uint64_t>(it->second);
}

void set_selected(DeviceSnapshot& snapshot, uint64_t index) {
  snapshot.params["slice"] = static_cast<double>(index);
}

std::optional<double> arg_number(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

Result<CutKind> cut_kind(const Json& args) {
  const std::optional<std::string> how = arg_str(args, "how");
  if (!how) return CutKind::notes;
  if (*how == "notes" || *how == "note" || *how == "syllables") return CutKind::notes;
  if (*how == "transients" || *how == "transient" || *how == "onsets") return CutKind::transients;
  if (*how == "grid") return CutKind::grid;
  return fail("unknown how '" + *how + "': notes, transients, grid");
}

CommandReply cut(const Json& args, DeviceSnapshot& snapshot) {
  uint64_t most = 16;
  if (args.is_object() && args.contains("slices")) {
    // A count outside the range is clamped, not refused: 0 gives 1 and 100 gives 48. A value
    // arg_whole does not accept leaves the default of 16.
    if (const auto n = arg_whole(args, "slices")) most = std::clamp<uint64_t>(*n, 1, kWexlMostCuts);
  }
  Result<CutKind> kind = cut_kind(args);
  if (!kind) return CommandReply::error(kind.error());
  CutMode how;
  how.kind = *kind;
  how.bpm = arg_number(args, "bpm").value_or(120.0);
  if (how.kind == CutKind::grid) how.grid = arg_number(args, "grid").value_or(0.5);

  SliceList list;
  if (const std::optional<std::string> source = arg_str(args, "source")) {
    Result<AudioRange> range = load_audio_range(*source, args);
    if (!range) return CommandReply::error(range.error());
    const std::vector<float> mono = mix_to_mono(range->channels);
    // Cutting comes before saving, so audio that yields no slices never gets a recording written
    // for it.
    std::vector<Slice> slices = cut_recording(mono, static_cast<float>(range->rate), how, most);
    if (slices.empty()) return CommandReply::error(kNothingToCut);
    Result<std::string> saved = save_wexl_recording(std::move(range->channels), range->rate, range->name);
    if (!saved) return CommandReply::error(saved.error());
    list.source = std::move(*saved);
    list.from = range->name;
    list.slices = std::move(slices);
  } else {
    // Cutting again keeps the stored source and its "from" name but replaces the slices, so gain,
    // tune, names and other edits of the old cuts are dropped.
    list = slice_list_read(snapshot.state);
    if (!list.source)
      return CommandReply::error("this Wexl has no recording yet: open or drop an audio file");
    // The recording is a range this instrument wrote; a longer file is not decoded into memory again.
    Result<DecodedAudio> audio = audio_open_capped(*list.source, kWexlLongestSeconds + 0.5);
    if (!audio && audio.error() == kAudioTooLong)
      return CommandReply::error(std::string(kWexlRecordingTooLong));
    if (!audio) return CommandReply::error(audio.error());
    const std::vector<float> mono = mix_to_mono(audio->channels);
    list.slices = cut_recording(mono, static_cast<float>(audio->sample_rate), how, most);
    if (list.slices.empty()) return CommandReply::error(kNothingToCut);
  }
  list.how = cut_mode_text(how.kind);
  snapshot.state = write_slice_list(list);
  const uint64_t count = list.slices.size();
  // Both branches have returned on an empty list, so count is at least 1 and count - 1 cannot
  // wrap. With 8 new cuts, a selection of 11 becomes 7.
  set_selected(snapshot, std::min(selected_slice(snapshot), count - 1));
  Json reply = Json::object();
  reply["cuts"] = count;
  reply["from"] = list.from;
  return CommandReply::value(std::move(reply));
}

// The cuts `slice` names: one index, or every cut for "all".
Result<std::vector<uint64_t>> chosen_cuts(const Json& args, uint64_t count) {
  if (!args.is_object() || !args.contains("slice")) return fail("missing 'slice'");
  const Json& v = args["slice"];
  std::optional<uint64_t> index;
  if (v.is_string()) {
    const std::string& t = v.get_ref<const std::string&>();
    if (equals_ignoring_ascii_case(t, "all")) {
      std::vector<uint64_t> all;
      // Ascending order matters: edit() removes from the back of this vector. With no cuts the
      // result is empty, which is not an error.
      for (uint64_t i = 0; i < count; ++i) all.push_back(i);
      return all;
    }
    const size_t from = !t.empty() && t[0] == '+' ? 1 : 0;
    uint64_t n = 0;
    const char* first = t.data() + from;
    const char* last = t.data() + t.size();
    // all_of is true for an empty range, hence the separate test for "" and "+". "+3" gives 3;
    // "-1" and "3.5" are refused, and so is a number too large for 64 bits, through ec.
    if (first != last && std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) {
      const auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc() && end == last) index = n;
    }
  } else if (const auto n = arg_whole(args, "slice")) {
    index = *n;
  }
  if (!index) return fail("slice: a number from 0, or \"all\"");
  if (*index >= count) {
    return fail("no cut " + std::to_string(*index) + ": this Wexl has " + std::to_string(count) + " (0 to " +
                std::to_string(count > 0 ? count - 1 : 0) + ")");
  }
  return std::vector<uint64_t>{*index};
}

CommandReply edit(const Json& args, DeviceSnapshot& snapshot) {
  SliceList list = slice_list_read(snapshot.state);
  Result<std::vector<uint64_t>> chosen = chosen_cuts(args, list.slices.size());
  if (!chosen) return CommandReply::error(chosen.error());

  // Stays infinite when the recording can't be loaded or has no rate, so edits still work and a
  // cut's end then has no upper limit.
  double length = std::numeric_limits<double>::infinity();
  if (list.source) {
    if (Result<WexlSourcePtr> loaded = wexl_source_load(*list.source); loaded && *loaded) {
      const Pcm& pcm = (*loaded)->pcm;
      if (pcm.sample_rate > 0.0f) length = static_cast<double>(pcm.frames) / pcm.sample_rate;
    }
  }

  const std::optional<double> gain = arg_number(args, "gain_db");
  const std::optional<double> tune = arg_number(args, "tune");
  const std::optional<double> start_ms = arg_number(args, "start_ms");
  const std::optional<double> end_ms = arg_number(args, "end_ms");
  const std::optional<std::string> name = arg_str(args, "name");
  std::optional<bool> reverse;
  if (const auto it = args.find("reverse"); it != args.end() && it->is_boolean()) reverse = it->get<bool>();

  // Gain and tune replace the stored value, while start_ms and end_ms shift the current edge. The
  // start moves first and the end is held against the new start: for a cut of 1.0 to 1.5 s,
  // start_ms 600 stops at 1.48, and end_ms -100 then gives 1.50, not 1.40.
  for (uint64_t i : *chosen) {
    Slice& s = list.slices[i];
    if (gain) s.gain_db = static_cast<float>(std::clamp(*gain, -24.0, 12.0));
    if (tune) s.tune = static_cast<float>(std::clamp(*tune, -24.0, 24.0));
    if (reverse) s.rev = *reverse;
    if (start_ms) s.s = std::min(std::max(s.s + *start_ms / 1000.0, 0.0), s.e - 0.02);
    if (end_ms) s.e = std::min(std::max(s.e + *end_ms / 1000.0, s.s + 0.02), length);
    if (name) s.name = *name;
  }
  const auto flag = [&](const char* key) {
    const auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
  };
  // "all" selects cut 0; the empty check guards front() when there are no cuts.
  if (flag("select") && !chosen->empty()) set_selected(snapshot, chosen->front());
  if (flag("remove")) {
    // Erasing from the highest index down keeps the remaining indices valid, since each erase
    // shifts only the cuts behind it.
    for (auto it = chosen->rbegin(); it != chosen->rend(); ++it)
      list.slices.erase(list.slices.begin() + static_cast<std::ptrdiff_t>(*it));
    const uint64_t count = list.slices.size();
    // Runs after any "select", so the selection is clamped to what is left; an empty list gives 0.
    set_selected(snapshot, std::min(selected_slice(snapshot), count > 0 ? count - 1 : 0));
  }
  snapshot.state = write_slice_list(list);
  Json reply = Json::object();
  reply["cuts"] = static_cast<uint64_t>(list.slices.size());
  return CommandReply::value(std::move(reply));
}

}  // namespace

CommandReply wexl_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot) {
  if (snapshot.kind != "wexl") return CommandReply::not_handled();
  if (name == "wexl") return cut(args, snapshot);
  if (name == "wexl_slice") return edit(args, snapshot);
  return CommandReply::not_handled();
}

}  // namespace vq
