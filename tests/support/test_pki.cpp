/*
 * Builds a small certificate chain in memory and an HTTPS test server that uses it. The CA signs
 * itself once; issue() then makes a fresh key and certificate per order, names the CA as issuer
 * and signs with the CA's key. In both cases names and extensions are set before X509_sign,
 * because the signature covers them. A client that trusts the file from write_pem() can then
 * verify the issued certificates.
 */
#include "support/test_pki.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "support/test_server.h"

namespace launcher::test {
namespace {

// Shared by all CAs of the process and atomic, so no two certificates get the same serial number,
// even when made on different threads.
std::atomic<long> g_serial{1};

EVP_PKEY* new_key() {
  // P-256 keys are made in microseconds; RSA would slow every test down.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test pki: key generation failed");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid:always" from the issuer's key identifier. X509_add_ext stores a
// copy, so the extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test pki: bad extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` with subject `cn`, not yet signed.
X509* new_cert(EVP_PKEY* key, const std::string& cn, long not_before_sec, long not_after_sec) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), g_serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), not_before_sec);
  X509_gmtime_adj(X509_getm_notAfter(cert), not_after_sec);
  // The certificate takes its own reference to the key, so TestCert can free the two
  // independently.
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& common_name) {
  self_.key_.reset(new_key());
  self_.cert_.reset(new_cert(self_.key(), common_name, -3600, 86400));
  X509* cert = self_.cert();
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  add_ext(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() needs this identifier: the authority key identifier of each server certificate is
  // copied from it.
  add_ext(cert, cert, NID_subject_key_identifier, "hash");
  if (X509_sign(cert, self_.key(), EVP_sha256()) == 0) throw std::runtime_error("test pki: CA signing failed");
}

TestCert TestCa::issue(const CertOrder& order) const {
  TestCert out;
  out.key_.reset(new_key());
  out.cert_.reset(new_cert(out.key(), "launcher test server", static_cast<long>(order.not_before.count()),
                           static_cast<long>(order.not_after.count())));
  X509* cert = out.cert();
  X509_set_issuer_name(cert, X509_get_subject_name(self_.cert()));
  std::string alt;
  for (const auto& n : order.alt_names) alt += (alt.empty() ? "" : ",") + n;
  add_ext(cert, self_.cert(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, self_.cert(), NID_key_usage, "critical,digitalSignature");
  add_ext(cert, self_.cert(), NID_ext_key_usage, "serverAuth");
  add_ext(cert, self_.cert(), NID_authority_key_identifier, "keyid:always");
  if (!alt.empty()) add_ext(cert, self_.cert(), NID_subject_alt_name, alt);
  if (X509_sign(cert, self_.key(), EVP_sha256()) == 0) throw std::runtime_error("test pki: signing failed");
  return out;
}

std::string TestCa::write_pem(const std::filesystem::path& file) const {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw std::runtime_error("test pki: cannot write " + file.string());
  bool ok = PEM_write_X509(f, self_.cert()) == 1;
  std::fclose(f);
  if (!ok) throw std::runtime_error("test pki: cannot write " + file.string());
  return file.string();
}

// An HTTPS test server: with the certificates, since only the OpenSSL build has them.
TestServer::TestServer(const TestCert& cert)
    : server_(std::make_unique<httplib::SSLServer>(cert.cert(), cert.key())), scheme_("https") {
  if (!server_->is_valid()) throw std::runtime_error("test server: bad certificate or key");
  init();
}

}  // namespace launcher::test
