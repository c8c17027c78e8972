#pragma once
// An HTTP server on 127.0.0.1 that misbehaves the way real ones do, for tests and benchmarks of
// what the media texture does to its host thread: it sends the head and the first bytes of one
// file and then nothing more on that connection (a stalled server), or accepts connections and
// never answers (a dead one). It ignores ranges. It stops in its destructor: every connection
// is shut down, which ends any read the client still waits in, and every thread is joined.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StallingHttpServer {
 public:
  // bytesBeforeStall: how much of the file each response carries before it goes silent; 0
  // sends nothing at all, not even the head.
  StallingHttpServer(std::filesystem::path file, std::size_t bytesBeforeStall);
  StallingHttpServer(const StallingHttpServer&) = delete;
  StallingHttpServer& operator=(const StallingHttpServer&) = delete;
  ~StallingHttpServer();

  // "http://127.0.0.1:<port>/<file name>"
  std::string Url() const;

 private:
  void AcceptLoop();
  void Serve(int connection);

  std::filesystem::path file_;
  std::size_t bytesBeforeStall_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};
