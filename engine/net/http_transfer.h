// The bookkeeping of one HTTP download between the client's callbacks and fetch_url: the response heads,
// the body and its caps, and the time limits. The client drives it with the wall clock; tests and the fuzz
// target drive it with lines, pieces and times of their own, without a network.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/download.h"

namespace vq {

class HttpTransfer {
 public:
  using Clock = std::chrono::steady_clock;

  // `start` is the moment the request begins, from which the head is timed.
  HttpTransfer(const FetchLimits& limits, Clock::time_point start, void* context, DownloadProgress progress);

  // One header line as the client hands it over, its line end included. False stops the transfer, and
  // abort_reason says why.
  bool header_line(std::string_view line, Clock::time_point now);
  // One piece of the (decoded) body. False stops the transfer.
  bool body_piece(std::span<const std::uint8_t> piece, Clock::time_point now);
  // Called between reads and while the client waits. False stops the transfer.
  bool tick(Clock::time_point now);

  // The head of the final response has arrived: failures from here on interrupt the body.
  bool in_body() const { return in_body_; }
  long status() const { return status_; }
  // The announced length of the body as it arrives: 0 when none is given or the body is encoded (the
  // length is then that of the encoded bytes, not of the decoded ones counted here).
  std::uint64_t total() const { return total_; }
  // The body outgrew the cap, as announced or as it arrived.
  bool over_limit() const { return over_limit_; }
  std::vector<std::uint8_t>& body() { return body_; }
  // Set when this code, not the client, stopped the transfer.
  const std::string& abort_reason() const { return abort_reason_; }

 private:
  bool stop(std::string reason);
  // The caller has asked to give the download up (FetchLimits::stop); says so as the reason.
  bool stopped();
  bool start_body(Clock::time_point now);
  bool timed_out(Clock::time_point now);

  const FetchLimits& limits_;
  void* context_;
  DownloadProgress progress_;
  Clock::time_point start_;
  std::vector<std::uint8_t> body_;
  std::uint64_t total_ = 0;
  long status_ = 0;
  bool encoded_ = false;
  bool in_body_ = false;
  bool over_limit_ = false;
  Clock::time_point body_start_{};
  Clock::time_point window_start_{};  // the low-speed window under way
  std::uint64_t window_bytes_ = 0;    // body bytes at its start
  std::string abort_reason_;
};

// An unsigned decimal with an optional leading "+", fitting in 64 bits; anything else is 0.
std::uint64_t parse_content_length(std::string_view text);

}  // namespace vq
