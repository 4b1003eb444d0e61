// Writes the seed corpora into fuzz/corpus/<target>/: valid files made by the project's own writers and
// the hostile cases the tests know. Usage: fuzz_make_corpus <corpus folder>. Seeds that no writer of ours
// can make (MP3, Ogg, M4A, AIFF, CAF) are committed as generated tones; see fuzz/README.md.
#include <cstdio>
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
#include "engine/nolla/take.h"
#include "engine/presets/settings.h"
#include "engine/util/base64.h"
#include "engine/wexl/slice_list.h"
#include "engine/yorl/user_tables.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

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

void states() {
  clap_host_t host{};
  host.clap_version = CLAP_VERSION;
  host.name = host.vendor = host.url = host.version = "";
  host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
  host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
  const auto rows = vq::plugin_rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id != "compressor") continue;
    const clap_plugin_t* plugin = vq::instance_create(&host, i);
    plugin->init(plugin);
    vq::PluginInstance* inst = vq::instance_of(plugin);
    const std::string own = vq::plugin_id(rows[i]);
    seed("state", "valid-default", vq::state_document(*inst));
    inst->shared->cc_map[7] = 1;
    inst->device_state = "{\"x\":\"\xC3\xA9\"}";
    seed("state", "valid-bound", vq::state_document(*inst));
    const std::string head = R"({"format":"velquor-plugin","version":1,"plugin":")" + own + "\"";
    seeds("state", "hostile-",
          {"\xEF\xBB\xBF" + head + R"(,"params":{}})", head + R"(,"params":{},"params":{}})",
           head + R"(,"params":{"a":1,"a":2}})", head + R"(,"params":{},"midi":{"threshold_db":300}})",
           head + R"(,"params":{},"state":5})",
           head + ",\"params\":{},\"x\":" + std::string(512, '[') + std::string(512, ']') + "}",
           head + ",\"params\":{\"\xC3\x28\":1}}", R"({"format":"velquor-plugin","version":4294967296})",
           head + R"(,"params":{}} x)"});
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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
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
  return 0;
}
