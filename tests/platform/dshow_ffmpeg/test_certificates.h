#pragma once
// A certificate authority of the tests' own and a certificate for "localhost" signed by it,
// for servers whose certificate a source must check.

#include <filesystem>

struct TestCertificates {
  std::filesystem::path authority, certificate, key;  // PEM files

  // Made in folder with the openssl tool; throws std::runtime_error when the tool fails.
  static TestCertificates MakeIn(const std::filesystem::path& folder);
};
