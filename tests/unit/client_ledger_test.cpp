// The client table through a few purchases: activation, counting, finish, cancel, capacity.
#include <gtest/gtest.h>

#include <cstring>

#include "proyecto.h"

namespace {

// Runs one client table through addOrder, cancelarCliente and finalizarCliente. None of them takes
// a client number: they act on the global clienteCorriente, so a test has to select the client
// there first. book() does so and leaves that client selected, which is why a cancel can follow it
// directly, while finishing a different client sets the global again.
struct Ledger : ::testing::Test {
    tListaClientes table;
    void SetUp() override
    {
        // whatever a previous pass left in memory must not matter
        std::memset(&table, 0x5a, sizeof table);
        inicializarClientes(&table);
        clienteCorriente = 0;
    }
    tCliente& client(int c) { return table.listaClientes[c]; }
    // A failed ASSERT_TRUE returns from this helper only; the calling test carries on with its
    // next line.
    void book(int c, ufix16 weight = 1024, ufix32 price = 4086, tFruta fruit = FRESA)
    {
        clienteCorriente = c;
        ASSERT_TRUE(addOrder(&table, weight, price, fruit));
    }
};

TEST_F(Ledger, StartsEmpty)
{
    EXPECT_EQ(table.cont, 0);
    for (const tCliente& c : table.listaClientes) {
        EXPECT_EQ(c.activo, 0);
        EXPECT_EQ(c.pedidos.cont, 0);
    }
}

TEST_F(Ledger, FirstLineActivatesTheClientAndLaterLinesAppend)
{
    book(5, 512, 712, PLATANO);
    EXPECT_EQ(client(5).activo, 1);
    EXPECT_EQ(client(5).pedidos.cont, 1);
    EXPECT_EQ(client(5).pedidos.listaPedidos[0].fruta, PLATANO);
    EXPECT_EQ(client(5).pedidos.listaPedidos[0].weight, 512);
    EXPECT_EQ(client(5).pedidos.listaPedidos[0].price, 712u);
    EXPECT_EQ(table.cont, 1);
    book(5);
    EXPECT_EQ(client(5).pedidos.cont, 2);
    EXPECT_EQ(table.cont, 1);
    book(9);
    EXPECT_EQ(table.cont, 2);
}

TEST_F(Ledger, CancelDropsEveryLineButKeepsTheClientCounted)
{
    book(5, 100);
    book(5, 200);
    book(5, 300);
    cancelarCliente(&table);
    EXPECT_EQ(client(5).pedidos.cont, 0);
    EXPECT_EQ(client(5).activo, 1);
    EXPECT_EQ(table.cont, 1);
    // The cancel put the count back to 0, so this line takes slot 0, over the weight 100 booked
    // first.
    book(5, 400);
    EXPECT_EQ(client(5).pedidos.listaPedidos[0].weight, 400);
    EXPECT_EQ(table.cont, 1);
}

TEST_F(Ledger, CancelBeforeAnyKeyDiscardsClientZero)
{
    book(0);
    clienteCorriente = 0;
    cancelarCliente(&table);
    EXPECT_EQ(client(0).pedidos.cont, 0);
}

TEST_F(Ledger, FinishLeavesTheActiveClientsCounted)
{
    book(5);
    book(9);
    clienteCorriente = 5;
    // Client 9 is still active, so the count drops from 2 to 1 and the result is false.
    EXPECT_FALSE(finalizarCliente(&table));
    EXPECT_EQ(client(5).activo, 0);
    EXPECT_EQ(client(5).pedidos.cont, 0);
    EXPECT_EQ(table.cont, 1);
    clienteCorriente = 9;
    EXPECT_TRUE(finalizarCliente(&table)); // the last one: the next pass skips the welcome
    EXPECT_EQ(table.cont, 0);
}

TEST_F(Ledger, FinishOfAnIdleClientKeepsTheCountTrue)
{
    book(9);
    // Client 5 has no lines and was never activated, so finishing it must not take client 9 out of
    // the count.
    clienteCorriente = 5; // a key pressed after the last line was booked
    EXPECT_FALSE(finalizarCliente(&table));
    EXPECT_EQ(table.cont, 1);
    EXPECT_EQ(client(9).activo, 1);
    clienteCorriente = 3;
    EXPECT_FALSE(finalizarCliente(&table));
    EXPECT_EQ(table.cont, 1); // never below the clients that are active
}

TEST_F(Ledger, AFullClientBooksNothingMore)
{
    // Prices run 1, 2, 3 and so on; the total of 55 expected below is 1 + 2 + ... + 10, so it
    // depends on MAX_PEDIDOS being 10.
    for (int i = 0; i < MAX_PEDIDOS; i++)
        book(7, static_cast<ufix16>(i + 1), static_cast<ufix32>(i + 1));
    const tCliente before = client(7);
    // Client 8 is the next element of the array, so its first line is kept to catch a write
    // running past client 7.
    const tPedido neighbour = client(8).pedidos.listaPedidos[0];
    clienteCorriente = 7;
    EXPECT_FALSE(addOrder(&table, 999, 999, SANDIA));
    EXPECT_EQ(client(7).pedidos.cont, MAX_PEDIDOS);
    EXPECT_EQ(std::memcmp(&before, &client(7), sizeof before), 0);
    EXPECT_EQ(std::memcmp(&neighbour, &client(8).pedidos.listaPedidos[0], sizeof neighbour), 0);
    EXPECT_EQ(calculaPrecioTotal(client(7)), 55u);
    EXPECT_EQ(table.cont, 1);
}

} // namespace
