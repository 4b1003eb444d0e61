// NAM captures: the loaded model against a forward pass computed here straight from the file's weights,
// the Linear and WaveNet details, and the table of refused files.
#include "engine/gravik/nam.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/gravik/capture.h"
#include "engine/util/base64.h"
#include "engine/util/json.h"
#include "tests/engine/gravik/reference.h"

namespace vq::gravik {
namespace {

namespace fs = std::filesystem;

// Built on the source directory set at compile time, so the tests don't depend on the directory
// they are started from.
fs::path fixture(const char* name) { return fs::path(VELQUOR_SOURCE_DIR) / "tests/fixtures/gravik" / name; }

Json read_json(const fs::path& p) {
  std::ifstream in(p);
  return Json::parse(in);
}

using test::ref_sigmoid;
using test::ref_tanh;
// An activation the reference doesn't know is reported as a test failure and gives 0, so the run
// goes on instead of aborting. LeakyReLU has a fixed slope of 0.01 here: -2 gives -0.02.
double ref_act(const std::string& name, double v) {
  if (name == "Tanh") return ref_tanh(v);
  if (name == "LeakyReLU") return v > 0 ? v : 0.01 * v;
  if (name == "ReLU") return v > 0 ? v : 0.0;
  ADD_FAILURE() << "activation " << name;
  return 0;
}

// A WaveNet read straight from the file: weights indexed in file order, every layer's inputs kept from
// the first sample on (zeros before it).
class RefWaveNet {
 public:
  // Each weight is rounded to float first, while the sums in forward() run in double: the
  // reference works on single-precision weights but adds almost no rounding of its own. past_ gets
  // one history per dilation, counted across all arrays.
  explicit RefWaveNet(const Json& doc) : cfg_(doc["config"]) {
    for (const Json& v : doc["weights"]) w_.push_back(static_cast<float>(v.get<double>()));
    size_t layers = 0;
    for (const Json& a : cfg_["layers"]) layers += a["dilations"].size();
    past_.resize(layers);
  }
  // One sample plus d * (kernel - 1) for each layer, summed over the arrays. Kernel 3 with
  // dilations 1, 2, 4 gives 1 + 2 + 4 + 8 = 15.
  size_t receptive_field() const {
    size_t rf = 1;
    for (const Json& a : cfg_["layers"]) {
      for (const Json& d : a["dilations"]) rf += d.get<size_t>() * (a["kernel_size"].get<size_t>() - 1);
    }
    return rf;
  }
  // Plays one sample. The weight and layer cursors start again at 0 on each call; only past_
  // carries over, so samples must be given in playing order and a new signal needs a new object.
  double forward(double x) {
    size_t at = 0, layer = 0;
    // Hands out the next n weights and moves on. The order of these calls is the file's layout, so
    // swapping two of them, or leaving one out, shifts every weight read after it.
    const auto next = [&](size_t n) {
      const float* p = w_.data() + at;
      at += n;
      return p;
    };
    // The first array's input is the sample alone. An empty head_out marks that no array has run
    // yet.
    std::vector<double> in{x}, head_out;
    for (const Json& a : cfg_["layers"]) {
      const size_t C = a["channels"], ni = a["input_size"], K = a["kernel_size"], H = a["head_size"];
      const bool gated = a["gated"];
      // A gated layer computes two rows per channel: the first C are the signal, the next C its
      // gates.
      const size_t R = gated ? 2 * C : C;
      const std::string act = a["activation"].is_string() ? a["activation"].get<std::string>()
                                                          : a["activation"]["type"].get<std::string>();
      const float* re = next(C * ni);
      std::vector<double> h(C, 0.0);
      for (size_t r = 0; r < C; ++r) {
        // The smaller of the two sizes bounds the loop, so an input_size larger than the previous
        // array's channel count doesn't read past the end of in.
        for (size_t c = 0; c < std::min(ni, in.size()); ++c) h[r] += re[r * ni + c] * in[c];
      }
      // The head sum starts at zero in the first array and at the previous array's head output in
      // later ones. It is indexed up to C below, so that earlier head_size must be at least this
      // array's channel count.
      std::vector<double> head = head_out.empty() ? std::vector<double>(C, 0.0) : head_out;
      for (const Json& dj : a["dilations"]) {
        const size_t d = dj;
        auto& past = past_[layer++];
        // Stored before the convolution, so that a distance of 0 finds the current sample. Nothing
        // is ever dropped, which keeps the lookup free of ring arithmetic at the price of memory
        // that grows with each sample.
        past.push_back(h);
        const float* conv = next(R * C * K);
        const float* bias = next(R);
        const float* mix = next(R);
        const float* w1 = next(C * C);
        const float* b1 = next(C);
        std::vector<double> z(R);
        for (size_t r = 0; r < R; ++r) {
          // The raw input sample x feeds every layer directly through mix, beside the layer's own
          // convolution.
          z[r] = bias[r] + mix[r] * x;
          for (size_t t = 0; t < K; ++t) {
            // Taps are stored oldest first. With K = 3 and d = 4, t = 0, 1, 2 look back 8, 4 and 0
            // samples.
            const size_t back = (K - 1 - t) * d;
            // The test must include equality: with 5 samples stored, the furthest valid distance
            // is 4, and 5 would make the unsigned index below wrap around.
            if (back >= past.size()) continue;
            const std::vector<double>& v = past[past.size() - 1 - back];
            // Weights run by output row, then input channel, then tap. With C = 2 and K = 3, row
            // 1, channel 0, tap 2 is at (1 * 2 + 0) * 3 + 2 = 8.
            for (size_t c = 0; c < C; ++c) z[r] += conv[(r * C + c) * K + t] * v[c];
          }
        }
        for (size_t j = 0; j < C; ++j) {
          z[j] = ref_act(act, z[j]);
          // The gate is still the raw sum here, because this loop writes only the first C entries
          // of z. Applying the activation to all R entries beforehand would change the result.
          if (gated) z[j] *= ref_sigmoid(z[C + j]);
          // The head collects the activated value itself, before the 1x1 weights below mix the
          // channels.
          head[j] += z[j];
        }
        std::vector<double> out(C);
        for (size_t r = 0; r < C; ++r) {
          // The residual path: the layer's input is added to the mixed output, and the sum becomes
          // the next layer's input. Only the first C entries of z take part, the gates having done
          // their work.
          out[r] = h[r] + b1[r];
          for (size_t c = 0; c < C; ++c) out[r] += w1[r * C + c] * z[c];
        }
        h = out;
      }
      const float* hw = next(H * C);
      // A head without bias has no entries for it in the file, so nothing may be taken from the
      // weights in that case.
      const float* hb = a["head_bias"].get<bool>() ? next(H) : nullptr;
      // Overwriting is fine at this point, since head already holds its own copy of the previous
      // array's output.
      head_out.assign(H, 0.0);
      for (size_t r = 0; r < H; ++r) {
        head_out[r] = hb ? hb[r] : 0.0;
        for (size_t c = 0; c < C; ++c) head_out[r] += hw[r * C + c] * head[c];
      }
      in = h;
    }
    // One weight must be left over, the output scale used below. Any other remainder means the
    // layout read here and the file disagree, and every output would be meaningless.
    EXPECT_EQ(at + 1, w_.size());
    return w_.back() * head_out[0];
  }

