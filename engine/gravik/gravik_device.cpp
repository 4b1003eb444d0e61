// The Gravik device's operations and block algorithm: smoothing of the amp settings, mono detection,
// the per-channel chain, the rig fade and the install of a rebuilt rig by exchange of owned items.
// Index of sections:
// [SECTION] Builds    (a rig's build on the main thread, its scratch and latency)
// [SECTION] Updates   (a rig the installed one becomes in place, and its message)
// [SECTION] Device    (the operations and the block algorithm)
#include "engine/gravik/gravik_device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/bound_device.h"
#include "engine/catalog.h"
#include "engine/dsp/common/levels.h"
#include "engine/gravik/cab.h"
#include "engine/gravik/capture.h"
#include "engine/gravik/pedals.h"
#include "engine/gravik/rig.h"
#include "engine/gravik/rig_doc.h"
#include "engine/kind_hooks.h"
#include "engine/param_binding.h"
#include "engine/tap.h"

namespace vq {

namespace {

using namespace gravik;

constexpr float kPedalFade = 0.01f;  // seconds a pedal's switch fades over

constexpr std::array<std::string_view, 10> kRows = {
    "gain", "bass", "mid", "treble", "presence", "tight", "cab_blend", "level_db", "input_db", "ab",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// [SECTION] Builds

// Scratch of a capture that runs at another rate, sized for the largest host block: both channels'
// inputs at the capture's rate, the chain's values before the cabinet, the cabinet's sums, the per-sample
// input gain, blend and gain there, the cabinet's line; at the host rate the count of capture-rate
// samples made by each host frame and the fade.
struct ConvertScratch {
  std::vector<float> in_l, in_r, dry_l, dry_r, wet, in_gain, blend, gain, line;
  std::vector<uint32_t> made;
  std::vector<float> fades;
};

// Everything made for one rig on the main thread and installed whole.
struct RigBuild {
  Rig rig;
  std::vector<float> cab_taps;
  std::vector<std::pair<uint32_t, std::string>> signature;
  std::unique_ptr<CapturePair> capture;
  std::vector<PedalDevice> pre_pedals, post_pedals;
  ConvertScratch convert;
};

// Main thread; allocates. Room for max_block host frames of a capture at another rate: a converter
// makes at most one capture-rate sample more than the rates' ratio gives per block, and the margin
// covers the phase it starts a block at.
ConvertScratch convert_scratch_new(const CapturePair& pair, float host_rate, uint32_t max_block) {
  ConvertScratch c;
  if (!pair.resamplers) return c;
  const auto most = static_cast<size_t>(
      std::ceil(static_cast<double>(max_block) * pair.model_rate / static_cast<double>(host_rate)) + 4.0);
  for (std::vector<float>* v : {&c.in_l, &c.in_r, &c.dry_l, &c.dry_r, &c.wet, &c.in_gain, &c.blend, &c.gain})
    v->assign(most, 0.0f);
  c.line.assign(most + pair.runtimes[0].cab_count, 0.0f);
  c.made.assign(max_block, 0);
  c.fades.assign(max_block, 0.0f);
  return c;
}

const Slot* find_slot(const Chain& chain, uint32_t id) {
  for (const std::vector<Slot>* list : {&chain.pre, &chain.post}) {
    for (const Slot& s : *list) {
      if (s.id == id) return &s;
    }
  }
  return nullptr;
}

uint32_t pedal_latency(const std::vector<PedalDevice>& pedals) {
  uint64_t sum = 0;
  for (const PedalDevice& p : pedals) sum += p.device->latency();
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

std::vector<std::pair<uint32_t, std::string>> chain_signature(const Chain& chain) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const Slot& s : chain.pre) out.emplace_back(s.id, s.kind);
  for (const Slot& s : chain.post) out.emplace_back(s.id, s.kind);
  return out;
}

std::unique_ptr<RigBuild> rig_rebuild(float rate, uint32_t max_block, Rig rig) {
  auto build = std::make_unique<RigBuild>();
  const std::vector<float> curve = cab_curve(rig.chain, rig.cab_db);
  build->cab_taps = cab_impulse(curve, rate, cab_tap_count(rig.instrument, rate));
  build->signature = chain_signature(rig.chain);
  build->pre_pedals = pedal_chain_build(rig.chain.pre, rate, max_block);
  build->post_pedals = pedal_chain_build(rig.chain.post, rate, max_block);
  if (std::optional<CapturePair> pair = build_capture(rig, rate)) {
    build->capture = std::make_unique<CapturePair>(std::move(*pair));
    build->convert = convert_scratch_new(*build->capture, rate, max_block);
  }
  build->rig = std::move(rig);
  return build;
}

// [SECTION] Updates

// The rig read from a state text as a device installs it: the starting rig when none reads.
Rig rig_of(const std::optional<std::string>& text) {
  std::optional<Rig> read = rig_read(text);
  return read ? std::move(*read) : starting_rig(0, "crunch");
}

// A rig the installed one can become without a rebuild: the same pedals, cabinet, voicing and capture,
// so only knob values, levels and slots' on flags differ.
bool updates_in_place(const Rig& installed, const Rig& next) {
  return cab_curve(next.chain, next.cab_db) == cab_curve(installed.chain, installed.cab_db) &&
         chain_signature(next.chain) == chain_signature(installed.chain) &&
         next.voicing == installed.voicing && next.instrument == installed.instrument &&
         next.learned == installed.learned && next.nam == installed.nam;
}

// A rig for the playing device, read and priced on the main thread: the device exchanges it for its own,
// which comes back in the message and is freed there. `from` names the state the device must be playing.
struct RigUpdate final : Message {
  size_t from = 0, to = 0;  // hashes of the state texts
  mutable Rig rig;
  mutable std::optional<std::string> text;
  std::vector<std::pair<uint32_t, ParamMap>> pedal_values;
};

// [SECTION] Device

class GravikDevice final : public BoundDevice<> {
 public:
  GravikDevice() {
    // Each value clamped to its row in single precision; a NaN passes as it is.
    bound = ParamBinding("gravik", kRows, ParamPolicy::Clamped);
    rig_ = starting_rig(0, "crunch");
    voicing_ = &voicing_for(rig_.voicing, rig_.instrument);
    runtimes_ = {capture_runtime_new(48000.0f), capture_runtime_new(48000.0f)};
    tap_ = Tap::with_meters(0, 1).second;
    amp_targets_update();
    smoothed_ = targets_;
    snap_ = true;
  }

