// Ogg page headers: the capture pattern, the checksum and the granule positions of one logical stream.
#include "engine/assets/ogg_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace vq {

namespace {

constexpr size_t kHeaderBytes = 27;
constexpr size_t kLongestPage = kHeaderBytes + 255 + 255 * 255;
constexpr uint8_t kFlagBegin = 0x02;
constexpr uint8_t kFlagEnd = 0x04;
// Metadata pages (cover art in the comment header) come before the first audio page; a stream that has
// none within this many pages is not worth the reading.
constexpr int kMostLeadingPages = 4096;

uint32_t u32_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct Page {
  uint8_t flags = 0;
  int64_t granule = -1;
  uint32_t serial = 0;
  uint32_t completed = 0;  // packets that end on this page
  size_t bytes = 0;        // the whole page
};

// The page at the start of `p` when all of it lies within `n` bytes and its checksum holds.
std::optional<Page> parse_page(const uint8_t* p, size_t n) {
  if (n < kHeaderBytes || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return std::nullopt;
  const size_t segments = p[26];
  if (n < kHeaderBytes + segments) return std::nullopt;
  Page page;
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) {
    const uint8_t lace = p[kHeaderBytes + i];
    body += lace;
    if (lace < 255) ++page.completed;
  }
  page.bytes = kHeaderBytes + segments + body;
  if (page.bytes > n) return std::nullopt;
  // The checksum covers the page with its own field read as zero.
  const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
  static constexpr uint8_t kZero[4] = {};
  uint32_t crc = av_crc(table, 0, p, 22);
  crc = av_crc(table, crc, kZero, 4);
  crc = av_crc(table, crc, p + 26, page.bytes - 26);
  // FFmpeg's table runs the unreflected checksum byte-swapped.
  if (av_bswap32(crc) != u32_at(p + 22)) return std::nullopt;
  page.flags = p[5];
  uint64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = granule << 8 | p[6 + i];
  page.granule = static_cast<int64_t>(granule);
  page.serial = u32_at(p + 14);
  return page;
}

bool read_exactly(const ReadAt& read_at, int64_t offset, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const int64_t r = read_at(offset + static_cast<int64_t>(got), buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The stream's serial number from its opening page, and its first page that completes an audio packet,
// walking the pages from the file's start.
bool read_first(const ReadAt& read_at, int64_t size, uint32_t stream, uint32_t header_packets,
                OggStreamSpan& span, uint32_t& serial) {
  std::vector<uint8_t> buf(kLongestPage);
  uint32_t packets = 0;
  uint32_t opened = 0;
  bool found = false;
  int64_t at = 0;
  for (int pages = 0; pages < kMostLeadingPages && at < size; ++pages) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(size - at, kLongestPage));
    if (want < kHeaderBytes || !read_exactly(read_at, at, buf.data(), kHeaderBytes)) return false;
    const size_t head = kHeaderBytes + buf[26];
    if (head > want || !read_exactly(read_at, at + kHeaderBytes, buf.data() + kHeaderBytes, buf[26]))
      return false;
    size_t whole = head;
    for (size_t i = kHeaderBytes; i < head; ++i) whole += buf[i];
    if (whole > want || !read_exactly(read_at, at + head, buf.data() + head, whole - head)) return false;
    const std::optional<Page> page = parse_page(buf.data(), whole);
    if (!page) return false;
    if ((page->flags & kFlagBegin) != 0 && opened++ == stream) {
      serial = page->serial;
      found = true;
    }
    if (found && page->serial == serial) {
      packets += page->completed;
      if (packets > header_packets && page->granule >= 0) {
        span.first_granule = page->granule;
        span.first_packets = packets - header_packets;
        span.first_is_last = (page->flags & kFlagEnd) != 0;
        return true;
      }
    }
    at += static_cast<int64_t>(page->bytes);
  }
  return false;
}

// The stream's last page with a granule among the file's last pages; a stream that begins after it
// means the granules that follow count from another start.
bool read_last(const ReadAt& read_at, int64_t size, uint32_t serial, OggStreamSpan& span) {
  const size_t len = static_cast<size_t>(std::min<int64_t>(size, 2 * kLongestPage));
  std::vector<uint8_t> tail(len);
  if (!read_exactly(read_at, size - static_cast<int64_t>(len), tail.data(), len)) return false;
  for (size_t at = len >= kHeaderBytes ? len - kHeaderBytes + 1 : 0; at-- > 0;) {
    if (tail[at] != 'O') continue;
    const std::optional<Page> page = parse_page(tail.data() + at, len - at);
    if (!page) continue;
    if ((page->flags & kFlagBegin) != 0) return false;
    if (page->serial == serial && page->granule >= 0) {
      span.last_granule = page->granule;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<OggStreamSpan> ogg_stream_span(const ReadAt& read_at, int64_t size, uint32_t stream,
                                             uint32_t header_packets) {
  if (size <= 0) return std::nullopt;
  OggStreamSpan span;
  uint32_t serial = 0;
  if (!read_first(read_at, size, stream, header_packets, span, serial)) return std::nullopt;
  if (!read_last(read_at, size, serial, span)) return std::nullopt;
  if (span.last_granule < span.first_granule) return std::nullopt;
  return span;
}

}  // namespace vq
