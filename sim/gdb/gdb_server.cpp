/*
 * Carries a debugger's bytes from the loopback socket to the packet handlers and the replies back.
 * poll() accepts and reads; receive() feeds the packet reader, handle() deals with
 * acknowledgements, and handle_packet() picks the handler by the packet's first letters. Replies
 * are framed, queued in output_ and sent as far as the socket takes them, the rest at a later
 * poll(). Sending may itself drop the debugger, so client_ can turn negative inside most of these
 * calls and the loops test it again. Without a listening socket the same path runs in memory, from
 * receive() to take_output().
 */
#include "gdb/gdb_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "gdb/rsp.h"
#include "net/loopback.h"

namespace sim {
namespace {

constexpr std::string_view BUSY_REPLY = "E.the board is being debugged by another GDB";

// A steady clock, so that setting the system's time cannot stretch or shorten the gap keep_alive()
// measures.
double wall_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

GdbServer::GdbServer(DebugTarget& target) : target_(target) {}

GdbServer::~GdbServer()
{
    close_client();
    if (busy_client_ >= 0)
        ::close(busy_client_);
    if (listener_ >= 0)
        ::close(listener_);
}

std::string GdbServer::listen(uint16_t port)
{
    std::string error;
    listener_ = listen_on_loopback(port, 1, port_, error);
    return error;
}

void GdbServer::poll(int timeout_ms)
{
    if (listener_ < 0)
        return;
    // Input held back during a `monitor` command goes first, to keep the order of arrival. The
    // string is emptied before it is handled, because a packet in it may start another command
    // that holds input again.
    if (!held_input_.empty() && !in_command_)
        receive(std::exchange(held_input_, {}));
    pollfd fds[3] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}, {busy_client_, POLLIN, 0}};
    // Asked for only with output waiting: an idle socket is nearly always writable, and poll()
    // would return at once instead of waiting.
    if (!output_.empty())
        fds[1].events |= POLLOUT;
    if (::poll(fds, 3, timeout_ms) <= 0) // a negative descriptor is left out
        return;
    if (fds[2].revents)
        serve_busy();
    if (fds[1].revents & POLLOUT)
        flush();
    // Tested again, since flush() may just have dropped the debugger.
    if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        read_socket();
    // Last, so that a debugger lost in the steps above has already freed its place and the
    // newcomer gets the board, not the busy reply.
    if (fds[0].revents & POLLIN)
        accept_client();
}

void GdbServer::accept_client()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Both sides wait for each other's small packets; without this the system may hold them back
    // to gather more.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (client_ >= 0) {
        // Busy: the newcomer learns it in the reply to its first packet. Only the latest
        // newcomer waits for that; an earlier one is told at once.
        if (busy_client_ >= 0) {
            const std::string reply = "+" + rsp::framed(BUSY_REPLY);
            ::send(busy_client_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(busy_client_);
        }
        busy_client_ = fd;
        busy_reader_.reset();
        return;
    }
    // Nothing of the session before may carry over: half a packet in the reader, acknowledgements
    // switched off, or an old reply that a '-' would repeat.
    client_ = fd;
    reader_.reset();
    ack_mode_ = true;
    last_sent_.clear();
    output_.clear();
    halted_ = true;
    if (!held_at_fault_) // else the fault's signal is what GDB is told first
        last_signal_ = rsp::SIGNAL_TRAP;
    held_at_fault_ = false;
    read_socket(); // what came with the connection
}

