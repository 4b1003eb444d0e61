// The learned amp network: its forward pass against one computed here from the flat weight list in
// double precision, the rules that decide whether a learned model plays, and its reset.
#include "engine/gravik/learned.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "engine/gravik/capture.h"
#include "engine/gravik/gravik_hooks.h"
#include "engine/gravik/rig_doc.h"
#include "engine/util/base64.h"
#include "tests/engine/gravik/reference.h"
#include "tests/support/signals.h"

namespace vq::gravik {
namespace {

// Copies the floats' raw bytes, so the text carries the host's own byte order. extra_bytes adds
// zero bytes at the end; a count that is not a multiple of four gives a buffer that doesn't divide
// into whole floats.
std::string encode(const std::vector<float>& f, size_t extra_bytes = 0) {
  std::vector<uint8_t> bytes(4 * f.size() + extra_bytes);
  std::memcpy(bytes.data(), f.data(), 4 * f.size());
  return base64_encode_unpadded(bytes);
}

// Floats a well-formed model holds: the network's, then the cabinet taps. For a GRU of width 8
// with 2 inputs that is 8 * (6 + 24 + 5) + 1 = 281, plus 16 taps = 297. For a TCN of width 4, 1
// input, kernel 3 and four dilations it is 4 * (1 + 4 * 14 + 1) + 1 = 233 before the taps.
uint64_t float_count(const Learned& l) {
  const uint64_t w = l.arch.width, i = l.arch.inputs, k = l.arch.kernel, d = l.arch.dilations.size();
  return l.cab_taps + (l.arch.kind == 1 ? w * (3 * i + 3 * w + 5) + 1 : w * (i + d * (w * k + 2) + 1) + 1);
}

// Builds a model with random weights and taps in +-0.4, repeatable because the seed is fixed. The
// sizes are not checked here, so the tests can also ask for models that must be refused. Input
// gains differ per input (0.5, 0.75, 1.0, ...), so swapping two inputs would change the output.
Learned model(uint8_t kind, uint64_t width, uint64_t inputs, uint64_t kernel, std::vector<uint64_t> dilations,
              uint64_t taps = 16, int count_delta = 0, uint32_t seed = 7) {
  Learned l;
  l.arch = {kind, inputs, width, kernel, std::move(dilations)};
  l.cab_taps = taps;
  for (uint64_t j = 0; j < inputs; ++j) l.in_gain.push_back(0.5f + 0.25f * static_cast<float>(j));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.4f, 0.4f);
  // A count_delta of 1 or -1 makes the list one float too long or too short for the declared
  // sizes, while everything else stays valid.
  std::vector<float> f(static_cast<size_t>(static_cast<int64_t>(float_count(l)) + count_delta));
  for (float& v : f) v = u(rng);
  l.weights = encode(f);
  return l;
}

Rig learned_rig(const Learned& l) {
  Rig rig = starting_rig(0, "crunch");
  rig.learned = l;
  return rig;
}

// Inverse of encode, widened to double without loss. The result of the base64 decoder is
// dereferenced unchecked, so the text must be decodable; bytes left over after the last whole
// float are dropped.
std::vector<double> decoded(const Learned& l) {
  const std::vector<uint8_t> bytes = *base64_decode_unpadded(l.weights);
  std::vector<double> out(bytes.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    float v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    out[i] = v;
  }
  return out;
}

using test::ref_sigmoid;
using test::ref_tanh;

// The network straight from the file layout, keeping every past vector of every layer.
struct Reference {
  Learned l;
  std::vector<double> w;
  std::vector<double> h;                               // GRU state
  // Grows by one vector per layer at every step and is never trimmed, so no ring buffer logic is
  // shared with the network under test.
  std::vector<std::vector<std::vector<double>>> past;  // TCN: layer, time, channel

  explicit Reference(const Learned& model) : l(model), w(decoded(model)), h(model.arch.width, 0.0) {
    past.resize(model.arch.dilations.size());
  }

