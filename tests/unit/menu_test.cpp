// The fruit menu: the grid and weight it draws, the touch regions and band, and the cancels
// (a touch on a grid line, the time-out restarted by every ignored touch).
#include <gtest/gtest.h>

#include "checkout_rig.h"
#include "productos.h"

using namespace checkout_rig;

namespace {

struct Menu : testing::Test {
    Terminal t;
    Menu()
    {
        t.calibrate();
        lcd_clear();
    }
    // chooseProduct from an option of CONTINUE, which a selection leaves as it was.
    tOption choose(tFruta* fruta)
    {
        tOption option = CONTINUE;
        *fruta = chooseProduct(&option);
        return option;
    }
    // A case's outcome: `fruit` chosen, or a cancel where it is -1.
    static void expect_choice(tOption option, tFruta fruta, int fruit)
    {
        if (fruit < 0) {
            EXPECT_EQ(option, CANCEL);
        } else {
            EXPECT_EQ(option, CONTINUE);
            EXPECT_EQ(fruta, fruit);
        }
    }
};

TEST_F(Menu, ViewDrawsTheGridBoxesAndTheWeightLine)
{
    productListView(2048);
    const auto on_grid = [](int x, int y) {
        const bool column = x == 0 || x == 78 || x == 79 || x == 158 || x == 159 || x == 238 ||
                            x == 239 || x == 318;
        const bool row = y == 25 || y == 83 || y == 84 || y == 143;
        return (column && y >= 25 && y <= 143) || (row && x <= 318);
    };
    EXPECT_EQ(screen::differences([&](int x, int y) -> uint8_t {
                  if (y >= 175) // the weight line, read back below
                      return lcd_getpixel(uint16_t(x), uint16_t(y));
                  return on_grid(x, y) ? BLACK : WHITE;
              }),
              "");
    EXPECT_TRUE(t.shows(80, 185, "Peso:"));
    EXPECT_EQ(screen::text_at(130, 175, 1, BLACK, 2) + screen::text_at(150, 175, 1, BLACK, 2) +
                  screen::text_at(170, 175, 1, BLACK, 2) + screen::text_at(190, 175, 1, BLACK, 2) +
                  screen::text_at(210, 175, 1, BLACK, 2),
              "2.000");
    EXPECT_TRUE(t.shows(230, 185, "Kg"));
}

TEST_F(Menu, TouchInTheBandPicksTheFirstRegionHoldingItOrCancelsOnAGridLine)
{
    struct Case {
        uint16_t x, y;
        int fruit; // -1: cancels
    };
    constexpr Case kCases[] = {
        {40, 50, FRESA},     {1, 26, FRESA},   {78, 83, FRESA},   {80, 26, PLATANO},
        {158, 83, PLATANO},  {160, 26, PERA},  {238, 83, PERA},   {240, 26, MANZANA},
        {318, 83, MANZANA},  {1, 85, KIWI},    {78, 143, KIWI},   {80, 85, NARANJA},
        {158, 143, NARANJA}, {160, 85, MANGO}, {238, 143, MANGO}, {300, 100, SANDIA},
        {318, 143, SANDIA},  {120, 84, -1},    {0, 50, -1},       {79, 50, -1},
        {159, 100, -1},      {239, 50, -1},    {40, 25, -1},      {200, 84, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const uint64_t from = t.board.now;
        t.touch(c.x, c.y);
        tFruta fruta;
        const tOption option = choose(&fruta);
        expect_choice(option, fruta, c.fruit);
        EXPECT_LT(t.board.now - from, 100u) << "decided at the release, without waiting";
    }
}

TEST_F(Menu, TouchesOutsideTheBandAreIgnoredAndEachRestartsTheTimeOut)
{
    // Above, below and right of the grid, each 3 s after the last: 15 s in all, then a fruit.
    constexpr uint16_t kIgnored[][2] = {{319, 50}, {150, 10}, {150, 24}, {150, 144}, {150, 200}};
    uint64_t at = t.board.now;
    for (const auto& p : kIgnored) {
        at += 30000;
        t.board.touches.push_back({at, at + 20, p[0], uint16_t(240 - p[1])});
    }
    at += 30000;
    t.board.touches.push_back({at, at + 20, 300, 140}); // (300, 100)
    tFruta fruta;
    EXPECT_EQ(choose(&fruta), CONTINUE);
    EXPECT_EQ(fruta, SANDIA);
}

TEST_F(Menu, TimeOutCancels37856TicksAfterTheLastWaitBegan)
{
    struct Case {
        const char* what;
        std::vector<Board::Touch> touches; // in pixels as (x, 240 - y)
        uint64_t cancels_after;            // ticks from the start
        int fruit;                         // -1: cancels
    };
    const Case kCases[] = {
        {"no touch", {}, MENU_TIMEOUT, -1},
        {"an ignored touch, then none", {{1000, 1020, 150, 230}}, 1020 + MENU_TIMEOUT, -1},
        {"an ignored touch held past the time-out", {{1000, 60000, 150, 230}}, MENU_TIMEOUT, -1},
        {"a fruit held past the time-out", {{1000, 60000, 40, 190}}, MENU_TIMEOUT, FRESA},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const uint64_t from = t.board.now;
        t.board.touches.clear();
        for (Board::Touch touch : c.touches) {
            touch.from += from;
            touch.to += from;
            t.board.touches.push_back(touch);
        }
        tFruta fruta;
        const tOption option = choose(&fruta);
        const uint64_t took = t.board.now - from;
        EXPECT_GE(took, c.cancels_after);
        EXPECT_LE(took, c.cancels_after + 10);
        expect_choice(option, fruta, c.fruit);
        t.board.now += 60000; // past every touch of this case
    }
}

} // namespace
