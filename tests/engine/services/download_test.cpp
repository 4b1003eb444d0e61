// Downloads against a loopback HTTP server started by the tests, and "file://" reads.
#include "engine/net/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/net/http_transfer.h"
#include "tests/engine/services/loopback_server.h"
#include "tests/engine/services/test_env.h"
#include "tests/support/deflate.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testing::HttpConnection;
using testing::HttpRequest;
using testing::LoopbackServer;
using ::testing::Not;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempDir;

std::string pattern_body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

std::string gzip(const std::string& text) { return test::deflated(text, Z_BEST_COMPRESSION, 31); }

const std::string kFile = pattern_body(200'000);  // several 64 KiB reads
const std::string kText = std::string(5000, 'a') + " compressible text " + std::string(5000, 'b');

// The routes of the test server. Targets may come in absolute form when the server acts as a proxy.
void serve_routes(const HttpRequest& req, HttpConnection& c) {
  std::string path = req.target;
  if (path.rfind("http://", 0) == 0) path = path.substr(path.find('/', 7));
  if (path == "/file.bin") {
    c.respond(200, "OK", kFile);
  } else if (path == "/redirect") {
    c.respond(302, "Found", "moved", "Location: /file.bin\r\n");
  } else if (path == "/redirect-ftp") {
    c.respond(302, "Found", "", "Location: ftp://127.0.0.1/file.bin\r\n");
  } else if (path == "/redirect-file") {
    c.respond(302, "Found", "", "Location: file:///etc/hostname\r\n");
  } else if (path == "/loop") {
    c.respond(302, "Found", "", "Location: /loop\r\n");
  } else if (path == "/gzip") {
    c.respond(200, "OK", gzip(kText), "Content-Encoding: gzip\r\n");
  } else if (path == "/bad-gzip") {
    c.respond(200, "OK", "this is not gzip at all, not even close", "Content-Encoding: gzip\r\n");
  } else if (path == "/no-length") {
    c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    c.send(kFile);
  } else if (path == "/plus-length") {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: +5\r\nConnection: close\r\n\r\nhello");
  } else if (path == "/slow") {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 100 && !c.stopping(); ++i) {
      if (!c.send("x")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } else if (path == "/huge-length") {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\nConnection: close\r\n\r\n");
    c.send(std::string(1000, 'z'));
  } else if (path == "/exact") {
    c.respond(200, "OK", std::string(1000, 'e'));
  } else if (path == "/over") {
    c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");  // no length to refuse at the head
    c.send(std::string(1001, 'o'));
  } else if (path == "/over-length") {
    c.respond(200, "OK", std::string(1001, 'o'));
  } else if (path == "/lying-length") {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000000000\r\nConnection: close\r\n\r\n");
    c.send(std::string(1000, 'z'));
  } else if (path == "/silent") {
    // Accepts the request and never answers, as a stuck proxy does.
    for (int i = 0; i < 500 && !c.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else if (path == "/trickle") {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 200 && !c.stopping(); ++i) {
      if (!c.send("x")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  } else if (path == "/bursts") {
    // 2000 bytes every 100 ms: well above 1 KB/s, with quiet moments between.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 16000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 8 && !c.stopping(); ++i) {
      if (!c.send(std::string(2000, 'b'))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } else {
    c.respond(404, "Not Found", "no such file");
  }
}

struct ProgressLog {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  static void record(void* self, std::uint64_t received, std::uint64_t total) {
    static_cast<ProgressLog*>(self)->calls.emplace_back(received, total);
  }
};

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Clears every proxy variable for one test, so that the machine's settings never leak in.
struct NoProxyEnv {
  ScopedEnv a{"ALL_PROXY", std::nullopt}, b{"all_proxy", std::nullopt}, c{"HTTPS_PROXY", std::nullopt},
      d{"https_proxy", std::nullopt}, e{"HTTP_PROXY", std::nullopt}, f{"http_proxy", std::nullopt},
      g{"NO_PROXY", std::nullopt}, h{"no_proxy", std::nullopt};
};

class DownloadTest : public ::testing::Test {
 protected:
  NoProxyEnv no_proxy_;
  LoopbackServer server_{serve_routes};
  void SetUp() override { ASSERT_TRUE(server_.running()); }
};

TEST_F(DownloadTest, ServesTheWholeBodyWithProgressInReadsOfAtMost64KiB) {
  ProgressLog log;
  auto got = fetch_url(server_.url("/file.bin"), &log, &ProgressLog::record);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(as_text(*got), kFile);
  ASSERT_GE(log.calls.size(), 4u);
  std::uint64_t before = 0;
  for (const auto& [received, total] : log.calls) {
    EXPECT_EQ(total, kFile.size());
    EXPECT_GT(received, before);
    EXPECT_LE(received - before, 65536u);
    before = received;
  }
  EXPECT_EQ(log.calls.back().first, kFile.size());
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_THAT(reqs[0].headers.at("accept-encoding"), HasSubstr("gzip"));
  EXPECT_EQ(reqs[0].headers.at("accept"), "*/*");
}

TEST_F(DownloadTest, FollowsRedirectsOnlyToWebSchemes) {
  auto got = fetch_url(server_.url("/redirect"), nullptr, nullptr);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(as_text(*got), kFile);  // the redirect's own body is not part of it

  for (const char* route : {"/redirect-ftp", "/redirect-file"}) {
    const std::string url = server_.url(route);
    auto refused = fetch_url(url, nullptr, nullptr);
    ASSERT_FALSE(refused.ok()) << route;
    EXPECT_THAT(refused.error(), StartsWith("download failed (" + url + "): ")) << route;
  }
}

TEST_F(DownloadTest, MoreThanTenRedirectsFail) {
  const std::string url = server_.url("/loop");
  auto got = fetch_url(url, nullptr, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), StartsWith("download failed (" + url + "): "));
  EXPECT_EQ(server_.requests().size(), 11u);  // the first request and ten redirects
}

TEST_F(DownloadTest, StatusOf400OrAboveFailsNamingUrlAndStatus) {
  const std::string url = server_.url("/missing");
  ProgressLog log;
  auto got = fetch_url(url, &log, &ProgressLog::record);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), AllOf(StartsWith("download failed (" + url + "): "), HasSubstr("404")));
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(DownloadTest, GzipBodiesAreDecoded) {
  auto got = fetch_url(server_.url("/gzip"), nullptr, nullptr);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(as_text(*got), kText);

  auto broken = fetch_url(server_.url("/bad-gzip"), nullptr, nullptr);
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("download interrupted: "));
}

TEST_F(DownloadTest, TotalIsZeroWithoutUsableContentLength) {
  ProgressLog log;
  auto got = fetch_url(server_.url("/no-length"), &log, &ProgressLog::record);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(as_text(*got), kFile);
  ASSERT_FALSE(log.calls.empty());
  for (const auto& call : log.calls) EXPECT_EQ(call.second, 0u);
  EXPECT_EQ(log.calls.back().first, kFile.size());

  ProgressLog plus;
  auto five = fetch_url(server_.url("/plus-length"), &plus, &ProgressLog::record);
  ASSERT_TRUE(five.ok()) << five.error();
  ASSERT_EQ(plus.calls.size(), 1u);
  EXPECT_EQ(plus.calls[0], std::make_pair(std::uint64_t{5}, std::uint64_t{5}));
}

TEST_F(DownloadTest, SlowBodyHitsTheBodyTimeout) {
  FetchLimits limits;
  limits.body_timeout_ms = 300;
  auto got = fetch_url(server_.url("/slow"), nullptr, nullptr, limits);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(),
              AllOf(StartsWith("download interrupted: "), HasSubstr("did not arrive within 0.3 s")));
}

TEST_F(DownloadTest, BodyLimitAcceptsExactlyTheLimit) {
  FetchLimits limits;
  limits.max_body_bytes = 1000;
  auto exact = fetch_url(server_.url("/exact"), nullptr, nullptr, limits);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact->size(), 1000u);

  auto over = fetch_url(server_.url("/over"), nullptr, nullptr, limits);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "download interrupted: the body is larger than 1000 bytes");

  const std::string url = server_.url("/over-length");
  ProgressLog log;
  auto announced = fetch_url(url, &log, &ProgressLog::record, limits);
  ASSERT_FALSE(announced.ok());
  EXPECT_EQ(announced.error(),
            "download failed (" + url + "): the server announces 1001 bytes, more than the limit of 1000");
  EXPECT_TRUE(log.calls.empty());
}

