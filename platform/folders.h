// The per-user folders of the Linux desktop: home, configuration (the roaming data folder) and Music.
// Header-only so that every library can use them without linking the platform library.
// Any thread; allocates; reads the environment and, for Music, ~/.config/user-dirs.dirs.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// $HOME when set and not empty, else the password database's home of the current user.
inline std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// $XDG_CONFIG_HOME when set and absolute, else ~/.config.
inline std::optional<std::filesystem::path> roaming_data_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config);
  }
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

namespace folders_detail {

// The value of `key` in a user-dirs.dirs text: KEY="$HOME/sub" or KEY="/absolute"; none otherwise.
inline std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view key,
                                                          const std::optional<std::filesystem::path>& home) {
  std::optional<std::filesystem::path> result;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    std::string value;
    for (size_t i = 0; i < line.size(); ++i) {  // the file escapes '"', '\\', '$' and '`' with a backslash
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    constexpr std::string_view kHome = "$HOME";
    if (value.compare(0, kHome.size(), kHome) == 0 &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      if (!home) continue;
      std::string rest = value.substr(kHome.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      result = rest.empty() ? *home : *home / rest;
    } else if (!value.empty() && value.front() == '/') {
      result = std::filesystem::path(value);
    }
    // A later line of the same key overrides an earlier one, as the shell would read it.
  }
  return result;
}

}  // namespace folders_detail

// XDG_MUSIC_DIR of the user-dirs.dirs file in the configuration folder, else ~/Music.
inline std::optional<std::filesystem::path> music_dir() {
  const auto home = home_dir();
  if (const auto config = roaming_data_dir()) {
    std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
    if (in) {
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (auto dir = folders_detail::user_dir_from(text, "XDG_MUSIC_DIR", home)) return dir;
    }
  }
  if (home) return *home / "Music";
  return std::nullopt;
}

}  // namespace vq
