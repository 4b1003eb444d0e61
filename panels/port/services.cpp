// The editor services' small operations.
#include "panels/port/services.h"

namespace vq {

void JobChannel::send(JobResult result) {
  // The result arrives by value, so any copying is done before the lock is taken and only the push
  // happens under it.
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(result));
}

std::vector<JobResult> JobChannel::take_all() {
  std::deque<JobResult> taken;
  {
    // Only the swap runs under the lock. The moves into the vector happen after it is released, so
    // senders never wait for them, and a result sent meanwhile stays queued for the next call.
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queue_);
  }
  std::vector<JobResult> out;
  out.reserve(taken.size());
  for (auto& r : taken) out.push_back(std::move(r));
  return out;
}

void request_file_dialog(EditorServices& services, std::string id, std::string title, std::string filter_name,
                         std::vector<std::string> extensions) {
  services.file_dialog = FileDialogRequest{std::move(id), std::move(title), std::move(filter_name),
                                           std::move(extensions), std::nullopt};
}

void request_file_drag(EditorServices& services, std::vector<std::string> paths) {
  services.drag_out = std::move(paths);
}

void store_dropped_files(EditorServices& services, std::vector<std::string> paths, double now) {
  if (paths.empty()) return;
  services.dropped_files = std::move(paths);
  services.drop_time = now;
}

uint32_t shortcut_letter_bit(uint32_t codepoint) {
  const uint32_t lower = codepoint >= 'A' && codepoint <= 'Z' ? codepoint - 'A' + 'a' : codepoint;
  // 'Q' becomes 'q', 16 letters after 'a', and gives 1u << 16. The range test comes before the
  // shift and keeps it at 25 or less.
  return lower >= 'a' && lower <= 'z' ? 1u << (lower - 'a') : 0u;
}

void take_shortcut_letter(EditorServices& services, char letter) {
  services.shortcut_letters |= shortcut_letter_bit(static_cast<unsigned char>(letter));
}

void store_dialog_result(EditorServices& services, const std::string& id,
                         const std::optional<std::string>& path) {
  // A plain insert would keep an older reply under the same id; this replaces it.
  services.replies.insert_or_assign(
      id, path ? CommandReply::value(Json(*path)) : CommandReply::error("cancelled"));
}

}  // namespace vq