  // Advances the state by one sample and returns the raw output, rest level included. u needs at
  // least as many entries as the model has inputs; further ones are ignored, which lets the tests
  // pass two values to a one-input model.
  double step(const std::vector<double>& u) {
    const size_t W = l.arch.width, I = l.arch.inputs;
    std::vector<double> x(I);
    for (size_t j = 0; j < I; ++j) x[j] = u[j] * l.in_gain[j];
    if (l.arch.kind == 1) {
      // Start of each block in the flat list. With W = 8 and I = 2: input matrix at 0, hidden
      // matrix at 48, biases at 240, the candidate's second bias at 264, output weights at 272,
      // output bias at 280. The cabinet taps follow at 281.
      const size_t ih = 0, hh = 3 * W * I, b = hh + 3 * W * W, bn = b + 3 * W, head = bn + W, ob = head + W;
      // Dot product of row r of a row-major matrix with n columns. Both matrices stack three
      // blocks of W rows: reset gate, update gate, then candidate.
      const auto row = [&](size_t base, size_t r, size_t n, const std::vector<double>& v) {
        double s = 0.0;
        for (size_t c = 0; c < n; ++c) s += w[base + r * n + c] * v[c];
        return s;
      };
      // The new state is collected apart from h because each unit reads the whole previous state;
      // writing in place would feed later units a mix of old and new values.
      std::vector<double> next(W);
      double out = w[ob];
      for (size_t k = 0; k < W; ++k) {
        const double r = ref_sigmoid(w[b + k] + row(ih, k, I, x) + row(hh, k, W, h));
        const double z = ref_sigmoid(w[b + W + k] + row(ih, W + k, I, x) + row(hh, W + k, W, h));
        // The reset gate scales the finished product of hidden matrix and state together with its
        // bias bn. Gating the state before the product would give different numbers.
        const double n = ref_tanh(w[b + 2 * W + k] + row(ih, 2 * W + k, I, x) +
                                  r * (w[bn + k] + row(hh, 2 * W + k, W, h)));
        // z is the share of the old state that is kept: at 1 the unit holds its value, at 0 it
        // takes the candidate.
        next[k] = z * h[k] + (1 - z) * n;
        out += next[k] * w[head + k];
      }
      h = next;
      return out;
    }
    const size_t K = l.arch.kernel, D = l.arch.dilations.size();
    std::vector<double> s(W);
    for (size_t k = 0; k < W; ++k) {
      s[k] = w[W * I + k];
      for (size_t j = 0; j < I; ++j) s[k] += w[k * I + j] * x[j];
    }
    // Walks the layers in file order, each with its convolution weights and then its biases. With
    // W = 4, I = 1, K = 3 and four layers, the first layer's weights start at 8, its biases at 56
    // and the second layer at 60; the output weights start at 216 and the output bias is at 232.
    size_t at = W * I + W;
    std::vector<size_t> conv(D), bias(D);
    for (size_t d = 0; d < D; ++d) {
      conv[d] = at;
      bias[d] = at + W * W * K;
      at += W * W * K + W;
    }
    const size_t heads = at, out_bias = heads + D * W;
    double out = w[out_bias];
    for (size_t d = 0; d < D; ++d) {
      // The layer's input is stored before the convolution runs, since the last kernel tap reads
      // the current sample.
      past[d].push_back(s);
      const int64_t now = static_cast<int64_t>(past[d].size()) - 1;
      std::vector<double> act(W);
      for (size_t o = 0; o < W; ++o) {
        double a = w[bias[d] + o];
        for (size_t t = 0; t < K; ++t) {
          // Kernel taps run from oldest to newest. With K = 3 and dilation 4, t = 0, 1, 2 read the
          // samples 8, 4 and 0 steps back.
          const int64_t when = now - static_cast<int64_t>((K - 1 - t) * l.arch.dilations[d]);
          // Samples before the first step count as zero vectors. That is not the resting state,
          // because the input bias makes a layer's input nonzero even in silence; hence the
          // warm-up before any comparison.
          if (when < 0) continue;
          for (size_t i = 0; i < W; ++i) a += w[conv[d] + (o * W + i) * K + t] * past[d][when][i];
        }
        act[o] = ref_tanh(a);
        // The output sums every layer's activation directly, before the residual addition below.
        out += act[o] * w[heads + d * W + o];
      }
      // Residual connection: the next layer receives this layer's input plus its activation.
      for (size_t k = 0; k < W; ++k) s[k] += act[k];
    }
    return out;
  }
};

// Silent steps after which the reference stands at rest. A TCN settles once every read falls on a
// real past sample: kernel 3 with dilations 1, 2, 4, 8 spans 1 + 2 * 15 = 31 samples, and one more
// makes 32. A GRU has no such finite span, so it gets a long fixed run.
uint64_t warm_up_count(const Learned& l) {
  if (l.arch.kind == 1) return 4096;
  uint64_t sum = 0;
  for (const uint64_t d : l.arch.dilations) sum += d;
  return 2 + (l.arch.kernel - 1) * sum;
}

TEST(GravikLearned, ForwardPassMatchesTheReference) {
  // Covers both kinds with one and two inputs, and a kernel of 1, where the dilation has no
  // effect.
  const Learned models[] = {model(1, 8, 2, 0, {}), model(0, 4, 1, 3, {1, 2, 4, 8}, 64),
                            model(0, 6, 2, 2, {1, 5}), model(0, 3, 2, 1, {3}), model(1, 3, 1, 0, {})};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-0.8, 0.8);
  for (const Learned& l : models) {
    SCOPED_TRACE(::testing::Message() << "kind " << int{l.arch.kind} << " width " << l.arch.width);
    std::optional<CapturePair> pair = build_capture(learned_rig(l), 48000.0f);
    ASSERT_TRUE(pair);
    ASSERT_TRUE(pair->runtimes[0].learned);
    LearnedNet& net = *pair->runtimes[0].learned;
    Reference ref(l);
    double rest = 0.0;
    // Besides measuring the resting output, this brings the reference to the state in which the
    // built network is expected to start.
    for (uint64_t i = 0; i < warm_up_count(l); ++i) rest = ref.step(std::vector<double>(l.arch.inputs, 0.0));
    EXPECT_NEAR(net.rest_output, rest, 1e-4);
    for (int i = 0; i < 400; ++i) {
      const std::vector<double> in = {u(rng), u(rng)};
      // Both sides get the same rounded value: the draw is narrowed to float for the network, and
      // that float is widened again for the reference. Otherwise input rounding would add to the
      // difference.
      const float fin[2] = {static_cast<float>(in[0]), static_cast<float>(in[1])};
      const double want = ref.step({double(fin[0]), double(fin[1])});
      ASSERT_NEAR(learned_forward(net, fin), want, 1e-4) << "sample " << i;
    }
    // The other channel's network is its own: it still stands at rest.
    const float zero[2] = {0.0f, 0.0f};
    EXPECT_NEAR(learned_forward(*pair->runtimes[1].learned, zero), rest, 1e-4);
  }
}

