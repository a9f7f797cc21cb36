/*
 * Computes what the terminal should weigh, print and place on screen, in integer Q10 arithmetic.
 * Each weight put on must draw from ScaleModel exactly once, since a draw advances its register;
 * the raw weight then feeds the ramp functions. Ticket and screen amounts both go through decimal,
 * so they are cut alike.
 */
#include "testing/terminal_model.h"

namespace sim {

namespace {

int bcd(int v)
{
    return v / 10 * 16 + v % 10;
}

} // namespace

ScaleModel::ScaleModel(int minutes, int seconds)
    : state_(static_cast<uint32_t>(bcd(minutes) << 8 | bcd(seconds)))
{
    // The seed is stepped past here, so the first weight drawn is the second state after it.
    step();
}

uint16_t ScaleModel::next_raw()
{
    return static_cast<uint16_t>(step());
}

uint32_t ScaleModel::step()
{
    // Inverting the taps' parity lets a start at 00:00, state 0, move on to 1 instead of sticking.
    const uint32_t bit = 1u - (((state_ >> 31) ^ (state_ >> 21) ^ (state_ >> 1) ^ state_) & 1u);
    state_ = (state_ << 1) | bit;
    return state_;
}

uint16_t rising_reading(uint16_t raw, uint32_t count)
{
    if (count == 0)
        return static_cast<uint16_t>(raw >> 4);
    return static_cast<uint16_t>((SETTLING_TICKS - count) * raw / SETTLING_TICKS >> 4);
}

std::vector<uint16_t> settling_weights(uint16_t raw)
{
    constexpr uint32_t READINGS_APART = 170 * SETTLING_TICKS / 1000; // ticks in 170 ms
    std::vector<uint16_t> weights;
    uint32_t first = SETTLING_TICKS; // the count at which the reading began
    // A reading ends where the next count reads differently. With raw 32, reading 1 lasts from
    // count 7812 to 1, 7811 ticks against the 2656 needed, so 1 and 2 are returned.
    for (uint32_t count = SETTLING_TICKS; count > 0; --count) {
        const uint16_t reading = rising_reading(raw, count);
        if (rising_reading(raw, count - 1) == reading)
            continue;
        if (reading != 0 && first - count >= READINGS_APART)
            weights.push_back(reading);
        first = count - 1;
    }
    weights.push_back(rising_reading(raw, 0));
    return weights;
}

std::string decimal(uint32_t q10, int decimals)
{
    std::string out = std::to_string(q10 >> 10) + ".";
    uint32_t fraction = q10 & 0x3ff;
    for (int i = 0; i < decimals; ++i) {
        // The integer part of the tenfold fraction is the next digit: 4086 leaves 1014, giving 9,
        // then 924, giving 9: "3.99".
        fraction *= 10;
        out += static_cast<char>('0' + (fraction >> 10));
        fraction &= 0x3ff;
    }
    return out;
}

uint32_t total(const std::vector<Line>& lines)
{
    // Summed before cutting: three prices of 5 print as 0.00 each but total 0.01.
    uint32_t sum = 0;
    for (const Line& line : lines)
        sum += line.price();
    return sum;
}

std::string ticket(int client, const std::vector<Line>& lines)
{
    std::string out = "\nTICKET CLIENTE NUMERO " + std::to_string(client) + "\n\n";
    out += "Fruta\t\tPeso\t\tPrecio/kg\t\tPrecio\n";
    for (const Line& line : lines)
        out += std::string(TICKET_NAME[line.fruit]) + "\t" + decimal(line.weight, 2) + "\t\t" +
               decimal(PRICE_PER_KG[line.fruit], 2) + "\t\t\t" + decimal(line.price(), 2) + "\n";
    out += std::string(48, '-') + "\n";
    out += "TOTAL: " + decimal(total(lines), 2) + "\nGRACIAS POR TUS COMPRAS\n";
    return out;
}

AmountLayout amount_layout(uint32_t amount)
{
    const std::string text = decimal(amount, 2);
    const std::string whole = text.substr(0, text.find('.'));
    const int point = whole.size() == 1 ? 160 : whole.size() == 2 ? 180 : 200;
    return {whole, text.substr(text.size() - 2, 1), text.substr(text.size() - 1), point};
}

} // namespace sim
