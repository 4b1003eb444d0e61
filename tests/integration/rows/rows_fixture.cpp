// The row tests' shared environment and helpers.
#include "tests/integration/rows/rows_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/support/signals.h"

namespace vq::rows_test {

namespace {

// Empty until SetUp() fills it, and it stays empty when no folder could be made. Being a
// function-local static, it is built at the first call, whatever the order in which other files'
// statics are initialised.
std::string& scratch() {
  static std::string dir;
  return dir;
}

// Points every folder a plug-in may read, write or download into at a fresh scratch folder, so that the
// tests neither depend on nor touch the machine's user folders or the network.
class HermeticEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp overwrites the trailing X characters in place, so the template must end in them and
    // live in a writable buffer.
    std::string templ = (std::filesystem::temp_directory_path() / "velquor-rows-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    ASSERT_NE(made, nullptr);
    scratch() = made;
    const std::filesystem::path root = scratch();
    const std::pair<const char*, const char*> folders[] = {
        {"VELQUOR_SETTINGS_DIR", "settings"},
        {"VELQUOR_INSTRUMENTS_DIR", "instruments"},
        {"VELQUOR_KITS_DIR", "kits"},
        {"VELQUOR_THESSEL_DIR", "stems"},
        {"VELQUOR_WEXLS_DIR", "wexls"},
        {"VELQUOR_NOLLA_DIR", "nolla"},
        {"HOME", "home"},
    };
    for (const auto& [var, sub] : folders) {
      std::filesystem::create_directories(root / sub);
      // setenv copies both strings, so the temporary path may go away afterwards. The last
      // argument 1 replaces a value inherited from the shell.
      setenv(var, (root / sub).c_str(), 1);
    }
    // Neither this folder nor the model file below is created here, so both settings point at
    // paths inside the scratch folder that do not exist.
    setenv("VELQUOR_PACKS_URL", ("file://" + (root / "no-pack-server").string()).c_str(), 1);
    setenv("VELQUOR_THESSEL_MODEL", (root / "no-model.bin").c_str(), 1);
    unsetenv("VELQUOR_YORL_TIMING");
  }
  void TearDown() override {
    std::error_code ec;
    // After a failed mkdtemp the path is empty and there is nothing to remove. The error_code
    // overload reports a failed removal through `ec` instead of throwing.
    if (!scratch().empty()) std::filesystem::remove_all(scratch(), ec);
  }
};

// The initialiser registers the environment before main runs, and GoogleTest then owns the object.
// Its SetUp() comes before the first test body, hence before the tests load a library that could
// read the variables.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HermeticEnvironment);

}  // namespace

const std::string& scratch_dir() { return scratch(); }

const char* kind_word(Kind kind) {
  switch (kind) {
    case Kind::Instrument:
      return "instrument";
    case Kind::AudioEffect:
      return "audio-effect";
    case Kind::NoteEffect:
      return "note-effect";
  }
  return "";
}

const ClapLibrary* clap_library(const std::string& file_name, std::string* error) {
  static std::map<std::string, std::unique_ptr<ClapLibrary>> loaded;
  static std::map<std::string, std::string> errors;
  // Failures are cached as well as libraries: a later call for the same file gets the stored
  // message without another load attempt. The returned pointer is borrowed, as the map keeps
  // ownership until the process ends.
  if (auto it = loaded.find(file_name); it != loaded.end()) return it->second.get();
  if (auto it = errors.find(file_name); it != errors.end()) {
    if (error != nullptr) *error = it->second;
    return nullptr;
  }
  auto result = ClapLibrary::load(std::string(VELQUOR_CLAP_DIR) + "/" + file_name);
  if (auto* e = std::get_if<std::string>(&result)) {
    errors[file_name] = *e;
    if (error != nullptr) *error = *e;
    return nullptr;
  }
  // Taken before the move below, which leaves the variant's unique_ptr null; the library object
  // itself stays where it is.
  auto* lib = std::get<std::unique_ptr<ClapLibrary>>(result).get();
  loaded[file_name] = std::move(std::get<std::unique_ptr<ClapLibrary>>(result));
  return lib;
}

std::unique_ptr<HostedPlugin> make_plugin(const std::string& plugin_id, const std::string& file_name,
                                          HostedPluginOptions options) {
  std::string error;
  const ClapLibrary* lib = clap_library(file_name, &error);
  if (lib == nullptr) {
    // ADD_FAILURE records the failure without leaving the test, so callers must still check for
    // null.
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto created = HostedPlugin::create(*lib, plugin_id, options);
  if (auto* e = std::get_if<std::string>(&created)) {
    ADD_FAILURE() << *e;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<HostedPlugin>>(created));
}

double crossing_hz(std::span<const float> x, double rate) { return test::zero_cross_hz(x, rate); }

std::vector<size_t> spread_indexes(size_t size, size_t count) {
  std::vector<size_t> out;
  if (size == 0 || count == 0) return out;
  for (size_t k = 0; k < count; ++k) {
    // Integer division keeps the first and last index: size 10 and count 4 give 0, 3, 6, 9. A
    // count of 1 is handled apart because it would divide by zero.
    const size_t i = count == 1 ? 0 : (size - 1) * k / (count - 1);
    // The indexes never decrease, so comparing with the last one is enough to drop repeats: size 3
    // and count 6 give 0, 0, 0, 1, 1, 2, kept as 0, 1, 2.
    if (out.empty() || out.back() != i) out.push_back(i);
  }
  return out;
}

bool is_stepped(const HostParamInfo& p) { return (p.flags & CLAP_PARAM_IS_STEPPED) != 0; }

double other_value(const HostParamInfo& p, double fraction) {
  double v = p.min + fraction * (p.max - p.min);
  if (is_stepped(p)) v = std::round(v);
  // A stepped 0 to 1 parameter with default 1 and fraction 0.75 rounds to 1, its default and
  // maximum, so 0 is returned. Only a range of a single value still yields the default.
  if (v == p.def) v = (p.def != p.max) ? p.max : p.min;
  return v;
}

std::vector<double> values_of(HostedPlugin& plugin, const std::vector<HostParamInfo>& params) {
  std::vector<double> out;
  out.reserve(params.size());
  for (const auto& p : params) {
    const auto v = plugin.param_value(p.id);
    // NaN keeps the list aligned with `params` and equals nothing, itself included, so a value
    // that cannot be read makes a comparison of two lists fail.
    out.push_back(v ? *v : std::nan(""));
  }
  return out;
}

std::string row_name(const ::testing::TestParamInfo<RowCase>& info) { return info.param.id; }

}  // namespace vq::rows_test

namespace vq::rows_test {
// The one instantiation for the TEST_P bodies in the other files. The row id becomes the end of
// the test name, so ids must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllRows, RowTest, ::testing::ValuesIn(kRows), row_name);
}  // namespace vq::rows_test