// The defaults: a length of 10^13 is refused at the head, before any of the body is read.
TEST_F(DownloadTest, ContentLengthAboveTheCapIsRefusedAtTheHead) {
  const std::string url = server_.url("/lying-length");
  ProgressLog log;
  auto got = fetch_url(url, &log, &ProgressLog::record);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "download failed (" + url +
                "): the server announces 10000000000000 bytes, more than the limit of 4294967296");
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(DownloadTest, SilentServerHitsTheHeadTimeout) {
  FetchLimits limits;
  limits.head_timeout_ms = 300;
  const std::string url = server_.url("/silent");
  const auto started = std::chrono::steady_clock::now();
  auto got = fetch_url(url, nullptr, nullptr, limits);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "download failed (" + url + "): no response from the server within 0.3 s");
  EXPECT_LT(took, std::chrono::seconds(4));  // the server itself stays silent for 5 s
}

// A caller giving up (a cancelled split) is heard while the server is silent and while it drips, long
// before any time limit.
TEST_F(DownloadTest, AStopFromAnotherThreadEndsTheDownloadAtOnce) {
  struct Case {
    const char* path;
    const char* error;
  };
  for (const Case& c : {Case{"/silent", "download failed ({}): cancelled"},
                        Case{"/slow", "download interrupted: cancelled"}}) {
    std::atomic<bool> stop{false};
    FetchLimits limits;
    limits.stop = &stop;
    const std::string url = server_.url(c.path);
    const auto started = std::chrono::steady_clock::now();
    std::thread giving_up([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.store(true);
    });
    auto got = fetch_url(url, nullptr, nullptr, limits);
    giving_up.join();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(got.ok()) << c.path;
    std::string expected = c.error;
    if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, url);
    EXPECT_EQ(got.error(), expected);
    EXPECT_LT(took, std::chrono::seconds(3)) << c.path;  // the server goes on for 5 and 10 s
  }
}

