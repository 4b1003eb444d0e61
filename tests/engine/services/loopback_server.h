// A tiny threaded HTTP/1.1 server on 127.0.0.1 for download tests: one thread per connection, every
// response closes its connection, everything bounded by socket timeouts and a stop flag.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vq::testing {

// Accepts loopback connections, reads one request head from each, records it and passes it to the
// handler given by the test, which answers through an HttpConnection. An acceptor thread starts a
// worker thread for each connection, and the worker parses the head, runs the handler and closes
// the socket. The mutex guards the request log and the worker list, while the atomic stop flag
// ends the accept, read and send loops. The constructor already starts serving, so a test checks
// running() and then builds addresses with url().
struct HttpRequest {
  std::string method;
  std::string target;                          // as sent: "/path", or "http://host/path" through a proxy
  std::map<std::string, std::string> headers;  // names in lower case
};

// What a handler may do with its connection.
class HttpConnection {
 public:
  HttpConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // False once the peer has gone or the server is stopping.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_) return false;
      // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return, where SIGPIPE would by default end the whole test
      // process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Sends a whole response with Content-Length and "Connection: close".
  bool respond(int status, std::string_view reason, std::string_view body,
               const std::string& extra_headers = "") {
    // extra_headers goes in verbatim, so each header in it must end with its own "\r\n".
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers +
                       "Connection: close\r\n\r\n";
    return send(head) && send(body);
  }
  bool stopping() const { return stopping_; }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpConnection&)>;

  // The handler is shared by all workers and may run on several threads at once, so state it
  // captures needs its own locking. If bind or listen fails, no thread starts, running() is false
  // and port() stays 0.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
      ::close(listen_fd_);
      listen_fd_ = -1;
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackServer() {
    // The order matters: once the acceptor is joined, no new worker can appear, so the swapped
    // list is complete.
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      // The lock is released before the joins because a worker takes the same mutex to record its
      // request; joining under it could deadlock.
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }

  bool running() const { return listen_fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms timeout lets the loop see the stop flag even when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string raw;
    char buf[4096];
    // Reading stops at the blank line that ends the head, so a request body is not waited for.
    while (raw.find("\r\n\r\n") == std::string::npos && raw.size() < 65536 && !stopping_) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
    }
    HttpRequest req;
    if (parse(raw, req)) {
      {
        // Recorded before the handler runs, so a client that has its response will find the
        // request in requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
      }
      HttpConnection conn(fd, stopping_);
      handler_(req, conn);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  static bool parse(const std::string& raw, HttpRequest& req) {
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t line_end = raw.find("\r\n");
    const std::string first = raw.substr(0, line_end);
    const size_t s1 = first.find(' ');
    const size_t s2 = first.find(' ', s1 + 1);
    if (s1 == std::string::npos || s2 == std::string::npos) return false;
    req.method = first.substr(0, s1);
    // For "GET /a HTTP/1.1", s1 is 3 and s2 is 6, which gives the two characters "/a".
    req.target = first.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = line_end + 2;
    while (pos < end) {
      // Always found, since the last header's line break is the one at end.
      line_end = raw.find("\r\n", pos);
      const std::string line = raw.substr(pos, line_end - pos);
      pos = line_end + 2;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      // A repeated header keeps its last value.
      req.headers[name] = line.substr(v);
    }
    return true;
  }

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<HttpRequest> requests_;
};

// A loopback port that nothing listens on (bound once, then released).
inline std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket never listened, so connecting is refused unless another socket takes the port
  // meanwhile.
  return ntohs(addr.sin_port);
}

}  // namespace vq::testing
