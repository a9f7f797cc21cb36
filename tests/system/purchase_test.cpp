// Purchases as customers make them: one whole purchase from the welcome picture to the
// removal of the fruit, and several clients shopping at once with every outcome of the
// option screen and of the fruit menu. Prices and totals are worked out here from the
// weights the scale model puts on and the price list.

#include "terminal.h"

namespace systest {
namespace {

class Purchase : public Terminal {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start_up());
        ASSERT_TRUE(welcome());
    }

    // Finalizar on the price screen: the total, the ticket on the console byte for byte,
    // the thanks, a touch; then the fruit removed.
    void finish(int client, const std::vector<Line>& lines)
    {
        const size_t mark = ctl->console().size();
        touch_option(Choice::Finalizar);
        uint32_t total = 0;
        for (const Line& l : lines)
            total += l.price();
        ASSERT_TRUE(shows_amount("TOTAL:", total));
        ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
        EXPECT_EQ(ctl->console().substr(mark), ticket(client, lines));
        ASSERT_TRUE(until(
            [&] { return ctl->screen().shows("GRACIAS POR SU COMPRA", 20, 170, TextSize::Normal); },
            2000, "\"GRACIAS POR SU COMPRA\" at (20, 170)"));
        EXPECT_FALSE(ctl->screen().shows("Finalizar", 244, 196, TextSize::Normal))
            << "no option bar";
        ctl->tap(100, 100, 100);
        ASSERT_TRUE(remove_fruit());
    }

    ::testing::AssertionResult next_pass_starts_with_the_welcome_picture() { return welcome(); }
    ::testing::AssertionResult next_pass_starts_with_the_scale()
    {
        return until(
            [&] { return ctl->screen().shows("COLOQUE EL PRODUCTO", 9, 90, TextSize::Double); },
            3000, "\"COLOQUE EL PRODUCTO\" at once");
    }
};

TEST_F(Purchase, OneClientFromTheWelcomePictureToTheRemovalOfTheFruit)
{
    std::vector<Line> lines;
    ASSERT_TRUE(buy(FRESA, 3, lines));
    EXPECT_TRUE(shows("22/12/26 10:15", 180, 6)) << "the clock over the price screen";

    // The touched label blinks off for 200 ms, then the total.
    touch_option(Choice::Finalizar);
    const auto label_shown = [&] {
        return static_cast<bool>(ctl->screen().shows("Finalizar", 244, 196, TextSize::Normal));
    };
    ASSERT_TRUE(until([&] { return !label_shown(); }, 500, "the label blinking", 1));
    const sim::Cycle blank_from = machine.now();
    ASSERT_TRUE(until(label_shown, 500, "the label drawn again", 1));
    const uint64_t blank_ms = (machine.now() - blank_from) / sim::cycles_from_ms(1);
    EXPECT_GE(blank_ms, 199u);
    EXPECT_LE(blank_ms, 230u);
    const size_t mark = ctl->console().size();
    ASSERT_TRUE(shows_amount("TOTAL:", lines[0].price()));
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
    EXPECT_EQ(ctl->console().substr(mark), ticket(3, lines));
    EXPECT_EQ(ticket(3, lines),
              "\nTICKET CLIENTE NUMERO 3\n\nFruta\t\tPeso\t\tPrecio/kg\t\tPrecio\n"
              "Fresa  \t1.13\t\t3.99\t\t\t4.54\n"
              "------------------------------------------------\n"
              "TOTAL: 4.54\nGRACIAS POR TUS COMPRAS\n")
        << "the model's own figures for the first weight of the seed 0x1235";
    ASSERT_TRUE(until(
        [&] { return ctl->screen().shows("GRACIAS POR SU COMPRA", 20, 170, TextSize::Normal); },
        2000, "the thanks"));
    ctl->wait(2000);
    EXPECT_TRUE(shows("GRACIAS POR SU COMPRA", 20, 170)) << "the thanks wait for a touch";
    ctl->tap(100, 100, 100);
    ASSERT_TRUE(remove_fruit());
    // The only client has finished: no welcome picture, the next customer's scale at once.
    ASSERT_TRUE(next_pass_starts_with_the_scale());
}