 private:
  Json cfg_;
  std::vector<float> w_;
  // Indexed by layer, then by sample since the start, then by channel.
  std::vector<std::vector<std::vector<double>>> past_;
};

// Compares the loaded model with RefWaveNet sample by sample, so an error in weight order,
// dilation or start state shows up as a difference in the output.
TEST(NamCapture, WaveNetOutputEqualsTheFormatsForwardPass) {
  const Result<Capture> cap = nam_file_read(fixture("wavenet_48k.nam"), "wavenet_48k.nam");
  ASSERT_TRUE(cap) << cap.error();
  EXPECT_EQ(cap->name, "Small test amp");
  EXPECT_EQ(cap->gear, "Velquor Test");
  EXPECT_EQ(cap->sample_rate, 48000.0);
  ASSERT_TRUE(cap->loudness);
  EXPECT_EQ(*cap->loudness, -18.5);
  Result<LoadedNam> loaded = load_nam_capture(*cap);
  ASSERT_TRUE(loaded) << loaded.error();
  RefWaveNet ref(read_json(fixture("wavenet_48k.nam")));
  EXPECT_EQ(std::get<WaveNetModel>(loaded->model.net).receptive_field, ref.receptive_field());
  // Silence is not an all-zero state, because the biases give the layers non-zero inputs. Without
  // this run the reference would start from zeros where the model already holds settled values.
  for (size_t i = 0; i < ref.receptive_field(); ++i) ref.forward(0.0);  // the loader's warm-up
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.8f, 0.8f);
  double worst = 0.0;
  for (int i = 0; i < 2000; ++i) {
    // The first half is a smooth sine, the second half noise, so both slow and abrupt histories
    // are compared.
    const float x = i < 1000 ? 0.6f * std::sin(0.031f * i) : u(rng);
    worst = std::max(worst, std::fabs(nam_forward(loaded->model, x) - ref.forward(x)));
  }
  EXPECT_LT(worst, 1e-4);

