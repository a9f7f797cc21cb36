// The GDB server over a real loopback socket, against a fake core whose instructions are
// 4 bytes that each take one cycle and only move the PC on.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gdb/gdb_server.h"

namespace sim {
namespace {

constexpr uint32_t RAM_START = 0x1000;
constexpr uint32_t RAM_SIZE = 0x1000;
constexpr uint32_t FAULT_PC = 0x1800; // executing here is an access outside the map

class FakeCore : public DebugTarget {
public:
    std::array<uint32_t, GDB_REGISTER_COUNT> regs{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(RAM_SIZE);
    std::set<uint32_t> breakpoints;
    uint64_t executed = 0;

    uint32_t read_register(int n) override { return regs.at(n); }
    void write_register(int n, uint32_t value) override { regs.at(n) = value; }
    bool read_memory(uint32_t addr, uint8_t* out, size_t len) override
    {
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
    TargetStop step() override
    {
        if (pc() == FAULT_PC)
            return TargetStop::MemoryFault;
        pc() += 4;
        ++executed;
        return TargetStop::Trap;
    }
    TargetStop run(uint64_t cycles) override
    {
        for (uint64_t i = 0; i < cycles; ++i) {
            if (i > 0 && breakpoints.count(pc()))
                return TargetStop::Trap;
            if (step() == TargetStop::MemoryFault)
                return TargetStop::MemoryFault;
        }
        return TargetStop::Ran;
    }
    uint32_t& pc() { return regs[GDB_REGISTER_PC]; }

private:
    static bool in_ram(uint32_t addr, size_t len)
    {
        return addr >= RAM_START && addr + len <= RAM_START + RAM_SIZE;
    }
};

std::string framed(const std::string& payload)
{
    unsigned sum = 0;
    for (unsigned char c : payload)
        sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
    return "$" + payload + tail;
}

class GdbServerTest : public ::testing::Test {
protected:
    FakeCore core;
    GdbServer server{core};
    int client = -1;

    void SetUp() override
    {
        core.pc() = RAM_START;
        core.regs[GDB_REGISTER_CPSR] = 0x600000d3;
        ASSERT_EQ(server.listen(0), "");
    }
    void TearDown() override
    {
        if (client >= 0)
            ::close(client);
    }

    void connect()
    {
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1; // each write goes out at once, as GDB's do
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(server.port());
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        server.poll(1000);
        ASSERT_TRUE(server.connected());
    }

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
        const std::string body = reply.substr(1, reply.size() - 4);
        EXPECT_EQ(framed(body), reply) << "checksum";
        if (expect_ack)
            ::send(client, "+", 1, 0);
        return body;
    }

    // After a continue: the reply comes when the server next runs the core.
    std::string stop_reply_after_run(uint64_t cycles)
    {
        server.run(cycles);
        const std::string reply = received();
        return reply.size() >= 4 ? reply.substr(1, reply.size() - 4) : reply;
    }
};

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
    EXPECT_NE(supported.find("PacketSize="), std::string::npos) << supported;

    // GDB reads the description in pieces; small pieces must join to one document.
    std::string xml;
    for (unsigned offset = 0;; offset += 0x40) {
        char request[64];
        std::snprintf(request, sizeof request, "qXfer:features:read:target.xml:%x,40", offset);
        const std::string piece = exchange(request);
        ASSERT_FALSE(piece.empty());
        xml += piece.substr(1);
        if (piece[0] == 'l')
            break;
        ASSERT_EQ(piece[0], 'm');
    }
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
    EXPECT_NE(xml.find("name=\"cpsr\""), std::string::npos);
    EXPECT_NE(xml.find("</target>"), std::string::npos);

    EXPECT_EQ(exchange("qXfer:features:read:other.xml:0,40"), "E00");
    EXPECT_EQ(exchange("?"), "S05");
    EXPECT_EQ(exchange("qAttached"), "1");
    EXPECT_EQ(exchange("vMustReplyEmpty"), "");
}

TEST_F(GdbServerTest, RegistersTravelLittleEndianWithTheStatusWordLast)
{
    for (int n = 0; n < 16; ++n)
        core.regs[n] = 0x01020300u + n;
    core.pc() = 0x0c100000;
    connect();

    const std::string all = exchange("g");
    ASSERT_EQ(all.size(), 17u * 8);
    EXPECT_EQ(all.substr(0, 8), "00030201");
    EXPECT_EQ(all.substr(15 * 8, 8), "0000100c");
    EXPECT_EQ(all.substr(16 * 8, 8), "d3000060");

    EXPECT_EQ(exchange("p10"), "d3000060");
    EXPECT_EQ(exchange("P10=1f000000"), "OK");
    EXPECT_EQ(core.regs[GDB_REGISTER_CPSR], 0x1fu);
    EXPECT_EQ(exchange("p11"), "E01");
    EXPECT_EQ(exchange("P3=123"), "E01");

    std::string image; // register n holds 0xn0, written as its first byte
    for (int n = 0; n < 17; ++n) {
        char word[9];
        std::snprintf(word, sizeof word, "%02x000000", n << 4 & 0xff);
        image += word;
    }
    EXPECT_EQ(exchange("G" + image), "OK");
    EXPECT_EQ(core.regs[2], 0x20u);
    EXPECT_EQ(core.regs[16], 0x00u);
    EXPECT_EQ(core.regs[15], 0xf0u);
    EXPECT_EQ(exchange("G" + image.substr(8)), "E01");
}

TEST_F(GdbServerTest, MemoryReadsAndWritesInHexAndBinary)
{
    core.ram[0] = 0xde;
    core.ram[1] = 0xad;
    connect();

    struct Case {
        std::string request, reply;
    };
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
    EXPECT_EQ(received(), "+");
    EXPECT_FALSE(server.halted());
    EXPECT_EQ(stop_reply_after_run(1000), "S05");
    EXPECT_EQ(core.pc(), 0x1010u);
    EXPECT_TRUE(server.halted());

    // From the breakpoint on: the next continue goes past it and runs its time.
    send_raw(framed("c"));
    EXPECT_EQ(received(), "+");
    EXPECT_EQ(server.run(8), TargetStop::Ran);
    EXPECT_EQ(core.pc(), 0x1030u);

    EXPECT_EQ(exchange("z0,1010,4"), "OK");
    EXPECT_TRUE(core.breakpoints.empty());
    EXPECT_EQ(exchange("Z2,1010,4"), ""); // watchpoints are not offered
}

TEST_F(GdbServerTest, StepExecutesOneInstructionFromWhereItIsTold)
{
    connect();
    EXPECT_EQ(exchange("s"), "S05");
    EXPECT_EQ(core.pc(), 0x1004u);
    EXPECT_EQ(exchange("s1100"), "S05");
    EXPECT_EQ(core.pc(), 0x1104u);
    EXPECT_EQ(core.executed, 2u);
    EXPECT_EQ(exchange("s1800"), "S0b"); // a fault is reported as SIGSEGV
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
    received();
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
    send_raw("$s#00");
    EXPECT_EQ(received(), "-");
    EXPECT_EQ(core.executed, 0u);

    EXPECT_EQ(exchange("QStartNoAckMode"), "OK");
    EXPECT_EQ(exchange("s", false), "S05");
    EXPECT_EQ(core.executed, 1u);
}

} // namespace
} // namespace sim
