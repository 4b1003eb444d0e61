// The SFZ preprocessor, tokenizer and header walk, the lenient path resolver and the WAV "smpl" reader.
#include "engine/halvin/sfz/sfz_parse.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// ASCII only on purpose: a byte of a multi-byte character ends both `$name` references and opcode
// names.
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Lines split at LF, a CR before it dropped; a non-empty tail is one more line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // For "a\n", `start` ends up equal to the size, the search finds nothing and the empty tail is
  // not pushed, so one line comes back, not two.
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

// Works on the whole text before it is split into lines, because a block comment may span several
// of them.
std::string strip_comments(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const size_t end = t.find("*/", i + 2);
      const size_t stop = end == std::string_view::npos ? t.size() : end;
      // Line breaks inside a block comment survive. Without them a directive following a
      // multi-line comment would be joined to the text before the comment and no longer stand at
      // the start of a line.
      for (size_t k = i + 2; k < stop; ++k) {
        if (t[k] == '\n') out += '\n';
      }
      if (end == std::string_view::npos) {
        // A block comment that is never closed swallows the rest of the text. If that text ended
        // in LF, one of the breaks just kept is taken back.
        if (!out.empty() && out.back() == '\n' && t.back() == '\n') out.pop_back();
        return out;
      }
      i = end + 2;
    } else if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      const size_t lf = t.find('\n', i);
      if (lf == std::string_view::npos) return out;
      // Stops on the LF rather than after it, so the next pass copies the line break.
      i = lf;
    } else {
      out += t[i++];
    }
  }
  return out;
}

// Unicode white space at `pos`: its length, else 0.
size_t white_at(std::string_view s, size_t pos) {
  const Utf8Char c = decode_utf8(s, pos);
  return c.valid && is_white_space(c.cp) ? c.length : 0;
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// The whole string must be an optional sign and digits: "", "+" and "12a" all give none, as does a
// number outside the 32-bit range.
std::optional<int32_t> parse_i32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    // Checked at each digit so that `v` cannot overflow however long the string is. 2147483648
    // itself must pass here because it is legal with a minus sign; the range check after the loop
    // rejects it without one.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

// The type and size are checked before the file is opened, so a folder or device is refused
// without reading from it and the buffer is never larger than `cap`.
Result<std::string> read_regular_file(const fs::path& file, size_t cap) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_regular_file(st)) return fail(fs::is_directory(st) ? "it is a folder" : "not a regular file");
  const auto size = fs::file_size(file, ec);
  if (ec) return fail(ec.message());
  if (size > cap) return fail("larger than " + std::to_string(cap >> 20) + " MiB");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The buffer was sized from the earlier query. A shorter read means the file shrank since then,
  // and the zero-filled rest must not pass as content.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
    return fail("the file changed while it was read");
  return bytes;
}

// Replaces `$name` by the longest define that is a prefix of the identifier. With A=1 and AB=2,
// "$ABC" becomes "2C". A `$` that matches no define stays as it is. Inserted values are not
// scanned again, so a define cannot expand endlessly. None means the result passed `limit`.
std::optional<std::string> sfz_expand_variables(std::string_view text, const std::vector<SfzDefine>& defines,
                                                size_t limit) {
  // This shortcut does not measure the text against `limit`, which is why sfz_preprocess compares
  // the size again for ordinary lines.
  if (text.empty() || text.find('$') == std::string_view::npos || defines.empty()) return std::string(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t dollar = text.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, dollar - i));
    size_t run = dollar + 1;
    while (run < text.size() && ident_char(text[run])) ++run;
    const std::string_view ident = text.substr(dollar + 1, run - dollar - 1);
    const SfzDefine* best = nullptr;
    for (const SfzDefine& d : defines) {
      if (!d.name.empty() && ident.starts_with(d.name) &&
          (best == nullptr || d.name.size() > best->name.size()))
        best = &d;
    }
    if (best != nullptr) {
      out += best->value;
      // Only the matched name is skipped; identifier characters after it are copied as plain text
      // by the next pass.
      i = dollar + 1 + best->name.size();
    } else {
      out += '$';
      i = dollar + 1;
    }
    if (out.size() > limit) return std::nullopt;
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

