// The numeric locale of a host that takes the user's at start, as Qt hosts do, here German, whose
// decimal mark is a comma. A machine need not have it generated, so it is compiled once per test
// binary with localedef into a scratch folder that LOCPATH names, removed at exit.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace vq::test {

class HostCommaLocale {
 public:
  // Sets the process's numeric locale to it; error() says why it could not.
  HostCommaLocale() {
    const char* folder = compiled_folder();
    if (folder == nullptr) {
      error_ = "localedef could not compile de_DE (UTF-8)";
      return;
    }
    setenv("LOCPATH", folder, 1);
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
      error_ = std::string("the compiled de_DE locale in ") + folder + " does not load";
    } else if (std::strcmp(localeconv()->decimal_point, ",") != 0) {
      error_ = std::string("de_DE has the decimal mark ") + localeconv()->decimal_point;
      setlocale(LC_NUMERIC, "C");
    }
  }
  ~HostCommaLocale() { setlocale(LC_NUMERIC, "C"); }
  HostCommaLocale(const HostCommaLocale&) = delete;
  HostCommaLocale& operator=(const HostCommaLocale&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // The folder, or null when localedef failed. Kept in a plain array, which outlives the removal at exit.
  static const char* compiled_folder() {
    static char dir[] = "/tmp/velquor-locale-XXXXXX";
    static const bool made = [] {
      if (mkdtemp(dir) == nullptr) return false;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
      // Exit 1 only warns (the source leaves some characters undefined); the locale is written.
      const std::string command =
          std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
      const int status = std::system(command.c_str());
      return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    }();
    return made ? dir : nullptr;
  }

  std::string error_;
};

}  // namespace vq::test
