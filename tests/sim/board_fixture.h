// A board on its own scheduler, with a small RAM for the frame buffer and the register
// accesses the tests make, word-sized as the firmware makes them.

#ifndef TESTS_SIM_BOARD_FIXTURE_H
#define TESTS_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"

namespace sim {

constexpr uint32_t TEST_RAM_START = 0x0c000000;
constexpr uint32_t TEST_RAM_SIZE = 0x00800000;

// Interrupt controller.
constexpr uint32_t INTCON = 0x01e00000, INTPND = 0x01e00004, INTMOD = 0x01e00008,
                   INTMSK = 0x01e0000c, I_PSLV = 0x01e00010, I_PMST = 0x01e00014,
                   I_ISPR = 0x01e00020, I_ISPC = 0x01e00024, F_ISPR = 0x01e00038;
constexpr uint32_t BIT_GLOBAL = 1u << 26;
// Ports.
constexpr uint32_t PCONB = 0x01d20008, PDATB = 0x01d2000c, PCONE = 0x01d20028, PDATE = 0x01d2002c,
                   PCONG = 0x01d20040, PDATG = 0x01d20044, PUPG = 0x01d20048, EXTINT = 0x01d20050,
                   EXTINTPND = 0x01d20054;
// Timers.
constexpr uint32_t TCFG0 = 0x01d50000, TCFG1 = 0x01d50004, TCON = 0x01d50008;
constexpr uint32_t tcntb(int n)
{
    return n == 5 ? 0x01d50048 : 0x01d5000c + 12 * n;
}
constexpr uint32_t tcnto(int n)
{
    return n == 5 ? 0x01d5004c : 0x01d50014 + 12 * n;
}
// UART0.
constexpr uint32_t ULCON0 = 0x01d00000, UCON0 = 0x01d00004, UFCON0 = 0x01d00008,
                   UTRSTAT0 = 0x01d00010, UERSTAT0 = 0x01d00014, UFSTAT0 = 0x01d00018,
                   UTXH0 = 0x01d00020, URXH0 = 0x01d00024, UBRDIV0 = 0x01d00028;
// ADC, RTC, clock and power, watchdog.
constexpr uint32_t ADCCON = 0x01d40000, ADCPSR = 0x01d40004, ADCDAT = 0x01d40008;
constexpr uint32_t RTCCON = 0x01d70040, RTCALM = 0x01d70050, ALMSEC = 0x01d70054,
                   BCDSEC = 0x01d70070, TICNT = 0x01d7008c;
constexpr uint32_t CLKCON = 0x01d80004;
constexpr uint32_t WTCON = 0x01d30000;
// LCD controller.
constexpr uint32_t LCDCON1 = 0x01f00000, LCDCON2 = 0x01f00004, LCDSADDR1 = 0x01f00008,
                   LCDSADDR2 = 0x01f0000c, LCDSADDR3 = 0x01f00010;
// Board latches.
constexpr uint32_t KEYPAD_LATCH = 0x06000000, SEGMENTS_LATCH = 0x02140000;

// Interrupt sources.
constexpr unsigned SRC_ADC = 0, SRC_RTC = 1, SRC_UTXD0 = 3, SRC_URXD0 = 7, SRC_TIMER5 = 8,
                   SRC_TIMER0 = 13, SRC_UERR01 = 14, SRC_TICK = 20, SRC_EINT4567 = 21,
                   SRC_EINT3 = 22, SRC_EINT2 = 23, SRC_EINT1 = 24, SRC_EINT0 = 25;

class BoardTest : public ::testing::Test {
protected:
    BoardTest()
        : ram(TEST_RAM_SIZE),
          board(scheduler, [this](uint32_t addr, uint32_t len) -> const uint8_t* {
              if (addr < TEST_RAM_START || addr - TEST_RAM_START + len > TEST_RAM_SIZE)
                  return nullptr;
              return &ram[addr - TEST_RAM_START];
          })
    {
        board.on_guest_error = [this](const std::string& message) { errors.push_back(message); };
        board.on_serial_out = [this](uint8_t byte) { serial.push_back(char(byte)); };
        // The watchdog runs from reset; firmware stops it first thing.
        w(WTCON, 0);
    }

    void w(uint32_t addr, uint32_t value, unsigned size = 4)
    {
        ASSERT_TRUE(board.write(addr, value, size)) << std::hex << addr;
    }
    uint32_t r(uint32_t addr, unsigned size = 4)
    {
        uint32_t value = 0;
        EXPECT_TRUE(board.read(addr, size, value)) << std::hex << addr;
        return value;
    }
    void run(Cycle cycles) { scheduler.advance_to(scheduler.now() + cycles); }
    void run_until(Cycle when) { scheduler.advance_to(when); }
    bool pending(unsigned source) { return (r(INTPND) >> source) & 1; }
    void clear(unsigned source) { w(I_ISPC, 1u << source); }

    Scheduler scheduler;
    std::vector<uint8_t> ram;
    Board board;
    std::vector<std::string> errors;
    std::string serial;
};

} // namespace sim

#endif
