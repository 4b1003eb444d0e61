// Fixture implementations of the dynamics tests.
#include "tests/engine/dsp/dynamics/harness.h"

#include <stdexcept>

#include "engine/dsp/colour/amp.h"
#include "engine/dsp/dynamics/compressor.h"
#include "engine/dsp/dynamics/deesser.h"
#include "engine/dsp/dynamics/gate.h"
#include "engine/dsp/dynamics/limiter.h"
#include "engine/dsp/dynamics/multiband.h"
#include "engine/dsp/dynamics/transient.h"
#include "engine/dsp/modulation/chorus.h"
#include "engine/dsp/utility/imager.h"

namespace vq::test {

namespace {
// Looks up device factories by name in a constant table and turns them into devices ready to
// process. prepared() finds the row, makes the device, sets its rate and then its parameters.
// run() feeds a signal through that device in place, one block after another, so device state
// carries over between blocks and between calls.
const Kind kKinds[] = {
    {"compressor", make_compressor_device, 4, 0},
    {"gate", make_gate_device, 3, 0},
    {"deesser", make_deesser_device, 2, 2},
    {"limiter", make_limiter_device, 3, 0},
    {"multiband", make_multiband_device, 6, 2},
    {"transient", make_transient_device, 3, 0},
    {"imager", make_imager_device, 0, 2},
    {"chorus", make_chorus_device, 0, 0},
    {"amp", make_amp_device, 0, 1},
};
}  // namespace

std::span<const Kind> dynamics_kinds() { return kKinds; }

const Kind& kind_named(std::string_view name) {
  for (const Kind& k : kKinds) {
    if (k.name == name) return k;
  }
  throw std::invalid_argument("no such kind in the dynamics family");
}

ParamMap params_with(std::string_view kind, const ParamMap& overrides) {
  ParamMap p = builtin_default_params(kind);
  // Overrides are written last and win over the defaults; a name the defaults lack is added, not
  // rejected.
  for (const auto& [k, v] : overrides) p[k] = v;
  return p;
}

std::unique_ptr<Device> prepared(std::string_view kind, float rate, const ParamMap& overrides) {
  std::unique_ptr<Device> d = kind_named(kind).make();
  d->set_sample_rate(rate, 1024);
  d->set_params(params_with(kind, overrides));
  return d;
}

void run(Device& d, Stereo& s, size_t block, const Stereo* sidechain) {
  const size_t n = s.size();
  for (size_t start = 0; start < n; start += block) {
    // The last block takes what is left: 1000 frames in blocks of 300 run as 300, 300, 300, 100. A
    // block of 0 would never advance start.
    const size_t m = std::min(block, n - start);
    ProcessContext ctx;
    if (sidechain != nullptr) {
      // Uses the main signal's start and length, so the sidechain must be at least as long as s.
      ctx.sidechain_left = std::span<const float>(sidechain->l).subspan(start, m);
      ctx.sidechain_right = std::span<const float>(sidechain->r).subspan(start, m);
    }
    d.process(std::span<float>(s.l).subspan(start, m), std::span<float>(s.r).subspan(start, m), ctx);
  }
}

}  // namespace vq::test
