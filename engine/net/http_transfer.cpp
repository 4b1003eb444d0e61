/*
 * Header lines are parsed until the blank line of a final head. start_body then checks the
 * announced length against the cap, starts the body clocks and reserves memory, and body_piece
 * appends the bytes that follow. header_line, body_piece and tick all judge the time limits
 * against the `now` they are given, so no clock is read here. Once one of them returns false,
 * abort_reason_ holds the first reason recorded. The limits are kept by reference and must outlive
 * the transfer.
 */
#include "engine/net/http_transfer.h"

#include <algorithm>
#include <cstdio>

#include "engine/util/text.h"

namespace vq {
namespace {

constexpr size_t kReadChunk = 65536;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

double seconds(std::uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

std::uint64_t ms_between(HttpTransfer::Clock::time_point from, HttpTransfer::Clock::time_point to) {
  // Without this, a `now` earlier than the start would give a negative difference, which becomes a
  // huge unsigned number and trips every limit.
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

// Also reads the three status digits for header_line. One bad character voids the whole value: "
// 1024\r\n" gives 1024, but "12, 12" gives 0, the same as no length at all.
std::uint64_t parse_content_length(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With n =
    // 1844674407370955161 a final digit 5 still fits (exactly UINT64_MAX), while a 6 lowers the
    // bound to ...160 and gives 0.
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

HttpTransfer::HttpTransfer(const FetchLimits& limits, Clock::time_point start, void* context,
                           DownloadProgress progress)
    : limits_(limits), context_(context), progress_(progress), start_(start) {}

bool HttpTransfer::stop(std::string reason) {
  // The first reason wins, so a later failure cannot hide the cause. The constant false lets
  // callers write `return stop(...)`.
  if (abort_reason_.empty()) abort_reason_ = std::move(reason);
  return false;
}

bool HttpTransfer::start_body(Clock::time_point now) {
  // Both the final blank line and every body piece come through here; only the first success sets
  // the clocks.
  if (in_body_) return true;
  // An encoded body's length says nothing of the decoded bytes: the cap applies to those as they come.
  if (encoded_) total_ = 0;
  if (total_ > limits_.max_body_bytes) {
    over_limit_ = true;
    char text[128];
    std::snprintf(text, sizeof text, "the server announces %llu bytes, more than the limit of %llu",
                  static_cast<unsigned long long>(total_),
                  static_cast<unsigned long long>(limits_.max_body_bytes));
    return stop(text);
  }
  in_body_ = true;
  body_start_ = now;
  window_start_ = now;
  window_bytes_ = 0;
  // The announced length is only a hint, so the reserve is capped too. With no length (0) nothing
  // is reserved and the vector grows as pieces arrive.
  body_.reserve(static_cast<size_t>(std::min({total_, limits_.max_body_bytes, limits_.max_reserve_bytes})));
  return true;
}

bool HttpTransfer::timed_out(Clock::time_point now) {
  char text[128];
  if (!in_body_) {
    // Timed from the start of the request: redirects and interim responses do not restart this
    // clock.
    if (ms_between(start_, now) <= limits_.head_timeout_ms) return false;
    std::snprintf(text, sizeof text, "no response from the server within %.1f s",
                  seconds(limits_.head_timeout_ms));
    stop(text);
    return true;
  }
  // A deadline for the whole body, which arriving data does not extend.
  if (ms_between(body_start_, now) > limits_.body_timeout_ms) {
    std::snprintf(text, sizeof text, "the body did not arrive within %.1f s",
                  seconds(limits_.body_timeout_ms));
    stop(text);
    return true;
  }
  // The rate is judged over whole windows, so that one quiet moment between bursts is no stall.
  if (limits_.low_speed_time_ms == 0 || ms_between(window_start_, now) < limits_.low_speed_time_ms)
    return false;
  // Only the bytes gained since the window opened count. At 1000 bytes a second over 10000 ms, a
  // window needs 10000 bytes to pass.
  const std::uint64_t got = body_.size() - window_bytes_;
  const double wanted =
      static_cast<double>(limits_.low_speed_bytes_per_s) * seconds(limits_.low_speed_time_ms);
  if (static_cast<double>(got) < wanted) {
    std::snprintf(text, sizeof text, "the server sent less than %llu bytes a second for %.1f s",
                  static_cast<unsigned long long>(limits_.low_speed_bytes_per_s),
                  seconds(limits_.low_speed_time_ms));
    stop(text);
    return true;
  }
  window_start_ = now;
  window_bytes_ = body_.size();
  return false;
}

bool HttpTransfer::header_line(std::string_view line, Clock::time_point now) {
  if (timed_out(now)) return false;
  // Lines after the final head are trailers: they change neither the status nor the announced length.
  if (in_body_) return true;
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or an interim 1xx) starts with its own headers.
    total_ = 0;
    status_ = 0;
    encoded_ = false;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos)
      status_ = static_cast<long>(parse_content_length(line.substr(space + 1, 3)));
  } else if (line == "\r\n" || line == "\n") {
    // The blank line of an interim, redirect or error head leaves the head clock running. If such
    // a response does carry a body, its first piece calls start_body instead.
    const bool interim = status_ >= 100 && status_ < 200;
    if (!interim && !is_redirect(status_) && status_ < 400) return start_body(now);
  } else if (equals_ignoring_ascii_case(line.substr(0, 15), "content-length:")) {
    total_ = parse_content_length(line.substr(15));
  } else if (equals_ignoring_ascii_case(line.substr(0, 17), "content-encoding:")) {
    const std::string_view coding = trim_white_space(line.substr(17));
    encoded_ = !coding.empty() && !equals_ignoring_ascii_case(coding, "identity");
  }
  return true;
}

bool HttpTransfer::body_piece(std::span<const std::uint8_t> piece, Clock::time_point now) {
  // start_body comes before timed_out so that a first piece is judged by the body's clocks, not
  // the head's.
  if (stopped() || !start_body(now) || timed_out(now)) return false;
  const size_t n = piece.size();
  // Compares with the room left, and the min keeps that subtraction from wrapping. With a cap of
  // 100 and 90 bytes held, a piece of 11 is refused whole and none of it is stored.
  if (n > limits_.max_body_bytes - std::min<std::uint64_t>(body_.size(), limits_.max_body_bytes)) {
    char text[96];
    over_limit_ = true;
    std::snprintf(text, sizeof text, "the body is larger than %llu bytes",
                  static_cast<unsigned long long>(limits_.max_body_bytes));
    return stop(text);
  }
  // Report at most every 64 KiB, as the reads of the client may be larger after decoding.
  for (size_t done = 0; done < n;) {
    // A piece of 150000 bytes is stored as 65536, 65536 and 18928, with a progress report after
    // each.
    const size_t part = std::min(kReadChunk, n - done);
    body_.insert(body_.end(), piece.begin() + static_cast<std::ptrdiff_t>(done),
                 piece.begin() + static_cast<std::ptrdiff_t>(done + part));
    done += part;
    if (progress_) progress_(context_, body_.size(), total_);
  }
  return true;
}

bool HttpTransfer::stopped() {
  // stop returns false, so `!stop(...)` records the reason and makes the whole condition true.
  // Relaxed order is enough because only the flag itself is read.
  return limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed) && !stop("cancelled");
}

bool HttpTransfer::tick(Clock::time_point now) { return !stopped() && !timed_out(now); }

}  // namespace vq
