// The standalone unit device: parameters to values, the chunked run and what it publishes.
#include "engine/yorl/fx/fx_device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "engine/yorl/fx/distortion_unit.h"
#include "engine/yorl/fx/shifter_unit.h"
#include "engine/yorl/fx/shimmer_unit.h"
#include "engine/yorl/fx/squash_unit.h"
#include "engine/yorl/fx/tempo_units.h"
#include "engine/yorl/fx/wah_unit.h"

namespace vq {

// The bound kind sets the count, and its values fill values_ here, so process has a full slice to
// hand the unit even before the first set_params.
YorlFxDevice::YorlFxDevice(std::string_view kind, std::unique_ptr<yfx::FxUnit> unit)
    : bound_(kind, ParamPolicy::ClampedOrDefault),
      unit_(std::move(unit)),
      tap_(Tap::make(2, Tap::kAudioRing)) {
  count_ = bound_.size();
  // Checked before the copy below: values_ holds kMaxValues floats, and the unit picks its values
  // by position, so both counts must agree.
  if (count_ != unit_->value_count() || count_ > kMaxValues) {
    std::fprintf(stderr, "velquor: %.*s has %zu parameters but its unit reads %zu values\n",
                 static_cast<int>(kind.size()), kind.data(), count_, unit_->value_count());
    std::abort();
  }
  for (size_t i = 0; i < count_; ++i) values_[i] = static_cast<float>(bound_[i]);
  // The unit's resting readout until the first block: silent levels, not the Tap's zeros (0 dB).
  std::array<float, 8> readout{};
  unit_->readout(readout);
  for (int k = 0; k < 8; ++k) tap_->set_slot(k, readout[static_cast<size_t>(k)]);
}

// prepare comes before reset because it allocates the buffers that reset clears. max_block is
// unused, since process cuts every block into chunks of at most kChunk frames.
void YorlFxDevice::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  rate_ = rate;
  unit_->prepare(rate);
  unit_->reset();
  tap_->set_sample_rate(rate);
  readouts_.set_every(meter_decimation(rate));
}

void YorlFxDevice::set_params(const ParamMap& params) {
  bound_.read(params);
  take_bound();
}

bool YorlFxDevice::set_values(std::span<const double> values) {
  bound_.assign(values);
  take_bound();
  return true;
}

void YorlFxDevice::take_bound() {
  // Copies from bound_, not from the caller's data, so the unit sees the values as the binding
  // holds them, narrowed to float.
  for (size_t i = 0; i < count_; ++i) values_[i] = static_cast<float>(bound_[i]);
  unit_->set_params(values());
}

bool YorlFxDevice::set_param(uint64_t index, double value) {
  // A refused set returns before values_ or the unit is touched.
  if (!bound_.set(index, value)) return false;
  values_[index] = static_cast<float>(bound_[index]);
  unit_->set_params(values());
  return true;
}

void YorlFxDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  Tap& tap = *tap_;
  TapRing& ring_in = tap.ring(0);
  TapRing& ring_out = tap.ring(1);
  // The unit writes in place, so the input ring has to be filled before the loop; afterwards left
  // and right hold the output.
  tap_ring_push_mid(ring_in, left.data(), right.data(), n);
  yfx::UnitContext uc;
  uc.sample_rate = rate_;
  uc.note_hz = 220.0f;
  uc.transport = ctx;
  uc.transport.events = {};
  uc.transport.sample_rate = rate_;
  // A sidechain slice is cut to the chunk; one shorter than the block ends where it ends.
  const auto cut = [](std::span<const float> s, size_t c, size_t k) {
    // With a 200-frame block and a 100-frame sidechain, the chunks get 64, 36, 0 and 0 frames. The
    // c < s.size() test also keeps the unsigned subtraction from wrapping.
    return c < s.size() ? s.subspan(c, std::min(k, s.size() - c)) : std::span<const float>();
  };
  for (size_t c = 0; c < n; c += kChunk) {
    // The last chunk takes the remainder: 150 frames run as 64, 64 and 22.
    const size_t k = std::min(kChunk, n - c);
    uc.transport.position = ctx.position + c;
    uc.transport.sidechain_left = cut(ctx.sidechain_left, c, k);
    uc.transport.sidechain_right = cut(ctx.sidechain_right, c, k);
    unit_->process(values(), left.subspan(c, k), right.subspan(c, k), uc);
  }
  tap_ring_push_mid(ring_out, left.data(), right.data(), n);
  if (readouts_.due(n)) {
    // Zeroed on each pass because a unit need not write all eight values; the base class's readout
    // writes none.
    std::array<float, 8> readout{};
    unit_->readout(readout);
    for (int k = 0; k < 8; ++k) tap.set_slot(k, readout[static_cast<size_t>(k)]);
  }
  tap.set_sample_rate(rate_);
  tap.set_meter_rate(0.0f);
}

std::unique_ptr<Device> make_ott_device() {
  // The kind string selects the parameter rows and must belong to the unit beside it. The
  // constructor compares only the counts, so matching the order of the rows is up to whoever edits
  // either side.
  return std::make_unique<YorlFxDevice>("ott", std::make_unique<yfx::MultibandSquash>());
}
std::unique_ptr<Device> make_pump_device() {
  return std::make_unique<YorlFxDevice>("pump", std::make_unique<yfx::PumpUnit>());
}
std::unique_ptr<Device> make_gater_device() {
  return std::make_unique<YorlFxDevice>("gater", std::make_unique<yfx::GateUnit>());
}
std::unique_ptr<Device> make_shimmer_device() {
  return std::make_unique<YorlFxDevice>("shimmer", std::make_unique<yfx::ShimmerUnit>());
}
std::unique_ptr<Device> make_shifter_device() {
  return std::make_unique<YorlFxDevice>("shifter", std::make_unique<yfx::ShifterUnit>());
}
std::unique_ptr<Device> make_autowah_device() {
  return std::make_unique<YorlFxDevice>("autowah", std::make_unique<yfx::WahUnit>());
}
std::unique_ptr<Device> make_distortion_device() {
  return std::make_unique<YorlFxDevice>("distortion", std::make_unique<yfx::DistortionUnit>());
}

}  // namespace vq
