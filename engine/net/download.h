// Fetching files of the maker's static file server (the kit pack index, the packs, the splitter model)
// into memory. "file://" URLs read a local file instead, so the whole library can come from a folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/result.h"

namespace vq {

// Called on the downloading thread after every non-empty read: (context, bytes so far, total), total
// being the response's Content-Length, or 0 when it gives none or the body is encoded (received counts
// the decoded bytes). It guards whatever it shares itself.
using DownloadProgress = void (*)(void* context, std::uint64_t received, std::uint64_t total);

// The limits of one download. fetch_url uses the defaults; tests shorten them.
struct FetchLimits {
  std::uint64_t connect_timeout_ms = 10'000;
  std::uint64_t head_timeout_ms = 30'000;         // the final response's head, counted from the request
  std::uint64_t body_timeout_ms = 600'000;        // the whole body, counted from the response head
  std::uint64_t low_speed_bytes_per_s = 1024;     // a body slower than this over a whole window stops
  std::uint64_t low_speed_time_ms = 30'000;       // the window; 0 switches the test off
  std::uint64_t max_body_bytes = 4'294'967'296;   // 4 GiB; one byte more fails the download
  std::uint64_t max_reserve_bytes = 64ull << 20;  // reserved up front whatever Content-Length says
  // Set by another thread to give the download up: it ends within a tick of the client (about a
  // second, however slow the server) with "cancelled".
  const std::atomic<bool>* stop = nullptr;
};

// Any thread; allocates; reads the environment at every call. VELQUOR_PACKS_URL when set and valid UTF-8
// (even empty), else the built-in base; always ends in "/".
std::string packs_url();

// What a download learnt of the response beyond its body, for callers that word their own sentences.
struct FetchHead {
  bool over_limit = false;  // the body outgrew max_body_bytes, as announced, as found or as it arrived
  // Its whole length when that is known (an unencoded body's Content-Length, a file's size); else 0.
  std::uint64_t length = 0;
};

// Background threads only: blocks for the whole transfer; allocates; writes nothing to disk. The whole
// body, or one of "not a URL: {}", "cannot read {}: {}", "download failed ({}): {}",
// "download interrupted: {}". The head must arrive within 30 s, the body within 600 s of it and at 1 KB/s
// or more over every 30 s; the Content-Length of an unencoded body above the cap fails at the head (an
// encoded body is capped as it is decoded, and its progress reports give total 0). Redirects go to http and
// https only (at most 10); a status of 400 or above fails; the proxy comes from ALL_PROXY, HTTPS_PROXY,
// HTTP_PROXY (either case) and NO_PROXY/no_proxy. `progress` may be null.
Result<std::vector<std::uint8_t>> fetch_url(std::string_view url, void* context, DownloadProgress progress);
Result<std::vector<std::uint8_t>> fetch_url(std::string_view url, void* context, DownloadProgress progress,
                                            const FetchLimits& limits, FetchHead* head = nullptr);

// Any thread; allocates. The text with the "user:password@" part of every URL in it removed, so that
// error texts never show credentials.
std::string redact_url_credentials(std::string_view text);

}  // namespace vq
