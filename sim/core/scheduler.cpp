/*
 * Ties each named event to its place in the queue, and saves and restores that queue. A queue
 * entry points at its event, whose id_ and when_ in turn give the entry's key, so both sides must
 * change together. Loading inserts with the saved ids, which keeps the order of events that share
 * a cycle. It finds owners by name, so they must exist before the load.
 */
#include "core/scheduler.h"

#include <stdexcept>
#include <vector>

namespace sim {

namespace {

constexpr uint16_t VERSION = 2;
constexpr uint32_t MAX_EVENTS = 1u << 16;
constexpr size_t MAX_NAME = 64;

} // namespace

Event::Event(Scheduler& scheduler, std::string name, std::function<void()> action)
    : scheduler_(scheduler), name_(std::move(name)), action_(std::move(action))
{
    // When this throws, the destructor never runs, so the first event of that name stays
    // registered.
    if (!scheduler_.owned_.emplace(name_, this).second)
        throw std::logic_error("two events are called " + name_);
}

Event::~Event()
{
    cancel();
    scheduler_.owned_.erase(name_);
}

void Event::at(Cycle when)
{
    // Comes before schedule(), which overwrites the id_ and when_ needed to find the old entry.
    cancel();
    scheduler_.schedule(*this, when, scheduler_.next_id_++);
}

void Event::after(Cycle delay)
{
    at(scheduler_.now() + delay);
}

void Event::cancel()
{
    if (pending())
        scheduler_.unschedule(*this);
}

void Scheduler::schedule(Event& event, Cycle when, EventId id)
{
    events_.emplace(Key{when, id}, Entry{nullptr, &event});
    event.id_ = id;
    event.when_ = when;
}

void Scheduler::unschedule(Event& event)
{
    events_.erase(Key{event.when_, event.id_});
    event.id_ = 0;
}

void Scheduler::state(StateIo& io)
{
    io.part("scheduler", VERSION, [&](StateIo& io) {
        struct Pending {
            std::string owner; // "" for an event of the host's
            Cycle when;
            EventId id;
        };
        std::vector<Pending> pending;
        if (!io.loading())
            for (const auto& [key, entry] : events_)
                pending.push_back({entry.owner ? entry.owner->name() : "", key.first, key.second});
        io.field("time", now_);
        io.field("next event id", next_id_);
        uint32_t count = static_cast<uint32_t>(pending.size());
        io.below("event count", count, MAX_EVENTS);
        pending.resize(count);
        for (Pending& p : pending) {
            io.bytes_up_to("event owner", p.owner, MAX_NAME);
            io.field("event time", p.when);
            io.field("event id", p.id);
        }
        if (!io.loading())
            return;
        // With all ids cleared, pending() below is true only for an owner already listed in this
        // state.
        for (auto& [name, event] : owned_)
            event->id_ = 0;
        events_.clear();
        for (const Pending& p : pending) {
            const auto owner = owned_.find(p.owner);
            if (owner == owned_.end())
                io.fail("event " + std::to_string(p.id) + " (\"" + p.owner +
                        "\") belongs to no device");
            // With next_id_ at 8, id 7 passes and 8 is refused, as the next event scheduled would
            // take it too.
            if (p.id == 0 || p.id >= next_id_ || owner->second->pending() ||
                events_.count(Key{p.when, p.id}))
                io.fail("event " + std::to_string(p.id) + " is no event of this queue");
            schedule(*owner->second, p.when, p.id);
        }
    });
}

} // namespace sim