  // The rest snapshot brings a used model back to its warmed-up state.
  NamModel fresh = *loaded->rest;
  // The model has 2000 samples behind it at this point. The comparison below is exact, not within
  // a tolerance: the same code on the same state must give the same bits, so any piece of state
  // left uncopied can show.
  nam_copy_state(loaded->model, *loaded->rest);
  for (int i = 0; i < 100; ++i) {
    const float x = 0.3f * std::sin(0.2f * i);
    ASSERT_EQ(nam_forward(loaded->model, x), nam_forward(fresh, x)) << i;
  }
}

// A standard-size WaveNet (16 then 8 channels, kernel 3, ten dilations each) with small random weights,
// its second array gated or not: the widths the vector paths are built for.
Capture standard_wavenet(bool gated) {
  const std::string dil = "[1,2,4,8,16,32,64,128,256,512]";
  const std::string cfg = R"({"layers":[{"input_size":1,"condition_size":1,"head_size":8,"channels":16,)"
                          R"("kernel_size":3,"dilations":)" +
                          dil + R"(,"activation":"Tanh","gated":false,"head_bias":false},)" +
                          R"({"input_size":16,"condition_size":1,"head_size":1,"channels":8,"kernel_size":3,)"
                          R"("dilations":)" +
                          dil + R"(,"activation":"Tanh","gated":)" + (gated ? "true" : "false") +
                          R"(,"head_bias":true}],"head":null,"head_scale":0.02})";
  // Starts at 1 for the output scale. The first array adds 16 + 10 * (768 + 32 + 256 + 16) + 128 =
  // 10,864 and the ungated second one 128 + 10 * (192 + 16 + 64 + 8) + 8 + 1 = 2,937, in all
  // 13,802. Gating doubles the second array's rows and brings the total to 15,882.
  size_t count = 1;
  for (const auto& [c, in, head, hb, r] :
       {std::tuple{16, 1, 8, 0, 16}, std::tuple{8, 16, 1, 1, gated ? 16 : 8}})
    count += c * in + 10 * (r * c * 3 + 2 * r + c * c + c) + head * c + hb * head;
  // The fixed seed gives the same weights on each call, so a failure can be repeated.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.15f, 0.15f);
  std::vector<uint8_t> bytes(4 * count);
  for (size_t i = 0; i < count; ++i) {
    const float w = i + 1 == count ? 1.0f : u(rng);  // the last weight scales the head
    // This copies the host's byte order, which has to be little-endian like the stored weights.
    std::memcpy(bytes.data() + 4 * i, &w, 4);
  }
  Capture cap;
  cap.architecture = "WaveNet";
  cap.config = cfg;
  cap.weights = base64_encode_unpadded(bytes);
  return cap;
}

// The device runs a capture in blocks of frames, layer by layer; that is the sample-by-sample pass up to
// the rounding of another summation order, whatever the block sizes, also where a block is longer than a
// layer's history ring and where the rings wrap, and it leaves the state where single samples leave it.
TEST(NamCapture, BlockForwardPassEqualsTheSampleBySamplePass) {
  for (const char* file : {"wavenet_48k.nam", "wavenet_44k.nam", "standard", "standard gated"}) {
    SCOPED_TRACE(file);
    const std::string name = file;
    const Result<Capture> cap = name.starts_with("standard")
                                    ? Result<Capture>(standard_wavenet(name.ends_with("gated")))
                                    : nam_file_read(fixture(file), file);
    ASSERT_TRUE(cap) << cap.error();
    // Two separate models from one capture, because playing changes a model's state: one takes the
    // blocks, the other the single samples.
    Result<LoadedNam> a = load_nam_capture(*cap), b = load_nam_capture(*cap);
    ASSERT_TRUE(a && b);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-0.9f, 0.9f);
    std::vector<float> x(3000), block(x.size()), single(x.size());
    // Stretches of 350 samples alternate between a sine and noise.
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 700 < 350 ? 0.7f * std::sin(0.02f * float(i)) : u(rng);
    size_t at = 0;
    for (size_t i = 0; at < x.size(); ++i) {
      // The sizes mix very short blocks with kNamBlock and one less, so block borders fall at
      // shifting places in the histories. The last block is cut to what remains, so exactly 3000
      // samples are played.
      const size_t sizes[] = {1, 3, kNamBlock, 17, 200, 5, kNamBlock - 1, 2};
      const size_t n = std::min(sizes[i % std::size(sizes)], x.size() - at);
      nam_forward_block(a->model, x.data() + at, block.data() + at, n);
      at += n;
    }
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      single[i] = nam_forward(b->model, x[i]);
      worst = std::max(worst, std::fabs(double(block[i]) - single[i]));
      peak = std::max(peak, std::fabs(double(single[i])));
    }
    // Two silent models would agree perfectly, so the comparison counts only if something is
    // heard.
    EXPECT_GT(peak, 1e-2);
    // The tolerance grows with the signal only above full scale: a peak of 0.5 allows 1e-5, a peak
    // of 4 allows 4e-5.
    EXPECT_LT(worst, 1e-5 * std::max(peak, 1.0));
    // Both continue alike from here, one sample at a time.
    for (int i = 0; i < 50; ++i) {
      const float v = 0.4f * std::sin(0.3f * float(i));
      EXPECT_NEAR(nam_forward(a->model, v), nam_forward(b->model, v), 1e-5 * std::max(peak, 1.0)) << i;
    }
  }
}

// The fixture has 32 taps followed by one bias, so the bias is w[32]. The loop runs to 40 to see
// that nothing but the bias remains after the last tap.
TEST(NamCapture, LinearPlaysItsTapsNewestFirst) {
  const Result<Capture> cap = nam_file_read(fixture("linear.nam"), "linear.nam");
  ASSERT_TRUE(cap) << cap.error();
  Result<LoadedNam> loaded = load_nam_capture(*cap);
  ASSERT_TRUE(loaded) << loaded.error();
  const Json doc = read_json(fixture("linear.nam"));
  const std::vector<double> w = doc["weights"].get<std::vector<double>>();
  // An impulse gives bias + the file's taps from the last (the newest) back to the first, then the bias.
  for (size_t i = 0; i < 40; ++i) {
    const float y = nam_forward(loaded->model, i == 0 ? 1.0f : 0.0f);
    // Sample 0 expects w[31] plus the bias, sample 31 expects w[0] plus the bias. The casts round
    // as the loaded float weights do.
    const double want = static_cast<float>(w[32]) + (i < 32 ? static_cast<float>(w[31 - i]) : 0.0f);
    EXPECT_NEAR(y, want, 1e-6) << i;
  }
}

