// The desktop's scale as the editor reads it from the X server: the Xft.dpi resource that desktops set
// with their display scaling, over 96.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/x11_window.h"
#include "tests/support/desktop_resources.h"
#include "tests/support/host_locale.h"

namespace vq {
namespace {

TEST(DesktopScale, TheXftDpiResourceOver96) {
  EXPECT_EQ(desktop_dpi_scale(), std::nullopt) << "a server without resources has no desktop scale";
  struct Case {
    const char* resources;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t192\n", 2.0},
      {"Xft.antialias:\t1\nXft.hinting:\t1\nXft.dpi:\t144\nXcursor.size:\t48\n", 1.5},
      {"Xft.dpi: 110.5\n", 110.5 / 96.0},
      {"*dpi:\t120\n", 1.25},  // a loose binding matches as Xlib matches it
      {"Xcursor.size:\t24\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
  };
  // A host that writes its decimal point as a comma must not cut 110.5 to 110.
  const test::HostLocale comma_locale("de_DE");
  ASSERT_TRUE(comma_locale.ok()) << comma_locale.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    const test::ScopedDesktopResources set(c.resources);
    ASSERT_TRUE(set.ok());
    const std::optional<double> got = desktop_dpi_scale();
    ASSERT_EQ(got.has_value(), c.scale.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.scale);
    }
  }
}

}  // namespace
}  // namespace vq
