// A locale a host may take from the user at start, as Qt hosts do: German, whose decimal mark is a
// comma, or Turkish, whose dotted and dotless i leave 'i' lower case under toupper. A machine need not
// have them generated, so each is compiled once per test binary with localedef into a scratch folder
// that LOCPATH names, removed at exit.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vq::test {

class HostLocale {
 public:
  // Sets the whole locale of the process to `language` ("de_DE", "tr_TR") in UTF-8; error() says why
  // it could not.
  explicit HostLocale(const std::string& language) {
    const char* folder = scratch_folder();
    const std::string name = language + ".UTF-8";
    if (folder == nullptr) {
      error_ = "no scratch folder for the compiled locales";
      return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(folder) / name, ec)) {
      // Exit 1 only warns (the source leaves some characters undefined); the locale is written.
      const std::string command =
          "localedef -i " + language + " -f UTF-8 " + folder + "/" + name + " >/dev/null 2>&1";
      const int status = std::system(command.c_str());
      if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        error_ = "localedef could not compile " + name;
        return;
      }
    }
    setenv("LOCPATH", folder, 1);
    if (setlocale(LC_ALL, name.c_str()) == nullptr)
      error_ = name + " compiled in " + folder + " does not load";
  }
  ~HostLocale() { setlocale(LC_ALL, "C"); }
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // Null when none could be made. Kept in a plain array, which outlives the removal at exit.
  static const char* scratch_folder() {
    static char dir[] = "/tmp/velquor-locale-XXXXXX";
    static const bool made = [] {
      if (mkdtemp(dir) == nullptr) return false;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
      return true;
    }();
    return made ? dir : nullptr;
  }

  std::string error_;
};

}  // namespace vq::test
