// The edge behaviours of the checkout: a total of 100 euros or more shown legibly, an
// eleventh line refused and the full client still able to finish, a key held down freezing the clock, a key too short to read, a
// push button pressed during the scale's lock-out or while the welcome picture waits.

#include <numeric>

#include "terminal.h"

namespace systest {
namespace {

class Edge : public Terminal {
protected:
    explicit Edge(int start_min = START_MIN, int start_sec = START_SEC)
        : Terminal(start_min, start_sec)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(start_up());
        ASSERT_TRUE(welcome());
    }
    // The minutes of the clock drawn top right, or -1.
    int clock_minutes()
    {
        const std::string hhmm = ctl->screen().text_at(252, 6, 5, TextSize::Normal);
        return hhmm[2] == ':' ? std::stoi(hhmm.substr(3)) : -1;
    }
};

// At 10:37:38 the scale's generator is seeded with 0x3739: its first eleven weights put ten
// lines of strawberries above 100 euros.
class BigSpender : public Edge {
protected:
    BigSpender() : Edge(37, 38) {}

    // Ten lines of strawberries for client 7, then an eleventh refused: the notice, no price,
    // then the client's total with the option bar. Returns the total in `total`.
    void fill_and_refuse(std::vector<Line>& seven, uint32_t& total)
    {
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE("line " + std::to_string(i + 1));
            ASSERT_TRUE(buy_and_continue(FRESA, 7, seven));
        }
        total = std::accumulate(seven.begin(), seven.end(), 0u,
                                [](uint32_t sum, const Line& l) { return sum + l.price(); });
        ASSERT_GE(total, 100u << 10) << "the seed no longer gives a total of 100 euros";

        uint16_t weight = 0;
        ASSERT_TRUE(place_fruit(weight));
        ASSERT_TRUE(choose(FRESA, 7));
        ASSERT_TRUE(until(
            [&] {
                const auto& s = ctl->screen();
                return s.shows("EL CLIENTE YA TIENE 10 PRODUCTOS:", 9, 90, TextSize::Normal) &&
                       s.shows("ESTE PRODUCTO NO SE HA ANOTADO", 9, 120, TextSize::Normal);
            },
            3000, "the notice of a full client"));
        EXPECT_FALSE(ctl->screen().shows("PRECIO:", 40, 60, TextSize::Double));
        ASSERT_TRUE(shows_amount("TOTAL:", total));
        EXPECT_TRUE(shows(decimal(total, 2).substr(0, 3), 140, 90, TextSize::Double));
        ASSERT_TRUE(until([&] { return static_cast<bool>(shows_option_bar()); }, 1000,
                          "the option bar under the full client's total"));
    }
};

TEST_F(BigSpender, TenLinesTotalOverAHundredEurosLegiblyAndAnEleventhIsRefused)
{
    std::vector<Line> seven;
    uint32_t total = 0;
    ASSERT_NO_FATAL_FAILURE(fill_and_refuse(seven, total));
    touch_option(Choice::Continuar);
    ASSERT_TRUE(remove_fruit());

    // Another client's line, then client 7's key on its price screen and Finalizar: the
    // ten lines, their total with three integer digits and the point after them.
    std::vector<Line> eight;
    ASSERT_TRUE(buy(PLATANO, 8, eight));
    ctl->key(7);
    ctl->wait(300);
    const size_t mark = ctl->console().size();
    touch_option(Choice::Finalizar);
    ASSERT_TRUE(shows_amount("TOTAL:", total));
    EXPECT_TRUE(shows(decimal(total, 2).substr(0, 3), 140, 90, TextSize::Double));
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
    EXPECT_EQ(ctl->console().substr(mark), ticket(7, seven));
}

TEST_F(BigSpender, AClientRefusedAnEleventhLineFinishesWithTheTenLineTicket)
{
    std::vector<Line> seven;
    uint32_t total = 0;
    ASSERT_NO_FATAL_FAILURE(fill_and_refuse(seven, total));
    const size_t mark = ctl->console().size();
    touch_option(Choice::Finalizar);
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
    EXPECT_EQ(ctl->console().substr(mark), ticket(7, seven));
    ASSERT_TRUE(until(
        [&] { return ctl->screen().shows("GRACIAS POR SU COMPRA", 20, 170, TextSize::Normal); },
        2000, "the thanks"));
    EXPECT_TRUE(shows_amount("TOTAL:", total));
    EXPECT_FALSE(ctl->screen().shows("Finalizar", 244, 196, TextSize::Normal)) << "no option bar";
    ctl->tap(100, 100, 100);
    ASSERT_TRUE(remove_fruit());
    // Client 7 was the only one: the next customer's scale at once.
    ASSERT_TRUE(until(
        [&] { return ctl->screen().shows("COLOQUE EL PRODUCTO", 9, 90, TextSize::Double); }, 3000,
        "\"COLOQUE EL PRODUCTO\" at once"));
}

