// The checkout cycle from start-up: a shopper reacts to each screen as it appears (touches,
// keys, the push button) and the outcome of each pass decides how the next one begins.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "checkout.h"
#include "checkout_rig.h"
#include "reloj.h"
#include "system.h"

using namespace checkout_rig;

namespace {

// Plays planned purchases against the real checkout code. The firmware runs in run(), and the rig
// calls watch() from the firmware's own polls; watch() recognises the screen from its pixels,
// queues the next touch, key or button press, and records what was shown. Each test calls
// start_up() once, then run() with its passes where it needs them, and compares the records, the
// client list and the console text. When the pass after the last planned one begins, an exception
// leaves the otherwise endless cycle.
constexpr int NONE = -1;
// These also identify the choice: watch() and the tests compare option_x with them, so another x
// inside the same button would send the shopper down the wrong branch.
constexpr int CONTINUAR = 40, CANCELAR = 150, FINALIZAR = 280; // x of a touch at y 200

// One purchase as the shopper makes it.
struct Pass {
    // In the cases below (40, 50) picks Fresa, (300, 100) picks Sandia and (120, 84) falls on a
    // grid line, which cancels.
    uint16_t fruit_x, fruit_y;        // the touch on the menu
    int key;                          // the client's key; NONE when the menu cancels
    int option_x;                     // the button touched; NONE when no option bar is expected
    int key_on_options = NONE;        // a key pressed on the price screen before the button
    bool button_on_welcome = false;   // the push button pressed while the welcome waits
    bool key_as_prompt_drawn = false; // the key goes down as the prompt's last pixel is drawn
};

// Thrown by begin() from inside a firmware poll and caught in run(); it unwinds the checkout code
// that was polling.
struct Stop {};

struct Shopper {
    Terminal t;
    tCheckout checkout{};
    std::vector<Pass> passes;
    size_t pass = 0;
    // How each pass began ("welcome" or "place"), the pass after the last one included
    std::vector<std::string> begins;
    // Amounts shown on the price and total screens, and notices, in order
    std::vector<std::string> shown;
    uint64_t pixels_drawn = 0;
    // The option at the end of each pass
    std::vector<tOption> options;

    // What the shopper waits for next. A pass goes from START to REMOVE and back, skipping PLACE
    // after a press over the welcome, PROMPT when the menu cancels, and THANKS unless Finalizar is
    // touched.
    enum Phase { START, WELCOME, PLACE, MENU, PROMPT, OPTIONS, THANKS, REMOVE } phase = START;
    uint64_t buttons_before = 0;

    // clienteCorriente is a global of the firmware and outlives the Shopper, so it is cleared at
    // both ends to keep one case's client out of the next.
    Shopper() { clienteCorriente = 0; }
    ~Shopper() { clienteCorriente = 0; }

    // Stopwatch readings, touches and typed answers are all queued first, because
    // checkoutStartUp() consumes them before it returns.
    void start_up()
    {
        t.script_delay_calibrations();
        t.schedule_calibration();
        t.console.type("25\n12\n24\n18\n30\n0\n");
        checkoutStartUp(&checkout);
    }

    // Runs the cycle until the pass after the last planned one has begun.
    void run(std::vector<Pass> plan)
    {
        passes = std::move(plan);
        t.on_watch = [this] { watch(); };
        t.on_irq_enabled = [this] { note_full_notice_drawn(); };
        try {
            for (;;) {
                checkoutPass(&checkout);
                options.push_back(checkout.option);
            }
        } catch (const Stop&) {
        }
    }

    static bool welcome_shown() { return Terminal::picture_shown(WELCOME_LEVEL); }

    // The amount of the price or total screen: its digits, the point and two decimals.
    static std::string amount()
    {
        // Reads the double-size digits from x 140 in steps of 16 until a cell is no digit.
        std::string s;
        for (int x = 140; x < 320; x += 16) {
            const char ch = screen::cell_at(x, 90, BLACK, 2);
            if (!std::isdigit(static_cast<unsigned char>(ch)))
                break;
            s += ch;
        }
        // The point's place depends on the number of digits before it: for 7.98 the point is at
        // 160 and the decimals at 180 and 200; for 79.80 they are at 180, 200 and 220.
        const int point = s.size() == 1 ? 160 : s.size() == 2 ? 180 : 200;
        for (int x = point; x <= point + 40; x += 20)
            s += screen::cell_at(x, 90, BLACK, 2);
        return s;
    }

