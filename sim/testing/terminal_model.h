// The checkout terminal as its users know it, written from its rules and not from its code: the
// prices, how a line is priced, the ticket, the scale's weights and the screens' places. The
// system tests and the soak check the real firmware against it.

#ifndef SIM_TESTING_TERMINAL_MODEL_H
#define SIM_TESTING_TERMINAL_MODEL_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Prices per kilogram of the eight fruits, Q10, in menu order.
enum Fruit { FRESA, PLATANO, PERA, MANZANA, KIWI, NARANJA, MANGO, SANDIA };
constexpr int FRUITS = 8;
constexpr std::array<uint32_t, FRUITS> PRICE_PER_KG = {4086, 1423, 1833, 1833,
                                                       3062, 1014, 2857, 1219};
constexpr std::array<const char*, FRUITS> TICKET_NAME = {
    "Fresa  ", "Platano", "Pera   ", "Manzana", "Kiwi   ", "Naranja", "Mango  ", "Sandia "};
// A point well inside each fruit's cell of the menu grid.
constexpr std::array<std::array<int, 2>, FRUITS> FRUIT_CELL = {
    {{40, 55}, {120, 55}, {200, 55}, {280, 55}, {40, 115}, {120, 115}, {200, 115}, {280, 115}}};
// A point inside each option button under a price: Continuar, Cancelar, Finalizar.
constexpr std::array<std::array<int, 2>, 3> OPTION_POINT = {{{40, 210}, {160, 210}, {280, 210}}};

constexpr int CLIENTS = 16;
constexpr int LINES_PER_CLIENT = 10;

// The scale emulator as its users know it: every weight put on the scale is the next state of
// a 32-bit XNOR shift register (taps 32, 22, 2, 1) cut to 16 bits, its raw weight, read as
// kilograms Q10 after dropping 4 bits. The register starts from the clock's minutes and seconds
// in BCD. A weight ramps on over one second, 15 625 ticks of the settling clock.
class ScaleModel {
public:
    // The generator as the clock's minutes and seconds at the emulator's start leave it.
    ScaleModel(int minutes, int seconds);
    // The raw weight that the next press on an empty scale puts on.
    uint16_t next_raw();
    // The weight, Q10 kg, that the next press on an empty scale puts on.
    uint16_t next_weight() { return static_cast<uint16_t>(next_raw() >> 4); }

private:
    uint32_t step();
    uint32_t state_;
};

constexpr uint32_t SETTLING_TICKS = 15625;
// What the scale reads, Q10 kg, while raw is put on, with the settling clock at count
// (SETTLING_TICKS at the press, 0 once settled).
uint16_t rising_reading(uint16_t raw, uint32_t count);
// The weights the weighing can settle on while raw is put on: its final weight, and every
// earlier reading that stands for 170 ms or more of the ramp, since the weighing ends at two
// readings alike taken that far apart.
std::vector<uint16_t> settling_weights(uint16_t raw);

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

uint32_t total(const std::vector<Line>& lines);

// The ticket of a client, byte for byte, as it must appear on the serial line.
std::string ticket(int client, const std::vector<Line>& lines);

// Where an amount stands on the price and total screens: its integer part at 140, the point
// 20 pixels after the last integer digit's cell start (160, 180 or 200), two decimals and
// "euros" after it.
struct AmountLayout {
    std::string whole, first, second;
    int point;
};
AmountLayout amount_layout(uint32_t amount);

} // namespace sim

#endif
