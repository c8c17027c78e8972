#pragma once
// A small HTTP/1.1 file server on 127.0.0.1 for tests that open media by URL. It serves the
// files of one folder with GET, honours "Range: bytes=N-" and "bytes=N-M" (the client seeks
// that way) unless told not to, closes each connection after one response, and stops in its
// destructor: every socket is shut down and every thread joined, so a test never leaves a
// thread behind. It can also stall: stop sending mid-file and hold the connection open
// until it is destroyed, as a server that hangs does; or accept and never answer at all.
// Given a certificate it speaks https.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/dshow_ffmpeg/test_certificates.h"

using SSL_CTX = struct ssl_ctx_st;

class LoopbackHttpServer {
 public:
  struct Behaviour {
    bool ranges = true;  // false: every request gets the whole file with 200, no Accept-Ranges
    // When not negative, no response sends a byte of the file from this offset on: it sends
    // what comes before and then nothing more.
    long long stallAt = -1;
    bool answers = true;  // false: connections are accepted and held, and nothing is sent
    // Given, connections speak TLS with its certificate and key (read at construction).
    const TestCertificates* tls = nullptr;
  };
  class Connection;
  explicit LoopbackHttpServer(std::filesystem::path root) : LoopbackHttpServer(std::move(root), Behaviour{}) {}
  LoopbackHttpServer(std::filesystem::path root, Behaviour behaviour);
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/<name>", https with a certificate
  std::string Url(const std::string& name, const std::string& host = "127.0.0.1") const;
  // Responses sent so far whose status was 200 or 206.
  int FilesServed() const { return filesServed_.load(); }
  // Responses that have stalled so far.
  int Stalled() const { return stalled_.load(); }
  // From now on requests for name are read and held unanswered, as a server that hangs does.
  void Hold(const std::string& name);
  // From now on requests for name are answered with a 302 to location.
  void Redirect(const std::string& name, const std::string& location);
  // Waits until this many requests in all are held; false when the deadline passes first.
  bool WaitUntilHolding(int requests, std::chrono::steady_clock::duration deadline);

 private:
  void AcceptLoop();
  // Answers (or holds) one connection, then closes it and forgets it.
  void Serve(int socket);
  // Reads the request and sends the response, stalling as told.
  void Respond(Connection& connection);

  std::filesystem::path root_;
  Behaviour behaviour_;
  std::atomic<int> stalled_{0};
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> filesServed_{0};
  SSL_CTX* tls_ = nullptr;
  std::mutex mutex_;
  std::condition_variable heldChanged_;
  std::string heldName_;
  std::map<std::string, std::string> redirects_;
  int held_ = 0;  // requests held so far
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
