// An instrument's hook put in front of the one it finds installed (another instrument's, which
// it calls on after its own), and taken off again when it goes, leaving the one it found.

#ifndef SIM_OBSERVE_CHAINED_HOOK_H
#define SIM_OBSERVE_CHAINED_HOOK_H

#include <functional>
#include <utility>

namespace sim {

template <typename... Args>
class ChainedHook {
public:
    using Fn = std::function<void(Args...)>;
    ChainedHook(Fn& hook, Fn mine) : hook_(hook), next_(hook)
    {
        hook_ = [this, mine = std::move(mine)](Args... args) {
            mine(args...);
            if (next_)
                next_(args...);
        };
    }
    ~ChainedHook() { hook_ = next_; }
    ChainedHook(const ChainedHook&) = delete;
    ChainedHook& operator=(const ChainedHook&) = delete;

private:
    Fn& hook_;
    Fn next_;
};

} // namespace sim

#endif
