// https:// sources: a server is believed only when a certificate authority of the trusted set
// vouches for its certificate and the certificate names the URL's host. The authority, the
// server's certificate and the server (the openssl tool's test web server on loopback) are
// made by the test and gone with it.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dshow/ffmpeg/media_demuxer.h"
#include "tests/platform/dshow_ffmpeg/test_media.h"

namespace {

namespace fs = std::filesystem;
using namespace ffmedia;

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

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

class TlsServing : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvane-tls-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::copy_file(TestMedia::Get().lossless, folder_ / "clip.mkv");
    std::ofstream(folder_ / "names.cnf") << "subjectAltName=DNS:localhost\n";
    const std::string in = "cd '" + folder_.string() + "' && ";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ASSERT_TRUE(Shell(in + "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=test-authority"));
    ASSERT_TRUE(Shell(in + "openssl req" + key + " -keyout server.key -out server.csr -subj /CN=localhost"));
    ASSERT_TRUE(Shell(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                           "-out server.pem -days 2 -extfile names.cnf"));
    port_ = FreeLoopbackPort();
    ASSERT_NE(port_, 0);
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      // Ends by itself if the test dies before it can stop it.
      if (chdir(folder_.c_str()) != 0) _exit(127);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("timeout", "timeout", "120", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(),
             "-cert", "server.pem", "-key", "server.key", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(port_)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the test server never listened";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void TearDown() override {
    SetTrustedCertificates(systemStore_);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Url(const char* host) const { return "https://" + std::string(host) + ":" + std::to_string(port_) + "/clip.mkv"; }

  const std::string systemStore_ = TrustedCertificates();
  fs::path folder_;
  int port_ = 0;
  pid_t server_ = -1;
};

TEST_F(TlsServing, AServerNoTrustedAuthorityVouchesForIsRefused) {
  Demuxer input;
  EXPECT_LT(input.Open(Url("localhost")), 0);
}

TEST_F(TlsServing, AServerVouchedForUnderTheNameOfItsCertificateIsOpened) {
  SetTrustedCertificates((folder_ / "ca.pem").string());
  Demuxer input;
  ASSERT_EQ(input.Open(Url("localhost")), 0);
  PacketPtr packet = MakePacket();
  EXPECT_EQ(input.ReadPacket(packet.get()), 0);
}

TEST_F(TlsServing, AVouchedForCertificateThatDoesNotNameTheHostIsRefused) {
  SetTrustedCertificates((folder_ / "ca.pem").string());
  Demuxer input;
  EXPECT_LT(input.Open(Url("127.0.0.1")), 0);
}

}  // namespace
