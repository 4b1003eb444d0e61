// Real-time factors of the utility devices at their defaults and at a heavy setting: the imager on noise,
// the utility and the click on a pulsing chord. Targets: 300x default, 60x heavy.
#include <benchmark/benchmark.h>

#include "bench/bench_kit.h"
#include "engine/dsp/utility/click.h"
#include "engine/dsp/utility/imager.h"
#include "engine/dsp/utility/utility.h"

namespace {

using namespace vq;
using namespace vq::bench;

const NoiseCase kNoiseCases[] = {
    {"imager", vq::make_imager_device, {{"width", 2}, {"mono_below", 200}}, false},
};
[[maybe_unused]] const bool kNoiseRegistered = (register_noise_cases(kNoiseCases), true);

const ChordSetting kChordSettings[] = {
    {"utility",
     vq::make_utility_device,
     {{"delay_ms", 20.0}, {"polarity", 2.0}, {"mono", 1.0}, {"gain_db", 6.0}}},
    {"click", vq::make_click_device, {{"sound", 3.0}, {"subdivision", 4.0}}},
};
[[maybe_unused]] const bool kChordRegistered = (register_chord_pulse(kChordSettings), true);

}  // namespace
