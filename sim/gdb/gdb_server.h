// GDB remote serial protocol server for the virtual board, on the loopback interface only.
// One debugger at a time. It speaks what gdb-multiarch needs for an ARM core: a target
// description with the status word, registers, memory (hex and binary writes), software
// breakpoints, step, continue, Ctrl-C, detach and kill.
//
// The owner's loop calls poll() to serve the socket and run() to advance the core: run()
// does nothing while the debugger holds the core halted, and reports breakpoints and faults
// to it. A debugger that connects stops the core, as a JTAG probe does; one that detaches or
// goes away lets it run on with no breakpoint left behind.

#ifndef SIM_GDB_GDB_SERVER_H
#define SIM_GDB_GDB_SERVER_H

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "gdb/debug_target.h"

namespace sim {

class GdbServer {
public:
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

    bool connected() const { return client_ >= 0; }
    bool halted() const { return halted_; }
    // The debugger asked to end the run.
    bool kill_requested() const { return kill_requested_; }

    // Runs the core for up to `cycles` unless it is halted (then returns Ran at once). A
    // breakpoint or fault halts the core and is reported to the debugger.
    TargetStop run(uint64_t cycles);

private:
    void accept_client();
    void close_client();
    void receive();
    void feed(char c);
    void handle_packet(const std::string& packet);
    void send_packet(std::string_view payload);
    void send_raw(std::string_view bytes);
    void report_stop(TargetStop stop);

    // Packet handlers; each returns the reply payload.
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view args);
    std::string write_register(std::string_view args);
    std::string read_memory(std::string_view args);
    std::string write_memory(std::string_view args, bool binary);
    std::string breakpoint(std::string_view args, bool insert);
    std::string query(std::string_view packet);
    void resume(std::string_view args, bool single_step);
    void detach();
    void kill();

    DebugTarget& target_;
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;

    enum class Parse { Idle, Payload, Checksum1, Checksum2 };
    Parse parse_ = Parse::Idle;
    std::string payload_;
    uint8_t checksum_ = 0;
    uint8_t received_checksum_ = 0;
    bool ack_mode_ = true;
    std::string last_sent_;

    bool halted_ = false;
    bool kill_requested_ = false;
    int last_signal_ = 5;
    std::set<uint32_t> breakpoints_;
};

} // namespace sim

#endif
