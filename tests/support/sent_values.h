// A project's values given to a device after it was built and reset, then settled (what the shell does
// when a host sends them at the first frame), against the same values loaded before the reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/factory.h"
#include "tests/support/signals.h"

namespace vq::test {

// "name=value ..." for a failure's trace.
inline std::string described(const ParamMap& changes) {
  std::string out;
  for (const auto& [name, value] : changes) out += name + "=" + std::to_string(value) + " ";
  return out;
}

// The first frame of 100 ms of noise at which `kind` plays `changes` sent differently from loaded, or
// SIZE_MAX where the two agree bit for bit. `after_use`: the sent device first plays a block at its
// defaults and is reset again, as after a host's reset rather than an activation.
inline size_t first_unsettled_frame(std::string_view kind, const ParamMap& changes, bool after_use,
                                    float rate = 48000.0f) {
  const ParamMap values = params_with(kind, changes);
  const auto frames = static_cast<size_t>(0.1f * rate);
  std::unique_ptr<Device> loaded = make_device(kind);
  loaded->set_sample_rate(rate, 1024);
  loaded->set_params(values);
  loaded->reset();
  Stereo a = stereo_noise({.frames = frames, .amp = 0.5f, .seed = 23});
  run(*loaded, a, {.block = 256});

  std::unique_ptr<Device> sent = prepared(kind, rate);
  sent->reset();
  if (after_use) {
    Stereo used = stereo_noise({.frames = 3000, .amp = 0.5f, .seed = 7});
    run(*sent, used, {.block = 256});
    sent->reset();
  }
  sent->set_params(values);
  sent->settle();
  Stereo b = stereo_noise({.frames = frames, .amp = 0.5f, .seed = 23});
  run(*sent, b, {.block = 256});

  for (size_t i = 0; i < frames; ++i) {
    if (a.l[i] != b.l[i] || a.r[i] != b.r[i]) return i;
  }
  return SIZE_MAX;
}

}  // namespace vq::test
