// What every register block of the chip and the board shares: the interrupt source numbers,
// register maps declared as data, and the device that decodes its map.
//
// A block's map is a table of RegisterDef, in the order of the block's `Reg` ids: name,
// offset, access rule, reset value, writable bits, width, and for a bank of identical
// registers (the timers' buffers, the port groups) the members' names and their stride. A
// MappedDevice holds the values of every register of its map in one place, decodes offsets to
// (id, member), reports what the hardware would not honour as a guest error, and hands the
// model only the accesses its map allows.

#ifndef SIM_SOC_REGISTERS_H
#define SIM_SOC_REGISTERS_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/hex.h"

namespace sim {

// Interrupt sources: bit n of INTPND, INTMSK, INTMOD, I_ISPR and I_ISPC.
enum class Source : unsigned {
    Adc = 0,
    RtcAlarm = 1,
    Utxd1 = 2,
    Utxd0 = 3,
    Sio = 4,
    Iic = 5,
    Urxd1 = 6,
    Urxd0 = 7,
    Timer5 = 8,
    Timer4 = 9,
    Timer3 = 10,
    Timer2 = 11,
    Timer1 = 12,
    Timer0 = 13,
    Uerr01 = 14,
    Wdt = 15,
    Bdma1 = 16,
    Bdma0 = 17,
    Zdma1 = 18,
    Zdma0 = 19,
    Tick = 20,
    Eint4567 = 21,
    Eint3 = 22,
    Eint2 = 23,
    Eint1 = 24,
    Eint0 = 25,
};

constexpr uint32_t source_bit(Source s)
{
    return 1u << static_cast<unsigned>(s);
}

// The chip's registers are word registers: anything but an aligned 32-bit access is reported
// and not performed (false).
bool word_access(const GuestErrorFn& error, const char* block, uint32_t offset, unsigned size);

// Guest-error texts, so that every block words them alike.
void report_unknown(const GuestErrorFn& error, const char* block, uint32_t offset, bool is_write);
void report_read_only(const GuestErrorFn& error, const char* block, const std::string& reg);
void report_write_only(const GuestErrorFn& error, const char* block, const std::string& reg);

enum class Access : uint8_t {
    ReadWrite,
    ReadOnly,
    WriteOnly,
    WriteOneToClear, // a 1 written clears the bit, a 0 leaves it
    ReadClears,      // read-only; a read returns the value and clears it
};

// A bit field of a register: `bits` bits from bit `shift` up.
struct Field {
    unsigned shift, bits;

    constexpr uint32_t mask() const { return (bits >= 32 ? ~0u : (1u << bits) - 1) << shift; }
    constexpr uint32_t of(uint32_t value) const { return (value & mask()) >> shift; }
    constexpr bool in(uint32_t value) const { return value & mask(); } // any bit of it set
};

// One register, or a bank of identical ones.
struct RegisterDef {
    unsigned id;      // the block's Reg id: the register's place in its map
    const char* name; // of a single register; a bank's members are named by `members`
    uint32_t offset;  // of the (first) register
    Access access;
    uint32_t reset;                               // value after a chip reset
    uint32_t writable;                            // bits a write stores
    unsigned width = 32;                          // bits; an 8-bit register takes byte accesses too
    std::span<const char* const> members = {};    // a bank: its registers' names, in order
    uint32_t stride = 0;                          // from one member to the next
    std::span<const uint32_t> member_resets = {}; // where the members' reset values differ
    std::span<const uint32_t> member_writable = {};
    uint32_t span = 4;  // bytes of the window it answers at
    bool latch = false; // a board latch: any width at any offset of its span
    bool kept = false;  // keeps its value through a chip reset (battery-backed)

    constexpr unsigned count() const { return members.empty() ? 1 : unsigned(members.size()); }
    constexpr uint32_t offset_of(unsigned n) const { return offset + n * stride; }
    constexpr const char* name_of(unsigned n) const { return members.empty() ? name : members[n]; }
    constexpr uint32_t reset_of(unsigned n) const
    {
        return member_resets.empty() ? reset : member_resets[n];
    }
    constexpr uint32_t writable_of(unsigned n) const
    {
        return member_writable.empty() ? writable : member_writable[n];
    }

