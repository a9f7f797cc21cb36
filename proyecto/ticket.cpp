// The serial ticket: plain text on UART0, columns separated by tabs, lines ended by a single
// line feed. Numbers show two decimals, cut and not rounded.

#include "ticket.h"

#include "uart.h"

#define TICKET_DECIMALS 2

// Seven characters each, padded on the right, in fruit-code order.
static const char* const nombres[] = {
    "Fresa  ", "Platano", "Pera   ", "Manzana", "Kiwi   ", "Naranja", "Mango  ", "Sandia ",
};
static_assert(sizeof nombres / sizeof nombres[0] == SANDIA + 1, "one name per fruit");

void showNumberTicket(ufix32 value)
{
    const tDecimal number = fixToDecimal(value, TICKET_DECIMALS);
    uart0_putint((int32)number.entero);
    uart0_putchar('.');
    for (int i = 0; i < TICKET_DECIMALS; i++)
        uart0_putint(number.digitos[i]);
}

void showFrutaTicket(tFruta fruta)
{
    if (fruta <= SANDIA)
        uart0_puts(nombres[fruta]);
}

void showFruitPrice(tFruta fruta)
{
    if (fruta <= SANDIA)
        showNumberTicket(precioKilo(fruta));
}

void showTicket(tCliente cliente)
{
    uart0_puts("\nTICKET CLIENTE NUMERO ");
    uart0_putint(clienteCorriente);
    uart0_puts("\n\n");
    uart0_puts("Fruta\t\tPeso\t\tPrecio/kg\t\tPrecio\n");
    for (int i = 0; i < cliente.pedidos.cont; i++) {
        const tPedido& pedido = cliente.pedidos.listaPedidos[i];
        showFrutaTicket(pedido.fruta);
        uart0_puts("\t");
        showNumberTicket(pedido.weight);
        uart0_puts("\t\t");
        showFruitPrice(pedido.fruta);
        uart0_puts("\t\t\t");
        showNumberTicket(pedido.price);
        uart0_puts("\n");
    }
    uart0_puts("------------------------------------------------\n");
    const ufix32 precioTotal = calculaPrecioTotal(cliente);
    uart0_puts("TOTAL: ");
    showNumberTicket(precioTotal);
    uart0_puts("\nGRACIAS POR TUS COMPRAS");
    uart0_puts("\n");
}
