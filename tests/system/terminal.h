// The fixture of the system tests: the real fruta.elf and the two pictures on a fresh virtual
// board with the clock started at a fixed time, run unpaced, driven only through the
// board's inputs and checked only through what a user sees (serial line, screen, LEDs).
// Every test ends by checking that its run reached no default handler and no fault.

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

namespace systest {

using sim::TextSize;

// The board's clock at power-on, 10:12:34 unless a test needs other weights. The scale
// emulator seeds its generator from the running clock's minutes and seconds (in BCD) when
// the start-up reaches it, in the second second after power-on: the seed is 0x1235.
constexpr int START_MIN = 12, START_SEC = 34;
constexpr int SEEDED_AFTER_S = 1;

// Prices per kilogram of the eight fruits, Q10, in menu order.
enum Fruit { FRESA, PLATANO, PERA, MANZANA, KIWI, NARANJA, MANGO, SANDIA };
constexpr std::array<uint32_t, 8> PRICE_PER_KG = {4086, 1423, 1833, 1833, 3062, 1014, 2857, 1219};
constexpr std::array<const char*, 8> TICKET_NAME = {"Fresa  ", "Platano", "Pera   ", "Manzana",
                                                    "Kiwi   ", "Naranja", "Mango  ", "Sandia "};
// A point well inside each fruit's cell of the menu grid.
constexpr std::array<std::array<int, 2>, 8> FRUIT_CELL = {
    {{40, 55}, {120, 55}, {200, 55}, {280, 55}, {40, 115}, {120, 115}, {200, 115}, {280, 115}}};

// The scale emulator as its users know it: every weight put on the scale is the next state of
// a 32-bit XNOR shift register (taps 32, 22, 2, 1) cut to 16 bits, read as kilograms Q10 after
// dropping 4 bits.
class ScaleModel {
public:
    // The generator as the clock's minutes and seconds at power-on leave it.
    ScaleModel(int minutes, int seconds)
        : state_(static_cast<uint32_t>(bcd(minutes) << 8 | bcd(seconds)))
    {
        step();
    }
    // The weight, Q10 kg, that the next press on an empty scale puts on.
    uint16_t next_weight() { return static_cast<uint16_t>(static_cast<uint16_t>(step()) >> 4); }

private:
    static int bcd(int v) { return v / 10 * 16 + v % 10; }
    uint32_t step()
    {
        const uint32_t bit = 1u - (((state_ >> 31) ^ (state_ >> 21) ^ (state_ >> 1) ^ state_) & 1u);
        state_ = (state_ << 1) | bit;
        return state_;
    }
    uint32_t state_;
};

// Price of a weighed fruit, Q10 euros: rounded half up.
inline uint32_t line_price(Fruit fruit, uint32_t weight)
{
    return (PRICE_PER_KG[fruit] * weight + 512) >> 10;
}

// A Q10 value with the given number of decimals, cut, as the terminal prints it.
std::string decimal(uint32_t q10, int decimals);

struct Line {
    Fruit fruit;
    uint16_t weight;
    uint32_t price() const { return line_price(fruit, weight); }
};

// The ticket of a client, byte for byte, as it must appear on the serial line.
std::string ticket(int client, const std::vector<Line>& lines);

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
};

} // namespace systest

#endif
