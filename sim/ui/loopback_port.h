// A TCP port on 127.0.0.1 for the monitor or the serial line: one peer at a time, peers in
// turn. A peer that connects while another is served is sent a line saying so and closed.
// Nothing here waits on a peer: what it does not take at once is queued, and a peer that lets
// more than MAX_QUEUED bytes pile up is dropped, so that a client that stops reading never
// stops the board.

#ifndef SIM_UI_LOOPBACK_PORT_H
#define SIM_UI_LOOPBACK_PORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace sim {

class LoopbackPort {
public:
    static constexpr size_t MAX_QUEUED = 1 << 20;

    // What follows the end of a peer's input: its connection closes once it has what was
    // sent to it (the monitor's answers), or stays for what comes later (a serial line's
    // output) until the peer closes it whole.
    enum class InputEnd { Close, KeepSending };
    // busy_line: what a peer that finds the port taken is told.
    LoopbackPort(std::string busy_line, InputEnd input_end)
        : busy_line_(std::move(busy_line)), input_end_(input_end)
    {
    }
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    // Listens on 127.0.0.1:port (0: any free port). Returns "" or what went wrong.
    std::string listen(uint16_t port);
    uint16_t port() const { return port_; }

    struct Arrivals {
        bool connected = false; // a new peer came (bytes, if any, are its)
        std::string bytes;      // what the peer sent
        bool closed = false;    // the peer's input ended (after these bytes)
    };
    // Takes in a waiting peer, turns away others, sends what is queued and reads what arrived,
    // at most max_bytes (the rest waits in the socket, and so does its sender), waiting at
    // most timeout_ms for something to happen. A poll for no bytes leaves a peer whose input
    // ended open: its owner has more answers for it.
    Arrivals poll(int timeout_ms = 0, size_t max_bytes = SIZE_MAX);
    bool connected() const { return peer_ >= 0; }
    // Bytes for the peer; dropped when there is none.
    void send(std::string_view bytes);
    // Waits up to timeout_ms for a peer; true once one is connected.
    bool wait_for_peer(int timeout_ms);

private:
    void accept_peers(Arrivals& arrivals);
    void flush();
    void close_peer();

    std::string busy_line_;
    InputEnd input_end_;
    int listener_ = -1;
    int peer_ = -1;
    bool peer_done_ = false; // the peer's input has ended; closed once the queue is sent
    uint16_t port_ = 0;
    std::string queued_;
};

} // namespace sim

#endif
