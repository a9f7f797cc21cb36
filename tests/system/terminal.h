// The fixture of the system tests: the real fruta.elf and the two pictures on a fresh virtual
// board with the clock started at a fixed time, run unpaced, driven only through the
// board's inputs and checked only through what a user sees (serial line, screen, LEDs).
// Every test ends by checking that its run reached no default handler and no fault. With
// S3CEV40_COVERAGE_DIR set (make coverage), each test writes its firmware's line coverage
// there as TEST.info.

#ifndef TESTS_SYSTEM_TERMINAL_H
#define TESTS_SYSTEM_TERMINAL_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "control/controller.h"
#include "machine/loader.h"
#include "machine/machine.h"
#include "observe/line_coverage.h"
#include "testing/terminal_model.h"

namespace systest {

using sim::TextSize;

// The board's clock at power-on, 10:12:34 unless a test needs other weights. The scale
// emulator seeds its generator from the running clock's minutes and seconds (in BCD) when
// the start-up reaches it, in the second second after power-on: the seed is 0x1235.
constexpr int START_MIN = 12, START_SEC = 34;
constexpr int SEEDED_AFTER_S = 1;

// The terminal's rules as its users know them: prices, line prices, tickets, the scale.
using sim::decimal;
using sim::FRUIT_CELL;
using sim::Fruit;
using sim::Line;
using sim::line_price;
using sim::PRICE_PER_KG;
using sim::ScaleModel;
using sim::ticket;
using sim::TICKET_NAME;
using enum sim::Fruit;

// The option buttons under a price, and a point inside each.
enum class Choice { Continuar, Cancelar, Finalizar };

class Terminal : public ::testing::Test {
protected:
    explicit Terminal(int start_min = START_MIN, int start_sec = START_SEC);
    void TearDown() override;

    // Waits that fail the test with what the console and the screen showed.
    ::testing::AssertionResult console(const std::string& text, uint32_t timeout_ms = 10000);
    ::testing::AssertionResult screen(const std::string& text, uint32_t timeout_ms = 10000);
    // text at its place; the failure message shows the screen.
    ::testing::AssertionResult shows(const std::string& text, int x, int y,
                                     TextSize size = TextSize::Normal);
    ::testing::AssertionResult until(const std::function<bool()>& done, uint32_t timeout_ms,
                                     const std::string& what, uint32_t poll_ms = 20);

    // Start-up as the operator does it: the calibration touches on the marks, then the date
    // and time typed on the console. Ends on the welcome picture.
    ::testing::AssertionResult calibrate();
    ::testing::AssertionResult enter_date(int day, int month, int year, int hour, int minute,
                                          int second);
    ::testing::AssertionResult start_up();

    // The steps of a purchase, each waiting for its screen and checking what it shows.
    // The welcome picture, touched.
    ::testing::AssertionResult welcome();
    // "COLOQUE EL PRODUCTO", a push button, the weight settling, the fruit menu with its grid
    // and the weight: the weight the scale model puts on.
    ::testing::AssertionResult place_fruit(uint16_t& weight);
    // A touch on the fruit's cell, the client prompt.
    ::testing::AssertionResult pick(Fruit fruit);
    // The fruit picked, the client's key, the client's number shown.
    ::testing::AssertionResult choose(Fruit fruit, int client);
    // The price screen of a line or the total screen, with the amount at its places.
    ::testing::AssertionResult shows_amount(const char* title, uint32_t amount);
    ::testing::AssertionResult shows_option_bar();
    void touch_option(Choice choice);
    // "RETIRE EL PRODUCTO", the push button, the weight gone.
    ::testing::AssertionResult remove_fruit();
    // A whole pass from "COLOQUE EL PRODUCTO" to the price screen; adds the line to `lines`.
    ::testing::AssertionResult buy(Fruit fruit, int client, std::vector<Line>& lines);
    // A line bought, Continuar, the fruit removed: the client goes on shopping.
    ::testing::AssertionResult buy_and_continue(Fruit fruit, int client, std::vector<Line>& lines);

    // The weight line under the text of the weighing screens and the menu: "d.ddd" or "".
    std::string weight_shown();

    // Whether the LCD shows the picture loaded at addr (pp or frutas), outside the rectangles
    // the firmware draws over it.
    bool shows_picture(const sim::Picture& picture, const std::vector<std::array<int, 4>>& holes);

    // Loads the firmware and the pictures and starts the clock at 10:MM:SS.
    static void power_on(sim::Machine& board, int start_min, int start_sec);
    static const sim::Program& program();
    static const sim::Picture& welcome_picture();
    static const sim::Picture& menu_picture();

    sim::Machine machine;
    std::unique_ptr<sim::Controller> ctl;
    ScaleModel scale;
    std::vector<std::string> guest_errors;
    std::unique_ptr<sim::LineCoverage> coverage;
};

} // namespace systest

#endif
