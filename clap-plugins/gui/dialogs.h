// File dialogs through zenity or, on desktops without it (KDE's), kdialog, started without waiting: the
// argument vector for a request and the outcome read from the finished program.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panels/port/services.h"

namespace vq {

enum class DialogProgram : uint8_t { Zenity, Kdialog };

// Tried in this order; the first that starts shows the dialog.
inline constexpr std::array<DialogProgram, 2> kDialogPrograms = {DialogProgram::Zenity,
                                                                 DialogProgram::Kdialog};

// "zenity", "kdialog".
std::string_view dialog_program_name(DialogProgram program);

// The arguments after the program name: a save dialog when the request has a default name (one filter
// named after the first extension, "file" without one), a folder picker for the filter name "folder",
// else an open dialog with the request's filter; each starts in `folder` (an absolute path). Any
// thread; allocates.
std::vector<std::string> dialog_arguments(DialogProgram program, const FileDialogRequest& request,
                                          const std::filesystem::path& folder);

// Where the next dialog starts, as a Windows dialog starts where the last one ended: the folder of the
// last path chosen in this process while it is still a folder, else the home folder. Main thread.
std::filesystem::path dialog_start_folder();
// Notes the folder of a chosen path (the path itself for a folder picker). Main thread.
void dialog_note_choice(const FileDialogRequest& request, const std::string& path);

// The chosen path from the program's exit code and output (the path and a newline, from either
// program), none for a cancel or a failure. An unknown exit code (-1: a host that reaps its children
// itself took it) keeps a path the program printed, as it prints one only when a file was chosen.
// Invalid UTF-8 becomes U+FFFD. Any thread; allocates.
std::optional<std::string> dialog_outcome(int exit_code, std::string_view output);

// A save dialog's chosen path with the request's first extension added when the name typed has none,
// as a Windows save dialog adds its default extension. The outcome stays none for a cancel; an added
// extension that names a file already there answers none with the status line's sentence, as neither
// program asked before replacing it. Main thread (looks at the file system); allocates.
struct SavePath {
  std::optional<std::string> path;
  std::optional<std::string> refusal;
};
SavePath dialog_save_path(const FileDialogRequest& request, std::optional<std::string> chosen);

// The status line's sentence for a dialog that failed (it started, and ended with neither a choice nor a
// cancel), none otherwise. Any thread; allocates.
std::optional<std::string> dialog_failure(DialogProgram program, int exit_code);

// The status line's sentence when no program could be started.
std::string dialog_missing();

}  // namespace vq