void GdbServer::serve_busy()
{
    char buffer[512];
    const ssize_t n = ::recv(busy_client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    bool answer = false;
    // Acknowledgements or part of a packet earn no answer yet; the socket is kept until a packet
    // is complete, even a bad one. With n at 0 or below the loop is skipped and the socket is just
    // closed.
    for (ssize_t i = 0; i < n && !answer; ++i) {
        const PacketReader::Event event = busy_reader_.feed(buffer[i]);
        answer = event == PacketReader::Event::Packet || event == PacketReader::Event::BadPacket ||
                 event == PacketReader::Event::Oversized;
    }
    if (answer) {
        const std::string reply = "+" + rsp::framed(BUSY_REPLY);
        ::send(busy_client_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (answer || n <= 0) {
        ::close(busy_client_);
        busy_client_ = -1;
    }
}

// Ends the connection only: breakpoints and halted_ stay as they are, and detach() is what lets
// the board run on. Calling it with no debugger connected does no harm.
void GdbServer::close_client()
{
    output_.clear();
    if (client_ < 0)
        return;
    ::close(client_);
    client_ = -1;
}

void GdbServer::read_socket()
{
    char buffer[4096];
    // Reads until the socket is empty. A packet handled on the way, such as a detach, may close
    // the connection, which ends the loop.
    while (client_ >= 0) {
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            receive(std::string_view(buffer, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        detach(); // the debugger went away: the board runs on
        return;
    }
}

void GdbServer::receive(std::string_view bytes)
{
    // Without a listener client_ stays negative throughout, so it cannot serve as a sign that the
    // connection was closed.
    const bool socket = listener_ >= 0;
    for (char c : bytes) {
        if (socket && client_ < 0)
            return; // the packet before closed the connection
        handle(reader_.feed(c));
    }
}

std::string GdbServer::take_output()
{
    std::string out;
    out.swap(output_);
    return out;
}

void GdbServer::handle(PacketReader::Event event)
{
    switch (event) {
    case PacketReader::Event::None:
    case PacketReader::Event::Ack:
        return;
    case PacketReader::Event::Nak:
        // Only framed packets are kept in last_sent_, not single acknowledgements, so what is
        // repeated is the last reply.
        if (!last_sent_.empty())
            send_raw(last_sent_);
        return;
    case PacketReader::Event::Interrupt:
        // A core already halted has had its stop reported; a second report would be taken for the
        // answer to GDB's next packet.
        if (!halted_) {
            halted_ = true;
            last_signal_ = rsp::SIGNAL_INT;
            send_packet(rsp::signal_reply(rsp::SIGNAL_INT));
        }
        return;
    case PacketReader::Event::BadPacket:
        if (ack_mode_)
            send_raw("-"); // GDB sends it again
        return;
    case PacketReader::Event::Oversized:
        // Sending it again would not help: take it, and refuse it.
        if (ack_mode_)
            send_raw("+");
        send_packet(rsp::ERROR_ARGUMENTS);
        return;
    case PacketReader::Event::Packet:
        // Before the packet is handled, so the acknowledgement precedes the reply, and the request
        // that switches acknowledgements off still gets one.
        if (ack_mode_)
            send_raw("+");
        handle_packet(reader_.payload());
        return;
    }
}

void GdbServer::send_raw(std::string_view bytes)
{
    output_ += bytes;
    flush();
    // Measured after flush(), so only what the socket would not take counts.
    if (output_.size() > MAX_QUEUED) {
        output_.clear();
        if (client_ >= 0) {
            message("GDB server: the debugger reads nothing; it is dropped");
            detach();
        }
    }
}

void GdbServer::flush()
{
    while (client_ >= 0 && !output_.empty()) {
        const ssize_t n =
            ::send(client_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // A send may take part of the queue; the rest keeps its place at the front.
            output_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest goes when the socket has room
        } else if (!(n < 0 && errno == EINTR)) {
            detach(); // the debugger went away
        }
    }
    // With no listener the output is kept instead, for take_output().
    if (listener_ >= 0 && client_ < 0)
        output_.clear(); // nobody to read it
}

void GdbServer::send_packet(std::string_view payload)
{
    last_sent_ = rsp::framed(payload);
    send_raw(last_sent_);
}

void GdbServer::message(const std::string& text)
{
    if (on_message)
        on_message(text);
}

void GdbServer::handle_packet(const std::string& packet)
{
    // Has to come first: substr(1) on an empty view throws.
    if (packet.empty()) {
        send_packet("");
        return;
    }
    const std::string_view args = std::string_view(packet).substr(1);
    switch (packet[0]) {
    case '?':
        send_packet(rsp::signal_reply(last_signal_));
        return;
    case 'g':
        send_packet(read_registers());
        return;
    case 'G':
        send_packet(write_registers(args));
        return;
    case 'p':
        send_packet(read_register(args));
        return;
    case 'P':
        send_packet(write_register(args));
        return;
    case 'm':
        send_packet(read_memory(args));
        return;
    case 'M':
        send_packet(write_memory(args, false));
        return;
    case 'X':
        send_packet(write_memory(args, true));
        return;
    case 'Z':
    case 'z':
        send_packet(breakpoint(args, packet[0] == 'Z'));
        return;
    // No reply here: GDB waits for the stop, which report_stop() sends once the core halts again.
    case 'c':
    case 's':
        resume(args, packet[0] == 's');
        return;
    case 'C':
    case 'S': { // with a signal, which a bare core has no use for: "C sig[;addr]"
        // "C05;8000" resumes at 0x8000; "C05" has no ';' and goes on from the current pc.
        const size_t semi = args.find(';');
        resume(semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1),
               packet[0] == 'S');
        return;
    }
    case 'H': // one thread: any choice is the core
        send_packet("OK");
        return;
    case 'T':
        send_packet("OK");
        return;
    // The reply goes out first, as detach() closes the socket.
    case 'D':
        send_packet("OK");
        detach();
        return;
    case 'k':
        kill();
        return;
    default:
        break;
    }
    if (packet.starts_with("vKill")) {
        send_packet("OK");
        kill();
        return;
    }
    if (packet.starts_with("qRcmd,")) {
        send_packet(monitor_command(std::string_view(packet).substr(std::strlen("qRcmd,"))));
        return;
    }
    send_packet(query(packet));
}

std::string GdbServer::query(std::string_view packet)
{
    if (packet.starts_with("qSupported")) {
        char size[16]; // GDB reads the size in hex
        // 0x4000 is announced as "4000".
        std::snprintf(size, sizeof size, "%zx", PACKET_SIZE);
        return std::string("PacketSize=") + size + ";qXfer:features:read+;QStartNoAckMode+";
    }
    if (packet == "QStartNoAckMode") {
        // This reply is still acknowledged by GDB; from here on neither side acknowledges.
        ack_mode_ = false;
        return "OK";
    }
    if (packet.starts_with("qXfer:features:read:")) {
        std::string_view rest = packet.substr(std::strlen("qXfer:features:read:"));
        std::string_view annex, range, offset_text, length_text;
        uint32_t offset = 0, length = 0;
        if (!rsp::split(rest, ':', annex, range) || !rsp::split(range, ',', offset_text, length_text) ||
            !rsp::parse_hex32(offset_text, offset) || !rsp::parse_hex32(length_text, length))
            return std::string(rsp::ERROR_ARGUMENTS);
        if (annex != "target.xml")
            return "E00";
        // Reading at or past the end gives an empty last piece, which tells GDB it has the whole
        // text.
        if (offset >= rsp::TARGET_XML.size())
            return "l";
        // substr() cuts the length at the end of the text. Of 1000 bytes, 0x200 asked for at 0x300
        // gives 1000 - 768 = 232, and 768 + 232 reaches the end: 'l' for last, where 'm' says more
        // follows.
        const std::string_view chunk = rsp::TARGET_XML.substr(offset, length);
        const bool last = offset + chunk.size() >= rsp::TARGET_XML.size();
        return (last ? "l" : "m") + rsp::escape_binary(chunk);
    }
    if (packet == "qAttached")
        return "1"; // the board was running before: quitting GDB detaches, it does not kill
    if (packet == "qC")
        return "QC1";
    // The list is the one thread, number 1; the 'l' below ends it.
    if (packet == "qfThreadInfo")
        return "m1";
    if (packet == "qsThreadInfo")
        return "l";
    if (packet.starts_with("qSymbol"))
        return "OK";
    return ""; // not supported
}

// The command's output goes to GDB's console as 'O' packets, in pieces that fit a packet.
std::string GdbServer::monitor_command(std::string_view hex)
{
    if (!on_monitor_command)
        return "";
    std::vector<uint8_t> bytes;
    if (!rsp::decode_hex_bytes(hex, bytes))
        return std::string(rsp::ERROR_ARGUMENTS);
    in_command_ = true;
    // Counted from the command's start, so one that ends within half a second sends no sign of
    // life.
    last_alive_ = wall_seconds();
    const std::string output = on_monitor_command(std::string(bytes.begin(), bytes.end()));
    in_command_ = false;
    // (0x4000 - 1) / 2 = 8191 bytes become 16382 digits, and with the 'O' 16383, one below the
    // limit.
    constexpr size_t PIECE = (PACKET_SIZE - 1) / 2;
    // Stops early when the debugger is dropped over its own output; in memory there is no
    // connection to lose.
    for (size_t at = 0; at < output.size() && (client_ >= 0 || listener_ < 0); at += PIECE)
        send_packet("O" + rsp::hex_text(std::string_view(output).substr(at, PIECE)));
    return "OK";
}

void GdbServer::keep_alive()
{
    // May be called as often as the command likes; outside a command GDB expects no console
    // output, so nothing is sent.
    const double now = wall_seconds();
    if (!in_command_ || now - last_alive_ < 0.5)
        return;
    last_alive_ = now;
    send_packet("O");
}

bool GdbServer::command_interrupted()
{
    if (!in_command_ || client_ < 0)
        return false;
    char buffer[256];
    // Read past the packet reader, because the command runs inside the handling of a packet:
    // feeding the reader here could start the next one within it. poll() replays these bytes
    // afterwards.
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0 && held_input_.size() < PACKET_SIZE)
        held_input_.append(buffer, static_cast<size_t>(n));
    // The interrupt byte stays in the held input, so once seen, later calls in the same command
    // return true as well.
    return held_input_.find(PacketReader::INTERRUPT) != std::string::npos;
}

} // namespace sim