TEST(NamCapture, WaveNetHistoryAndActivations) {
  struct Act {
    uint8_t kind;
    float in, out;
  };
  // The rows of kind 6 check the part beyond 1, where the slope drops to 0.01: 1 + 0.01 * (3 - 1)
  // = 1.02, and the mirror image for -3.
  for (const Act& a : {Act{2, -2.0f, 0.0f}, Act{3, -2.0f, -0.02f}, Act{6, 3.0f, 1.02f}, Act{6, -3.0f, -1.02f},
                       Act{1, 3.0f, 1.0f}, Act{9, 10.0f, nam_tanh(4.97f)}}) {
    float v = a.in;
    apply_activation(a.kind, {&v, 1});
    EXPECT_NEAR(v, a.out, 1e-6f) << int(a.kind);
  }
  // The curve is flat from 4.97 on and stays below 1, so exact equality is expected here, not
  // closeness.
  EXPECT_EQ(nam_tanh(10.0f), nam_tanh(4.97f));
  EXPECT_LT(nam_tanh(4.97f), 1.0f);
  EXPECT_EQ(nam_tanh(0.0f), 0.0f);
  EXPECT_EQ(nam_sigmoid(0.0f), 0.5f);
}

// A .nam document with the given layer arrays and `weights` numbers (a count, each `fill`).
std::string wavenet_doc(const std::string& layers, size_t weights, const std::string& extra_config = "",
                        const std::string& fill = "0.01") {
  std::string w = "[";
  // A count of 0 leaves an empty list, which is still valid JSON.
  for (size_t i = 0; i < weights; ++i) w += (i ? "," : "") + fill;
  // extra_config lands inside the config object right after the layers, so it must be empty or
  // begin with a comma.
  return R"({"architecture":"WaveNet","sample_rate":48000,"config":{"layers":[)" + layers + "]" +
         extra_config + R"(},"weights":)" + w + "]}";
}

// Test cases edit this text by searching for exact pieces such as "channels":2 and replacing a
// fixed number of characters, or by inserting a key after the opening brace. A change in spelling
// or spacing here breaks those edits.
const char* const kSmall =
    R"({"input_size":1,"condition_size":1,"head_size":1,"channels":2,"kernel_size":2,"dilations":[1],"activation":"Tanh","gated":false,"head_bias":false})";
// rechannel 2 + conv 2*2*2 + bias 2 + mixin 2 + 1x1 4 + b 2 + head 2 + scale 1
constexpr size_t kSmallWeights = 2 + 8 + 2 + 2 + 4 + 2 + 2 + 1;

// One row of the refusal table. An empty sentence means the file must load; otherwise the text
// must match the error exactly. The "not JSON" row is handled apart.
struct Refusal {
  const char* what;
  std::string text;
  std::optional<std::string> sentence;
};

const char* const kTooLoud =
    "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale";
const char* const kSilent = "this capture turns any sound into digital silence: it cannot play";

// A one-tap Linear capture with `extra` entries at the top level.
std::string linear_doc(const std::string& extra) {
  // The extra text follows the weights directly, so it must be empty or begin with a comma.
  return R"({"architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[0.5])" + extra +
         "}";
}

// The rate is passed as text because the message prints it in full: 1e12 appears as 1000000000000.
std::string rate_sentence(const std::string& shown) {
  return "this capture claims a sample rate of " + shown +
         " Hz; Gravik plays captures made at 8,000 to 768,000 Hz";
}

// An LSTM of one layer of two cells (36 weights of small values), its head's two weights and bias `head`.
std::string lstm_doc(const std::string& head) {
  std::string w;
  // The sine only spreads the values; being computed, they are the same on each run.
  for (int i = 0; i < 36; ++i) w += std::to_string(0.4 * std::sin(1.7 * i + 0.3)) + ",";
  w += head + "," + head + "," + head;
  return R"({"architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":2},"weights":[)" +
         w + "]}";
}

