// The Pellam reference list as saved plug-in state: written and loaded back byte for byte.
#include <gtest/gtest.h>

#include "clap-plugins/src/state.h"
#include "engine/pellam/reference_list.h"
#include "tests/shell/core/test_support.h"

namespace vq::test {
namespace {

// Memory behind a pair of CLAP streams: writes append to the bytes, reads go on from pos. Both
// streams keep a pointer to this object in ctx, so it must stay where it was built; a copy's
// streams would still work on the original.
struct Buffer {
  std::string bytes;
  size_t pos = 0;
  clap_istream_t in{this, [](const clap_istream_t* s, void* buf, uint64_t size) -> int64_t {
                      auto* b = static_cast<Buffer*>(s->ctx);
                      // A read is cut to what remains: with 10 bytes and pos 8, a request for 4
                      // gives 2 and the next gives 0, which ends the stream.
                      const size_t n = std::min<size_t>(static_cast<size_t>(size), b->bytes.size() - b->pos);
                      std::memcpy(buf, b->bytes.data() + b->pos, n);
                      b->pos += n;
                      return static_cast<int64_t>(n);
                    }};
  clap_ostream_t out{this, [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
                       static_cast<Buffer*>(s->ctx)->bytes.append(static_cast<const char*>(buf), size);
                       return static_cast<int64_t>(size);
                     }};
};

TEST(PellamState, TheReferenceListSurvivesASaveAndLoadByteForByte) {
  Profile p;
  // Neither this value nor the decimals below are exact in binary, so the equality at the end
  // needs every number restored to the same bits.
  p.integrated_lufs = -9.37;
  p.band_hz.assign(kPellamBandHz.begin(), kPellamBandHz.end());
  p.spectrum_db.assign(30, -21.37f);
  p.short_term_lufs = {-9.1f, 0.1f};
  // Quotes and non-ASCII letters exercise the string handling, and the second entry has no
  // profile, which must come back as absent.
  const RefList list = {{"/songs/Ünïcode \"quoted\".flac", "Ünïcode \"quoted\"", p},
                        {"b.wav", "b", std::nullopt}};
  TestInstance a("pellam");
  a.inst->device_state = ref_list_write(list);
  Buffer buffer;
  ASSERT_TRUE(a.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(a.plugin, &buffer.out));
  TestInstance b("pellam");
  ASSERT_TRUE(b.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(b.plugin, &buffer.in));
  ASSERT_TRUE(b.inst->device_state.has_value());
  EXPECT_EQ(*b.inst->device_state, *a.inst->device_state);
  // Parsing against the original list also catches a field lost in writing, which two equal states
  // would not show.
  EXPECT_EQ(ref_list_parse(b.inst->device_state), list);
}

}  // namespace
}  // namespace vq::test
