// Virtual time of the board: MCLK cycles at 64 MHz, and the events scheduled on them.
// Every device event (timer underflow, UART bit times, conversions, RTC, scripted inputs)
// is an event here, so that a run with the same inputs is the same run.

#ifndef SIM_CORE_SCHEDULER_H
#define SIM_CORE_SCHEDULER_H

#include <cstdint>
#include <functional>
#include <map>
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

class Scheduler {
public:
    using EventId = uint64_t;
    using Action = std::function<void()>;

    Cycle now() const { return now_; }

    // Schedules action at cycle when (a time in the past runs at the next advance).
    EventId at(Cycle when, Action action)
    {
        const EventId id = next_id_++;
        events_.emplace(Key{when, id}, std::move(action));
        return id;
    }
    EventId after(Cycle delay, Action action) { return at(now_ + delay, std::move(action)); }

    // Cancels a pending event; an id that already ran or was cancelled is ignored.
    void cancel(EventId id)
    {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->first.second == id) {
                events_.erase(it);
                return;
            }
        }
    }

    // Events run so far.
    uint64_t events_run() const { return events_run_; }

    Cycle next_event_time() const { return events_.empty() ? NEVER : events_.begin()->first.first; }

    // Moves time forward to t, running every event due at or before t in time order (events
    // of the same cycle in the order they were scheduled); now() is the event's time while it
    // runs. Events scheduled by an event for a time <= t run in the same call.
    void advance_to(Cycle t)
    {
        while (!events_.empty() && events_.begin()->first.first <= t) {
            auto it = events_.begin();
            if (it->first.first > now_)
                now_ = it->first.first;
            Action action = std::move(it->second);
            events_.erase(it);
            ++events_run_;
            action();
            if (after_event)
                after_event();
        }
        if (t > now_)
            now_ = t;
    }

    // Called after every event, at its time: for an observer of what events change.
    Action after_event;

    // Back to cycle 0 with nothing scheduled.
    void reset()
    {
        events_.clear();
        now_ = 0;
    }

    // A saved state: the time, the next id and the (time, id) of every pending event. The
    // actions are the devices' own: each device saves the events it holds (save_event) and
    // schedules them again under their ids (restore_event) after restore() has emptied the
    // queue; check_restored() then finds an event that no device claimed.
    void save(StateWriter& out) const;
    void restore(StateReader& in);
    void check_restored(StateReader& in) const;
    // id's time (0 for none: not pending), as a device saves it.
    void save_event(StateWriter& out, EventId id) const;
    // The event saved by save_event, scheduled again with action; 0 if there was none.
    EventId restore_event(StateReader& in, Action action);

private:
    using Key = std::pair<Cycle, EventId>;
    std::map<Key, bool> saved_; // the events of the state being restored, true once claimed
    std::map<Key, Action> events_;
    uint64_t events_run_ = 0;
    Cycle now_ = 0;
    EventId next_id_ = 1;
};

} // namespace sim

#endif