// Appends the expanded text of `file` to `st.out`, calling itself for each include. `st` is shared
// by the whole recursion, so a define made in an included file holds for the lines after the
// include. Returns an error message, or none on success; after an error `st.out` is incomplete.
std::optional<std::string> sfz_preprocess(const fs::path& file, SfzPreprocess& st, unsigned depth) {
  const std::string shown = to_valid_utf8(file.string());
  if (depth > kSfzMaxIncludeDepth) return "#include nests too deep at " + shown;
  // The std::min keeps the unsigned subtraction from wrapping should the budget be overspent.
  const size_t room = kSfzMaxTextBytes - std::min(st.budget_used, kSfzMaxTextBytes);
  auto bytes = read_regular_file(file, kSfzMaxTextBytes);
  if (!bytes) return "cannot read " + shown + ": " + bytes.error();
  const std::string too_big = shown + " expands past 64 MiB of text (repeated #include or #define); refused";
  if (bytes->size() > room) return too_big;
  // The budget counts bytes read, define values and bytes written, and is never given back. A file
  // included twice is therefore charged twice, which bounds files that include each other even
  // before the depth limit does.
  st.budget_used += bytes->size();
  std::string text = to_valid_utf8(*bytes);
  // A byte order mark left in place would hide a directive on the first line from the starts_with
  // tests below.
  size_t bom = 0;
  while (text.compare(bom, 3, "\xEF\xBB\xBF") == 0) bom += 3;
  text.erase(0, bom);
  const std::string clean = strip_comments(text);
  const fs::path own = file.has_parent_path() ? file.parent_path() : st.base;
  for (std::string_view line : split_lines(clean)) {
    // Leading white space is dropped only to recognise directives; an ordinary line is passed on
    // in full.
    const std::string_view t = [&] {
      size_t p = 0;
      while (p < line.size()) {
        const size_t w = white_at(line, p);
        if (w == 0) break;
        p += w;
      }
      return line.substr(p);
    }();
    if (t.starts_with("#define")) {
      // The name runs to the first white space and the rest of the line is the value, which may be
      // empty. Leading `$` signs are dropped to match how expansion looks names up.
      std::string_view rest = trim_white_space(t.substr(7));
      size_t cut = 0;
      while (cut < rest.size() && white_at(rest, cut) == 0) cut += decode_utf8(rest, cut).length;
      std::string_view name = rest.substr(0, cut);
      std::string_view value;
      if (cut < rest.size()) value = trim_white_space(rest.substr(cut + white_at(rest, cut)));
      while (!name.empty() && name.front() == '$') name.remove_prefix(1);
      if (name.empty()) continue;
      // The value is expanded now, with the defines known so far. After A=1, defining B as "$A2"
      // stores "12", and redefining A later leaves B alone.
      auto expanded = sfz_expand_variables(value, st.defines, kSfzMaxDefineBytes);
      if (!expanded)
        return shown + ": the value of #define $" + std::string(name) + " grows past 1 MiB; refused";
      st.budget_used += expanded->size();
      if (st.budget_used > kSfzMaxTextBytes) return too_big;
      // Erased only after the expansion, so a define may build on its own former value: with A=1,
      // "#define $A $A0" gives 10. `name` is a view into `clean`, not into the erased entry.
      std::erase_if(st.defines, [&](const SfzDefine& d) { return d.name == name; });
      st.defines.push_back({std::string(name), std::move(*expanded)});
      continue;
    }
    if (t.starts_with("#include")) {
      auto name = sfz_expand_variables(trim_white_space(t.substr(8)), st.defines, kSfzMaxDefineBytes);
      if (!name) return too_big;
      const std::string inc(trim_quotes(trim_white_space(*name)));
      // The folder of the top file is tried first, at every depth, and the including file's own
      // folder second.
      auto found = resolve_sample_path(st.base, inc);
      if (!found) found = resolve_sample_path(own, inc);
      if (!found) {
        // An include that is not found only leaves a note and parsing goes on, whereas one that is
        // found but cannot be processed ends the whole parse.
        st.notes.push_back("#include \"" + inc + "\" not found");
        continue;
      }
      if (auto err = sfz_preprocess(*found, st, depth + 1)) return err;
      continue;
    }
    const size_t left = kSfzMaxTextBytes - std::min(st.budget_used, kSfzMaxTextBytes);
    auto expanded = sfz_expand_variables(line, st.defines, left);
    if (!expanded || expanded->size() + 1 > left) return too_big;
    // The extra one is the LF appended below; it also makes empty lines count towards the budget.
    st.budget_used += expanded->size() + 1;
    st.out += *expanded;
    st.out += '\n';
  }
  return std::nullopt;
}

