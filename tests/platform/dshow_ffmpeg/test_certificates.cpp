/*
 * Makes a certificate authority and a localhost server certificate that it signs, by running the
 * openssl tool three times in one folder, with each step reading files the step before it wrote.
 */
#include "tests/platform/dshow_ffmpeg/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// The command's output is thrown away, and the result is true only when the shell reports exit
// status 0.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

TestCertificates TestCertificates::MakeIn(const std::filesystem::path& folder) {
  std::ofstream(folder / "names.cnf") << "subjectAltName=DNS:localhost\n";
  const std::string in = "cd '" + folder.string() + "' && ";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The || chain stops at the first step that fails, so the signing step never runs without ca.key
  // or server.csr.
  if (!Shell(in + "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=test-authority") ||
      !Shell(in + "openssl req" + key + " -keyout server.key -out server.csr -subj /CN=localhost") ||
      !Shell(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                  "-out server.pem -days 2 -extfile names.cnf"))
    throw std::runtime_error("test certificates: the openssl tool made none");
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}
