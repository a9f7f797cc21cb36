#include "gdb/gdb_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/hex.h"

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

// Largest packet we accept, announced to GDB in hex; memory replies stay below it.
constexpr size_t PACKET_SIZE = 0x4000;

constexpr int SIGNAL_INT = 2;
constexpr int SIGNAL_ILL = 4;
constexpr int SIGNAL_TRAP = 5;
constexpr int SIGNAL_SEGV = 11;

const char HEX[] = "0123456789abcdef";

// Parses a hex number that fills `text` whole; false when it is empty, too long or not hex.
bool parse_hex(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        const int v = hex_value(c);
        if (v < 0)
            return false;
        value = value << 4 | static_cast<unsigned>(v);
    }
    return true;
}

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
    for (int i = 0; i < 4; ++i)
        append_hex_byte(out, static_cast<uint8_t>(word >> (8 * i)));
}

bool decode_hex_bytes(std::string_view hex, std::vector<uint8_t>& out)
{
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

bool decode_hex_word(std::string_view hex, uint32_t& word)
{
    std::vector<uint8_t> bytes;
    if (hex.size() != 8 || !decode_hex_bytes(hex, bytes))
        return false;
    word = 0;
    for (int i = 3; i >= 0; --i)
        word = word << 8 | bytes[i];
    return true;
}

// Binary payloads escape '#', '$', '}' and '*' as '}' followed by the byte XOR 0x20.
std::string escape_binary(std::string_view data)
{
    std::string out;
    for (char c : data) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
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

constexpr std::string_view ERROR_ARGUMENTS = "E01";
constexpr std::string_view ERROR_MEMORY = "E0e"; // EFAULT

} // namespace

GdbServer::GdbServer(DebugTarget& target) : target_(target) {}

GdbServer::~GdbServer()
{
    close_client();
    if (listener_ >= 0)
        ::close(listener_);
}

std::string GdbServer::listen(uint16_t port)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return std::string("socket: ") + std::strerror(errno);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        ::listen(listener_, 1) < 0) {
        std::string error = "port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listener_);
        listener_ = -1;
        return error;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return "";
}

void GdbServer::poll(int timeout_ms)
{
    if (listener_ < 0)
        return;
    pollfd fd{client_ >= 0 ? client_ : listener_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0)
        return;
    if (client_ < 0)
        accept_client();
    else
        receive();
}

void GdbServer::accept_client()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_ = fd;
    parse_ = Parse::Idle;
    ack_mode_ = true;
    last_sent_.clear();
    halted_ = true;
    last_signal_ = SIGNAL_TRAP;
    receive(); // what came with the connection
}

void GdbServer::close_client()
{
    if (client_ < 0)
        return;
    ::close(client_);
    client_ = -1;
}

void GdbServer::receive()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        if (n > 0) {
            for (ssize_t i = 0; i < n && client_ >= 0; ++i)
                feed(buffer[i]);
            if (client_ < 0)
                return;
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

void GdbServer::feed(char c)
{
    switch (parse_) {
    case Parse::Idle:
        if (c == '$') {
            payload_.clear();
            checksum_ = 0;
            parse_ = Parse::Payload;
        } else if (c == '\x03') {
            if (!halted_) {
                halted_ = true;
                last_signal_ = SIGNAL_INT;
                send_packet(signal_reply(SIGNAL_INT));
            }
        } else if (c == '-' && !last_sent_.empty()) {
            send_raw(last_sent_);
        }
        break; // '+' and noise between packets need nothing
    case Parse::Payload:
        if (c == '#') {
            parse_ = Parse::Checksum1;
        } else {
            payload_ += c;
            checksum_ = static_cast<uint8_t>(checksum_ + static_cast<uint8_t>(c));
            if (payload_.size() > PACKET_SIZE) // not a packet of ours: drop it
                parse_ = Parse::Idle;
        }
        break;
    case Parse::Checksum1:
        received_checksum_ = static_cast<uint8_t>(hex_value(c) << 4);
        parse_ = Parse::Checksum2;
        break;
    case Parse::Checksum2: {
        parse_ = Parse::Idle;
        const bool valid = hex_value(c) >= 0 && (received_checksum_ | hex_value(c)) == checksum_;
        if (ack_mode_) {
            send_raw(valid ? "+" : "-");
            if (!valid)
                return;
        }
        handle_packet(payload_);
        break;
    }
    }
}

void GdbServer::send_raw(std::string_view bytes)
{
    size_t sent = 0;
    while (client_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd fd{client_, POLLOUT, 0};
            ::poll(&fd, 1, 1000);
        } else {
            close_client();
        }
    }
}

void GdbServer::send_packet(std::string_view payload)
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
    last_sent_ = packet;
    send_raw(packet);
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
    case 'c':
    case 's':
        resume(args, packet[0] == 's');
        return;
    case 'C':
    case 'S': { // with a signal, which a bare core has no use for: "C sig[;addr]"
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
    send_packet(query(packet));
}

