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

#include "engine/util/text.h"

namespace vq {
namespace {

constexpr std::string_view kBuiltinPacksUrl = "https://velquor.org/packs/";
constexpr size_t kReadChunk = 65536;

using Clock = std::chrono::steady_clock;

void init_curl_once() {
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
  if (const char* upper = env("NO_PROXY")) return upper;
  if (const char* lower = env("no_proxy")) return lower;
  return {};
}

// An unsigned decimal with an optional leading "+", fitting in 64 bits; anything else is no length.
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
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(text[i])) != lower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

struct Transfer {
  const FetchLimits* limits = nullptr;
  void* context = nullptr;
  DownloadProgress progress = nullptr;
  std::vector<std::uint8_t> body;
  std::uint64_t total = 0;
  long status = 0;
  bool in_body = false;  // the head of the final response has arrived
  Clock::time_point body_start{};
  std::string abort_reason;  // set when this code, not the client, stops the transfer

  bool body_timed_out() {
    if (!in_body) return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - body_start);
    if (static_cast<std::uint64_t>(elapsed.count()) <= limits->body_timeout_ms) return false;
    char text[96];
    std::snprintf(text, sizeof text, "the body did not arrive within %.1f s",
                  static_cast<double>(limits->body_timeout_ms) / 1000.0);
    abort_reason = text;
    return true;
  }

  void start_body() {
    if (in_body) return;
    in_body = true;
    body_start = Clock::now();
    body.reserve(static_cast<size_t>(std::min({total, limits->max_body_bytes, limits->max_reserve_bytes})));
  }
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or an interim 1xx) starts with its own headers.
    t->total = 0;
    t->status = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      t->status = static_cast<long>(parse_content_length(line.substr(space + 1, 3)));
    }
  } else if (line == "\r\n" || line == "\n") {
    const bool interim = t->status >= 100 && t->status < 200;
    if (!interim && !is_redirect(t->status) && t->status < 400) t->start_body();
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    t->total = parse_content_length(line.substr(15));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->start_body();
  if (t->body_timed_out()) return 0;
  if (n > t->limits->max_body_bytes - std::min<std::uint64_t>(t->body.size(), t->limits->max_body_bytes)) {
    char text[96];
    std::snprintf(text, sizeof text, "the body is larger than %llu bytes",
                  static_cast<unsigned long long>(t->limits->max_body_bytes));
    t->abort_reason = text;
    return 0;
  }
  // Report at most every 64 KiB, as the reads of the client may be larger after decoding.
  for (size_t done = 0; done < n;) {
    const size_t piece = std::min(kReadChunk, n - done);
    t->body.insert(t->body.end(), data + done, data + done + piece);
    done += piece;
    if (t->progress) t->progress(t->context, t->body.size(), t->total);
  }
  return n;
}

int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->body_timed_out() ? 1 : 0;
}

Result<std::vector<std::uint8_t>> read_local(const std::string& path, void* context,
                                             DownloadProgress progress, const FetchLimits& limits) {
  const auto failure = [&](int err) { return fail("cannot read " + path + ": " + std::strerror(err)); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // One read's room beyond the size, so that the read that finds the end does not regrow the buffer.
    bytes.reserve(static_cast<size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limits.max_body_bytes) + kReadChunk));
  }
  for (;;) {
    const size_t had = bytes.size();
    bytes.resize(had + kReadChunk);
    const ssize_t got = ::read(fd, bytes.data() + had, kReadChunk);
    const int err = errno;
    bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (err == EINTR) continue;
      ::close(fd);
      return failure(err);
    }
    if (got == 0) break;
    if (bytes.size() > limits.max_body_bytes) {
      ::close(fd);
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
                                            const FetchLimits& limits) {
  if (url.substr(0, 7) == "file://") return read_local(std::string(url.substr(7)), context, progress, limits);
  const bool web = url.substr(0, 8) == "https://" || url.substr(0, 7) == "http://";
  if (!web) return fail("not a URL: " + redact_url_credentials(url));

  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  const std::string shown_url = redact_url_credentials(url);
  if (!curl) return fail("download failed (" + shown_url + "): the HTTP client could not start");

  Transfer t;
  t.limits = &limits;
  t.context = context;
  t.progress = progress;
  char error_text[CURL_ERROR_SIZE] = {0};
  const std::string url_text(url);
  const std::string proxy = proxy_from_environment();
  const std::string no_proxy = no_proxy_from_environment();

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout_ms));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "velquor/1.3.0");
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReadChunk));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty proxy text switches the client's own environment lookup off, so only the order above counts.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) return std::move(t.body);

  std::string reason = !t.abort_reason.empty() ? t.abort_reason
                       : error_text[0] != '\0' ? std::string(error_text)
                                               : std::string(curl_easy_strerror(rc));
  reason = redact_url_credentials(reason);
  if (t.in_body && rc != CURLE_HTTP_RETURNED_ERROR) return fail("download interrupted: " + reason);
  return fail("download failed (" + shown_url + "): " + reason);
}

}  // namespace vq
