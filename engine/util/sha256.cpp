// SHA-256 through OpenSSL's one-shot digest.
#include "engine/util/sha256.h"

#include <openssl/evp.h>

namespace vq {

// Hashes the bytes in one OpenSSL call, then writes each digest byte as two hex digits, high half
// first, so 0x4f becomes "4f".
std::string sha256_hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace vq