TEST_F(Purchase, SeveralClientsContinueCancelAndFinishInTurn)
{
    std::vector<Line> five, nine;
    ASSERT_TRUE(buy_and_continue(PLATANO, 5, five));
    ASSERT_TRUE(next_pass_starts_with_the_scale());

    ASSERT_TRUE(buy_and_continue(KIWI, 9, nine));

    // Cancelar drops all of client 5's lines; the next pass shows the welcome picture.
    std::vector<Line> cancelled;
    ASSERT_TRUE(buy(MANGO, 5, cancelled));
    touch_option(Choice::Cancelar);
    ASSERT_TRUE(remove_fruit());
    ASSERT_TRUE(next_pass_starts_with_the_welcome_picture());

    five.clear();
    ASSERT_TRUE(buy(PERA, 5, five));
    ASSERT_NO_FATAL_FAILURE(finish(5, five));
    // Client 9 is still shopping: the welcome picture.
    ASSERT_TRUE(next_pass_starts_with_the_welcome_picture());

    ASSERT_TRUE(buy(SANDIA, 9, nine));
    ASSERT_NO_FATAL_FAILURE(finish(9, nine));
    ASSERT_TRUE(next_pass_starts_with_the_scale());
}

TEST_F(Purchase, TheMenuCancelsOnAGridLineAndOnItsTimeOut)
{
    std::vector<Line> two;
    ASSERT_TRUE(buy_and_continue(FRESA, 2, two));

    // A touch above the grid is ignored; one on the line between two cells cancels at once.
    uint16_t weight = 0;
    ASSERT_TRUE(place_fruit(weight));
    ctl->tap(150, 10, 100);
    ctl->wait(1000);
    EXPECT_EQ(weight_shown(), decimal(weight, 3)) << "the menu is still up";
    EXPECT_EQ(ctl->pixel(318, 143), 15);
    ctl->tap(120, 84, 100);
    ASSERT_TRUE(remove_fruit());
    EXPECT_FALSE(
        ctl->screen().shows("INTRODUCE EL ID DEL CLIENTE POR KEYPAD", 9, 90, TextSize::Normal));
    ASSERT_TRUE(next_pass_starts_with_the_welcome_picture());

    // No touch at all: the menu gives up after 3.7856 s.
    ASSERT_TRUE(place_fruit(weight));
    const sim::Cycle menu_up = machine.now();
    ASSERT_TRUE(
        until([&] { return ctl->screen().shows("RETIRE EL PRODUCTO", 11, 90, TextSize::Double); },
              6000, "the menu's time-out"));
    const double waited = static_cast<double>(machine.now() - menu_up) / sim::MCLK_HZ;
    EXPECT_GT(waited, 3.7);
    EXPECT_LT(waited, 4.2);
    ASSERT_TRUE(remove_fruit());
    ASSERT_TRUE(next_pass_starts_with_the_welcome_picture());

    // Neither cancel identified a client: client 2's strawberries are still booked, and the
    // ticket has them and the oranges.
    ASSERT_TRUE(buy(NARANJA, 2, two));
    ASSERT_NO_FATAL_FAILURE(finish(2, two));
}

TEST_F(Purchase, AKeyOnThePriceScreenSwitchesTheClientThatFinalizarServes)
{
    std::vector<Line> one, four;
    ASSERT_TRUE(buy_and_continue(FRESA, 1, one));

    ASSERT_TRUE(buy(PERA, 4, four));
    ctl->key(1);
    ctl->wait(300); // the keypad's handler holds the board until 100 ms after the release
    ASSERT_NO_FATAL_FAILURE(finish(1, one));
    // Client 4 is still shopping.
    ASSERT_TRUE(next_pass_starts_with_the_welcome_picture());
    ASSERT_TRUE(buy(MANZANA, 4, four));
    ASSERT_NO_FATAL_FAILURE(finish(4, four));
}

} // namespace
} // namespace systest
