// The learned amp network's forward pass: a GRU cell or a residual stack of dilated convolutions.
#include "engine/gravik/learned.h"

#include <algorithm>
#include <cmath>

#include "engine/gravik/nam_model.h"

namespace vq::gravik {

namespace {

float dot(const float* a, const float* b, size_t n) {
  float s = 0.0f;
  for (size_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Every row reads the old hidden state while the new one gathers in scratch, and the output sums
// the new values through the head. The reset gate scales the finished recurrent product rather
// than the state going into it, which is why b_hn is kept apart from the gate biases.
float gru_forward(LearnedNet& net, const float* x) {
  const size_t h = net.width, in = net.inputs;
  const float* p = net.params.data();
  const float* w_ih = p + net.w_ih;
  const float* w_hh = p + net.w_hh;
  const float* bias = p + net.gate_bias;
  const float* b_hn = p + net.b_hn;
  const float* head = p + net.gru_head;
  const float* hs = net.state.data();
  float out = p[net.gru_out_bias];
  for (size_t k = 0; k < h; ++k) {
    const float a_r = bias[k] + dot(w_ih + k * in, x, in) + dot(w_hh + k * h, hs, h);
    const float a_z = bias[h + k] + dot(w_ih + (h + k) * in, x, in) + dot(w_hh + (h + k) * h, hs, h);
    const float a_n = bias[2 * h + k] + dot(w_ih + (2 * h + k) * in, x, in);
    const float c_n = b_hn[k] + dot(w_hh + (2 * h + k) * h, hs, h);
    const float r = nam_sigmoid(a_r), z = nam_sigmoid(a_z);
    const float n = nam_tanh(a_n + r * c_n);
    // An update gate near 1 holds the old value; near 0 it takes the candidate n.
    float next = z * hs[k] + (1.0f - z) * n;
    if (std::fabs(next) < 1e-18f) next = 0.0f;  // a decaying state never runs through denormals
    net.scratch[k] = next;
    out += next * head[k];
  }
  // Swapping only after the last row keeps updated values out of the other rows' products, and
  // allocates nothing.
  net.state.swap(net.scratch);
  return out;
}

float tcn_forward(LearnedNet& net, const float* x) {
  const size_t h = net.width, in = net.inputs;
  for (size_t k = 0; k < h; ++k) {
    float a = net.in_bias[k];
    for (size_t j = 0; j < in; ++j) a += net.in_proj[k * in + j] * x[j];
    net.state[k] = a;
  }
  float out = net.out_bias;
  ++net.position;
  for (TcnLayer& layer : net.layers) {
    const size_t taps = layer.delays.size();
    // Stored before the taps are read, so a delay of 0 finds the current sample.
    std::copy_n(net.state.begin(), h,
                layer.history.begin() + static_cast<std::ptrdiff_t>((net.position & layer.mask) * h));
    for (size_t k = 0; k < h; ++k) {
      float a = layer.bias[k];
      for (size_t t = 0; t < taps; ++t) {
        // The unsigned subtraction may wrap, and the power-of-two mask still gives the right slot:
        // position 1, delay 4 and mask 7 give slot 5.
        const float* slot = layer.history.data() + ((net.position - layer.delays[t]) & layer.mask) * h;
        a += dot(layer.weights.data() + (k * taps + t) * h, slot, h);
      }
      net.scratch[k] = nam_tanh(a);
      // The head takes the layer's activation, while the next layer gets the residual sum below.
      out += net.scratch[k] * layer.head[k];
    }
    for (size_t k = 0; k < h; ++k) net.state[k] += net.scratch[k];
  }
  return out;
}

}  // namespace

float learned_forward(LearnedNet& net, std::span<const float> u) {
  std::array<float, 8> x{};
  const size_t in = std::min<uint64_t>(net.inputs, x.size());
  for (size_t j = 0; j < in; ++j) x[j] = (j < u.size() ? u[j] : 0.0f) * net.in_scale[j];
  return net.is_gru ? gru_forward(net, x.data()) : tcn_forward(net, x.data());
}

// The TCN's residual stream needs no reset, as each sample rebuilds it from the inputs.
void learned_reset(LearnedNet& net) {
  if (net.is_gru) {
    if (net.rest.size() == net.state.size()) std::copy(net.rest.begin(), net.rest.end(), net.state.begin());
    return;
  }
  net.position = 0;
  const size_t h = net.width;
  size_t at = 0;
  for (TcnLayer& layer : net.layers) {
    const size_t slots = layer.mask + 1;
    // A rest list too short for this layer ends the copy before reading past its end.
    if (at + slots * h > net.rest.size()) return;
    for (size_t j = 0; j < slots; ++j) {
      // The newest value lands in slot 0 and the one before it in slot mask. The next sample takes
      // position 1, so its delay of 1 reads slot 0.
      const size_t slot = (0 - j) & layer.mask;
      std::copy_n(net.rest.begin() + static_cast<std::ptrdiff_t>(at + j * h), h,
                  layer.history.begin() + static_cast<std::ptrdiff_t>(slot * h));
    }
    at += slots * h;
  }
}

void learned_copy_state(LearnedNet& dst, const LearnedNet& src) {
  if (dst.is_gru != src.is_gru || dst.width != src.width || dst.layers.size() != src.layers.size()) return;
  // History slots are addressed relative to the position, so the two must move together.
  dst.position = src.position;
  if (dst.state.size() == src.state.size()) std::copy(src.state.begin(), src.state.end(), dst.state.begin());
  for (size_t i = 0; i < dst.layers.size(); ++i) {
    if (dst.layers[i].history.size() == src.layers[i].history.size())
      std::copy(src.layers[i].history.begin(), src.layers[i].history.end(), dst.layers[i].history.begin());
  }
}

}  // namespace vq::gravik