TEST(GravikLearned, ResetReturnsToTheStateAtRest) {
  for (const Learned& l : {model(1, 5, 2, 0, {}), model(0, 4, 2, 3, {1, 3, 6})}) {
    std::optional<CapturePair> a = build_capture(learned_rig(l), 48000.0f);
    std::optional<CapturePair> b = build_capture(learned_rig(l), 48000.0f);
    ASSERT_TRUE(a && b);
    LearnedNet& used = *a->runtimes[0].learned;
    for (int i = 0; i < 300; ++i) {
      const float in[2] = {0.5f * std::sin(0.1f * i), 0.3f};
      learned_forward(used, in);
    }
    learned_reset(used);
    EXPECT_EQ(used.position, 0u);
    for (int i = 0; i < 64; ++i) {
      const float in[2] = {0.2f * std::cos(0.3f * i), -0.1f};
      // Exact equality is fair here because both networks run the same code from what should be
      // the same state. The 64 samples exceed the TCN's span of 1 + 2 * (1 + 3 + 6) = 21, so any
      // history left behind would be read.
      EXPECT_EQ(learned_forward(used, in), learned_forward(*b->runtimes[0].learned, in)) << i;
    }
  }
}

TEST(GravikLearned, WhatPlaysAndWhatDoesNot) {
  struct Case {
    const char* what;
    Learned l;
    bool plays;
  };
  Learned short_gain = model(1, 8, 2, 0, {});
  short_gain.in_gain.pop_back();
  Learned extra_bytes = model(1, 8, 2, 0, {});
  {
    std::vector<float> f(float_count(extra_bytes), 0.1f);
    extra_bytes.weights = encode(f, 2);
  }
  Learned nan_weight = model(0, 4, 1, 3, {1, 2});
  {
    std::vector<float> f(float_count(nan_weight), 0.1f);
    // Only one weight is bad; the count and the encoding are right, so the refusal must come from
    // looking at the values.
    f[5] = std::nanf("");
    nan_weight.weights = encode(f);
  }
  Learned padded = model(0, 4, 1, 3, {1, 2});
  // The 137 floats are 548 bytes, for which standard base64 would end in a single padding
  // character. Two are expected to be accepted as well.
  padded.weights += "==";
  // Most limits appear as a pair, the last value that plays and the first that doesn't. In the
  // last row each size is one that plays by itself and the weight count matches, yet the model is
  // refused: passing the separate limits is not enough.
  const Case cases[] = {
      {"gru 8 x 2", model(1, 8, 2, 0, {}), true},
      {"gru ignores kernel and dilations", model(1, 8, 2, 99, {0, 5000}), true},
      {"width 64", model(0, 64, 1, 2, {1}), true},
      {"width 65", model(0, 65, 1, 2, {1}), false},
      {"8 inputs", model(0, 4, 8, 2, {1}), true},
      {"9 inputs", model(0, 4, 9, 2, {1}), false},
      {"kernel 8", model(0, 4, 1, 8, {1}), true},
      {"kernel 9", model(0, 4, 1, 9, {1}), false},
      {"kernel 0", model(0, 4, 1, 0, {1}), false},
      {"16 dilations", model(0, 2, 1, 2, std::vector<uint64_t>(16, 1)), true},
      {"17 dilations", model(0, 2, 1, 2, std::vector<uint64_t>(17, 1)), false},
      {"no dilations", model(0, 2, 1, 2, {}), false},
      {"dilation 4096", model(0, 2, 1, 2, {4096}), true},
      {"dilation 4097", model(0, 2, 1, 2, {4097}), false},
      {"dilation 0", model(0, 2, 1, 2, {0}), false},
      {"16 cabinet taps", model(0, 2, 1, 2, {1}, 16), true},
      {"15 cabinet taps", model(0, 2, 1, 2, {1}, 15), false},
      {"8192 cabinet taps", model(0, 2, 1, 2, {1}, 8192), true},
      {"8193 cabinet taps", model(0, 2, 1, 2, {1}, 8193), false},
      {"one float more", model(0, 4, 1, 3, {1, 2}, 16, 1), false},
      {"one float fewer", model(0, 4, 1, 3, {1, 2}, 16, -1), false},
      {"in_gain one short", short_gain, false},
      {"two bytes extra", extra_bytes, false},
      {"a NaN weight", nan_weight, false},
      {"trailing padding", padded, true},
      {"every size at its limit at once", model(0, 64, 8, 8, std::vector<uint64_t>(16, 4096)), false},
  };
  for (const Case& c : cases) {
    const std::optional<CapturePair> pair = build_capture(learned_rig(c.l), 48000.0f);
    EXPECT_EQ(pair.has_value(), c.plays) << c.what;
    if (pair) {
      EXPECT_TRUE(pair->runtimes[0].learned && pair->runtimes[1].learned) << c.what;
    }
  }
}

