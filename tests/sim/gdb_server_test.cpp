// The GDB server over a real loopback socket (and without one, bytes fed straight in), against
// a fake core whose instructions are 4 bytes that each take one cycle and only move the PC on;
// an instruction may be given a memory access, for the watchpoints.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gdb/gdb_server.h"
#include "gdb/packet_reader.h"

namespace sim {
namespace {

// Tests a GDB remote-protocol server and its packet reader by turns: the test writes bytes to a
// socket, server.poll() takes them in and answers, and the test reads the reply. The fake core
// moves on when a step packet arrives or when the test calls server.run() or run_held(), so a
// continue brings just an ack at first and its stop reply only after a run. The core's registers,
// RAM, breakpoints and watchpoints are public, so that tests can set them up and compare them with
// what the replies say. The last-but-one layer, bytes in and bytes out, and the packet reader
// itself are also driven without a socket.
constexpr uint32_t RAM_START = 0x1000;
constexpr uint32_t RAM_SIZE = 0x1000;
constexpr uint32_t FAULT_PC = 0x1800; // executing here is an access outside the map

class FakeCore : public DebugTarget {
public:
    std::array<uint32_t, GDB_REGISTER_COUNT> regs{};
    // Byte 0 of this vector is address RAM_START, so an address must pass in_ram() before
    // RAM_START is taken off it to make an index.
    std::vector<uint8_t> ram = std::vector<uint8_t>(RAM_SIZE);
    std::set<uint32_t> breakpoints;
    // Counts completed instructions; one that faults is not counted. At a cycle each, run(10)
    // without a stop adds exactly 10.
    uint64_t executed = 0;
    struct Access {
        uint32_t addr;
        bool write;
    };
    std::map<uint32_t, Access> accesses; // pc -> what its instruction accesses (4 bytes)
    struct Watch {
        uint32_t addr, len;
        WatchKind kind;
        // The set needs an order over all three fields: watchpoints that differ only in length or
        // kind are separate entries, and removing one leaves the others.
        bool operator<(const Watch& o) const
        {
            return std::tie(addr, len, kind) < std::tie(o.addr, o.len, o.kind);
        }
    };
    std::set<Watch> watches;
    // Holds the latest hit and is not cleared by later steps, so it means something only just
    // after step() or run() returned Watchpoint.
    WatchHit hit;

    // at() throws on an index outside the array, so a bad register number has to be refused by the
    // server before it gets here.
    uint32_t read_register(int n) override { return regs.at(n); }
    void write_register(int n, uint32_t value) override { regs.at(n) = value; }
    bool read_memory(uint32_t addr, uint8_t* out, size_t len) override
    {
        EXPECT_NE(out, nullptr); // memcpy wants a buffer even for no bytes
        if (!in_ram(addr, len))
            return false;
        std::memcpy(out, &ram[addr - RAM_START], len);
        return true;
    }
    bool write_memory(uint32_t addr, const uint8_t* data, size_t len) override
    {
        if (!in_ram(addr, len))
            return false;
        std::memcpy(&ram[addr - RAM_START], data, len);
        return true;
    }
    void insert_breakpoint(uint32_t addr) override { breakpoints.insert(addr); }
    void remove_breakpoint(uint32_t addr) override { breakpoints.erase(addr); }
    bool insert_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) override
    {
        if (!in_ram(addr, len))
            return false;
        watches.insert({addr, len, kind});
        return true;
    }
    void remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) override
    {
        watches.erase({addr, len, kind});
    }
    WatchHit watch_hit() const override { return hit; }
    // A fault returns before the PC moves, so the PC still names the faulting instruction. A
    // watchpoint is reported after the PC has moved on, as the access is then done.
    TargetStop step() override
    {
        if (pc() == FAULT_PC)
            return TargetStop::MemoryFault;
        // Looked up before the PC moves, because the map is keyed by the address of the
        // instruction being executed.
        const auto access = accesses.find(pc());
        pc() += 4;
        ++executed;
        if (access != accesses.end()) {
            for (const Watch& w : watches) {
                // An Access watchpoint matches both directions. Otherwise the two sides agree when
                // a Write watch meets a write, or a Read watch meets a read (false == false).
                const bool kind_matches = w.kind == WatchKind::Access ||
                                          (w.kind == WatchKind::Write) == access->second.write;
                const uint32_t a = access->second.addr;
                // Two half-open ranges overlap when each starts before the other ends. A word read
                // at 0x1802 covers 0x1802 to 0x1805, so it touches a watch of 2 bytes at 0x1804:
                // 0x1802 < 0x1806 and 0x1804 < 0x1806.
                if (kind_matches && a < w.addr + w.len && w.addr < a + 4) {
                    // Reports the first byte that is both accessed and watched: for an access at
                    // 0x1802 and a watch at 0x1804 that is 0x1804, an address inside the watched
                    // range.
                    hit = {w.kind, std::max(a, w.addr)};
                    return TargetStop::Watchpoint;
                }
            }
        }
        return TargetStop::Trap;
    }
    TargetStop run(uint64_t cycles) override
    {
        for (uint64_t i = 0; i < cycles; ++i) {
            // The first instruction runs even with a breakpoint on it; otherwise a continue from a
            // breakpoint would stop again at once and never get away.
            if (i > 0 && breakpoints.count(pc()))
                return TargetStop::Trap;
            const TargetStop stop = step();
            // Trap from step() only means that one instruction is done, so the loop goes on; a
            // fault or a watchpoint ends the run.
            if (stop != TargetStop::Trap)
                return stop;
        }
        return TargetStop::Ran;
    }
    uint32_t& pc() { return regs[GDB_REGISTER_PC]; }

private:
    static bool in_ram(uint32_t addr, size_t len)
    {
        // The end may equal 0x2000 but not pass it: 4 bytes at 0x1ffe end at 0x2002 and are
        // refused. With a 64-bit size_t the sum does not wrap either, so 2 bytes at 0xffffffff
        // give 0x100000001 and are refused too.
        return addr >= RAM_START && addr + len <= RAM_START + RAM_SIZE;
    }
};

