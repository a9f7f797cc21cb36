// The weight line near the bottom of the screen: "Peso:", the kilograms in double-size digits
// with three decimals, and "Kg".

#ifndef PESO_H
#define PESO_H

#include "fix_types.h"

// Follows the scale, redrawing the line at every change, until two consecutive readings agree
// (the one before the first counting as 0); returns that settled weight, Q10 kilograms.
ufix16 pesoCambiando(void);

// Draws the weight and "Kg" once, without "Peso:" and without waiting.
void showWeight(ufix16 weight);

#endif
