#pragma once
// Certificates made at test time with OpenSSL: a certificate authority and
// the server certificates it signs. Keys live in memory only; the CA
// certificate (never a key) can be written to a file for a client to trust.
//
//   TestCa ca;
//   TestCert cert = ca.issue({"IP:127.0.0.1"});
//   TestServer srv(cert);                  // HTTPS, see support/test_server.h
//   profile.ca_bundle = ca.write_pem(dir / "ca.pem");
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace launcher::test {

struct CertOrder {
  // subjectAltName entries as OpenSSL writes them: "DNS:localhost", "IP:127.0.0.1".
  CertOrder(std::initializer_list<std::string> names) : alt_names(names) {}
  // Valid from `from` to `to`, relative to now.
  CertOrder& valid(std::chrono::seconds from, std::chrono::seconds to) {
    not_before = from;
    not_after = to;
    return *this;
  }

  std::vector<std::string> alt_names;
  std::chrono::seconds not_before = std::chrono::hours(-1);
  std::chrono::seconds not_after = std::chrono::hours(24);
};

// A certificate with its private key.
class TestCert {
 public:
  X509* cert() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }

 private:
  friend class TestCa;
  struct FreeX509 {
    void operator()(X509* x) const { X509_free(x); }
  };
  struct FreeKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<X509, FreeX509> cert_;
  std::unique_ptr<EVP_PKEY, FreeKey> key_;
};

class TestCa {
 public:
  // A self-signed CA certificate, valid from an hour ago for a day.
  explicit TestCa(const std::string& common_name = "Launcher Test CA");
  // A server certificate for the names of `order`, signed by this CA.
  TestCert issue(const CertOrder& order) const;
  // Writes the CA certificate as PEM; returns the path as text.
  std::string write_pem(const std::filesystem::path& file) const;

 private:
  TestCert self_;
};

}  // namespace launcher::test