// Wraps a payload as $payload#xx, where xx is the sum of its bytes modulo 256 in two hex digits:
// "OK" is 0x4f + 0x4b = 0x9a, giving "$OK#9a". Nothing is escaped here, so a payload with '#', '$'
// or '}' as data must come already escaped.
std::string framed(const std::string& payload)
{
    unsigned sum = 0;
    // Taken as unsigned char so that bytes from 0x80 up add their value instead of a negative
    // number where char is signed.
    for (unsigned char c : payload)
        sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
    return "$" + payload + tail;
}

class GdbServerTest : public ::testing::Test {
protected:
    FakeCore core;
    // Declared after the core it refers to, so it is built later and destroyed earlier than the
    // core.
    GdbServer server{core};
    int client = -1;

    void SetUp() override
    {
        core.pc() = RAM_START;
        core.regs[GDB_REGISTER_CPSR] = 0x600000d3;
        // Port 0 lets the system choose a free port, which dial() then asks the server for. An
        // empty string means that listening worked.
        ASSERT_EQ(server.listen(0), "");
    }
    void TearDown() override
    {
        if (client >= 0)
            ::close(client);
    }

    // A connection to the server, -1 if refused; with receive_buffer, that small a window.
    int dial(int receive_buffer = 0) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1; // each write goes out at once, as GDB's do
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Has to be set before connect(), since the window is negotiated while the connection is
        // being made.
        if (receive_buffer)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(server.port());
        // The kernel completes the connection from the listen queue, so this succeeds before the
        // server has accepted it; a poll() afterwards lets the server do so.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        ::close(fd);
        return -1;
    }

    void connect(int receive_buffer = 0)
    {
        client = dial(receive_buffer);
        ASSERT_GE(client, 0);
        server.poll(1000);
        ASSERT_TRUE(server.connected());
    }

    // Sends the bytes as they are and gives the server one poll() to handle them. It returns void
    // because the ASSERT macros can only be used in functions that do.
    void send_raw(const std::string& bytes)
    {
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        server.poll(1000);
    }

    // Everything the server has sent so far (waiting a little for the first byte).
    std::string received(int timeout_ms = 1000)
    {
        std::string out;
        pollfd fd{client, POLLIN, 0};
        // Only the first byte is waited for; after that the loop takes what is already there and
        // ends as soon as nothing is pending. The result is empty if nothing came in time.
        while (::poll(&fd, 1, out.empty() ? timeout_ms : 0) > 0) {
            char buffer[8192];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

    // Sends a packet and returns the reply's payload, checking the ack and the checksum.
    std::string exchange(const std::string& payload, bool expect_ack = true)
    {
        send_raw(framed(payload));
        std::string reply = received();
        if (expect_ack) {
            EXPECT_EQ(reply.substr(0, 1), "+") << payload;
            reply = reply.substr(1);
        }
        if (reply.size() < 4 || reply[0] != '$' || reply[reply.size() - 3] != '#') {
            ADD_FAILURE() << "no packet in reply to " << payload << ": " << reply;
            return "";
        }
        // Takes off the leading '$' and the three characters "#xx", four in all, leaving just the
        // payload.
        const std::string body = reply.substr(1, reply.size() - 4);
        // Framing the payload again must give the same text, which checks the server's checksum
        // without a second calculation.
        EXPECT_EQ(framed(body), reply) << "checksum";
        // The ack is only put on the wire; the server reads it when it is next polled, ahead of
        // the next packet.
        if (expect_ack)
            ::send(client, "+", 1, 0);
        return body;
    }

    // After a continue: the reply comes when the server next runs the core.
    std::string stop_reply_after_run(uint64_t cycles)
    {
        server.run(cycles);
        const std::string reply = received();
        // Strips the frame as exchange() does, but sends no ack. A reply too short to be a packet
        // is returned whole, so that the caller's comparison fails and shows it.
        return reply.size() >= 4 ? reply.substr(1, reply.size() - 4) : reply;
    }
};

// Before a debugger connects, the server runs the core freely; from the connection on, run() must
// execute nothing, which the unchanged count of 10 shows.
TEST_F(GdbServerTest, ConnectingHaltsTheCoreAndDescribesItsRegisters)
{
    EXPECT_EQ(server.run(10), TargetStop::Ran);
    EXPECT_EQ(core.executed, 10u);
    connect();
    EXPECT_TRUE(server.halted());
    server.run(10);
    EXPECT_EQ(core.executed, 10u);

    const std::string supported = exchange("qSupported:multiprocess+;swbreak+;xmlRegisters=i386");
    EXPECT_NE(supported.find("qXfer:features:read+"), std::string::npos) << supported;
    EXPECT_NE(supported.find("PacketSize=4000;"), std::string::npos) << supported; // in hex

    // GDB reads the description in pieces; small pieces must join to one document.
    std::string xml;
    for (unsigned offset = 0;; offset += 0x40) {
        char request[64];
        std::snprintf(request, sizeof request, "qXfer:features:read:target.xml:%x,40", offset);
        const std::string piece = exchange(request);
        ASSERT_FALSE(piece.empty());
        // The first character is a marker, not part of the document: 'm' says that more follows
        // and 'l' that this was the last piece.
        xml += piece.substr(1);
        if (piece[0] == 'l')
            break;
        ASSERT_EQ(piece[0], 'm');
    }
    // rfind with position 0 only looks at the very start, so this checks that the document begins
    // with the XML declaration.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
    EXPECT_NE(xml.find("name=\"cpsr\""), std::string::npos);
    EXPECT_NE(xml.find("</target>"), std::string::npos);

    EXPECT_EQ(exchange("qXfer:features:read:other.xml:0,40"), "E00");
    EXPECT_EQ(exchange("?"), "S05");
    EXPECT_EQ(exchange("qAttached"), "1");
    // An empty reply is how the protocol says that a packet is not supported.
    EXPECT_EQ(exchange("vMustReplyEmpty"), "");
}

TEST_F(GdbServerTest, RegistersTravelLittleEndianWithTheStatusWordLast)
{
    for (int n = 0; n < 16; ++n)
        core.regs[n] = 0x01020300u + n;
    // Set after the loop, which filled register 15 as well.
    core.pc() = 0x0c100000;
    connect();

    const std::string all = exchange("g");
    // 16 general registers and the status word, 8 hex digits each. r0 is 0x01020300, so its lowest
    // byte comes first: 00 03 02 01.
    ASSERT_EQ(all.size(), 17u * 8);
    EXPECT_EQ(all.substr(0, 8), "00030201");
    EXPECT_EQ(all.substr(15 * 8, 8), "0000100c");
    EXPECT_EQ(all.substr(16 * 8, 8), "d3000060");

    // Register numbers are in hex: p10 is register 16, the status word, and p11 would be register
    // 17, one past the last.
    EXPECT_EQ(exchange("p10"), "d3000060");
    EXPECT_EQ(exchange("P10=1f000000"), "OK");
    EXPECT_EQ(core.regs[GDB_REGISTER_CPSR], 0x1fu);
    EXPECT_EQ(exchange("p11"), "E01");
    // A value must have all 8 digits; three are refused.
    EXPECT_EQ(exchange("P3=123"), "E01");

    std::string image; // register n holds 0xn0, written as its first byte; cpsr 0x13
    for (int n = 0; n < 17; ++n) {
        char word[9];
        std::snprintf(word, sizeof word, "%02x000000", n == 16 ? 0x13 : n << 4 & 0xff);
        image += word;
    }
    EXPECT_EQ(exchange("G" + image), "OK");
    EXPECT_EQ(core.regs[2], 0x20u);
    EXPECT_EQ(core.regs[16], 0x13u);
    EXPECT_EQ(core.regs[15], 0xf0u);
    // One register short, 16 values instead of 17, so the whole packet is refused.
    EXPECT_EQ(exchange("G" + image.substr(8)), "E01");
}

// The mode is the low five bits of the status word, its first byte as sent: d3 has the mode 0x13
// and is taken, while 15 is no mode and gives E16. Both ways of writing the register, P and G,
// must check this.
TEST_F(GdbServerTest, AStatusWordWithoutAnArmModeIsRefused)
{
    connect();
    struct Case {
        const char* cpsr; // as GDB sends it: little-endian
        const char* reply;
    };
    const Case cases[] = {
        {"10000000", "OK"},  {"11000000", "OK"},  {"12000000", "OK"},  {"13000000", "OK"},
        {"17000000", "OK"},  {"1b000000", "OK"},  {"1f000000", "OK"},  {"d3000060", "OK"},
        {"15000000", "E16"}, {"00000000", "E16"}, {"1a000000", "E16"}, {"0f000000", "E16"},
    };
    std::string others; // r0-r15
    for (int n = 0; n < 16; ++n)
        others += "00000000";
    for (const Case& c : cases) {
        core.regs[GDB_REGISTER_CPSR] = 0x600000d3;
        EXPECT_EQ(exchange(std::string("P10=") + c.cpsr), c.reply) << c.cpsr;
        if (std::string(c.reply) != "OK") {
            EXPECT_EQ(core.regs[GDB_REGISTER_CPSR], 0x600000d3u) << c.cpsr;
        }
        // Set back because an accepted P has just changed it. r0 becomes 1, which the G packet
        // would turn into 0, so a partial write would show.
        core.regs[GDB_REGISTER_CPSR] = 0x600000d3;
        core.regs[0] = 1;
        EXPECT_EQ(exchange("G" + others + c.cpsr), c.reply) << c.cpsr;
        if (std::string(c.reply) != "OK") { // nothing written at all
            // The status word comes last in a G packet, so it must be checked before the first
            // register is stored.
            EXPECT_EQ(core.regs[GDB_REGISTER_CPSR], 0x600000d3u) << c.cpsr;
            EXPECT_EQ(core.regs[0], 1u) << c.cpsr;
        }
    }
}

TEST_F(GdbServerTest, MemoryReadsAndWritesInHexAndBinary)
{
    core.ram[0] = 0xde;
    core.ram[1] = 0xad;
    connect();

    struct Case {
        std::string request, reply;
    };
    // The order matters, as later cases read back what earlier ones wrote: "beef" at 0x1002, and
    // the four unescaped bytes at 0x1004. An escaped byte is '}' followed by the byte XOR 0x20, so
    // 0x03 stands for 0x23, '#'.
    const Case cases[] = {
        {"m1000,2", "dead"},
        {"m1ffe,4", "E0e"},     // runs past the end of the map
        {"mffffffff,2", "E0e"}, // wraps around the address space
        {"m1000", "E01"},
        {"M1002,2:beef", "OK"},
        {"m1002,2", "beef"},
        {"M1002,2:be", "E01"}, // fewer bytes than announced
        {"M2000,1:00", "E0e"},
        {"X1004,0:", "OK"},                  // GDB's probe for binary writes
        {"X1004,4:}\x03}\x04}]}\x0a", "OK"}, // '#', '$', '}' and '*' escaped
        {"m1004,4", "23247d2a"},
        {"m1000,0", ""}, // no bytes asked for: none sent
        {"m0,0", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exchange(c.request), c.reply) << c.request;
}

TEST_F(GdbServerTest, ContinueStopsAtABreakpointAndLeavesIt)
{
    connect();
    EXPECT_EQ(exchange("Z0,1010,4"), "OK");
    EXPECT_EQ(core.breakpoints, std::set<uint32_t>{0x1010});
    EXPECT_EQ(exchange("Z0,1010,4"), "OK"); // inserting twice keeps one

    send_raw(framed("c"));
    // Only the ack so far: the core has not run, and the stop reply is sent when it stops.
    EXPECT_EQ(received(), "+");
    EXPECT_FALSE(server.halted());
    // Four instructions lead from 0x1000 to 0x1010, where the breakpoint ends the run long before
    // the 1000 cycles are over.
    EXPECT_EQ(stop_reply_after_run(1000), "S05");
    EXPECT_EQ(core.pc(), 0x1010u);
    EXPECT_TRUE(server.halted());

    // From the breakpoint on: the next continue goes past it and runs its time.
    send_raw(framed("c"));
    EXPECT_EQ(received(), "+");
    EXPECT_EQ(server.run(8), TargetStop::Ran);
    // Eight instructions of 4 bytes from 0x1010 end at 0x1030, with the breakpoint still inserted.
    EXPECT_EQ(core.pc(), 0x1030u);

    // The core has not stopped since the continue, so this also shows that breakpoints can be
    // removed while it runs.
    EXPECT_EQ(exchange("z0,1010,4"), "OK");
    EXPECT_TRUE(core.breakpoints.empty());
}

TEST_F(GdbServerTest, StepExecutesOneInstructionFromWhereItIsTold)
{
    connect();
    EXPECT_EQ(exchange("s"), "S05");
    EXPECT_EQ(core.pc(), 0x1004u);
    EXPECT_EQ(exchange("s1100"), "S05");
    // The address in the packet sets the PC first, then one instruction runs: 0x1100 becomes
    // 0x1104.
    EXPECT_EQ(core.pc(), 0x1104u);
    EXPECT_EQ(core.executed, 2u);
    EXPECT_EQ(exchange("s1800"), "S0b"); // a fault is reported as SIGSEGV
    // '?' repeats the reason of the last stop instead of a fixed S05.
    EXPECT_EQ(exchange("?"), "S0b");
}

TEST_F(GdbServerTest, CtrlCInterruptsARunningCore)
{
    connect();
    send_raw(framed("c"));
    EXPECT_EQ(received(), "+");
    server.run(5);
    EXPECT_EQ(core.executed, 5u);

    send_raw("\x03");
    // Ctrl-C is a bare byte, not a packet, so no '+' comes before the stop reply.
    EXPECT_EQ(received(), framed("S02"));
    EXPECT_TRUE(server.halted());
    server.run(5);
    EXPECT_EQ(core.executed, 5u);
    EXPECT_EQ(exchange("?"), "S02");
}

TEST_F(GdbServerTest, AFaultWhileRunningHaltsTheCore)
{
    connect();
    send_raw(framed("c"));
    // Takes the ack away, so that the comparison below sees only the stop reply.
    received();
    // From 0x1000 to 0x1800 are 512 instructions, well within the 0x1000 cycles allowed.
    EXPECT_EQ(server.run(0x1000), TargetStop::MemoryFault);
    EXPECT_EQ(received(), framed("S0b"));
    EXPECT_EQ(core.pc(), FAULT_PC);
    EXPECT_TRUE(server.halted());
}

TEST_F(GdbServerTest, DetachRemovesBreakpointsAndLetsTheCoreRun)
{
    connect();
    exchange("Z0,1010,4");
    EXPECT_EQ(exchange("D"), "OK");
    EXPECT_TRUE(core.breakpoints.empty());
    EXPECT_FALSE(server.connected());
    // Ten instructions pass over 0x1010, so a breakpoint left behind would have ended this run
    // early.
    EXPECT_EQ(server.run(10), TargetStop::Ran);
    EXPECT_EQ(core.executed, 10u);

    connect(); // and a debugger can come back
    EXPECT_TRUE(server.halted());
}

TEST_F(GdbServerTest, ADebuggerThatGoesAwayLeavesTheCoreRunning)
{
    connect();
    exchange("Z0,1010,4");
    ::close(client);
    // Keeps TearDown from closing the same descriptor number a second time.
    client = -1;
    server.poll(1000);
    EXPECT_FALSE(server.connected());
    EXPECT_TRUE(core.breakpoints.empty());
    EXPECT_FALSE(server.halted());
}

TEST_F(GdbServerTest, KillEndsTheRun)
{
    connect();
    send_raw(framed("k"));
    EXPECT_TRUE(server.kill_requested());
    EXPECT_FALSE(server.connected());
}

TEST_F(GdbServerTest, HeldAtStartTheCoreWaitsForTheDebuggersContinue)
{
    server.hold_at_start();
    // A held core gives Ran as well, so the result does not tell whether anything was executed;
    // the count does.
    EXPECT_EQ(server.run(10), TargetStop::Ran);
    EXPECT_EQ(core.executed, 0u);
    connect();
    EXPECT_EQ(exchange("g").substr(15 * 8, 8), "00100000"); // still at its first instruction
    send_raw(framed("c"));
    server.run(10);
    EXPECT_EQ(core.executed, 10u);
}

TEST_F(GdbServerTest, ABadChecksumIsRefusedAndNoAckModeStopsAcks)
{
    connect();
    // The right checksum of "s" is 73. The packet must be answered with '-' and must not step the
    // core.
    send_raw("$s#00");
    EXPECT_EQ(received(), "-");
    EXPECT_EQ(core.executed, 0u);

    // The reply that turns acks off is itself still acked; from the next packet on, a '+' before
    // the reply would make exchange() fail.
    EXPECT_EQ(exchange("QStartNoAckMode"), "OK");
    EXPECT_EQ(exchange("s", false), "S05");
    EXPECT_EQ(core.executed, 1u);
}

// Feeds each case byte by byte to a new reader with a limit of 8 payload bytes and compares the
// events in order. The expected payload counts only where the last event is Packet.
TEST(PacketReader, CutsPacketsAndTheBytesBetweenThem)
{
    using Event = PacketReader::Event;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Event> events; // what each byte completes, None left out
        std::string payload;       // of the last packet
    };
    const Case cases[] = {
        {"a packet", "$g#67", {Event::Packet}, "g"},
        {"an empty packet", "$#00", {Event::Packet}, ""},
        {"upper-case checksum digits", "$m0,1#FA", {Event::Packet}, "m0,1"},
        {"a checksum that does not match", "$g#68", {Event::BadPacket}, ""},
        {"a checksum digit that is not hex", "$g#6z", {Event::BadPacket}, ""},
        {"a first checksum digit that is not hex", "$?#x3", {Event::BadPacket}, ""},
        {"a '$' restarts the packet", "$m10$g#67", {Event::Packet}, "g"},
        {"a '$' in the checksum restarts too", "$g#6$g#67", {Event::Packet}, "g"},
        {"noise before the packet", "xyz#12$g#67", {Event::Packet}, "g"},
        {"acks and Ctrl-C between packets",
         "+-\x03",
         {Event::Ack, Event::Nak, Event::Interrupt},
         ""},
        {"Ctrl-C inside a packet is payload", "$a\x03#64", {Event::Packet}, "a\x03"},
        {"a packet at the limit",
         "$" + std::string(8, 'a') + "#08",
         {Event::Packet},
         std::string(8, 'a')},
        {"a packet past the limit", "$" + std::string(9, 'a') + "#69", {Event::Oversized}, ""},
        {"the one after is read",
         "$" + std::string(20, 'a') + "#00$g#67",
         {Event::Oversized, Event::Packet},
         "g"},
    };
    for (const Case& c : cases) {
        PacketReader reader(8);
        std::vector<Event> events;
        for (char ch : c.bytes)
            if (const Event e = reader.feed(ch); e != Event::None)
                events.push_back(e);
        EXPECT_EQ(events, c.events) << c.what;
        if (!c.events.empty() && c.events.back() == Event::Packet) {
            EXPECT_EQ(reader.payload(), c.payload) << c.what;
        }
    }
}

TEST(GdbServerWithoutSocket, AnswersBytesFedStraightIn)
{
    FakeCore core;
    core.ram[0] = 0xde;
    core.ram[1] = 0xad;
    GdbServer server(core);
    server.receive(framed("m1000,2"));
    EXPECT_EQ(server.take_output(), "+" + framed("dead"));
    server.receive("$m1000,2#00"); // a bad checksum is refused for GDB to send it again
    EXPECT_EQ(server.take_output(), "-");
    // The refused request in between produced no packet, so "dead" is still the last one sent.
    server.receive("-"); // and a NAK of ours has the last packet sent again
    EXPECT_EQ(server.take_output(), framed("dead"));
    server.receive("$" + std::string(GdbServer::PACKET_SIZE + 1, 'm') + "#00");
    EXPECT_EQ(server.take_output(), "+" + framed("E01")); // too long: taken, and refused
    // Each '$' starts the packet afresh, so the unfinished "m10" is dropped and only the read of
    // 0x1001 is answered.
    server.receive("$m10$" + framed("m1001,1"));
    EXPECT_EQ(server.take_output(), "+" + framed("ad"));
}

TEST_F(GdbServerTest, ADebuggerThatReadsNothingIsDroppedWithoutStoppingTheBoard)
{
    connect(4096); // a small receive window, so that the replies pile up at the server
    std::vector<std::string> messages;
    server.on_message = [&](const std::string& m) { messages.push_back(m); };

    // 0x800 bytes of memory make 0x1000 hex digits, so each request adds a little over 4 KiB to
    // what the client leaves unread.
    const std::string request = framed("m1000,800"); // 4 KiB of hex a reply
    int sent = 0;
    for (; sent < 2000 && server.connected(); ++sent) {
        ASSERT_EQ(::send(client, request.data(), request.size(), 0), ssize_t(request.size()));
        server.poll(1000);
    }
    EXPECT_FALSE(server.connected()) << sent << " requests";
    // Every reply carries 0x1000 digits, so about MAX_QUEUED / 0x1000 of them are needed to fill
    // the queue, and more still since the kernel's buffers take some first.
    EXPECT_GT(sent, int(GdbServer::MAX_QUEUED / 0x1000)); // not before the queue was full
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("reads nothing"), std::string::npos) << messages[0];
    EXPECT_FALSE(server.halted()); // dropped as if gone: the core runs on
    EXPECT_EQ(server.run(10), TargetStop::Ran);
    EXPECT_EQ(core.executed, 10u);
}

