// Reading an .sfz file: the preprocessor (comments, #define, #include), the tokenizer, the header walk
// that merges global, master and group opcodes into each region, and the two small path and WAV
// readers the import leans on. Command threads; allocates; reads files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/util/result.h"

namespace vq {

// Every byte read or produced by the preprocessor counts against these.
inline constexpr size_t kSfzMaxDefineBytes = size_t{1} << 20;
inline constexpr size_t kSfzMaxTextBytes = size_t{64} << 20;
inline constexpr unsigned kSfzMaxIncludeDepth = 16;

struct SfzDefine {
  std::string name;
  std::string value;
};

struct SfzPreprocess {
  std::filesystem::path base;
  std::vector<SfzDefine> defines;
  std::string out;
  std::vector<std::string> notes;
  size_t budget_used = 0;  // bytes read plus bytes written
};

// One file (and its includes) appended to `state.out`; an error text on an unreadable file, a 17th
// include level or the byte caps.
std::optional<std::string> sfz_preprocess(const std::filesystem::path& file, SfzPreprocess& state,
                                          unsigned depth);
// `$name` replaced by the longest defined prefix; stops (returning none) when the text would pass `limit`.
std::optional<std::string> sfz_expand_variables(std::string_view text, const std::vector<SfzDefine>& defines,
                                                size_t limit = kSfzMaxTextBytes);

struct SfzToken {
  bool header = false;
  std::string name;
  std::string value;
};
std::vector<SfzToken> sfz_tokenize(std::string_view text);
// Trailing digits replaced by "N".
std::string opcode_family(std::string_view name);

// A region's opcodes read as one merged map: its own over its group's, master's and global's. The
// inherited maps are shared by every region under the same headers, so a long <global> is held once,
// not once per region.
class SfzOpcodes {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;
  using Shared = std::shared_ptr<const Map>;

  SfzOpcodes() = default;
  // `inherited`: global, master, group (null when empty); a later map wins, `own` over all.
  SfzOpcodes(std::array<Shared, 3> inherited, Map own);

  const std::string* find(std::string_view name) const;
  // Throws std::out_of_range when the name is absent.
  const std::string& at(std::string_view name) const;
  size_t count(std::string_view name) const { return find(name) != nullptr ? 1 : 0; }
  // Distinct names.
  size_t size() const;
  // Every distinct name with the value that wins, in name order.
  void for_each(const std::function<void(const std::string&, const std::string&)>& f) const;

 private:
  std::array<const Map*, 4> maps() const;

  std::array<Shared, 3> inherited_;
  Map own_;
};

struct SfzRegion {
  std::string path_prefix;
  SfzOpcodes opcodes;
  int32_t note_offset = 0;
};

struct SfzDocument {
  std::vector<SfzRegion> regions;
  std::vector<std::string> notes;
  std::filesystem::path folder;
  std::map<std::string, std::string> control;
  std::map<std::string, uint64_t> skipped_headers;
};

// The header walk over tokens, filling regions, control and skipped_headers.
void sfz_header_walk(const std::vector<SfzToken>& tokens, SfzDocument& doc);
Result<SfzDocument> sfz_parse(const std::filesystem::path& file);
// The same over text already in memory (includes resolve against `folder`).
SfzDocument sfz_parse_text(std::string_view text, const std::filesystem::path& folder);

// The existing file or folder a path text names, letter case of names ignored where needed.
std::optional<std::filesystem::path> resolve_sample_path(const std::filesystem::path& base,
                                                         std::string_view text);

struct WavSmplInfo {
  std::optional<std::pair<uint64_t, uint64_t>> loop;  // start, exclusive end
  std::optional<uint8_t> root;
};
WavSmplInfo read_wav_smpl(const std::filesystem::path& file);
// The same over bytes in memory.
WavSmplInfo read_wav_smpl_bytes(std::string_view bytes);

// Bytes of a regular file (not a FIFO or device), at most `cap`; an error text otherwise.
Result<std::string> read_regular_file(const std::filesystem::path& file, size_t cap);

}  // namespace vq
