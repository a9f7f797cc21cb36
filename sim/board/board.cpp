// The S3CEV40 board around the core: the S3C44B0X's peripherals and the board's devices at
// their addresses in the register window, and the wiring between them.
//
// Wiring: keypad key-down line to PG1 (EINT1), touch-panel pen-down to PG2 (EINT2) and its
// axes to converter inputs 1 (X) and 0 (Y), drive transistors on PE7-4; push buttons on PG6 and
// PG7 (EINT6/7); LEDs on PB9 and PB10, lit while their pin is an output at 0; the USB and
// Ethernet controllers' interrupt lines PG0 and PG3 (EINT0/3) idle high (the controllers
// themselves are not modelled); UART0 to the host's serial line, UART1 to nothing.
// Every address of the window that no block below claims answers false.

#include "board/board.h"

#include <algorithm>
#include <vector>

#include "board/keypad.h"
#include "board/push_buttons.h"
#include "board/seven_segment.h"
#include "board/touch_panel.h"
#include "soc/adc.h"
#include "soc/clock_power.h"
#include "soc/intc.h"
#include "soc/lcd.h"
#include "soc/ports.h"
#include "soc/registers.h"
#include "soc/rtc.h"
#include "soc/system_config.h"
#include "soc/timers.h"
#include "soc/uart.h"
#include "soc/watchdog.h"

namespace sim {

// Holds the devices and their wiring. Members are built in declaration order, which matters: error
// and intc come before the devices that are handed them. touch and buttons have no region of their
// own; they act through the converter and the port pins.
struct Board::Impl {
    Impl(Board& board, Scheduler& scheduler, RamView ram);

    // The device behind a 1-, 2- or 4-byte access at addr; nullptr for a gap or another width.
    MappedDevice* find(uint32_t addr, unsigned size, uint32_t& offset) const;
    unsigned touch_drive() const;
    void update_pen_line();
    void lines_changed() const;

    Board& board;
    Scheduler& scheduler;
    GuestErrorFn error;
    Intc intc;
    ClockPower clock;
    Ports ports;
    Timers timers;
    Uart uart0, uart1;
    TouchPanel touch;
    Adc adc;
    Rtc rtc;
    Lcd lcd;
    Watchdog watchdog;
    SystemConfig system_config;
    BusPriority bus_priority;
    MemoryController memory_controller;
    Keypad keypad;
    SevenSegment seven_segment;
    PushButtons buttons;

