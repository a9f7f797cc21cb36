/*
 * Predicts what the terminal weighs, prints and shows, in Q10 integers (1024 is one unit). A
 * ScaleModel moves on with each draw, so draws must follow the weighings one for one. Ticket and
 * screen digits both come from decimal().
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
    step();
}

uint16_t ScaleModel::next_weight()
{
    return static_cast<uint16_t>(static_cast<uint16_t>(step()) >> 4);
}

uint32_t ScaleModel::step()
{
    // The complemented XOR gets an all-zero start (00:00) moving; all ones is the state that would
    // never change.
    const uint32_t bit = 1u - (((state_ >> 31) ^ (state_ >> 21) ^ (state_ >> 1) ^ state_) & 1u);
    state_ = (state_ << 1) | bit;
    return state_;
}

std::string decimal(uint32_t q10, int decimals)
{
    // 1423 with two decimals: 1, then 3990 >> 10 = 3, leaving 918, then 9180 >> 10 = 8, so "1.38",
    // unrounded.
    std::string out = std::to_string(q10 >> 10) + ".";
    uint32_t fraction = q10 & 0x3ff;
    for (int i = 0; i < decimals; ++i) {
        fraction *= 10;
        out += static_cast<char>('0' + (fraction >> 10));
        fraction &= 0x3ff;
    }
    return out;
}

uint32_t total(const std::vector<Line>& lines)
{
    // Adds uncut prices: two lines of 1423 print 1.38 each, yet total 2.77.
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