std::string GdbServer::query(std::string_view packet)
{
    if (packet.starts_with("qSupported"))
        return "PacketSize=" + std::to_string(PACKET_SIZE) +
               ";qXfer:features:read+;QStartNoAckMode+";
    if (packet == "QStartNoAckMode") {
        // This reply is still acknowledged by GDB; from here on neither side acknowledges.
        ack_mode_ = false;
        return "OK";
    }
    if (packet.starts_with("qXfer:features:read:")) {
        std::string_view rest = packet.substr(std::strlen("qXfer:features:read:"));
        std::string_view annex, range, offset_text, length_text;
        uint32_t offset = 0, length = 0;
        if (!split(rest, ':', annex, range) || !split(range, ',', offset_text, length_text) ||
            !parse_hex32(offset_text, offset) || !parse_hex32(length_text, length))
            return std::string(ERROR_ARGUMENTS);
        if (annex != "target.xml")
            return "E00";
        if (offset >= TARGET_XML.size())
            return "l";
        const std::string_view chunk = TARGET_XML.substr(offset, length);
        const bool last = offset + chunk.size() >= TARGET_XML.size();
        return (last ? "l" : "m") + escape_binary(chunk);
    }
    if (packet == "qAttached")
        return "1"; // the board was running before: quitting GDB detaches, it does not kill
    if (packet == "qC")
        return "QC1";
    if (packet == "qfThreadInfo")
        return "m1";
    if (packet == "qsThreadInfo")
        return "l";
    if (packet.starts_with("qSymbol"))
        return "OK";
    return ""; // not supported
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
    if (hex.size() != GDB_REGISTER_COUNT * 8u)
        return std::string(ERROR_ARGUMENTS);
    uint32_t values[GDB_REGISTER_COUNT];
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        if (!decode_hex_word(hex.substr(n * 8u, 8), values[n]))
            return std::string(ERROR_ARGUMENTS);
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        target_.write_register(n, values[n]);
    return "OK";
}

std::string GdbServer::read_register(std::string_view args)
{
    uint32_t n = 0;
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
    if (!split(args, '=', number, value_hex) || !parse_hex32(number, n) ||
        n >= GDB_REGISTER_COUNT || !decode_hex_word(value_hex, value))
        return std::string(ERROR_ARGUMENTS);
    target_.write_register(static_cast<int>(n), value);
    return "OK";
}

std::string GdbServer::read_memory(std::string_view args)
{
    std::string_view addr_text, len_text;
    uint32_t addr = 0, len = 0;
    if (!split(args, ',', addr_text, len_text) || !parse_hex32(addr_text, addr) ||
        !parse_hex32(len_text, len) || len > PACKET_SIZE / 2)
        return std::string(ERROR_ARGUMENTS);
    std::vector<uint8_t> bytes(len);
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
    if (!decoded || bytes.size() != len)
        return std::string(ERROR_ARGUMENTS);
    if (len == 0) // GDB probes for X support with an empty write
        return "OK";
    if (uint64_t{addr} + len > uint64_t{UINT32_MAX} + 1 ||
        !target_.write_memory(addr, bytes.data(), len))
        return std::string(ERROR_MEMORY);
    return "OK";
}

// "type,addr,kind": software (0) and hardware (1) breakpoints are the same PC check here.
std::string GdbServer::breakpoint(std::string_view args, bool insert)
{
    std::string_view type, rest, addr_text, kind;
    uint32_t addr = 0;
    if (!split(args, ',', type, rest) || !split(rest, ',', addr_text, kind) ||
        !parse_hex32(addr_text, addr))
        return std::string(ERROR_ARGUMENTS);
    if (type != "0" && type != "1")
        return ""; // watchpoints are not supported
    if (insert) {
        if (breakpoints_.insert(addr).second)
            target_.insert_breakpoint(addr);
    } else if (breakpoints_.erase(addr) != 0) {
        target_.remove_breakpoint(addr);
    }
    return "OK";
}

void GdbServer::resume(std::string_view args, bool single_step)
{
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
        report_stop(stop == TargetStop::Ran ? TargetStop::Trap : stop);
        return;
    }
    halted_ = false;
}

void GdbServer::report_stop(TargetStop stop)
{
    halted_ = true;
    switch (stop) {
    case TargetStop::Ran:
    case TargetStop::Trap:
        last_signal_ = SIGNAL_TRAP;
        break;
    case TargetStop::MemoryFault:
        last_signal_ = SIGNAL_SEGV;
        break;
    case TargetStop::BadOpcode:
        last_signal_ = SIGNAL_ILL;
        break;
    case TargetStop::Ended:
        if (client_ >= 0)
            send_packet("W00");
        close_client();
        return;
    }
    if (client_ >= 0)
        send_packet(signal_reply(last_signal_));
}

TargetStop GdbServer::run(uint64_t cycles)
{
    if (halted_)
        return TargetStop::Ran;
    const TargetStop stop = target_.run(cycles);
    // Without a debugger a breakpoint cannot be set; a fault halts the core so that one can
    // connect and look, and the owner reports it as well.
    if (stop != TargetStop::Ran)
        report_stop(stop);
    return stop;
}

void GdbServer::detach()
{
    for (uint32_t addr : breakpoints_)
        target_.remove_breakpoint(addr);
    breakpoints_.clear();
    close_client();
    halted_ = false;
}

void GdbServer::kill()
{
    kill_requested_ = true;
    close_client();
}

} // namespace sim