TEST_F(GdbServerTest, ASecondDebuggerIsToldTheBoardIsBusy)
{
    connect();
    const int second = dial();
    ASSERT_GE(second, 0);
    // This poll lets the server accept the second connection; the one after the send lets it read
    // the request and answer.
    server.poll(1000);
    const std::string hello = framed("qSupported:multiprocess+");
    ASSERT_EQ(::send(second, hello.data(), hello.size(), 0), ssize_t(hello.size()));
    server.poll(1000);
    std::string reply;
    char buffer[256];
    pollfd fd{second, POLLIN, 0};
    while (::poll(&fd, 1, 1000) > 0) {
        const ssize_t n = ::recv(second, buffer, sizeof buffer, 0);
        if (n <= 0)
            break; // closed after the answer
        reply.append(buffer, n);
    }
    ::close(second);
    // The text after "E." is an error message for the second debugger's user, and the request is
    // acked before it.
    EXPECT_EQ(reply, "+" + framed("E.the board is being debugged by another GDB"));

    // The first debugger is served as before.
    EXPECT_TRUE(server.connected());
    EXPECT_EQ(exchange("?"), "S05");
}

TEST_F(GdbServerTest, WatchpointsStopRightAfterTheAccessAndSayWhichAccess)
{
    core.accesses[0x1008] = {0x1800, true};  // the third instruction writes 0x1800
    core.accesses[0x1010] = {0x1802, false}; // the fifth reads a word over 0x1804
    connect();
    struct Case {
        const char* insert;
        const char* stop; // after a continue from RAM_START
        uint32_t pc;
    };
    // Z2 watches writes, Z3 reads and Z4 both. The write covers 0x1800 to 0x1803 and the read
    // 0x1802 to 0x1805, so a watch at 0x1804 misses the write and one at 0x1801 is first hit by
    // it. The PC is one instruction past the access: 0x1008 + 4 = 0x100c.
    const Case cases[] = {
        {"Z2,1800,4", "T05watch:1800;", 0x100c},
        {"Z3,1804,2", "T05rwatch:1804;", 0x1014}, // the write before is not watched
        {"Z4,1801,1", "T05awatch:1801;", 0x100c},
        {"Z4,1805,4", "T05awatch:1805;", 0x1014},
        {"Z2,1804,4", "S05", 0x1020}, // a read only: the run goes on to the breakpoint
    };
    // Stays in for all the cases, so that a run in which no watchpoint hits still ends, at 0x1020.
    EXPECT_EQ(exchange("Z0,1020,4"), "OK");
    for (const Case& c : cases) {
        core.pc() = RAM_START;
        EXPECT_EQ(exchange(c.insert), "OK") << c.insert;
        send_raw(framed("c"));
        EXPECT_EQ(received(), "+");
        // The last case must say S05 although the core still holds the hit of the case before: the
        // kind of stop decides the reply.
        EXPECT_EQ(stop_reply_after_run(1000), c.stop) << c.insert;
        EXPECT_EQ(core.pc(), c.pc) << c.insert;
        std::string remove = c.insert;
        remove[0] = 'z';
        EXPECT_EQ(exchange(remove), "OK") << c.insert;
        EXPECT_TRUE(core.watches.empty()) << c.insert;
    }
    EXPECT_EQ(exchange("Z2,3000,4"), "E0e"); // outside RAM
    // The fake core would accept a length of 0 here, so it is the server that has to refuse it.
    EXPECT_EQ(exchange("Z2,1800,0"), "E01");
    EXPECT_EQ(exchange("Z5,1800,4"), ""); // no such kind

    EXPECT_EQ(exchange("Z2,1800,4"), "OK"); // a detach leaves no watchpoint behind
    EXPECT_EQ(exchange("D"), "OK");
    EXPECT_TRUE(core.watches.empty());
}

