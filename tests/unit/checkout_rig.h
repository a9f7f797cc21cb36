// The whole terminal around the checkout application, on the fake bus and in virtual time:
// the input board (touch panel, keypad, timer 3), the console, the scale's timers 4 and 5,
// the two pictures and an interrupt controller that runs the installed handlers.
//
// Time counts ticks of 0.1 ms. Besides every poll of PDATG, each read of TCNTO3 or TCNTO4
// advances it, so that loops on a timer alone (timed delays, the weighing) run too; software
// delays and drawing take no time. Interrupts are taken on those polls and wherever the
// firmware enables IRQ again. The first stopwatch readings are scripted so that each calibration of
// the delays measures 6.5 s for its loop, which keeps the software delays short.
//
// Touches are given in screen pixels: the calibration maps sample (vx, vy) to pixel
// (vx, 240 - vy).

#ifndef TESTS_UNIT_CHECKOUT_RIG_H
#define TESTS_UNIT_CHECKOUT_RIG_H

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_bus.h"
#include "input_board.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "scaleEmulator.h"
#include "screen.h"
#include "ts.h"

namespace checkout_rig {

using namespace input_board;

constexpr uint32_t BMP_HEADER = 118;

constexpr uint64_t SECOND = 10000;
constexpr uint64_t TICKS_PER_TIMER4_READ = 10;
constexpr uint64_t TOUCH_TICKS = 20;
constexpr uint64_t KEY_TICKS = 500;
// The picture levels: the welcome picture all black, the fruit menu all dark grey.
constexpr uint8_t WELCOME_LEVEL = BLACK;
constexpr uint8_t MENU_LEVEL = DARKGRAY;

class Terminal {
public:
    FakeBus bus;
    FakeConsole console{bus};
    Board board{bus};
    // Runs on the firmware's polls, every few ticks, with interrupts as they are.
    std::function<void()> on_watch = [] {};
    // Runs each time the firmware enables IRQ again, before a pending interrupt is taken.
    std::function<void()> on_irq_enabled = [] {};
    // Ticks from a key going down to its interrupt request.
    uint64_t keypad_latency = 0;

    Terminal()
    {
        mmio::cpsr = 0xd3; // reset: supervisor, IRQ and FIQ masked
        board.on_poll = [this] { update(); };
        bus.on_irq_enabled = [this] {
            on_irq_enabled();
            if (pending_ != 0)
                dispatch();
        };
        bus.on_read(TCNTO3.address(), [this]() -> uint32_t {
            if (!stopwatch_script_.empty()) {
                const uint32_t v = stopwatch_script_.front();
                stopwatch_script_.pop_front();
                return v;
            }
            advance(1);
            return board.timer3.count();
        });
        bus.also_on_write(TCON.address(), [this](uint32_t tcon) { timers(tcon); });
        bus.on_read(TCNTO4.address(), [this]() -> uint32_t {
            advance(TICKS_PER_TIMER4_READ);
            return timer4_count();
        });
        bus.on_write(I_ISPC.address(), [this](uint32_t v) { pending_ &= ~v; });
        picture(PP, 0x00);     // inverted when drawn: black
        picture(FRUTAS, 0x55); // dark grey
    }
    ~Terminal() { mmio::cpsr = 0xd3; }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The stopwatch readings of the next two calibrations of the software delays.
    void script_delay_calibrations() { stopwatch_script_ = {65535, 0, 65535, 0}; }

    // The calibration touches from now on: the prompt, then the three marks.
    void schedule_calibration()
    {
        const uint64_t t = board.now;
        board.touches.push_back({t + 100, t + 101, 0, 0});
        board.touches.push_back({t + 200, t + 220, 0, 240});
        board.touches.push_back({t + 300, t + 320, 320, 0});
        board.touches.push_back({t + 400, t + 420, 160, 120});
    }
    void calibrate()
    {
        schedule_calibration();
        ts_init();
        ts_on();
    }

