// URL handling without a network: the packs base URL from the environment, the removal of credentials
// from texts, and a response driven through the download's head and body handling as the HTTP client
// would drive it: lines, body pieces and clock ticks taken from the input.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/net/download.h"
#include "engine/net/http_transfer.h"
#include "engine/util/text.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Progress {
  std::uint64_t last = 0;
  std::uint64_t calls = 0;
  static void record(void* self, std::uint64_t received, std::uint64_t) {
    auto* p = static_cast<Progress*>(self);
    FUZZ_CHECK(received > p->last);
    p->last = received;
    ++p->calls;
  }
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The variable lives in a buffer of this target's own: glibc's setenv keeps every value it was ever
// given, which over a long run grew past the fuzzer's memory limit. False for a text too long for it.
bool set_packs_url(const std::string& value) {
  static constexpr char kName[] = "VELQUOR_PACKS_URL=";
  static char entry[sizeof kName + 65536];
  static const bool put = [] {
    std::memcpy(entry, kName, sizeof kName);
    return putenv(entry) == 0;
  }();
  FUZZ_CHECK(put);
  if (value.size() >= sizeof entry - (sizeof kName - 1)) return false;
  std::memcpy(entry + sizeof kName - 1, value.c_str(), value.size() + 1);
  return true;
}

void check_urls(const std::string& text) {
  const std::string redacted = vq::redact_url_credentials(text);
  FUZZ_CHECK(redacted.size() <= text.size());
  FUZZ_CHECK(vq::redact_url_credentials(redacted) == redacted);
  if (text.find('\0') == std::string::npos && set_packs_url(text)) {
    const std::string base = vq::packs_url();
    FUZZ_CHECK(!base.empty() && base.back() == '/');
    if (vq::is_valid_utf8(text)) FUZZ_CHECK(base == text || base == text + "/");
  }
}

// Input: a byte of limits, a byte of piece size, then header lines up to an empty "\0\0" marker, then
// the body, fed in pieces with the clock moving by the piece's first byte in milliseconds.
void check_transfer(std::string_view in) {
  if (in.size() < 2) return;
  const auto how = static_cast<uint8_t>(in[0]);
  const size_t piece_size = static_cast<uint8_t>(in[1]) + 1u;
  in.remove_prefix(2);
  vq::FetchLimits limits;
  limits.max_body_bytes = (how & 1) ? 1000 : 4'294'967'296;
  limits.max_reserve_bytes = 1 << 16;
  limits.head_timeout_ms = 300;
  limits.body_timeout_ms = 2000;
  limits.low_speed_bytes_per_s = (how & 2) ? 1024 : 0;
  limits.low_speed_time_ms = 500;
  const size_t marker = in.find(std::string_view("\0\0", 2));
  std::string_view head = in.substr(0, marker);
  std::string_view body = marker == std::string_view::npos ? std::string_view{} : in.substr(marker + 2);

  using Clock = vq::HttpTransfer::Clock;
  Clock::time_point now{};
  Progress progress;
  vq::HttpTransfer t(limits, now, &progress, &Progress::record);
  bool going = true;
  while (going && !head.empty()) {
    const size_t eol = head.find('\n');
    const std::string_view line = head.substr(0, eol == std::string_view::npos ? head.size() : eol + 1);
    head.remove_prefix(line.size());
    now += std::chrono::milliseconds(line.size());
    going = t.header_line(line, now);
  }
  std::string accepted;
  while (going && !body.empty()) {
    const std::string_view piece = body.substr(0, piece_size);
    body.remove_prefix(piece.size());
    now += std::chrono::milliseconds(static_cast<uint8_t>(piece[0]));
    going = t.tick(now) && t.body_piece({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()}, now);
    if (going) accepted += piece;
  }
  FUZZ_CHECK(t.body().size() <= limits.max_body_bytes);
  FUZZ_CHECK(going == t.abort_reason().empty());
  if (going) FUZZ_CHECK(std::string(t.body().begin(), t.body().end()) == accepted);
  FUZZ_CHECK(progress.last == t.body().size());
  if (t.in_body()) FUZZ_CHECK(t.total() <= limits.max_body_bytes);
  if (!going) {
    const std::string& r = t.abort_reason();
    FUZZ_CHECK(starts_with(r, "no response from the server within ") ||
               starts_with(r, "the body did not arrive within ") ||
               starts_with(r, "the server sent less than ") || starts_with(r, "the server announces ") ||
               starts_with(r, "the body is larger than "));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader.
  const std::string_view rest = vq::fuzz::as_text(data + 1, size - 1);
  if (data[0] & 1)
    check_transfer(rest);
  else
    check_urls(std::string(rest));
  const std::uint64_t n = vq::parse_content_length(rest);
  if (n != 0) FUZZ_CHECK(vq::parse_content_length(std::to_string(n)) == n);
  return 0;
}