TEST_F(GdbServerTest, MonitorCommandsAnswerOnGdbsConsole)
{
    connect();
    // Without a handler the command counts as unsupported and gets the empty reply.
    EXPECT_EQ(exchange("qRcmd,6c656473"), ""); // no monitor commands yet
    std::vector<std::string> commands;
    server.on_monitor_command = [&](const std::string& command) {
        commands.push_back(command);
        return command == "leds" ? std::string("leds: on off\n") : std::string(5000, 'x');
    };
    send_raw(framed("qRcmd,6c656473")); // "leds"
    // Console output is sent as 'O' and the text in hex, in packets of its own, and "OK" then ends
    // the command. That makes two packets, hence the two acks below.
    EXPECT_EQ(received(), "+" + framed("O6c6564733a206f6e206f66660a") + framed("OK"));
    ::send(client, "++", 2, 0);
    EXPECT_EQ(commands, std::vector<std::string>{"leds"});

    // Long output comes in pieces that fit a packet.
    send_raw(framed("qRcmd,78"));
    std::string all;
    for (int i = 0; i < 20 && all.find(framed("OK")) == std::string::npos; ++i)
        all += received();
    size_t output = 0;
    // Adds up the hex digits between "$O" and '#' of each output packet, leaving out the final
    // "$OK#", which starts the same way. "$O7878#" counts 4; the 5000 characters must give 10000
    // digits in all.
    for (size_t at = all.find("$O"); at != std::string::npos; at = all.find("$O", at + 1))
        if (all.compare(at, 4, "$OK#") != 0)
            output += all.find('#', at) - at - 2;
    EXPECT_EQ(output, 2u * 5000);
    // A single digit is half a byte.
    EXPECT_EQ(exchange("qRcmd,6"), "E01"); // not hex
}

