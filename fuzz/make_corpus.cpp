// Writes the seed corpora into fuzz/corpus/<target>/: valid files made by the project's own writers and
// the hostile cases the tests know. Usage: fuzz_make_corpus <corpus folder>. Seeds that no writer of ours
// can make (MP3, Ogg, M4A, AIFF, CAF) are committed as generated tones; see fuzz/README.md.
//
// Index of sections:
// [SECTION] Writing seeds
// [SECTION] Presets, sounds and audio
// [SECTION] Documents of the families
// [SECTION] Commands and device states
// [SECTION] Lists, SFZ, zips, addresses, drops and pictures
// [SECTION] Main
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "clap-plugins/src/state.h"
#include "engine/assets/flac_writer.h"
#include "engine/assets/wav_writer.h"
#include "engine/commands/sounds.h"
#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/progressions.h"
#include "engine/gravik/rig_doc.h"
#include "engine/halvin/instrument_library.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/pack_installer.h"
#include "engine/net/http_transfer.h"
#include "engine/nolla/note_net.h"
#include "engine/nolla/take.h"
#include "engine/presets/settings.h"
#include "engine/thessel/stem_set.h"
#include "engine/util/base64.h"
#include "engine/wexl/slice_list.h"
#include "engine/yorl/user_tables.h"
#include "engine/yorl/yorl_state.h"
#include "fuzz/fuzz_host.h"
#include "platform/xdnd.h"
#include "tests/engine/kottel/zip_fixture.h"
#include "tests/panels/layout/png_writer.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

