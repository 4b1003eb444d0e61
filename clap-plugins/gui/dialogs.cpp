// zenity's command line for each kind of dialog.
#include "clap-plugins/gui/dialogs.h"

#include "clap-plugins/src/rows.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// zenity's filter syntax: "Name | *.a *.b".
std::string filter_of(const std::string& name, const std::vector<std::string>& extensions) {
  std::string f = name + " |";
  for (const auto& e : extensions) f += " *." + e;
  return f;
}

}  // namespace

std::vector<std::string> dialog_arguments(const FileDialogRequest& r) {
  std::vector<std::string> args = {"--file-selection", "--title=" + r.title};
  if (r.default_file_name) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
    args.push_back("--filename=" + *r.default_file_name);
    args.push_back("--file-filter=" +
                   filter_of(r.extensions.empty() ? "file" : r.extensions.front(), r.extensions));
  } else if (r.filter_name == "folder") {
    args.push_back("--directory");
  } else if (!r.extensions.empty()) {
    args.push_back("--file-filter=" + filter_of(r.filter_name, r.extensions));
  }
  return args;
}

std::optional<std::string> dialog_outcome(int exit_code, std::string_view output) {
  if (exit_code != 0 && exit_code != -1) return std::nullopt;
  // zenity ends the path with one newline; a file's name may hold newlines of its own.
  std::string_view line = output;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  return to_valid_utf8(line);
}

std::optional<std::string> dialog_failure(int exit_code) {
  // zenity: 0 chosen, 1 cancelled or closed, 5 timed out (never asked for), -1 not known.
  if (exit_code == 0 || exit_code == 1 || exit_code == -1) return std::nullopt;
  return "The file dialog failed: " + std::string(kDialogProgram) + " ended with status " +
         std::to_string(exit_code);
}

}  // namespace vq
