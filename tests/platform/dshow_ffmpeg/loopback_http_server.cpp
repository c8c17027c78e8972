/*
 * Serves files from root_ over loopback HTTP or HTTPS, one request per connection. The constructor
 * binds an ephemeral port and starts AcceptLoop, which gives each accepted socket its own worker
 * thread running Serve. Serve wraps the socket in a Connection that does the TLS handshake if
 * needed, then either holds it or calls Respond. Respond parses the request line and Range header,
 * consults heldName_ and redirects_ under mutex_, and sends a status, headers and possibly a
 * truncated body. The destructor wakes the acceptor through the wake_ pipe, shuts down every live
 * socket so blocked reads return, and joins all threads.
 */
#include "tests/platform/dshow_ffmpeg/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

// One accepted connection, plain or TLS.
class LoopbackHttpServer::Connection {
 public:
  // The TLS handshake runs here, blocking, on the worker thread; failed_ is set when SSL_new,
  // SSL_set_fd or SSL_accept does not succeed, and the socket itself stays owned by Serve.
  Connection(int socket, SSL_CTX* tls) : socket_(socket) {
    if (!tls) return;
    ssl_ = SSL_new(tls);
    if (ssl_ && SSL_set_fd(ssl_, socket) == 1 && SSL_accept(ssl_) == 1) return;
    failed_ = true;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
  }
  bool Failed() const { return failed_; }
  long Receive(char* data, std::size_t size) {
    if (ssl_) return SSL_read(ssl_, data, static_cast<int>(size));
    return static_cast<long>(recv(socket_, data, size, 0));
  }
  // Loops because a single send or SSL_write may take only part of the data; MSG_NOSIGNAL keeps a
  // plain send to a closed peer from raising SIGPIPE.
  bool SendAll(const char* data, std::size_t size) {
    while (size > 0) {
      const long sent = ssl_ ? SSL_write(ssl_, data, static_cast<int>(size))
                             : static_cast<long>(send(socket_, data, size, MSG_NOSIGNAL));
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

 private:
  int socket_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

namespace {

// The request head, up to the blank line; empty when the peer closed or sent too much.
std::string ReadRequestHead(LoopbackHttpServer::Connection& connection) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so a head may exceed 16384 bytes by at most one buffer before
    // being rejected.
    if (head.size() > 16384) return {};
    const long received = connection.Receive(buffer, sizeof buffer);
    if (received <= 0) return {};
    head.append(buffer, static_cast<std::size_t>(received));
  }
  return head;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  // Matching on the lowercased copy makes the header name case-insensitive; the leading CRLF keeps
  // a name from matching the tail of another header, and the request line can never match.
  const std::size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  // at points at the CRLF, so the value begins after 2 + name + 1 colon bytes: for "range" found
  // at offset 40, start is 48, before spaces are skipped.
  std::size_t start = at + name.size() + 3;
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::filesystem::path root, Behaviour behaviour)
    : root_(std::move(root)), behaviour_(behaviour) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose a free port, which getsockname then reports; pipe(wake_) is
  // created here so the destructor always has a way to stop AcceptLoop.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      listen(listener_, 16) ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) || pipe(wake_))
    throw std::runtime_error("loopback server: cannot listen");
  port_ = ntohs(address.sin_port);
  if (behaviour_.tls) {
    // OpenSSL writes to the socket with write(): a client that hangs up must not end the test.
    signal(SIGPIPE, SIG_IGN);
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, behaviour_.tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, behaviour_.tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("loopback server: cannot use the certificate");
  }
  // Started last, after every member AcceptLoop and Serve read has been set, so a throw above
  // never leaves a thread running.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const char stop = 1;
  (void)!write(wake_[1], &stop, 1);
  // The acceptor is joined before workers_ is walked, so no worker can be added while it is
  // iterated or joined.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Shutting down rather than closing wakes workers blocked in Receive (held or stalled
    // connections); each worker then closes its own descriptor and removes it from connections_.
    for (int connection : connections_) shutdown(connection, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  if (tls_) SSL_CTX_free(tls_);
}

std::string LoopbackHttpServer::Url(const std::string& name, const std::string& host) const {
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + "/" + name;
}

void LoopbackHttpServer::Hold(const std::string& name) {
  std::lock_guard lock(mutex_);
  heldName_ = name;
}

void LoopbackHttpServer::Redirect(const std::string& name, const std::string& location) {
  std::lock_guard lock(mutex_);
  redirects_[name] = location;
}

bool LoopbackHttpServer::WaitUntilHolding(int requests, std::chrono::steady_clock::duration deadline) {
  std::unique_lock lock(mutex_);
  // held_ counts every held request whatever its name, and the predicate's result is returned, so
  // false means the deadline passed first.
  return heldChanged_.wait_for(lock, deadline, [&] { return held_ >= requests; });
}

void LoopbackHttpServer::AcceptLoop() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    // The wake pipe is checked before accept, so a stop wins even when a connection is also
    // pending.
    if (waits[1].revents) return;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    // Push and thread start happen under mutex_, so Serve's final lock waits until its descriptor
    // is in connections_ and the later find succeeds.
    workers_.emplace_back([this, connection] { Serve(connection); });
  }
}

