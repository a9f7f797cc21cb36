// The input side of the board in virtual time, over a FakeBus: timer 3, the converter, the
// touch panel (port E drive, pen-down on PDATG bit 2) and the keypad (latch rows, key-down
// line on PDATG bit 1).
//
// Time counts timer-3 ticks of 0.1 ms and advances by one tick on every read of PDATG, the
// pin every wait of the input drivers polls. Software delays touch no register, so here they
// take no time: a press is scanned at the tick its line was first seen down.

#ifndef TESTS_UNIT_INPUT_BOARD_H
#define TESTS_UNIT_INPUT_BOARD_H

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "fake_bus.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace input_board {

// Runs the code under test with IRQ and FIQ enabled, so that masking shows in the bus log.
class IrqsEnabled {
public:
    IrqsEnabled() : saved_(mmio::cpsr) { mmio::cpsr = 0x13; }
    ~IrqsEnabled() { mmio::cpsr = saved_; }
    IrqsEnabled(const IrqsEnabled&) = delete;
    IrqsEnabled& operator=(const IrqsEnabled&) = delete;

private:
    uint32_t saved_;
};

// Timer 3 as a one-shot down-counter: a manual update loads TCNTB3, the start bit runs it
// one count per tick down to 0, clearing the start bit freezes it.
class Timer3 {
public:
    Timer3(FakeBus& bus, const uint64_t& now) : bus_(bus), now_(now)
    {
        bus.on_write(TCON.address(), [this](uint32_t tcon) { control(tcon); });
        bus.on_read(TCNTO3.address(), [this] { return count(); });
    }

    uint32_t count() const
    {
        if (!running_)
            return count_;
        const uint64_t elapsed = now_ - started_;
        return elapsed >= count_ ? 0 : count_ - static_cast<uint32_t>(elapsed);
    }

private:
    void control(uint32_t tcon)
    {
        if (!(tcon & TCON_START(3)) && running_) {
            count_ = count();
            running_ = false;
        }
        if (tcon & TCON_MANUAL_UPDATE(3))
            count_ = bus_.get(TCNTB3.address()) & 0xffffu;
        if ((tcon & TCON_START(3)) && !running_) {
            started_ = now_;
            running_ = true;
        }
    }

    FakeBus& bus_;
    const uint64_t& now_;
    uint32_t count_ = 0;
    bool running_ = false;
    uint64_t started_ = 0;
};

// The converter. Setting the start bit begins a conversion of the selected input: the start
// bit reads 1 for a few reads while the end flag still shows the previous conversion, then the
// flag reads 0 while converting and 1 again once ADCDAT holds the result.
class Adc {
public:
    struct Conversion {
        unsigned input;
        bool asleep;
    };

    // The value input ch converts to; bits above 9 stand for what the data register shows
    // beyond the result.
    std::function<uint32_t(unsigned ch)> input = [](unsigned) { return 0u; };
    std::vector<Conversion> conversions;

    explicit Adc(FakeBus& bus)
    {
        bus.on_write(ADCCON.address(), [this](uint32_t v) { control(v); });
        bus.on_read(ADCCON.address(), [this] { return status(); });
        bus.on_read(ADCDAT.address(), [this] { return data_; });
    }

private:
    static constexpr int START_READS = 2;
    static constexpr int CONVERTING_READS = 3;

    void control(uint32_t v)
    {
        control_ = v & 0x3fu & ~ADCCON_START;
        if (v & ADCCON_START) {
            const unsigned ch = (v >> 2) & 7u;
            conversions.push_back({ch, (v & ADCCON_SLEEP) != 0});
            converting_ = ch;
            phase_reads_ = START_READS + CONVERTING_READS;
        }
    }

    uint32_t status()
    {
        if (phase_reads_ == 0)
            return control_ | (done_ ? ADCCON_END_FLAG : 0);
        --phase_reads_;
        if (phase_reads_ >= CONVERTING_READS)
            return control_ | ADCCON_START | (done_ ? ADCCON_END_FLAG : 0);
        done_ = false;
        if (phase_reads_ > 0)
            return control_;
        data_ = conversions.back().asleep ? 0 : input(converting_);
        done_ = true;
        return control_ | ADCCON_END_FLAG;
    }

    uint32_t control_ = ADCCON_SLEEP;
    bool done_ = true; // as after an earlier conversion whose result was 0
    uint32_t data_ = 0;
    unsigned converting_ = 0;
    int phase_reads_ = 0;
};

// Key c of the board's keypad sits in the latch row read at ROW_OFFSET[c / 4], bit 3 - c % 4.
constexpr uint32_t KEYPAD_ROW_OFFSET[] = {0x1c, 0x1a, 0x16, 0x0e};

// The whole input side. Presses and touches are scheduled in ticks; each is down during
// [from, to).
class Board {
    FakeBus& bus_;

public:
    struct Touch {
        uint64_t from, to;
        uint16_t vx, vy;
    };
    struct Press {
        uint64_t from, to;
        // Held while the line is down; none: a bounce, open again by the time of the scan.
        std::set<uint8_t> keys;
    };

    uint64_t now = 0;
    std::vector<Touch> touches;
    std::vector<Press> presses;
    // Called on every poll of PDATG, after the clock has advanced.
    std::function<void()> on_poll = [] {};
    // A wait still polling past this tick waits for what the test never scheduled.
    uint64_t deadline = 10'000'000;
    Timer3 timer3;
    Adc adc;

    explicit Board(FakeBus& bus) : bus_(bus), timer3(bus, now), adc(bus)
    {
        bus.on_read(PDATG.address(), [this] { return poll(); });
        for (uint32_t offset : KEYPAD_ROW_OFFSET)
            bus.on_read(KEYPAD_ADDR + offset, [this, offset] { return row(offset); });
        adc.input = [this](unsigned ch) { return panel(ch); };
    }

    const Touch* touch() const
    {
        for (const Touch& t : touches)
            if (t.from <= now && now < t.to)
                return &t;
        return nullptr;
    }

    const Press* press() const
    {
        for (const Press& p : presses)
            if (p.from <= now && now < p.to)
                return &p;
        return nullptr;
    }

    // What the panel's axes convert to: X on input 1 with drive 0x60, Y on input 0 with drive
    // 0x90; anything else reads as this marker.
    static constexpr uint32_t WRONG_DRIVE = 0x155;

private:
    uint32_t poll()
    {
        if (++now > deadline)
            throw std::runtime_error("still waiting at the deadline");
        on_poll();
        uint32_t pins = 0xffu;
        if (touch())
            pins &= ~(1u << 2);
        if (press())
            pins &= ~(1u << 1);
        return pins;
    }

    // Bits 7-4 of a row read as 0, so that only a driver that ignores them gets the keys right.
    uint32_t row(uint32_t offset) const
    {
        uint32_t keys = 0xf;
        if (const Press* p = press())
            for (uint8_t key : p->keys)
                if (KEYPAD_ROW_OFFSET[key / 4] == offset)
                    keys &= ~(0x8u >> (key % 4));
        return keys;
    }

    uint32_t panel(unsigned ch) const
    {
        const Touch* t = touch();
        if (!t)
            return 0;
        const uint32_t drive = bus_.get(PDATE.address());
        if (ch == 1 && drive == 0x60)
            return t->vx;
        if (ch == 0 && drive == 0x90)
            return t->vy;
        return WRONG_DRIVE;
    }
};

} // namespace input_board

#endif
