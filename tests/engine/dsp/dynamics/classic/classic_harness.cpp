// Fixture implementations of the classic-device tests.
#include "tests/engine/dsp/dynamics/classic/classic_harness.h"

#include <stdexcept>

#include "engine/dsp/dynamics/buscomp.h"
#include "engine/dsp/dynamics/clipper.h"
#include "engine/dsp/dynamics/fet.h"
#include "engine/dsp/dynamics/opto.h"
#include "engine/dsp/utility/click.h"
#include "engine/dsp/utility/utility.h"

namespace vq::test {

namespace {
// Each row gives the name, the factory, the meter ring count and the latency in frames. The name
// doubles as the key for the catalog defaults in params_with, so it must match the catalog's
// spelling.
const Kind kKinds[] = {
    {"fet", make_fet_device, 3, 0},
    {"opto", make_opto_device, 3, 0},
    {"buscomp", make_buscomp_device, 4, 0},
    {"clipper", make_clipper_device, 3, 48},
    {"utility", make_utility_device, kNoTap, 0},
    {"click", make_click_device, 0, 0},
};
}  // namespace

std::span<const Kind> classic_kinds() { return kKinds; }

const Kind& kind_named(std::string_view name) {
  for (const Kind& k : kKinds) {
    if (k.name == name) return k;
  }
  throw std::invalid_argument("no such kind in the classic family");
}

// Starts from the catalog defaults, so a test names just the values it cares about; an override
// replaces the default of the same name.
ParamMap params_with(std::string_view kind, const ParamMap& overrides) {
  ParamMap p = builtin_default_params(kind);
  for (const auto& [k, v] : overrides) p[k] = v;
  return p;
}

std::unique_ptr<Device> prepared(std::string_view kind, float rate, const ParamMap& overrides) {
  std::unique_ptr<Device> d = kind_named(kind).make();
  // The rate goes in before the parameters, so set_params runs on a device that already knows it.
  d->set_sample_rate(rate, 1024);
  d->set_params(params_with(kind, overrides));
  return d;
}

void run(Device& d, Stereo& s, size_t block, const ProcessContext& base, const Stereo* sidechain) {
  const size_t n = s.size();
  // The last piece may be shorter: 1000 frames in blocks of 300 run as 300, 300, 300 and 100. A
  // block of 0 would never advance.
  for (size_t start = 0; start < n; start += block) {
    const size_t m = std::min(block, n - start);
    ProcessContext ctx = base;
    ctx.position = base.position + start;
    // The sidechain must be at least as long as the buffers, since subspan does not check its
    // range.
    if (sidechain != nullptr) {
      ctx.sidechain_left = std::span<const float>(sidechain->l).subspan(start, m);
      ctx.sidechain_right = std::span<const float>(sidechain->r).subspan(start, m);
    }
    d.process(std::span<float>(s.l).subspan(start, m), std::span<float>(s.r).subspan(start, m), ctx);
  }
}

}  // namespace vq::test