TEST_F(DownloadTest, TrickleBelowTheLowSpeedLimitIsInterrupted) {
  FetchLimits limits;
  limits.low_speed_time_ms = 300;  // 1024 bytes a second: 307 bytes a window; the server sends 12
  ProgressLog log;
  auto got = fetch_url(server_.url("/trickle"), &log, &ProgressLog::record, limits);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "download interrupted: the server sent less than 1024 bytes a second for 0.3 s");
  ASSERT_FALSE(log.calls.empty());
  EXPECT_LT(log.calls.back().first, 100u);  // stopped long before the 5 s the trickle lasts

  auto bursts = fetch_url(server_.url("/bursts"), nullptr, nullptr, limits);
  ASSERT_TRUE(bursts.ok()) << bursts.error();
  EXPECT_EQ(bursts->size(), 16000u);
}

TEST_F(DownloadTest, HugeContentLengthDoesNotReserveItUpFront) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  ProgressLog log;
  alloc_counter_reset();
  auto got = [&] {
    ScopedAllocCounting counting;
    return fetch_url(server_.url("/huge-length"), &log, &ProgressLog::record);
  }();
  const uint64_t largest = alloc_counts_now().largest;
  ASSERT_FALSE(got.ok());  // the server sends 1000 of the 2 GiB it announced
  EXPECT_THAT(got.error(), StartsWith("download interrupted: "));
  EXPECT_GT(largest, 0u);  // the counter saw the download's own allocations
  EXPECT_LE(largest, uint64_t{64} << 20);
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.back(), std::make_pair(std::uint64_t{1000}, std::uint64_t{2147483648}));
}

TEST_F(DownloadTest, ConnectionFailureNamesTheUrlWithoutCredentials) {
  const std::string port = std::to_string(testing::closed_port());
  auto got = fetch_url("http://user:secret@127.0.0.1:" + port + "/x", nullptr, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), StartsWith("download failed (http://127.0.0.1:" + port + "/x): "));
  EXPECT_THAT(got.error(), Not(HasSubstr("secret")));
}

TEST_F(DownloadTest, ProxyCredentialsNeverReachTheErrorText) {
  ScopedEnv proxy("ALL_PROXY", "http://puser:ppass@127.0.0.1:" + std::to_string(testing::closed_port()));
  auto got = fetch_url("http://origin.invalid/file.bin", nullptr, nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), StartsWith("download failed (http://origin.invalid/file.bin): "));
  EXPECT_THAT(got.error(), AllOf(Not(HasSubstr("ppass")), Not(HasSubstr("puser"))));
}

