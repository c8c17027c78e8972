/*
 * Runs a loopback HTTP server on a port the kernel picks, since sin_port is left zero and
 * getsockname reads it back. The constructor starts an accept thread, and each accepted socket
 * gets its own worker running Serve. Each socket is also recorded under the mutex so the
 * destructor can find it. Serve answers one request with a head giving the whole file's length but
 * sends only the first bytesBeforeStall_ bytes, then reads until the connection ends. The
 * destructor writes to a self-pipe to wake the accept loop and joins it, then shuts down every
 * recorded socket so the workers' recv returns, joins the workers and closes every descriptor.
 */
#include "tests/media_texture/support/stalling_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Loops because send may write only part of the buffer; MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE.
bool SendAll(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReadRequestHead(int socket) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Gives up once more than 16384 bytes have come without the blank line that ends a head, so
    // the string stays bounded.
    if (head.size() > 16384) return false;
    const ssize_t received = recv(socket, buffer, sizeof buffer, 0);
    if (received <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(received));
  }
  return true;
}

}  // namespace

StallingHttpServer::StallingHttpServer(std::filesystem::path file, std::size_t bytesBeforeStall)
    : file_(std::move(file)), bytesBeforeStall_(bytesBeforeStall) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      listen(listener_, 16) || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) ||
      pipe(wake_))
    throw std::runtime_error("stalling server: cannot listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

StallingHttpServer::~StallingHttpServer() {
  const char stop = 1;
  (void)!write(wake_[1], &stop, 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int connection : connections_) shutdown(connection, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
  for (int connection : connections_) close(connection);
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string StallingHttpServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + file_.filename().string();
}

void StallingHttpServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A byte on the wake pipe ends the loop, and poll returning an error ends it too; only a
    // readable listener reaches accept.
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { Serve(connection); });
  }
}

void StallingHttpServer::Serve(int connection) {
  // With bytesBeforeStall_ of 0, even the head is skipped, and the worker goes straight to the
  // silent read loop.
  if (bytesBeforeStall_ > 0 && ReadRequestHead(connection)) {
    std::ifstream in(file_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n";
    if (SendAll(connection, head.data(), head.size()))
      SendAll(connection, bytes.data(), std::min(bytes.size(), bytesBeforeStall_));
  }
  // Silent from here on: the connection stays open until the server stops.
  char sink[256];
  while (recv(connection, sink, sizeof sink, 0) > 0) {
  }
}