    void begin(const char* how)
    {
        // Recorded before the check, so the start that ends the run is in the list too.
        begins.push_back(how);
        if (pass == passes.size())
            throw Stop{};
    }

    // The notice is up during a software delay, with no poll: it is looked for as pixels are
    // drawn too (each enables IRQ again). The clear after it leaves it whole for its first
    // 9 columns (2160 pixels), so a look every 1024 pixels is enough.
    void note_full_notice_drawn()
    {
        if (++pixels_drawn % 1024 == 0)
            note_full_notice();
    }
    void note_full_notice()
    {
        if (t.shows(9, 90, "EL CLIENTE YA TIENE 10 PRODUCTOS:") &&
            t.shows(9, 120, "ESTE PRODUCTO NO SE HA ANOTADO") &&
            (shown.empty() || shown.back() != "full"))
            shown.push_back("full");
    }

    void watch()
    {
        const Pass& p = passes[std::min(pass, passes.size() - 1)];
        note_full_notice();
        switch (phase) {
        case START:
            if (welcome_shown()) {
                begin("welcome");
                buttons_before = t.handled(BIT_PB);
                if (p.button_on_welcome)
                    t.button();
                t.touch(160, 120, TOUCH_TICKS, 3000); // 0.3 s later
                phase = WELCOME;
            } else if (t.shows(9, 90, "COLOQUE EL PRODUCTO", 2)) {
                begin("place");
                phase = PLACE;
            }
            break;
        case WELCOME:
            if (welcome_shown())
                EXPECT_EQ(t.handled(BIT_PB), buttons_before) << "a handler ran over the welcome";
            else
                phase = p.button_on_welcome ? MENU : PLACE;
            break;
        case PLACE:
            if (t.shows(9, 90, "COLOQUE EL PRODUCTO", 2)) {
                t.button();
                phase = MENU;
            }
            break;
        case MENU:
            if (Terminal::picture_shown(MENU_LEVEL)) {
                t.touch(p.fruit_x, p.fruit_y);
                phase = p.key == NONE ? REMOVE : PROMPT;
            }
            break;
        case PROMPT:
            if (p.key_as_prompt_drawn) {
                // No poll comes between the prompt's last pixel and the wait for the key: the
                // press is made where the drawing enables IRQ again.
                t.on_irq_enabled = [this, key = uint8_t(p.key), pressed = false]() mutable {
                    note_full_notice_drawn();
                    if (!pressed && screen::glyph_at(9 + 37 * 8, 90, 'D', BLACK, 1)) {
                        pressed = true;
                        t.key_now(key);
                    }
                };
                phase = p.option_x == NONE ? REMOVE : OPTIONS;
            } else if (t.shows(9, 90, "INTRODUCE EL ID DEL CLIENTE POR KEYPAD")) {
                t.key({uint8_t(p.key)});
                phase = p.option_x == NONE ? REMOVE : OPTIONS;
            }
            break;
        case OPTIONS:
            if ((t.shows(40, 60, "PRECIO:", 2) || t.shows(40, 60, "TOTAL:", 2)) &&
                t.shows(5, 196, "Continuar") && t.board.press() == nullptr) {
                shown.push_back((t.shows(40, 60, "PRECIO:", 2) ? "PRECIO: " : "TOTAL: ") +
                                amount());
                if (p.key_on_options != NONE) {
                    t.key({uint8_t(p.key_on_options)});
                    t.touch(uint16_t(p.option_x), 200, TOUCH_TICKS, 1000); // after its release
                } else {
                    t.touch(uint16_t(p.option_x), 200);
                }
                phase = p.option_x == FINALIZAR ? THANKS : REMOVE;
            }
            break;
        case THANKS:
            if (t.shows(20, 170, "GRACIAS POR SU COMPRA")) {
                EXPECT_TRUE(t.shows(40, 60, "TOTAL:", 2));
                shown.push_back("TOTAL: " + amount());
                t.touch(160, 120);
                phase = REMOVE;
            }
            break;
        case REMOVE:
            if (p.option_x == NONE && t.shows(40, 60, "PRECIO:", 2))
                ADD_FAILURE() << "a price shown for a line not booked";
            if (t.shows(11, 90, "RETIRE EL PRODUCTO", 2)) {
                t.button();
                pass++;
                phase = START;
            }
            break;
        }
    }

