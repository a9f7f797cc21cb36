/*
 * Decodes a block's offsets into registers and applies the access rules its map declares. The
 * constructor flattens the map into a list of slots, one a register, with the values in a parallel
 * vector and a table from word offset to slot. A guest access is decoded, checked for size, then
 * for existence and access rule, and what passes goes to the model's virtual read_register() or
 * write_register(). Refused accesses are reported and have no effect; a refused read gives 0.
 * Debugger lookups use the same tables but report nothing.
 */
#include "soc/registers.h"

namespace sim {

bool word_access(const GuestErrorFn& error, const char* block, uint32_t offset, unsigned size)
{
    if (size == 4 && (offset & 3) == 0)
        return true;
    error(std::string(block) + ": " + std::to_string(size) + "-byte access at offset " +
          hex(offset) + " (its registers are 32-bit words)");
    return false;
}

void report_unknown(const GuestErrorFn& error, const char* block, uint32_t offset, bool is_write)
{
    error(std::string(block) + ": " + (is_write ? "write to" : "read of") + " unknown offset " +
          hex(offset));
}

void report_read_only(const GuestErrorFn& error, const char* block, const std::string& reg)
{
    error(std::string(block) + ": write to read-only " + reg);
}

void report_write_only(const GuestErrorFn& error, const char* block, const std::string& reg)
{
    error(std::string(block) + ": read of write-only " + reg);
}

// Keeps the map as a span and the names as pointers, so they must outlive the device. Example from
// the ports: PCON_AB takes slots 0-1, PDAT_AB 2-3 and PCON_CG 4-8, so PCONG, at offset 0x40, is
// slot 8 and word 16 of the table.
MappedDevice::MappedDevice(const char* block, std::span<const RegisterDef> map, GuestErrorFn error,
                           const char* suffix)
    : block_(block), error_(std::move(error)), map_(map), suffix_(suffix)
{
    for (const RegisterDef& def : map_) {
        first_slot_.push_back(unsigned(slots_.size()));
        byte_registers_ = byte_registers_ || def.width == 8;
        for (unsigned n = 0; n < def.count(); ++n) {
            const uint32_t first_word = def.offset_of(n) / 4;
            const uint32_t end_word = (def.offset_of(n) + def.span) / 4;
            if (slot_at_word_.size() < end_word)
                slot_at_word_.resize(end_word, -1);
            // A latch with a span of 16 bytes fills four words with the same slot. The index is
            // that of the slot pushed just below, so the order of the two matters.
            for (uint32_t word = first_word; word < end_word; ++word)
                slot_at_word_[word] = int(slots_.size());
            slots_.push_back({def.id, n});
        }
    }
    values_.resize(slots_.size());
    // The first load includes the kept registers, which reset() later leaves alone.
    load_reset_values(true);
}

void MappedDevice::reset()
{
    load_reset_values(false);
}

void MappedDevice::load_reset_values(bool all)
{
    for (size_t i = 0; i < slots_.size(); ++i) {
        const RegisterDef& def = map_[slots_[i].id];
        if (all || !def.kept)
            values_[i] = def.reset_of(slots_[i].n);
    }
}

// Drops the low two bits of the offset, so 0x41 finds the register at 0x40; alignment is for
// size_allowed() to judge. The pointer stays valid because slots_ does not change after
// construction.
const MappedDevice::Slot* MappedDevice::decode(uint32_t offset) const
{
    if (offset / 4 >= slot_at_word_.size() || slot_at_word_[offset / 4] < 0)
        return nullptr;
    return &slots_[slot_at_word_[offset / 4]];
}

// Word accesses reach every register, byte accesses the 8-bit ones too; anything else is
// reported. A board latch takes any width at any of its offsets.
bool MappedDevice::size_allowed(const Slot* slot, uint32_t offset, unsigned size) const
{
    if (slot && map_[slot->id].latch)
        return true;
    // With no register at the offset, a byte access passes if the block has 8-bit registers at
    // all, so the caller reports an unknown offset rather than a wrong size.
    const bool bytes = slot ? map_[slot->id].width == 8 : byte_registers_;
    if ((offset & 3) == 0 && (size == 4 || (size == 1 && bytes)))
        return true;
    // Aligned words have already been accepted, so this call reports the error and returns false.
    return word_access(error_, block_, offset, size);
}

std::string MappedDevice::name_of(unsigned id, unsigned n) const
{
    return std::string(map_[id].name_of(n)) + suffix_;
}

uint32_t MappedDevice::read_register(unsigned id, unsigned n)
{
    // Fetched before the clearing, so the guest gets the old value. A register already 0 counts as
    // no read effect, and a loop polling it can still pass as idle.
    const uint32_t value = register_value(id, n);
    if (map_[id].access == Access::ReadClears && reg(id, n) != 0) {
        reg(id, n) = 0;
        note_read_effect();
    }
    return value;
}

// Unwritable bits are stored as 0 in an ordinary register: 0xff written with writable 0x7 stores
// 0x7. In a write-1-to-clear register they stay as they are: 0x5 stored and 0x1 written leaves
// 0x4.
void MappedDevice::store(unsigned id, unsigned n, uint32_t value)
{
    const RegisterDef& def = map_[id];
    const uint32_t writable = def.writable_of(n);
    uint32_t& stored = reg(id, n);
    if (def.access == Access::WriteOneToClear)
        stored &= ~(value & writable);
    else
        stored = value & writable;
}

uint32_t MappedDevice::read(uint32_t offset, unsigned size)
{
    const Slot* slot = decode(offset);
    // The size is checked first, so a bad access yields one report, not two.
    if (!size_allowed(slot, offset, size))
        return 0;
    if (!slot) {
        report_unknown(error_, block_, offset, false);
        return 0;
    }
    if (map_[slot->id].access == Access::WriteOnly) {
        report_write_only(error_, block_, name_of(slot->id, slot->n));
        return 0;
    }
    return read_register(slot->id, slot->n);
}

void MappedDevice::write(uint32_t offset, uint32_t value, unsigned size)
{
    const Slot* slot = decode(offset);
    if (!size_allowed(slot, offset, size))
        return;
    if (!slot) {
        report_unknown(error_, block_, offset, true);
        return;
    }
    const Access access = map_[slot->id].access;
    // Write-only and write-1-to-clear registers go on to write_register(), where store() applies
    // their rule.
    if (access == Access::ReadOnly || access == Access::ReadClears) {
        report_read_only(error_, block_, name_of(slot->id, slot->n));
        return;
    }
    write_register(slot->id, slot->n, value);
}

uint32_t MappedDevice::peek(uint32_t offset) const
{
    const Slot* slot = decode(offset);
    if (!slot || map_[slot->id].access == Access::WriteOnly)
        return 0;
    // Bypasses read_register(), which is where read-clears registers are cleared and models put
    // their read effects.
    return register_value(slot->id, slot->n);
}

std::string MappedDevice::register_name(uint32_t offset) const
{
    const Slot* slot = decode(offset);
    return slot ? name_of(slot->id, slot->n) : std::string();
}

// Compares full names, suffix included, and leaves offset untouched when none matches.
bool MappedDevice::find_register(const std::string& name, uint32_t& offset) const
{
    for (const Slot& slot : slots_) {
        if (name_of(slot.id, slot.n) == name) {
            offset = map_[slot.id].offset_of(slot.n);
            return true;
        }
    }
    return false;
}

void MappedDevice::state(StateIo& io)
{
    io.part(block_, state_version(), [&](StateIo& io) {
        // The raw values are handed over without write_register(), so its side effects do not run;
        // what a model derives from earlier accesses, such as the ports' last EINT levels, has to
        // be in inner_state(). The size follows from the map, so changing the map changes this
        // layout.
        io.bytes("registers", values_.data(), values_.size() * sizeof(uint32_t));
        inner_state(io);
    });
}

} // namespace sim
