#pragma once
// Listening sockets for the in-process test servers: 127.0.0.1 only.

namespace launcher::test {

// A TCP socket listening on 127.0.0.1 at a free port (written to `port`);
// throws when the system refuses.
int listen_loopback(int& port);

}  // namespace launcher::test