    // Builders, so that a map reads as a table.
    constexpr RegisterDef bytes() const // an 8-bit register
    {
        RegisterDef r = *this;
        r.width = 8;
        return r;
    }
    constexpr RegisterDef per_member(std::span<const uint32_t> resets,
                                     std::span<const uint32_t> writable_bits) const
    {
        RegisterDef r = *this;
        r.member_resets = resets;
        r.member_writable = writable_bits;
        return r;
    }
    constexpr RegisterDef latch_of(uint32_t bytes) const
    {
        RegisterDef r = *this;
        r.span = bytes;
        r.latch = true;
        return r;
    }
    constexpr RegisterDef kept_through_reset() const // battery-backed, or a board latch
    {
        RegisterDef r = *this;
        r.kept = true;
        return r;
    }
};

constexpr RegisterDef single(unsigned id, const char* name, uint32_t offset, Access access,
                             uint32_t reset = 0, uint32_t writable = 0xffffffff)
{
    return {id, name, offset, access, reset, writable};
}

constexpr RegisterDef bank(unsigned id, std::span<const char* const> members, uint32_t offset,
                           uint32_t stride, Access access, uint32_t reset = 0,
                           uint32_t writable = 0xffffffff)
{
    RegisterDef r{id, members[0], offset, access, reset, writable};
    r.members = members;
    r.stride = stride;
    return r;
}

// Every register's id is its place in the map (checked at compile time by the blocks).
constexpr bool ids_in_order(std::span<const RegisterDef> map)
{
    for (unsigned i = 0; i < map.size(); ++i)
        if (map[i].id != i)
            return false;
    return true;
}

// A device whose registers are declared by a map. The bus reaches it through read() and
// write(); debuggers, the monitor and traces through peek(), register_name() and
// find_register(); a saved state through state(), which holds the registers and then what
// the model declares in inner_state().
class MappedDevice : public Device {
public:
    // `suffix` follows every register name (UART0's "ULCON0").
    MappedDevice(const char* block, std::span<const RegisterDef> map, GuestErrorFn error,
                 const char* suffix = "");

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // Every register not kept through a reset to its reset value; a model's reset() calls this
    // and then resets its inner state.
    void reset() override;

    // What a read at offset would return now, changing nothing (no read-clears, no FIFO pop,
    // no conversion started). 0 where no register is or the register is write-only.
    virtual uint32_t peek(uint32_t offset) const;
    // The name of the register at offset ("TCON", "UTRSTAT0"), or "" where none is.
    std::string register_name(uint32_t offset) const;
    // The offset of the register called name; false if the block has none.
    bool find_register(const std::string& name, uint32_t& offset) const;

    // The offset of register `id`, member n, as the map declares it.
    uint32_t offset_of(unsigned id, unsigned n = 0) const { return map_[id].offset_of(n); }
    const char* block() const { return block_; }
    std::span<const RegisterDef> map() const { return map_; }
    // The stored value of every register, member by member in map order: what a saved state
    // keeps. Registers computed from the inner state (counters, status) read as stored here.
    const std::vector<uint32_t>& values() const { return values_; }
    // A part of the block's name holding values(), then the model's inner state.
    void state(StateIo& io) final;
    // Moves on at every read that changed the block (a register cleared by reading, a FIFO
    // popped, a conversion started): a loop that reads so is not idle.
    uint64_t read_effects() const { return read_effects_; }

protected:
    // What the model holds beyond its registers, declared once for saving and loading (none
    // by default), and the version of its part's layout.
    virtual void inner_state(StateIo& io) { (void)io; }
    virtual uint16_t state_version() const { return 1; }
    // What register `id`, member n, reads as now, without side effects (computed registers
    // override it). Default: the stored value.
    virtual uint32_t register_value(unsigned id, unsigned n) const { return reg(id, n); }
    // A read the map allows: default register_value(), then a read-clears register clears.
    // A read that changes the block says so (note_read_effect()).
    virtual uint32_t read_register(unsigned id, unsigned n);
    void note_read_effect() { ++read_effects_; }
    // A write the map allows (not to a read-only register): default store().
    virtual void write_register(unsigned id, unsigned n, uint32_t value) { store(id, n, value); }

    // Stores a written value as the register's access rule says: its writable bits (a
    // write-1-to-clear register clears the bits written as 1).
    void store(unsigned id, unsigned n, uint32_t value);
    uint32_t& reg(unsigned id, unsigned n = 0) { return values_[first_slot_[id] + n]; }
    uint32_t reg(unsigned id, unsigned n = 0) const { return values_[first_slot_[id] + n]; }
    std::string name_of(unsigned id, unsigned n) const;

    const char* block_;
    GuestErrorFn error_;
    std::vector<uint32_t> values_;

private:
    struct Slot {
        unsigned id, n;
    };
    // The slot at offset, or nullptr.
    const Slot* decode(uint32_t offset) const;
    bool size_allowed(const Slot* slot, uint32_t offset, unsigned size) const;
    void load_reset_values(bool all);

    std::span<const RegisterDef> map_;
    const char* suffix_;
    std::vector<unsigned> first_slot_; // by id
    std::vector<Slot> slots_;          // by value index
    std::vector<int> slot_at_word_;    // by offset / 4; -1 where no register is
    bool byte_registers_ = false;
    uint64_t read_effects_ = 0;
};

} // namespace sim

#endif
