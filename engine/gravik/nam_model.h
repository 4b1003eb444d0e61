// The playable NAM models (WaveNet, LSTM, Linear) and their per-sample forward passes.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace vq::gravik {

// Any thread; no allocation. The networks' own tanh: a rational function on [-4.97, 4.97], clamped to 1.
float nam_tanh(float x);
float nam_sigmoid(float x);
// Any thread; no allocation. y[r] += w[j * rows + r] * x[j] over the columns both provide.
void matvec_accumulate(float* y, const float* w, size_t rows, size_t w_size, const float* x, size_t x_size);

struct LstmLayer {
  std::vector<float> weights;  // 4H x (I + H), column-major; gate blocks i, f, g, o
  std::vector<float> bias;     // 4H
  std::vector<float> initial_hidden, initial_cell;
  std::vector<float> xh;  // input (I) then hidden state (H)
  std::vector<float> cell;
  std::vector<float> gates;  // scratch
  size_t input_size = 1, hidden_size = 1;
};

struct LstmModel {
  std::vector<LstmLayer> layers;
  std::vector<float> head_weights;
  float head_bias = 0.0f;
};

struct LinearModel {
  std::vector<float> taps;     // taps[0] weights the newest sample
  std::vector<float> history;  // 2n, each sample written twice
  size_t position = 0;
  float bias = 0.0f;
};

struct WaveNetLayer {
  std::vector<float> conv;  // K matrices of rows x C, column-major, tap 0 the oldest
  std::vector<float> conv_bias, mixin, w1x1, b1x1;
  std::vector<float> history;  // P slots of C values
  size_t kernel_size = 1, dilation = 1, mask = 0;
};

struct LayerArray {
  std::vector<float> rechannel;  // C x input_size
  std::vector<WaveNetLayer> layers;
  std::vector<float> head_weights;  // head_size x C
  std::vector<float> head_bias;
  size_t channels = 1, input_size = 1, head_size = 1;
  bool gated = false;
  uint8_t activation = 0;  // 0 Tanh, 1 Hardtanh, 2 ReLU, 3 LeakyReLU, 4 Sigmoid, 5 SiLU, 6 LeakyHardtanh
};

struct WaveNetModel {
  std::vector<LayerArray> arrays;
  std::vector<float> layer_in, layer_out, conv_out, head_in, head_out, array_in;
  std::vector<float> taps_in;  // scratch: a layer's tapped inputs side by side, K x C
  // Scratch of nam_forward_block, kNamBlock frames of each: the array's input, a layer's input and
  // output, the convolution, the head's sum and output (each as wide as the widest layer needs).
  std::vector<float> frames_array, frames_in, frames_out, frames_conv, frames_head, frames_head_out;
  uint64_t position = 0;
  uint64_t receptive_field = 1;
  float head_scale = 1.0f;
};

struct NamModel {
  std::variant<WaveNetModel, LstmModel, LinearModel> net;
  bool overflowed = false;  // a pass gave a non-finite result (played as 0) since the owner last looked
};

// Audio thread; no allocation. One sample through the model; a non-finite result gives 0 and marks the
// model overflowed.
float nam_forward(NamModel& model, float x);

// Frames a WaveNet runs layer by layer at once, its matrix products then shared by all of them.
inline constexpr size_t kNamBlock = 64;
// Audio thread; no allocation. n samples through the model, y[i] what nam_forward would give for x[i]
// (up to the rounding of another summation order), overflow marked alike. x and y may be the same.
void nam_forward_block(NamModel& model, const float* x, float* y, size_t n);
// Any thread; no allocation. The destination continues exactly where the source stands.
void nam_copy_state(NamModel& dst, const NamModel& src);
// Audio thread; no allocation. Replaces every value by the activation of `kind`.
void apply_activation(uint8_t kind, std::span<float> v);

}  // namespace vq::gravik