// [SECTION] Writing seeds
void seed(const char* target, const std::string& name, std::string_view bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void seeds(const char* target, const char* prefix, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) seed(target, prefix + std::to_string(i), texts[i]);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::vector<float>> tone(size_t channels, size_t frames) {
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  for (size_t c = 0; c < channels; ++c)
    for (size_t n = 0; n < frames; ++n)
      out[c][n] = static_cast<float>((static_cast<int>((n * 37 + c * 11) % 200) - 100) / 128.0);
  return out;
}

// A little-endian RIFF/WAVE file with the given format chunk fields and data bytes.
std::string wav_bytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, std::string_view data,
                      bool extensible = false) {
  std::string fmt;
  auto u16 = [](std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8);
  };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, static_cast<uint16_t>(v >> 16)); };
  const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
  u16(fmt, extensible ? 0xFFFE : tag);
  u16(fmt, channels);
  u32(fmt, rate);
  u32(fmt, rate * align);
  u16(fmt, align);
  u16(fmt, bits);
  if (extensible) {
    u16(fmt, 22);
    u16(fmt, bits);
    u32(fmt, 3);
    u16(fmt, tag);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string body = "WAVEfmt ";
  u32(body, static_cast<uint32_t>(fmt.size()));
  body += fmt;
  body += "data";
  u32(body, static_cast<uint32_t>(data.size()));
  body += data;
  std::string out = "RIFF";
  u32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// [SECTION] Presets, sounds and audio
void presets() {
  vq::UserPreset p{"Warm Pad",      "moravel",
                   "Pads",          "soft \"evening\" pad",
                   {"pad", "warm"}, {{"cutoff", 0.25}, {"osc1_octave", 2.0}, {"resonance", -1.5e-3}},
                   std::nullopt};
  seed("preset", "valid-0", vq::user_preset_write(p));
  p.state = R"({"x":"\u00e9"})";
  p.name = "Moravel Organ";
  seed("preset", "valid-1", vq::user_preset_write(p));
  seeds("preset", "hostile-",
        {"\xEF\xBB\xBF{\"name\": \"A\", \"type\": \"yorl\", \"params\": {}}",
         "{\"name\": \"\xC3\x28\", \"type\": \"yorl\", \"params\": {}}",
         R"({"name": "A", "type": "yorl", "params": {)",
         R"({"name": "A", "type": "yorl", "params": {"x": 1e999}})",
         R"({"name": "A", "name": "B", "type": "yorl", "params": {}})",
         R"({"name": "A", "type": "yorl", "params": {"x": 1, "x": 2}})",
         R"({"name": "A", "type": "yorl", "tags": ["a", 1], "params": {}})",
         R"({"name": "A", "type": "yorl", "params": {}, "state": 3})",
         R"( {"params": {"a": 1, "b": -2.5, "c": 18446744073709551615}, "name": "N", "type": "yorl"})",
         "Moravel Organ\r\nclavinet bite\n\nOther\n"});
}

void sounds() {
  seed("sounds", "valid-0",
       vq::sounds_file_write({{"inst:yorl", "preset:moravel:Hearth Organ"}, {"/samples"}}));
  seeds("sounds", "hostile-",
        {R"({"favorites":["inst:tessiv",7,"preset:tessiv:Moravel Organ"],"folders":["/x",null]})",
         R"({"favorites":{"a":1},"folders":"x"})", "[1,2]", "{\"favorites\":[\"\xC3\x28\"]}", "{"});
}

void wavs() {
  const fs::path tmp = fs::temp_directory_path() / "velquor-corpus.wav";
  (void)vq::wav_write(tmp, tone(2, 64), 44100.0);
  const std::string written = file_bytes(tmp);
  fs::remove(tmp);
  seed("wav", "valid-24bit-extensible", written);
  const std::string pcm16(32, '\x40');
  seed("wav", "valid-16bit", wav_bytes(1, 1, 48000, 16, pcm16));
  seed("wav", "valid-8bit", wav_bytes(1, 2, 8000, 8, pcm16));
  seed("wav", "valid-float32",
       wav_bytes(3, 1, 96000, 32, std::string("\x00\x00\x80\x3F\x00\x00\x80\xBF", 8)));
  seed("wav", "valid-float64-extensible", wav_bytes(3, 1, 22050, 64, std::string(16, '\x00'), true));
  seed("wav", "valid-32bit", wav_bytes(1, 1, 44100, 32, std::string(8, '\x7F')));
  seed("wav", "hostile-truncated", written.substr(0, written.size() / 2));
  seed("wav", "hostile-no-data", wav_bytes(1, 1, 44100, 16, "").substr(0, 36));
  seed("wav", "hostile-rate-0", wav_bytes(1, 1, 0, 16, pcm16));
  seed("wav", "hostile-no-channels", wav_bytes(1, 0, 44100, 16, pcm16));
  seed("wav", "hostile-12bit", wav_bytes(1, 1, 44100, 12, pcm16));
  seed("wav", "hostile-alaw", wav_bytes(6, 1, 8000, 8, pcm16));

  // The decoder's inputs start with the byte that picks the extension hint (1 ".wav", 3 ".flac").
  seed("decode", "valid-wav", "\x01" + written);
  seed("decode", "valid-wav-no-hint", "\x00" + wav_bytes(1, 1, 48000, 16, pcm16));
  const fs::path flac = fs::temp_directory_path() / "velquor-corpus.flac";
  (void)vq::flac_write(flac, tone(2, 256), 44100);
  seed("decode", "valid-flac", "\x03" + file_bytes(flac));
  fs::remove(flac);
  seed("decode", "hostile-wav-as-mp3", "\x02" + wav_bytes(1, 1, 48000, 16, pcm16));
  seed("decode", "hostile-short", std::string("\x01RIFF\x04\x00\x00\x00WAV", 12));
  seed("decode", "hostile-alaw", "\x01" + wav_bytes(6, 1, 8000, 8, pcm16));
  seed("decode", "hostile-text", "\x09hello, this is not audio at all\n");
}

// [SECTION] Documents of the families
void slice_lists() {
  vq::SliceList list{"/rec/take.wav", "take", "notes", {}};
  list.slices.push_back({"ah \"oh\"\n", 60.5f, 2.0, 3.125, -6.5f, 0.1f, true});
  list.slices.push_back({"", std::nullopt, 3.125, 4.0, 0.0f, 0.0f, false});
  seed("slice_list", "valid-0", vq::write_slice_list(list));
  seed("slice_list", "valid-1", vq::write_slice_list({std::nullopt, "", "grid", {}}));
  seeds(
      "slice_list", "hostile-",
      {R"({"slices":[{"s":0.5}]})", R"({"slices":[{"s":0,"e":1,"s":2}]})", R"({"from":"a","from":"b"})",
       R"({"source":5})", R"({"slices":[[]]})", R"({"slices":[{"s":"0","e":1}]})",
       R"({"slices":[{"s":0,"e":18446744073709551615,"pitch":-3,"gain_db":2e0,"tune":-1.5E-1}]})",
       R"({"version":3,"extra":{"slices":[1,{"s":"no"}],"how":5},"source":"/r.wav","slices":[{"s":0.5,"e":0.75,"meta":{"rev":"no"}}]})",
       "\xEF\xBB\xBF{}", "{\"from\":\"\xC3\x28\"}"});
}

void gravik_rigs() {
  seed("gravik_rig", "valid-crunch", vq::gravik::rig_write(vq::gravik::starting_rig(0, "crunch")));
  vq::gravik::Rig rig = vq::gravik::starting_rig(1, "grit");
  rig.chain.cab = "8x10_bass";
  rig.chain.mic = "ribbon";
  rig.chain.pre.push_back({3, "overdrive", false, {{"drive", 2.0}, {"tone", 0.5}}});
  rig.target = "take 1";
  rig.nam = vq::gravik::Capture{};
  rig.nam->name = "cap";
  rig.nam->architecture = "Linear";
  rig.nam->config = R"({"receptive_field":2,"bias":true})";
  rig.nam->weights = "AACAPwAAAD8";
  seed("gravik_rig", "valid-chain", vq::gravik::rig_write(rig));
  seeds(
      "gravik_rig", "hostile-",
      {"{}", R"({"format":1,"format":1})", R"({"format":1.0,"name":"a"})", "\xEF\xBB\xBF{}",
       R"({"format":1,"name":"a","instrument":{"bass":null},"voicing":"x","gain_db":1,"tight_hz":1,"push_db":1,"sag":1,"cab_db":[1],"level_db":0})",
       "{\"name\":\"\xC3\x28\"}", "[[[[[[[[[[]]]]]]]]]]"});
}

void gravik_nams() {
  seeds(
      "gravik_nam", "valid-",
      {R"({"architecture":"Linear","sample_rate":44100,"config":{"receptive_field":2,"bias":true},"weights":[0.5,0.25,0.1]})",
       R"({"architecture":"WaveNet","config":{"layers":[{"input_size":1,"condition_size":1,"head_size":1,"channels":1,"kernel_size":2,"dilations":[1],"activation":"Tanh","gated":false,"head_bias":false}],"head":null},"weights":[1,0.5,0.5,0,0,1,0,1,1]})",
       R"({"architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":1},"weights":[1,1,1,1,1,1,1,1,1,1,1,1,0,0,1,0]})"});
  seeds(
      "gravik_nam", "hostile-",
      {R"({"architecture":"WaveNet","config":{"layers":[{"input_size":1,"condition_size":1,"head_size":1,"channels":256,"kernel_size":64,"dilations":[65536],"activation":"Tanh"}]},"weights":[]})",
       R"({"architecture":"Linear","config":{"receptive_field":1},"weights":[1e39]})",
       R"({"architecture":"WaveNet","config":{"layers":[{"bottleneck":2}]},"weights":[]})",
       "{\"architecture\":5}", "[[[[]]]]"});
}

void takes() {
  vq::Take t;
  t.kind = "capture";
  t.wav = "/takes/take_abc123.wav";
  t.name = "Take at bar 3";
  t.start = 4.0;
  t.num = 7;
  t.den = 8;
  t.len_s = 2.5;
  t.notes = {{0.5, 1.25, 60, 100}, {1.25, 2.0, 64, 1}};
  seed("take", "valid-0", *vq::take_write(t));
  seeds("take", "hostile-",
        {R"({"num":3.0})", R"({"notes":[[0,1,60]]})", R"({"notes":[[0,1,60,300]]})", R"({"bpm":1,"bpm":2})",
         R"(["file",null,"n",1e999,120,4,4,0,[[null,1,2,3]]])", R"({"start":null,"wav":5})",
         "[[[[[[[[[[]]]]]]]]]]", "\xEF\xBB\xBF{}"});
}

void fenwyr() {
  seed("fenwyr_state", "valid-default", vq::fenwyr_default_state_json());
  vq::FenwyrState s{"F#", "neo-soul", {"Cmaj7", std::nullopt, "Dm9"}};
  seed("fenwyr_state", "valid-custom", vq::fenwyr_state_to_json(s));
  seeds("fenwyr_state", "hostile-",
        {R"(["A","deep-house",[null,"G7"]])", R"({"set":"a","set":"b"})", R"({"custom":[1]})",
         R"({"tonic":5})", "\xEF\xBB\xBF{}", "{\"tonic\":\"\xC3\x28\"}", "[[[[[[[[[[]]]]]]]]]]"});

  seeds("chord", "valid-",
        {"C", "Cm", "Cmaj7", "C\u03947", "Cmi7\u266D5", "C\u00F87", "F#m7b5/E", "Bb6/9", "C7(b9,#11)",
         "Cmaj9#11", "C13sus4", "Ebb+maj7", "C\u22127", "Gadd9/B", "Dsus2"});
  seeds("chord", "hostile-", {"H7", "C7(b9", "Cmaj7/", "C#b", "C\xC3", "C((((((((", "Cb13b13b13"});
  seeds("roman", "valid-",
        {std::string("\x05") + "ii7", std::string("\x00") + "bVII", std::string("\x1a") + "#iv\u00F87",
         std::string("\x07") + "I/3", std::string("\x30") + "V7/V", std::string("\x02") + "viio7"});
  seeds("roman", "hostile-",
        {std::string("\x00") + "IIII", std::string("\x00") + "bbbbI", std::string("\x00") + "i/"});
  seeds("key", "valid-",
        {"A minor", "F# dorian", "Eb", "C#m", "Bb harmonic minor", "G\u266F Lydian",
         "D\u266D minor-pentatonic", "  e  blues ", "Fb locrian", "Cbb major pentatonic"});
  seeds("key", "hostile-", {"H minor", "A mixed", "#A", "A###", "a\xC3"});

  // The embedded library line by line (a few lines per seed), then broken lines.
  const std::string_view text = vq::kProgressionsText;
  size_t at = 0;
  int n = 0;
  while (at < text.size() && n < 6) {
    size_t end = at;
    for (int line = 0; line < 4 && end != std::string_view::npos; ++line) end = text.find('\n', end + 1);
    const std::string_view part =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    seed("progressions", "valid-" + std::to_string(n++), part);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // Chord sets: the opening comment with the first set, and a few whole sets; then broken ones.
  {
    const std::string_view sets = vq::kChordSetsText;
    std::vector<std::string_view> blocks;
    for (size_t from = 0; from < sets.size();) {
      const size_t gap = sets.find("\n\n", from);
      blocks.push_back(
          sets.substr(from, gap == std::string_view::npos ? std::string_view::npos : gap - from));
      if (gap == std::string_view::npos) break;
      from = gap + 2;
    }
    seed("chord_sets", "valid-0", std::string(blocks[0]) + "\n\n" + std::string(blocks[1]) + "\n");
    int k = 1;
    for (size_t b : {5, 11, 25})
      seed("chord_sets", "valid-" + std::to_string(k++), std::string(blocks[b]) + "\n");
  }
  seeds("chord_sets", "hostile-",
        {"@ A | b | c | C major | piano\n", "main: I\n", "@ A | b | c | C major | piano | x\nmain I IV V\n",
         "@ A | b | c | C major | piano | x\nbass: XYZ\n",
         "@ A | b | c | H major | piano | x\nmain: I ii iii IV V vi vii\ncolour: I I I I I\n",
         "@ A | b | c | C major | piano | x\nmain: I ii iii IV V vi\ncolour: I I I I I\n"});
  seeds("progressions", "hostile-",
        {"A | house | warm | A minor | pulse | i VI:2 III:2 VII | x\n",
         "A | house | warm | H minor | pulse | i | x\n", "A | house | warm | A minor | nope | i | x\n",
         "A | house | warm | A minor | pulse | i:0 | x\n", "A | house\n", "# only a comment\n\n"});
}

// [SECTION] Commands and device states
void commands() {
  seeds("command", "valid-",
        {"eq_band_add\neq\n{\"type\": \"bell\", \"freq\": 1000.0, \"gain\": 3.0}",
         "eq_band_add\neq\n{\"freq\": 80, \"type\": \"High-Pass\", \"place\": \"mid\"}",
         "fenwyr_set\nfenwyr\n{\"match_song_key\": true}", "sound_list\ncompressor\n{}",
         "sound_favorite\ncompressor\n{\"id\": \"preset:tessiv:Moravel Organ\", \"on\": false}",
         "wexl_audition\nwexl\n{\"slice\": 1}", "fenwyr_audition\nfenwyr\n{\"key\": \"F# dorian\"}",
         "wexl_slice\nwexl\n{\"slice\": 0}"});
  seeds("command", "hostile-",
        {"eq_band_add\neq\n{\"type\": 5.5, \"freq\": -1}", "eq_band_add\neq\n[1,2]",
         "sound_favorite\n\n{\"id\": 3}", "sound_favorite\nx\nnot json",
         "wexl_audition\nwexl\n{\"slice\": 18446744073709551615}"});
}

// The state target's first byte picks the row: every row's own default document, then the hostile cases
// on the compressor.
void states() {
  const auto rows = vq::plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const clap_plugin_t* plugin = vq::instance_create(vq::fuzz::quiet_host(), i);
    plugin->init(plugin);
    vq::PluginInstance* inst = vq::instance_of(plugin);
    const std::string row(1, static_cast<char>(i));
    seed("state", "valid-" + std::string(rows[i].id), row + vq::state_document(*inst));
    // Every parameter at its top, then at its bottom: the edges a played state can reach.
    if (const auto* params =
            static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS))) {
      for (const bool top : {true, false}) {
        vq::fuzz::EventList values;
        for (uint32_t k = 0; k < params->count(plugin); ++k) {
          clap_param_info_t info{};
          params->get_info(plugin, k, &info);
          values.events.push_back(vq::fuzz::param_value(info.id, top ? info.max_value : info.min_value));
        }
        vq::fuzz::OutQueue out;
        params->flush(plugin, &values.in, &out.out);
        seed("state", (top ? "edge-top-" : "edge-bottom-") + std::string(rows[i].id),
             row + vq::state_document(*inst));
      }
    }
    if (rows[i].id == "compressor") {
      const std::string own = vq::plugin_id(rows[i]);
      inst->shared->cc_map[7] = 1;
      inst->device_state = "{\"x\":\"\xC3\xA9\"}";
      seed("state", "valid-bound", row + vq::state_document(*inst));
      const std::string head = R"({"format":"velquor-plugin","version":1,"plugin":")" + own + "\"";
      std::vector<std::string> hostile = {
          "\xEF\xBB\xBF" + head + R"(,"params":{}})",
          head + R"(,"params":{},"params":{}})",
          head + R"(,"params":{"a":1,"a":2}})",
          head + R"(,"params":{},"midi":{"threshold_db":300}})",
          head + R"(,"params":{},"state":5})",
          head + ",\"params\":{},\"x\":" + std::string(512, '[') + std::string(512, ']') + "}",
          head + ",\"params\":{\"\xC3\x28\":1}}",
          R"({"format":"velquor-plugin","version":4294967296})",
          head + R"(,"params":{}} x)"};
      for (std::string& h : hostile) h = row + h;
      seeds("state", "hostile-", hostile);
    }
    plugin->destroy(plugin);
  }
}

}  // namespace

