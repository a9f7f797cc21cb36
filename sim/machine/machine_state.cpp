// Saving and loading the whole machine: its own flags, the core with all memory, the
// scheduler and every device, as parts in that order.

#include "machine/machine.h"
#include "machine/snapshot.h"

namespace sim {

namespace {

constexpr uint16_t VERSION = 1;

} // namespace

void Machine::state(StateIo& io)
{
    io.part("machine", VERSION, [&](StateIo& io) {
        io.field("halted", halted_);
        io.field("watchdog reset pending", reset_pending_);
    });
    cpu_.state(io);
    scheduler_.state(io);
    board_->state(io);
    if (io.loading())
        stop_requested_ = false;
}

std::vector<uint8_t> Machine::state_parts() const
{
    StateWriter out;
    StateIo io(out);
    const_cast<Machine&>(*this).state(io); // a walk that saves changes nothing
    return out.take();
}

void Machine::restore_parts(const std::vector<uint8_t>& payload)
{
    StateReader in(payload.data(), payload.size());
    StateIo io(in);
    state(io);
    in.finish();
}

std::vector<uint8_t> Machine::save_state() const
{
    StateFile state;
    state.program_hash = program_.hash;
    state.time = now();
    state.payload = state_parts();
    return pack_state(state);
}

void Machine::load_state(const std::vector<uint8_t>& file)
{
    const StateFile state = unpack_state(file.data(), file.size());
    if (state.program_hash != program_.hash)
        throw StateError("the state was taken with another program than " + program_.path +
                         " (another build of the ELF file)");
    const std::vector<uint8_t> before = state_parts();
    try {
        restore_parts(state.payload);
    } catch (const StateError&) {
        restore_parts(before);
        throw;
    }
}

} // namespace sim