// Each proxy variable alone routes the request through the proxy, whatever the URL's scheme is for.
TEST_F(DownloadTest, EveryProxyVariableIsHonoured) {
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    LoopbackServer proxy(serve_routes);
    ScopedEnv set(name, "http://127.0.0.1:" + std::to_string(proxy.port()));
    auto got = fetch_url("http://origin.invalid/file.bin", nullptr, nullptr);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    EXPECT_EQ(as_text(*got), kFile) << name;
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u) << name;
    EXPECT_EQ(reqs[0].target, "http://origin.invalid/file.bin") << name;
  }
}

TEST_F(DownloadTest, FirstUsableProxyWinsInOrder) {
  LoopbackServer first(serve_routes);
  LoopbackServer second(serve_routes);
  ScopedEnv unusable("ALL_PROXY", "http://");  // no host: skipped
  ScopedEnv https("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(first.port()));
  ScopedEnv http("http_proxy", "http://127.0.0.1:" + std::to_string(second.port()));
  auto got = fetch_url("http://origin.invalid/file.bin", nullptr, nullptr);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_TRUE(second.requests().empty());
}

TEST_F(DownloadTest, NoProxyHostsBypassTheProxy) {
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  struct Case {
    const char* upper;
    const char* lower;
    bool direct;
  };
  const Case cases[] = {
      {"example.org,127.0.0.1", nullptr, true},
      {nullptr, "127.0.0.1", true},
      {"example.org", "127.0.0.1", false},  // NO_PROXY set: no_proxy is not read
  };
  for (const Case& c : cases) {
    ScopedEnv proxy("ALL_PROXY", dead_proxy);
    ScopedEnv upper("NO_PROXY", c.upper ? std::optional<std::string>(c.upper) : std::nullopt);
    ScopedEnv lower("no_proxy", c.lower ? std::optional<std::string>(c.lower) : std::nullopt);
    auto got = fetch_url(server_.url("/exact"), nullptr, nullptr);
    EXPECT_EQ(got.ok(), c.direct) << (c.upper ? c.upper : "-") << " / " << (c.lower ? c.lower : "-");
  }
}

// The head handling as the client drives it, without a network.
TEST(HttpTransferTest, HeadsDecideWhereTheBodyStartsAndTrailersChangeNothing) {
  struct Case {
    std::vector<std::string> lines;
    bool in_body;
    std::uint64_t total;
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"}, true, 5},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "content-length: +7\r\n", "\r\n"},
       true,
       7},
      {{"HTTP/1.1 302 Found\r\n", "Content-Length: 9\r\n", "\r\n"}, false, 9},
      {{"HTTP/1.1 404 Not Found\r\n", "\r\n"}, false, 0},
      // A trailer after the body began, as a chunked response may send.
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n", "Content-Length: 10000000000000\r\n",
        "HTTP/1.1 500 Oops\r\n"},
       true,
       5},
  };
  const FetchLimits limits;
  for (const Case& c : cases) {
    const auto now = HttpTransfer::Clock::now();
    HttpTransfer t(limits, now, nullptr, nullptr);
    for (const std::string& line : c.lines) ASSERT_TRUE(t.header_line(line, now)) << line;
    EXPECT_EQ(t.in_body(), c.in_body) << c.lines[0];
    EXPECT_EQ(t.total(), c.total) << c.lines[0];
    EXPECT_TRUE(t.abort_reason().empty());
  }
}

