// A board on its own scheduler, with a small RAM for the frame buffer and the register
// accesses the tests make, word-sized as the firmware makes them.

#ifndef TESTS_SIM_BOARD_FIXTURE_H
#define TESTS_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "s3cev40.h" // the firmware's own names of the registers

namespace sim {

// Timer n's count buffer and count observation registers.
constexpr uint32_t kCountBuffers[6] = {TCNTB0.address(), TCNTB1.address(), TCNTB2.address(),
                                       TCNTB3.address(), TCNTB4.address(), TCNTB5.address()};
constexpr uint32_t kCountObservations[6] = {TCNTO0.address(), TCNTO1.address(), TCNTO2.address(),
                                            TCNTO3.address(), TCNTO4.address(), TCNTO5.address()};

class BoardTest : public ::testing::Test {
protected:
    BoardTest()
        : ram(RAM_SIZE), board(scheduler, [this](uint32_t addr, uint32_t len) -> const uint8_t* {
              if (addr < RAM_START || addr - RAM_START + len > RAM_SIZE)
                  return nullptr;
              return &ram[addr - RAM_START];
          })
    {
        board.on_guest_error = [this](const std::string& message) { errors.push_back(message); };
        serial_out = board.on_serial_out.add([this](uint8_t byte) { serial.push_back(char(byte)); });
        // The watchdog runs from reset; firmware stops it first thing.
        w(WTCON, 0);
    }

    void w(uint32_t addr, uint32_t value, unsigned size = 4)
    {
        ASSERT_TRUE(board.write(addr, value, size)) << std::hex << addr;
    }
    template <typename T> void w(const mmio::Reg<T>& reg, uint32_t value, unsigned size = 4)
    {
        w(reg.address(), value, size);
    }
    uint32_t r(uint32_t addr, unsigned size = 4)
    {
        uint32_t value = 0;
        EXPECT_TRUE(board.read(addr, size, value)) << std::hex << addr;
        return value;
    }
    template <typename T> uint32_t r(const mmio::Reg<T>& reg, unsigned size = 4)
    {
        return r(reg.address(), size);
    }
    void run(Cycle cycles) { scheduler.advance_to(scheduler.now() + cycles); }
    void run_until(Cycle when) { scheduler.advance_to(when); }
    // source: the source's BIT_ mask.
    bool pending(uint32_t source) { return r(INTPND) & source; }
    void clear(uint32_t source) { w(I_ISPC, source); }

    Scheduler scheduler;
    std::vector<uint8_t> ram;
    Board board;
    std::vector<std::string> errors;
    std::string serial;
    Subscription serial_out;
};

} // namespace sim

#endif
