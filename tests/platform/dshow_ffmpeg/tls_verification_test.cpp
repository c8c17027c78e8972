// TLS sources: a server is believed only when a certificate authority of the trusted set
// vouches for its certificate and the certificate names the host, however the URL is spelt
// and wherever redirects lead; an https source never continues unencrypted. The authority,
// the certificates and the server are made by the test and gone with it.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <thread>

#include "platform/dshow/ffmpeg/media_demuxer.h"
#include "tests/platform/dshow_ffmpeg/loopback_http_server.h"
#include "tests/platform/dshow_ffmpeg/test_certificates.h"
#include "tests/platform/dshow_ffmpeg/test_media.h"

namespace {

using namespace ffmedia;

constexpr auto kGenerous = std::chrono::seconds(30);

class TlsServing : public testing::Test {
 protected:
  void TearDown() override { SetTrustedCertificates(systemStore_); }

  // An https server with a certificate of the test's authority; trusted or not.
  LoopbackHttpServer::Behaviour Https() const { return {.tls = &certificates_}; }
  void TrustTheTestsAuthority() const { SetTrustedCertificates(certificates_.authority.string()); }

  // Opens url and reads a packet: 0 when both work, else the first failure.
  static int OpenAndRead(const std::string& url) {
    Demuxer input;
    const int opened = input.Open(url);
    if (opened < 0) return opened;
    PacketPtr packet = MakePacket();
    return input.ReadPacket(packet.get());
  }

  const std::string systemStore_ = TrustedCertificates();
  const TestCertificates certificates_ = TestCertificates::MakeIn(TestMedia::Get().folder);
};

TEST_F(TlsServing, EverySpellingOfTlsChecksTheServerAndOpensOnlyWhatTheTrustedSetVouchesFor) {
  LoopbackHttpServer server(TestMedia::Get().folder, Https());
  const std::string at = "localhost:" + std::to_string(server.Port()) + "/lossless.mkv";
  // FFmpeg opens each of these over TLS.
  for (const std::string& url : {"https://" + at, "https:" + at, "https:/" + at, "cache:https://" + at,
                                 "async:https://" + at}) {
    SCOPED_TRACE(url);
    SetTrustedCertificates(systemStore_);
    EXPECT_LT(OpenAndRead(url), 0);
    TrustTheTestsAuthority();
    EXPECT_EQ(OpenAndRead(url), 0);
  }
  // Plain TLS and an upper-case scheme are refused too (the latter is no protocol FFmpeg
  // knows, or one it would check).
  SetTrustedCertificates(systemStore_);
  for (const std::string& url : {"tls://" + at, "HTTPS://" + at}) {
    SCOPED_TRACE(url);
    EXPECT_LT(OpenAndRead(url), 0);
  }
}

TEST_F(TlsServing, AVouchedForCertificateThatDoesNotNameTheHostIsRefused) {
  LoopbackHttpServer server(TestMedia::Get().folder, Https());
  TrustTheTestsAuthority();
  EXPECT_LT(OpenAndRead(server.Url("lossless.mkv", "127.0.0.1")), 0);
  EXPECT_EQ(OpenAndRead(server.Url("lossless.mkv", "localhost")), 0);
}

// Redirects, and the parts a playlist names.
TEST_F(TlsServing, AnHttpsSourceStaysOnVouchedForHttpsServersAndNeverGoesUnencrypted) {
  TrustTheTestsAuthority();
  const std::filesystem::path folder = TestMedia::Get().folder;
  LoopbackHttpServer plain(folder);
  LoopbackHttpServer secure(folder, Https());
  LoopbackHttpServer server(folder, Https());
  server.Redirect("to-plain", plain.Url("lossless.mkv"));
  server.Redirect("to-vouched-for", secure.Url("lossless.mkv", "localhost"));
  server.Redirect("to-unnamed-host", secure.Url("lossless.mkv", "127.0.0.1"));
  for (const auto& [playlist, part] : {std::pair{"plain-parts.m3u8", plain.Url("lossless.mkv")},
                                      std::pair{"secure-parts.m3u8", secure.Url("lossless.mkv", "localhost")}})
    std::ofstream(folder / playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3.0,\n" << part
                                     << "\n#EXT-X-ENDLIST\n";
  const struct {
    const char* name;
    bool opens;
  } cases[] = {{"to-plain", false},         {"to-vouched-for", true},   {"to-unnamed-host", false},
               {"plain-parts.m3u8", false}, {"secure-parts.m3u8", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result = OpenAndRead(server.Url(c.name, "localhost"));
    if (c.opens)
      EXPECT_EQ(result, 0);
    else
      EXPECT_LT(result, 0);
  }
}

// A TLS layer reports an interrupted read as an I/O error or as the end of the stream; an
// open or a reopen (a seek without byte ranges) that the server holds reports the abort,
// which the source takes for a stop or a seek rather than a failure of the stream.
TEST_F(TlsServing, AnOpenOrReopenAbortedWhileTheServerHoldsTheRequestReportsTheAbort) {
  TrustTheTestsAuthority();
  LoopbackHttpServer server(TestMedia::Get().folder, {.ranges = false, .tls = &certificates_});
  const std::string url = server.Url("lossless.mkv", "localhost");
  Demuxer input;
  ASSERT_EQ(input.Open(url), 0);
  ASSERT_FALSE(input.Seekable());
  PacketPtr packet = MakePacket();
  ASSERT_EQ(input.ReadPacket(packet.get()), 0);
  server.Hold("lossless.mkv");

  int sought = 0;
  std::thread seeking([&] { sought = input.SeekToKeyFrame(0); });
  bool holding = server.WaitUntilHolding(1, kGenerous);
  input.RequestAbort();
  seeking.join();
  ASSERT_TRUE(holding);
  EXPECT_EQ(sought, AVERROR_EXIT);

  Demuxer another;
  int opened = 0;
  std::thread opening([&] { opened = another.Open(url); });
  holding = server.WaitUntilHolding(2, kGenerous);
  another.RequestAbort();
  opening.join();
  ASSERT_TRUE(holding);
  EXPECT_EQ(opened, AVERROR_EXIT);
}

}  // namespace