    // A touch at a pixel, `after` ticks from now, held for `ticks`.
    void touch(uint16_t x, uint16_t y, uint64_t ticks = TOUCH_TICKS, uint64_t after = 2)
    {
        const uint64_t from = board.now + after;
        board.touches.push_back({from, from + ticks, x, uint16_t(240 - y)});
    }
    // A key press shortly from now; an empty set stands for a bounce no scan sees.
    void key(std::set<uint8_t> keys, uint64_t ticks = KEY_TICKS)
    {
        board.presses.push_back({board.now + 2, board.now + 2 + ticks, std::move(keys)});
    }
    // A key going down now, where the firmware stands, and its interrupt taken at once.
    void key_now(uint8_t key)
    {
        board.presses.push_back({board.now, board.now + KEY_TICKS, {key}});
        update();
    }
    // A push-button press; the weight it puts on is raw weight 0x8002 (2 kg).
    void button()
    {
        random(0x2000u);
        raise_at(board.now + 2, BIT_PB);
    }

    bool shows(int x, int y, const std::string& text, int scale = 1) const
    {
        return screen::shows(x, y, text, BLACK, scale);
    }
    static bool picture_shown(uint8_t level) { return lcd_getpixel(300, 230) == level; }

    uint64_t handled(uint32_t source) const
    {
        uint64_t n = 0;
        for (uint32_t s : handled_)
            n += s == source;
        return n;
    }

private:
    static void picture(uint8_t* bmp, uint8_t pixels)
    {
        for (uint32_t i = 0; i < mmio::BOARD_AREA_SIZE; i++)
            bmp[i] = pixels;
        bmp[10] = BMP_HEADER;
        bmp[11] = bmp[12] = bmp[13] = 0;
    }

    void raise_at(uint64_t tick, uint32_t source) { raises_.push_back({tick, source}); }

    void advance(uint64_t ticks)
    {
        board.now += ticks;
        if (board.now > board.deadline)
            throw std::runtime_error("still waiting at the deadline");
        update();
    }

    // Timer 4 runs down from its buffer at 15 625 Hz once loaded; timer 5 interrupts one
    // second after it starts.
    void timers(uint32_t tcon)
    {
        if (tcon & TCON_MANUAL_UPDATE(4)) {
            timer4_load_ = bus.get(TCNTB4.address());
            timer4_from_ = board.now;
        }
        if ((tcon & TCON_START(5)) && !(last_tcon_ & TCON_START(5)))
            raise_at(board.now + SECOND, BIT_TIMER5);
        last_tcon_ = tcon;
    }
    uint32_t timer4_count() const
    {
        const uint64_t run = (board.now - timer4_from_) * 15625 / SECOND;
        return run >= timer4_load_ ? 0 : timer4_load_ - uint32_t(run);
    }

    void update()
    {
        if (board.now >= next_tick_) {
            pending_ |= BIT_TICK;
            next_tick_ += SECOND;
        }
        const Board::Press* press = board.press();
        if (press && press->from != last_press_from_) { // the key-down line falls: EINT1
            last_press_from_ = press->from;
            raise_at(board.now + keypad_latency, BIT_KEYPAD);
        }
        for (auto it = raises_.begin(); it != raises_.end();)
            if (it->tick <= board.now) {
                pending_ |= it->source;
                it = raises_.erase(it);
            } else {
                ++it;
            }
        dispatch();
        if (board.now >= next_watch_) {
            next_watch_ = board.now + 16;
            on_watch();
        }
    }

    // IRQ entry as the core makes it: I bit set, IRQ mode, back to the interrupted status.
    void dispatch()
    {
        const uint32_t intmsk = bus.get(INTMSK.address());
        if ((mmio::cpsr & 0x80u) || (intmsk & BIT_GLOBAL))
            return;
        for (uint32_t n = 0; n < 26; n++) {
            const uint32_t source = 1u << n;
            if ((pending_ & source) && !(intmsk & source)) {
                const uint32_t interrupted = mmio::cpsr;
                mmio::cpsr = (interrupted & ~0x1fu) | 0x92u;
                handled_.push_back(source);
                mmio::isr_slot(ISR_SOURCE_SLOT(n))();
                mmio::cpsr = interrupted;
                return;
            }
        }
    }

    struct Raise {
        uint64_t tick;
        uint32_t source;
    };
    std::deque<uint32_t> stopwatch_script_;
    std::vector<Raise> raises_;
    std::vector<uint32_t> handled_;
    uint32_t pending_ = 0;
    uint32_t last_tcon_ = 0;
    uint32_t timer4_load_ = 0;
    uint64_t timer4_from_ = 0;
    uint64_t next_tick_ = SECOND;
    uint64_t next_watch_ = 0;
    uint64_t last_press_from_ = UINT64_MAX;
};

} // namespace checkout_rig

#endif