// Works line by line, so neither a header nor a value can run over a line end. Header and opcode
// names come out in lower case; values keep theirs.
std::vector<SfzToken> sfz_tokenize(std::string_view text) {
  std::vector<SfzToken> tokens;
  const auto plain_white = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  };
  for (std::string_view line : split_lines(text)) {
    size_t p = 0;
    while (p < line.size()) {
      if (size_t w = white_at(line, p); w > 0) {
        p += w;
        continue;
      }
      if (line[p] == '<') {
        const size_t close = line.find('>', p + 1);
        // A header without its `>` takes the rest of the line as its name.
        const std::string_view inner =
            close == std::string_view::npos ? line.substr(p + 1) : line.substr(p + 1, close - p - 1);
        tokens.push_back({true, ascii_lower(trim_white_space(inner)), {}});
        p = close == std::string_view::npos ? line.size() : close + 1;
        continue;
      }
      size_t run = p;
      while (run < line.size() && ident_char(line[run])) ++run;
      if (run > p && run < line.size() && line[run] == '=') {
        const size_t vstart = run + 1;
        size_t vend = line.size();
        // Values may contain spaces, so white space ends one only if a name and `=` follow. In
        // "sample=Grand Piano C4.wav key=60" the value is "Grand Piano C4.wav", since neither
        // "Piano" nor "C4" is directly followed by `=`. A `<` always ends the value.
        for (size_t k = vstart; k < line.size(); ++k) {
          if (line[k] == '<') {
            vend = k;
            break;
          }
          if (plain_white(line[k])) {
            size_t q = k;
            while (q < line.size() && plain_white(line[q])) ++q;
            size_t r = q;
            while (r < line.size() && ident_char(line[r])) ++r;
            if (r > q && r < line.size() && line[r] == '=') {
              vend = k;
              break;
            }
          }
        }
        std::string name = ascii_lower(line.substr(p, run - p));
        // Alternative spellings are folded here so that both write the same map entry: the later
        // one wins and lookups need just one name.
        if (name == "loopstart")
          name = "loop_start";
        else if (name == "loopend")
          name = "loop_end";
        else if (name == "loopmode")
          name = "loop_mode";
        else if (name == "polyphony_group")
          name = "group";
        // An opcode with nothing after the `=` is kept with an empty value, which still overrides
        // an inherited one.
        tokens.push_back(
            {false, std::move(name), std::string(trim_white_space(line.substr(vstart, vend - vstart)))});
        p = vend;
        continue;
      }
      // A word that is neither header nor opcode.
      size_t q = p;
      // Skips to the next white space without a token. The first character is taken untested, as
      // it is already known not to be white, and whole characters are stepped over so that `p`
      // never lands inside one.
      do q += decode_utf8(line, q).length;
      while (q < line.size() && white_at(line, q) == 0);
      p = q;
    }
  }
  return tokens;
}

// Groups numbered opcodes under one name by replacing the trailing digits: "cutoff2" becomes
// "cutoffN". Digits elsewhere stay, so "eg01_time2" becomes "eg01_timeN".
std::string opcode_family(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  if (end == name.size()) return std::string(name);
  return std::string(name.substr(0, end)) + "N";
}

