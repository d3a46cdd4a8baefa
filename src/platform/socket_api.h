#pragma once
// The system's socket and name-lookup declarations (getaddrinfo, inet_pton,
// inet_ntop, sockaddr_in6) for shared code: the platform's own header.
#ifdef _WIN32
#include "platform/windows/socket_api.h"
#else
#include "platform/linux/socket_api.h"
#endif
