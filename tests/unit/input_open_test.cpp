// Opening and closing the interrupts of the converter, the touch screen and the keypad.
#include <gtest/gtest.h>

#include "adc.h"
#include "input_board.h"
#include "keypad.h"
#include "s3cev40.h"
#include "system.h"
#include "ts.h"

using namespace input_board;

namespace {

// Runs the open and close calls of three input drivers through one table, against a fake bus. Each
// case opens with the same empty handler and closes again, while a hook on INTMSK notes which
// handler sits in the vector slot at each mask write. That record shows the order between changing
// the slot and changing the mask, which the end state alone cannot.
void handler() {}

struct OpenCase {
    const char* name;
    void (*open)(void (*)(void));
    void (*close)();
    uint32_t slot;
    uint32_t source;
    void (*dummy)();
    bool drops_pending; // the open clears a request left pending before it unmasks
};

const OpenCase kOpens[] = {
    {"adc", adc_open, adc_close, ISR_SOURCE_SLOT(0), BIT_ADC, isr_ADC_dummy, false},
    {"ts", ts_open, ts_close, ISR_SOURCE_SLOT(23), BIT_TS, isr_TS_dummy, false},
    {"keypad", keypad_open, keypad_close, ISR_SOURCE_SLOT(24), BIT_KEYPAD, isr_KEYPAD_dummy, true},
};

TEST(InputInterrupts, OpenInstallsThenUnmasksAndCloseMasksThenRestoresTheDefault)
{
    // Every source starts masked, so the bits found clear after an open are exactly those it
    // unmasked.
    constexpr uint32_t ALL_MASKED = 0x07ffffffu;
    for (const OpenCase& c : kOpens) {
        SCOPED_TRACE(c.name);
        FakeBus bus;
        IrqsEnabled irqs;
        bus.set(INTMSK.address(), ALL_MASKED);
        mmio::Handler& slot = mmio::isr_slot(c.slot);
        slot = c.dummy;
        std::vector<mmio::Handler> slot_at_mask_write;
        bus.on_write(INTMSK.address(), [&](uint32_t) { slot_at_mask_write.push_back(slot); });
        const auto expect_masked_read_modify_write = [&bus] {
            // Reads of INTMSK count as well as writes: an interrupt between the two could change
            // the mask, and the write would then undo that change.
            for (const Access& a : bus.log())
                EXPECT_TRUE(a.addr != INTMSK.address() || a.irq_masked)
                    << "INTMSK changed with interrupts open";
            EXPECT_EQ(mmio::cpsr, 0x13u);
        };

        c.open(handler);
        EXPECT_EQ(slot, &handler);
        EXPECT_EQ(bus.get(INTMSK.address()), ALL_MASKED & ~(c.source | BIT_GLOBAL));
        const std::vector<Write> expected_open =
            c.drops_pending ? std::vector<Write>{{I_ISPC.address(), c.source},
                                                 {INTMSK.address(), bus.get(INTMSK.address())}}
                            : std::vector<Write>{{INTMSK.address(), bus.get(INTMSK.address())}};
        EXPECT_EQ(bus.writes(), expected_open);
        expect_masked_read_modify_write();

        bus.clear_log();
        c.close();
        EXPECT_EQ(slot, c.dummy);
        // The global bit that the open cleared stays clear, because masking it here would silence
        // the other devices too.
        EXPECT_EQ(bus.get(INTMSK.address()), ALL_MASKED & ~BIT_GLOBAL);
        EXPECT_EQ(bus.writes(), (std::vector<Write>{{INTMSK.address(), ALL_MASKED & ~BIT_GLOBAL}}));
        expect_masked_read_modify_write();

        // The handler is in place before the source is unmasked, and stays until it is masked.
        EXPECT_EQ(slot_at_mask_write, (std::vector<mmio::Handler>{&handler, &handler}));
    }
}

} // namespace
