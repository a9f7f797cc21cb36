// GDB remote serial protocol server for the virtual board, on the loopback interface only.
// One debugger at a time; another that connects meanwhile is told the board is busy. It
// speaks what gdb-multiarch needs for an ARM core: a target description with the status
// word, registers, memory (hex and binary writes), software breakpoints, watchpoints on RAM,
// step, continue, Ctrl-C, `monitor` commands, detach and kill.
//
// The owner's loop calls poll() to serve the socket and run() to advance the core: run()
// does nothing while the debugger holds the core halted, and reports breakpoints, watchpoints
// and faults to it. A debugger that connects stops the core, as a JTAG probe does; one that
// detaches or goes away lets it run on with no breakpoint left behind. The board never waits
// for the debugger: what the socket cannot take at once is queued, and a debugger that lets
// the queue grow past a bound is dropped.
//
// In parts: gdb_server.cpp the connection and the packets, gdb_memory.cpp registers and
// memory, gdb_run_control.cpp breakpoints, watchpoints, runs and stops; gdb/rsp.h the
// protocol's encodings.

#ifndef SIM_GDB_GDB_SERVER_H
#define SIM_GDB_GDB_SERVER_H

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "gdb/debug_target.h"
#include "gdb/packet_reader.h"

namespace sim {

class GdbServer {
public:
    // Largest packet payload accepted, announced to GDB (which then sends no larger one);
    // memory replies stay below it.
    static constexpr size_t PACKET_SIZE = 0x4000;
    // The most output queued for a debugger that reads nothing before it is dropped.
    static constexpr size_t MAX_QUEUED = 256 * 1024;

    explicit GdbServer(DebugTarget& target);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port). Returns "" or what went wrong.
    std::string listen(uint16_t port);
    uint16_t port() const { return port_; }

    // Keeps the core halted, before its first instruction, until a debugger continues it.
    void hold_at_start() { halted_ = true; }

    // Accepts a debugger and answers what it has sent, waiting at most timeout_ms for the
    // first byte to arrive.
    void poll(int timeout_ms);
    // Bytes as from the connected debugger, answered as poll() answers them. Without a
    // listening socket the answers stay queued for take_output().
    void receive(std::string_view bytes);
    std::string take_output();

    bool connected() const { return client_ >= 0; }
    bool halted() const { return halted_; }
    // Why the core is halted, for the owner's user ("" when it runs).
    std::string hold_reason() const;
    // The debugger asked to end the run.
    bool kill_requested() const { return kill_requested_; }

    // Runs the core for up to `cycles` unless it is halted (then returns Ran at once). A
    // breakpoint, watchpoint or fault halts the core and is reported to the debugger.
    TargetStop run(uint64_t cycles);
    // For a command of the owner's that needs time while the debugger holds the core (a
    // `monitor` command): runs the core for up to `cycles`. A breakpoint, watchpoint or fault
    // ends the run early, and the debugger learns of it at its next continue or step.
    TargetStop run_held(uint64_t cycles);
    // While a `monitor` command takes long: tells GDB, twice a second at most, that it goes on
    // (an empty console output), so that GDB does not give up waiting for its reply.
    void keep_alive();
    // While a `monitor` command runs: GDB has sent its interrupt (Ctrl-C) since it began, and
    // the command should end soon. Whatever else arrives meanwhile is answered after it.
    bool command_interrupted();

    // Runs a `monitor` command from GDB (qRcmd) and returns what it printed. Unset, GDB is
    // told the server has no monitor commands.
    std::function<std::string(const std::string& command)> on_monitor_command;
    // What the owner's user should know: a debugger dropped, a core that stays stopped.
    std::function<void(const std::string&)> on_message;

private:
    void accept_client();
    void close_client();
    void read_socket();
    void serve_busy();
    void handle(PacketReader::Event event);
    void handle_packet(const std::string& packet);
    void send_packet(std::string_view payload);
    void send_raw(std::string_view bytes);
    void flush();
    void report_stop(TargetStop stop);
    void message(const std::string& text);

    // Packet handlers; each returns the reply payload.
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view args);
    std::string write_register(std::string_view args);
    std::string read_memory(std::string_view args);
    std::string write_memory(std::string_view args, bool binary);
    std::string breakpoint(std::string_view args, bool insert);
    std::string query(std::string_view packet);
    std::string monitor_command(std::string_view hex);
    void resume(std::string_view args, bool single_step);
    void detach();
    void kill();

    DebugTarget& target_;
    int listener_ = -1;
    int client_ = -1;
    int busy_client_ = -1; // a second debugger, told so at its first packet
    uint16_t port_ = 0;

    PacketReader reader_{PACKET_SIZE};
    PacketReader busy_reader_{PACKET_SIZE};
    bool ack_mode_ = true;
    std::string last_sent_;
    bool in_command_ = false; // a `monitor` command runs
    double last_alive_ = 0;   // when keep_alive() last sent, in wall seconds
    std::string output_;      // queued for the debugger
    std::string held_input_;  // arrived while a `monitor` command ran

    bool halted_ = false;
    bool kill_requested_ = false;
    // The core stopped at a fault it cannot go on from; reported once, it holds no longer.
    bool core_stopped_ = false;
    bool held_at_fault_ = false; // with no debugger connected, for one to look
    int last_signal_ = 5;
    TargetStop pending_stop_ = TargetStop::Ran; // of run_held(), not yet reported
    WatchHit last_watch_{};
    std::set<uint32_t> breakpoints_;
    std::set<std::tuple<uint32_t, uint32_t, WatchKind>> watchpoints_;
};

} // namespace sim

#endif
