#include <windows.h>
#include <wincrypt.h>

#include "platform/tls_roots.h"

namespace launcher::platform {

std::string system_roots_pem_for_ca_file() {
  std::string pem;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return pem;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    DWORD n = 0;
    const DWORD flags = CRYPT_STRING_BASE64HEADER;
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, nullptr, &n) || n == 0) continue;
    std::string one(n, '\0');
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, one.data(), &n)) continue;
    one.resize(n);
    pem += one;
  }
  CertCloseStore(store, 0);
  return pem;
}

}  // namespace launcher::platform
