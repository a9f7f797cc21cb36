// Saving and loading the whole machine: its own flags, the core with all memory, the
// scheduler and every device, as parts in that order.

#include "machine/machine.h"
#include "machine/snapshot.h"

namespace sim {

namespace {

constexpr uint16_t VERSION = 1;
// Farther than any device's event lies from the time it is scheduled at (the slowest, the
// watchdog, expires within 34 s), and than the scheduler lags behind the core.
constexpr Cycle MAX_EVENT_DISTANCE = 3600 * MCLK_HZ;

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

std::vector<uint8_t> Machine::state_parts(bool with_memory) const
{
    StateWriter out;
    StateIo io(out, with_memory);
    const_cast<Machine&>(*this).state(io); // a walk that saves changes nothing
    return out.take();
}

void Machine::restore_parts(const std::vector<uint8_t>& payload, bool with_memory)
{
    StateReader in(payload.data(), payload.size());
    StateIo io(in, with_memory);
    state(io);
    in.finish();
}

std::vector<uint8_t> Machine::save_state() const
{
    StateFile state;
    state.program_hash = program_.hash;
    state.time = now();
    state.payload = state_parts(true);
    return pack_state(state);
}

void Machine::load_state(const std::vector<uint8_t>& file)
{
    load_state(unpack_state(file.data(), file.size()));
}

// The times of a state against each other, once every part is read: a time the run could
// never reach or catch up on would hold the board in one call for ever.
void Machine::check_times(Cycle saved_at) const
{
    const Cycle t = now();
    const auto far = [t](Cycle when) {
        return when > t + MAX_EVENT_DISTANCE || when + MAX_EVENT_DISTANCE < t;
    };
    if (saved_at != t)
        throw StateError("the state's time (cycle " + std::to_string(saved_at) +
                         ") is not its core's (cycle " + std::to_string(t) + ")");
    if (scheduler_.now() > t || far(scheduler_.now()))
        throw StateError("the scheduler's time (cycle " + std::to_string(scheduler_.now()) +
                         ") is not just before the state's time (cycle " + std::to_string(t) + ")");
    if (scheduler_.next_event_time() == NEVER)
        return;
    for (const Cycle when : {scheduler_.next_event_time(), scheduler_.last_event_time()})
        if (far(when))
            throw StateError("an event at cycle " + std::to_string(when) +
                             " lies more than an hour from the state's time (cycle " +
                             std::to_string(t) + ")");
}

void Machine::load_state(const StateFile& state)
{
    if (state.program_hash != program_.hash)
        throw StateError("the state was taken with another program than " + program_.path +
                         " (another build of the ELF file)");
    // Memory is only staged until every part is read and checked, so the way back needs no
    // copy of it.
    const std::vector<uint8_t> before = state_parts(false);
    try {
        restore_parts(state.payload, true);
        check_times(state.time);
    } catch (const StateError&) {
        restore_parts(before, false);
        throw;
    }
    cpu_.load_staged_memory();
}

} // namespace sim
