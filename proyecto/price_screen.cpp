// The price and total screens and the option bar. The amount is drawn in double size from
// x 140: its integer part, then the point, two decimals and "euros", 20 pixels apart; the
// point stands right of the last integer digit (160 for one digit, 180 for two, 200 for three).

#include "price_screen.h"

#include "cajas.h"
#include "lcd.h"
#include "timers.h"
#include "ts.h"

#define AMOUNT_X 140
#define AMOUNT_Y 90
#define EUROS_Y 100
#define DIGIT_STEP 20
#define PRICE_DECIMALS 2

#define BLINK_MS 200

struct tBoton {
    tCaja caja;
    uint16 labelX;
    const char* label;
    tOption result;
};

#define LABEL_Y 196

static const tBoton botones[] = {
    {{0, 179, 79, 239}, 5, "Continuar", CONTINUE},
    {{119, 179, 199, 239}, 129, "Cancelar", CANCEL},
    {{239, 179, 319, 239}, 244, "Finalizar", FINALIZE},
};

// x of the point: one double-size cell plus a gap after the integer part's last digit.
static uint16 pointX(uint32 entero)
{
    if (entero <= 9)
        return 160;
    if (entero <= 99)
        return 180;
    return 200; // totals of 100 euros or more: three digits, up to 159
}

void showPrice(tCliente cliente, int muestraCuadricula)
{
    ufix32 price = 0;
    if (muestraCuadricula == 0) {
        price = calculaPrecioTotal(cliente);
        lcd_puts_x2(40, 60, BLACK, "TOTAL:");
    } else {
        lcd_puts_x2(40, 60, BLACK, "PRECIO:");
        // The last line booked; a client with none (its key pressed after the booking) has 0.
        const int cont = cliente.pedidos.cont;
        if (cont > 0 && cont <= MAX_PEDIDOS)
            price = cliente.pedidos.listaPedidos[cont - 1].price;
    }

    const tDecimal amount = fixToDecimal(price, PRICE_DECIMALS);
    lcd_putint_x2(AMOUNT_X, AMOUNT_Y, BLACK, (int32)amount.entero);
    uint16 posX = pointX(amount.entero);
    lcd_putchar_x2(posX, AMOUNT_Y, BLACK, '.');
    for (int i = 0; i < PRICE_DECIMALS; i++) {
        posX += DIGIT_STEP;
        lcd_putint_x2(posX, AMOUNT_Y, BLACK, amount.digitos[i]);
    }
    posX += DIGIT_STEP;
    lcd_puts(posX, EUROS_Y, BLACK, "euros");

    if (muestraCuadricula == 1)
        showOptionBar();
}

void showOptionBar(void)
{
    for (const tBoton& boton : botones)
        drawCaja(boton.caja);
    for (const tBoton& boton : botones)
        lcd_puts(boton.labelX, LABEL_Y, BLACK, boton.label);
}

tOption chooseOption(void)
{
    for (;;) {
        uint16 x, y;
        ts_getpos(&x, &y);
        for (const tBoton& boton : botones) {
            if (tocaCaja(boton.caja, x, y)) {
                // Opaque cells on white: the label in WHITE blanks it
                lcd_puts(boton.labelX, LABEL_Y, WHITE, boton.label);
                sw_delay_ms(BLINK_MS);
                lcd_puts(boton.labelX, LABEL_Y, BLACK, boton.label);
                return boton.result;
            }
        }
    }
}