  void set_sample_rate(float rate, uint32_t max_block) override {
    const float previous = sample_rate_;
    sample_rate_ = rate;
    max_block_ = std::max<uint64_t>(max_block, 64);
    tap_->set_sample_rate(rate);
    if (rate != previous) runtimes_ = {capture_runtime_new(rate), capture_runtime_new(rate)};
    const size_t room = cab_tap_count_max(rate);
    for (CaptureRuntime& rt : runtimes_) cab_fir_reserve(rt, room);
    for (std::vector<float>* v : {&dry_l_, &dry_r_, &wet_, &in_gain_, &blend_, &gain_, &fades_, &pedal_dry_l_,
                                  &pedal_dry_r_, &pedal_gain_})
      v->assign(max_block_, 0.0f);
    line_.assign(max_block_ + room, 0.0f);
    Rig rig = pending_ ? std::move(pending_->rig) : rig_;
    pending_.reset();
    install_now(rig_rebuild(rate, static_cast<uint32_t>(max_block_), std::move(rig)));
  }

  void apply_params() override { amp_targets_update(); }

  void load_state(const std::optional<std::string>& text) override {
    retired_.reset();
    if (text == state_text_) return;
    state_text_ = text;
    state_hash_ = state_text_hash(text);
    Rig rig = rig_of(text);
    if (!pending_ && updates_in_place(rig_, rig)) {
      pedal_values_update(rig.chain);
      rig_ = std::move(rig);
      amp_targets_update();
      return;
    }
    std::unique_ptr<RigBuild> build =
        rig_rebuild(sample_rate_, static_cast<uint32_t>(max_block_), std::move(rig));
    if (!processed_) {
      // Nothing has played yet: install at once, so the first block plays the loaded rig itself.
      pending_.reset();
      install_now(std::move(build));
      return;
    }
    pending_ = std::move(build);
  }

  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    const size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    // The amp's values move and its tone stack is designed once a call: while they glide, a long call
    // goes in pieces, or its one step clicked (the treble from -12 to +12 dB in a call of 1024: 6.6 times
    // the steady second difference).
    if (n > kGlidePiece && !snap_ && !(smoothed_ == targets_)) {
      for (size_t i = 0; i < n; i += kGlidePiece) {
        const size_t m = std::min(kGlidePiece, n - i);
        process(left.subspan(i, m), right.subspan(i, m), context_from(ctx, i));
      }
      return;
    }
    processed_ = true;
    float* L = left.data();
    float* R = right.data();