    const tCliente& client(int c) const { return checkout.listaClientes.listaClientes[c]; }
};

const std::string kTicketHead = "\nTICKET CLIENTE NUMERO ";
// Compared character by character with the console, so tabs and line ends count.
const std::string kTicketTitles = "\n\nFruta\t\tPeso\t\tPrecio/kg\t\tPrecio\n";
const std::string kTicketEnd = std::string(48, '-') + "\nTOTAL: ";

TEST(Checkout, StartUpRunsEveryDriverInItsOrderAndEndsWithTheDateOnTheConsole)
{
    Shopper s;
    Terminal& t = s.t;
    s.start_up();
    // The log runs from the Shopper's construction, so it covers the whole start-up.
    const std::vector<Access>& log = t.bus.log();
    // The index of the first access from `from` on that matches.
    const auto first = [&log](size_t from, bool write, uint32_t addr, auto&& matches) {
        for (size_t i = from; i < log.size(); i++)
            if (log[i].write == write && log[i].addr == addr && matches(log[i].value))
                return i;
        // A miss is reported here and returns the log's size. Later searches from there find
        // nothing either and report their own failures without reading past the end.
        ADD_FAILURE() << std::hex << "no access to 0x" << addr << " after " << from;
        return log.size();
    };
    const auto any = [](uint32_t) { return true; };
    const auto zero = [](uint32_t v) { return v == 0; };
    // Both timer resets (timers_init, then keypad_init's) come before the scale sets its
    // timers 4 and 5 and takes its seed from the clock; no reset follows.
    const size_t timers =
        first(first(0, true, TCFG0.address(), zero) + 1, true, TCFG0.address(), zero);
    const size_t seed = first(timers, false, BCDMIN.address(), any);
    const size_t scale =
        first(timers, true, TCFG0.address(), [](uint32_t v) { return (v & 0x00ff0000u) != 0; });
    // A zero written to TCFG0 after this point would wipe the setting the scale has just made for
    // its timers.
    for (size_t i = scale; i < log.size(); i++)
        EXPECT_FALSE(log[i].write && log[i].addr == TCFG0.address() && log[i].value == 0) << i;
    // Each search from here on starts at the previous hit, so finding a match at all proves the
    // order. The clock is set only after the seed was read, which keeps the typed date out of the
    // seed.
    const size_t rtc = first(seed, true, BCDYEAR.address(), any);
    const size_t lcd = first(rtc, true, LCDCON1.address(), any);
    const size_t ts = first(lcd, true, PDATE.address(), [](uint32_t v) { return v == 0xb0; });
    // The index is not needed; a missing access already fails inside first().
    first(ts, true, TICNT.address(), [](uint32_t v) { return v & 0x80u; });

    EXPECT_EQ(pISR_TICK, &isr_tick);
    EXPECT_EQ(pISR_KEYPAD, &isr_KEYPAD_dummy) << "the keypad opens at the first client prompt";
    EXPECT_EQ(t.bus.get(INTMSK.address()) & BIT_KEYPAD, BIT_KEYPAD);
    EXPECT_EQ(lcd_status(), ON);
    EXPECT_EQ(ts_status(), ON);
    // Bit 7 of the status register masks IRQ, so zero means enabled.
    EXPECT_EQ(mmio::cpsr & 0x80u, 0u) << "interrupts enabled";
    EXPECT_TRUE(t.console.all_read());
    const std::string& out = t.console.output();
    // The last prompt is 13 characters long. It has to end the output, so nothing may be printed
    // after the seconds are typed.
    EXPECT_EQ(out.substr(out.size() - 13), "  - Segundo: ");
    EXPECT_NE(out.find("\nIntroduzca nueva fecha\n"), std::string::npos);
    EXPECT_EQ(s.checkout.listaClientes.cont, 0);
    EXPECT_EQ(s.checkout.option, DEFAULT);
}

TEST(Checkout, OutcomeOfAPassDecidesHowTheNextBegins)
{
    // The rig's button puts on 2 kg, so Sandia costs 2 x 1.19 = 2.38 and Fresa 2 x 3.99 = 7.98.
    const std::string sandia_7 = kTicketHead + "7" + kTicketTitles +
                                 "Sandia \t2.00\t\t1.19\t\t\t2.38\n" + kTicketEnd +
                                 "2.38\nGRACIAS POR TUS COMPRAS\n";
    const std::string fresa_7 = kTicketHead + "7" + kTicketTitles +
                                "Fresa  \t2.00\t\t3.99\t\t\t7.98\n" + kTicketEnd +
                                "7.98\nGRACIAS POR TUS COMPRAS\n";
    // Client 9 identified no purchase, so the ticket has its titles and a zero total but no lines.
    const std::string nothing_9 =
        kTicketHead + "9" + kTicketTitles + kTicketEnd + "0.00\nGRACIAS POR TUS COMPRAS\n";
    struct Line {
        int client, lines;
    };
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::vector<std::string> begins;
        std::vector<std::string> shown;
        std::vector<Line> active; // every active client and its lines
        // The option as the pass leaves it, not as touched: when the last active client finalizes,
        // it reads CONTINUE and the next pass begins at the place screen without a welcome.
        tOption option;
        std::string ticket;
    };
    // Cancelar at the price empties the client's list but leaves the client active, hence {7, 0},
    // while a cancel at the menu leaves the lines of earlier passes alone. In the last case client
    // 7's line is booked before key 9 is pressed, so 7 keeps it and the ticket goes to 9.
    const Case kCases[] = {
        {"Continuar",
         {{40, 50, 7, CONTINUAR}},
         {"welcome", "place"},
         {"PRECIO: 7.98"},
         {{7, 1}},
         CONTINUE,
         ""},
        {"Cancelar",
         {{40, 50, 7, CANCELAR}},
         {"welcome", "welcome"},
         {"PRECIO: 7.98"},
         {{7, 0}},
         CANCEL,
         ""},
        {"menu cancel, on a grid line, keeps the lines of the client of the earlier pass",
         {{300, 100, 5, CONTINUAR}, {120, 84, NONE, NONE}},
         {"welcome", "place", "welcome"},
         {"PRECIO: 2.38"},
         {{5, 1}},
         CANCEL,
         ""},
        {"Finalizar with another client still active",
         {{40, 50, 3, CONTINUAR}, {300, 100, 7, FINALIZAR}},
         {"welcome", "place", "welcome"},
         {"PRECIO: 7.98", "PRECIO: 2.38", "TOTAL: 2.38"},
         {{3, 1}},
         FINALIZE,
         sandia_7},
        {"Finalizar by the last active client",
         {{40, 50, 7, FINALIZAR}},
         {"welcome", "place"},
         {"PRECIO: 7.98", "TOTAL: 7.98"},
         {},
         CONTINUE,
         fresa_7},
        {"a push button pressed over the welcome acts after the touch",
         {{40, 50, 7, CONTINUAR, NONE, true}},
         {"welcome", "place"},
         {"PRECIO: 7.98"},
         {{7, 1}},
         CONTINUE,
         ""},
        {"a key on the price screen sends Finalizar to that client",
         {{40, 50, 7, FINALIZAR, 9}},
         {"welcome", "welcome"},
         {"PRECIO: 7.98", "TOTAL: 0.00"},
         {{7, 1}},
         FINALIZE,
         nothing_9},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Shopper fresh; // each case from its own start-up
        fresh.start_up();
        // The start-up's own prompts are skipped, so an empty ticket means the passes printed
        // nothing.
        const size_t console_from = fresh.t.console.output().size();
        fresh.run(c.passes);

        EXPECT_EQ(fresh.begins, c.begins);
        EXPECT_EQ(fresh.shown, c.shown);
        ASSERT_EQ(fresh.options.size(), c.passes.size());
        EXPECT_EQ(fresh.options.back(), c.option);
        EXPECT_EQ(fresh.checkout.listaClientes.cont, int(c.active.size()));
        // Goes through all client numbers, not just the expected ones, so a client activated by
        // mistake fails too.
        for (int n = 0; n < MAX_CLIENTES; n++) {
            int lines = NONE;
            for (const Line& l : c.active)
                if (l.client == n)
                    lines = l.lines;
            EXPECT_EQ(fresh.client(n).activo, lines != NONE) << "client " << n;
            if (lines != NONE) {
                EXPECT_EQ(fresh.client(n).pedidos.cont, lines) << "client " << n;
            }
        }
        EXPECT_EQ(fresh.t.console.output().substr(console_from), c.ticket);
    }
}

