// Real-time factor of the EQ on a low tone with noise, at the defaults and with every band on.
// Targets: 300x default, 60x heavy.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/dsp/eq/eq_device.h"

namespace {

using namespace vq;
using namespace vq::bench;

void eq_heavy(vq::ParamMap& m) {
  m["auto_gain"] = 1.0;
  for (int n = 1; n <= 24; ++n) {
    const std::string p = "b" + std::to_string(n) + "_";
    m[p + "on"] = 1.0;
    m[p + "type"] = n % 8;
    m[p + "freq"] = 40.0 * std::pow(1.3, n);
    m[p + "gain"] = (n % 5) * 3.0 - 6.0;
    m[p + "slope"] = 96.0;
    m[p + "place"] = n % 5;
    m[p + "dyn_range"] = n % 3 == 0 ? -6.0 : 0.0;
  }
}

void BM_eq_default(benchmark::State& s) { run_tone_noise(s, vq::make_eq_device, "eq", nullptr); }
void BM_eq_heavy(benchmark::State& s) { run_tone_noise(s, vq::make_eq_device, "eq", eq_heavy); }

BENCHMARK(BM_eq_default);
BENCHMARK(BM_eq_heavy);

}  // namespace
