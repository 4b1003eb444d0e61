// Devices that keep coefficients from one call to the next, worked out again only when the rate or a
// setting moves: moved to another rate, each must sound as one made at that rate, not carry the old
// rate's factors.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

TEST(RateChange, AMovedDeviceRendersAsOneMadeAtTheNewRate) {
  for (std::string_view kind : {"deesser", "limiter", "transient", "rider", "ott", "shifter"}) {
    SCOPED_TRACE(std::string(kind));
    auto moved = prepared(kind, 48000.0f);
    Stereo warm = Stereo(noise({.frames = 24000, .amp = 0.7f, .seed = 11}),
                         sine({.rate = 48000.0f, .hz = 330.0f, .amp = 0.7f, .frames = 24000}));
    run(*moved, warm, {.block = 64});
    // As the shell sets a device up again: the rate, then the values, then a clean start.
    moved->set_sample_rate(44100.0f, 1024);
    moved->set_params(params_with(kind, {}));
    moved->reset();
    auto made = prepared(kind, 44100.0f);

    Stereo a = Stereo(sine({.rate = 44100.0f, .hz = 220.0f, .amp = 0.8f, .frames = 22050}),
                      noise({.frames = 22050, .amp = 0.4f, .seed = 12}));
    Stereo b = a;
    run(*moved, a, {.block = 64});
    run(*made, b, {.block = 64});
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
  }
}

}  // namespace
}  // namespace vq::test
