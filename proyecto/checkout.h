// The checkout cycle: start-up of every driver in its order, then one purchase per pass —
// welcome, weighing, fruit menu, client number, price and options, total and ticket, removal.

#ifndef CHECKOUT_H
#define CHECKOUT_H

#include "proyecto.h"
#include "rtc.h"

// What lives for the whole run in main's frame.
struct tCheckout {
    tListaClientes listaClientes;
    ufix16 weight;       // the settled weight of this pass; 0 once it has been taken off
    ufix32 price;        // the price of the line booked in this pass
    rtc_time_t rtc_time; // the date and time typed at start-up
    tFruta fruit;        // the fruit chosen in this pass; meaningless after a cancel
    tOption option;      // the outcome of this pass, which decides how the next one begins
};

// The empty client table, every driver started in its order, the touch screen calibrated and
// the date and time asked on the console; the clock is drawn once a second from then on.
void checkoutStartUp(tCheckout* checkout);

// One purchase: adds at most one order line to one client.
void checkoutPass(tCheckout* checkout);

#endif
