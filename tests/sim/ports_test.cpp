// I/O ports and external interrupts: trigger modes, EXTINTPND for EINT4-7, the board's lines
// (push buttons, keypad key-down, LEDs).

#include "board_fixture.h"

namespace sim {
namespace {

struct EdgeCase {
    const char* name;
    uint32_t field;
    bool on_press, on_release;
};

constexpr EdgeCase kEdges[] = {
    {"falling edge", 2, true, false},
    {"falling edge (second code)", 3, true, false},
    {"rising edge", 4, false, true},
    {"both edges", 6, true, true},
};

class EintTest : public BoardTest {
protected:
    // Left push button on PG6 as EINT6 with its pull-up on, the right one as EINT7.
    void open_buttons(uint32_t field)
    {
        w(PCONG, 0xf000);
        w(PUPG, 0);
        w(EXTINT, field << 24 | field << 28);
        w(EXTINTPND, 0xf);
        clear(BIT_EINT4567);
    }
    bool left_pending() { return (r(EXTINTPND) & 0x4) && pending(BIT_EINT4567); }
    void acknowledge()
    {
        w(EXTINTPND, 0xc);
        clear(BIT_EINT4567);
    }
};

TEST_F(EintTest, EdgeTriggersLatchOnTheirEdgeOnly)
{
    for (const EdgeCase& c : kEdges) {
        SCOPED_TRACE(c.name);
        open_buttons(c.field);
        EXPECT_FALSE(left_pending());
        board.button(Button::Left, true);
        EXPECT_EQ(r(PDATG) >> 6 & 1, 0u);
        EXPECT_EQ(left_pending(), c.on_press);
        acknowledge();
        EXPECT_FALSE(left_pending());
        board.button(Button::Left, false);
        EXPECT_EQ(r(PDATG) >> 6 & 1, 1u);
        EXPECT_EQ(left_pending(), c.on_release);
        acknowledge();
        EXPECT_EQ(r(EXTINTPND) & 0x8, 0u); // the right button saw nothing
    }
}

TEST_F(EintTest, LevelTriggersLatchAgainWhileTheirLevelHolds)
{
    open_buttons(0); // low level
    EXPECT_FALSE(left_pending());
    board.button(Button::Left, true);
    EXPECT_TRUE(left_pending());
    acknowledge();
    EXPECT_TRUE(left_pending());
    board.button(Button::Left, false);
    acknowledge();
    EXPECT_FALSE(left_pending());

    open_buttons(1); // high level: the released button's pull-up holds it
    EXPECT_TRUE(left_pending());
    board.button(Button::Left, true);
    acknowledge();
    EXPECT_FALSE(left_pending());
    board.button(Button::Left, false);
    EXPECT_TRUE(left_pending());
}

TEST_F(EintTest, ExtintpndClearsOnlyTheBitsWrittenAsOne)
{
    open_buttons(2);
    board.button(Button::Left, true);
    board.button(Button::Right, true);
    EXPECT_EQ(r(EXTINTPND), 0xcu);
    w(EXTINTPND, 0x4);
    EXPECT_EQ(r(EXTINTPND), 0x8u);
    clear(BIT_EINT4567);
    EXPECT_TRUE(pending(BIT_EINT4567)); // still requested while a bit stays set
    w(EXTINTPND, 0x8);
    clear(BIT_EINT4567);
    EXPECT_FALSE(pending(BIT_EINT4567));
}

TEST_F(EintTest, BouncingButtonGivesSeveralEdgesThenSettles)
{
    open_buttons(2);
    board.set_button_bounce(true);
    board.button(Button::Left, true);
    acknowledge();
    run(cycles_from_ms(10));
    EXPECT_TRUE(left_pending()); // the chatter's falling edges
    EXPECT_EQ(r(PDATG) >> 6 & 1, 0u);
    acknowledge();
    run(cycles_from_ms(10));
    EXPECT_FALSE(left_pending());
}

TEST_F(EintTest, KeyDownPullsEint1OnItsFallingEdge)
{
    w(PCONG, 0xf5ff);
    w(PUPG, 0x30);
    w(EXTINT, 0x22000220);
    clear(BIT_EINT1);
    EXPECT_EQ(r(PDATG) & 0x0f, 0x0fu); // keypad, pen and the idle USB and Ethernet lines high
    EXPECT_FALSE(pending(BIT_EINT0) || pending(BIT_EINT3));
    board.key(0x7, true);
    EXPECT_EQ(r(PDATG) & 0x2, 0u);
    EXPECT_TRUE(pending(BIT_EINT1));
    clear(BIT_EINT1);
    board.key(0x9, true); // a second key: the line stays low, no new edge
    board.key(0x7, false);
    EXPECT_FALSE(pending(BIT_EINT1));
    board.key(0x9, false);
    EXPECT_EQ(r(PDATG) & 0x2, 0x2u);
    EXPECT_FALSE(pending(BIT_EINT1));
}

TEST_F(BoardTest, LedsAreLitWhileTheirOutputIsLow)
{
    w(PCONB, 0x14f);
    w(PDATB, 0xffffffff);
    EXPECT_FALSE(board.led(0) || board.led(1));
    w(PDATB, ~(1u << 9));
    EXPECT_TRUE(board.led(0));
    EXPECT_FALSE(board.led(1));
    w(PDATB, ~(3u << 9));
    EXPECT_TRUE(board.led(0) && board.led(1));
    w(PCONB, 0x7ff); // function pins drive no LED
    EXPECT_FALSE(board.led(0) || board.led(1));
}

struct PortRegisterCase {
    uint32_t addr, reset, stored; // stored: what a write of all ones leaves
};

const PortRegisterCase kPortRegisters[] = {
    {PCONA.address(), 0x3ff, 0x3ff},    {PCONB.address(), 0x7ff, 0x7ff},
    {PCONC.address(), 0xaaaaaaaa, ~0u}, {PCOND.address(), 0, 0xffff},
    {PCONE.address(), 0, 0x3ffff},      {PCONF.address(), 0, 0x3fffff},
    {PCONG.address(), 0, 0xffff},       {PUPC.address(), 0, 0xffff},
    {PUPD.address(), 0, 0xff},          {PUPE.address(), 0, 0x1ff},
    {PUPF.address(), 0, 0x1ff},         {PUPG.address(), 0, 0xff},
    {SPUCR.address(), 0x4, 0x7},        {EXTINT.address(), 0, 0x77777777},
};

TEST_F(BoardTest, EachPortRegisterResetsAndStoresItsOwnPins)
{
    for (const PortRegisterCase& c : kPortRegisters) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.addr);
        EXPECT_EQ(r(c.addr), c.reset);
        w(c.addr, 0xffffffff);
        EXPECT_EQ(r(c.addr), c.stored);
        board.reset();
        w(WTCON, 0);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(BoardTest, PortDataReadsThePinsWhileTheLatchKeepsWhatWasWritten)
{
    w(PCONE, 0x5500); // PE4-7 outputs, PE0-3 inputs
    w(PUPE, 0x10f);   // inputs floating: they read 0
    w(PDATE, 0x1ff);
    EXPECT_EQ(r(PDATE), 0x0f0u);
    w(PUPE, 0);
    EXPECT_EQ(r(PDATE), 0x1ffu);
    w(PCONE, 0); // all inputs, pulled up: the latch no longer shows
    w(PDATE, 0);
    EXPECT_EQ(r(PDATE), 0x1ffu);
    w(PCONE, 0x5500);
    EXPECT_EQ(r(PDATE), 0x10fu); // the latch again on the outputs
}

} // namespace
} // namespace sim
