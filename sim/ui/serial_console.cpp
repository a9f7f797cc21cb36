#include "ui/serial_console.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "output/terminal_text.h"

namespace sim {

namespace {

// Output kept past this is sent at once (a flood between two flushes).
constexpr size_t MOST_UNSENT = 4096;

// The terminal's own settings, for the restore on exit and on a fatal signal.
struct termios saved_settings;
// -1 while no settings are saved. It also lets only one console at a time hold a terminal in raw
// mode.
int saved_fd = -1;

void restore_terminal()
{
    if (saved_fd >= 0)
        ::tcsetattr(saved_fd, TCSANOW, &saved_settings);
}

// Raising the signal again under its default action lets the process still end by that signal,
// which is what its parent then sees.
void restore_and_die(int signal)
{
    restore_terminal();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void write_all(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full pseudo-terminal or a closed output: the bytes are lost
        data += n;
        len -= static_cast<size_t>(n);
    }
}

} // namespace

std::unique_ptr<SerialConsole> SerialConsole::open_terminal(int in, int out)
{
    std::unique_ptr<SerialConsole> console(new SerialConsole);
    console->in_ = in;
    console->out_ = out;
    console->utf8_ = ::isatty(out) && locale_is_utf8();
    struct termios settings;
    if (::isatty(in) && saved_fd < 0 && ::tcgetattr(in, &settings) == 0) {
        // The copy is stored before saved_fd marks it valid and before the handlers that read both
        // are installed.
        saved_settings = settings;
        saved_fd = in;
        std::atexit(restore_terminal);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            ::signal(signal, restore_and_die);
        // Byte by byte, no echo, no signal keys; Enter still arrives as a line feed, and
        // output keeps its line-feed translation.
        settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ISTRIP | INLCR | IGNCR);
        settings.c_iflag |= ICRNL;
        // With both at 0 a read returns at once with what there is; the waiting is left to
        // ::poll().
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        ::tcsetattr(in, TCSANOW, &settings);
        console->raw_ = true;
    }
    return console;
}

std::unique_ptr<SerialConsole> SerialConsole::open_pty(std::string& error)
{
    // Non-blocking, so that a full pseudo-terminal fails the write and write_all() gives up
    // instead of stopping the board.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        // The message is made before close(), which may change errno.
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return nullptr;
    }
    std::unique_ptr<SerialConsole> console(new SerialConsole);
    console->mode_ = Mode::Pty;
    console->in_ = console->out_ = master;
    console->pty_path_ = ::ptsname(master);
    console->pty_slave_ = ::open(console->pty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios settings;
    // A new pseudo-terminal normally echoes and translates line ends, which would send the board's
    // own output back to it as input; raw settings turn that off.
    if (console->pty_slave_ >= 0 && ::tcgetattr(console->pty_slave_, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B115200);
        ::cfsetospeed(&settings, B115200);
        ::tcsetattr(console->pty_slave_, TCSANOW, &settings);
    }
    return console;
}

std::unique_ptr<SerialConsole> SerialConsole::open_tcp(uint16_t port, std::string& error)
{
    auto tcp = std::make_unique<LoopbackPort>(
        "s3cev40-sim: the serial line is taken by another peer\r\n", LoopbackPort::InputEnd::KeepSending);
    error = tcp->listen(port);
    if (!error.empty())
        return nullptr;
    std::unique_ptr<SerialConsole> console(new SerialConsole);
    console->mode_ = Mode::Tcp;
    console->tcp_ = std::move(tcp);
    return console;
}

bool SerialConsole::wait_for_peer(const std::function<bool()>& give_up)
{
    constexpr int LOOK_MS = 100;
    flush(); // the peer that comes gets only what is sent from then on
    if (mode_ == Mode::Tcp) {
        while (!tcp_->wait_for_peer(LOOK_MS))
            if (give_up())
                return false;
        return true;
    }
    if (mode_ != Mode::Pty)
        return true;
    // While no one has the other side open the master reads as hung up; our own descriptor
    // of that side is let go meanwhile, and taken again to keep the line up after.
    if (pty_slave_ >= 0)
        ::close(pty_slave_);
    pty_slave_ = -1;
    bool attached = false;
    while (!attached) {
        pollfd fd{in_, 0, 0};
        ::poll(&fd, 1, LOOK_MS);
        attached = !(fd.revents & POLLHUP);
        if (!attached && give_up())
            break;
    }
    pty_slave_ = ::open(pty_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return attached;
}

QuitKeyEndsLines::QuitKeyEndsLines(int fd)
{
    termios settings{};
    if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0 || !(settings.c_lflag & ICANON))
        return;
    saved_ = settings;
    settings.c_cc[VEOL] = QUIT_KEY;
    if (::tcsetattr(fd, TCSANOW, &settings) == 0)
        fd_ = fd;
}