TEST(Checkout, AKeyPressedAsThePromptIsDrawnIdentifiesTheClient)
{
    struct Case {
        const char* what;
        std::vector<Pass> passes;
    };
    // In the second case client 3 has already used the keypad for Sandia, so a leftover
    // identification would show up as a wrong client rather than pass unnoticed.
    const Case kCases[] = {
        {"the first prompt", {{40, 50, 7, CONTINUAR, NONE, false, true}}},
        {"a later prompt, the keypad open since the first",
         {{300, 100, 3, CONTINUAR}, {40, 50, 7, CONTINUAR, NONE, false, true}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Shopper s;
        s.start_up();
        // Past the deadline the rig throws a runtime_error, which run() does not catch, so a
        // missed key fails the test after 120 virtual seconds.
        s.t.board.deadline = s.t.board.now + 120 * SECOND; // a lost press is waited for ever
        s.run(c.passes);
        // back() needs an entry, so the count is asserted first.
        ASSERT_EQ(s.shown.size(), c.passes.size());
        EXPECT_EQ(s.shown.back(), "PRECIO: 7.98");
        EXPECT_EQ(s.client(7).pedidos.cont, 1) << "the press was the identification";
        EXPECT_EQ(clienteCorriente, 7);
    }
}

TEST(Checkout, EleventhLineIsNotBookedAndTheFullClientChoosesOnTheirTotal)
{
    std::string ten_fresas = kTicketHead + "7" + kTicketTitles;
    for (int i = 0; i < MAX_PEDIDOS; i++)
        ten_fresas += "Fresa  \t2.00\t\t3.99\t\t\t7.98\n";
    // Ten lines of 7.98 make 79.80.
    ten_fresas += kTicketEnd + "79.80\nGRACIAS POR TUS COMPRAS\n";
    struct Case {
        int option_x;
        const char* begins_next; // how the pass after the eleventh begins
        int lines_left;          // client 7's lines afterwards; NONE when no longer active
        std::string ticket;
    };
    const Case kCases[] = {
        {CONTINUAR, "place", MAX_PEDIDOS, ""},
        {CANCELAR, "welcome", 0, ""},
        {FINALIZAR, "place", NONE, ten_fresas},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.option_x);
        Shopper s;
        s.start_up();
        const size_t console_from = s.t.console.output().size();
        // Ten passes that all continue fill the client's list without printing a ticket, so what
        // the console shows comes from the eleventh.
        std::vector<Pass> passes(MAX_PEDIDOS, Pass{40, 50, 7, CONTINUAR});
        // The eleventh fruit is Sandia, so a line booked by mistake would raise the total to 82.18
        // and show up as a fruit other than FRESA.
        passes.push_back({300, 100, 7, c.option_x});
        s.run(passes);

        std::vector<std::string> shown(MAX_PEDIDOS, "PRECIO: 7.98");
        // The notice takes the place of a price, and the option bar then stands on the total of
        // the ten lines.
        shown.push_back("full");
        shown.push_back("TOTAL: 79.80"); // with the option bar
        // Finalizar shows the same total once more, with the thanks.
        if (c.option_x == FINALIZAR)
            shown.push_back("TOTAL: 79.80");
        EXPECT_EQ(s.shown, shown);
        EXPECT_EQ(s.begins.back(), c.begins_next);
        EXPECT_EQ(s.client(7).activo, c.lines_left != NONE);
        if (c.lines_left != NONE) {
            EXPECT_EQ(s.client(7).pedidos.cont, c.lines_left);
        }
        // After Cancelar the list is empty and the loop checks nothing; after Continuar it shows
        // that the ten booked lines were not overwritten.
        for (int i = 0; i < s.client(7).pedidos.cont; i++)
            EXPECT_EQ(s.client(7).pedidos.listaPedidos[i].fruta, FRESA);
        // A cancelled client still counts as active with no lines; finalizing takes them off the
        // list.
        EXPECT_EQ(s.checkout.listaClientes.cont, c.lines_left != NONE ? 1 : 0);
        EXPECT_EQ(s.t.console.output().substr(console_from), c.ticket);
    }
}

} // namespace
