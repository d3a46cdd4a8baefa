#pragma once
// The system's trusted root certificates, for TLS code that must hand a
// project's own certificate authority and the roots to its library together.
#include <string>

namespace launcher::platform {

// The roots the system trusts, as PEM text, where the TLS library takes a CA
// file in place of them (Schannel checks a server only against the file's
// certificates then); "" where a CA file leaves the system's roots trusted
// (OpenSSL still searches the system's certificate folder).
std::string system_roots_pem_for_ca_file();

}  // namespace launcher::platform
