// Downloads into memory over libcurl, with local file:// reads for a library kept in a folder.
#include "engine/net/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/net/http_transfer.h"
#include "engine/util/text.h"

namespace vq {
namespace {

constexpr std::string_view kBuiltinPacksUrl = "https://velquor.org/packs/";
constexpr size_t kReadChunk = 65536;

using Clock = std::chrono::steady_clock;

void init_curl_once() {
  // Downloads may start on several threads at once; call_once makes the latecomers wait until the
  // initialisation is complete.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* env(const char* name) { return std::getenv(name); }

// A proxy setting counts when it parses as a URL with a host and a scheme that the client can use; a
// bare "host:port" is taken as an http proxy.
bool is_usable_proxy(const char* value) {
  if (value == nullptr || *value == '\0') return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return false;
  // The default scheme lets a bare "myproxy:3128" parse, and the second flag admits schemes the
  // URL parser would otherwise refuse, leaving the decision to the list below. The parsed form is
  // only a test; the original text is what the client receives.
  if (curl_url_set(u.get(), CURLUPART_URL, value, CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && *host != '\0';
  if (ok) {
    const std::string_view s = scheme;
    ok = s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" || s == "socks5h";
  }
  // libcurl allocated both strings, so they are released on success and failure alike; curl_free
  // accepts the null left by a failed lookup.
  curl_free(scheme);
  curl_free(host);
  return ok;
}

// One proxy for both schemes: the first usable of the usual variables, upper case before lower case.
std::string proxy_from_environment() {
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const char* value = env(name);
    if (is_usable_proxy(value)) return value;
  }
  return {};
}

std::string no_proxy_from_environment() {
  // Here being set is enough: an empty NO_PROXY still hides no_proxy.
  if (const char* upper = env("NO_PROXY")) return upper;
  if (const char* lower = env("no_proxy")) return lower;
  return {};
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  // Returning a count other than n tells libcurl to abort the transfer.
  return static_cast<HttpTransfer*>(user)->header_line(std::string_view(data, n), Clock::now()) ? n : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  // The bytes belong to libcurl and are valid only during this call.
  const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(data), n);
  return static_cast<HttpTransfer*>(user)->body_piece(piece, Clock::now()) ? n : 0;
}

int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The convention is the reverse of the two callbacks above: 0 continues, anything else aborts.
  // libcurl also calls this while no data arrives, so time limits and the stop flag work against a
  // silent server.
  return static_cast<HttpTransfer*>(user)->tick(Clock::now()) ? 0 : 1;
}

Result<std::vector<std::uint8_t>> read_local(const std::string& path, void* context,
                                             DownloadProgress progress, const FetchLimits& limits,
                                             FetchHead* head) {
  const auto failure = [&](int err) { return fail("cannot read " + path + ": " + std::strerror(err)); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The size is only a hint for the reservation; the loop reads until the end whatever fstat said.
  // If fstat fails, st stays zeroed.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // One read's room beyond the size, so that the read that finds the end does not regrow the buffer.
    bytes.reserve(static_cast<size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limits.max_body_bytes) + kReadChunk));
  }
  for (;;) {
    const size_t had = bytes.size();
    bytes.resize(had + kReadChunk);
    const ssize_t got = ::read(fd, bytes.data() + had, kReadChunk);
    // Saved at once, because later calls may overwrite errno.
    const int err = errno;
    // Cuts the buffer back to what was read: had 65536 and got 100 leaves 65636 bytes. An error
    // counts as 0, which drops the whole chunk before a retry.
    bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (err == EINTR) continue;
      ::close(fd);
      return failure(err);
    }
    if (got == 0) break;
    // Relaxed order is enough, as the flag announces no other data.
    if (limits.stop != nullptr && limits.stop->load(std::memory_order_relaxed)) {
      ::close(fd);
      return fail("cannot read " + path + ": cancelled");
    }
    // A file of exactly the limit passes. The check follows each read, so the buffer can exceed
    // the limit by at most one chunk.
    if (bytes.size() > limits.max_body_bytes) {
      ::close(fd);
      // The length is reported only if fstat's size itself exceeds the limit; a file that grew
      // while being read gives 0.
      const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
      if (head) *head = {true, size > limits.max_body_bytes ? size : 0};
      return fail("cannot read " + path + ": the file is larger than " +
                  std::to_string(limits.max_body_bytes) + " bytes");
    }
  }
  ::close(fd);
  if (progress) progress(context, bytes.size(), bytes.size());
  return bytes;
}

}  // namespace

