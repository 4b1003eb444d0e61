// Path and name helpers shared by the device families.
#include "engine/util/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "engine/util/text.h"
#include "engine/util/user_file.h"
#include "platform/folders.h"

namespace vq {

namespace {

// Plain range tests do not depend on the locale, and they reject every byte of a multi-byte UTF-8
// character.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string expand_home(std::string_view text) {
  // Only "~/" is expanded; a lone "~" and "~name/x" come back unchanged.
  if (text.size() < 2 || text[0] != '~' || text[1] != '/') return std::string(text);
  const std::optional<std::filesystem::path> home = home_dir();
  // A home folder that is not UTF-8 counts as one that cannot be had, so expansion never puts such
  // bytes into the text.
  if (!home || !is_valid_utf8(home->native())) return std::string(text);
  return (*home / std::filesystem::path(std::string(text.substr(2)))).string();
}

std::string folder_slug(std::string_view name) {
  const std::string lowered = lower_case(trim_white_space(name));
  std::string out;
  for (char c : lowered) {
    if (is_ascii_alnum(c)) {
      out.push_back(static_cast<char>(c));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string fold_name(std::string_view name) {
  const std::string lowered = lower_case(name);
  std::string out;
  for (char ch : lowered) {
    // Separators vanish instead of becoming hyphens, so "Kit-01 B" and "kit 01b" share the key
    // "kit01b".
    if (is_ascii_alnum(ch)) out.push_back(ch);
  }
  return out;
}

std::string safe_file_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return "preset";
  std::string out;
  out.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size();) {
    // Works by decoded character, not by byte, so a refused multi-byte character leaves one "_"
    // and a kept one is copied whole. "a/b: c" becomes "a_b_ c".
    const Utf8Char c = decode_utf8(trimmed, i);
    constexpr std::u32string_view kKept = U" &'+-._";
    if (c.valid && (is_unicode_alphanumeric(c.cp) || kKept.find(c.cp) != std::u32string_view::npos)) {
      out.append(trimmed.substr(i, c.length));
    } else {
      out.push_back('_');
    }
    i += c.length;
  }
  // Dots are kept characters, so these two names pass the loop unchanged and need their own step;
  // "..a" stays as it is.
  if (out == "." || out == "..") std::replace(out.begin(), out.end(), '.', '_');
  return out;
}

std::error_code write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Non-blocking, so that a pipe or a device at the path is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  struct stat st {};
  // The open descriptor is checked rather than the path, so the file tested is the very file
  // written, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::make_error_code(std::errc::not_supported);
  }
  // Non-blocking mode was needed only for the open; the writes below run in ordinary blocking
  // mode.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const std::uint8_t* p = bytes.data();
  size_t left = bytes.size();
  std::error_code err;
  while (left > 0) {
    // A write may take only part of the buffer: when 4 of 10 bytes go out, the next round starts
    // at the fifth with 6 left.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      err = {errno, std::generic_category()};
      break;
    }
    if (n == 0) {
      // No progress and no errno; treating it as an error keeps the loop from running forever.
      err = std::make_error_code(std::errc::io_error);
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close. An earlier write error is kept, as it
  // came first.
  if (::close(fd) != 0 && !err) err = {errno, std::generic_category()};
  return err;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  Result<std::string> text = read_user_file(path, kWholeFileLimit);
  // The reason for the failure is dropped here; callers that need it use read_user_file
  // themselves.
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::error_code write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_bytes(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::pair<int64_t, uintmax_t> file_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  // If either query fails both values are zero, so a stamp is never half filled. The time is a raw
  // count of the file clock, good for comparing stamps but not for showing a date.
  if (ec) return {};
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  return {static_cast<int64_t>(written.time_since_epoch().count()), size};
}

int64_t file_change_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005. stat follows
  // links, so this is the time of the file a link points to.
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

std::optional<std::string> path_not_text_refusal(std::string_view path) {
  if (is_valid_utf8(path)) return std::nullopt;
  // The path is repaired for display only, so that the message itself is valid text.
  return "cannot use " + to_valid_utf8(path) +
         ": its name is not UTF-8 text, so it could not be found again once saved; rename the file (or its "
         "folder) and try again";
}

std::optional<std::filesystem::path> music_dir_as_text() {
  std::optional<std::filesystem::path> music = music_dir();
  if (music && !is_valid_utf8(music->string())) return std::nullopt;
  return music;
}

std::optional<std::filesystem::path> inner_relative_path(std::string_view text) {
  std::filesystem::path out;
  size_t start = 0;
  bool first = true;
  // "<=" lets an empty text through one round; it adds nothing and is refused at the end like "."
  // is.
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    // Checked on the first component only: "C:\x" and "C:x" are refused, while "a/b:c" is an
    // ordinary name.
    if (first && part.size() >= 2 && part[1] == ':') return std::nullopt;  // a drive
    if (part.empty()) {
      // An empty first part with a separator after it means a leading "/" or "\". Later empty
      // parts are skipped, so "a//b" gives a/b.
      if (first && end < text.size()) return std::nullopt;  // a root
    } else if (part == "..") {
      // Refused wherever it stands, even in "a/../b", which would stay inside the folder.
      return std::nullopt;
    } else if (part != ".") {
      out /= std::string(part);
    }
    first = false;
    if (end == text.size()) break;
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::filesystem::path file_identity(const std::filesystem::path& path) {
  std::error_code ec;
  // canonical fails for a path that does not exist, and the spelling given then serves as the key.
  std::filesystem::path found = std::filesystem::canonical(path, ec);
  return ec ? path : found;
}

std::string whole_path(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path given(path);
  // The folders as the system resolves them ("link/.." goes up from where the link points, not back
  // to the link's own folder), the last name as given, so a link stays the link.
  if (given.has_filename() && given.filename() != "." && given.filename() != "..") {
    // A bare name such as "kit.json" has no parent path, so the current folder is resolved
    // instead.
    const fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), ec);
    if (!ec && is_valid_utf8(folder.string())) return (folder / given.filename()).string();
  }
  // Reached by paths ending in "/", "." or "..", and when the folder cannot be used. absolute only
  // puts the current folder in front and resolves no links.
  const fs::path whole = fs::absolute(given, ec);
  return ec ? path : whole.string();
}

}  // namespace vq
