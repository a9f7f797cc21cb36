// The boxes of the fruit grid and of the option bar: each is drawn as a one-pixel outline
// inside xleft <= x < xright, yup <= y < ydown, and answers the touches inside that outline's
// rectangle less its left column and top row, so that the lines two boxes share belong to
// neither.

#ifndef CAJAS_H
#define CAJAS_H

#include "common_types.h"
#include "lcd.h"

struct tCaja {
    uint16 xleft, yup, xright, ydown;
};

inline void drawCaja(const tCaja& caja)
{
    lcd_draw_box(caja.xleft, caja.yup, caja.xright, caja.ydown, BLACK, 1);
}

inline bool tocaCaja(const tCaja& caja, uint16 x, uint16 y)
{
    return x > caja.xleft && x < caja.xright && y > caja.yup && y < caja.ydown;
}

#endif