// `inherited` must be ordered global, master, group; maps() relies on those positions for
// precedence.
SfzOpcodes::SfzOpcodes(std::array<Shared, 3> inherited, Map own)
    : inherited_(std::move(inherited)), own_(std::move(own)) {}

// Highest precedence first; an absent inherited map reads as empty.
std::array<const SfzOpcodes::Map*, 4> SfzOpcodes::maps() const {
  // Static, so that pointers to it stay valid after the call. The other pointers last only as long
  // as this object holds its maps.
  static const Map kEmpty;
  const auto or_empty = [](const Shared& m) { return m ? m.get() : &kEmpty; };
  return {&own_, or_empty(inherited_[2]), or_empty(inherited_[1]), or_empty(inherited_[0])};
}

// The first map with the name wins, so a region's own value hides the group's, then the master's,
// then the global one. Null if none has it.
const std::string* SfzOpcodes::find(std::string_view name) const {
  for (const Map* m : maps()) {
    const auto it = m->find(name);
    if (it != m->end()) return &it->second;
  }
  return nullptr;
}

const std::string& SfzOpcodes::at(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr) throw std::out_of_range("no opcode " + std::string(name));
  return *v;
}

// Counts distinct names by walking the merge, so an opcode set in both group and region counts
// once. The cost grows with the number of opcodes.
size_t SfzOpcodes::size() const {
  size_t n = 0;
  for_each([&](const std::string&, const std::string&) { ++n; });
  return n;
}

// Merges the four sorted maps: names arrive in ascending order, each once, with the value find()
// would return. With "key" in the region and "amp" and "key" in the group, `f` gets the group's
// "amp", then the region's "key".
void SfzOpcodes::for_each(const std::function<void(const std::string&, const std::string&)>& f) const {
  const auto m = maps();
  std::array<Map::const_iterator, 4> at, end;
  for (size_t i = 0; i < m.size(); ++i) {
    at[i] = m[i]->begin();
    end[i] = m[i]->end();
  }
  while (true) {
    // The least name left; on a tie the map that comes first wins.
    size_t win = m.size();
    for (size_t i = 0; i < m.size(); ++i) {
      if (at[i] != end[i] && (win == m.size() || at[i]->first < at[win]->first)) win = i;
    }
    if (win == m.size()) return;
    // A copy of the iterator, because the loop below advances `at[win]` while the remaining maps
    // must still be compared with this name.
    const auto entry = at[win];
    f(entry->first, entry->second);
    // Every map holding this name moves on, not just the winner; otherwise a hidden value would be
    // reported next.
    for (size_t i = 0; i < m.size(); ++i) {
      if (at[i] != end[i] && at[i]->first == entry->first) ++at[i];
    }
  }
}

