// The fruit menu: a 4 x 2 grid laid over the FRUTAS picture, the weight under it, and the
// touch that picks a fruit or cancels the purchase.

#ifndef PRODUCTOS_H
#define PRODUCTOS_H

#include "proyecto.h"

// Ticks of timer 3 (0.1 ms) each wait for a touch lasts: 3.7856 s.
#define MENU_TIMEOUT 37856

// Draws the grid, "Peso:" and the weight.
void productListView(ufix16 weight);

// Waits for a touch in the grid band, each ignored touch restarting the time-out. Returns the
// fruit touched and leaves *option alone; a touch on a grid line or the time-out writes CANCEL
// into *option, and the fruit returned means nothing.
tFruta chooseProduct(tOption* option);

#endif
