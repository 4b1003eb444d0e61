// Numbers read and written with a point whatever locale the host set: a host may take the user's
// (Qt does, at start), and where its decimal mark is a comma the C library's strtod and printf follow
// it on every thread that has not chosen its own.
#pragma once

#include <locale.h>
#include <stdlib.h>

namespace vq {

// The C locale, made once and kept for the life of the process. Any thread.
inline locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// strtod as in the C locale. Any thread; allocates only in the process's first call of c_locale.
inline double c_strtod(const char* text, char** end) { return strtod_l(text, end, c_locale()); }

// Gives the calling thread the C locale until the end of the scope, then its own again: what the
// plug-in formats or reads meanwhile (its texts, its panels) uses a point. Allocates as c_locale does.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(c_locale())) {}
  ~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace vq