// Turns the flat token list into regions. Each header closes the open region and picks where the
// following opcodes go; opcodes before the first header count as global.
void sfz_header_walk(const std::vector<SfzToken>& tokens, SfzDocument& doc) {
  using Map = SfzOpcodes::Map;
  // Global, master and group; null while empty. Regions share them rather than copy them.
  std::array<std::shared_ptr<Map>, 3> inherited;
  std::optional<Map> region;
  enum class Target { Global, Master, Group, Region, Control, Dropped } target = Target::Global;
  std::string default_path;
  int32_t note_offset = 0, octave_offset = 0;
  int32_t shift = 0;
  // A region is stored only once the next header or the end is reached, when all its opcodes are
  // known. It takes the default path and shift in force then, which no control opcode can have
  // changed since it was opened.
  const auto finish = [&] {
    if (!region) return;
    doc.regions.push_back(
        {default_path, SfzOpcodes({inherited[0], inherited[1], inherited[2]}, std::move(*region)), shift});
    region.reset();
  };
  const auto write = [&](size_t level, const SfzToken& t) {
    std::shared_ptr<Map>& m = inherited[level];
    if (!m)
      m = std::make_shared<Map>();
    else if (m.use_count() > 1)
      m = std::make_shared<Map>(*m);  // regions already hold this one: they keep what they inherited
    (*m)[t.name] = t.value;
  };
  for (const SfzToken& t : tokens) {
    if (t.header) {
      finish();
      if (t.name == "region") {
        region.emplace();
        target = Target::Region;
      } else if (t.name == "group") {
        // Resetting drops only this function's reference; regions already stored keep the old map
        // alive. A new header also clears the levels below it, so a master ends the current group
        // and a global ends both.
        inherited[2].reset();
        target = Target::Group;
      } else if (t.name == "master") {
        inherited[1].reset();
        inherited[2].reset();
        target = Target::Master;
      } else if (t.name == "global") {
        for (auto& m : inherited) m.reset();
        target = Target::Global;
      } else if (t.name == "control") {
        target = Target::Control;
      } else {
        // Opcodes under an unknown header are discarded, but the inherited maps stay: a region
        // after it still gets the opcodes of the last group.
        ++doc.skipped_headers[t.name];
        target = Target::Dropped;
      }
      continue;
    }
    switch (target) {
      case Target::Global:
        write(0, t);
        break;
      case Target::Master:
        write(1, t);
        break;
      case Target::Group:
        write(2, t);
        break;
      case Target::Region:
        (*region)[t.name] = t.value;
        break;
      case Target::Dropped:
        break;
      case Target::Control:
        // Control settings add up over several control headers: an opcode that is not repeated
        // keeps its value. An offset that is not an integer counts as 0.
        if (t.name == "note_offset")
          note_offset = parse_i32(t.value).value_or(0);
        else if (t.name == "octave_offset")
          octave_offset = parse_i32(t.value).value_or(0);
        else if (t.name == "default_path") {
          default_path = t.value;
          std::replace(default_path.begin(), default_path.end(), '\\', '/');
        }
        doc.control[t.name] = t.value;
        // Computed unsigned so that extreme offsets wrap instead of overflowing a signed integer.
        // A note_offset of 2 with an octave_offset of -1 gives 2 - 12 = -10.
        shift = static_cast<int32_t>(static_cast<uint32_t>(note_offset) +
                                     12u * static_cast<uint32_t>(octave_offset));
        break;
    }
  }
  // The last region has no header after it to close it.
  finish();
}

// Expects text that is already preprocessed: directives are not carried out here, and `notes`
// stays empty.
SfzDocument sfz_parse_text(std::string_view text, const fs::path& folder) {
  SfzDocument doc;
  doc.folder = folder;
  sfz_header_walk(sfz_tokenize(text), doc);
  return doc;
}

Result<SfzDocument> sfz_parse(const fs::path& file) {
  SfzPreprocess st;
  st.base = file.parent_path();
  if (auto err = sfz_preprocess(file, st, 0)) return fail(*err);
  SfzDocument doc = sfz_parse_text(st.out, st.base);
  // Set after sfz_parse_text, which starts from a fresh document.
  doc.notes = std::move(st.notes);
  return doc;
}

// Tries the path as written, then walks it part by part, ignoring ASCII case where the exact name
// does not exist. "samples\kick.WAV" can thus find "Samples/Kick.wav". None if the text is empty
// or some part has no match.
std::optional<fs::path> resolve_sample_path(const fs::path& base, std::string_view raw) {
  std::string text(trim_quotes(trim_white_space(raw)));
  if (text.empty()) return std::nullopt;
  std::replace(text.begin(), text.end(), '\\', '/');
  const bool absolute = text[0] == '/';
  const fs::path start = absolute ? fs::path("/") : (base.empty() ? fs::path(".") : base);
  std::error_code ec;
  const fs::path direct = absolute ? fs::path(text) : start / text;
  if (fs::exists(direct, ec)) return direct;
  fs::path walk = start;
  size_t p = 0;
  while (p <= text.size()) {
    size_t slash = text.find('/', p);
    if (slash == std::string::npos) slash = text.size();
    const std::string part = text.substr(p, slash - p);
    p = slash + 1;
    // Empty parts come from the leading slash of an absolute path and from doubled or trailing
    // slashes; they leave the walk where it is.
    if (part.empty() || part == ".") {
      if (slash >= text.size()) break;
      continue;
    }
    if (part == "..") {
      // At the root, parent_path gives the root again, so surplus ".." parts stay there.
      if (walk.has_parent_path()) walk = walk.parent_path();
    } else if (fs::exists(walk / part, ec)) {
      walk /= part;
    } else {
      // If several names differ only in case, the first one the system lists is taken, and that
      // order is not specified. The walk fails here if the path so far is not a folder.
      fs::directory_iterator it(walk, ec);
      if (ec) return std::nullopt;
      bool found = false;
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const std::string name = it->path().filename().string();
        if (equals_ignoring_ascii_case(name, part)) {
          walk /= name;
          found = true;
          break;
        }
      }
      if (!found) return std::nullopt;
    }
    if (slash >= text.size()) break;
  }
  if (fs::exists(walk, ec)) return walk;
  return std::nullopt;
}

