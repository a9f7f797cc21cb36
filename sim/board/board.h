// The S3CEV40 around the core: every S3C44B0X peripheral and every board device behind the
// register window 0x01c00000-0x0bffffff, the processor's IRQ and FIQ lines, and the host side
// of the board's inputs and outputs. RAM, ROM and the internal SRAM belong to the core; the
// board reads the frame buffer through the RAM view it is given.

#ifndef SIM_BOARD_BOARD_H
#define SIM_BOARD_BOARD_H

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/listeners.h"
#include "core/memory_map.h"
#include "core/scheduler.h"
#include "soc/serial_frame.h"

namespace sim {

constexpr int LCD_WIDTH = 320;
constexpr int LCD_HEIGHT = 240;

// Grey levels as the panel shows them: 0 white ... 15 black, one byte per pixel, row-major.
using LcdFrame = std::array<uint8_t, LCD_WIDTH * LCD_HEIGHT>;

enum class Button { Left, Right };

// The shortest presses the firmware reads: a key's 30 ms debounce and its scan; a touch's
// 20 ms settle and its two samples of 10 ms and more. A script's, the monitor's or the
// window's shorter press is held this long.
constexpr uint32_t MIN_KEY_HOLD_MS = 40;
constexpr uint32_t MIN_TOUCH_HOLD_MS = 50;

// An input from the host as it reaches the board, for a recording of a session.
struct HostInput {
    enum class Kind { Touch, Release, Key, Button, Serial, Clock };
    Kind kind = Kind::Touch;
    int x = 0, y = 0;  // touch
    int code = 0;      // key 0x0-0xf; button 0 left, 1 right; the serial byte
    bool down = false; // key, button
    std::tm when{};    // clock
};

class Board {
public:
    // ram(addr, len) gives the core's RAM bytes [addr, addr + len) or nullptr when that range
    // is not RAM; the LCD controller fetches the frame buffer through it.
    using RamView = std::function<const uint8_t*(uint32_t addr, uint32_t len)>;

    Board(Scheduler& scheduler, RamView ram);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Register window accesses of 1, 2 or 4 bytes. false: nothing answers at addr (the core
    // reports a fault); guest errors of a device that does answer go to on_guest_error.
    bool read(uint32_t addr, unsigned size, uint32_t& value);
    bool write(uint32_t addr, uint32_t value, unsigned size);

    // What debuggers, the monitor and traces see of the register window, changing nothing:
    // the value a read of the register at addr would return (no read-clears, no FIFO pop, no
    // conversion started; false where nothing answers), the register's name at addr ("TCON",
    // "UTRSTAT0", "PDATG"; "" where none), and the address of a register by that name.
    bool peek(uint32_t addr, uint32_t& value) const;
    std::string register_name(uint32_t addr) const;
    bool find_register(const std::string& name, uint32_t& addr) const;

    // Every register to its reset value; host-side inputs (touch, keys, buttons) are kept, and
    // so are the RTC's date and time (battery-backed) and the seven-segment latch. Devices
    // schedule their events again: reset the scheduler, if at all, before the board.
    void reset();

    // Every device's registers and inner state, and the host inputs held (touch, keys,
    // buttons, bytes on their way), as a part of a saved state: one walk that saves and
    // loads them. Loading comes after the scheduler's (the devices' events are its own).
    void state(StateIo& io);

    // Processor lines.
    bool irq() const;
    bool fiq() const;
    // CLKCON's IDLE bit stops the core's clock until an interrupt request arrives.
    bool cpu_idle() const;
    // The earliest cycle after `after` at which a register read may return something new
    // without a scheduled event (a running timer's count observation register), or NEVER.
    Cycle next_visible_change(Cycle after) const;
    // The same for these registers only (by device: a counting device's registers change
    // with its count).
    Cycle next_visible_change(Cycle after, std::span<const uint32_t> addrs) const;
    // The register at addr counts by itself (a timer's count).
    bool counts_by_itself(uint32_t addr) const;
    // next_visible_change(after), but the count at `counted` (counts_by_itself) changes only
    // once it reads outside [lo, hi].
    Cycle next_visible_change_outside(Cycle after, uint32_t counted, uint32_t lo,
                                      uint32_t hi) const;

    // The board's lines to the machine it is part of, one callback each.
    // Called when irq(), fiq() or cpu_idle() may have changed, so the core can stop and look.
    std::function<void()> on_lines_changed;
    std::function<void(const std::string&)> on_guest_error;
    // The watchdog fired with its reset enabled.
    std::function<void()> on_watchdog_reset;
    // The board's outputs, for as many listeners as want them (core/listeners.h).
    // A byte left UART0's transmitter (at its stop bit).
    Listeners<uint8_t> on_serial_out;
    // A byte was written to the seven-segment latch.
    Listeners<uint8_t> on_segments;

    // Inputs from the host. Each, and a reset, moves inputs() on.
    uint64_t inputs() const { return inputs_; }
    // Reads that changed a device (a FIFO popped, a register cleared by reading).
    uint64_t read_effects() const { return read_effects_; }
    // Every input below, as it reaches the board.
    Listeners<const HostInput&> on_input;

    // Inputs from the host.
    void touch(int x, int y); // pen down (or moved) at screen pixel (x, y)
    void release_touch();
    void key(int code, bool down); // keypad key 0x0-0xf
    void button(Button which, bool down);
    // Bytes for UART0's receiver; they arrive one per character time at the programmed rate.
    void serial_in(uint8_t byte);
    // The bytes serial_in was given that have not reached UART0 yet.
    size_t serial_in_waiting() const;
    // Every byte serial_in sent, as its stop bit reaches UART0 (for a log of the line: a burst
    // typed at once arrives a character time apart, as the line carries it).
    Listeners<uint8_t> on_serial_in;
    // The RTC's date and time now (it then runs on virtual time).
    void set_rtc(const std::tm& when);
    // Touch-panel noise in converter counts (0: none) and push-button contact bounce.
    void set_touch_noise(unsigned counts);
    void set_button_bounce(bool on);

    // Outputs.
    uint8_t segments() const; // last byte written to the seven-segment latch (0xff before)
    bool led(int n) const;    // LED 0 (PB9) or 1 (PB10) lit
    bool lcd_enabled() const; // ENVID set
    // The picture the panel shows now (all white while the output is off).
    void lcd_frame(LcdFrame& out) const;

    // What a logic analyser on the board would watch, each line 0 or 1, named by
    // probe_names(): the LEDs (lit), the seven-segment latch's bits, the push buttons and the
    // keypad keys (down; the buttons as their contacts close, bounce included), the key-down
    // and pen-down lines (active), the touch panel's drive lines PE4-PE7, the core's IRQ and
    // FIQ lines, and each interrupt source's pending (INTPND) and in-service (I_ISPR) bit.
    static const std::vector<std::string>& probe_names();
    // Interrupt source n's name as the lines are named ("timer0", "eint1").
    static const char* interrupt_source_name(unsigned n);
    void probe(std::vector<uint8_t>& values) const;
    // UART0's characters as framed on its TXD (sent) and RXD lines, at each frame's end.
    Listeners<bool, const SerialFrame&> on_uart0_frame;
    // Moves on whenever that picture may have changed; equal counts, equal pictures.
    uint64_t lcd_generation() const;

private:
    void note_input(const HostInput& input) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint64_t inputs_ = 0;
    uint64_t read_effects_ = 0;
};

} // namespace sim

#endif
