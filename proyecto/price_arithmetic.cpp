// Fixed-point prices: Q10 weights and money, the price list, the price of a weighed fruit,
// a client's total and the digit rule that writes a Q10 value in decimal.

#include "proyecto.h"

const int QM = 10;

const ufix32 P_FRESA = 0xff6;
const ufix32 P_PLATANO = 0x58f;
const ufix32 P_PERA = 0x729;
const ufix32 P_MANZANA = 0x729;
const ufix32 P_KIWI = 0xbf6;
const ufix32 P_NARANJA = 0x3f6;
const ufix32 P_MANGO = 0xb29;
const ufix32 P_SANDIA = 0x4c3;

ufix32 precioKilo(tFruta fruta)
{
    switch (fruta) {
    case FRESA:
        return P_FRESA;
    case PLATANO:
        return P_PLATANO;
    case PERA:
        return P_PERA;
    case MANZANA:
        return P_MANZANA;
    case KIWI:
        return P_KIWI;
    case NARANJA:
        return P_NARANJA;
    case MANGO:
        return P_MANGO;
    case SANDIA:
        return P_SANDIA;
    }
    return 0;
}

ufix32 calculatePrice(tFruta fruta, ufix16 weight)
{
    const ufix16 precio_fruta = (ufix16)precioKilo(fruta); // every list price fits 16 bits
    ufix32 aux = (ufix32)precio_fruta * weight;            // Q20, at most 4086 * 65535
    aux = aux + (1u << (QM - 1));                          // round half up
    aux = aux >> QM;
    return aux;
}

ufix32 calculaPrecioTotal(tCliente cliente)
{
    ufix32 total = 0;
    for (int i = 0; i < cliente.pedidos.cont; i++)
        total = total + cliente.pedidos.listaPedidos[i].price;
    return total;
}

tDecimal fixToDecimal(ufix32 value, uint8 decimales)
{
    tDecimal d = {};
    d.entero = value >> QM;
    d.decimales = decimales < MAX_DECIMALES ? decimales : MAX_DECIMALES;
    ufix32 f = value & 0x3ff;
    for (uint8 i = 0; i < d.decimales; i++) {
        ufix32 aux = f * X10;
        aux = aux + (1u << (QM - 1)); // the half never carries: exactly f * 10 in Q10
        aux = aux >> QM;
        d.digitos[i] = (uint8)(aux >> QM);
        f = aux & 0x3ff;
    }
    return d;
}
