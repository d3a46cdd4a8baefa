#pragma once
// The system's socket and name-lookup declarations (getaddrinfo, inet_pton,
// inet_ntop, sockaddr_in6), reached through platform/socket_api.h.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
