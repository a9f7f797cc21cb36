// The client's ticket, printed on the serial console when the client finishes: one line per
// order line (fruit, weight, price per kilogram, line price), the total and a closing line.

#ifndef TICKET_H
#define TICKET_H

#include "proyecto.h"

// The ticket of the client given (a copy), headed with the number clienteCorriente holds now.
void showTicket(tCliente cliente);

// A Q10 value as its integer part, '.', and two decimals cut by the digit rule.
void showNumberTicket(ufix32 value);

// The fruit's name, seven characters; nothing for a code outside FRESA..SANDIA.
void showFrutaTicket(tFruta fruta);

// The fruit's price per kilogram; nothing for a code outside FRESA..SANDIA.
void showFruitPrice(tFruta fruta);

#endif