TEST_F(Edge, AKeyHeldDownFreezesTheClockUntilItIsReleased)
{
    std::vector<Line> lines;
    ASSERT_TRUE(buy(FRESA, 1, lines));
    const std::string before = ctl->screen().text_at(180, 6, 14, TextSize::Normal);
    const int minutes = clock_minutes();
    ASSERT_GE(minutes, 0) << ctl->screen().describe();

    // Held for over a minute: the clock is not redrawn meanwhile.
    ctl->key_down(2);
    for (int i = 0; i < 7; ++i) {
        ctl->wait(10000);
        ASSERT_EQ(ctl->screen().text_at(180, 6, 14, TextSize::Normal), before)
            << "after " << (i + 1) * 10 << " s";
    }
    ctl->key_up(2);
    ASSERT_TRUE(until(
        [&] {
            return clock_minutes() == (minutes + 1) % 60 || clock_minutes() == (minutes + 2) % 60;
        },
        1500, "the clock right again at the first tick after the release"));
    // The price screen is still up and serves the held key's client now.
    ctl->wait(200);
    touch_option(Choice::Finalizar);
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
    EXPECT_NE(ctl->console().find("TICKET CLIENTE NUMERO 2\n"), std::string::npos);
}

TEST_F(Edge, APushButtonPressedDuringTheLockOutIsIgnored)
{
    ASSERT_TRUE(
        until([&] { return ctl->screen().shows("COLOQUE EL PRODUCTO", 9, 90, TextSize::Double); },
              3000, "the scale's screen"));
    const uint16_t weight = scale.next_weight();
    ctl->button(sim::Button::Left);
    ctl->wait(400);
    ctl->button(sim::Button::Right); // within the second after the first press
    EXPECT_TRUE(ctl->led(0) && ctl->led(1));
    ASSERT_TRUE(
        until([&] { return ctl->pixel(318, 143) == 15 && weight_shown() == decimal(weight, 3); },
              5000, "the menu with the whole weight, still on the scale"));
    EXPECT_TRUE(ctl->led(0) && ctl->led(1));

    // The ignored press took no weight off and drew none: the next weight is the model's next.
    ctl->tap(120, 84, 100); // cancel on a grid line
    ASSERT_TRUE(remove_fruit());
    ASSERT_TRUE(welcome());
    uint16_t next = 0;
    ASSERT_TRUE(place_fruit(next));
}

// The welcome picture waits for its touch with interrupts masked: a push button pressed
// meanwhile is acted upon only after the touch.
class WelcomePress : public Terminal {
protected:
    void SetUp() override { ASSERT_TRUE(start_up()); }
};

TEST_F(WelcomePress, APushButtonPressedOnTheWelcomePictureActsAfterTheTouch)
{
    ASSERT_TRUE(
        until([&] { return shows_picture(welcome_picture(), {}); }, 5000, "the welcome picture"));
    ctl->button(sim::Button::Left);
    ctl->wait(1500);
    EXPECT_FALSE(ctl->led(0) || ctl->led(1)) << "the press was taken before the touch";
    EXPECT_TRUE(shows_picture(welcome_picture(), {}));
    const uint16_t weight = scale.next_weight();
    ctl->tap(100, 100, 100);
    ASSERT_TRUE(
        until([&] { return ctl->led(0) && ctl->led(1); }, 500, "the LEDs lit after the touch"));
    ASSERT_TRUE(
        until([&] { return ctl->pixel(318, 143) == 15 && weight_shown() == decimal(weight, 3); },
              5000, "the menu with the weight put on by the earlier press"));
}

TEST_F(Edge, AKeyTooShortToReadFailsAtTheNextPressAndBooksOnThePreviousClient)
{
    std::vector<Line> six;
    ASSERT_TRUE(buy_and_continue(MANGO, 6, six));

    uint16_t weight = 0;
    ASSERT_TRUE(place_fruit(weight));
    ASSERT_TRUE(pick(KIWI));
    const size_t mark = ctl->console().size();
    // Released before the keypad's 30 ms debounce has passed: the read fails, and the
    // driver's closing wait for a whole press keeps the board until the next one.
    ctl->key(9, 5);
    ctl->wait(500);
    EXPECT_EQ(ctl->console().size(), mark);
    ctl->key(9);
    ASSERT_TRUE(console("  - KEYPAD FAILURE\n", 2000));
    EXPECT_EQ(ctl->console().substr(mark), "  - KEYPAD FAILURE\n");
    ASSERT_TRUE(until(
        [&] {
            const auto& s = ctl->screen();
            return s.shows("NUMERO DEL CLIENTE: ", 9, 160, TextSize::Normal) &&
                   s.shows("6", 170, 160, TextSize::Normal);
        },
        3000, "the previous client's number"));
    six.push_back({KIWI, weight});
    ASSERT_TRUE(shows_amount("PRECIO:", six.back().price()));
    touch_option(Choice::Finalizar);
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
    EXPECT_EQ(ctl->console().substr(mark + 19), ticket(6, six));
}

} // namespace
} // namespace systest
