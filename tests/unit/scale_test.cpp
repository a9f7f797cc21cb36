// The scale emulator: the weight generator, the weight ramps, and the register sequences of
// the set-up and the push-button and timer-5 handlers.
#include <gtest/gtest.h>

#include "s3c44b0x.h"
#include "scale_rig.h"

TEST(ScaleRandom, StepShiftsInTheXnorOfBits31_21_1_0)
{
    struct Step {
        uint32_t seed, next;
    };
    constexpr Step kSteps[] = {
        {0x00001234u, 0x00002469u}, {0x80000000u, 0x00000000u}, {0x00200000u, 0x00400000u},
        {0x00400000u, 0x00800001u}, {0x00000002u, 0x00000004u}, {0x00000001u, 0x00000002u},
        {0x80200003u, 0x00400007u}, {0xffffffffu, 0xffffffffu},
    };
    for (const Step& s : kSteps)
        EXPECT_EQ(random(s.seed), s.next) << std::hex << "seed " << s.seed;
}

TEST(ScaleRandom, SeedZeroContinuesFromTheState)
{
    random(0x80000000u); // the state becomes 0, an ordinary state
    for (uint32_t expected : {0x1u, 0x2u, 0x4u, 0x9u, 0x12u, 0x24u, 0x49u, 0x92u})
        EXPECT_EQ(random(0), expected);
    random(0xffffffffu); // the all-ones state maps to itself
    EXPECT_EQ(random(0), 0xffffffffu);
    EXPECT_EQ(random(0), 0xffffffffu);
}

using Scale = ScaleRig;

TEST_F(Scale, InitWritesItsRegistersInOrderAndKeepsOtherFields)
{
    bus.set(CLKCON.address(), 0x7000u);
    bus.set(PCONB.address(), 0x7ffu);
    bus.set(TCFG0.address(), 0x00001234u);
    bus.set(TCFG1.address(), 0x00ff4444u);
    bus.set(TCON.address(), 0xffffffffu);
    bus.set(INTMSK.address(), BIT_GLOBAL);
    bus.set(PCONG.address(), 0x00000055u);
    bus.set(PUPG.address(), 0xffu);
    bus.set(EXTINT.address(), 0x44345678u);
    scale_init();

    EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                {CLKCON.address(), 0x7488u},    // CLKCON |= 0x488
                                {PCONB.address(), 0x1ffu},      // PCONB: PB9, PB10 outputs
                                {TCFG0.address(), 0x00ff1234u}, // TCFG0: prescaler 2 = 255
                                {TCFG1.address(), 0x00f34444u}, // TCFG1: timer 4 1/16
                                {TCFG1.address(), 0x00334444u}, // TCFG1: timer 5 1/16
                                {TCNTB4.address(), 0u},
                                {TCON.address(), 0xff2fffffu}, // timer 4: manual update only
                                {INTMSK.address(), BIT_GLOBAL | BIT_TIMER4},
                                {TCNTB5.address(), 0u},
                                {TCON.address(), 0xf22fffffu}, // timer 5: manual update only
                                {INTMSK.address(), BIT_GLOBAL | BIT_TIMER4 | BIT_TIMER5},
                                {PCONG.address(), 0x0000f055u},  // PCONG: EINT6, EINT7
                                {PUPG.address(), 0x3fu},         // PUPG: pull-ups on
                                {EXTINT.address(), 0x22345678u}, // EXTINT: falling edges
                                {EXTINTPND.address(), 0xcu},     // EXTINTPND: both buttons
                                {I_ISPC.address(), BIT_PB},
                                {INTMSK.address(), BIT_TIMER4 | BIT_TIMER5}, // buttons live
                            }));
    for (const Access& a : bus.log()) {
        if (a.write && (a.addr == TCON.address() || a.addr == INTMSK.address())) {
            EXPECT_TRUE(a.irq_masked) << std::hex << a.addr << " = " << a.value;
        }
    }
    EXPECT_EQ(scale_getWeight(), 0u);
    EXPECT_FALSE(pISR_PB == nullptr);
}