    struct Region {
        uint32_t base, size;
        MappedDevice* device;
    };
    std::vector<Region> regions;
};

// The callbacks look up the board's handlers when they fire, so handlers may be set after
// construction. Both UARTs are given the same error source, Uerr01.
Board::Impl::Impl(Board& board_, Scheduler& scheduler_, RamView ram)
    : board(board_), scheduler(scheduler_), error([this](const std::string& message) {
          if (board.on_guest_error)
              board.on_guest_error(message);
      }),
      intc(error), clock([this] { return intc.irq() || intc.fiq(); }, error), ports(intc, error),
      timers(scheduler, intc, error),
      uart0("UART0", "0", scheduler, intc, {Source::Utxd0, Source::Urxd0, Source::Uerr01}, error),
      uart1("UART1", "1", scheduler, intc, {Source::Utxd1, Source::Urxd1, Source::Uerr01}, error),
      adc(
          scheduler, intc,
          [this](unsigned channel) { return touch.sample(channel, touch_drive()); }, error),
      rtc(scheduler, intc, error), lcd(std::move(ram), error),
      watchdog(
          scheduler, intc,
          [this] {
              if (board.on_watchdog_reset)
                  board.on_watchdog_reset();
          },
          error),
      system_config(error), bus_priority(error), memory_controller(error), keypad(error),
      seven_segment(error), buttons(scheduler, [this](int button, bool low) {
          // Button 0 pulls PG6 low and button 1 PG7; when up, the pin is released, not driven
          // high.
          ports.drive(Port::G, 6 + button, low ? Drive::Low : Drive::Released);
      })
{
    regions = {
        {0x01c00000, 0x0c, &system_config},
        {0x01c40000, 0x04, &bus_priority},
        {0x01c80000, 0x34, &memory_controller},
        {0x01d00000, 0x2c, &uart0},
        {0x01d04000, 0x2c, &uart1},
        {0x01d20000, 0x58, &ports},
        {0x01d30000, 0x0c, &watchdog},
        {0x01d40000, 0x0c, &adc},
        {0x01d50000, 0x50, &timers},
        {0x01d70000, 0x90, &rtc},
        {0x01d80000, 0x10, &clock},
        {0x01e00000, 0x40, &intc},
        {0x01f00000, 0x48, &lcd},
        {0x02140000, 0x04, &seven_segment},
        {0x06000000, Keypad::kSize, &keypad},
    };
    // The clock is woken first, so a listener that asks cpu_idle() does so after the wake.
    intc.on_lines_changed = [this] {
        if (intc.irq() || intc.fiq())
            clock.wake();
        lines_changed();
    };
    clock.on_idle_changed = [this] { lines_changed(); };
    ports.on_outputs_changed = [this] { update_pen_line(); };
    // The keys share one line: PG1 stays low while at least one is down, so a second key pressed
    // meanwhile makes no new edge.
    keypad.on_line_changed = [this] {
        ports.drive(Port::G, 1, keypad.any_down() ? Drive::Low : Drive::Released);
    };
    uart0.on_frame = [this](bool sent, const SerialFrame& frame) {
        board.on_uart0_frame(sent, frame);
        if (!sent)
            board.on_serial_in(frame.byte);
    };
    uart0.on_transmit = [this](uint8_t byte) {
        board.on_serial_out(byte);
    };
    seven_segment.on_write = [this](uint8_t byte) {
        board.on_segments(byte);
    };
    // Set once here; Board::reset() does not drive these two again.
    ports.drive(Port::G, 0, Drive::High);
    ports.drive(Port::G, 3, Drive::High);
}

// Sets offset only on a hit. The access must fit whole: 4 bytes at 0x01d20056 have offset 0x56 and
// would end at 0x5a, past the ports' 0x58, so that is a gap, while 2 bytes there fit. Alignment is
// not checked here.
MappedDevice* Board::Impl::find(uint32_t addr, unsigned size, uint32_t& offset) const
{
    if (size != 1 && size != 2 && size != 4)
        return nullptr;
    for (const Region& region : regions) {
        if (addr >= region.base && addr - region.base + size <= region.size) {
            offset = addr - region.base;
            return region.device;
        }
    }
    return nullptr;
}

// Packs the pin levels with PE4 in bit 0 and PE7 in bit 3, which is why the loop runs downward:
// PE7 and PE4 alone high give 9.
unsigned Board::Impl::touch_drive() const
{
    unsigned drive = 0;
    for (int pin = 7; pin >= 4; --pin)
        drive = drive << 1 | unsigned(ports.level(Port::E, pin));
    return drive;
}

// Depends on both the touch and the PE7-4 levels, so it has to run after a change of either:
// touch(), release_touch(), reset() and the ports' output callback call it.
void Board::Impl::update_pen_line()
{
    ports.drive(Port::G, 2, touch.pen_down(touch_drive()) ? Drive::Low : Drive::Released);
}

void Board::Impl::lines_changed() const
{
    if (board.on_lines_changed)
        board.on_lines_changed();
}

// Impl keeps a reference to this board and its callbacks use it, so the board must stay at one
// address for its lifetime.
Board::Board(Scheduler& scheduler, RamView ram)
    : impl_(std::make_unique<Impl>(*this, scheduler, std::move(ram)))
{
}

Board::~Board() = default;

// The device's read_effects() is sampled before and after the read and the difference added to the
// board's total: a counter going from 5 to 6 adds 1. On a gap, value is left as it was.
bool Board::read(uint32_t addr, unsigned size, uint32_t& value)
{
    uint32_t offset = 0;
    MappedDevice* device = impl_->find(addr, size, offset);
    if (!device)
        return false;
    const uint64_t effects = device->read_effects();
    value = device->read(offset, size);
    read_effects_ += device->read_effects() - effects;
    return true;
}

bool Board::write(uint32_t addr, uint32_t value, unsigned size)
{
    uint32_t offset = 0;
    MappedDevice* device = impl_->find(addr, size, offset);
    if (!device)
        return false;
    device->write(offset, value, size);
    return true;
}

// Looks up a single byte, so an address in the middle of a register also finds its device.
// read_effects_ is left alone.
bool Board::peek(uint32_t addr, uint32_t& value) const
{
    uint32_t offset = 0;
    const MappedDevice* device = impl_->find(addr, 1, offset);
    if (!device)
        return false;
    value = device->peek(offset);
    return true;
}

std::string Board::register_name(uint32_t addr) const
{
    uint32_t offset = 0;
    const MappedDevice* device = impl_->find(addr, 1, offset);
    return device ? device->register_name(offset) : std::string();
}

bool Board::find_register(const std::string& name, uint32_t& addr) const
{
    for (const Impl::Region& region : impl_->regions) {
        uint32_t offset = 0;
        if (region.device->find_register(name, offset)) {
            addr = region.base + offset;
            return true;
        }
    }
    return false;
}

// Counts as an outside input. The devices go first, the pen line is then worked out from the ports
// as reset left them, and the listener is told last. The touch itself is not reset here, so a pen
// held down is still taken into account.
void Board::reset()
{
    ++inputs_;
    for (const Impl::Region& region : impl_->regions)
        region.device->reset();
    impl_->buttons.settle();
    impl_->update_pen_line();
    impl_->lines_changed();
}

// Saving and loading share this path, so both meet the devices in the same order: the region
// table, then touch and buttons, which are not in it. Reordering the table reorders these calls
// too.
void Board::state(StateIo& io)
{
    io.part("board", 1, [&](StateIo& io) {
        for (const Impl::Region& region : impl_->regions)
            region.device->state(io);
        impl_->touch.state(io);
        impl_->buttons.state(io);
    });
    // irq(), fiq() and cpu_idle() may answer differently after a load, so the listener is told
    // once all devices are in.
    if (io.loading())
        impl_->lines_changed();
}

bool Board::irq() const
{
    return impl_->intc.irq();
}
bool Board::fiq() const
{
    return impl_->intc.fiq();
}
bool Board::cpu_idle() const
{
    return impl_->clock.idle();
}

Cycle Board::next_visible_change(Cycle after) const
{
    Cycle next = NEVER;
    for (const Impl::Region& r : impl_->regions)
        next = std::min(next, r.device->next_visible_change(after));
    return next;
}

// Asks the devices that hold the addresses, each as a whole and not for the single register. The
// subtraction is unsigned, so an address below the base wraps to a huge number and fails the one
// compare. Addresses in a gap, or an empty list, leave NEVER.
Cycle Board::next_visible_change(Cycle after, std::span<const uint32_t> addrs) const
{
    Cycle next = NEVER;
    for (const uint32_t addr : addrs)
        for (const Impl::Region& r : impl_->regions)
            if (addr - r.base < r.size)
                next = std::min(next, r.device->next_visible_change(after));
    return next;
}

bool Board::counts_by_itself(uint32_t addr) const
{
    uint32_t offset = 0;
    const MappedDevice* device = impl_->find(addr, 4, offset);
    return device && device->counts_by_itself(offset);
}

// Only the device holding counted gets the narrower question, with counted turned into an offset
// and lo and hi passed on. With counted in a gap this equals next_visible_change(after).
Cycle Board::next_visible_change_outside(Cycle after, uint32_t counted, uint32_t lo,
                                         uint32_t hi) const
{
    Cycle next = NEVER;
    for (const Impl::Region& r : impl_->regions)
        next = std::min(next, counted - r.base < r.size
                                  ? r.device->next_visible_change_outside(after, counted - r.base, lo, hi)
                                  : r.device->next_visible_change(after));
    return next;
}

// The input methods below call this before they act on the device, so a listener sees an input
// ahead of its effects.
void Board::note_input(const HostInput& input) const
{
    on_input(input);
}

void Board::touch(int x, int y)
{
    ++inputs_;
    note_input({HostInput::Kind::Touch, x, y});
    impl_->touch.touch(x, y);
    impl_->update_pen_line();
}

void Board::release_touch()
{
    ++inputs_;
    note_input({HostInput::Kind::Release});
    impl_->touch.release();
    impl_->update_pen_line();
}

void Board::key(int code, bool down)
{
    ++inputs_;
    note_input({HostInput::Kind::Key, 0, 0, code, down});
    impl_->keypad.set_key(code, down);
}

void Board::button(Button which, bool down)
{
    ++inputs_;
    note_input({HostInput::Kind::Button, 0, 0, which == Button::Left ? 0 : 1, down});
    impl_->buttons.set(which == Button::Left ? 0 : 1, down);
}

// The byte travels in HostInput's fourth field, which holds the key code or button number for
// those kinds.
void Board::serial_in(uint8_t byte)
{
    ++inputs_;
    note_input({HostInput::Kind::Serial, 0, 0, byte});
    impl_->uart0.receive_from_host(byte);
}
size_t Board::serial_in_waiting() const
{
    return impl_->uart0.host_bytes_waiting();
}

void Board::set_rtc(const std::tm& when)
{
    ++inputs_;
    HostInput input{HostInput::Kind::Clock};
    input.when = when;
    note_input(input);
    impl_->rtc.set(when);
}
// Moves inputs_ like the other inputs but is not reported through on_input; set_button_bounce()
// does the same.
void Board::set_touch_noise(unsigned counts)
{
    ++inputs_;
    impl_->touch.set_noise(counts);
}
void Board::set_button_bounce(bool on)
{
    ++inputs_;
    impl_->buttons.set_bounce(on);
}

uint8_t Board::segments() const
{
    return impl_->seven_segment.value();
}

// n = 0 is PB9 and n = 1 is PB10. A low level alone is not enough: a pin switched to input counts
// as unlit.
bool Board::led(int n) const
{
    const int pin = 9 + n;
    return impl_->ports.is_output(Port::B, pin) && !impl_->ports.level(Port::B, pin);
}

bool Board::lcd_enabled() const
{
    return impl_->lcd.enabled();
}
namespace {

// The index is the source's bit number in INTPND and I_ISPR, as probe() uses it: eint0 is bit 25.
constexpr const char* kSourceNames[] = {
    "adc",    "rtc",    "utxd1",  "utxd0",  "sio",    "iic",   "urxd1", "urxd0",  "timer5",
    "timer4", "timer3", "timer2", "timer1", "timer0", "uerr01", "wdt",  "bdma1", "bdma0",
    "zdma1",  "zdma0",  "tick",   "eint4567", "eint3", "eint2", "eint1", "eint0",
};
// Must equal the length of the table: interrupt_source_name() checks against it, and probe() emits
// this many values where probe_names() walks the table itself.
constexpr int kSources = 26;

} // namespace

const char* Board::interrupt_source_name(unsigned n)
{
    return n < kSources ? kSourceNames[n] : "?";
}

// The order must match probe() value for value. There are 88 names: 2 LEDs, 8 segments, 2 buttons,
// key_down, 16 keys, pen_down, 4 drive pins, irq, fiq and 26 sources twice. pending_eint0, for
// one, is at index 36 + 25 = 61.
const std::vector<std::string>& Board::probe_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"led_left", "led_right"};
        for (const char* segment : {"a", "b", "c", "d", "e", "f", "g", "dp"})
            n.push_back(std::string("segment_") + segment);
        n.insert(n.end(), {"button_left", "button_right", "key_down"});
        for (int k = 0; k < 16; ++k)
            n.push_back(std::string("key_") + "0123456789abcdef"[k]);
        n.push_back("pen_down");
        for (int pin = 4; pin <= 7; ++pin)
            n.push_back("touch_pe" + std::to_string(pin));
        n.insert(n.end(), {"irq", "fiq"});
        for (const char* source : kSourceNames)
            n.push_back(std::string("pending_") + source);
        for (const char* source : kSourceNames)
            n.push_back(std::string("in_service_") + source);
        return n;
    }();
    return names;
}

