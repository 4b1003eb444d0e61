// zenity's and kdialog's command lines for each kind of dialog.
#include "clap-plugins/gui/dialogs.h"

#include <filesystem>
#include <system_error>

#include "engine/util/text.h"
#include "platform/folders.h"

namespace vq {

namespace {

// zenity's filter syntax: "Name | *.a *.b". Its patterns match case by case, where a Windows filter
// matches "KICK.WAV" too: each letter goes as both of its cases, "*.[wW][aA][vV]".
std::string zenity_filter(const std::string& name, const std::vector<std::string>& extensions) {
  std::string f = name + " |";
  for (const auto& e : extensions) {
    f += " *.";
    for (const char c : e) {
      const char lower = ascii_lower(c), upper = ascii_upper(c);
      if (lower == upper) {
        f += c;
      } else {
        f += {'[', lower, upper, ']'};
      }
    }
  }
  return f;
}

// kdialog's: "*.a *.b|Name".
std::string kdialog_filter(const std::string& name, const std::vector<std::string>& extensions) {
  std::string f;
  for (const auto& e : extensions) f += (f.empty() ? "*." : " *.") + e;
  return f + "|" + name;
}

// zenity starts in the folder of --filename; a folder's own name ends with "/".
std::vector<std::string> zenity_arguments(const FileDialogRequest& r, const std::filesystem::path& folder) {
  std::vector<std::string> args = {"--file-selection", "--title=" + r.title};
  const std::string start = (folder / "").string();
  if (r.default_file_name) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
    args.push_back("--filename=" + (folder / *r.default_file_name).string());
    args.push_back("--file-filter=" +
                   zenity_filter(r.extensions.empty() ? "file" : r.extensions.front(), r.extensions));
  } else if (r.filter_name == "folder") {
    args.push_back("--directory");
    args.push_back("--filename=" + start);
  } else {
    args.push_back("--filename=" + start);
    if (!r.extensions.empty()) args.push_back("--file-filter=" + zenity_filter(r.filter_name, r.extensions));
  }
  return args;
}

// kdialog takes the start folder (or, to save, the suggested file as a whole path, the only form in which
// it fills in the name) as a word of its own; its save dialog asks before it overwrites.
std::vector<std::string> kdialog_arguments(const FileDialogRequest& r, const std::filesystem::path& folder) {
  std::vector<std::string> args = {"--title", r.title};
  if (r.default_file_name) {
    args.push_back("--getsavefilename");
    args.push_back((folder / *r.default_file_name).string());
    if (!r.extensions.empty()) args.push_back(kdialog_filter(r.extensions.front(), r.extensions));
  } else if (r.filter_name == "folder") {
    args.push_back("--getexistingdirectory");
    args.push_back(folder.string());
  } else {
    args.push_back("--getopenfilename");
    args.push_back(folder.string());
    if (!r.extensions.empty()) args.push_back(kdialog_filter(r.filter_name, r.extensions));
  }
  return args;
}

// The folder of the last choice; the editor's main thread alone touches it.
std::filesystem::path& last_dialog_folder() {
  static std::filesystem::path& folder = *new std::filesystem::path();
  return folder;
}

}  // namespace

std::string_view dialog_program_name(DialogProgram program) {
  return program == DialogProgram::Kdialog ? "kdialog" : "zenity";
}

std::vector<std::string> dialog_arguments(DialogProgram program, const FileDialogRequest& r,
                                          const std::filesystem::path& folder) {
  return program == DialogProgram::Kdialog ? kdialog_arguments(r, folder) : zenity_arguments(r, folder);
}

std::filesystem::path dialog_start_folder() {
  std::error_code ec;
  const std::filesystem::path& last = last_dialog_folder();
  if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
  if (auto home = home_dir(); home && home->is_absolute()) return *home;
  std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path("/") : here;
}

void dialog_note_choice(const FileDialogRequest& request, const std::string& path) {
  const std::filesystem::path chosen(path);
  if (!chosen.is_absolute()) return;
  const bool folder = !request.default_file_name && request.filter_name == "folder";
  last_dialog_folder() = folder ? chosen : chosen.parent_path();
}

std::optional<std::string> dialog_outcome(int exit_code, std::string_view output) {
  if (exit_code != 0 && exit_code != -1) return std::nullopt;
  // The path ends with one newline; a file's name may hold newlines of its own.
  std::string_view line = output;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  // A file's name is bytes here: one that is not UTF-8 (Latin-1 on an old disk) must keep them to be found.
  return std::string(line);
}

SavePath dialog_save_path(const FileDialogRequest& r, std::optional<std::string> chosen) {
  if (!chosen || !r.default_file_name || r.extensions.empty()) return {std::move(chosen), std::nullopt};
  const std::filesystem::path typed(*chosen);
  if (!typed.has_filename() || typed.has_extension()) return {std::move(chosen), std::nullopt};
  std::string with = *chosen + "." + r.extensions.front();
  std::error_code ec;
  if (std::filesystem::symlink_status(with, ec).type() != std::filesystem::file_type::not_found) {
    return {std::nullopt, std::filesystem::path(with).filename().string() +
                              " is already there: choose it in the dialog to replace it"};
  }
  return {std::move(with), std::nullopt};
}

std::optional<std::string> dialog_failure(DialogProgram program, int exit_code) {
  // Both: 0 chosen, 1 cancelled or closed; zenity's 5 is a time-out (never asked for); -1 not known.
  if (exit_code == 0 || exit_code == 1 || exit_code == -1) return std::nullopt;
  return "The file dialog failed: " + std::string(dialog_program_name(program)) + " ended with status " +
         std::to_string(exit_code);
}

std::string dialog_missing() { return "No file dialog: neither zenity nor kdialog could be started"; }

}  // namespace vq