// Base64 of (amplitude, phase) records.
std::string harmonic_records(const std::vector<std::pair<uint16_t, uint16_t>>& rs) {
  std::vector<uint8_t> b;
  for (const auto& [a, p] : rs) {
    b.push_back(static_cast<uint8_t>(a & 0xFF)), b.push_back(static_cast<uint8_t>(a >> 8));
    b.push_back(static_cast<uint8_t>(p & 0xFF)), b.push_back(static_cast<uint8_t>(p >> 8));
  }
  return vq::base64_encode(b);
}

void user_tables() {
  const auto dump = [](const vq::UserTable& t) { return vq::yorl_user_table_to_json(t).dump(); };
  seed("user_table", "valid-object",
       dump({"Drawn", "two frames", 2, 3,
             harmonic_records({{65535, 0}, {30000, 16384}, {100, 60000}, {0, 0}, {65535, 32768}, {1, 1}})}));
  seed("user_table", "valid-array",
       vq::Json::array({"Drawn", "", 1, 2, harmonic_records({{65535, 0}, {65535, 16384}})}).dump());
  std::vector<std::pair<uint16_t, uint16_t>> wide;
  for (uint32_t i = 0; i < 2200; ++i) wide.emplace_back(i * 7 % 65536, i * 13 % 65536);
  seed("user_table", "valid-wide", dump({"Wide", "", 2, 1100, harmonic_records(wide)}));
  seeds("user_table", "hostile-",
        {R"({"name":"a","about":"","frames":1,"harm":1,"data":"","harm":2})",
         R"({"name":"a","about":"","frames":-1,"harm":1,"data":""})",
         R"({"name":"a","about":"","frames":1,"harm":1.5,"data":"QQ=="})",
         R"({"name":"a","about":"","frames":1,"harm":1,"data":"QR=="})",
         R"({"name":"a","about":"","frames":99999999999,"harm":18446744073709551615,"data":"AAAA"})",
         R"(["a","",1,1])", R"({"name":"a","about":"","frames":0,"harm":0,"data":"A A\nA="})"});
}

