// The client table: up to 16 clients, known by their keypad number, each with up to ten
// order lines. Every operation works on the entry of clienteCorriente.

#include "proyecto.h"

volatile int clienteCorriente = 0;

void inicializarClientes(tListaClientes* listaClientes)
{
    for (int i = 0; i < MAX_CLIENTES; i++) {
        listaClientes->listaClientes[i].pedidos.cont = 0;
        listaClientes->listaClientes[i].activo = 0;
    }
    listaClientes->cont = 0;
}

int addOrder(tListaClientes* listaClientes, ufix16 weight, ufix32 price, tFruta fruit)
{
    tCliente& cliente = listaClientes->listaClientes[clienteCorriente];
    // A full client books nothing: the ledger, its total and its ticket stay what was booked.
    if (cliente.pedidos.cont >= MAX_PEDIDOS)
        return FALSE;
    if (cliente.activo == 0) {
        cliente.activo = 1;
        listaClientes->cont++;
    }
    tPedido pedido;
    pedido.fruta = fruit;
    pedido.price = price;
    pedido.weight = weight;
    cliente.pedidos.listaPedidos[cliente.pedidos.cont] = pedido;
    cliente.pedidos.cont++;
    return TRUE;
}

int finalizarCliente(tListaClientes* listaClientes)
{
    tCliente& cliente = listaClientes->listaClientes[clienteCorriente];
    cliente.pedidos.cont = 0;
    // Only a client that was active leaves the count, so it always equals the active clients.
    if (cliente.activo != 0) {
        cliente.activo = 0;
        listaClientes->cont--;
    }
    return listaClientes->cont == 0;
}

void cancelarCliente(tListaClientes* listaClientes)
{
    listaClientes->listaClientes[clienteCorriente].pedidos.cont = 0;
}
