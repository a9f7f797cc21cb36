// The fruit menu. The grid's boxes, in fruit-code order, are both what is drawn and where a
// touch picks a fruit; the clock keeps the band above the grid, the weight line lies below.

#include "productos.h"

#include "cajas.h"
#include "lcd.h"
#include "peso.h"
#include "ts.h"

static const tCaja cuadricula[] = {
    {0, 25, 79, 84},  {79, 25, 159, 84},  {159, 25, 239, 84},  {239, 25, 319, 84},
    {0, 84, 79, 144}, {79, 84, 159, 144}, {159, 84, 239, 144}, {239, 84, 319, 144},
};
static_assert(sizeof cuadricula / sizeof cuadricula[0] == SANDIA + 1, "one box per fruit");

// Touches outside this band are ignored; inside it, one off every box cancels.
#define BAND_XMAX 318
#define BAND_YMIN 25
#define BAND_YMAX 143

// Where no touch has been read yet: off the screen, outside the band and every box.
#define NO_TOUCH 0xffff

static bool enBanda(uint16 x, uint16 y)
{
    return x <= BAND_XMAX && y >= BAND_YMIN && y <= BAND_YMAX;
}

void productListView(ufix16 weight)
{
    for (const tCaja& caja : cuadricula)
        drawCaja(caja);
    lcd_puts(80, 185, BLACK, "Peso:");
    showWeight(weight);
}

tFruta chooseProduct(tOption* option)
{
    uint8 state;
    uint16 x = NO_TOUCH;
    uint16 y = NO_TOUCH;
    do {
        state = ts_timeout_getpos(&x, &y, MENU_TIMEOUT);
    } while (!enBanda(x, y) && state != TS_TIMEOUT);

    // A touch still held at the time-out counts as long as it was read on a fruit.
    for (uint8 fruta = FRESA; fruta <= SANDIA; fruta++)
        if (tocaCaja(cuadricula[fruta], x, y))
            return (tFruta)fruta;
    *option = CANCEL;
    return FRESA;
}
