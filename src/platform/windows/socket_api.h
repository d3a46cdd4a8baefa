#pragma once
// The system's socket and name-lookup declarations (getaddrinfo, inet_pton,
// inet_ntop, sockaddr_in6), reached through platform/socket_api.h.
// Winsock is started by curl_global_init.
#include <winsock2.h>
#include <ws2tcpip.h>