TEST(NamCapture, RefusesHostileFilesWithTheirSentence) {
  // The one layer looks back 65536 * 63 = 4,128,768 samples; over 256 channels at 4 bytes each
  // that is close to 4 GiB. The expected error is about the weights, so their count has to be
  // checked before such a history is allocated.
  const std::string big_dilation =
      R"({"input_size":1,"condition_size":1,"head_size":1,"channels":256,"kernel_size":64,"dilations":[65536],"activation":"Tanh"})";
  // Both 4 * 4294967296 products are 2^34, which 32-bit arithmetic would cut to 0. The short
  // weight list must still be found too small.
  const std::string wrapping =
      R"({"input_size":4294967296,"condition_size":1,"head_size":4294967296,"channels":4,"kernel_size":1,"dilations":[1],"activation":"Tanh"})";
  // The second array expects 5 inputs where the first delivers 2 channels. The head sizes do fit,
  // which leaves the input size as the only mismatch.
  const std::string second_bad_input =
      std::string(
          R"({"input_size":1,"condition_size":1,"head_size":2,"channels":2,"kernel_size":1,"dilations":[1],"activation":"Tanh"},)") +
      R"({"input_size":5,"condition_size":1,"head_size":1,"channels":2,"kernel_size":1,"dilations":[1],"activation":"Tanh"})";
  // 3000 layers of dilation 4096 with kernel 2 make a receptive field of 12,288,001 samples, about
  // 256 seconds at 48,000 Hz, all of which a warm-up would have to play.
  const std::string many_layers = [] {
    std::string d;
    for (int i = 0; i < 3000; ++i) d += i ? ",4096" : "4096";
    return R"({"input_size":1,"condition_size":1,"head_size":1,"channels":2,"kernel_size":2,"dilations":[)" +
           d + R"(],"activation":"Tanh"})";
  }();
  // A delay: its one tap lies further back than the loader's test tone lasts.
  // The file lists the oldest tap first. A near tap of its own makes the tone sound; a tap just inside
  // the tone's end meets only its first, quiet samples.
  const auto far_tap = [](const char* tap, int delay = 4095, const char* near = "0") {
    // The tap goes to index 8191 - delay: a delay of 4095 lands at 4096, one of 2046 at 6145. The
    // near tap sits at 8191, the newest sample.
    std::string w;
    for (int i = 0; i < 8192; ++i)
      w += std::string(i ? "," : "") + (i == 8191 - delay ? tap : (i == 8191 ? near : "0"));
    return R"({"architecture":"Linear","config":{"receptive_field":8192,"bias":false},"weights":[)" + w +
           "]}";
  };
  std::string small_inf = wavenet_doc(kSmall, kSmallWeights);
  // The last weight is swapped for one of equal length in characters. 1e39 is a valid double but
  // exceeds the largest float, about 3.4e38.
  small_inf.replace(small_inf.rfind("0.01"), 4, "1e39");
  // Sentences are compared whole, so the two wordings for too few weights are separate
  // expectations. Some rows come in pairs around a limit: Linear taps of 100 load and taps of 2000
  // don't, a rate of 768000 loads and 768000.5 doesn't. The refused activation is quoted with its
  // keys in sorted order, not in the file's order.
  const Refusal cases[] = {
      {"plays", wavenet_doc(kSmall, kSmallWeights), std::nullopt},
      {"one weight short", wavenet_doc(kSmall, kSmallWeights - 1),
       "the capture has fewer weights than its architecture needs"},
      {"one weight over", wavenet_doc(kSmall, kSmallWeights + 1),
       "the capture has more weights than its architecture uses (a damaged or unsupported file)"},
      {"a weight beyond f32", small_inf, "the capture's weights are damaged"},
      {"weights that overflow the network", wavenet_doc(kSmall, kSmallWeights, "", "1e30"),
       "this capture's weights overflow: it cannot play"},
      {"weights that play only silence", wavenet_doc(kSmall, kSmallWeights, "", "0"), kSilent},
      {"a Linear tap of 0",
       R"({"architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[0]})", kSilent},
      {"a Linear tap far back", far_tap("0.8"), std::nullopt},
      {"a huge Linear tap far back", far_tap("1e6"),
       "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale"},
      {"a huge Linear tap at the tone's end", far_tap("7e4", 2046),
       "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale"},
      {"a huge Linear tap far back behind a near one", far_tap("1e6", 4095, "0.001"),
       "this capture's weights are damaged: a quiet test tone comes out over a thousand times full scale"},
      {"channels beyond 64 bits",
       wavenet_doc(std::string(kSmall).replace(std::string(kSmall).find(R"("channels":2)"), 12,
                                               R"("channels":18446744073709551616)"),
                   kSmallWeights),
       R"(this capture's layout has an unusable "channels" value)"},
      {"negative channels",
       wavenet_doc(
           std::string(kSmall).replace(std::string(kSmall).find(R"("channels":2)"), 12, R"("channels":-3)"),
           kSmallWeights),
       R"(this capture's layout has an unusable "channels" value)"},
      {"no channels",
       wavenet_doc(std::string(kSmall).replace(std::string(kSmall).find(R"("channels":2,)"), 13, ""),
                   kSmallWeights),
       R"(this capture's layout is missing "channels" (a newer or unknown NAM format))"},
      {"a Linear model of huge weights",
       R"({"architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[1e30,1e30]})",
       kTooLoud},
      {"a Linear model far too loud",
       R"({"architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[2000,2000]})",
       kTooLoud},
      {"a loud Linear model",
       R"({"architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[100,100]})",
       std::nullopt},
      {"an LSTM of a huge head", lstm_doc("1e30"), kTooLoud},
      {"an LSTM", lstm_doc("0.5"), std::nullopt},
      {"a rate of 0", linear_doc(",\"sample_rate\":0"), rate_sentence("0")},
      {"a rate of 1", linear_doc(",\"sample_rate\":1"), rate_sentence("1")},
      {"a rate of 7999", linear_doc(",\"sample_rate\":7999"), rate_sentence("7999")},
      {"a rate of 10^12", linear_doc(",\"sample_rate\":1e12"), rate_sentence("1000000000000")},
      {"a rate of 768001", linear_doc(",\"sample_rate\":768000.5"), rate_sentence("768000.5")},
      {"a negative rate", linear_doc(",\"sample_rate\":-44100"), rate_sentence("-44100")},
      {"a rate of 8000", linear_doc(",\"sample_rate\":8000"), std::nullopt},
      {"a rate of 768000", linear_doc(",\"sample_rate\":768000"), std::nullopt},
      {"no rate", linear_doc(""), std::nullopt},
      {"a rate as text", linear_doc(",\"sample_rate\":\"fast\""), std::nullopt},
      {"4 GiB of history", wavenet_doc(big_dilation, 10),
       "the capture has fewer weights than its architecture needs (a damaged or unsupported file)"},
      {"4 GiB of history, weights present", wavenet_doc(big_dilation, 0),
       "the capture has fewer weights than its architecture needs (a damaged or unsupported file)"},
      {"a wrapping size product", wavenet_doc(wrapping, 50),
       "the capture has fewer weights than its architecture needs (a damaged or unsupported file)"},
      {"a warm-up of minutes", wavenet_doc(many_layers, 3000 * 22 + 10),
       "this capture's WaveNet has an unusable size"},
      {"later input size", wavenet_doc(second_bad_input, 100),
       "this capture's WaveNet arrays don't fit together"},
      {"condition_dsp", wavenet_doc(kSmall, kSmallWeights, R"(,"condition_dsp":{})"),
       "this capture uses a newer NAM WaveNet layout Gravik can't play yet"},
      {"a non-null head", wavenet_doc(kSmall, kSmallWeights, R"(,"head":{})"),
       "this capture uses a WaveNet head Gravik can't play yet (a newer NAM format)"},
      {"a null head", wavenet_doc(kSmall, kSmallWeights, R"(,"head":null)"), std::nullopt},
      {"an activation with a slope",
       wavenet_doc(std::string(kSmall).replace(std::string(kSmall).find(R"("Tanh")"), 6,
                                               R"({"type":"LeakyReLU","negative_slope":0.2})"),
                   kSmallWeights),
       R"(this capture uses an activation Gravik can't play yet ({"negative_slope":0.2,"type":"LeakyReLU"}))"},
      {"wavenet in other case", R"({"architecture":"wavenet","config":{},"weights":[]})",
       "this capture's architecture (wavenet) is not one Gravik can play yet"},
      {"a huge LSTM",
       R"({"architecture":"LSTM","sample_rate":384000,"config":{"num_layers":8,"input_size":1,"hidden_size":512},"weights":[]})",
       "the capture has fewer weights than its architecture needs (a damaged or unsupported file)"},
      {"an LSTM of float size",
       R"({"architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":16.0},"weights":[]})",
       R"(this capture's layout has an unusable "hidden_size" value)"},
      {"a parametric LSTM",
       R"({"architecture":"LSTM","config":{"num_layers":9,"input_size":2,"hidden_size":1},"weights":[]})",
       "this capture takes extra control inputs (a parametric model); Gravik plays single-input captures"},
      {"Linear with a missing bias weight",
       R"({"architecture":"Linear","config":{"receptive_field":2,"bias":true},"weights":[1,2]})",
       "this capture's Linear model does not match its weights"},
      {"not JSON", "{", std::nullopt},
      {"weights as text", R"({"architecture":"Linear","config":{},"weights":["1"]})",
       "not a NAM capture: weights are not numbers"},
  };
  // Newer layouts are refused by their keys, whatever the weight count happens to be.
  for (const char* key :
       {R"("bottleneck":2,)", R"("layer1x1":{"active":true},)", R"("head1x1":{"active":false},)",
        R"("conv_pre_film":null,)", R"("groups_input":1,)", R"("secondary_activation":"Tanh",)"}) {
    // The key goes in right after the opening brace, hence its trailing comma. The weight count
    // still fits the small layout, so only the key can cause the refusal, even where its value is
    // null or inactive.
    const Result<Capture> cap =
        nam_capture_from_text(wavenet_doc(std::string(kSmall).insert(1, key), kSmallWeights), "x.nam");
    ASSERT_TRUE(cap) << key;
    EXPECT_EQ(load_nam_capture(*cap).error(),
              "this capture uses a newer NAM WaveNet layout Gravik can't play yet")
        << key;
  }
  for (const Refusal& c : cases) {
    const Result<Capture> cap = nam_capture_from_text(c.text, "x.nam");
    // Only the beginning is compared, since the JSON parser's own message follows it.
    if (std::string_view(c.what) == "not JSON") {
      ASSERT_FALSE(cap);
      EXPECT_EQ(cap.error().rfind("not a NAM capture (the file is not valid JSON: ", 0), 0u);
      continue;
    }
    // A file may be refused while its text is read or later by the loader; the table doesn't say
    // which. A row that should play but is refused here fails too, because its expected text is
    // then empty.
    if (!cap) {
      EXPECT_EQ(cap.error(), c.sentence.value_or("")) << c.what;
      continue;
    }
    const Result<LoadedNam> loaded = load_nam_capture(*cap);
    if (!c.sentence) {
      EXPECT_TRUE(loaded) << c.what << ": " << (loaded ? "" : loaded.error());
    } else {
      // Stops the whole test at the first file that loads against expectation, as there is no
      // error to read from it.
      ASSERT_FALSE(loaded) << c.what;
      EXPECT_EQ(loaded.error(), c.sentence) << c.what;
    }
  }
}

