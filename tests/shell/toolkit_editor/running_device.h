// A host's audio thread for an editor test: activation, then blocks of a tone through the instance.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/shell/editor/editor_support.h"

namespace vq::test {

// Runs the instance's device the way a host's audio thread would: activation, then blocks of a tone.
class RunningDevice {
 public:
  // `stereo`: the plain tone's right channel runs a quarter period behind the left.
  explicit RunningDevice(HostedEditor& h, bool stereo = false) : h_(h), stereo_(stereo) {
    for (auto& c : in_) c.assign(kFrames, 0.0f);
    for (auto& c : out_) c.assign(kFrames, 0.0f);
    in_events_.ctx = this;
    in_events_.size = [](const clap_input_events_t* l) -> uint32_t {
      return static_cast<const RunningDevice*>(l->ctx)->note_waiting_ ? 1u : 0u;
    };
    in_events_.get = [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t* {
      return &static_cast<const RunningDevice*>(l->ctx)->note_.header;
    };
    note_.header.size = sizeof(note_);
    note_.header.type = CLAP_EVENT_MIDI;
    note_.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    out_events_.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    ok_ = h.plugin->activate(h.plugin, 48000.0, 1, kFrames) && h.plugin->start_processing(h.plugin);
  }
  ~RunningDevice() {
    if (!ok_) return;
    h_.plugin->stop_processing(h_.plugin);
    h_.plugin->deactivate(h_.plugin);
  }
  bool ok() const { return ok_; }
  // The next block starts with a MIDI note-on of `key` (instrument rows).
  void note_on(uint8_t key, uint8_t velocity = 110) {
    note_.data[0] = 0x90;
    note_.data[1] = key;
    note_.data[2] = velocity;
    note_waiting_ = true;
  }
  // One block of a 220 Hz tone at half scale; sung: around 220 Hz with a 5.5 Hz vibrato of 30 cents.
  bool block(bool sung = false) {
    for (uint32_t i = 0; i < kFrames; ++i) {
      float v;
      if (sung) {
        const double t = static_cast<double>(n_++) / 48000.0;
        const double hz = 220.0 * std::exp2(0.3 / 12.0 * std::sin(2.0 * 3.141592653589793 * 5.5 * t));
        phase_ += hz / 48000.0;
        phase_ -= std::floor(phase_);
        v = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * phase_));
      } else {
        const float ph = 2.0f * 3.14159265f * 220.0f * static_cast<float>(n_++) / 48000.0f;
        v = 0.5f * std::sin(ph);
        if (stereo_) {
          in_[0][i] = v;
          in_[1][i] = 0.5f * std::sin(ph - 1.5707963f);
          continue;
        }
      }
      in_[0][i] = in_[1][i] = v;
    }
    return run(nullptr);
  }
  // One block of `input` on both channels (zeros past its end) under `transport` (none: no transport).
  bool block_of(std::span<const float> input, const clap_event_transport_t* transport) {
    for (uint32_t i = 0; i < kFrames; ++i) in_[0][i] = in_[1][i] = i < input.size() ? input[i] : 0.0f;
    return run(transport);
  }
  static constexpr uint32_t kFrames = 512;

 private:
  bool run(const clap_event_transport_t* transport) {
    float* in_ptrs[2] = {in_[0].data(), in_[1].data()};
    float* out_ptrs[2] = {out_[0].data(), out_[1].data()};
    clap_audio_buffer_t input{}, output{};
    input.data32 = in_ptrs;
    input.channel_count = 2;
    output.data32 = out_ptrs;
    output.channel_count = 2;
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = kFrames;
    p.transport = transport;
    p.audio_inputs = &input;
    p.audio_inputs_count = 1;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = &in_events_;
    p.out_events = &out_events_;
    const bool ok = h_.plugin->process(h_.plugin, &p) != CLAP_PROCESS_ERROR;
    note_waiting_ = false;
    return ok;
  }

  HostedEditor& h_;
  bool stereo_ = false;
  std::vector<float> in_[2], out_[2];
  clap_input_events_t in_events_{};
  clap_output_events_t out_events_{};
  clap_event_midi_t note_{};
  bool note_waiting_ = false;
  uint64_t n_ = 0;
  double phase_ = 0.0;
  bool ok_ = false;
};

}  // namespace vq::test
