// The firmware's own drivers, built for the host, against the device models: every register
// access of a driver goes to the board, and each one takes a few cycles of virtual time, so
// the drivers' polling loops see the chip move. A request on the IRQ line is taken at the
// next access while the status word's I bit is clear, through the handler slot that I_ISPR
// names, as the boot ROM does it.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "adc.h"
#include "board/board.h"
#include "keypad.h"
#include "rtc.h"
#include "s3cev40.h"
#include "scaleEmulator.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"

namespace sim {
namespace {

// About what one access of a polling loop costs the core.
constexpr Cycle CYCLES_PER_ACCESS = 16;
// A wait that outlasts this many accesses is a wait for something that never comes.
constexpr uint64_t MAX_ACCESSES = 20'000'000;

class BoardBus : public mmio::Bus {
public:
    BoardBus(Scheduler& scheduler, Board& board) : scheduler_(scheduler), board_(board)
    {
        mmio::install(this);
    }
    ~BoardBus() override { mmio::install(nullptr); }

    uint32_t read(uint32_t addr, unsigned size) override
    {
        step();
        uint32_t value = 0;
        if (!board_.read(addr, size, value))
            ADD_FAILURE() << "nothing answers a read at " << std::hex << addr;
        return value;
    }
    void write(uint32_t addr, uint32_t value, unsigned size) override
    {
        step();
        if (!board_.write(addr, value, size))
            ADD_FAILURE() << "nothing answers a write at " << std::hex << addr;
    }

private:
    void step()
    {
        if (++accesses_ > MAX_ACCESSES)
            throw std::runtime_error("the driver waits for something that never comes");
        scheduler_.advance_to(scheduler_.now() + CYCLES_PER_ACCESS);
        if (in_handler_ || !board_.irq() || (mmio::cpsr & 0x80))
            return;
        uint32_t ispr = 0;
        board_.read(0x01e00020, 4, ispr);
        if (ispr == 0)
            return;
        const unsigned source = unsigned(__builtin_ctz(ispr));
        const uint32_t saved = mmio::cpsr;
        mmio::cpsr = (saved & ~0x1fu) | 0x80 | 0x12; // IRQ mode, IRQ masked
        in_handler_ = true;
        mmio::isr_slot(0x0c7fff20 + 4 * source)();
        in_handler_ = false;
        mmio::cpsr = saved;
    }

    Scheduler& scheduler_;
    Board& board_;
    uint64_t accesses_ = 0;
    bool in_handler_ = false;
};

class FirmwareDrivers : public ::testing::Test {
protected:
    FirmwareDrivers()
        : board(scheduler, [](uint32_t, uint32_t) -> const uint8_t* { return nullptr; }),
          bus(scheduler, board)
    {
        board.on_guest_error = [](const std::string& message) { ADD_FAILURE() << message; };
        serial_out = board.on_serial_out.add([this](uint8_t byte) { serial.push_back(char(byte)); });
        sys_init();
    }

    // The foreground polls a register every 10 us for `duration`, so that requests are taken.
    void poll_for(Cycle duration)
    {
        const Cycle end = scheduler.now() + duration;
        while (scheduler.now() < end) {
            scheduler.advance_to(std::min(end, scheduler.now() + cycles_from_us(10)));
            (void)static_cast<uint32_t>(PDATG);
        }
    }

