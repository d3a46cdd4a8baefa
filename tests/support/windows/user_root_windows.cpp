/*
 * Adds a certificate from a PEM file to the current user's trusted roots and takes it out again on
 * destruction. The constructor does not throw for a failed step: it puts the reason in why_ and
 * leaves added_ null. Only full success fills store_ and added_, which the destructor uses for the
 * removal.
 */
#include "support/windows/user_root.h"

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace launcher::test {

UserTrustedRoot::UserTrustedRoot(const std::filesystem::path& pem_file) {
  std::ifstream in(pem_file, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pem.empty()) {
    why_ = "cannot read " + pem_file.string();
    return;
  }
  DWORD size = 0;
  // The first call has no buffer and only measures the decoded size; the second one fills der.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    why_ = "no certificate in " + pem_file.string();
    return;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr)) {
    why_ = "no certificate in " + pem_file.string();
    return;
  }
  if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), size)) {
    why_ = "cannot add the certificate: error " + std::to_string(GetLastError());
    return;
  }
  // Taken out again from where it went: the user's part of "Root", in the
  // registry (opened after the addition, which it then holds).
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  // This context only serves as the search key. The deletion needs the context that belongs to the
  // store, which the search returns.
  PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  PCCERT_CONTEXT added =
      store && mine ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr)
                    : nullptr;
  if (mine) CertFreeCertificateContext(mine);
  if (!added) {
    why_ = "the added certificate is not in the user's root store";
    if (store) CertCloseStore(store, 0);
    return;
  }
  store_ = store;
  added_ = added;
}

UserTrustedRoot::~UserTrustedRoot() {
  // Deleted while the store is still open; the store handle is closed last.
  if (added_) CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));  // also frees the context
  if (store_) CertCloseStore(static_cast<HCERTSTORE>(store_), 0);
}

}  // namespace launcher::test
