// Listening sockets on the loopback interface only (127.0.0.1), for the ports the board serves
// to programs on this machine: GDB, the monitor, the serial line. Nothing else on the network
// reaches them.

#ifndef SIM_NET_LOOPBACK_H
#define SIM_NET_LOOPBACK_H

#include <cstdint>
#include <string>

namespace sim {

// A non-blocking socket listening on 127.0.0.1:port (0: any free port, then `bound` says
// which), with room for `backlog` connections waiting to be accepted. -1 with error set
// ("127.0.0.1:PORT: reason") when the port cannot be had.
int listen_on_loopback(uint16_t port, int backlog, uint16_t& bound, std::string& error);
// The same on the IPv4 address given in dotted form ("0.0.0.0": every interface), for a
// front-end that a user asks to serve beyond this machine.
int listen_on_address(const std::string& address, uint16_t port, int backlog, uint16_t& bound,
                      std::string& error);

} // namespace sim

#endif