QuitKeyEndsLines::~QuitKeyEndsLines()
{
    if (fd_ >= 0)
        ::tcsetattr(fd_, TCSANOW, &saved_);
}

SerialConsole::~SerialConsole()
{
    flush();
    if (raw_) {
        restore_terminal();
        saved_fd = -1;
    }
    if (mode_ == Mode::Pty) {
        if (pty_slave_ >= 0)
            ::close(pty_slave_);
        ::close(in_);
    }
}

void SerialConsole::write(uint8_t byte)
{
    if (tcp_ && !tcp_->connected())
        return; // nobody on the line
    if (utf8_)
        unsent_ += latin1_to_utf8(byte);
    else
        unsent_ += static_cast<char>(byte);
    if (unsent_.size() >= MOST_UNSENT)
        flush();
}

void SerialConsole::flush()
{
    if (unsent_.empty())
        return;
    if (tcp_)
        tcp_->send(unsent_);
    else
        write_all(out_, unsent_.data(), unsent_.size());
    unsent_.clear();
}

bool SerialConsole::poll(const std::function<void(uint8_t)>& to_board, int timeout_ms)
{
    flush();
    if (quit_)
        return false;
    if (tcp_) {
        for (const char c : tcp_->poll(timeout_ms, room ? room() : SIZE_MAX).bytes)
            to_board(static_cast<uint8_t>(c));
        return true;
    }
    if (!in_open_) {
        // Nothing more can come: wait all the same, as a caller ahead of the clock expects.
        if (timeout_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return true;
    }
    pollfd fd{in_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0)
        return true;
    uint8_t buffer[256];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n == 0 && mode_ == Mode::Terminal)
        in_open_ = false; // stdin ended: the board runs on without input
    for (ssize_t i = 0; i < n && !quit_; ++i)
        take(buffer[i], to_board);
    flush(); // the echo
    return !quit_;
}

void SerialConsole::take(uint8_t byte, const std::function<void(uint8_t)>& to_board)
{
    if (mode_ == Mode::Pty) {
        to_board(byte);
        return;
    }
    if (raw_ && byte == QUIT_KEY) {
        quit_ = true;
        return;
    }
    if (raw_ && utf8_ && byte >= 0x80) {
        // Latin-1 is U+0000-U+00FF: two-byte sequences with lead byte 0xc2 or 0xc3 carry the
        // upper half. Other characters have no Latin-1 byte: the terminal is told so.
        if ((byte & 0xc0) != 0x80)
            utf8_char_.assign(1, static_cast<char>(byte));
        else if (!utf8_char_.empty())
            utf8_char_ += static_cast<char>(byte);
        else
            return; // a stray continuation byte
        const auto lead = static_cast<uint8_t>(utf8_char_[0]);
        if (utf8_char_.size() < (lead >= 0xf0 ? 4u : lead >= 0xe0 ? 3u : 2u))
            return;
        const std::string character = std::move(utf8_char_);
        utf8_char_.clear();
        if (lead == 0xc2 || lead == 0xc3) {
            const auto latin1 = static_cast<uint8_t>((lead & 0x03) << 6 | (character[1] & 0x3f));
            echo(latin1);
            to_board(latin1);
        } else {
            unsent_ += "\ns3cev40-sim: " + character +
                       " is not sent: the board reads Latin-1, which has no such character\n";
        }
        return;
    }
    utf8_char_.clear(); // a character cut short by a byte of its own
    if (raw_)
        echo(byte);
    to_board(byte);
}

void SerialConsole::echo(uint8_t byte)
{
    // Other control bytes reach the board but are not shown, since they could move the cursor or
    // upset the terminal.
    if (byte == '\n' || byte >= 0x20)
        write(byte);
}

} // namespace sim
