// A small zip writer for the tests: stored or deflated entries, with the CRC and sizes open to damage.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/deflate.h"

namespace vq::kottel_test {

// Builds whole zip archives in memory so that tests can feed a reader both well-formed and
// deliberately damaged input. A list of entries goes into make_zip, which writes each entry's
// local header and body, collects a matching central directory on the side, and then appends that
// directory and the end record. Overrides set on an entry replace the computed checksum or size in
// both headers alike, while the body stays as it is.
struct ZipFile {
  ZipFile(std::string n, std::string d, bool z = false, std::optional<uint32_t> c = std::nullopt,
          std::optional<uint32_t> size = std::nullopt)
      : name(std::move(n)), data(std::move(d)), deflate(z), crc(c), uncompressed(size) {}
  std::string name;
  std::string data;
  bool deflate = false;
  std::optional<uint32_t> crc;           // a wrong value on purpose
  std::optional<uint32_t> uncompressed;  // a wrong declared size on purpose
  uint32_t unix_mode = 0;                // written as made on Unix when set (0120777: a symbolic link)
};

// A symbolic link entry as a Unix zip tool stores it: the target as the data.
inline ZipFile link_entry(std::string name, std::string target) {
  ZipFile f(std::move(name), std::move(target));
  f.unix_mode = 0120777;
  return f;
}

// Zip fields are little-endian: put32 of 0x04034B50 gives the bytes 50 4B 03 04. Bits above the
// low 16 are dropped silently.
inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Negative window bits ask zlib for a bare deflate stream without its header and trailer, the form
// that zip's method 8 holds.
inline std::string raw_deflate(const std::string& data) { return test::deflated(data, 9, -MAX_WBITS); }

inline std::string make_zip(const std::vector<ZipFile>& files, const std::string& comment = "") {
  std::string out, dir;
  for (const ZipFile& f : files) {
    const std::string body = f.deflate ? raw_deflate(f.data) : f.data;
    // The checksum covers the data before compression, also for a deflated entry.
    const uint32_t crc = f.crc ? *f.crc
                               : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data.data()),
                                                             static_cast<uInt>(f.data.size())));
    const uint32_t size = f.uncompressed ? *f.uncompressed : static_cast<uint32_t>(f.data.size());
    // Must be read before the local header is appended, as the directory points to where that
    // header starts.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    put32(out, 0x04034B50);
    put16(out, 20), put16(out, 0), put16(out, f.deflate ? 8 : 0), put16(out, 0), put16(out, 0);
    put32(out, crc), put32(out, static_cast<uint32_t>(body.size())), put32(out, size);
    put16(out, static_cast<uint32_t>(f.name.size())), put16(out, 0);
    out += f.name + body;
    put32(dir, 0x02014B50);
    // The high byte 3 marks the entry as made on Unix, without which a reader need not take the
    // mode below as Unix permissions.
    put16(dir, f.unix_mode != 0 ? (3u << 8) | 20 : 20), put16(dir, 20), put16(dir, 0),
        put16(dir, f.deflate ? 8 : 0), put16(dir, 0), put16(dir, 0);
    put32(dir, crc), put32(dir, static_cast<uint32_t>(body.size())), put32(dir, size);
    put16(dir, static_cast<uint32_t>(f.name.size())), put16(dir, 0), put16(dir, 0), put16(dir, 0),
        put16(dir, 0);
    // The mode sits in the upper half of the external attributes: 0120777 is 0xA1FF, stored as
    // 0xA1FF0000.
    put32(dir, f.unix_mode << 16), put32(dir, offset);
    dir += f.name;
  }
  const uint32_t dir_at = static_cast<uint32_t>(out.size());
  out += dir;
  put32(out, 0x06054B50);
  put16(out, 0), put16(out, 0), put16(out, static_cast<uint32_t>(files.size())),
      put16(out, static_cast<uint32_t>(files.size()));
  put32(out, static_cast<uint32_t>(dir.size())), put32(out, dir_at);
  put16(out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace vq::kottel_test