namespace {

// Needs four bytes from `at` on. The cast to unsigned char comes first because a byte such as 0x80
// would otherwise be sign-extended and fill the upper bits.
uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// `data`: the first min(size, 4096) bytes of a "smpl" chunk of `size` bytes (size >= 36).
WavSmplInfo parse_smpl(std::string_view data, uint64_t size) {
  WavSmplInfo info;
  const uint32_t unity = le32(data, 12);
  // A root above 127 is no MIDI note, so `root` is left unset.
  if (unity <= 127) info.root = static_cast<uint8_t>(unity);
  // The fixed part takes 36 bytes and one loop record 24, hence 60. Only the first loop is used,
  // and its start and end lie at 44 and 48, so 52 bytes must be present.
  if (size >= 60 && data.size() >= 52 && le32(data, 28) != 0) {
    const uint32_t start = le32(data, 44), end = le32(data, 48);
    // The file's loop end is the last sample played, while the stored end is one past it: 100 to
    // 199 becomes (100, 200). Widening before the addition keeps the largest 32-bit end from
    // wrapping to 0.
    if (start < end) info.loop = std::make_pair(uint64_t{start}, uint64_t{end} + 1);
  }
  return info;
}

}  // namespace

// Walks the chunks until a "smpl" chunk of at least 36 bytes turns up. Anything malformed or cut
// short gives an empty result rather than an error, and the walk ends after 64 chunks.
WavSmplInfo read_wav_smpl_bytes(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return {};
  size_t p = 12;
  for (int chunk = 0; chunk < 64; ++chunk) {
    if (p + 8 > b.size()) break;
    const std::string_view id = b.substr(p, 4);
    const uint64_t size = le32(b, p + 4);
    p += 8;
    if (id == "smpl" && size >= 36) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size, 4096));
      if (p + want > b.size()) return {};
      return parse_smpl(b.substr(p, want), size);
    }
    // RIFF chunks are padded to an even length: a size of 5 moves on by 6. The 64-bit sum cannot
    // wrap, whatever size the header claims.
    const uint64_t next = static_cast<uint64_t>(p) + size + (size & 1);
    if (next > b.size()) break;
    p = static_cast<size_t>(next);
  }
  return {};
}

// Follows the same rules as read_wav_smpl_bytes, but on a stream; a file that cannot be opened
// also gives an empty result.
WavSmplInfo read_wav_smpl(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // Chunk headers only: the audio data is skipped, never read.
  char head[12];
  if (!in.read(head, 12)) return {};
  if (std::string_view(head, 4) != "RIFF" || std::string_view(head + 8, 4) != "WAVE") return {};
  for (int chunk = 0; chunk < 64; ++chunk) {
    char h[8];
    if (!in.read(h, 8)) break;
    const uint32_t size = le32(std::string_view(h, 8), 4);
    if (std::string_view(h, 4) == "smpl" && size >= 36) {
      std::string data(std::min<uint32_t>(size, 4096), '\0');
      if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return {};
      return parse_smpl(data, size);
    }
    // Seeking past the end of the file need not fail by itself; the next 8-byte read then does,
    // and ends the loop.
    in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    if (!in) break;
  }
  return {};
}

}  // namespace vq