TEST_F(Scale, PressStartsBothTimersBeforeItPutsTheWeightOn)
{
    init(0x12, 0x34);
    bus.set(TCON.address(), 0x000f0f0fu); // timers 0-3 running: their fields stay
    pISR_PB();

    const uint32_t t5_manual = 0x020f0f0fu, t5_start = 0x010f0f0fu;
    EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                {INTMSK.address(), 0x07ffffffu & ~BIT_GLOBAL}, // BIT_PB masked
                                {TCNTB5.address(), 15625u},
                                {TCON.address(), t5_manual},
                                {TCON.address(), t5_start},
                                {I_ISPC.address(), BIT_TIMER5},
                                {INTMSK.address(), 0x07ffffffu & ~(BIT_GLOBAL | BIT_TIMER5)},
                                {EXTINTPND.address(), 0xcu},
                                {I_ISPC.address(), BIT_PB},
                                {TCNTB4.address(), 15625u},
                                {TCON.address(), t5_start | 0x00200000u},
                                {TCON.address(), t5_start | 0x00100000u},
                                {PDATB.address(), 0x7ffu & ~LEDS}, // both LEDs on
                            }));
    // The count was polled until the new one showed
    bool polled_after_start = false;
    for (const Access& a : bus.log())
        if (!a.write && a.addr == TCNTO4.address() && a.value == 15625u)
            polled_after_start = true;
    EXPECT_TRUE(polled_after_start);

    // Seed 0x1234: the generator holds 0x2469, the first weight is raw 0x48d2
    EXPECT_EQ(scale_getWeight(), 0u);
    count = 0;
    EXPECT_EQ(scale_getWeight(), 1165u);
}

TEST_F(Scale, LockOutEndsWithStalePressesDiscardedBeforeTheButtonsAreLive)
{
    init(0x12, 0x34);
    const mmio::Handler pbs_isr = pISR_PB;
    pISR_PB();
    EXPECT_NE(bus.get(INTMSK.address()) & BIT_PB, 0u);
    bus.clear_log();

    pISR_TIMER5();
    EXPECT_EQ(pISR_PB, pbs_isr);
    EXPECT_EQ(bus.writes(),
              (std::vector<Write>{
                  {EXTINTPND.address(), 0xcu},
                  {I_ISPC.address(), BIT_PB},
                  {INTMSK.address(), 0x07ffffffu & ~(BIT_GLOBAL | BIT_PB | BIT_TIMER5)},
                  {I_ISPC.address(), BIT_TIMER5},
              }));
}

TEST_F(Scale, PressesAlternateBetweenPuttingOnAndTakingOff)
{
    init(0x12, 0x34);
    press_and_settle();
    EXPECT_TRUE(leds_on());
    EXPECT_EQ(scale_getWeight(), 1165u); // raw 0x48d2

    pISR_PB();
    EXPECT_FALSE(leds_on());
    EXPECT_EQ(scale_getWeight(), 1165u); // the take-off starts from the full weight
    count = 0;
    EXPECT_EQ(scale_getWeight(), 0u);
    pISR_TIMER5();

    press_and_settle();
    EXPECT_TRUE(leds_on());
    EXPECT_EQ(scale_getWeight(), 2330u); // raw 0x91a4, the next state shifted in
}

TEST_F(Scale, WeightRampsInAStraightLineBothWays)
{
    init(0, 0);
    random(0x7fffu); // the next weight drawn is raw 0xffff
    struct Point {
        uint32_t count;
        uint16_t putting_on, taking_off;
    };
    constexpr Point kRamp[] = {
        {15625, 0, 4095},
        {7812, 2048, 2047},
        {1, 4095, 0},
        {0, 4095, 0},
    };
    pISR_PB();
    for (const Point& p : kRamp) {
        count = p.count;
        EXPECT_EQ(scale_getWeight(), p.putting_on) << "count " << p.count;
    }
    pISR_TIMER5();
    pISR_PB();
    for (const Point& p : kRamp) {
        count = p.count;
        EXPECT_EQ(scale_getWeight(), p.taking_off) << "count " << p.count;
    }
}

TEST_F(Scale, WeightTooSmallToReadStillCountsAsLoaded)
{
    init(0, 0);
    random(0x80000000u); // state 0: the next weight drawn is raw 1
    press_and_settle();
    EXPECT_EQ(scale_getWeight(), 0u);
    EXPECT_TRUE(leds_on());
    press_and_settle();
    EXPECT_FALSE(leds_on());
    EXPECT_EQ(scale_getWeight(), 0u);
}