void halvin_states() {
  using vq::SampledState;
  const auto put = [](const char* name, const SampledState& st) {
    seed("halvin_state", name, *vq::sampled_state_write(st));
  };
  put("valid-full", {"/music/Velquor/Instruments/grand", "grand", "sustain"});
  put("valid-id-only", {std::nullopt, "upright-bass", std::nullopt});
  put("valid-escapes", {"/tmp/\"quoted\"\\\n\xC3\xA9", std::nullopt, "p\xE2\x80\x8Bizz"});
  seeds("halvin_state", "hostile-",
        {R"({"id":"a","id":"b"})", R"({"instrument":{"id":"x","id":"y"},"id":"a"})", R"({"id":5})",
         R"({"id":null,"articulation":null,"instrument":null})", R"(["grand"])", "{\"id\":\"\xC3\x28\"}",
         R"({"id":"a"} {"id":"b"})", "[[[[[[[[[[[[]]]]]]]]]]]]", ""});
}

void kit_states() {
  vq::KitState st;
  st.kit = "/kits/boom-room";
  st.kit_id = "boom-room";
  st.mix = "Room";
  st.raw = true;
  st.samples.push_back(
      {38, "/s/snare.wav", "layer", 1, std::make_pair(uint8_t{1}, uint8_t{90}), "close", "Snare"});
  st.samples.push_back({36, "/s/k.wav", "rr", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  seed("kit_state", "valid-samples", *vq::kit_state_write(st));
  seed("kit_state", "valid-id-only",
       *vq::kit_state_write({std::nullopt, "jazz-brush", {}, {}, {}, std::nullopt, false}));
  seeds("kit_state", "hostile-",
        {R"({"kit_id":"a","kit_id":"b"})", R"({"samples":[{"note":200,"file":"a"}]})",
         R"({"samples":[{"note":36,"file":"a","mode":"swap"}]})", R"({"pads":{"x":{"level_db":"loud"}}})",
         R"({"mics":{"room":{"mute":1e999}}})", "[[[[[[[[]]]]]]]]"});
}

void stem_sets() {
  vq::StemSet set{"ths_a1b2c3", "Song \"B\"", {"/s/v.wav", "/s/d.wav", "/s/b.wav", "/s/o.wav"}, "capture", 0,
                  48000.0,      96000};
  seed("stem_set", "valid-capture", *vq::stem_set_write(set));
  seeds("stem_set", "hostile-",
        {R"({"id":"a","id":"b"})", R"({"id":"ths_x","sr":-1,"frames":18446744073709551616})",
         R"({"files":["a",1]})", "[1,2,3]", "{\"name\":\"\xC3\x28\"}"});
}

// The built-in table cut or padded with zeros to each width the reader takes, and sizes it refuses.
void note_tables() {
  const std::string_view table = vq::note_net_table_bytes();
  const auto sized = [&](size_t values) {
    std::string bytes(table.substr(0, values * 4));
    bytes.resize(values * 4, '\0');
    return bytes;
  };
  seed("note_table", "valid-narrow", sized(35699));
  seed("note_table", "valid-wide", sized(47891));
  seed("note_table", "hostile-empty", "");
  seed("note_table", "hostile-one-value-short", table.substr(0, table.size() - 4));
  seed("note_table", "hostile-one-value-long", std::string(table) + std::string(4, '\0'));
  seed("note_table", "hostile-odd-bytes", table.substr(0, 7));
}

void yorl_states() {
  vq::YorlState st;
  st.preset = "Glass Keys";
  st.user = {std::nullopt, vq::UserTable{"Mine", "drawn", 1, 2, harmonic_records({{65535, 0}, {1000, 200}})}};
  seed("yorl_state", "valid-tables", *vq::yorl_state_write(st));
  seeds("yorl_state", "hostile-",
        {R"({"preset":"a","preset":"b"})", R"({"user":[null,null,null,null]})",
         R"({"user":[{"name":"a","about":"","frames":0,"harm":1,"data":""}]})", "{\"preset\":\"\xC3\x28\"}"});
}

// [SECTION] Lists, SFZ, zips, addresses, drops and pictures
void json_lists() {
  seeds(
      "pack_index", "valid-",
      {"[]",
       R"([{"id":"a"},{"id":"b-c","name":"B C","category":"electronic","tags":[],"bytes":0,"sha256":""}])"});
  seeds("pack_index", "hostile-",
        {R"([{"id":"a","bytes":-1}])", R"([{"id":"a","id":"b"}])", R"({"packs":[]})",
         R"([{"id":"a","tags":[1]}])", R"([{"id":"a","bytes":18446744073709551616}])"});
  seeds("yorl_recent", "more-", {R"(["\u00e9", "a\"b"])", "[", "{\"a\":1}", "[\"\xC3\x28\"]"});
  seeds("genre_targets", "hostile-",
        {R"({"format":2,"genres":[]})", R"({"format":1,"genres":[{"id":"x","id":"y"}]})",
         R"({"format":1,"genres":[{"id":"x","lufs":[1,2,3]}]})", R"([1])"});
  seeds(
      "instrument_manifest", "hostile-",
      {R"({"format":1,"id":"a","id":"b"})", R"({"format":1,"id":"a","range":[100,20]})",
       R"({"format":1,"id":"a","articulations":[{"id":"s","kind":"nope","zones":[]}]})", R"({"format":99})"});
  seeds("kit_json", "hostile-",
        {R"({"id":"a","id":"b"})", R"({"id":"a","pads":[{"note":300,"layers":[]}]})",
         R"({"id":"a","mics":["m"],"pads":[{"note":36,"layers":[{"vel":[90,1],"rr":[]}]}]})"});
  seeds("pellam_refs", "hostile-", {R"({"refs":[{"path":"a","path":"b"}]})", R"({"refs":5})"});
  seeds("moravel_presets", "hostile-", {"= A | bass | x | t | 0\n@ Missing Base\ncutoff=1\n"});
}

void sfzs() {
  seeds("sfz", "valid-",
        {"<region> sample=a.wav key=60\n",
         "<control> note_offset=-12 octave_offset=1\n<group> seq_length=2\n<region> sample=a.wav "
         "seq_position=1 "
         "lokey=c3 hikey=c4\n<region> sample=a.wav seq_position=2 lokey=c3 hikey=c4\n",
         "<global> ampeg_release=0.5\n<group> lovel=1 hivel=64 trigger=attack group=1 off_by=2\n<region> "
         "sample=a.wav pitch_keycenter=f#3\n<group> sw_lokey=c1 sw_hikey=d1 sw_last=c1\n<region> "
         "sample=a.wav\n"});
  seeds("sfz", "hostile-",
        {"#include \"top.sfz\"\n<region> sample=a.wav\n", "#define $x $x$x$x$x\n<region> sample=$x$x$x$x\n",
         "<region> sample=/dev/zero\n<region> sample=../../../../etc/passwd\n"});
  // The import target: the first byte 1 copies the samples, 2 starts from an empty library.
  const std::vector<std::string> imports = {
      "\x02<region> sample=a.wav key=60\n",
      "\x03<region> sample=b.wav lokey=c3 hikey=c5 pitch_keycenter=c4\n<region> sample=d.flac key=72\n",
      "\x01<control> default_path=samples/\n<region> sample=c.wav loop_mode=loop_continuous loop_start=10 "
      "loop_end=90\n",
      "\x03<group> trigger=release\n<region> sample=a.wav key=60\n<group>\n<region> sample=b.wav key=60\n",
      "\x01<region> sample=broken.wav key=60\n<region> sample=missing.wav key=61\n",
      "\x00<region> sample=a.wav key=60 offset=100 end=50\n",
      "\x03<group> sw_lokey=c1 sw_hikey=d1 sw_last=c1\n<region> sample=a.wav\n<group> sw_last=d1\n<region> "
      "sample=d.flac\n"};
  for (size_t i = 0; i < imports.size(); ++i) seed("sfz_import", "seed-" + std::to_string(i), imports[i]);
}

// A WAV with a "smpl" chunk of the given loops (start, end) and unity note.
std::string wav_with_smpl(uint32_t note, const std::vector<std::pair<uint32_t, uint32_t>>& loops,
                          uint32_t declared_loops) {
  std::string pcm(64, '\x10');
  std::string wav = wav_bytes(1, 1, 44100, 16, pcm);
  std::string chunk;
  const auto u32 = [](std::string& t, uint32_t v) {
    for (int k = 0; k < 4; ++k) t += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  for (uint32_t v : {0u, 0u, 22675u, note, 0u, 0u, 0u, declared_loops, 0u}) u32(chunk, v);
  for (const auto& [a, b] : loops) {
    for (uint32_t v : {0u, 0u, a, b, 0u, 0u}) u32(chunk, v);
  }
  std::string out = wav + "smpl";
  u32(out, static_cast<uint32_t>(chunk.size()));
  out += chunk;
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<char>((riff >> (8 * k)) & 0xFF);
  return out;
}

void wav_smpls() {
  seed("wav_smpl", "valid-two-loops", wav_with_smpl(60, {{4, 20}, {8, 30}}, 2));
  seed("wav_smpl", "valid-note-only", wav_with_smpl(72, {}, 0));
  seed("wav_smpl", "hostile-end-before-start", wav_with_smpl(60, {{30, 4}}, 1));
  seed("wav_smpl", "hostile-more-loops-declared", wav_with_smpl(60, {{4, 20}}, 1000000));
  seed("wav_smpl", "hostile-note-300", wav_with_smpl(300, {{0, 0xFFFFFFFFu}}, 1));
}

void zips() {
  using vq::kottel_test::make_zip;
  const std::string kit =
      R"({"id":"fuzz-kit","name":"Fuzz","pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/k.wav"}}]}]}]})";
  const std::string wav = wav_bytes(1, 1, 48000, 16, std::string(64, '\x20'));
  seed("zip", "valid-deflated",
       make_zip({{"kit/kit.json", kit, true}, {"kit/samples/k.wav", wav, true}}, "made"));
  seed("zip", "hostile-bomb", make_zip({{"bomb", std::string(1 << 16, '\0'), true, std::nullopt, 64}}));
  seed("zip", "hostile-crc", make_zip({{"kit.json", "{}", false, 77}}));
  seed("zip", "hostile-escape", make_zip({{"../../x", "x"}, {"/abs", "y"}, {"a\\..\\..\\b", "z"}}));
  // The installer's input: the first byte picks the index's digest (0 right, 2 wrong, 3 none) and, with
  // 4, its size; then the zip as served.
  const std::string good = make_zip({{"fuzz-kit/kit.json", kit, true},
                                     {"fuzz-kit/samples/k.wav", wav, true},
                                     {"fuzz-kit/__MACOSX/x", "x"},
                                     {"fuzz-kit/samples/._k.wav", "x"}});
  seed("pack_install", "valid-top-folder", "\x04" + good);
  seed("pack_install", "valid-flat-no-digest",
       "\x03" + make_zip({{"kit.json", kit}, {"samples/k.wav", wav}}));
  seed("pack_install", "hostile-wrong-digest", "\x06" + good);
  seed(
      "pack_install", "hostile-sample-outside",
      "\x00" +
          make_zip(
              {{"kit.json",
                R"({"id":"x","name":"X","pads":[{"note":36,"name":"K","layers":[{"vel":[1,127],"rr":[{"files":{"main":"../../k.wav"}}]}]}]})"}}));
  seed("pack_install", "hostile-unsafe-entry",
       "\x04" + make_zip({{"kit.json", kit}, {"../escape.txt", "x"}}));
  seed("pack_install", "hostile-no-kit", "\x00" + make_zip({{"a/b/kit.json", kit}}));
}

void urls() {
  // The first byte: even for the URL texts, odd for a response (then a limits byte and a piece size).
  seeds("url", "text-",
        {std::string("\x00") + "https://user:secret@mirror.example/packs",
         std::string("\x00") + "file:///srv/library/",
         std::string("\x00") + "proxy socks5h://me@10.0.0.1 refused; see https://a:b@c/d?e@f",
         std::string("\x00") + "http://p%40ss:w@rd@host/", std::string("\x00") + "https://bad.example/\xff"});
  const auto response = [](uint8_t limits, uint8_t piece, const std::string& head, const std::string& body) {
    return std::string("\x01") + static_cast<char>(limits) + static_cast<char>(piece) + head +
           std::string("\0\0", 2) + body;
  };
  seeds("url", "response-",
        {response(0, 63, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", "hello world"),
         response(1, 15,
                  "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 "
                  "OK\r\nContent-Length: +1001\r\n\r\n",
                  std::string(1001, 'a')),
         response(0, 0, "HTTP/1.1 100 Continue\r\n\r\nHTTP/2 200\r\ncontent-length: 10000000000000\r\n\r\n",
                  "x"),
         response(2, 0, "HTTP/1.1 200 OK\r\n\r\n", std::string(40, '\xff')),
         response(1, 255, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n", "no!"),
         response(0, 7, "HTTP/1.0 204\n\n", std::string(300, '\x01'))});
}

void drops() {
  seed("xdnd", "valid-list",
       vq::paths_to_uri_list({"/home/me/a b.wav", "/tmp/\xC3\xA9t\xC3\xA9.flac", "/x%y"}));
  seeds(
      "xdnd", "hostile-",
      {"# comment\r\nfile://localhost/ok.wav\r\nfile://elsewhere/no.wav\r\nhttp://x/y\r\n",
       "file:/single/slash%20ok\nFILE:///upper%2fcase\n", "file:///bad%zz\nfile:///cut%4\nfile:///nul%00x\n",
       "file:///trailing \0\r\n\nfile://\n", "file:" + std::string(200, '%')});
  seeds("user_dirs", "seed-",
        {"# written by "
         "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "XDG_MUSIC_DIR=\"/srv/music\"\nXDG_MUSIC_DIR=\"$HOME/Later\"\n", "XDG_MUSIC_DIR=\"$HOME\"\n",
         "  XDG_MUSIC_DIR=\"$HOME/with \\\"quote\\\" and \\$dollar\"\r\n", "XDG_MUSIC_DIR=$HOME/unquoted\n",
         "XDG_MUSIC_DIR=\"relative/dir\"\nXDG_MUSIC_DIRX=\"/no\"\nXDG_MUSIC_DIR=\"$HOMEx/no\"\n"});
  seeds("moravel_favourites", "seed-",
        {"Iron Low\nGlass Bells\nBerlin Night Train", "Iron Low\r\n\r\n\r\nWarm Pad\r\n", "",
         "\xC3\xA9t\xC3\xA9\n\n\n\xC3\x28", "a\r\r\nb\rc\n\r"});
}

void pngs() {
  using vq::test::Png;
  const auto put = [](const char* name, const Png& png) {
    const std::vector<uint8_t> b = png.bytes();
    seed("panel_png", name, std::string(b.begin(), b.end()));
  };
  Png rgba;
  rgba.width = 2, rgba.height = 2;
  rgba.rows = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 9};
  put("valid-rgba", rgba);
  Png grey;
  grey.width = 3, grey.height = 1, grey.colour_type = 0, grey.depth = 16;
  grey.rows = {0, 0, 128, 0, 255, 255};
  put("valid-grey16", grey);
  Png palette;
  palette.width = 4, palette.height = 1, palette.colour_type = 3, palette.depth = 2;
  palette.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  palette.alphas = {0, 128};
  palette.rows = {0x1B};
  put("valid-palette2", palette);
  Png wide;
  wide.width = 4097, wide.height = 1;
  wide.rows.assign(4097 * 4, 7);
  put("hostile-too-wide", wide);
  Png lying;
  lying.width = 2, lying.height = 2;
  lying.rows = {1, 2, 3, 4};
  put("hostile-short-rows", lying);
}

// [SECTION] Main
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  // Rows that look for libraries or kits find none, and no pack download starts.
  std::string tmp = (fs::temp_directory_path() / "velquor-corpus-XXXXXX").string();
  if (mkdtemp(tmp.data()) == nullptr) return 1;
  for (const char* name : {"VELQUOR_KITS_DIR", "VELQUOR_INSTRUMENTS_DIR", "VELQUOR_SETTINGS_DIR",
                           "VELQUOR_NOLLA_DIR", "VELQUOR_WEXLS_DIR", "VELQUOR_THESSEL_DIR"})
    setenv(name, (tmp + "/" + name).c_str(), 1);
  setenv("HOME", tmp.c_str(), 1);
  setenv("VELQUOR_PACKS_URL", ("file://" + tmp + "/packs/").c_str(), 1);
  presets();
  sounds();
  wavs();
  slice_lists();
  takes();
  fenwyr();
  gravik_rigs();
  gravik_nams();
  user_tables();
  commands();
  states();
  halvin_states();
  kit_states();
  stem_sets();
  note_tables();
  yorl_states();
  json_lists();
  sfzs();
  wav_smpls();
  zips();
  urls();
  drops();
  pngs();
  fs::remove_all(tmp);
  return 0;
}