TEST(NamCapture, RunsAtTheRateItClaimsOr48kHzWhenItClaimsNone) {
  // A rate that is text or null counts as no rate at all, even when the text looks like a number.
  const std::pair<std::string, double> cases[] = {{"", 48000.0},
                                                  {R"(,"sample_rate":"44100")", 48000.0},
                                                  {R"(,"sample_rate":null)", 48000.0},
                                                  {R"(,"sample_rate":8000)", 8000.0},
                                                  {R"(,"sample_rate":44100)", 44100.0},
                                                  {R"(,"sample_rate":768000)", 768000.0}};
  for (const auto& [extra, rate] : cases) {
    const Result<Capture> cap = nam_capture_from_text(linear_doc(extra), "x.nam");
    ASSERT_TRUE(cap) << extra << ": " << cap.error();
    EXPECT_EQ(cap->sample_rate, rate) << extra;
    const Result<LoadedNam> loaded = load_nam_capture(*cap);
    ASSERT_TRUE(loaded) << extra << ": " << loaded.error();
    EXPECT_EQ(loaded->sample_rate, static_cast<float>(rate)) << extra;
  }
  // A saved rig hands over its capture's rate as it was stored: the loader holds it to the same bounds.
  Result<Capture> cap = nam_capture_from_text(linear_doc(""), "x.nam");
  ASSERT_TRUE(cap);
  // Set on the finished capture, past the parser, so the refusal has to come from the loader
  // itself.
  cap->sample_rate = 1e12;
  EXPECT_EQ(load_nam_capture(*cap).error(), rate_sentence("1000000000000"));
}

