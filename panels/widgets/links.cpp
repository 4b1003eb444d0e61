// Links to web pages and folders.
#include "panels/widgets/links.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/process.h"

namespace vq {

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool url_openable(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;  // no control characters
  if (starts_with_nocase(target, "https://") || starts_with_nocase(target, "http://"))
    return target.find_first_not_of("/", target.find("://") + 3) != std::string_view::npos;
  // A leading '-' could read as an option of the opener.
  if (target.front() == '-') return false;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(std::string(target)), ec);
}

bool open_url(std::string_view target) {
  if (!url_openable(target)) return false;
  return spawn_detached("xdg-open", {std::string(target)});
}

}  // namespace vq