namespace {

// Holds a connection until the server's destructor shuts it down.
void HoldUntilShutDown(LoopbackHttpServer::Connection& connection) {
  char ignored[256];
  while (connection.Receive(ignored, sizeof ignored) > 0) {
  }
}

}  // namespace

void LoopbackHttpServer::Serve(int socket) {
  {
    // The inner scope frees the SSL object before the socket is shut down and closed.
    Connection connection(socket, tls_);
    if (connection.Failed()) {
      // Clears this thread's OpenSSL error queue after a failed handshake.
      ERR_clear_error();
    } else if (!behaviour_.answers) {
      HoldUntilShutDown(connection);
    } else {
      Respond(connection);
    }
  }
  const int connection = socket;
  std::lock_guard lock(mutex_);
  shutdown(connection, SHUT_RDWR);
  close(connection);
  connections_.erase(std::find(connections_.begin(), connections_.end(), connection));
}

void LoopbackHttpServer::Respond(Connection& connection) {
  const std::string head = ReadRequestHead(connection);
  std::string name;
  // "GET /lossless.mkv HTTP/1.1" gives "lossless.mkv"; any other method or an empty head leaves
  // name empty, which leads to a 404 below.
  if (head.rfind("GET /", 0) == 0) name = head.substr(5, head.find(' ', 5) - 5);
  std::unique_lock lock(mutex_);
  if (!name.empty() && name == heldName_) {
    ++held_;
    lock.unlock();
    // Notified after unlocking so waiters in WaitUntilHolding can take the mutex at once.
    heldChanged_.notify_all();
    HoldUntilShutDown(connection);
    return;
  }
  if (const auto redirect = redirects_.find(name); redirect != redirects_.end()) {
    const std::string response =
        "HTTP/1.1 302 Found\r\nLocation: " + redirect->second + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    lock.unlock();
    connection.SendAll(response.data(), response.size());
    return;
  }
  lock.unlock();
  std::ifstream file;
  if (!name.empty() && name.find("..") == std::string::npos)
    file.open(root_ / name, std::ios::binary);
  std::string response;
  if (!file) {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    connection.SendAll(response.data(), response.size());
    return;
  }
  file.seekg(0, std::ios::end);
  const long long size = file.tellg();
  long long first = 0, last = size - 1;
  const std::string range = HeaderValue(head, "range");
  const bool partial = behaviour_.ranges && range.rfind("bytes=", 0) == 0;
  // For "bytes=100-" only first is parsed and last stays size-1; with size 150, "bytes=100-199"
  // clamps last to 149, giving count 50 and "Content-Range: bytes 100-149/150". A start past the
  // end, such as 200, gives 416.
  if (partial) std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last);
  last = std::min(last, size - 1);
  if (first > last) {
    response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    connection.SendAll(response.data(), response.size());
    return;
  }
  const long long count = std::max(0LL, last - first + 1);
  response = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  response += "Content-Type: application/octet-stream\r\n";
  if (behaviour_.ranges) response += "Accept-Ranges: bytes\r\n";
  response += "Content-Length: " + std::to_string(count) + "\r\n";
  if (partial)
    response += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" +
                std::to_string(size) + "\r\n";
  response += "Connection: close\r\n\r\n";
  std::string body(static_cast<std::size_t>(count), '\0');
  file.seekg(first);
  file.read(body.data(), count);
  ++filesServed_;
  const bool stall = behaviour_.stallAt >= 0 && first + count > behaviour_.stallAt;
  // With stallAt 500, a request for bytes 0-999 sends 500 body bytes; one starting at 600 sends
  // only the head, since the difference is clamped to 0.
  const std::size_t sent = stall ? static_cast<std::size_t>(std::max(0LL, behaviour_.stallAt - first)) : body.size();
  if (connection.SendAll(response.data(), response.size())) connection.SendAll(body.data(), sent);
  if (stall) {
    ++stalled_;
    HoldUntilShutDown(connection);
  }
}
