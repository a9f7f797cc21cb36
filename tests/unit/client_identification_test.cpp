// Client identification: the prompt, then one key press through the keypad's interrupt,
// whichever of the foreground and the handler sees it first; failed reads; a handler with no
// key down.
#include <gtest/gtest.h>

#include "checkout_rig.h"
#include "client_identification.h"
#include "proyecto.h"
#include "system.h"

using namespace checkout_rig;

namespace {

struct ClientId : testing::Test {
    Terminal t;
    ClientId()
    {
        t.bus.set(INTMSK.address(), 0x07ffffffu);
        pISR_TICK = isr_TICK_dummy; // never unmasked here
        mmio::cpsr = 0x13;          // the foreground runs with interrupts enabled
        clienteCorriente = 4;
    }
    ~ClientId() override { clienteCorriente = 0; }
};

TEST_F(ClientId, EndsAfterOnePressWithItsCodeWhoeverSeesItFirst)
{
    struct Case {
        const char* what;
        uint64_t latency; // ticks from the key going down to the interrupt
    };
    constexpr Case kCases[] = {{"the handler first", 0}, {"the foreground first", 25}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        t.keypad_latency = c.latency;
        const uint64_t from = t.board.now;
        t.board.presses = {{from + 100, from + 600, {7}}, {from + 5000, from + 5500, {3}}};
        clienteCorriente = 4;
        lcd_clear();
        getCliente();
        EXPECT_TRUE(t.shows(9, 90, "INTRODUCE EL ID DEL CLIENTE POR KEYPAD"));
        EXPECT_EQ(clienteCorriente, 7);
        EXPECT_GE(t.board.now, from + 600) << "the key was read to its release";
        EXPECT_LT(t.board.now, from + 5000) << "the next press is not awaited";
        EXPECT_EQ(pISR_KEYPAD, &isr_keypad);
        EXPECT_EQ(t.bus.get(INTMSK.address()) & (BIT_KEYPAD | BIT_GLOBAL), 0u);
    }
    EXPECT_EQ(t.handled(BIT_KEYPAD), 2u);
    EXPECT_EQ(t.console.output(), "");
}

TEST_F(ClientId, FailedReadReportsOnTheConsoleAndKeepsTheClient)
{
    // A bounce no scan sees; the driver's read then also waits out a further whole press,
    // whose own request finds the key up again and changes nothing.
    t.board.presses = {{100, 110, {}}, {1000, 1500, {9}}};
    getCliente();
    EXPECT_EQ(clienteCorriente, 4);
    EXPECT_EQ(t.console.output(), "  - KEYPAD FAILURE\n");
    t.board.presses = {{3000, 3500, {5}}};
    getCliente(); // not ended by the request of the press already read
    EXPECT_EQ(clienteCorriente, 5);
    EXPECT_GE(t.board.now, 3500u);
}

TEST_F(ClientId, HandlerWithNoKeyDownReturnsAtOnceAndOnlyAcknowledges)
{
    const uint64_t from = t.board.now;
    isr_keypad();
    EXPECT_LE(t.board.now - from, 1u);
    EXPECT_EQ(clienteCorriente, 4);
    EXPECT_EQ(t.bus.writes(), (std::vector<Write>{{I_ISPC.address(), BIT_KEYPAD}}));
    EXPECT_EQ(t.console.output(), "");
}

} // namespace
