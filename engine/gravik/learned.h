// The engine's own learned amp network (a small GRU or dilated TCN run sample by sample at 48 kHz) and
// its forward pass, reset and hand-over.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::gravik {

struct TcnLayer {
  std::vector<uint64_t> delays;  // K tap delays; tap t looks (K - 1 - t) x dilation back
  std::vector<float> weights;    // H x K x H: output k, tap t, its H inputs at (k * K + t) * H
  std::vector<float> bias;       // H
  std::vector<float> head;       // H: into the network output
  std::vector<float> history;    // P slots of H values, P a power of two above the largest delay
  uint64_t mask = 0;             // P - 1
};

struct LearnedNet {
  // GRU: offsets into `params` of W_ih (3H x I), W_hh (3H x H), the gate biases (3H), b_hn (H), the
  // head (H) and the output bias; gate rows in blocks of H: reset, update, new.
  size_t w_ih = 0, w_hh = 0, gate_bias = 0, b_hn = 0, gru_head = 0, gru_out_bias = 0;
  std::vector<float> in_proj;  // TCN: H rows of I
  std::vector<float> in_bias;  // TCN: H
  std::vector<TcnLayer> layers;
  std::vector<float> state;    // GRU hidden state, or the TCN residual stream (H)
  std::vector<float> scratch;  // H
  std::vector<float> params;   // GRU: the flat parameter list
  std::vector<float> rest;     // the state at rest: GRU H values; TCN every layer's P slots, newest first
  uint64_t width = 1, inputs = 1;
  std::array<float, 8> in_scale{1, 1, 1, 1, 1, 1, 1, 1};
  uint64_t position = 0;  // TCN sample counter
  float out_bias = 0.0f;  // TCN
  float rest_output = 0.0f;
  bool is_gru = false;
  bool solo = false;
};

// Audio thread; no allocation. One sample; returns the raw output (the caller subtracts rest_output).
// Inputs past `u` count as 0; inputs past the network's count are ignored.
float learned_forward(LearnedNet& net, std::span<const float> u);
// Audio thread; no allocation. Back to the state at rest, every history vector keeping its age.
void learned_reset(LearnedNet& net);
// Audio thread; no allocation. The destination continues where the source stands (same shape only).
void learned_copy_state(LearnedNet& dst, const LearnedNet& src);

}  // namespace vq::gravik