TEST(GravikLearned, CabinetRatesAndTheCapturesPrecedence) {
  const Learned l = model(0, 4, 2, 2, {1, 2}, 40);
  const std::vector<double> w = decoded(l);
  std::optional<CapturePair> own = build_capture(learned_rig(l), 48000.0f);
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->resamplers);
  ASSERT_EQ(own->runtimes[0].cab_count, 40u);
  // The taps are the last 40 floats of the list and must arrive unchanged, in file order.
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(own->runtimes[0].cab_taps[i], w[w.size() - 40 + i]);
  // A rate a fraction of a hertz off 48000 counts as the model's own and gets no resamplers; 44100
  // does.
  EXPECT_FALSE(build_capture(learned_rig(l), 48000.4f)->resamplers);
  EXPECT_TRUE(build_capture(learned_rig(l), 44100.0f)->resamplers);

  Rig named = learned_rig(l);
  // A cabinet named in the chain replaces the model's 40 taps, and its length depends on the
  // instrument.
  named.chain.cab = "4x12_closed";
  EXPECT_EQ(build_capture(named, 48000.0f)->runtimes[0].cab_count, 1024u);
  named.instrument = 1;
  EXPECT_EQ(build_capture(named, 48000.0f)->runtimes[0].cab_count, 2048u);

  Rig both = learned_rig(l);
  both.nam = Capture{};
  both.nam->architecture = "Linear";
  both.nam->config = R"({"receptive_field":1})";
  both.nam->weights = "AACAPw";  // 1.0f
  std::optional<CapturePair> nam = build_capture(both, 48000.0f);
  ASSERT_TRUE(nam);
  EXPECT_TRUE(nam->runtimes[0].nam);
  EXPECT_FALSE(nam->runtimes[0].learned);
  // Only the capture is broken now. The model in the same rig would still play by itself, as the
  // start of this test shows.
  both.nam->architecture = "ConvNet";
  EXPECT_FALSE(build_capture(both, 48000.0f)) << "a capture that fails does not fall back";
}

