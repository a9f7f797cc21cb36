// The scale emulator on the fake bus: timer 4 as its handlers and the weight model see it, and
// presses of a push button. A manual update of timer 4 loads TCNTB4 into the count; the test
// then sets the count where the ramp should stand, or lets it run down by a step per read.

#ifndef TESTS_UNIT_SCALE_RIG_H
#define TESTS_UNIT_SCALE_RIG_H

#include <gtest/gtest.h>

#include "fake_bus.h"
#include "leds.h"
#include "s3cev40.h"
#include "scaleEmulator.h"

class ScaleRig : public ::testing::Test {
protected:
    static constexpr uint32_t LEDS = LEDS_PORTB_BITS(LEFT_LED | RIGHT_LED);

    ScaleRig()
    {
        mmio::cpsr = 0x13; // supervisor mode, interrupts enabled: masking must be done here
        bus.set(INTMSK.address(), 0x07ffffffu);
        bus.set(PDATB.address(), 0x7ffu);
        bus.on_write(TCON.address(), [this](uint32_t tcon) {
            if (tcon & TCON_MANUAL_UPDATE(4))
                count = bus.get(TCNTB4.address());
        });
        bus.on_read(TCNTO4.address(), [this]() -> uint32_t {
            tcnto4_reads++;
            if (count == 0 && ++zero_reads > 1000) {
                ADD_FAILURE() << "TCNTO4 polled forever";
                return 1;
            }
            const uint32_t now = count;
            count = count > step_per_read ? count - step_per_read : 0;
            return now;
        });
    }
    ~ScaleRig() override { mmio::cpsr = 0xd3; }

    // scale_init with the clock's minutes and seconds (BCD) as the seed.
    void init(uint32_t bcd_min, uint32_t bcd_sec)
    {
        bus.set(BCDMIN.address(), bcd_min);
        bus.set(BCDSEC.address(), bcd_sec);
        scale_init();
        bus.clear_log();
    }
    // A press: the handler runs, then the ramp and the lock-out run out.
    void press_and_settle()
    {
        pISR_PB();
        count = 0;
        pISR_TIMER5();
    }
    bool leds_on() const { return (bus.get(PDATB.address()) & LEDS) == 0; }

    FakeBus bus;
    uint32_t count = 0;         // timer 4's count
    uint32_t step_per_read = 0; // how far it runs down between two reads
    int tcnto4_reads = 0;
    int zero_reads = 0;
};

#endif