    Scheduler scheduler;
    Board board;
    BoardBus bus;
    std::string serial;
    Subscription serial_out;
};

TEST_F(FirmwareDrivers, StartUpMasksEverySourceAndPrintsTheBanner)
{
    poll_for(cycles_from_ms(50));
    EXPECT_EQ(serial.rfind("\n\n\t****", 0), 0u);
    EXPECT_EQ(serial.substr(serial.size() - 2), "\n\n");
    EXPECT_EQ(static_cast<uint32_t>(INTMSK), 0x07ffffffu);
    EXPECT_FALSE(board.irq());
    EXPECT_FALSE(board.led(0) || board.led(1));
    EXPECT_EQ(static_cast<uint32_t>(PDATG) & 0xcf, 0xcfu); // every input line idle high
}

TEST_F(FirmwareDrivers, ConsoleSendsAndReadsLinesAtTheLineRate)
{
    poll_for(cycles_from_ms(50));
    serial.clear();
    const Cycle start = scheduler.now();
    uart0_puts("0123456789abcdefghij");
    // The shifter and the FIFO take 17 bytes; the last three wait for one frame each.
    const Cycle frame = 10 * 16 * 35;
    EXPECT_GE(scheduler.now() - start, 3 * frame);
    EXPECT_LT(scheduler.now() - start, 4 * frame);
    uart0_putint(-45);
    poll_for(cycles_from_ms(5));
    EXPECT_EQ(serial, "0123456789abcdefghij-45");
    for (char c : std::string("-12\nFF\n"))
        board.serial_in(uint8_t(c));
    EXPECT_EQ(uart0_getint(), -12);
    EXPECT_EQ(uart0_gethex(), 255u);
}

TEST_F(FirmwareDrivers, ConverterSamplesTheTouchedAxes)
{
    adc_init();
    adc_on();
    board.touch(0, 0);
    PDATE = 0x60;
    EXPECT_EQ(adc_getSample(ADC_AIN1), 100);
    PDATE = 0x90;
    EXPECT_EQ(adc_getSample(ADC_AIN0), 880);
    board.touch(319, 239);
    PDATE = 0x60;
    EXPECT_EQ(adc_getSample(ADC_AIN1), 900);
    PDATE = 0x90;
    EXPECT_EQ(adc_getSample(ADC_AIN0), 120);
    PDATE = 0xb0;
    EXPECT_EQ(static_cast<uint32_t>(PDATG) & 0x4, 0u); // pen down
    board.release_touch();
    EXPECT_EQ(static_cast<uint32_t>(PDATG) & 0x4, 0x4u);
}

TEST_F(FirmwareDrivers, KeypadScanFindsEveryKeyAndTheFirstOfTwo)
{
    EXPECT_EQ(keypad_scan(), KEYPAD_FAILURE);
    for (int key = 0; key < 16; ++key) {
        board.key(key, true);
        EXPECT_EQ(keypad_scan(), key);
        board.key(key, false);
    }
    const int pairs[][3] = {{0x5, 0x9, 0x5}, {0x2, 0x3, 0x2}, {0xf, 0xc, 0xc}};
    for (const auto& pair : pairs) {
        board.key(pair[0], true);
        board.key(pair[1], true);
        EXPECT_EQ(keypad_scan(), pair[2]);
        board.key(pair[0], false);
        board.key(pair[1], false);
    }
}

TEST_F(FirmwareDrivers, TouchCalibrationMapsThePanelOntoTheScreen)
{
    // The three marks, each pressed for 50 ms. The driver takes the start prompt's press,
    // still held when the first mark is drawn, as that mark's as well.
    const int presses[][2] = {{2, 2}, {316, 236}, {160, 120}};
    Cycle when = scheduler.now() + cycles_from_ms(1);
    for (const auto& press : presses) {
        scheduler.at(when, [this, press] { board.touch(press[0], press[1]); });
        scheduler.at(when + cycles_from_ms(50), [this] { board.release_touch(); });
        when += cycles_from_ms(200);
    }
    ts_init();
    EXPECT_TRUE(board.lcd_enabled());
    const int points[][2] = {{80, 60}, {0, 0}, {319, 239}, {250, 30}};
    for (const auto& point : points) {
        SCOPED_TRACE(point[0]);
        scheduler.after(cycles_from_ms(1), [this, point] { board.touch(point[0], point[1]); });
        scheduler.after(cycles_from_ms(50), [this] { board.release_touch(); });
        ts_on();
        uint16 x = 0, y = 0;
        ts_getpos(&x, &y);
        EXPECT_NEAR(x, point[0], 3);
        EXPECT_NEAR(y, point[1], 3);
    }
}

std::vector<uint8> keys_seen;

void on_key()
{
    keys_seen.push_back(keypad_scan());
    I_ISPC = BIT_KEYPAD;
}

TEST_F(FirmwareDrivers, KeyDownInterruptRunsTheKeypadHandler)
{
    keys_seen.clear();
    keypad_open(on_key);
    poll_for(cycles_from_ms(1));
    EXPECT_TRUE(keys_seen.empty());
    board.key(0xa, true);
    poll_for(cycles_from_ms(1));
    board.key(0xa, false);
    poll_for(cycles_from_ms(1));
    EXPECT_EQ(keys_seen, std::vector<uint8>{0xa});
    keypad_close();
}

TEST_F(FirmwareDrivers, ClockCarriesIntoTheNewYearAndTicksEverySecond)
{
    rtc_init();
    rtc_time_t time = {59, 59, 23, 31, 3, 12, 99};
    rtc_puttime(&time);
    poll_for(MCLK_HZ);
    rtc_gettime(&time);
    const rtc_time_t expected = {0, 0, 0, 1, 4, 1, 0};
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&time), 7),
              std::string(reinterpret_cast<const char*>(&expected), 7));
    static int ticks;
    ticks = 0;
    rtc_open(
        [] {
            ++ticks;
            I_ISPC = BIT_TICK;
        },
        127);
    poll_for(3 * MCLK_HZ + cycles_from_ms(10));
    EXPECT_EQ(ticks, 3);
    rtc_close();
}

TEST_F(FirmwareDrivers, StopwatchAndTimeOutCountTenthsOfAMillisecond)
{
    timer3_start();
    poll_for(cycles_from_us(123'400));
    const uint16 ticks = timer3_stop();
    EXPECT_GE(ticks, 1234);
    EXPECT_LE(ticks, 1235);
    timer3_start_timeout(10);
    EXPECT_EQ(timer3_timeout(), 0);
    poll_for(cycles_from_us(990));
    EXPECT_EQ(timer3_timeout(), 0);
    poll_for(cycles_from_us(20));
    EXPECT_EQ(timer3_timeout(), 1);
}

TEST_F(FirmwareDrivers, PushButtonTogglesTheScaleWithItsLockOut)
{
    board.set_button_bounce(true);
    scale_init();
    poll_for(cycles_from_ms(10));
    EXPECT_FALSE(board.led(0) || board.led(1));
    board.button(Button::Right, true);
    poll_for(cycles_from_ms(100));
    board.button(Button::Right, false);
    poll_for(cycles_from_ms(100));
    EXPECT_TRUE(board.led(0) && board.led(1)); // a weight is on
    board.button(Button::Left, true);          // during the lock-out: lost
    poll_for(cycles_from_ms(100));
    board.button(Button::Left, false);
    poll_for(cycles_from_ms(900));
    EXPECT_TRUE(board.led(0) && board.led(1));
    board.button(Button::Left, true);
    poll_for(cycles_from_ms(100));
    board.button(Button::Left, false);
    poll_for(cycles_from_ms(100));
    EXPECT_FALSE(board.led(0) || board.led(1)); // taken off
}

} // namespace
} // namespace sim