// The model's network weights times `scale`; its cabinet taps (the last floats) stay as they are.
Learned scaled(Learned l, float scale) {
  std::vector<double> w = decoded(l);
  std::vector<float> f(w.begin(), w.end());
  // Written as a sum because the sizes are unsigned: subtracting cab_taps from a shorter list
  // would wrap around.
  for (size_t i = 0; i + l.cab_taps < f.size(); ++i) f[i] *= scale;
  l.weights = encode(f);
  return l;
}

Learned solo(Learned l) {
  l.solo = true;
  return l;
}

Learned with_gain(Learned l, float gain) {
  for (float& g : l.in_gain) g = gain;
  return l;
}

// Finite weights that still overflow, play far past full scale or (in the amp's place) play nothing are
// refused with the sentence a .nam file of them gets, whether the rig comes from a state or is built.
TEST(GravikLearned, AModelThatFailsTheTestToneIsRefusedWithItsSentence) {
  const std::string overflow = "this capture's weights overflow: it cannot play";
  const std::string silent = "this capture turns any sound into digital silence: it cannot play";
  const std::string loud =
      "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale";
  const Learned gru = model(1, 8, 2, 0, {}), tcn = model(0, 8, 2, 3, {1, 2, 4});
  struct Case {
    const char* what;
    Learned l;
    std::string refusal;  // empty: it plays
  };
  // Scales are chosen against the +-0.4 of the base weights, so 2.5e4 gives weights up to 1e4. The
  // GRU stays finite even at 1e30, since its state is held within +-1 and the output is a short
  // sum of such weights. In the TCN at 1e20, a layer multiplies inputs of that size by weights of
  // that size, and about 1e40 is beyond the range of a float.
  const Case cases[] = {
      {"gru, weights of 1e4", scaled(gru, 2.5e4f), loud},
      {"gru, weights of 1e30", scaled(gru, 2.5e30f), loud},
      {"gru in the amp's place, weights of 1e4", solo(scaled(gru, 2.5e4f)), loud},
      {"tcn, weights of 1e20", scaled(tcn, 2.5e20f), overflow},
      {"tcn, input gain 3e38", with_gain(tcn, 3e38f), overflow},
      {"tcn in the amp's place, input gain 3e38", solo(with_gain(model(0, 4, 1, 2, {1}), 3e38f)), overflow},
      {"gru, input gain 3e38", with_gain(gru, 3e38f), overflow},
      {"tcn, weights of 1e4", scaled(tcn, 2.5e4f), loud},
      {"gru in the amp's place, all zero", solo(scaled(gru, 0.0f)), silent},
      {"tcn in the amp's place, all zero", solo(scaled(tcn, 0.0f)), silent},
      {"gru", gru, ""},
      {"tcn", tcn, ""},
      {"gru in the amp's place", solo(gru), ""},
      {"tcn in the amp's place", solo(tcn), ""},
      {"beside the amp, a network that corrects nothing", scaled(tcn, 0.0f), ""},
      {"gru, input gain 1e3", with_gain(gru, 1e3f), ""},
      {"tcn, input gain 1e3", with_gain(tcn, 1e3f), ""},
  };
  for (const Case& c : cases) {
    const Rig rig = learned_rig(c.l);
    // The rig goes through its written form here, while the builds below take it directly. No
    // fault becomes an empty string, which matches the empty refusal of the rows that play.
    EXPECT_EQ(kGravikHooks.state_fault(rig_write(rig)).value_or(""), c.refusal) << c.what;
    EXPECT_EQ(build_capture(rig, 48000.0f).has_value(), c.refusal.empty()) << c.what;
    // The verdict must not depend on whether resamplers are in use.
    EXPECT_EQ(build_capture(rig, 44100.0f).has_value(), c.refusal.empty()) << c.what;
  }
  // A NAM capture plays in the model's place: the model is not heard, nor held to anything.
  Rig both = learned_rig(scaled(tcn, 2.5e20f));
  both.nam = Capture{};
  both.nam->architecture = "Linear";
  both.nam->config = R"({"receptive_field":1})";
  both.nam->weights = "AACAPw";  // 1.0f
  EXPECT_FALSE(kGravikHooks.state_fault(rig_write(both)));
  EXPECT_TRUE(build_capture(both, 48000.0f));
}

