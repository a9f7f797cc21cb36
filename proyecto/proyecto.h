// The checkout application's shared state and arithmetic: the client and order ledger, the
// fruit codes and their prices, and the digit rule that turns a Q10 value into decimal text.

#ifndef PROYECTO_H
#define PROYECTO_H

#include "common_types.h"
#include "fix_types.h"

// Fraction bits of weights and prices: value = raw / 1024.
extern const int QM;
// Ten in Q10, the multiplier of the digit rule.
#define X10 0x2800

enum tFruta : uint8 {
    FRESA = 0,
    PLATANO = 1,
    PERA = 2,
    MANZANA = 3,
    KIWI = 4,
    NARANJA = 5,
    MANGO = 6,
    SANDIA = 7,
};

// Prices per kilogram, Q10.
extern const ufix32 P_FRESA;
extern const ufix32 P_PLATANO;
extern const ufix32 P_PERA;
extern const ufix32 P_MANZANA;
extern const ufix32 P_KIWI;
extern const ufix32 P_NARANJA;
extern const ufix32 P_MANGO;
extern const ufix32 P_SANDIA;

enum tOption : uint8 {
    DEFAULT = 0,
    CONTINUE = 1,
    CANCEL = 2,
    FINALIZE = 3,
};

#define MAX_CLIENTES 16
#define MAX_PEDIDOS 10

struct tPedido {
    tFruta fruta;
    ufix16 weight;
    ufix32 price;
};

struct tListaPedidos {
    tPedido listaPedidos[MAX_PEDIDOS];
    int cont;
};

struct tCliente {
    int activo;
    tListaPedidos pedidos;
};

struct tListaClientes {
    tCliente listaClientes[MAX_CLIENTES];
    int cont;
};

// The client every ledger step works on: the last key read by the keypad handler.
extern volatile int clienteCorriente;

void inicializarClientes(tListaClientes* listaClientes);
// Books one line for clienteCorriente. A client that already holds MAX_PEDIDOS lines is
// left as it is and FALSE is returned, so nothing is shown or charged that was not booked.
int addOrder(tListaClientes* listaClientes, ufix16 weight, ufix32 price, tFruta fruit);
// The current client's purchase ends: its lines go and it leaves the active clients.
// Returns TRUE when no active client is left.
int finalizarCliente(tListaClientes* listaClientes);
// The current client's lines are discarded; it stays active and counted.
void cancelarCliente(tListaClientes* listaClientes);

// The list price per kilogram of a fruit; 0 for a code outside FRESA..SANDIA.
ufix32 precioKilo(tFruta fruta);
ufix32 calculatePrice(tFruta fruta, ufix16 weight);
ufix32 calculaPrecioTotal(tCliente cliente);

// A Q10 value as decimal text, cut (never rounded) after `decimales` fraction digits.
#define MAX_DECIMALES 3
struct tDecimal {
    uint32 entero;                // integer part, value >> QM
    uint8 decimales;              // fraction digits held below
    uint8 digitos[MAX_DECIMALES]; // each 0-9, first after the point first
};
tDecimal fixToDecimal(ufix32 value, uint8 decimales);

#endif