// A capture's file name that is not UTF-8 (an archive unpacked as Latin-1) names nothing: taken as it
// was, the rig it went into would not read back and the load was refused.
TEST(NamCapture, AFileNameThatIsNotUtf8NamesNothing) {
  struct Case {
    const char* path;
    const char* meta;
    const char* name;
    const char* file;
  };
  // The name comes from the metadata if present, else from the file name without its extension,
  // else it is the fixed text. The file field ignores the metadata: with a bad file name it stays
  // empty even when the capture has a name. The single byte E9 is not valid UTF-8 before a dot,
  // while C3 A9 is one valid character.
  const Case cases[] = {
      {"/x/Amp_\xE9.nam", "", "NAM capture", ""},
      {"/x/Amp_\xC3\xA9.nam", "", "Amp_\xC3\xA9", "Amp_\xC3\xA9.nam"},
      {"/x/Amp_\xE9.nam", R"(,"metadata":{"name":"Named"})", "Named", ""},
  };
  for (const Case& c : cases) {
    const Result<Capture> cap = nam_capture_from_text(linear_doc(c.meta), c.path);
    ASSERT_TRUE(cap) << c.path << ": " << cap.error();
    EXPECT_EQ(cap->name, c.name) << c.path;
    EXPECT_EQ(cap->file, c.file) << c.path;
  }
}

TEST(NamCapture, NonFiniteWeightsInARigAreDamage) {
  Capture cap;
  cap.architecture = "Linear";
  // There is no bias key, and the one-weight capture below still loads, so a missing bias counts
  // as none.
  cap.config = R"({"receptive_field":1})";
  cap.weights = "AADAfw";  // the Base64 of a quiet NaN's little-endian bytes
  EXPECT_EQ(load_nam_capture(cap).error(), "the capture's weights are damaged");
  cap.weights = "AACAPw==";  // 1.0f, padded: trailing "=" are dropped
  EXPECT_TRUE(load_nam_capture(cap));
  // Only trailing "=" are dropped; one in the middle makes the weights unreadable.
  cap.weights = "AAC=APw";
  EXPECT_EQ(load_nam_capture(cap).error(), "the capture's weights are damaged");
}

