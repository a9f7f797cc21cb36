/*
 * Serves one debugger over GDB's remote protocol and turns its packets into calls on a
 * DebugTarget. poll() takes bytes from a loopback socket and feeds them one by one to the packet
 * reader; a whole packet goes to handle_packet, and its framed reply waits in output_ until the
 * socket takes it. Continuing only clears halted_: the core moves when the owner calls run(), and
 * a stop there sets halted_ again and goes through report_stop. Without a listener the same path
 * works on bytes given to receive() and collected with take_output(). When the debugger leaves,
 * detach() takes its breakpoints and watchpoints out of the target and lets the core run.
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
#include <vector>

#include "core/hex.h"
#include "net/loopback.h"

namespace sim {

namespace {

// The core registers in GDB's numbering: r0-r15 are 0-15 and the status word follows as 16.
// Naming the feature org.gnu.gdb.arm.core makes GDB show cpsr with its flags.
constexpr std::string_view TARGET_XML = "<?xml version=\"1.0\"?>\n"
                                        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                                        "<target version=\"1.0\">\n"
                                        "  <architecture>arm</architecture>\n"
                                        "  <feature name=\"org.gnu.gdb.arm.core\">\n"
                                        "    <reg name=\"r0\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r1\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r2\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r3\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r4\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r5\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r6\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r7\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r8\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r9\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r10\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r11\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r12\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
                                        "    <reg name=\"lr\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
                                        "    <reg name=\"cpsr\" bitsize=\"32\"/>\n"
                                        "  </feature>\n"
                                        "</target>\n";

// Stop replies carry these as two hex digits, so SIGNAL_SEGV goes out as "S0b".
constexpr int SIGNAL_INT = 2;
constexpr int SIGNAL_ILL = 4;
constexpr int SIGNAL_TRAP = 5;
constexpr int SIGNAL_SEGV = 11;

const char HEX[] = "0123456789abcdef";

// Parses a hex number that fills `text` whole; false when it is empty, too long or not hex.
bool parse_hex(std::string_view text, uint64_t& value)
{
    // Sixteen digits are exactly 64 bits, so the shifts below cannot push a digit out at the top.
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        const int v = hex_value(c);
        if (v < 0)
            return false;
        // "1f" gives 1, then 1 << 4 | 15 = 31. When a later character is bad, the digits before it
        // are already in `value`, so callers must not use it after a false.
        value = value << 4 | static_cast<unsigned>(v);
    }
    return true;
}

// Unlike parse_hex, leaves `value` as it was on failure, because it parses into a wider local
// first. "100000000" is good hex but one past the 32-bit range, and is refused.
bool parse_hex32(std::string_view text, uint32_t& value)
{
    uint64_t v = 0;
    if (!parse_hex(text, v) || v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Splits "A<sep>B" at the first separator.
bool split(std::string_view text, char sep, std::string_view& a, std::string_view& b)
{
    // Only the first separator counts: "a:b:c" at ':' gives "a" and "b:c", so data after it may
    // hold the separator too. Both results are views into `text` and live no longer than its
    // characters do.
    const size_t at = text.find(sep);
    if (at == std::string_view::npos)
        return false;
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return true;
}

void append_hex_byte(std::string& out, uint8_t byte)
{
    out += HEX[byte >> 4];
    out += HEX[byte & 0xf];
}

// Registers travel as their bytes in target order: little-endian.
void append_hex_word(std::string& out, uint32_t word)
{
    // The lowest byte goes first, but inside a byte the high digit does: 0x12345678 becomes
    // "78563412".
    for (int i = 0; i < 4; ++i)
        append_hex_byte(out, static_cast<uint8_t>(word >> (8 * i)));
}

bool decode_hex_bytes(std::string_view hex, std::vector<uint8_t>& out)
{
    // An odd count leaves half a byte over. Empty text is accepted and gives no bytes.
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]);
        const int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// The inverse of append_hex_word; exactly eight digits are accepted.
bool decode_hex_word(std::string_view hex, uint32_t& word)
{
    std::vector<uint8_t> bytes;
    if (hex.size() != 8 || !decode_hex_bytes(hex, bytes))
        return false;
    word = 0;
    // Starts from the last byte, which is the highest: "78563412" builds 0x12, 0x1234, 0x123456
    // and then 0x12345678.
    for (int i = 3; i >= 0; --i)
        word = word << 8 | bytes[i];
    return true;
}

// Binary payloads escape '#', '$', '}' and '*' as '}' followed by the byte XOR 0x20.
std::string escape_binary(std::string_view data)
{
    std::string out;
    for (char c : data) {
        // '#' would end the packet early, '$' would look like the start of one, '}' is the escape
        // itself, and '*' marks a run of repeated characters in a reply.
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            // '#' is 0x23 and travels as '}' and 0x03; the same XOR in unescape_binary brings it
            // back.
            out += static_cast<char>(c ^ 0x20);
        } else {
            out += c;
        }
    }
    return out;
}

bool unescape_binary(std::string_view data, std::vector<uint8_t>& out)
{
    out.clear();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '}') {
            // An escape as the last byte has nothing to apply to, so the whole data is refused.
            if (++i == data.size())
                return false;
            out.push_back(static_cast<uint8_t>(data[i] ^ 0x20));
        } else {
            out.push_back(static_cast<uint8_t>(data[i]));
        }
    }
    return true;
}

std::string signal_reply(int signal)
{
    std::string reply = "S";
    append_hex_byte(reply, static_cast<uint8_t>(signal));
    return reply;
}

std::string hex_text(std::string_view text)
{
    std::string out;
    out.reserve(2 * text.size());
    for (char c : text)
        append_hex_byte(out, static_cast<uint8_t>(c));
    return out;
}

// Wraps a payload as $payload#sum, where the sum is that of its bytes modulo 256. "OK" is 0x4f +
// 0x4b = 0x9a and becomes "$OK#9a"; an empty payload becomes "$#00". The sum covers the bytes as
// sent, so escaping has to be done before this.
std::string framed(std::string_view payload)
{
    uint8_t sum = 0;
    for (char c : payload)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    std::string packet;
    packet.reserve(payload.size() + 4);
    packet += '$';
    packet += payload;
    packet += '#';
    append_hex_byte(packet, sum);
    return packet;
}

// The seven modes of an ARM core; the engine cannot take a status word with any other.
bool valid_mode(uint32_t cpsr)
{
    // The low five bits of the status word hold the mode; the flags above them may have any value.
    switch (cpsr & 0x1f) {
    case 0x10: // user
    case 0x11: // FIQ
    case 0x12: // IRQ
    case 0x13: // supervisor
    case 0x17: // abort
    case 0x1b: // undefined
    case 0x1f: // system
        return true;
    default:
        return false;
    }
}

// The two digits after the 'E' are hex: 0e is 14 and 16 is 22, the errno values named beside them.
// The busy reply uses the "E." form, which carries text in place of a number.
constexpr std::string_view ERROR_ARGUMENTS = "E01";
constexpr std::string_view ERROR_MEMORY = "E0e"; // EFAULT
constexpr std::string_view ERROR_VALUE = "E16";  // EINVAL
constexpr std::string_view BUSY_REPLY = "E.the board is being debugged by another GDB";

// Comes from the steady clock, so a change of the system's time does not disturb it. Only
// differences between two calls mean anything.
double wall_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string watch_stop_reply(const WatchHit& hit)
{
    // Indexed by WatchKind, so the order must stay Write, Read, Access as in the enum. A read hit
    // at 0x2000 gives "T05rwatch:2000;".
    static const char* const NAMES[] = {"watch", "rwatch", "awatch"};
    char reply[48];
    std::snprintf(reply, sizeof reply, "T05%s:%x;", NAMES[static_cast<int>(hit.kind)], hit.addr);
    return reply;
}

} // namespace

GdbServer::GdbServer(DebugTarget& target) : target_(target) {}

// Closes the sockets and makes no call on the target, unlike detach().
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
    // From here on a listener_ that is not negative means socket mode: receive() stops once the
    // client is gone, and flush() drops output that has no reader.
    listener_ = listen_on_loopback(port, 1, port_, error);
    return error;
}

void GdbServer::poll(int timeout_ms)
{
    if (listener_ < 0)
        return;
    pollfd fds[3] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}, {busy_client_, POLLIN, 0}};
    // Room to send is asked about only while something is queued. A socket is nearly always
    // writable, so asking each time would make the wait return at once.
    if (!output_.empty())
        fds[1].events |= POLLOUT;
    if (::poll(fds, 3, timeout_ms) <= 0) // a negative descriptor is left out
        return;
    if (fds[2].revents)
        serve_busy();
    if (fds[1].revents & POLLOUT)
        flush();
    // client_ is looked at again because flush() may just have detached.
    if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        read_socket();
    // Accepting comes last, so the events gathered above are not applied to a new descriptor, and
    // a client slot freed in this same call can be taken at once.
    if (fds[0].revents & POLLIN)
        accept_client();
}

void GdbServer::accept_client()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Packets are short and each side waits for the other's answer, so they are sent without being
    // held back to fill a segment.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (client_ >= 0) {
        // Busy: the newcomer learns it in the reply to its first packet. Only the latest
        // newcomer waits for that; an earlier one is told at once.
        if (busy_client_ >= 0) {
            const std::string reply = "+" + framed(BUSY_REPLY);
            ::send(busy_client_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(busy_client_);
        }
        busy_client_ = fd;
        // Half a packet from an earlier newcomer must not be joined to this one's bytes.
        busy_reader_.reset();
        return;
    }
    // A new session starts with nothing of the last one: no partial packet, nothing to resend or
    // to send, and acknowledgements on until GDB turns them off. The core halts, since GDB takes a
    // target it connects to as stopped.
    client_ = fd;
    reader_.reset();
    ack_mode_ = true;
    last_sent_.clear();
    output_.clear();
    halted_ = true;
    // After a memory fault last_signal_ is still SIGNAL_SEGV, so the first '?' is answered "S0b"
    // where a plain connection gets "S05".
    if (!held_at_fault_) // else the fault's signal is what GDB is told first
        last_signal_ = SIGNAL_TRAP;
    held_at_fault_ = false;
    read_socket(); // what came with the connection
}

void GdbServer::serve_busy()
{
    char buffer[512];
    const ssize_t n = ::recv(busy_client_, buffer, sizeof buffer, MSG_DONTWAIT);
    // Nothing to read yet is not a hang-up: the newcomer stays, and busy_reader_ keeps the part of
    // a packet it has.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    bool answer = false;
    for (ssize_t i = 0; i < n && !answer; ++i) {
        const PacketReader::Event event = busy_reader_.feed(buffer[i]);
        // An acknowledgement alone does not count, as nobody waits for an answer to it. A damaged
        // or oversized packet does: the refusal is the same whatever was asked.
        answer = event == PacketReader::Event::Packet || event == PacketReader::Event::BadPacket ||
                 event == PacketReader::Event::Oversized;
    }
    if (answer) {
        const std::string reply = "+" + framed(BUSY_REPLY);
        ::send(busy_client_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Zero bytes mean that the other end closed and a negative count that the socket failed;
    // neither leaves anyone to answer.
    if (answer || n <= 0) {
        ::close(busy_client_);
        busy_client_ = -1;
    }
}

// Drops the connection and the output queued for it, but leaves halted_ and the breakpoints as
// they are; detach() is the one that lets the board go.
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
    // Reads until the socket is empty. client_ is tested on each round because a packet handled in
    // receive() may close the connection.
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
    // Without a listener client_ stays negative, so the test for a lost client applies to sockets
    // only.
    const bool socket = listener_ >= 0;
    for (char c : bytes) {
        if (socket && client_ < 0)
            return; // the packet before closed the connection
        handle(reader_.feed(c));
    }
}

std::string GdbServer::take_output()
{
    // The swap leaves output_ empty, so the same bytes are not handed out twice.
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
        // Before the first packet of a session there is nothing to repeat.
        if (!last_sent_.empty())
            send_raw(last_sent_);
        return;
    case PacketReader::Event::Interrupt:
        // While the core is halted GDB has its stop reply already; a second one would be taken for
        // the answer to its next request. Setting halted_ is enough to stop the core, as run()
        // then returns at once.
        if (!halted_) {
            halted_ = true;
            last_signal_ = SIGNAL_INT;
            send_packet(signal_reply(SIGNAL_INT));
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
        send_packet(ERROR_ARGUMENTS);
        return;
    case PacketReader::Event::Packet:
        if (ack_mode_)
            send_raw("+");
        handle_packet(reader_.payload());
        return;
    }
}

void GdbServer::send_raw(std::string_view bytes)
{
    // New bytes go behind those still queued, even when the socket has room again, so that packets
    // keep their order.
    output_ += bytes;
    flush();
    // Tested after the flush, so only what the socket would not take counts against the limit. It
    // keeps a debugger that never reads from growing the queue without end.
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
            // The socket may take only part of the bytes; the rest stays at the front for the next
            // round.
            output_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // the rest goes when the socket has room
        } else if (!(n < 0 && errno == EINTR)) {
            detach(); // the debugger went away
        }
    }
    // With no listener the bytes stay, since take_output() will fetch them.
    if (listener_ >= 0 && client_ < 0)
        output_.clear(); // nobody to read it
}

void GdbServer::send_packet(std::string_view payload)
{
    // The whole frame is kept so that a Nak can have it sent again unchanged. Bare
    // acknowledgements go through send_raw and do not replace it.
    last_sent_ = framed(payload);
    send_raw(last_sent_);
}

void GdbServer::message(const std::string& text)
{
    if (on_message)
        on_message(text);
}

void GdbServer::handle_packet(const std::string& packet)
{
    if (packet.empty()) {
        send_packet("");
        return;
    }
    const std::string_view args = std::string_view(packet).substr(1);
    switch (packet[0]) {
    case '?':
        send_packet(signal_reply(last_signal_));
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
    // No "OK" here: the answer to these is the stop reply, which comes at once for a step and
    // later, out of run(), for a continue.
    case 'c':
    case 's':
        resume(args, packet[0] == 's');
        return;
    case 'C':
    case 'S': { // with a signal, which a bare core has no use for: "C sig[;addr]"
        // For "C05;8000" the text after the ';' is passed on as the address to go on from; without
        // a ';' the core goes on from where it is.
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
    case 'D':
        // The reply has to be sent first, because detach() closes the socket.
        send_packet("OK");
        detach();
        return;
    // Unlike vKill, this packet has no reply in the protocol.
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
    // What is left goes to query(), whose empty reply tells GDB that a packet is not supported.
    send_packet(query(packet));
}

std::string GdbServer::query(std::string_view packet)
{
    if (packet.starts_with("qSupported")) {
        char size[16]; // GDB reads the size in hex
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
        // "target.xml:0,100" splits into the annex "target.xml" and the range "0,100", both
        // numbers in hex.
        if (!split(rest, ':', annex, range) || !split(range, ',', offset_text, length_text) ||
            !parse_hex32(offset_text, offset) || !parse_hex32(length_text, length))
            return std::string(ERROR_ARGUMENTS);
        if (annex != "target.xml")
            return "E00";
        // An 'l' without data ends the transfer. The test also keeps substr from throwing, which
        // it does for an offset beyond the end.
        if (offset >= TARGET_XML.size())
            return "l";
        const std::string_view chunk = TARGET_XML.substr(offset, length);
        // 'l' marks the last piece and 'm' says that more follows. Offsets count the text before
        // escaping.
        const bool last = offset + chunk.size() >= TARGET_XML.size();
        return (last ? "l" : "m") + escape_binary(chunk);
    }
    if (packet == "qAttached")
        return "1"; // the board was running before: quitting GDB detaches, it does not kill
    if (packet == "qC")
        return "QC1";
    // The list of threads is the one thread 1, given whole in the first reply; the follow-up
    // request gets the end mark.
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
    if (!decode_hex_bytes(hex, bytes))
        return std::string(ERROR_ARGUMENTS);
    // While this is set keep_alive() may send to GDB, so it has to cover exactly the time the
    // handler runs.
    in_command_ = true;
    last_alive_ = wall_seconds();
    const std::string output = on_monitor_command(std::string(bytes.begin(), bytes.end()));
    in_command_ = false;
    // A piece costs one character for the 'O' and two for each byte: a packet size of 101 would
    // allow 50 bytes, 1 + 100 characters.
    constexpr size_t PIECE = (PACKET_SIZE - 1) / 2;
    // Stops when the debugger goes away in the middle of the output. Without a listener there is
    // no client to lose, and all of it is queued.
    for (size_t at = 0; at < output.size() && (client_ >= 0 || listener_ < 0); at += PIECE)
        send_packet("O" + hex_text(std::string_view(output).substr(at, PIECE)));
    return "OK";
}

std::string GdbServer::read_registers()
{
    std::string out;
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        append_hex_word(out, target_.read_register(n));
    return out;
}

std::string GdbServer::write_registers(std::string_view hex)
{
    // Seventeen registers of eight digits: 136 characters, no more and no fewer.
    if (hex.size() != GDB_REGISTER_COUNT * 8u)
        return std::string(ERROR_ARGUMENTS);
    uint32_t values[GDB_REGISTER_COUNT];
    // Everything is decoded and the mode checked before the first write, so a refused packet
    // leaves the core's registers untouched.
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        if (!decode_hex_word(hex.substr(n * 8u, 8), values[n]))
            return std::string(ERROR_ARGUMENTS);
    if (!valid_mode(values[GDB_REGISTER_CPSR]))
        return std::string(ERROR_VALUE);
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        target_.write_register(n, values[n]);
    return "OK";
}

std::string GdbServer::read_register(std::string_view args)
{
    uint32_t n = 0;
    // The number is hex: "f" is the PC and "10" the status word, the last one accepted.
    if (!parse_hex32(args, n) || n >= GDB_REGISTER_COUNT)
        return std::string(ERROR_ARGUMENTS);
    std::string out;
    append_hex_word(out, target_.read_register(static_cast<int>(n)));
    return out;
}

std::string GdbServer::write_register(std::string_view args)
{
    std::string_view number, value_hex;
    uint32_t n = 0, value = 0;
    // "f=00800000" sets register 15 to 0x8000, as the value is in target byte order while the
    // register number is plain hex.
    if (!split(args, '=', number, value_hex) || !parse_hex32(number, n) ||
        n >= GDB_REGISTER_COUNT || !decode_hex_word(value_hex, value))
        return std::string(ERROR_ARGUMENTS);
    if (n == GDB_REGISTER_CPSR && !valid_mode(value))
        return std::string(ERROR_VALUE);
    target_.write_register(static_cast<int>(n), value);
    return "OK";
}

std::string GdbServer::read_memory(std::string_view args)
{
    std::string_view addr_text, len_text;
    uint32_t addr = 0, len = 0;
    // Each byte takes two digits in the reply, so half a packet's size is the most that can be
    // asked for.
    if (!split(args, ',', addr_text, len_text) || !parse_hex32(addr_text, addr) ||
        !parse_hex32(len_text, len) || len > PACKET_SIZE / 2)
        return std::string(ERROR_ARGUMENTS);
    if (len == 0)
        return ""; // no bytes asked for, none sent
    std::vector<uint8_t> bytes(len);
    // The sum is taken in 64 bits. 0xfffffff0 with a length of 0x10 ends exactly at the top of the
    // address space and passes; in 32 bits it would wrap to 0.
    if (uint64_t{addr} + len > uint64_t{UINT32_MAX} + 1 ||
        !target_.read_memory(addr, bytes.data(), len))
        return std::string(ERROR_MEMORY);
    std::string out;
    out.reserve(2u * len);
    for (uint8_t b : bytes)
        append_hex_byte(out, b);
    return out;
}

std::string GdbServer::write_memory(std::string_view args, bool binary)
{
    std::string_view head, data, addr_text, len_text;
    uint32_t addr = 0, len = 0;
    if (!split(args, ':', head, data) || !split(head, ',', addr_text, len_text) ||
        !parse_hex32(addr_text, addr) || !parse_hex32(len_text, len))
        return std::string(ERROR_ARGUMENTS);
    std::vector<uint8_t> bytes;
    const bool decoded = binary ? unescape_binary(data, bytes) : decode_hex_bytes(data, bytes);
    // The stated length must match the bytes after decoding, not the characters received:
    // "8000,2:4142" carries two bytes in four digits.
    if (!decoded || bytes.size() != len)
        return std::string(ERROR_ARGUMENTS);
    if (len == 0) // GDB probes for X support with an empty write
        return "OK";
    if (uint64_t{addr} + len > uint64_t{UINT32_MAX} + 1 ||
        !target_.write_memory(addr, bytes.data(), len))
        return std::string(ERROR_MEMORY);
    return "OK";
}

// "type,addr,kind": software (0) and hardware (1) breakpoints are the same PC check here;
// write (2), read (3) and access (4) watchpoints watch `kind` bytes from addr.
std::string GdbServer::breakpoint(std::string_view args, bool insert)
{
    std::string_view type, rest, addr_text, kind_text;
    uint32_t addr = 0, kind = 0;
    // The kind is not parsed yet, because breakpoints make no use of it and only watchpoints need
    // it as a length.
    if (!split(args, ',', type, rest) || !split(rest, ',', addr_text, kind_text) ||
        !parse_hex32(addr_text, addr))
        return std::string(ERROR_ARGUMENTS);
    if (type == "0" || type == "1") {
        if (insert) {
            // GDB may repeat a request. The target is called only when the set changes, so it sees
            // one insert and one remove for an address.
            if (breakpoints_.insert(addr).second)
                target_.insert_breakpoint(addr);
        } else if (breakpoints_.erase(addr) != 0) {
            target_.remove_breakpoint(addr);
        }
        return "OK";
    }
    if (type != "2" && type != "3" && type != "4")
        return ""; // not supported
    // The kind may carry conditions after a ';', which are not supported: the length alone.
    kind_text = kind_text.substr(0, kind_text.find(';'));
    if (!parse_hex32(kind_text, kind) || kind == 0 || uint64_t{addr} + kind > uint64_t{UINT32_MAX})
        return std::string(ERROR_ARGUMENTS);
    // The types '2', '3' and '4' become 0, 1 and 2, which are Write, Read and Access in the enum's
    // order.
    const auto watch = std::make_tuple(addr, kind, static_cast<WatchKind>(type[0] - '2'));
    if (insert) {
        if (watchpoints_.count(watch) == 0) {
            // Noted in watchpoints_ only after the target has accepted it, so detach() does not
            // remove one that was never set.
            if (!target_.insert_watchpoint(addr, kind, std::get<2>(watch)))
                return std::string(ERROR_MEMORY);
            watchpoints_.insert(watch);
        }
    } else if (watchpoints_.erase(watch) != 0) {
        target_.remove_watchpoint(addr, kind, std::get<2>(watch));
    }
    return "OK";
}

void GdbServer::resume(std::string_view args, bool single_step)
{
    // GDB has not heard of that stop yet. It is the answer to this request, the core does not
    // move, and the exchange clears it so that it is told once.
    if (pending_stop_ != TargetStop::Ran) { // where a monitor command's run stopped
        report_stop(std::exchange(pending_stop_, TargetStop::Ran));
        return;
    }
    if (!args.empty()) {
        uint32_t addr = 0;
        if (!parse_hex32(args, addr)) {
            send_packet(ERROR_ARGUMENTS);
            return;
        }
        target_.write_register(GDB_REGISTER_PC, addr);
    }
    if (single_step) {
        const TargetStop stop = target_.step();
        // A finished step is a stop to GDB even when the target has nothing to report, so Ran is
        // told as a trap.
        report_stop(stop == TargetStop::Ran ? TargetStop::Trap : stop);
        return;
    }
    // Nothing is sent now: GDB waits until run() comes back with a stop or an interrupt arrives.
    halted_ = false;
}

void GdbServer::report_stop(TargetStop stop)
{
    halted_ = true;
    // Remembers that the core is at a memory fault even after GDB has been told of it; run() and
    // detach() treat such a core differently.
    core_stopped_ = stop == TargetStop::MemoryFault;
    std::string reply;
    switch (stop) {
    case TargetStop::Ran:
    case TargetStop::Trap:
        last_signal_ = SIGNAL_TRAP;
        break;
    case TargetStop::Watchpoint:
        last_signal_ = SIGNAL_TRAP;
        last_watch_ = target_.watch_hit();
        reply = watch_stop_reply(last_watch_);
        break;
    case TargetStop::MemoryFault:
        last_signal_ = SIGNAL_SEGV;
        break;
    case TargetStop::BadOpcode:
        last_signal_ = SIGNAL_ILL;
        break;
    case TargetStop::Ended:
        // "W00" says that the program exited with status 0. It must go out before the connection
        // is closed.
        if (client_ >= 0)
            send_packet("W00");
        close_client();
        return;
    }
    // Nobody is there to be told, so held_at_fault_ makes accept_client() keep the signal for the
    // next debugger.
    if (client_ < 0) {
        held_at_fault_ = true;
        message("GDB server: the core is held at the fault for GDB to look at (127.0.0.1:" +
                std::to_string(port_) + ")");
        return;
    }
    send_packet(reply.empty() ? signal_reply(last_signal_) : reply);
}

TargetStop GdbServer::run(uint64_t cycles)
{
    // A halted core executes nothing, and the caller gets the same result as for time that passed
    // without an event.
    if (halted_)
        return TargetStop::Ran;
    const TargetStop stop = target_.run(cycles);
    // Without a debugger a breakpoint cannot be set; a fault halts the core so that one can
    // connect and look, and the owner reports it as well. A core already stopped at a fault
    // that a debugger has seen holds the board no more: the devices run on.
    if (stop == TargetStop::MemoryFault && core_stopped_ && client_ < 0)
        return stop;
    if (stop != TargetStop::Ran)
        report_stop(stop);
    else
        core_stopped_ = false;
    return stop;
}

// Runs the core even while halted_ is set and sends no stop reply. A stop is kept in pending_stop_
// for the next continue or step to report, except for the end of the run, which only the caller
// learns of.
TargetStop GdbServer::run_held(uint64_t cycles)
{
    const TargetStop stop = target_.run(cycles);
    if (stop != TargetStop::Ran && stop != TargetStop::Ended)
        pending_stop_ = stop;
    return stop;
}

void GdbServer::keep_alive()
{
    const double now = wall_seconds();
    // Sends at most every half second, and only during a monitor command, when GDB is waiting for
    // an answer.
    if (!in_command_ || now - last_alive_ < 0.5)
        return;
    last_alive_ = now;
    // An 'O' packet without text prints nothing, but shows GDB that the command is still at work.
    send_packet("O");
}

// Empty while the core is free to run; otherwise the text tells what it waits for.
std::string GdbServer::hold_reason() const
{
    if (!halted_)
        return "";
    if (client_ >= 0)
        return "the core is halted by GDB: continue it there";
    if (held_at_fault_)
        return "the core is held at a fault for GDB to look at (127.0.0.1:" +
               std::to_string(port_) + ")";
    return "the core waits for GDB to continue it (127.0.0.1:" + std::to_string(port_) + ")";
}

void GdbServer::detach()
{
    // A stop the debugger never asked about must not become the answer to the next one's first
    // continue.
    pending_stop_ = TargetStop::Ran;
    // With no debugger left to continue from them, these would stop the core for nobody.
    for (uint32_t addr : breakpoints_)
        target_.remove_breakpoint(addr);
    breakpoints_.clear();
    for (const auto& [addr, len, kind] : watchpoints_)
        target_.remove_watchpoint(addr, len, kind);
    watchpoints_.clear();
    // Taken before close_client() clears it. Sending a reply may already have detached, and a
    // second call then finds empty sets and gives no message.
    const bool was_connected = client_ >= 0;
    close_client();
    halted_ = false;
    if (was_connected && core_stopped_)
        message("GDB server: the debugger left; the core stays stopped at its fault, which it "
                "cannot go on from (the devices run on; a reset starts it again)");
}

void GdbServer::kill()
{
    // Only records the request for the owner to act on. halted_ stays as it is, where detach()
    // would let the core run.
    kill_requested_ = true;
    close_client();
}

} // namespace sim