std::string packs_url() {
  const char* value = env("VELQUOR_PACKS_URL");
  std::string base =
      (value != nullptr && is_valid_utf8(value)) ? std::string(value) : std::string(kBuiltinPacksUrl);
  // The empty test protects back(), and a set but empty variable yields "/".
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

std::string redact_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    const size_t authority = sep + 3;
    size_t end = authority;
    while (end < text.size() &&
           std::string_view("/?#\\ \t\r\n\"'<>").find(text[end]) == std::string_view::npos)
      ++end;
    const size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text.substr(i, authority - i));
    i = at == std::string_view::npos ? authority : authority + at + 1;
  }
  out.append(text.substr(i));
  return out;
}

Result<std::vector<std::uint8_t>> fetch_url(std::string_view url, void* context, DownloadProgress progress) {
  return fetch_url(url, context, progress, FetchLimits{});
}

Result<std::vector<std::uint8_t>> fetch_url(std::string_view url, void* context, DownloadProgress progress,
                                            const FetchLimits& limits, FetchHead* head) {
  if (url.substr(0, 7) == "file://")
    return read_local(std::string(url.substr(7)), context, progress, limits, head);
  const bool web = url.substr(0, 8) == "https://" || url.substr(0, 7) == "http://";
  if (!web) return fail("not a URL: " + redact_url_credentials(url));

  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  const std::string shown_url = redact_url_credentials(url);
  if (!curl) return fail("download failed (" + shown_url + "): the HTTP client could not start");

  HttpTransfer t(limits, Clock::now(), context, progress);
  char error_text[CURL_ERROR_SIZE] = {0};
  // A string_view need not end in a null byte, which libcurl's C strings require.
  const std::string url_text(url);
  const std::string proxy = proxy_from_environment();
  const std::string no_proxy = no_proxy_from_environment();

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  // Keeps libcurl from using signals for timeouts, which would affect the whole process and its
  // other threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Without this, the page sent with a 404 would be returned as a successful body.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // curl_easy_setopt is variadic and reads a long here, hence the cast and the L suffixes.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "velquor/1.3.0");
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReadChunk));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // Checks that the certificate names this host; the line above checks only that its chain is
  // trusted.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty proxy text switches the client's own environment lookup off, so only the order above counts.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  // A proxy tunnel's own "200 Connection established" is not the response.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default, and on_tick would never run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  // Once the body has begun, the length is given as 0; a refusal at the head passes on the
  // announced total.
  if (head && t.over_limit()) *head = {true, t.in_body() ? 0 : t.total()};
  if (rc == CURLE_OK) return std::move(t.body());

  // The transfer's own reason comes first, because libcurl knows only that a callback aborted. Its
  // detailed message is next, then the general text for the code.
  std::string reason = !t.abort_reason().empty() ? t.abort_reason()
                       : error_text[0] != '\0'   ? std::string(error_text)
                                                 : std::string(curl_easy_strerror(rc));
  reason = redact_url_credentials(reason);
  // An error status counts as a failed download even if a body had started; "interrupted" is for
  // transfers that broke off midway.
  if (t.in_body() && rc != CURLE_HTTP_RETURNED_ERROR) return fail("download interrupted: " + reason);
  return fail("download failed (" + shown_url + "): " + reason);
}

}  // namespace vq