// A non-finite result plays as 0 and marks the model, whose owner puts it back to its rest state: an
// LSTM's cells would otherwise hold the NaN for good.
TEST(NamCapture, AnOverflowIsMarkedAndTheRestStatePlaysAgain) {
  std::string weights;
  for (int i = 0; i < 39; ++i) weights += (i ? "," : "") + std::to_string(0.4 * std::sin(1.7 * i + 0.3));
  const Result<Capture> cap = nam_capture_from_text(
      R"({"architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":2},"weights":[)" +
          weights + "]}",
      "cells.nam");
  ASSERT_TRUE(cap);
  Result<LoadedNam> loaded = load_nam_capture(*cap);
  ASSERT_TRUE(loaded) << loaded.error();
  NamModel& m = loaded->model;
  EXPECT_FALSE(m.overflowed);
  // A non-zero result first, so that the zeros below can be put down to the overflow and not to a
  // silent model.
  const float before = nam_forward(m, 0.25f);
  EXPECT_NE(before, 0.0f);
  EXPECT_EQ(nam_forward(m, std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_TRUE(m.overflowed);
  // An ordinary sample doesn't heal the model: the result stays 0 until the state is replaced.
  EXPECT_EQ(nam_forward(m, 0.25f), 0.0f) << "the cells hold the NaN";
  nam_copy_state(m, *loaded->rest);
  // The flag is cleared by hand beside the state copy. The last check then shows that an ordinary
  // sample doesn't raise it again.
  m.overflowed = false;
  const float again = nam_forward(m, 0.25f);
  EXPECT_TRUE(std::isfinite(again));
  EXPECT_NE(again, 0.0f);
  EXPECT_FALSE(m.overflowed);
}

// Brackets nested past any capture's depth are refused with a sentence: writing the config back out
// recursed per level and overflowed a job thread's stack at 20,000 levels (a 40 KB file).
TEST(NamCapture, AConfigNestedTooDeepIsRefused) {
  // The config is nothing but nested brackets, and the document's own braces add one level. So 60
  // stays within the limit of 64, at 61 levels.
  const auto doc = [](size_t levels) {
    return R"({"version":"0.5.4","architecture":"Linear","config":)" + std::string(levels, '[') +
           std::string(levels, ']') + R"(,"weights":[]})";
  };
  EXPECT_EQ(nam_capture_from_text(doc(200000), "deep.nam").error(),
            "not a NAM capture: its JSON nests deeper than 64 levels");
  const Result<Capture> shallow = nam_capture_from_text(doc(60), "deep.nam");
  EXPECT_TRUE(shallow) << shallow.error();  // read; whether it plays is the loader's to say
}

TEST(NamCapture, FilesAreStattedBeforeTheyAreRead) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("gravik_nam_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "pipe.nam";
  // Opening a pipe that nobody writes to would normally wait for a writer, so a reader that skips
  // the file type check would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(nam_file_read(fifo, "pipe.nam").error(),
            "can't read pipe.nam: not a regular file");  // does not block
  const fs::path huge = dir / "huge.nam";
  { std::ofstream(huge) << "{}"; }
  // One byte over the limit must be refused for its size; the cut to exactly the limit further
  // down must get as far as the parser.
  fs::resize_file(huge, kNamFileLimit + 1);  // sparse: costs no disk
  EXPECT_EQ(nam_file_read(huge, "huge.nam").error(), "that file is far too big for a NAM capture");
  fs::resize_file(huge, kNamFileLimit);
  // Exactly the limit is read and parsed (its content, "{}" and zeros, is then no capture).
  EXPECT_EQ(nam_file_read(huge, "huge.nam").error().rfind("not a NAM capture", 0), 0u);
  // Only the start is compared, because the reason after the colon is left open.
  EXPECT_EQ(nam_file_read(dir / "absent.nam", "absent.nam").error().rfind("can't read absent.nam: ", 0), 0u);
  fs::remove_all(dir);
}

TEST(NamCapture, CapturePairResamplesAtOtherRates) {
  struct Case {
    float host, model;
    uint64_t latency;
  };
  // The latency is counted in samples at the host's rate, as the sine check below shows for 34.
  for (const Case& c : {Case{44100, 48000, 34}, Case{96000, 48000, 66}, Case{48000, 44100, 37}}) {
    EXPECT_EQ(resampler_pair_new(c.host, c.model).latency, c.latency) << c.host << " / " << c.model;
  }
  const auto [table, g] = resample_table(1.0);
  EXPECT_EQ(g, 16u);
  // Twice the ratio gives twice the half width, so a row has 64 entries instead of 32.
  EXPECT_EQ(resample_table(2.0).second, 32u);
  // There are 257 rows, both ends included, each with 2 * g = 32 entries. Each row has to sum to
  // 1, or a constant signal would change its level with the fractional position.
  for (size_t p = 0; p <= 256; ++p) {
    float sum = 0.0f;
    for (size_t i = 0; i < 2 * g; ++i) sum += table[p * 2 * g + i];
    EXPECT_NEAR(sum, 1.0f, 1e-5f) << p;
  }
  // A sine through the pair at 44.1 / 48 kHz comes back delayed by exactly the latency, same level.
  ResamplerPair pair = resampler_pair_new(44100.0f, 48000.0f);
  std::vector<float> out;
  for (int i = 0; i < 8000; ++i) {
    // Each host sample yields on average 48000 / 44100, about 1.09, model samples, so the loop
    // after this has to drain as many as are ready and not just one.
    resampler_write(pair.down, std::sin(0.05f * i));
    while (resampler_ready(pair.down)) resampler_write(pair.up, resampler_read(pair.down));
    // Exactly one output per input keeps out[i] in step with sample i; a zero stands in while the
    // pair is still filling.
    out.push_back(resampler_ready(pair.up) ? resampler_read(pair.up) : 0.0f);
  }
  // The first half is skipped to leave the start-up behind. The 34 is the latency expected for
  // 44100 / 48000 above.
  for (int i = 4000; i < 8000; ++i) EXPECT_NEAR(out[i], std::sin(0.05f * (i - 34)), 2e-3f) << i;

  Rig rig = starting_rig(0, "linear");
  rig.nam = *nam_file_read(fixture("wavenet_44k.nam"), "w");
  // Host and capture both run at 44,100 Hz, so no resampling is wanted; the same rig at 48,000 Hz
  // needs it.
  const std::optional<CapturePair> same = build_capture(rig, 44100.0f);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->resamplers);
  EXPECT_EQ(same->runtimes[0].cab_count, 941u);
  // A model carries its own history, so the two runtimes must not share one: each would play into
  // the other's past.
  EXPECT_NE(same->runtimes[0].nam.get(), same->runtimes[1].nam.get());
  EXPECT_TRUE(build_capture(rig, 48000.0f)->resamplers);
  // "!" is not a Base64 character, so the weights can't be decoded and the build must return
  // nothing instead of a partly built pair.
  rig.nam->weights += "!";
  EXPECT_FALSE(build_capture(rig, 48000.0f));
}

}  // namespace
}  // namespace vq::gravik
