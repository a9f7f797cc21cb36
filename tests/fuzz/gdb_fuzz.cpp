// The GDB server's packet reader and its handlers on arbitrary bytes from a debugger, fed
// without a socket, against a small target of its own: 64 KiB of memory at the start of RAM,
// the registers, steps that trap and runs that run out. Every input is answered or dropped;
// nothing may crash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "gdb/gdb_server.h"

namespace {

class MemoryTarget : public sim::DebugTarget {
public:
    uint32_t read_register(int n) override { return registers_.at(static_cast<size_t>(n)); }
    void write_register(int n, uint32_t value) override
    {
        registers_.at(static_cast<size_t>(n)) = value;
    }
    bool read_memory(uint32_t addr, uint8_t* out, size_t len) override
    {
        if (!inside(addr, len))
            return false;
        if (len > 0)
            std::memcpy(out, memory_.data() + (addr - BASE), len);
        return true;
    }
    bool write_memory(uint32_t addr, const uint8_t* data, size_t len) override
    {
        if (!inside(addr, len))
            return false;
        if (len > 0)
            std::memcpy(memory_.data() + (addr - BASE), data, len);
        return true;
    }
    void insert_breakpoint(uint32_t) override {}
    void remove_breakpoint(uint32_t) override {}
    bool insert_watchpoint(uint32_t addr, uint32_t len, sim::WatchKind) override
    {
        return inside(addr, len);
    }
    void remove_watchpoint(uint32_t, uint32_t, sim::WatchKind) override {}
    sim::WatchHit watch_hit() const override { return {}; }
    sim::TargetStop step() override
    {
        registers_[sim::GDB_REGISTER_PC] += 4;
        return sim::TargetStop::Trap;
    }
    sim::TargetStop run(uint64_t) override { return sim::TargetStop::Ran; }

private:
    static constexpr uint32_t BASE = 0x0c000000;
    bool inside(uint32_t addr, size_t len) const
    {
        return addr >= BASE && uint64_t(addr) - BASE + len <= memory_.size();
    }
    std::array<uint32_t, sim::GDB_REGISTER_COUNT> registers_{};
    std::array<uint8_t, 64 * 1024> memory_{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryTarget target;
    sim::GdbServer server(target);
    // In two pieces, as a socket may deliver them.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    server.receive(bytes.substr(0, size / 2));
    server.receive(bytes.substr(size / 2));
    server.take_output();
    server.run(1000);
    return 0;
}
