// The keypad driver against the board's latch rows and key-down line, in virtual time.
#include <gtest/gtest.h>

#include <set>

#include "input_board.h"
#include "keypad.h"

using namespace input_board;

namespace {

// Drives the keypad functions against a simulated board whose presses are intervals on a virtual
// clock. A test fills board.presses with start tick, end tick and the keys down, calls the driver,
// and checks its result, in the waiting calls together with board.now, the tick at which the call
// came back. An entry with no keys stands for a press too short to give a code.
constexpr uint64_t FOREVER = UINT64_MAX;

struct KeypadFixture : testing::Test {
    FakeBus bus;
    Board board{bus};

    // Replaces the whole list, so keys held before are released; the press has no end, which makes
    // a scan independent of the clock.
    void hold(std::set<uint8_t> keys) { board.presses = {{0, FOREVER, std::move(keys)}}; }
};

TEST_F(KeypadFixture, ScanGivesEachKeyItsCode)
{
    for (uint8_t key = 0; key < 16; key++) {
        hold({key});
        EXPECT_EQ(keypad_scan(), key);
    }
}

TEST_F(KeypadFixture, ScanWithSeveralKeysGivesTheEarliestRowThenTheLowestCode)
{
    struct Case {
        std::set<uint8_t> keys;
        uint8_t code;
    };
    const Case cases[] = {
        {{}, KEYPAD_FAILURE},   // no key down
        {{0x5, 0x9}, 0x5},      // row 0x1a is read before row 0x16
        {{0x2, 0x3}, 0x2},      // bit 1 before bit 0
        {{0xf, 0xc}, 0xc},      // in the last row too
        {{0x0, 0xf}, 0x0},      // first row, first bit
        {{0x7, 0x4, 0xa}, 0x4}, // three keys
    };
    for (const Case& c : cases) {
        hold(c.keys);
        EXPECT_EQ(keypad_scan(), c.code) << "keys down: " << testing::PrintToString(c.keys);
    }
}

TEST_F(KeypadFixture, StatusIsDownWhenTheScanGivesTheCode)
{
    hold({0x5});
    EXPECT_EQ(keypad_status(0x5), KEY_DOWN);
    EXPECT_EQ(keypad_status(0x9), KEY_UP);
    hold({});
    EXPECT_EQ(keypad_status(0x5), KEY_UP);
    // The status is a plain comparison with the scan's result, so with no key down the failure
    // code itself counts as down.
    EXPECT_EQ(keypad_status(KEYPAD_FAILURE), KEY_DOWN);
}

TEST_F(KeypadFixture, GetcharReturnsTheKeyOnceItIsReleased)
{
    board.presses = {{10, 400, {0xa}}};
    EXPECT_EQ(keypad_getchar(), 0xa);
    EXPECT_EQ(board.now, 400u);
}

TEST_F(KeypadFixture, GetcharOnATooShortPressFailsOnlyAfterAFurtherWholePress)
{
    board.presses = {{10, 11, {}}, {50, 100, {0x7}}};
    EXPECT_EQ(keypad_getchar(), KEYPAD_FAILURE);
    EXPECT_EQ(board.now, 100u); // the second press was awaited to its release
}

TEST_F(KeypadFixture, WaitKeydownSitsOutOtherKeysUntilTheOneAskedFor)
{
    // The second press holds 0x7 as well, but the scan gives the lower code 0x3, so the wait goes
    // on until 0x7 is down alone at tick 50.
    board.presses = {{10, 20, {0x3}}, {30, 40, {0x7, 0x3}}, {50, 60, {0x7}}};
    keypad_wait_keydown(0x7);
    EXPECT_EQ(board.now, 50u);
    EXPECT_NE(board.press(), nullptr) << "returns with the key still down";
}

TEST_F(KeypadFixture, WaitKeyupReturnsAfterTheReleaseOfTheKeyAskedFor)
{
    board.presses = {{10, 20, {0x1}}, {30, 45, {0x7}}};
    keypad_wait_keyup(0x7);
    EXPECT_EQ(board.now, 45u);
}

TEST_F(KeypadFixture, GetchartimeMeasuresFromKeyDownToReleaseInWholeMilliseconds)
{
    struct Case {
        uint64_t held_ticks;
        uint16_t ms;
    };
    // Ten ticks make a millisecond and the remainder is dropped: 15009 gives 1500. The count stops
    // at 65535 instead of wrapping, so 70000 ticks also give 6553, where a wrapped count of 4464
    // would give 446.
    const Case cases[] = {{15000, 1500}, {15009, 1500}, {65535, 6553}, {70000, 6553}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held_ticks);
        board.now = 0;
        board.presses = {{10, 10 + c.held_ticks, {0xe}}};
        uint16_t ms = 0;
        EXPECT_EQ(keypad_getchartime(&ms), 0xe);
        EXPECT_EQ(ms, c.ms);
    }
}

TEST_F(KeypadFixture, TimeoutGetcharNeedsPressAndReleaseWithinTheLimit)
{
    struct Case {
        const char* what;
        std::vector<Board::Press> presses;
        uint8_t result;
        uint64_t returns_at;
    };
    const Case cases[] = {
        {"no press", {}, KEYPAD_TIMEOUT, 1000},
        {"released in time", {{100, 300, {0x9}}}, 0x9, 300},
        {"still held at the limit", {{100, 5000, {0x9}}}, KEYPAD_TIMEOUT, 1000},
        {"bounce released in time", {{100, 101, {}}}, KEYPAD_FAILURE, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is rewound because each case gives its presses in ticks from 0.
        board.now = 0;
        board.presses = c.presses;
        // The limit is in ticks and covers press and release together. A bounce ends the call at
        // its release, whereas keypad_getchar waits for another press.
        EXPECT_EQ(keypad_timeout_getchar(1000), c.result);
        EXPECT_NEAR(double(board.now), double(c.returns_at), 1);
    }
}

} // namespace
