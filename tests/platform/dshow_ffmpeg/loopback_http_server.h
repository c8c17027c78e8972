#pragma once
// A small HTTP/1.1 file server on 127.0.0.1 for tests that open media by URL. It serves the
// files of one folder with GET, honours "Range: bytes=N-" and "bytes=N-M" (the client seeks
// that way) unless told not to, closes each connection after one response, and stops in its
// destructor: every socket is shut down and every thread joined, so a test never leaves a
// thread behind. It can also stall: stop sending mid-file and hold the connection open
// until it is destroyed, as a server that hangs does; or accept and never answer at all.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  struct Behaviour {
    bool ranges = true;  // false: every request gets the whole file with 200, no Accept-Ranges
    // When not negative, no response sends a byte of the file from this offset on: it sends
    // what comes before and then nothing more.
    long long stallAt = -1;
    bool answers = true;  // false: connections are accepted and held, and nothing is sent
  };
  explicit LoopbackHttpServer(std::filesystem::path root) : LoopbackHttpServer(std::move(root), Behaviour{}) {}
  LoopbackHttpServer(std::filesystem::path root, Behaviour behaviour);
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  // "http://127.0.0.1:<port>/<name>"
  std::string Url(const std::string& name) const;
  // Responses sent so far whose status was 200 or 206.
  int FilesServed() const { return filesServed_.load(); }
  // Responses that have stalled so far.
  int Stalled() const { return stalled_.load(); }

 private:
  void AcceptLoop();
  // Answers (or holds) one connection, then closes it and forgets it.
  void Serve(int connection);
  // Reads the request and sends the response, stalling as told.
  void Respond(int connection);

  std::filesystem::path root_;
  Behaviour behaviour_;
  std::atomic<int> stalled_{0};
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> filesServed_{0};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
