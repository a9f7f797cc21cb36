// An output several parts listen to: each adds its callback and keeps the Subscription it is
// given; the callback is called, in the order they were added, until that subscription is
// reset or destroyed. A listener may come or go while the output is being told (it is then
// not called for what is being told, or no longer), and an output may go before its
// listeners' subscriptions do.

#ifndef SIM_CORE_LISTENERS_H
#define SIM_CORE_LISTENERS_H

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sim {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // The callback is called no more.
    void reset()
    {
        if (cancel_)
            std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

template <class... Args>
class Listeners {
public:
    using Callback = std::function<void(Args...)>;

    Listeners() = default;
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    [[nodiscard]] Subscription add(Callback callback)
    {
        auto listener = std::make_shared<Callback>(std::move(callback));
        list_->push_back(listener);
        return Subscription([list = std::weak_ptr<List>(list_), listener] {
            *listener = nullptr; // not called again, also by a telling under way
            if (const auto l = list.lock())
                std::erase(*l, listener);
        });
    }

    void operator()(Args... args) const
    {
        if (list_->empty())
            return;
        // The listeners as they are now; one that goes meanwhile is skipped.
        const List now = *list_;
        for (const auto& listener : now)
            if (*listener)
                (*listener)(args...);
    }

    bool empty() const { return list_->empty(); }

private:
    using List = std::vector<std::shared_ptr<Callback>>;
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

} // namespace sim

#endif