    run_pedals(pre_pedals_, left.first(n), right.first(n), ctx);

    // Mono is decided on what the amp is fed: a stereo pedal before it (a chorus) makes a mono DI's
    // channels differ, and copying left into right threw its width away after a second of input.
    bool identical = true;
    for (size_t i = 0; i < n; ++i) {
      if (!(L[i] == R[i])) {
        identical = false;
        break;
      }
    }
    bool mono_block = false;
    if (identical) {
      mono_run_ += n;
      mono_block = mono_run_ > static_cast<uint64_t>(sample_rate_);
    } else {
      mono_run_ = 0;
    }
    if (!mono_block && mono_) hand_over_to_right();
    mono_ = mono_block;

    smooth(n);

    const bool had_pending = pending_ != nullptr;
    const float fade_step = 1.0f / (0.006f * sample_rate_);
    const uint8_t inst = rig_.instrument;
    float input_peak = 0.0f;
    float fade_end = fade_;
    const size_t channels = mono_block ? 1 : 2;
    const bool resampled = capture_ && capture_->resamplers;
    CaptureRuntime& rl = capture_ ? capture_->runtimes[0] : runtimes_[0];
    CaptureRuntime& rr = capture_ ? capture_->runtimes[1] : runtimes_[1];
    const bool blocked = !resampled && n <= dry_l_.size() && n + rl.cab_count <= line_.size() + 1 &&
                         rl.cab_count == rr.cab_count;
    const bool converted = resampled && n <= convert_.made.size() &&
                           convert_.dry_l.size() + rl.cab_count <= convert_.line.size() + 1 &&
                           rl.cab_count == rr.cab_count;
    if (converted) {
      fade_end = run_converted(L, R, n, channels, had_pending, fade_step, input_peak);
    } else if (blocked) {
      // The chain up to the cabinet over the block (both channels side by side in vector lanes when
      // stereo), then the cabinet over the block: the loop below's sound, in far less time.
      AmpSettings lanes{smoothed_};
      tone_update(rl, lanes, *voicing_, inst);
      rl.drive_peak = 0.0f;
      if (channels == 2) {
        tone_update(rr, lanes, *voicing_, inst);
        rr.drive_peak = 0.0f;
      }
      float fade = fade_;
      const float inv_n = 1.0f / static_cast<float>(n);
      for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + 1) * inv_n;
        in_gain_[i] = start_[0] + (smoothed_[0] - start_[0]) * t;
        blend_[i] = start_[10] + (smoothed_[10] - start_[10]) * t;
        gain_[i] = start_[11] + (smoothed_[11] - start_[11]) * t;
        fade = had_pending ? std::max(fade - fade_step, 0.0f) : std::min(fade + fade_step, 1.0f);
        fades_[i] = fade;
        input_peak = std::max(input_peak, std::fabs(L[i]));
        if (channels == 2) input_peak = std::max(input_peak, std::fabs(R[i]));
      }
      CaptureRuntime* rts[2] = {&rl, &rr};
      const float* ins[2] = {L, R};
      float* drys[2] = {dry_l_.data(), dry_r_.data()};
      rig_chain_dry_block(rts, channels, ins, in_gain_.data(), drys, n, lanes, *voicing_);
      for (size_t ch = 0; ch < channels; ++ch) {
        CaptureRuntime& rt = ch == 0 ? rl : rr;
        const float* dry = ch == 0 ? dry_l_.data() : dry_r_.data();
        float* buf = ch == 0 ? L : R;
        cab_block_fast(rt, dry, n, wet_.data(), line_.data());
        for (size_t i = 0; i < n; ++i) {
          float g = dry[i];
          if (blend_[i] > 5e-4f) g = g * (1.0f - blend_[i]) + wet_[i] * blend_[i];
          buf[i] = g * gain_[i] * fades_[i];
        }
        runtime_recover(rt, std::span<const float>(buf, n));
        runtime_flush_denormals(rt);
      }
      fade_end = fade;
    }
    for (size_t ch = 0; ch < (blocked || converted ? 0 : channels); ++ch) {
      CaptureRuntime& rt = capture_ ? capture_->runtimes[ch] : runtimes_[ch];
      ResamplerPair* rs = capture_ && capture_->resamplers ? &(*capture_->resamplers)[ch] : nullptr;
      float* buf = ch == 0 ? L : R;
      AmpSettings lanes{smoothed_};
      tone_update(rt, lanes, *voicing_, inst);
      rt.drive_peak = 0.0f;
      float fade = fade_;
      const float inv_n = 1.0f / static_cast<float>(n);
      for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + 1) * inv_n;
        for (const size_t lane : {size_t{0}, size_t{10}, size_t{11}}) {
          lanes.lane[lane] = start_[lane] + (smoothed_[lane] - start_[lane]) * t;
        }
        fade = had_pending ? std::max(fade - fade_step, 0.0f) : std::min(fade + fade_step, 1.0f);
        const float x = buf[i];
        input_peak = std::max(input_peak, std::fabs(x));
        float y = 0.0f;
        if (rs == nullptr) {
          y = rig_chain(rt, x, lanes, *voicing_);
        } else {
          resampler_write(rs->down, x);
          while (resampler_ready(rs->down))
            resampler_write(rs->up, rig_chain(rt, resampler_read(rs->down), lanes, *voicing_));
          y = resampler_ready(rs->up) ? resampler_read(rs->up) : 0.0f;
        }
        buf[i] = y * fade;
      }
      runtime_recover(rt, std::span<const float>(buf, n));
      runtime_flush_denormals(rt);
      fade_end = fade;
    }
    fade_ = fade_end;
    if (mono_block) std::copy_n(L, n, R);
    run_pedals(post_pedals_, left.first(n), right.first(n), ctx);

    if (had_pending && fade_ <= 0.0f && !retired_) {
      rig_install(*pending_);
      retired_ = std::move(pending_);  // freed on the main thread by the next load_state or the drop
    }

    float out_peak = 0.0f;
    TapRing& ring = tap_->ring(0);
    for (size_t i = 0; i < n; ++i) {
      const float m = 0.5f * (L[i] + R[i]);
      tap_ring_push(ring, m);
      out_peak = std::max(out_peak, std::fabs(m));
    }
    const CaptureRuntime& lrt = capture_ ? capture_->runtimes[0] : runtimes_[0];
    tap_->set_slot(0, input_peak);
    tap_->set_slot(1, lrt.drive_peak);
    tap_->set_slot(2, out_peak);
    tap_->set_slot(3, -gain_to_db_log10(lrt.last_sag_gain, 1e-6f));
    tap_->set_slot(5, 0.0f);
  }

  void reset() override {
    for (CaptureRuntime& rt : runtimes_) runtime_reset(rt);
    for (auto* list : {&pre_pedals_, &post_pedals_}) {
      for (PedalDevice& p : *list) p.device->reset();
    }
    if (capture_) reset_capture(*capture_);
    mono_run_ = 0;
  }

  // The amp's settings take their targets at the next block, and the pedals' glides and switches theirs
  // now: a pedal switched off stops there, and starts empty when switched on.
  void settle() override {
    snap_ = true;
    for (auto* list : {&pre_pedals_, &post_pedals_}) {
      for (PedalDevice& p : *list) {
        p.device->settle();
        const Slot* slot = find_slot(rig_.chain, p.id);
        const bool on = slot != nullptr && slot->on;
        p.fade = on ? 1.0f : 0.0f;
        p.stopped = p.stopped || !on;
        p.emptied = false;
      }
    }
  }

  // A rig edit while playing (a knob of a pedal, a slot switched): the pedals keep what they hold, so an
  // echo's repeats and a hall's tail ring on where a new device would start them empty (but one switched
  // on after its fade-out starts empty there too). Refused when the device no longer plays the state the
  // update was made from (a rebuild overtook it).
  bool handle_message(const Message& message) override {
    const auto* update = dynamic_cast<const RigUpdate*>(&message);
    if (update == nullptr || pending_ || update->from != state_hash_) return false;
    for (auto* list : {&pre_pedals_, &post_pedals_}) {
      for (PedalDevice& p : *list) {
        for (const auto& [id, values] : update->pedal_values) {
          if (id == p.id) p.device->set_params(values);
        }
      }
    }
    std::swap(rig_, update->rig);
    std::swap(state_text_, update->text);
    state_hash_ = update->to;
    amp_targets_update();
    return true;
  }

  // The pending rig's delay while it waits, so the host learns it before the swap.
  uint32_t latency() const override {
    const CapturePair* pair = pending_ ? pending_->capture.get() : capture_.get();
    uint64_t total =
        pending_ ? uint64_t{pedal_latency(pending_->pre_pedals)} + pedal_latency(pending_->post_pedals)
                 : uint64_t{pedal_latency(pre_pedals_)} + pedal_latency(post_pedals_);
    if (pair != nullptr && pair->resamplers) total += (*pair->resamplers)[0].latency;
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  }

  std::shared_ptr<Tap> tap() const override { return tap_; }

 private:
  // The chain of a capture at another rate over a block: each channel converted down whole, the chain
  // and the cabinet over the capture-rate block as the host-rate block path runs them, then converted
  // up. Each converter sees the same sample sequence as one frame at a time gives (the up converter is
  // fed, before each host frame it yields, exactly the samples the down converter had made by then), so
  // latency and phase do not change. Returns the fade after the block; raises input_peak.
  float run_converted(float* L, float* R, size_t n, size_t channels, bool had_pending, float fade_step,
                      float& input_peak) {
    ConvertScratch& c = convert_;
    std::array<ResamplerPair, 2>& rs = *capture_->resamplers;
    CaptureRuntime* rts[2] = {&capture_->runtimes[0], &capture_->runtimes[1]};
    const float* ins[2] = {L, R};
    float* downs[2] = {c.in_l.data(), c.in_r.data()};
    const size_t room = c.in_l.size();
    size_t m = 0;
    for (size_t ch = 0; ch < channels; ++ch) {
      Resampler& down = rs[ch].down;
      const float* x = ins[ch];
      float* out = downs[ch];
      size_t made = 0;
      for (size_t i = 0; i < n; ++i) {
        input_peak = std::max(input_peak, std::fabs(x[i]));
        resampler_write(down, x[i]);
        while (resampler_ready(down)) {
          const float v = resampler_read(down);
          if (made < room) out[made] = v;
          ++made;
        }
        if (ch == 0) c.made[i] = static_cast<uint32_t>(std::min(made, room));
      }
      m = std::min(made, room);
    }

    AmpSettings lanes{smoothed_};
    for (size_t ch = 0; ch < channels; ++ch) {
      tone_update(*rts[ch], lanes, *voicing_, rig_.instrument);
      rts[ch]->drive_peak = 0.0f;
    }
    float* drys[2] = {c.dry_l.data(), c.dry_r.data()};
    if (m > 0) {
      const float inv_m = 1.0f / static_cast<float>(m);
      for (size_t j = 0; j < m; ++j) {
        const float t = static_cast<float>(j + 1) * inv_m;
        c.in_gain[j] = start_[0] + (smoothed_[0] - start_[0]) * t;
        c.blend[j] = start_[10] + (smoothed_[10] - start_[10]) * t;
        c.gain[j] = start_[11] + (smoothed_[11] - start_[11]) * t;
      }
      rig_chain_dry_block(rts, channels, downs, c.in_gain.data(), drys, m, lanes, *voicing_);
    }

    float fade = fade_;
    for (size_t i = 0; i < n; ++i) {
      fade = had_pending ? std::max(fade - fade_step, 0.0f) : std::min(fade + fade_step, 1.0f);
      c.fades[i] = fade;
    }
    float* bufs[2] = {L, R};
    for (size_t ch = 0; ch < channels; ++ch) {
      CaptureRuntime& rt = *rts[ch];
      float* dry = drys[ch];
      cab_block_fast(rt, dry, m, c.wet.data(), c.line.data());
      for (size_t j = 0; j < m; ++j) {
        float g = dry[j];
        if (c.blend[j] > 5e-4f) g = g * (1.0f - c.blend[j]) + c.wet[j] * c.blend[j];
        dry[j] = g * c.gain[j];
      }
      // A non-finite result starts the chain and both converters afresh: fed to the up converter it
      // would stay in its history past this block.
      if (!block_finite(std::span<const float>(dry, m)) || (rt.nam && rt.nam->overflowed)) {
        runtime_reset(rt);
        resampler_clear(rs[ch].down);
        resampler_clear(rs[ch].up);
        std::fill_n(dry, m, 0.0f);
      }
      if (rt.nam) rt.nam->overflowed = false;
      runtime_flush_denormals(rt);
      Resampler& up = rs[ch].up;
      float* buf = bufs[ch];
      size_t fed = 0;
      for (size_t i = 0; i < n; ++i) {
        for (; fed < c.made[i]; ++fed) resampler_write(up, dry[fed]);
        const float y = resampler_ready(up) ? resampler_read(up) : 0.0f;
        buf[i] = y * c.fades[i];
      }
    }
    return fade;
  }

  // A pedal plays only while a slot with its id is in the chain and on; switching needs no rebuild. A
  // switch fades the pedal in or out against its input over kPedalFade, as a cut clicked (a graphic EQ's
  // high band at +6 dB switched on: 86 times the steady second difference). Switched off it plays on
  // through its fade-out, then stops; switched on once stopped it starts empty, as a rig built anew does
  // (kept, an echo's repeats came back a second after the phrase), and takes its input faded in too.
  void run_pedals(std::vector<PedalDevice>& pedals, std::span<float> l, std::span<float> r,
                  const ProcessContext& ctx) {
    const size_t n = std::min(l.size(), r.size());
    for (PedalDevice& p : pedals) {
      const Slot* slot = find_slot(rig_.chain, p.id);
      const bool on = slot != nullptr && slot->on;
      if (on && p.stopped) {
        p.device->reset();
        p.device->settle();
        p.stopped = false;
        p.emptied = true;
      }
      if (p.stopped) continue;
      const float target = on ? 1.0f : 0.0f;
      if (p.fade == target || pedal_dry_l_.empty()) {
        p.fade = target;
        p.stopped = !on;
        p.emptied = false;
        if (on) p.device->process(l, r, ctx);
        continue;
      }
      pedal_fade(p, target, l.first(n), r.first(n), ctx);
      p.stopped = p.fade == 0.0f;
      if (p.fade == 1.0f) p.emptied = false;
    }
  }

  // A pedal's output over the block mixed with its input by the fade, which moves toward `target` by a
  // smoothstep (a straight ramp's corners still clicked), in stretches the scratch holds. A pedal started
  // empty takes its input by the same fade, as a rebuilt rig's echo does: a flanger's line filled from
  // silence, and its voice stepped in where the input's first samples came round (7 times the steady
  // second difference).
  void pedal_fade(PedalDevice& p, float target, std::span<float> l, std::span<float> r,
                  const ProcessContext& ctx) {
    const float step = 1.0f / std::max(1.0f, kPedalFade * sample_rate_);
    const size_t n = l.size();
    for (size_t done = 0; done < n;) {
      const size_t k = std::min(n - done, pedal_dry_l_.size());
      const ProcessContext sub = context_from(ctx, done);
      float* bl = l.data() + done;
      float* br = r.data() + done;
      float* g = pedal_gain_.data();
      for (size_t i = 0; i < k; ++i) {
        p.fade = target > p.fade ? std::min(p.fade + step, 1.0f) : std::max(p.fade - step, 0.0f);
        g[i] = p.fade * p.fade * (3.0f - 2.0f * p.fade);
      }
      std::copy_n(bl, k, pedal_dry_l_.data());
      std::copy_n(br, k, pedal_dry_r_.data());
      if (p.emptied) {
        for (size_t i = 0; i < k; ++i) {
          bl[i] *= g[i];
          br[i] *= g[i];
        }
      }
      p.device->process({bl, k}, {br, k}, sub);
      for (size_t i = 0; i < k; ++i) {
        bl[i] = pedal_dry_l_[i] * (1.0f - g[i]) + bl[i] * g[i];
        br[i] = pedal_dry_r_[i] * (1.0f - g[i]) + br[i] * g[i];
      }
      done += k;
    }
  }

  // Main thread: new knob values for the pedals of an unchanged chain.
  void pedal_values_update(const Chain& chain) {
    for (auto* list : {&pre_pedals_, &post_pedals_}) {
      for (PedalDevice& p : *list) {
        if (const Slot* slot = find_slot(chain, p.id)) p.device->set_params(pedal_build(*slot).second);
      }
    }
  }

  static void reset_capture(CapturePair& pair) {
    for (CaptureRuntime& rt : pair.runtimes) {
      runtime_reset(rt);
    }
    if (pair.resamplers) {
      for (ResamplerPair& rs : *pair.resamplers) {
        resampler_clear(rs.down);
        resampler_clear(rs.up);
      }
    }
  }

  // After a mono stretch the right channel continues from the left one's state, without a click.
  void hand_over_to_right() {
    runtime_copy_state(runtimes_[1], runtimes_[0]);
    if (!capture_) return;
    runtime_copy_state(capture_->runtimes[1], capture_->runtimes[0]);
    if (!capture_->resamplers) return;
    auto& [left, right] = *capture_->resamplers;
    for (auto [dst, src] : {std::pair{&right.down, &left.down}, std::pair{&right.up, &left.up}}) {
      if (dst->history.size() != src->history.size()) continue;
      std::copy(src->history.begin(), src->history.end(), dst->history.begin());
      dst->written = src->written;
      dst->produced = src->produced;
    }
  }

  void amp_targets_update() {
    const std::span<const float> p = bound.floats();
    const float gain = p[row("gain")];
    // A capture, or a learned model in the amp's place, already holds its own low end: there `tight`
    // can only tighten.
    const bool own_low_end = rig_.nam || (rig_.learned && rig_.learned->solo);
    const float k = own_low_end ? 4.0f * std::max(p[row("tight")], 0.0f) : 1.5f * p[row("tight")];
    const float drive = static_cast<float>(rig_.gain_db) + gain;
    targets_[0] = db_to_gain_pow(p[row("input_db")]);
    targets_[1] = std::clamp(drive, -12.0f, 80.0f);
    targets_[2] = std::clamp(static_cast<float>(rig_.tight_hz) * std::exp2(k), 15.0f, 500.0f);
    const RigAmpNumbers own = rig_amp_numbers(rig_);
    targets_[3] = own.push_db;
    targets_[4] = own.sag;
    targets_[5] = own.low_clean;
    targets_[6] = p[row("bass")];
    targets_[7] = p[row("mid")];
    targets_[8] = p[row("treble")];
    targets_[9] = p[row("presence")];
    targets_[10] = std::clamp(p[row("cab_blend")], 0.0f, 1.0f);
    targets_[11] = db_to_gain_pow(own.level_db + p[row("level_db")]);
    targets_[12] = db_to_gain_pow(std::clamp(drive, -24.0f, 36.0f));
  }

  void smooth(size_t n) {
    start_ = smoothed_;
    if (snap_) {
      smoothed_ = targets_;
      start_ = smoothed_;
      snap_ = false;
      return;
    }
    if (smoothed_ == targets_) return;
    const float m = 1.0f - std::exp(-static_cast<float>(n) / (0.025f * sample_rate_));
    for (size_t i = 0; i < smoothed_.size(); ++i) {
      const float t = targets_[i];
      float v = smoothed_[i] + (t - smoothed_[i]) * m;
      if (std::fabs(v - t) < (std::fabs(t) + 1.0f) * 1e-5f) v = t;
      smoothed_[i] = v;
    }
  }

  // Audio or main thread; no allocation within the reserved cabinet room: exchanges owned items.
  void rig_install(RigBuild& build) {
    std::swap(rig_, build.rig);
    voicing_ = &voicing_for(rig_.voicing, rig_.instrument);
    for (CaptureRuntime& rt : runtimes_) {
      cab_fir_set(rt, build.cab_taps);
      runtime_reset(rt);
      rt.tone_kind = 2;
    }
    std::swap(signature_, build.signature);
    std::swap(capture_, build.capture);
    std::swap(pre_pedals_, build.pre_pedals);
    std::swap(post_pedals_, build.post_pedals);
    std::swap(convert_, build.convert);
    if (capture_) {
      reset_capture(*capture_);
      for (CaptureRuntime& rt : capture_->runtimes) rt.tone_kind = 2;
    }
    amp_targets_update();
    smoothed_ = targets_;
  }

  // Main thread: install and free what the install swapped out.
  void install_now(std::unique_ptr<RigBuild> build) {
    rig_install(*build);
    fade_ = 1.0f;
    snap_ = true;
  }

  std::array<CaptureRuntime, 2> runtimes_;
  Rig rig_;
  std::unique_ptr<RigBuild> pending_;
  std::unique_ptr<RigBuild> retired_;
  std::vector<std::pair<uint32_t, std::string>> signature_;
  std::unique_ptr<CapturePair> capture_;
  std::vector<PedalDevice> pre_pedals_, post_pedals_;
  std::shared_ptr<Tap> tap_;
  std::optional<std::string> state_text_;
  size_t state_hash_ = state_text_hash(std::nullopt);
  const AmpVoicing* voicing_ = nullptr;
  uint64_t max_block_ = 4096;
  uint64_t mono_run_ = 0;
  float sample_rate_ = 48000.0f;
  float fade_ = 1.0f;
  static constexpr size_t kGlidePiece = 64;  // frames of a call taken at a time while the amp glides
  std::array<float, 13> smoothed_{}, targets_{}, start_{};
  // Block scratch, sized by set_sample_rate: the chain's values before the cabinet, the cabinet's sums,
  // the per-sample input gain, blend, gain and fade, the cabinet's line of inputs, and a fading pedal's
  // input and fade.
  std::vector<float> dry_l_, dry_r_, wet_, in_gain_, blend_, gain_, fades_, line_;
  std::vector<float> pedal_dry_l_, pedal_dry_r_, pedal_gain_;
  ConvertScratch convert_;  // the same for a capture at another rate, installed with its rig
  bool snap_ = false;
  bool mono_ = false;
  bool processed_ = false;
};

}  // namespace

std::unique_ptr<Device> gravik_new() { return std::make_unique<GravikDevice>(); }

std::unique_ptr<Message> gravik_update_message(const std::optional<std::string>& playing,
                                               const std::optional<std::string>& next) {
  Rig installed = rig_of(playing);
  Rig rig = rig_of(next);
  if (!updates_in_place(installed, rig)) return nullptr;
  auto update = std::make_unique<RigUpdate>();
  update->from = state_text_hash(playing);
  update->to = state_text_hash(next);
  for (const std::vector<Slot>* list : {&rig.chain.pre, &rig.chain.post}) {
    for (const Slot& slot : *list) update->pedal_values.emplace_back(slot.id, pedal_build(slot).second);
  }
  update->rig = std::move(rig);
  update->text = next;
  return update;
}

}  // namespace vq
