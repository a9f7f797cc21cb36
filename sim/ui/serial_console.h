// The board's serial line (UART0) on the host: the terminal the program was started from, a
// pseudo-terminal that picocom, minicom or screen attach to, or a TCP port on 127.0.0.1 that
// socat, telnet or netcat connect to (one peer at a time).
//
// In the terminal, input goes byte by byte to the board (raw mode: no line editing, no
// signals; Enter gives the line feed the firmware's lines end with) and what is typed is
// echoed, since the firmware does not echo. Ctrl-] ends the run. The terminal's settings come
// back on exit, also when a signal ends the program. The firmware speaks Latin-1: on a UTF-8
// terminal the bytes are converted both ways. When stdin or stdout is not a terminal the
// bytes pass unchanged.
//
// A pseudo-terminal and the TCP port pass bytes unchanged both ways, like the board's serial
// cable; output while nobody is attached and reading is dropped, as on a line nobody listens
// to. Either can wait for its terminal before the board starts, so that nothing is missed.

#ifndef SIM_UI_SERIAL_CONSOLE_H
#define SIM_UI_SERIAL_CONSOLE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <termios.h>

#include "ui/loopback_port.h"

namespace sim {

constexpr uint8_t QUIT_KEY = 0x1d; // Ctrl-]

// A terminal read line by line (the monitor's standard input) that hands its line over at
// Ctrl-] too, not only at Enter, so that Ctrl-] can end the run at once. Its settings come
// back when this ends; a descriptor that is no terminal is left alone.
class QuitKeyEndsLines {
public:
    explicit QuitKeyEndsLines(int fd);
    ~QuitKeyEndsLines();
    QuitKeyEndsLines(const QuitKeyEndsLines&) = delete;
    QuitKeyEndsLines& operator=(const QuitKeyEndsLines&) = delete;

private:
    int fd_ = -1; // the terminal changed
    termios saved_{};
};

class SerialConsole {
public:
    enum class Mode { Terminal, Pty, Tcp };

    // The console on the given descriptors (the terminal mode; stdin and stdout by default;
    // in = -1: output only), on a new pseudo-terminal, or on 127.0.0.1:port (0: a free port).
    // nullptr and `error` set when it cannot be opened.
    static std::unique_ptr<SerialConsole> open_terminal(int in = 0, int out = 1);
    static std::unique_ptr<SerialConsole> open_pty(std::string& error);
    static std::unique_ptr<SerialConsole> open_tcp(uint16_t port, std::string& error);
    ~SerialConsole();
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

    // The pseudo-terminal's device for the user's terminal program; "" in the terminal mode.
    const std::string& pty_path() const { return pty_path_; }
    // The TCP port; 0 in the other modes.
    uint16_t tcp_port() const { return tcp_ ? tcp_->port() : 0; }
    // Until a terminal program has the pseudo-terminal open, or a peer is connected to the
    // port, looking at give_up() every 100 ms. false if it gave up. The terminal mode has its
    // terminal already.
    bool wait_for_peer(const std::function<bool()>& give_up);

    // A byte the board sent: kept with the others until flush(), so that a slice's output
    // goes out at once instead of a system call a byte.
    void write(uint8_t byte);
    // Sends the bytes kept (poll() does too, before it waits and after what it echoed).
    void flush();
    // Hands every byte that has arrived to `to_board`, waiting at most timeout_ms for the
    // first (the whole timeout once the input has ended). false once the user asked to quit.
    bool poll(const std::function<void(uint8_t)>& to_board, int timeout_ms = 0);
    // How many bytes the board's line takes now; a TCP peer's others wait in its socket, so
    // that it sends at the line's pace (unset: as many as arrive).
    std::function<size_t()> room;

private:
    SerialConsole() = default;
    void take(uint8_t byte, const std::function<void(uint8_t)>& to_board);
    void echo(uint8_t byte);

    int in_ = -1, out_ = -1;
    int pty_slave_ = -1; // kept open so that the line stays up between terminal programs
    Mode mode_ = Mode::Terminal;
    std::unique_ptr<LoopbackPort> tcp_;
    bool raw_ = false;    // the terminal's settings were changed and must come back
    bool utf8_ = false;   // the terminal speaks UTF-8
    bool in_open_ = true; // input has not reached its end
    bool quit_ = false;
    std::string utf8_char_; // the bytes so far of a UTF-8 character being read
    std::string unsent_;    // what the board and the echo wrote since the last flush
    std::string pty_path_;
};

} // namespace sim

#endif
