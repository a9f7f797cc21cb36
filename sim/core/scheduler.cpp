/*
 * Saves the queue's time, next id and pending keys, and rebuilds them in two stages, because the
 * actions are functions and cannot be written out. restore() empties the queue and lists the saved
 * keys as unclaimed; restore_event() turns a key back into a live event once its device supplies
 * the action. check_restored() has to come after the last claim, since it fails on a key still
 * unclaimed.
 */
#include "core/scheduler.h"

namespace sim {

namespace {

constexpr uint16_t VERSION = 1;
constexpr uint32_t MAX_EVENTS = 1u << 16;

} // namespace

void Scheduler::save(StateWriter& out) const
{
    out.begin_part("scheduler", VERSION);
    out.u64(now_);
    out.u64(next_id_);
    out.u32(static_cast<uint32_t>(events_.size()));
    for (const auto& [key, action] : events_) {
        out.u64(key.first);
        out.u64(key.second);
    }
    out.end_part();
}

void Scheduler::restore(StateReader& outer)
{
    StateReader in = outer.part("scheduler", VERSION);
    events_.clear();
    saved_.clear();
    now_ = in.u64();
    next_id_ = in.u64();
    const uint32_t count = in.below(MAX_EVENTS, "event count");
    for (uint32_t i = 0; i < count; ++i) {
        const Cycle when = in.u64();
        const EventId id = in.u64();
        // Id 0 means no event in save_event(), and saved ids must lie below next_id_, or at()
        // could hand one of them out again.
        if (id == 0 || id >= next_id_ || !saved_.emplace(Key{when, id}, false).second)
            in.fail("event " + std::to_string(id) + " is no event of this queue");
    }
    in.finish();
}

void Scheduler::check_restored(StateReader& in) const
{
    for (const auto& [key, claimed] : saved_)
        if (!claimed)
            in.fail("event " + std::to_string(key.second) + " belongs to no device");
}

void Scheduler::save_event(StateWriter& out, EventId id) const
{
    for (const auto& [key, action] : events_) {
        if (key.second == id) {
            out.u64(id);
            out.u64(key.first);
            return;
        }
    }
    out.u64(0);
    out.u64(0);
}

Scheduler::EventId Scheduler::restore_event(StateReader& in, Action action)
{
    const EventId id = in.u64();
    const Cycle when = in.u64();
    if (id == 0)
        return 0;
    const auto it = saved_.find(Key{when, id});
    // A second claim of one key fails as well, so two devices cannot both hold the event.
    if (it == saved_.end() || it->second)
        in.fail("event " + std::to_string(id) + " is not in the saved queue");
    it->second = true;
    events_.emplace(Key{when, id}, std::move(action));
    return id;
}

} // namespace sim
