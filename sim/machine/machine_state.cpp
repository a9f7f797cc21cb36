// Saving and loading the whole machine: its own flags, the core with all memory, the
// scheduler and every device, as parts in that order.

#include "machine/machine.h"
#include "machine/snapshot.h"

namespace sim {

namespace {

// Version of the "machine" part alone, apart from the file format's; state_parts() and
// restore_parts() must agree on it.
constexpr uint16_t VERSION = 1;

} // namespace

std::vector<uint8_t> Machine::state_parts() const
{
    StateWriter out;
    out.begin_part("machine", VERSION);
    out.flag(halted_);
    out.flag(reset_pending_);
    out.end_part();
    cpu_.save(out);
    scheduler_.save(out);
    board_->save(out);
    return out.take();
}

void Machine::restore_parts(const std::vector<uint8_t>& payload)
{
    StateReader in(payload.data(), payload.size());
    // Both flags wait in locals until every part has been read, so a StateError on the way leaves
    // these members untouched.
    StateReader own = in.part("machine", VERSION);
    const bool halted = own.flag();
    const bool reset_pending = own.flag();
    own.finish();
    cpu_.restore(in);
    scheduler_.restore(in);
    board_->restore(in);
    scheduler_.check_restored(in);
    in.finish();
    halted_ = halted;
    reset_pending_ = reset_pending;
    // A stop request belongs to a run in progress and is not in the file, so none is carried over.
    stop_requested_ = false;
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
    // Restoring can fail after some parts were already replaced, so the present state is packed up
    // first and put back on a StateError, which then goes on to the caller.
    const std::vector<uint8_t> before = state_parts();
    try {
        restore_parts(state.payload);
    } catch (const StateError&) {
        restore_parts(before);
        throw;
    }
}

} // namespace sim
