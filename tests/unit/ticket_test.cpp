// The serial ticket byte for byte: heading, one line per order line, total and closing line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_bus.h"
#include "ticket.h"

namespace {

const std::string kTitles = "Fruta\t\tPeso\t\tPrecio/kg\t\tPrecio\n";
const std::string kRule = std::string(48, '-') + "\n";

// The empty braces zero the record, so cont starts at 0 and serves both as the next free slot and
// as the final line count. Nothing checks the array's capacity here, so callers must keep the list
// short enough to fit.
tCliente client_with(const std::vector<tPedido>& lines)
{
    tCliente c{};
    c.activo = 1;
    for (const tPedido& line : lines)
        c.pedidos.listaPedidos[c.pedidos.cont++] = line;
    return c;
}

// console works through bus, so bus must be declared first. The current client is a global that
// outlives the test, hence the reset to 0 on the way out.
struct TicketFixture : ::testing::Test {
    FakeBus bus;
    FakeConsole console{bus};
    ~TicketFixture() override { clienteCorriente = 0; }
};

TEST_F(TicketFixture, PrintsHeadingLinesTotalAndClosingByteForByte)
{
    const std::string strawberries = "Fresa  \t1.00\t\t3.99\t\t\t3.99\n";
    // Weights and prices count in 1024ths: 3584 / 1024 is 3.5 kg, and 4086 * 3584 / 1024 gives
    // 14301, or 13.965, which is cut to 13.96.
    const std::string heavy = "Fresa  \t3.50\t\t3.99\t\t\t13.96\n";
    struct Case {
        const char* what;
        int client;
        std::vector<tPedido> lines;
        std::string body;
        const char* total;
    };
    // The total adds the uncut prices: 5 * 14301 = 71505, and 71505 / 1024 prints as 69.82,
    // whereas adding the five printed 13.96 would give 69.80.
    const Case kCases[] = {
        {"1 kg of strawberries", 3, {{FRESA, 1024, 4086}}, strawberries, "3.99"},
        {"five lines of 14301 (3.5 kg each)", 15,
         std::vector<tPedido>(5, tPedido{FRESA, 3584, calculatePrice(FRESA, 3584)}),
         heavy + heavy + heavy + heavy + heavy, "69.82"},
        {"no lines", 0, {}, "", "0.00"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        console.clear_output();
        // The heading takes its number from this global, not from the record passed to showTicket.
        clienteCorriente = c.client;
        showTicket(client_with(c.lines));
        EXPECT_EQ(console.output(), "\nTICKET CLIENTE NUMERO " + std::to_string(c.client) + "\n\n" +
                                        kTitles + c.body + kRule + "TOTAL: " + c.total +
                                        "\nGRACIAS POR TUS COMPRAS\n");
    }
}

TEST_F(TicketFixture, NumbersAreCutToTwoDecimalsAndNamesAndPricesFollowTheFruit)
{
    // The second decimal is cut, not rounded: 1023 / 1024 is 0.999 and prints 0.99, and 1423 /
    // 1024 is 1.389 and prints 1.38.
    const struct {
        ufix32 value;
        const char* text;
    } kNumbers[] = {
        {1023, "0.99"}, {1536, "1.50"}, {1423, "1.38"}, {0, "0.00"}, {163400, "159.57"}};
    for (const auto& n : kNumbers) {
        console.clear_output();
        showNumberTicket(n.value);
        EXPECT_EQ(console.output(), n.text);
    }

    // Names are padded to seven characters so the ticket's columns line up. Both tables are
    // indexed by the fruit code and must follow the order of tFruta.
    const char* const kNames[] = {"Fresa  ", "Platano", "Pera   ", "Manzana",
                                  "Kiwi   ", "Naranja", "Mango  ", "Sandia "};
    const char* const kPrices[] = {"3.99", "1.38", "1.79", "1.79", "2.99", "0.99", "2.79", "1.19"};
    for (uint8_t f = 0; f <= SANDIA; f++) {
        console.clear_output();
        showFrutaTicket(tFruta(f));
        showFruitPrice(tFruta(f));
        EXPECT_EQ(console.output(), std::string(kNames[f]) + kPrices[f]);
    }
    console.clear_output();
    showFrutaTicket(tFruta(8));
    showFruitPrice(tFruta(0xff));
    EXPECT_EQ(console.output(), "") << "a code outside the list prints nothing";
}

} // namespace
