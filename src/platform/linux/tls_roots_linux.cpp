/*
 * Answers with an empty text at once, reading no certificate store.
 */
#include "platform/tls_roots.h"

namespace launcher::platform {

std::string system_roots_pem_for_ca_file() { return {}; }

}  // namespace launcher::platform
