// The editor services' small operations.
#include "panels/port/services.h"

namespace vq {

void JobChannel::send(JobResult result) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(result));
}

std::vector<JobResult> JobChannel::take_all() {
  std::deque<JobResult> taken;
  {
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

void take_shortcut_letter(EditorServices& services, char letter) {
  const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
  if (lower >= 'a' && lower <= 'z') services.shortcut_letters |= 1u << (lower - 'a');
}

void store_dialog_result(EditorServices& services, const std::string& id,
                         const std::optional<std::string>& path) {
  services.replies.insert_or_assign(
      id, path ? CommandReply::value(Json(*path)) : CommandReply::error("cancelled"));
}

}  // namespace vq
