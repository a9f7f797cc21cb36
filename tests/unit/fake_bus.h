// A fake chip for unit tests: records every register access in order and answers reads
// from scripted values, hooks or the last value written. Installing it (by constructing it)
// routes all of the firmware's REG32/REG16/REG8 accesses here until it is destroyed.

#ifndef TESTS_UNIT_FAKE_BUS_H
#define TESTS_UNIT_FAKE_BUS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "mmio.h"
#include "s3c44b0x.h"

struct Access {
    bool write;
    uint32_t addr;
    uint32_t value;
    unsigned size;
    bool irq_masked; // the I bit of the status word was set when the access was made

    bool operator==(const Access&) const = default;
};

// A register write as tests list them: {address, value}.
struct Write {
    uint32_t addr;
    uint32_t value;
    bool operator==(const Write&) const = default;
};

class FakeBus : public mmio::Bus {
public:
    FakeBus() { mmio::install(this); }
    ~FakeBus() override { mmio::install(nullptr); }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    uint32_t read(uint32_t addr, unsigned size) override
    {
        uint32_t value;
        if (auto hook = read_hooks_.find(addr); hook != read_hooks_.end()) {
            value = hook->second();
        } else if (auto queue = scripted_.find(addr);
                   queue != scripted_.end() && !queue->second.empty()) {
            value = queue->second.front();
            if (queue->second.size() > 1)
                queue->second.pop_front(); // the last scripted value keeps being read
        } else {
            value = regs_[addr];
        }
        log_.push_back({false, addr, value, size, irq_masked()});
        return value;
    }

    // Runs whenever the firmware enables IRQ again (the end of INT_DISABLE ... INT_ENABLE).
    std::function<void()> on_irq_enabled = [] {};
    void irq_enabled() override { on_irq_enabled(); }

    void write(uint32_t addr, uint32_t value, unsigned size) override
    {
        regs_[addr] = value;
        log_.push_back({true, addr, value, size, irq_masked()});
        if (auto hook = write_hooks_.find(addr); hook != write_hooks_.end())
            hook->second(value);
    }

    // Successive reads of addr return these values; the last one is repeated.
    void script(uint32_t addr, std::initializer_list<uint32_t> values) { scripted_[addr] = values; }
    void script(uint32_t addr, const std::vector<uint32_t>& values)
    {
        scripted_[addr] = std::deque<uint32_t>(values.begin(), values.end());
    }
    void on_read(uint32_t addr, std::function<uint32_t()> hook)
    {
        read_hooks_[addr] = std::move(hook);
    }
    void on_write(uint32_t addr, std::function<void(uint32_t)> hook)
    {
        write_hooks_[addr] = std::move(hook);
    }
    // Adds a hook that runs after the one already on addr, so that two models can watch one
    // register (timer 3 and the scale's timers both follow TCON).
    void also_on_write(uint32_t addr, std::function<void(uint32_t)> hook)
    {
        std::function<void(uint32_t)> before = write_hooks_[addr];
        write_hooks_[addr] = [before, hook](uint32_t v) {
            if (before)
                before(v);
            hook(v);
        };
    }

    // The register's current value, set or read without logging.
    void set(uint32_t addr, uint32_t value) { regs_[addr] = value; }
    uint32_t get(uint32_t addr) const
    {
        auto it = regs_.find(addr);
        return it == regs_.end() ? 0 : it->second;
    }

    const std::vector<Access>& log() const { return log_; }
    void clear_log() { log_.clear(); }

    // The writes in order, as {addr, value}.
    std::vector<Write> writes() const
    {
        std::vector<Write> out;
        for (const Access& a : log_)
            if (a.write)
                out.push_back({a.addr, a.value});
        return out;
    }
    // The values written to one address, in order.
    std::vector<uint32_t> writes_to(uint32_t addr) const
    {
        std::vector<uint32_t> out;
        for (const Access& a : log_)
            if (a.write && a.addr == addr)
                out.push_back(a.value);
        return out;
    }

private:
    static bool irq_masked() { return (mmio::cpsr & 0x80u) != 0; }

    std::map<uint32_t, uint32_t> regs_;
    std::map<uint32_t, std::deque<uint32_t>> scripted_;
    std::map<uint32_t, std::function<uint32_t()>> read_hooks_;
    std::map<uint32_t, std::function<void(uint32_t)>> write_hooks_;
    std::vector<Access> log_;
};

// The serial console on the fake bus: bytes written to UTXH0 collect in output(), bytes
// typed with type() are read from URXH0, UFSTAT0 shows how many wait (transmit never full).
class FakeConsole {
public:
    explicit FakeConsole(FakeBus& bus)
    {
        bus.on_read(UFSTAT0.address(), [this] {
            const size_t waiting = input_.size() - read_;
            // A firmware wait for input that will never come fails the test, never hangs it.
            idle_polls_ = waiting == 0 ? idle_polls_ + 1 : 0;
            if (idle_polls_ > MAX_IDLE_POLLS)
                throw std::runtime_error("the firmware waits for console input nobody typed");
            return static_cast<uint32_t>(waiting >= 16 ? 0x100u : waiting);
        });
        bus.on_read(URXH0.address(), [this]() -> uint32_t {
            if (read_ == input_.size())
                return 0;
            return static_cast<uint8_t>(input_[read_++]);
        });
        bus.on_write(UTXH0.address(), [this](uint32_t v) {
            output_ += static_cast<char>(v);
            idle_polls_ = 0; // that poll was the transmitter's
        });
    }

    void type(const std::string& text) { input_ += text; }
    bool all_read() const { return read_ == input_.size(); }
    const std::string& output() const { return output_; }
    void clear_output() { output_.clear(); }

private:
    static constexpr unsigned MAX_IDLE_POLLS = 100000;
    std::string input_;
    size_t read_ = 0;
    unsigned idle_polls_ = 0;
    std::string output_;
};

#endif
