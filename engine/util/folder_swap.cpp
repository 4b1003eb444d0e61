// The hidden sibling names and the folder swap.
#include "engine/util/folder_swap.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vq {

namespace fs = std::filesystem;

fs::path hidden_sibling(const fs::path& parent, std::string_view prefix) {
  // One counter serves the whole process, whatever the parent or prefix, so two threads never try
  // the same number. The loop moves on to the next number when a name is taken, for example by an
  // earlier process that had the same id. Nothing is created here; that is left to the caller.
  static std::atomic<uint64_t> counter{0};
  for (;;) {
    fs::path p = parent / (std::string(prefix) + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    if (!fs::exists(p, ec)) return p;
  }
}

bool folder_carry(const fs::path& old, const fs::path& into, KeepEntry keep) {
  std::error_code ec;
  // The names are collected before anything moves, since renaming entries out of a folder during
  // its iteration may or may not show in the iterator.
  std::vector<fs::path> names;
  for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    std::error_code e;
    // symlink_status looks at the entry itself, so a dangling link in `into` also counts as
    // present and is not replaced.
    if (keep(name) && !fs::exists(fs::symlink_status(into / name, e))) names.push_back(name);
  }
  if (ec) return false;
  bool all = true;
  for (const fs::path& name : names) {
    std::error_code e;
    fs::rename(old / name, into / name, e);
    // One failed move does not stop the others; it only turns the result false.
    all = all && !e;
  }
  return all;
}

std::optional<std::pair<std::string, pid_t>> leftover_of(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = entry.substr(prefix.size());
  // The two numbers are split off from the right because the name may hold hyphens itself: with
  // prefix ".new-", ".new-my-kit-812-3" gives "my-kit" and 812. An empty name is refused.
  const size_t last = rest.rfind('-');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const size_t before = rest.rfind('-', last - 1);
  if (before == std::string_view::npos || before == 0) return std::nullopt;
  const auto all_digits = [](std::string_view t) {
    // At most nine digits, so 999999999 is the largest value and neither std::stol nor a 32-bit
    // pid_t can overflow.
    return !t.empty() && t.size() < 10 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view pid = rest.substr(before + 1, last - before - 1);
  if (!all_digits(pid) || !all_digits(rest.substr(last + 1))) return std::nullopt;
  return std::pair{std::string(rest.substr(0, before)), static_cast<pid_t>(std::stol(std::string(pid)))};
}

std::optional<FolderSwapFailure> folder_swap(const fs::path& fresh, const fs::path& target,
                                             const fs::path& aside, KeepEntry keep) {
  std::error_code ec;
  // A folder cannot be renamed onto one that has entries, so a leftover here would block the step
  // that sets the old folder aside.
  fs::remove_all(aside, ec);
  const bool had_old = fs::exists(target, ec);
  if (had_old) {
    fs::rename(target, aside, ec);
    if (ec) return FolderSwapFailure{false, ec};
  }
  fs::rename(fresh, target, ec);
  if (ec) {
    std::error_code back;
    if (had_old) fs::rename(aside, target, back);  // the old folder stays in place
    // Reports the error of the move itself; whether putting the old folder back worked is kept
    // apart in `back`.
    return FolderSwapFailure{true, ec};
  }
  // An incomplete carry skips the deletion but still counts as success, because the new folder is
  // already in place.
  if (had_old && (keep == nullptr || folder_carry(aside, target, keep))) fs::remove_all(aside, ec);
  return std::nullopt;
}

}  // namespace vq
