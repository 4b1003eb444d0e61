// The zip directory walk and the streaming entry decoder over zlib's raw inflate.
#include "engine/kottel/zip_reader.h"

#include <zlib.h>

#include <algorithm>

#include "engine/util/text.h"

namespace vq {

namespace {

// Reads zip archives from memory in two steps: a walk of the central directory checks bounds and
// limits and records where each file's bytes lie, then a decoder turns one record into pieces for
// a sink. A record must be used with the archive bytes it came from, because the decoder relies on
// its offset and size. read_zip chains both steps and collects the pieces in vectors. The
// little-endian field readers do no range check, so the range has to be established before they
// are called.
uint64_t u16(std::span<const uint8_t> b, uint64_t o) { return b[o] | (static_cast<uint64_t>(b[o + 1]) << 8); }
uint64_t u32(std::span<const uint8_t> b, uint64_t o) { return u16(b, o) | (u16(b, o + 2) << 16); }

// Whether [at, at + len) lies inside the archive; 64-bit sums of 32-bit fields cannot wrap.
bool inside(std::span<const uint8_t> b, uint64_t at, uint64_t len) {
  // The order matters: the subtraction would wrap if at lay past the end, so that is ruled out
  // first.
  return at <= b.size() && len <= b.size() - at;
}

constexpr size_t kPiece = 64 * 1024;

}  // namespace

Result<std::vector<ZipEntryInfo>> zip_directory(std::span<const uint8_t> b, const ZipLimits& limits) {
  const uint64_t size = b.size();
  if (size < 22) return fail("not a zip archive");
  uint64_t eocd = UINT64_MAX;
  // The end record is 22 bytes plus a comment of at most 65535, so the search needs to go back no
  // further. For 100000 bytes it covers 99978 down to 34443; a short archive is searched down to
  // 0.
  const uint64_t lowest = size - 22 > 65535 ? size - 22 - 65535 : 0;
  for (uint64_t p = size - 22;; --p) {
    if (u32(b, p) == 0x06054B50) {
      eocd = p;
      break;
    }
    // Testing before the decrement keeps the unsigned p from wrapping below zero.
    if (p == lowest) break;
  }
  if (eocd == UINT64_MAX) return fail("not a zip archive");
  const uint64_t count = u16(b, eocd + 10);
  uint64_t pos = u32(b, eocd + 16);
  // An offset of all ones is the zip64 marker that the real value is stored elsewhere.
  if (pos == 0xFFFFFFFFu) return fail("zip64 archives are not supported");
  if (count > limits.max_entries) return fail("the archive has too many entries");
  std::vector<ZipEntryInfo> out;
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!inside(b, pos, 4)) return fail("zip is truncated");
    if (u32(b, pos) != 0x02014B50) return fail("broken zip central directory");
    if (!inside(b, pos, 46)) return fail("zip is truncated");
    const uint64_t name_len = u16(b, pos + 28);
    if (!inside(b, pos + 46, name_len)) return fail("zip is truncated");
    ZipEntryInfo e;
    e.method = static_cast<uint16_t>(u16(b, pos + 10));
    e.crc = static_cast<uint32_t>(u32(b, pos + 16));
    e.compressed = u32(b, pos + 20);
    e.uncompressed = u32(b, pos + 24);
    const uint64_t local = u32(b, pos + 42);
    // Made on Unix: the upper half of the external attributes is the file mode.
    const uint64_t mode = u32(b, pos + 38) >> 16;
    e.link = (u16(b, pos + 4) >> 8) == 3 && (mode & 0170000) == 0120000;
    e.name = to_valid_utf8(std::string_view(reinterpret_cast<const char*>(b.data() + pos + 46), name_len));
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    // The position moves on before the folder test below, so skipping a folder still leads to the
    // next record.
    pos += 46 + name_len + u16(b, pos + 30) + u16(b, pos + 32);
    if (!e.name.empty() && e.name.back() == '/') continue;
    if (!inside(b, local, 4)) return fail("zip is truncated");
    if (u32(b, local) != 0x04034B50) return fail("broken zip entry " + e.name);
    if (!inside(b, local, 30)) return fail("zip is truncated");
    // The local header has its own name and extra lengths, which may differ from the directory's.
    // With a header at 0, a name of 8 and no extra field, the data starts at 38.
    e.data_offset = local + 30 + u16(b, local + 26) + u16(b, local + 28);
    if (!inside(b, e.data_offset, e.compressed)) return fail("zip is truncated");
    if (e.method != 0 && e.method != 8) {
      return fail(e.name + ": zip compression method " + std::to_string(e.method) + " is not supported");
    }
    if (e.method == 0 && e.compressed != e.uncompressed)
      return fail(e.name + ": size does not match the archive");
    if (e.uncompressed > limits.max_entry_bytes) return fail(e.name + ": the file is too large to unpack");
    // With the default limits, 100 MiB from 1 MiB passes, while 100 MiB from 400 KiB is refused
    // because 200 times 400 KiB is only about 78 MiB.
    if (e.uncompressed > limits.ratio_floor_bytes && e.uncompressed > limits.max_ratio * e.compressed)
      return fail(e.name + ": the file unpacks to " + std::to_string(e.uncompressed >> 20) + " MiB from " +
                  std::to_string(e.compressed) + " bytes, more than " + std::to_string(limits.max_ratio) +
                  " times its packed size");
    total += e.uncompressed;
    if (total > limits.max_total_bytes) return fail("the archive is too large to unpack");
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::string> zip_extract(std::span<const uint8_t> b, const ZipEntryInfo& e,
                                       const ZipSink& sink) {
  // subspan does not check its range; the bounds were established by zip_directory.
  const std::span<const uint8_t> data = b.subspan(e.data_offset, e.compressed);
  uLong crc = crc32(0L, Z_NULL, 0);
  if (e.method == 0) {
    for (size_t at = 0; at < data.size(); at += kPiece) {
      const auto piece = data.subspan(at, std::min(kPiece, data.size() - at));
      crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
      if (auto failed = sink(piece)) return failed;
    }
  } else {
    z_stream z{};
    // Negative window bits select raw DEFLATE, since zip entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "cannot inflate " + e.name + ": out of memory";
    std::vector<uint8_t> out(kPiece);
    uint64_t produced = 0;
    uint64_t fed = 0;
    int rc = Z_OK;
    std::optional<std::string> error;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0 && fed < data.size()) {
        // avail_in is narrower than the 64-bit sizes used here, so input is handed over in slices
        // of at most 1 GiB.
        const uint64_t n = std::min<uint64_t>(data.size() - fed, 1u << 30);
        z.next_in = const_cast<Bytef*>(data.data() + fed);
        z.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        // Z_BUF_ERROR means no progress was possible; with all input used up, the stream was cut
        // short.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed >= data.size()) {
          error = "cannot inflate " + e.name + ": unexpected end of stream";
        } else {
          error = "cannot inflate " + e.name + ": " + (z.msg ? z.msg : "corrupt stream");
        }
        break;
      }
      const uint64_t got = out.size() - z.avail_out;
      produced += got;
      // Past the declared size the entry is wrong whatever follows: stop rather than keep inflating.
      if (produced > e.uncompressed) {
        error = e.name + ": size does not match the archive";
        break;
      }
      crc = crc32(crc, out.data(), static_cast<uInt>(got));
      if (got > 0) {
        error = sink({out.data(), static_cast<size_t>(got)});
        if (error) break;
      }
      if (rc != Z_STREAM_END && got == 0 && z.avail_in == 0 && fed >= data.size()) {
        error = "cannot inflate " + e.name + ": unexpected end of stream";
        break;
      }
    }
    // Every break above lands here, so zlib's state is released before an error is returned.
    inflateEnd(&z);
    if (error) return error;
    if (produced != e.uncompressed) return e.name + ": size does not match the archive";
  }
  // The checksum is known only after the sink has received every piece, so a caller that stores
  // them must be ready to discard them on failure.
  if (static_cast<uint32_t>(crc) != e.crc)
    return e.name + ": the CRC-32 does not match (the archive is damaged)";
  return std::nullopt;
}

Result<std::vector<ZipEntry>> read_zip(std::span<const uint8_t> archive, const ZipLimits& limits) {
  Result<std::vector<ZipEntryInfo>> dir = zip_directory(archive, limits);
  if (!dir) return fail(dir.error());
  std::vector<ZipEntry> out;
  for (const ZipEntryInfo& info : *dir) {
    ZipEntry e;
    e.name = info.name;
    // An entry declaring 1 GiB reserves just 1 MiB by default; the vector grows as real data
    // arrives.
    e.data.reserve(static_cast<size_t>(std::min(info.uncompressed, limits.max_reserve_bytes)));
    if (auto err = zip_extract(archive, info, [&](std::span<const uint8_t> piece) {
          e.data.insert(e.data.end(), piece.begin(), piece.end());
          return std::optional<std::string>();
        })) {
      return fail(*err);
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vq