void Board::probe(std::vector<uint8_t>& values) const
{
    const Impl& d = *impl_;
    values.clear();
    values.push_back(led(0));
    values.push_back(led(1));
    for (int bit = 0; bit < 8; ++bit)
        values.push_back((d.seven_segment.value() >> bit) & 1);
    // These lines are active low, so the level is inverted to give 1 for pressed.
    values.push_back(!d.ports.level(Port::G, 6));
    values.push_back(!d.ports.level(Port::G, 7));
    values.push_back(!d.ports.level(Port::G, 1));
    for (int k = 0; k < 16; ++k)
        values.push_back((d.keypad.keys_down() >> k) & 1);
    values.push_back(!d.ports.level(Port::G, 2));
    for (int pin = 4; pin <= 7; ++pin)
        values.push_back(d.ports.level(Port::E, pin));
    values.push_back(d.intc.irq());
    values.push_back(d.intc.fiq());
    static const auto offset_of = [](const Intc& intc, const char* name) {
        uint32_t offset = 0;
        intc.find_register(name, offset);
        return offset;
    };
    // Looked up on the first call and kept for later ones, whichever board they are for, so the
    // offsets must be the same in every Intc.
    static const uint32_t intpnd = offset_of(d.intc, "INTPND");
    static const uint32_t ispr = offset_of(d.intc, "I_ISPR");
    const uint32_t pending = d.intc.peek(intpnd);
    const uint32_t in_service = d.intc.peek(ispr);
    for (int s = 0; s < kSources; ++s)
        values.push_back((pending >> s) & 1);
    for (int s = 0; s < kSources; ++s)
        values.push_back((in_service >> s) & 1);
}

// The Lcd gets a bare pointer, so LcdFrame must be at least as large as what frame() writes.
void Board::lcd_frame(LcdFrame& out) const
{
    impl_->lcd.frame(out.data());
}

uint64_t Board::lcd_generation() const
{
    return impl_->lcd.generation();
}

} // namespace sim
