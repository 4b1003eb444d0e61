// Command arguments through the dispatcher, as the editor sends them. The input is the command's name
// on the first line, the device kind on the second and the arguments as JSON after that (text that is
// no JSON goes in as one JSON string). The snapshot holds the kind's default parameters and, for the
// slicer, a small slice list, as an instance would.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "engine/assets/wav_writer.h"
#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/commands/sounds.h"
#include "engine/fenwyr/theory.h"
#include "engine/wexl/slice_list.h"
#include "engine/wexl/wexl_audition.h"
#include "engine/yorl/yorl_params.h"
#include "engine/yorl/yorl_state.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {

fs::path g_settings;
fs::path g_recording;  // the one audio file a "wexl" cut may read

std::string_view take_line(std::string_view& text) {
  const size_t eol = text.find('\n');
  const std::string_view line = text.substr(0, eol);
  text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
  return line;
}

std::string slicer_state() {
  vq::SliceList list;
  list.source = "/nowhere/take.wav";
  list.from = "take";
  list.how = "grid";
  list.slices.push_back({"a", 60.5f, 0.0, 0.5, 0.0f, 0.0f, false});
  list.slices.push_back({"", std::nullopt, 0.5, 1.25, -3.0f, 2.0f, true});
  return vq::write_slice_list(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // sound_favorite writes sounds.json into the settings folder: a private one.
  const std::string base = vq::fuzz::private_dir("command").string();
  setenv("VELQUOR_SETTINGS_DIR", base.c_str(), 1);
  // Cuts keep their recordings here, and read only the short file made below.
  setenv("VELQUOR_WEXLS_DIR", (fs::path(base) / "wexls").c_str(), 1);
  g_settings = base;
  g_recording = fs::path(base) / "hits.wav";
  std::vector<float> hits(12000, 0.0f);
  for (size_t at = 1000; at < hits.size(); at += 3000) {
    for (size_t i = 0; i < 400; ++i) hits[at + i] = (i % 7 < 3 ? 0.8f : -0.6f) * (1.0f - i / 400.0f);
  }
  const std::vector<std::vector<float>> channels = {hits};
  if (vq::wav_write(g_recording, channels, 16000.0)) std::abort();
  std::atexit([] { fs::remove_all(g_settings); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = vq::fuzz::as_text(data, size);
  const std::string name(take_line(text));
  const std::string kind(take_line(text));
  vq::Json args = vq::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) args = vq::Json(std::string(text));
  // A path from the input could name a FIFO or a device that never ends.
  if (args.is_object() && args.contains("source")) args["source"] = g_recording.string();

  vq::DeviceSnapshot snapshot;
  snapshot.kind = kind;
  snapshot.label = kind;
  if (vq::builtin_spec(kind) != nullptr) snapshot.params = vq::builtin_default_params(kind);
  if (kind == "wexl") snapshot.state = slicer_state();

  (void)vq::arg_key(args);
  if (const auto hit = vq::wexl_audition_note(snapshot, args)) FUZZ_CHECK(hit->first < 128);

  vq::CommandReply reply = vq::dispatch_command(name, args, snapshot);
  if (reply.is_value()) (void)reply.json().dump(-1, ' ', false, vq::Json::error_handler_t::replace);
  if (reply.is_value() && kind == "yorl" && name == "synth_patch") {
    // The patch comes back complete, every value inside its row, with a state text in its written form.
    FUZZ_CHECK(snapshot.params.size() == vq::kYorlParamCount);
    for (const vq::ParamSpec& row : vq::yorl_param_table()) {
      const auto it = snapshot.params.find(std::string(row.name));
      FUZZ_CHECK(it != snapshot.params.end() && it->second >= row.min && it->second <= row.max);
    }
    if (snapshot.state)
      FUZZ_CHECK(vq::yorl_state_write(vq::yorl_state_read(*snapshot.state)) == snapshot.state);
  }
  vq::sound_favorites_reset_for_tests();  // each input reads sounds.json afresh
  return 0;
}