TEST_F(GdbServerTest, CtrlCEndsALongMonitorCommandAndThePacketsAfterItAreAnswered)
{
    connect();
    int looks = 0;
    server.on_monitor_command = [&](const std::string&) {
        EXPECT_FALSE(server.command_interrupted());
        // GDB's Ctrl-C, then what it sends once the reply came.
        const std::string bytes = "\x03" + framed("?");
        ::send(client, bytes.data(), bytes.size(), 0);
        while (!server.command_interrupted() && ++looks < 1000)
            ::usleep(1000);
        return std::string("stopped\n");
    };
    send_raw(framed("qRcmd,73"));
    EXPECT_LT(looks, 1000) << "the interrupt was not seen";
    EXPECT_EQ(received(), "+" + framed("O73746f707065640a") + framed("OK"));
    ::send(client, "++", 2, 0);
    EXPECT_FALSE(server.command_interrupted()) << "outside a command";
    server.poll(0);
    EXPECT_EQ(received(), "+" + framed("S05")) << "the packet held during the command";
}

TEST_F(GdbServerTest, ADetachAfterAFaultSaysTheCoreStaysStoppedAndTheBoardRunsOn)
{
    std::vector<std::string> messages;
    server.on_message = [&](const std::string& m) { messages.push_back(m); };
    core.pc() = FAULT_PC;
    EXPECT_EQ(server.run(10), TargetStop::MemoryFault);
    EXPECT_TRUE(server.halted()); // held for a debugger to look at
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("held at the fault"), std::string::npos) << messages[0];

    connect();
    EXPECT_EQ(exchange("?"), "S0b"); // the fault it was held at
    EXPECT_EQ(exchange("D"), "OK");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("stays stopped"), std::string::npos) << messages[1];
    EXPECT_FALSE(server.halted());
    // The core cannot go on, and holds the board no more.
    EXPECT_EQ(server.run(10), TargetStop::MemoryFault);
    EXPECT_FALSE(server.halted());
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(GdbServerTest, AMonitorCommandsRunThatStopsIsReportedAtTheNextContinue)
{
    server.hold_at_start();
    EXPECT_NE(server.hold_reason().find("waits for GDB"), std::string::npos);
    connect();
    EXPECT_NE(server.hold_reason().find("halted by GDB"), std::string::npos);
    exchange("Z0,1010,4");
    // run_held() runs the core although GDB has it halted. GDB has not asked for a run, so no stop
    // reply is due yet and the stop is kept for its next continue.
    EXPECT_EQ(server.run_held(1000), TargetStop::Trap); // a command ran the board: it stopped
    EXPECT_EQ(core.pc(), 0x1010u);
    EXPECT_TRUE(server.halted());
    const uint64_t executed = core.executed;
    // The reply arrives without a server.run(), and the unchanged count shows that this continue
    // only delivers the earlier stop.
    EXPECT_EQ(exchange("c"), "S05"); // at once, where it stopped
    EXPECT_EQ(core.executed, executed);
    send_raw(framed("c")); // and a continue after that runs again
    EXPECT_EQ(received(), "+");
    EXPECT_EQ(server.run(8), TargetStop::Ran);
    EXPECT_EQ(core.executed, executed + 8);
    EXPECT_EQ(server.hold_reason(), "");
}

} // namespace
} // namespace sim
