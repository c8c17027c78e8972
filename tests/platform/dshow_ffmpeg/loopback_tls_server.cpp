/*
 * Runs the openssl command-line tool as a separate HTTPS server over a temporary folder holding
 * its own certificate authority and a localhost certificate. The constructor generates the keys
 * with that tool, forks a child that execs it under timeout, and polls by connecting until the
 * port accepts. Serve and Redirect write whole response files into the folder, and Hold replaces a
 * name with a FIFO that the server blocks reading. WaitUntilHolding detects that read by opening
 * the FIFO's write end. Stop, run by the destructor and by a failed start, kills and reaps the
 * child, closes the pipe and deletes the folder.
 */
#include "tests/platform/dshow_ffmpeg/loopback_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The kernel picks an unused port for an unlistened socket; closing it afterwards leaves the port
// free for the child to bind. Returns 0 if bind or getsockname fails.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

void Write(const fs::path& path, const std::string& head, const fs::path& body = {}) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  // The body file's bytes follow the head unchanged; a failure of either write shows in out's
  // state.
  if (!body.empty()) out << std::ifstream(body, std::ios::binary).rdbuf();
  if (!out) throw std::runtime_error("loopback TLS server: cannot write " + path.string());
}

}  // namespace

LoopbackTlsServer::LoopbackTlsServer() {
  static std::atomic<int> made{0};
  folder_ = fs::temp_directory_path() /
            ("corvane-tls-" + std::to_string(getpid()) + "-" + std::to_string(made++));
  fs::create_directories(folder_);
  // The subjectAltName makes the signed certificate valid for the host name "localhost", not only
  // its common name.
  std::ofstream(folder_ / "names.cnf") << "subjectAltName=DNS:localhost\n";
  const std::string in = "cd '" + folder_.string() + "' && ";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  if (!Shell(in + "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=test-authority") ||
      !Shell(in + "openssl req" + key + " -keyout server.key -out server.csr -subj /CN=localhost") ||
      !Shell(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                  "-out server.pem -days 2 -extfile names.cnf"))
    throw std::runtime_error("loopback TLS server: the openssl tool made no certificates");
  port_ = FreeLoopbackPort();
  server_ = fork();
  if (server_ < 0) throw std::runtime_error("loopback TLS server: cannot fork");
  if (server_ == 0) {
    // _exit rather than exit or throw, so the forked child never runs the parent's destructors or
    // atexit handlers; 127 marks a failed chdir or exec.
    if (chdir(folder_.c_str()) != 0) _exit(127);
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    execlp("timeout", "timeout", "120", "openssl", "s_server", "-quiet", "-HTTP", "-accept", accept.c_str(),
           "-cert", "server.pem", "-key", "server.key", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The server is another program: its listening can only be seen by connecting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Accepts(port_)) {
    // A WNOHANG wait returning server_ means the child already exited, for example when exec
    // failed or the tool refused its arguments.
    if (std::chrono::steady_clock::now() > deadline || waitpid(server_, nullptr, WNOHANG) == server_) {
      Stop();
      throw std::runtime_error("loopback TLS server: the server never listened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

LoopbackTlsServer::~LoopbackTlsServer() { Stop(); }

void LoopbackTlsServer::Stop() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    // Resetting server_ and holding_ makes Stop safe to run twice, first from a failed start and
    // then from the destructor.
    server_ = -1;
  }
  // Closing the writing end gives a server blocked on the held pipe end of file.
  if (holding_ >= 0) close(holding_);
  holding_ = -1;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string LoopbackTlsServer::Url(const std::string& host, const std::string& name) const {
  return "https://" + host + ":" + std::to_string(port_) + "/" + name;
}

void LoopbackTlsServer::Serve(const std::string& name, const fs::path& file) const {
  Write(folder_ / name, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", file);
}

void LoopbackTlsServer::Redirect(const std::string& name, const std::string& location) const {
  Write(folder_ / name, "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n");
}

void LoopbackTlsServer::Hold(const std::string& name) {
  held_ = folder_ / name;
  std::error_code ignored;
  // Any earlier file of that name is removed first, because mkfifo fails when the path exists.
  fs::remove(held_, ignored);
  if (mkfifo(held_.c_str(), 0600) != 0) throw std::runtime_error("loopback TLS server: no pipe");
}

bool LoopbackTlsServer::WaitUntilHolding(std::chrono::steady_clock::duration deadline) {
  // Once the write end is held, later calls return true at once without opening the pipe again.
  if (holding_ >= 0) return true;
  // Opening a pipe for writing returns once its reader, the server, has opened it.
  auto opened = std::async(std::launch::async, [path = held_] { return open(path.c_str(), O_WRONLY); });
  if (opened.wait_for(deadline) == std::future_status::ready) {
    holding_ = opened.get();
    return holding_ >= 0;
  }
  // Release the waiting open by reading the pipe ourselves.
  const int reader = open(held_.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = opened.get();
  if (writer >= 0) close(writer);
  if (reader >= 0) close(reader);
  return false;
}