// A network that only outputs its bias corrects nothing: the amp plays as without it.
TEST(GravikLearned, AConstantNetworkLeavesTheAmpAlone) {
  Learned l = model(1, 4, 2, 0, {}, 16);
  std::vector<float> f(float_count(l), 0.0f);
  // Index 4 * 23 = 92, the last of the network's 93 floats. The first cabinet tap follows at 93,
  // which is 109 - 16; a lone first tap of 1 is an impulse and leaves a convolved signal
  // unchanged.
  f[4 * (3 * 2 + 3 * 4 + 5)] = 0.375f;  // the output bias
  f[float_count(l) - 16] = 1.0f;        // the cabinet: one tap
  l.weights = encode(f);
  std::optional<CapturePair> pair = build_capture(learned_rig(l), 48000.0f);
  ASSERT_TRUE(pair);
  CaptureRuntime& with = pair->runtimes[0];
  CaptureRuntime plain = capture_runtime_new(48000.0f);
  const AmpVoicing& v = voicing_for("crunch", 0);
  AmpSettings s;
  s.lane = {1, 30, 95, 5, 0.3f, 0, 0, 0, 0, 0, 1, 1, 1};
  // Both runtimes get identical settings before the first sample, so the network is the only
  // difference left between them.
  tone_update(with, s, v, 0);
  tone_update(plain, s, v, 0);
  EXPECT_EQ(with.learned->rest_output, 0.375f);
  for (int i = 0; i < 2000; ++i) {
    const float x = 0.4f * std::sin(0.05f * i);
    ASSERT_EQ(rig_chain(with, x, s, v), rig_chain(plain, x, s, v)) << i;
  }
  // With all weights zero the candidate is tanh(0) = 0, so the state never leaves zero whatever
  // the input.
  for (const float h : with.learned->state) EXPECT_EQ(h, 0.0f);
}

// A learned model in the amp's place holds its own low end, as a capture does: there `tight` can only
// tighten. Below 0 it once loosened the model's input all the same (+0.15 dB at -1 on a low note).
TEST(GravikLearned, TightOnlyTightensAModelInTheAmpsPlace) {
  // Renders half a second of a low sine on a new device, so nothing carries over between calls.
  // The defaults are set after the state is loaded, with only `tight` changed, and the left
  // channel is returned.
  const auto render = [](const Rig& rig, double tight) {
    std::unique_ptr<Device> d = make_device("gravik");
    d->set_sample_rate(48000.0f, 512);
    d->load_state(rig_write(rig));
    ParamMap p = builtin_default_params("gravik");
    p["tight"] = tight;
    d->set_params(p);
    vq::test::Stereo s = vq::test::stereo_sine({.rate = 48000, .hz = 82.4, .amp = 0.3, .frames = 24000});
    vq::test::run(*d, s, {.block = 512});
    return s.l;
  };
  struct Case {
    const char* what;
    Rig rig;
    double tight;
    bool moves;
  };
  const Case cases[] = {
      {"no model, loosened", starting_rig(0, "crunch"), -1.0, true},
      {"beside the amp, loosened", learned_rig(model(1, 8, 2, 0, {})), -1.0, true},
      {"in the amp's place, loosened", learned_rig(solo(model(1, 8, 1, 0, {}))), -1.0, false},
      {"in the amp's place, tightened", learned_rig(solo(model(1, 8, 1, 0, {}))), 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A model that failed to build would leave its row testing something else, so every rig that
    // has one must build. The first row has none.
    ASSERT_TRUE(build_capture(c.rig, 48000.0f) || !c.rig.learned);
    const std::vector<float> at_zero = render(c.rig, 0.0), moved = render(c.rig, c.tight);
    if (c.moves) {
      // Compares the level of the second half only, leaving the first quarter second for settling.
      // A change in either direction counts.
      EXPECT_GT(
          std::fabs(vq::test::db(vq::test::rms(moved, 12000, 24000) / vq::test::rms(at_zero, 12000, 24000))),
          0.05);
    } else {
      // Sample for sample equality: below 0 the control must have no effect at all, not just a
      // small one.
      EXPECT_EQ(moved, at_zero);
    }
  }
}

}  // namespace
}  // namespace vq::gravik
