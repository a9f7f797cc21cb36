// The price screen (the line just booked, with the Continuar / Cancelar / Finalizar bar) and
// the total screen (the client's total; with the bar too for a client refused an eleventh
// line), and the touch on the bar.

#ifndef PRICE_SCREEN_H
#define PRICE_SCREEN_H

#include "proyecto.h"

// muestraCuadricula 1: "PRECIO:", the price of the client's last line and the option bar;
// 0: "TOTAL:" and the client's total. Amounts show two decimals, cut.
void showPrice(tCliente cliente, int muestraCuadricula);

// The Continuar / Cancelar / Finalizar bar at the bottom of the screen.
void showOptionBar(void);

// Waits, with no time-out, for a touch on one of the three buttons; its label blinks off for
// 200 ms. Returns CONTINUE, CANCEL or FINALIZE.
tOption chooseOption(void);

#endif
