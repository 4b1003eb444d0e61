// zlib's deflate over a whole text, for tests that serve or pack compressed bytes: window_bits as zlib
// takes them (-15 raw, as in a zip entry; 31 gzip, as a server's Content-Encoding sends).
#pragma once

#include <zlib.h>

#include <string>

namespace vq::test {

inline std::string deflated(const std::string& data, int level, int window_bits) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace vq::test