// An encoded body's announced length is that of the encoded bytes: the cap is kept as the decoded bytes
// arrive, and their progress gives no total. The length of a body sent as it is still counts at the head.
TEST(HttpTransferTest, AnEncodedBodyIsCappedAsItIsDecodedNotByItsAnnouncedLength) {
  struct Case {
    std::vector<std::string> lines;
    bool taken;  // the head is taken: the body is read
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 1500\r\n", "Content-Encoding: gzip\r\n", "\r\n"}, true},
      {{"HTTP/1.1 200 OK\r\n", "content-encoding:  GZIP \r\n", "Content-Length: 800\r\n", "\r\n"}, true},
      {{"HTTP/1.1 200 OK\r\n", "Content-Encoding: identity\r\n", "Content-Length: 1500\r\n", "\r\n"}, false},
      // The encoding of a redirect is not that of the response it leads to.
      {{"HTTP/1.1 302 Found\r\n", "Content-Encoding: gzip\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 1500\r\n", "\r\n"},
       false},
  };
  FetchLimits limits;
  limits.max_body_bytes = 1000;
  for (const Case& c : cases) {
    const std::string& what = c.lines[1];
    const auto now = HttpTransfer::Clock::now();
    ProgressLog log;
    HttpTransfer t(limits, now, &log, &ProgressLog::record);
    bool going = true;
    for (const std::string& line : c.lines) going = going && t.header_line(line, now);
    if (!c.taken) {
      EXPECT_FALSE(going) << what;
      EXPECT_EQ(t.abort_reason(), "the server announces 1500 bytes, more than the limit of 1000") << what;
      continue;
    }
    ASSERT_TRUE(going) << what << ": " << t.abort_reason();
    const std::string decoded(1000, 'd');
    const auto piece = [&](size_t from, size_t n) {
      return std::span(reinterpret_cast<const std::uint8_t*>(decoded.data()) + from, n);
    };
    EXPECT_TRUE(t.body_piece(piece(0, 600), now)) << what;
    EXPECT_TRUE(t.body_piece(piece(600, 400), now)) << what;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> reports = {{600, 0}, {1000, 0}};
    EXPECT_EQ(log.calls, reports) << what;
    EXPECT_FALSE(t.body_piece(piece(0, 1), now)) << what;
    EXPECT_EQ(t.abort_reason(), "the body is larger than 1000 bytes") << what;
  }
}

TEST(FileUrlTest, ReadsLocalFilesAndReportsOnce) {
  TempDir dir;
  const auto path = dir.path() / "index.json";
  testing::write_file(path, "{\"packs\":[]}");
  ProgressLog log;
  auto got = fetch_url("file://" + path.string(), &log, &ProgressLog::record);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(as_text(*got), "{\"packs\":[]}");
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], std::make_pair(std::uint64_t{12}, std::uint64_t{12}));
}

TEST(FileUrlTest, UnreadablePathsFailWithTheSystemError) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {(dir.path() / "missing.zip").string(), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
      {(dir.path() / "a%20b").string(), "No such file or directory"},  // no percent-decoding
  };
  testing::write_file(dir.path() / "a b", "x");
  for (const Case& c : cases) {
    auto got = fetch_url("file://" + c.path, nullptr, nullptr);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error(), "cannot read " + c.path + ": " + c.error);
  }
}

TEST(FetchUrlTest, AnythingElseIsNotAUrl) {
  for (const char* text : {"", "http:/", "abc", "FILE:///tmp/x", "HTTP://example.org/",
                           "Https://example.org/", "ftp://example.org/pack.zip", "/tmp/pack.zip"}) {
    auto got = fetch_url(text, nullptr, nullptr);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error(), std::string("not a URL: ") + text);
  }
}

TEST(PacksUrlTest, EnvironmentOverrideAndTrailingSlash) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;  // empty: the built-in base
  };
  const Case cases[] = {
      {"https://mirror.example/packs", "https://mirror.example/packs/"},
      {"https://mirror.example/packs/", "https://mirror.example/packs/"},
      {"file:///srv/library", "file:///srv/library/"},
      {"", "/"},
      {std::nullopt, ""},
      {std::string("https://bad.example/\xff"), ""},
  };
  for (const Case& c : cases) {
    ScopedEnv env("VELQUOR_PACKS_URL", c.value);
    const std::string got = packs_url();
    if (c.expected.empty()) {
      EXPECT_THAT(got, AllOf(StartsWith("https://"), ::testing::EndsWith("/packs/")))
          << c.value.value_or("(unset)");
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(RedactTest, RemovesUserInfoFromEveryUrl) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://u:p@host:8080/x", "http://host:8080/x"},
      {"proxy socks5h://me@10.0.0.1 refused; see https://a:b@c/d?e@f",
       "proxy socks5h://10.0.0.1 refused; see https://c/d?e@f"},
      {"https://host/path@not-userinfo", "https://host/path@not-userinfo"},
      {"no url here: a@b", "no url here: a@b"},
      {"http://p%40ss:w@rd@host/", "http://host/"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_url_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vq
