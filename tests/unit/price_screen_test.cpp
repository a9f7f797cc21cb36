// The price and total screens (positions of the amount, the option bar) and the touch on the
// option bar with its blink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkout_rig.h"
#include "price_screen.h"

using namespace checkout_rig;

namespace {

// Tests the price screen by reading text and pixels back from the frame buffer, and the option bar
// by playing touches to chooseOption on a virtual clock. The client built here supplies the
// amounts for both. The option bar's fixture calibrates the terminal and draws the screen with its
// bar first, so that chooseOption has labels to blink. Touches are queued before the call, because
// it returns only once a button has been touched; their y is stored as 240 - y.
tCliente client_with(const std::vector<ufix32>& prices)
{
    tCliente c{};
    c.activo = 1;
    for (ufix32 price : prices)
        c.pedidos.listaPedidos[c.pedidos.cont++] = {FRESA, 1024, price};
    return c;
}

// The double-size cell at x on the amount's row.
char amount_cell(int x)
{
    return screen::cell_at(x, 90, BLACK, 2);
}

TEST(PriceScreen, AmountStandsAtItsPositionsWithThePointRightOfTheLastDigit)
{
    struct Case {
        const char* what;
        std::vector<ufix32> lines;
        int muestraCuadricula;
        const char* title;
        const char* integer; // from x 140, 16 pixels a digit
        // The point moves 20 pixels for each integer digit while the digits stand 16 apart: 160,
        // 180 and 200 for one, two and three digits.
        int point_x;
        const char* decimals;
    };
    // With the flag at 1 the amount is the last booked line, so {712, 4086} shows 4086 / 1024 =
    // 3.99. With 0 it is the sum: 4086 + 712 = 4798, which is 4.685 and is cut to 4.68.
    const Case kCases[] = {
        {"a line of 3.99", {712, 4086}, 1, "PRECIO:", "3", 160, "99"},
        {"a line of 15.95", {4086, 16340}, 1, "PRECIO:", "15", 180, "95"},
        {"a total of 4.68", {4086, 712}, 0, "TOTAL:", "4", 160, "68"},
        {"a total of 159.57", std::vector<ufix32>(10, 16340), 0, "TOTAL:", "159", 200, "57"},
        {"a total of 100.00", {51200, 51200}, 0, "TOTAL:", "100", 200, "00"},
        {"no lines", {}, 0, "TOTAL:", "0", 160, "00"},
    };
    // The boxes' outer corners, and the columns of the neighbouring edges
    constexpr int kBarPixels[][2] = {{0, 179},   {78, 238},  {119, 179},
                                     {198, 238}, {239, 179}, {318, 238}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FakeBus bus;
        lcd_clear();
        showPrice(client_with(c.lines), c.muestraCuadricula);

        EXPECT_EQ(screen::text_at(40, 60, int(strlen(c.title)), BLACK, 2), c.title);
        EXPECT_EQ(screen::text_at(140, 90, int(strlen(c.integer)), BLACK, 2), c.integer);
        EXPECT_EQ(amount_cell(c.point_x), '.');
        const std::string decimals{amount_cell(c.point_x + 20), amount_cell(c.point_x + 40)};
        EXPECT_EQ(decimals, c.decimals);
        EXPECT_EQ(screen::text_at(c.point_x + 60, 100, 5, BLACK), "euros");

        const bool bar = c.muestraCuadricula == 1;
        // Empty cells read back as spaces, so without the bar the expected text is as many spaces
        // as the label has letters.
        EXPECT_EQ(screen::text_at(5, 196, 9, BLACK), bar ? "Continuar" : "         ");
        EXPECT_EQ(screen::text_at(129, 196, 8, BLACK), bar ? "Cancelar" : "        ");
        EXPECT_EQ(screen::text_at(244, 196, 9, BLACK), bar ? "Finalizar" : "         ");
        for (const auto& p : kBarPixels)
            EXPECT_EQ(lcd_getpixel(uint16_t(p[0]), uint16_t(p[1])), bar ? BLACK : WHITE)
                << p[0] << ", " << p[1];
        EXPECT_EQ(lcd_getpixel(100, 200), WHITE) << "nothing between the buttons";
    }
}

struct OptionBar : testing::Test {
    Terminal t;
    OptionBar()
    {
        t.calibrate();
        lcd_clear();
        showPrice(client_with({4086}), 1);
    }
};

TEST_F(OptionBar, ButtonTouchedGivesItsOptionAfterItsLabelBlinksOffFor200Ms)
{
    struct Case {
        uint16_t x, y;
        tOption option;
        int label_x;
        const char* label;
    };
    constexpr Case kCases[] = {
        {40, 200, CONTINUE, 5, "Continuar"},    {1, 180, CONTINUE, 5, "Continuar"},
        {150, 200, CANCEL, 129, "Cancelar"},    {198, 238, CANCEL, 129, "Cancelar"},
        {280, 200, FINALIZE, 244, "Finalizar"}, {240, 180, FINALIZE, 244, "Finalizar"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const std::string blank(strlen(c.label), ' ');
        // The blink's wait is a software delay, which takes no time here: its 200 ms are
        // measured on the virtual board (the purchase test). Here: blanked, then drawn again.
        const input_board::IrqsEnabled irqs; // so that each pixel drawn shows
        bool blanked = false;
        t.on_irq_enabled = [&] {
            blanked = blanked || screen::text_at(c.label_x, 196, int(blank.size()), BLACK) == blank;
        };
        t.touch(c.x, c.y);
        EXPECT_EQ(chooseOption(), c.option);
        EXPECT_TRUE(t.shows(c.label_x, 196, c.label)) << "drawn again";
        EXPECT_TRUE(blanked) << "the label never blinked";
        t.on_irq_enabled = [] {};
    }
}

TEST_F(OptionBar, TouchesOffTheButtonsAreIgnoredWithoutTimeOut)
{
    // (0, 200), (40, 179) and (119, 200) lie on left or upper border lines, which do not count as
    // part of a button.
    constexpr uint16_t kIgnored[][2] = {{100, 200}, {0, 200},   {40, 179},  {40, 239},
                                        {119, 200}, {210, 200}, {319, 200}, {160, 100}};
    uint64_t at = t.board.now;
    for (const auto& p : kIgnored) {
        at += 50000; // longer apart than any time-out of the terminal
        t.board.touches.push_back({at, at + 20, p[0], uint16_t(240 - p[1])});
    }
    t.board.touches.push_back({at + 50000, at + 50020, 150, 40}); // (150, 200)
    EXPECT_EQ(chooseOption(), CANCEL);
    EXPECT_GE(t.board.now, at + 50000);
}

} // namespace
