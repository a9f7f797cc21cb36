// Prices of weighed fruit, client totals and the decimal digits of Q10 values.
#include <gtest/gtest.h>

#include <string>

#include "proyecto.h"

namespace {

// Checks the price of a weighed fruit, the client's total and the conversion to decimal digits by
// plain calls, with no device involved. Weights and prices are integers with ten fraction bits, so
// 1024 stands for one whole. Prices are rounded when they are calculated, whereas the digits are
// cut when they are shown.
struct PriceCase {
    tFruta fruit;
    ufix16 weight;
    ufix32 price;
};

TEST(Prices, PriceOfAWeighedFruitRoundsHalfUp)
{
    // For PERA, 1833 * 777 = 1424241, and divided by 1024 that is 1390.86: the result is 1391,
    // where a plain integer division would give 1390.
    constexpr PriceCase cases[] = {
        // one kilogram costs exactly the list price
        {FRESA, 1024, 4086},    {PLATANO, 1024, 1423}, {PERA, 1024, 1833},
        {MANZANA, 1024, 1833},  {KIWI, 1024, 3062},    {NARANJA, 1024, 1014},
        {MANGO, 1024, 2857},    {SANDIA, 1024, 1219},  {PLATANO, 512, 712}, // 711.5 rounded up
        {FRESA, 4095, 16340},   {PERA, 777, 1391},     {MANZANA, 777, 1391},
        {FRESA, 65535, 261500}, // the widest weight still fits the 32-bit product
    };
    for (const PriceCase& c : cases)
        EXPECT_EQ(calculatePrice(c.fruit, c.weight), c.price) << int(c.fruit) << " " << c.weight;
    for (int f = FRESA; f <= SANDIA; f++)
        EXPECT_EQ(calculatePrice(static_cast<tFruta>(f), 0), 0u);
}

TEST(Prices, TotalAddsTheBookedLinesOnly)
{
    tCliente client{};
    EXPECT_EQ(calculaPrecioTotal(client), 0u);
    client.pedidos.listaPedidos[0].price = 4086;
    client.pedidos.listaPedidos[1].price = 712;
    client.pedidos.listaPedidos[2].price = 99999; // beyond cont: never read
    client.pedidos.cont = 2;
    EXPECT_EQ(calculaPrecioTotal(client), 4798u);
}

std::string decimal_text(ufix32 value, uint8 decimals)
{
    const tDecimal d = fixToDecimal(value, decimals);
    std::string text = std::to_string(d.entero) + ".";
    // The digits are numbers from 0 to 9 with the tenths first, so adding '0' turns each into its
    // character.
    for (uint8 i = 0; i < d.decimales; i++)
        text += static_cast<char>('0' + d.digitos[i]);
    return text;
}

TEST(Prices, DigitRuleCutsWithoutRounding)
{
    // 1423 / 1024 is 1.3896, which gives 1.38 where rounding would give 1.39.
    const std::tuple<ufix32, uint8, const char*> cases[] = {
        {1423, 2, "1.38"},     {4086, 2, "3.99"},  {512, 2, "0.50"},   {1024, 2, "1.00"},
        {0, 2, "0.00"},        {0, 3, "0.000"},    {4095, 3, "3.999"}, {16340, 2, "15.95"},
        {163400, 2, "159.57"}, {1023, 3, "0.999"}, {1, 3, "0.000"},    {1014, 2, "0.99"},
        {3062, 2, "2.99"},     {2857, 2, "2.79"},  {1219, 2, "1.19"},  {1833, 2, "1.79"},
    };
    for (const auto& [value, decimals, text] : cases)
        EXPECT_EQ(decimal_text(value, decimals), text) << value;
}

} // namespace
