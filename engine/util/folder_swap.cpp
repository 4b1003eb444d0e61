// The hidden sibling names and the folder swap.
#include "engine/util/folder_swap.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace vq {

namespace fs = std::filesystem;

fs::path hidden_sibling(const fs::path& parent, std::string_view prefix) {
  static std::atomic<uint64_t> counter{0};
  for (;;) {
    fs::path p = parent / (std::string(prefix) + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    if (!fs::exists(p, ec)) return p;
  }
}

std::optional<FolderSwapFailure> folder_swap(const fs::path& fresh, const fs::path& target,
                                             const fs::path& aside) {
  std::error_code ec;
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
    return FolderSwapFailure{true, ec};
  }
  if (had_old) fs::remove_all(aside, ec);
  return std::nullopt;
}

}  // namespace vq
