// Virtual time of the board: MCLK cycles at 64 MHz, and the events scheduled on them.
// Every device event (timer underflow, UART bit times, conversions, RTC, scripted inputs)
// is an event here, so that a run with the same inputs is the same run.

#ifndef SIM_CORE_SCHEDULER_H
#define SIM_CORE_SCHEDULER_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "core/state_io.h"

namespace sim {

using Cycle = uint64_t;

constexpr uint64_t MCLK_HZ = 64'000'000;
constexpr Cycle NEVER = UINT64_MAX;

constexpr Cycle cycles_from_us(uint64_t us)
{
    return us * (MCLK_HZ / 1'000'000);
}
constexpr Cycle cycles_from_ms(uint64_t ms)
{
    return ms * (MCLK_HZ / 1'000);
}

class Scheduler;

// An event a model owns: a name of its own on the scheduler, one action fixed when it is made,
// and at most one time pending. A saved state holds the pending ones by name and time, and
// loading schedules them again: no model re-creates an event by hand.
class Event {
public:
    Event(Scheduler& scheduler, std::string name, std::function<void()> action);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Pending at cycle when, in place of a time pending before (a time in the past runs at
    // the next advance).
    void at(Cycle when);
    void after(Cycle delay);
    void cancel();
    bool pending() const { return id_ != 0; }
    const std::string& name() const { return name_; }

private:
    friend class Scheduler;
    Scheduler& scheduler_;
    std::string name_;
    std::function<void()> action_;
    uint64_t id_ = 0; // its place among the events of its cycle; 0: not pending
    Cycle when_ = 0;
};

class Scheduler {
public:
    using EventId = uint64_t;
    using Action = std::function<void()>;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Cycle now() const { return now_; }

    // Schedules action at cycle when (a time in the past runs at the next advance): an event
    // of the host's (a test's, say), which no saved state holds.
    EventId at(Cycle when, Action action)
    {
        const EventId id = next_id_++;
        events_.emplace(Key{when, id}, Entry{std::move(action), nullptr});
        return id;
    }
    EventId after(Cycle delay, Action action) { return at(now_ + delay, std::move(action)); }

    // Cancels a pending event; an id that already ran or was cancelled is ignored.
    void cancel(EventId id)
    {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->first.second == id) {
                if (Event* owner = it->second.owner)
                    owner->id_ = 0;
                events_.erase(it);
                return;
            }
        }
    }

    // Events run so far.
    uint64_t events_run() const { return events_run_; }

    Cycle next_event_time() const { return events_.empty() ? NEVER : events_.begin()->first.first; }
    // The latest pending event's time (0 when none is pending).
    Cycle last_event_time() const { return events_.empty() ? 0 : events_.rbegin()->first.first; }

    // Moves time forward to t, running every event due at or before t in time order (events
    // of the same cycle in the order they were scheduled); now() is the event's time while it
    // runs. Events scheduled by an event for a time <= t run in the same call.
    void advance_to(Cycle t)
    {
        while (!events_.empty() && events_.begin()->first.first <= t) {
            auto it = events_.begin();
            if (it->first.first > now_)
                now_ = it->first.first;
            Entry entry = std::move(it->second);
            events_.erase(it);
            ++events_run_;
            if (entry.owner) {
                entry.owner->id_ = 0;
                entry.owner->action_();
            } else {
                entry.action();
            }
            if (after_event)
                after_event();
        }
        if (t > now_)
            now_ = t;
    }

    // Called after every event, at its time: for an observer of what events change.
    Action after_event;

    // Its part of a saved state, saved and loaded by one walk: the time, the next id and every
    // pending event's owner, time and id. Loading schedules each owner's event again; an event
    // of the host's, or of a name no model owns, is refused.
    void state(StateIo& io);

private:
    friend class Event;
    using Key = std::pair<Cycle, EventId>;
    struct Entry {
        Action action; // an event of the host's
        Event* owner;  // or a model's
    };
    void schedule(Event& event, Cycle when, EventId id);
    void unschedule(Event& event);

    std::map<Key, Entry> events_;
    std::map<std::string, Event*> owned_; // by name
    uint64_t events_run_ = 0;
    Cycle now_ = 0;
    EventId next_id_ = 1;
};

} // namespace sim

#endif
