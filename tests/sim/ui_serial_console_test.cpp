// The serial console on the host: a terminal (here a pseudo-terminal pair standing in for
// the user's terminal) in raw mode with its settings restored, Latin-1 on UTF-8 terminals,
// the quit key; and the pseudo-terminal mode that passes bytes unchanged.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "ui/serial_console.h"

namespace sim {
namespace {

// Bytes readable on fd within a short time.
std::string read_available(int fd)
{
    // Each pass waits up to 100 ms for more bytes, so the result is whatever came before the first
    // quiet 100 ms. An expected "" costs that whole wait. End of file or a read error also ends
    // the loop, with the bytes so far returned.
    std::string out;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Sends everything in one write; a short write counts as a failure. The ASSERT leaves only this
// helper, so the calling test runs on after a failure.
void send(int fd, const std::string& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The user's terminal: the program runs on `user`, the test types and reads on `keyboard`.
class TerminalConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        // openpty gives the master side first: what is written to `keyboard` is read from `user`
        // as typed input, and output to `user` appears on `keyboard`.
        ASSERT_EQ(::openpty(&keyboard, &user, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::tcgetattr(user, &original), 0);
        // The tests compare against these settings, and a terminal that did not start in line mode
        // would make the raw-mode check prove nothing.
        ASSERT_TRUE(original.c_lflag & ICANON);
    }
    void TearDown() override
    {
        ::close(keyboard);
        ::close(user);
        ::unsetenv("LC_ALL");
    }

    // Types `bytes` and collects what reaches the board.
    std::string type(SerialConsole& console, const std::string& bytes, bool* open = nullptr)
    {
        send(keyboard, bytes);
        std::string board;
        bool still_open = true;
        // The number of bytes to come is unknown, so all twenty polls run unless one reports the
        // end. The echo is left unread on `keyboard` for the test to check.
        for (int i = 0; i < 20 && still_open; ++i)
            still_open = console.poll([&](uint8_t b) { board += static_cast<char>(b); }, 10);
        if (open != nullptr)
            *open = still_open;
        return board;
    }

    int keyboard = -1, user = -1;
    termios original{};
};

TEST_F(TerminalConsole, RawWhileRunningAndRestoredAfter)
{
    ::setenv("LC_ALL", "C", 1);
    {
        auto console = SerialConsole::open_terminal(user, user);
        termios now{};
        ASSERT_EQ(::tcgetattr(user, &now), 0);
        // Without ICANON bytes arrive before a line is complete, without ECHO the kernel does not
        // echo as well, and without ISIG Ctrl-C arrives as byte 0x03 instead of raising SIGINT.
        EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG));
        // Byte by byte, Enter as the line feed the firmware ends lines with, a Ctrl-C for the
        // board, and the typed text echoed since the firmware does not echo.
        EXPECT_EQ(type(*console, "12\r\x03"), "12\n\x03");
        // Enter reaches the board as a lone line feed but is echoed as CR LF, and the Ctrl-C
        // leaves nothing in the echo.
        EXPECT_EQ(read_available(keyboard), "12\r\n");
        console->write('o');
        console->write('k');
        console->write('\n');
        EXPECT_EQ(read_available(keyboard), "") << "the board's bytes wait for a flush";
        console->flush();
        EXPECT_EQ(read_available(keyboard), "ok\r\n");
        console->write('!');
        EXPECT_EQ(type(*console, "3"), "3") << "a poll sends what waits, then the echo";
        EXPECT_EQ(read_available(keyboard), "!3");
    }
    // The console went out of scope with the block above, so its destruction must already have put
    // the settings back.
    termios after{};
    ASSERT_EQ(::tcgetattr(user, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
}

TEST_F(TerminalConsole, CtrlBracketQuitsAndIsNotSentToTheBoard)
{
    auto console = SerialConsole::open_terminal(user, user);
    bool open = true;
    // The literal is split because a hex escape takes in all the hex digits that follow: "\x1d8"
    // would be one escape. The 8 typed after the quit key must not reach the board either.
    EXPECT_EQ(type(*console,
                   "7\x1d"
                   "8",
                   &open),
              "7");
    EXPECT_FALSE(open);
    // The end is lasting: a further poll, with no new key typed, still reports it.
    EXPECT_FALSE(console->poll([](uint8_t) {}));
}

// The monitor's terminal, line by line: Ctrl-] hands the line over at once, so that it can end
// the run without an Enter; the settings come back after.
TEST_F(TerminalConsole, CtrlBracketEndsAMonitorLineAtOnce)
{
    {
        const QuitKeyEndsLines lines(user);
        send(keyboard, "sta\x1d");
        // The terminal is still in line mode, where a read gets nothing until a line ends. With no
        // Enter typed, these bytes are readable only because Ctrl-] ends the line, and it stays in
        // the text as its last byte.
        EXPECT_EQ(read_available(user), "sta\x1d");
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(user, &after), 0);
    EXPECT_EQ(after.c_cc[VEOL], original.c_cc[VEOL]);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
}

TEST_F(TerminalConsole, Latin1TravelsAsUtf8OnAUtf8Terminal)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto console = SerialConsole::open_terminal(user, user);
    // n with tilde both ways; a character beyond Latin-1 (the euro sign) has no byte to send,
    // and the terminal says so.
    EXPECT_EQ(type(*console, "\xc3\xb1"
                             "a\xe2\x82\xac"
                             "b"),
              "\xf1"
              "ab");
    EXPECT_EQ(read_available(keyboard),
              "\xc3\xb1"
              "a\r\ns3cev40-sim: \xe2\x82\xac is not sent: the board reads Latin-1, which has no "
              "such character\r\nb");
    // 0xd1 takes two bytes in UTF-8: 0xc0 | (0xd1 >> 6) = 0xc3, then 0x80 | (0xd1 & 0x3f) = 0x91.
    console->write(0xd1);
    console->write('!');
    console->flush();
    EXPECT_EQ(read_available(keyboard), "\xc3\x91!");
}

TEST_F(TerminalConsole, AnOutputOnlyConsoleShowsUtf8AndLeavesTheTerminalAlone)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto console = SerialConsole::open_terminal(-1, user);
    termios during{};
    ASSERT_EQ(::tcgetattr(user, &during), 0);
    EXPECT_EQ(during.c_lflag, original.c_lflag) << "the owner reads standard input as it is";
    console->write('A');
    console->write(0xf1);
    console->write('o');
    console->flush();
    EXPECT_EQ(read_available(keyboard), "A\xc3\xb1o");
    // Having no input is not an end: poll must still return true, or the owner's run would stop.
    EXPECT_TRUE(console->poll([](uint8_t) { ADD_FAILURE() << "nothing is read"; }, 10));
}

TEST_F(TerminalConsole, OtherTerminalsGetTheBytesUnchanged)
{
    ::setenv("LC_ALL", "C", 1);
    auto console = SerialConsole::open_terminal(user, user);
    console->write(0xf1);
    console->flush();
    EXPECT_EQ(read_available(keyboard), "\xf1");
}

TEST_F(TerminalConsole, ASignalThatEndsTheProgramRestoresTheTerminal)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Terminal settings belong to the device, not the process, so the raw mode set in the
        // child would still show in the parent if the signal left it behind.
        auto console = SerialConsole::open_terminal(user, user);
        ::raise(SIGTERM);
        ::_exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has to die of the signal itself. A handler that restored the terminal and then
    // returned would reach _exit(0) and fail here.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    termios after{};
    ASSERT_EQ(::tcgetattr(user, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
}

TEST(PtyConsole, PassesBytesUnchangedBothWays)
{
    std::string error;
    auto console = SerialConsole::open_pty(error);
    ASSERT_NE(console, nullptr) << error;
    ASSERT_EQ(console->pty_path().rfind("/dev/pts/", 0), 0u) << console->pty_path();
    // O_NOCTTY keeps this terminal from becoming the test process's controlling terminal.
    const int terminal = ::open(console->pty_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(terminal, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));

    // Here 0x1d is plain data, not the quit key, and the carriage return stays one. Every poll
    // below must therefore return true.
    send(terminal, "1\r\x1d\xf1");
    std::string board;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(console->poll([&](uint8_t b) { board += static_cast<char>(b); }, 10));
    EXPECT_EQ(board, "1\r\x1d\xf1");
    for (uint8_t b : {uint8_t{'o'}, uint8_t{'\n'}, uint8_t{0xf1}})
        console->write(b);
    console->flush();
    EXPECT_EQ(read_available(terminal), "o\n\xf1");
    ::close(terminal);
}

TEST(PtyConsole, WaitsUntilATerminalHasItOpen)
{
    std::string error;
    auto console = SerialConsole::open_pty(error);
    ASSERT_NE(console, nullptr) << error;
    int looks = 0;
    // The callback says when to give up: its second call returns true, which ends the wait with
    // false.
    EXPECT_FALSE(console->wait_for_peer([&] { return ++looks == 2; }))
        << "nobody attached: it waits until told to give up";
    const int terminal = ::open(console->pty_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // This callback would give up at once, so true can only mean that the open terminal was
    // noticed.
    EXPECT_TRUE(console->wait_for_peer([] { return true; }));
    console->write('x');
    console->flush();
    EXPECT_EQ(read_available(terminal), "x");
    ::close(terminal);
}

// A client of 127.0.0.1:port.
int connect_to(uint16_t port)
{
    // The caller closes the descriptor. A failed connect is recorded, but the descriptor is
    // returned all the same.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

TEST(TcpConsole, PassesBytesUnchangedAndTurnsASecondPeerAway)
{
    std::string error;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // tcp_port() tells which.
    auto console = SerialConsole::open_tcp(0, error);
    ASSERT_NE(console, nullptr) << error;
    ASSERT_NE(console->tcp_port(), 0);
    console->write('-'); // nobody there: dropped
    // The kernel completes the connection from the listen queue, so connect returns before the
    // console, on this same thread, has accepted it.
    const int peer = connect_to(console->tcp_port());
    EXPECT_TRUE(console->wait_for_peer([] { return true; }));
    send(peer, "1\r\xf1");
    std::string board;
    // TCP may deliver the three bytes in pieces, hence up to ten polls, ending once all are in.
    for (int i = 0; i < 10 && board.size() < 3; ++i)
        console->poll([&](uint8_t b) { board += static_cast<char>(b); }, 10);
    EXPECT_EQ(board, "1\r\xf1");
    for (uint8_t b : {uint8_t{'o'}, uint8_t{'\n'}, uint8_t{0xf1}})
        console->write(b);
    console->flush();
    // Had the '-' written before anyone connected been kept, it would come first here.
    EXPECT_EQ(read_available(peer), "o\n\xf1");

    const int second = connect_to(console->tcp_port());
    // The first peer is still connected, and this one poll has to notice the newcomer and answer
    // it.
    console->poll([](uint8_t) {}, 10);
    EXPECT_EQ(read_available(second), "s3cev40-sim: the serial line is taken by another peer\r\n");
    ::close(second);
    ::close(peer);
}

} // namespace
} // namespace sim
