#pragma once
// An https server on 127.0.0.1 with a certificate authority of its own, for tests of what a
// source believes. It makes the authority and a certificate for "localhost" signed by it in a
// folder of its own, and serves that folder with the openssl tool's test web server, which
// sends each requested file as the whole response: Serve writes a file with a 200 header,
// Redirect one with a 302. One connection at a time, closed after each response. The
// destructor ends the server and removes the folder; the server also ends by itself if the
// test dies first.
//
// Hold makes a name a pipe that nothing is ever written to: the server takes the request,
// opens the pipe and waits on it for ever, as a server that hangs does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

class LoopbackTlsServer {
 public:
  LoopbackTlsServer();  // throws std::runtime_error when it cannot start
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;
  ~LoopbackTlsServer();

  int Port() const { return port_; }
  // The PEM file of the authority that signed the server's certificate.
  std::filesystem::path Authority() const { return folder_ / "ca.pem"; }
  // "https://<host>:<port>/<name>"
  std::string Url(const std::string& host, const std::string& name) const;

  // Answers requests for name with the file's bytes (no length: the stream ends with the
  // connection, so it cannot seek).
  void Serve(const std::string& name, const std::filesystem::path& file) const;
  // Answers requests for name with a 302 to location.
  void Redirect(const std::string& name, const std::string& location) const;
  // Answers requests for name with nothing, holding them (the first one holds the server).
  void Hold(const std::string& name);
  // Waits until the server holds a request for the name given to Hold; false when the
  // deadline passes first.
  bool WaitUntilHolding(std::chrono::steady_clock::duration deadline);

 private:
  void Stop();

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t server_ = -1;
  std::filesystem::path held_;
  int holding_ = -1;  // the held pipe's writing end, open while the server waits on it
};
