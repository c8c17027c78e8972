// TLS sources: a server is believed only when a certificate authority of the trusted set
// vouches for its certificate and the certificate names the host, however the URL is spelt
// and wherever redirects lead; an https source never continues unencrypted. The authority,
// the certificates and the server are made by the test and gone with it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/dshow/ffmpeg/media_demuxer.h"
#include "tests/platform/dshow_ffmpeg/loopback_http_server.h"
#include "tests/platform/dshow_ffmpeg/loopback_tls_server.h"
#include "tests/platform/dshow_ffmpeg/test_media.h"

namespace {

using namespace ffmedia;

class TlsServing : public testing::Test {
 protected:
  void SetUp() override { server_.Serve("clip.mkv", TestMedia::Get().lossless); }
  void TearDown() override { SetTrustedCertificates(systemStore_); }

  // Opens url and reads a packet: 0 when both work, else the first failure.
  static int OpenAndRead(const std::string& url) {
    Demuxer input;
    const int opened = input.Open(url);
    if (opened < 0) return opened;
    PacketPtr packet = MakePacket();
    return input.ReadPacket(packet.get());
  }

  const std::string systemStore_ = TrustedCertificates();
  LoopbackTlsServer server_;
};

TEST_F(TlsServing, EverySpellingOfTlsChecksTheServerAndOpensOnlyWhatTheTrustedSetVouchesFor) {
  const std::string port = std::to_string(server_.Port());
  // FFmpeg opens each of these over TLS.
  const std::string spellings[] = {"https://localhost:" + port + "/clip.mkv",
                                   "https:localhost:" + port + "/clip.mkv",
                                   "https:/localhost:" + port + "/clip.mkv",
                                   "cache:https://localhost:" + port + "/clip.mkv",
                                   "async:https://localhost:" + port + "/clip.mkv"};
  for (const std::string& url : spellings) {
    SCOPED_TRACE(url);
    SetTrustedCertificates(systemStore_);
    EXPECT_LT(OpenAndRead(url), 0);
    SetTrustedCertificates(server_.Authority().string());
    EXPECT_EQ(OpenAndRead(url), 0);
  }
  // Plain TLS and an upper-case scheme are refused too (the latter is no protocol FFmpeg
  // knows, or one it would check).
  SetTrustedCertificates(systemStore_);
  for (const std::string& url : {"tls://localhost:" + port, "HTTPS://localhost:" + port + "/clip.mkv"}) {
    SCOPED_TRACE(url);
    EXPECT_LT(OpenAndRead(url), 0);
  }
}

TEST_F(TlsServing, AVouchedForCertificateThatDoesNotNameTheHostIsRefused) {
  SetTrustedCertificates(server_.Authority().string());
  EXPECT_LT(OpenAndRead(server_.Url("127.0.0.1", "clip.mkv")), 0);
}

TEST_F(TlsServing, RedirectsStayOnVouchedForHttpsServersAndNeverGoUnencrypted) {
  SetTrustedCertificates(server_.Authority().string());
  LoopbackHttpServer plain(TestMedia::Get().folder);
  server_.Redirect("to-plain", plain.Url("lossless.mkv"));
  server_.Redirect("to-same-server", server_.Url("localhost", "clip.mkv"));
  server_.Redirect("to-unnamed-host", server_.Url("127.0.0.1", "clip.mkv"));
  const struct {
    const char* name;
    bool opens;
  } cases[] = {{"to-plain", false}, {"to-same-server", true}, {"to-unnamed-host", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result = OpenAndRead(server_.Url("localhost", c.name));
    if (c.opens)
      EXPECT_EQ(result, 0);
    else
      EXPECT_LT(result, 0);
  }
}

// A TLS layer reports an interrupted read as an I/O error or as the end of the stream; an
// open (or a reopen, the same way) that the server holds reports the abort, which the source
// takes for a stop or a seek rather than a failure of the stream.
TEST_F(TlsServing, AnOpenAbortedWhileTheServerHoldsTheRequestReportsTheAbort) {
  SetTrustedCertificates(server_.Authority().string());
  server_.Hold("held.mkv");
  Demuxer input;
  int opened = 0;
  std::thread opening([&] { opened = input.Open(server_.Url("localhost", "held.mkv")); });
  const bool holding = server_.WaitUntilHolding(std::chrono::seconds(30));
  input.RequestAbort();
  opening.join();
  ASSERT_TRUE(holding);
  EXPECT_EQ(opened, AVERROR_EXIT);
}

}  // namespace
