// The checkout cycle, the terminal's only foreground activity. Interrupt handlers run beside
// it (clock, push buttons, keypad); it masks them only while the welcome picture waits.

#include "checkout.h"

#include "client_identification.h"
#include "keypad.h"
#include "lcd.h"
#include "peso.h"
#include "price_screen.h"
#include "productos.h"
#include "reloj.h"
#include "s3cev40.h"
#include "scaleEmulator.h"
#include "system.h"
#include "ticket.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"

#define STEP_DELAY_MS 1000
#define FULL_NOTICE_MS 2000

void checkoutStartUp(tCheckout* checkout)
{
    inicializarClientes(&checkout->listaClientes);
    checkout->weight = 0;
    checkout->price = 0;
    checkout->rtc_time = rtc_time_t{}; // only the day of the week is passed on unasked
    checkout->fruit = FRESA;
    checkout->option = DEFAULT;

    sys_init();
    uart0_init();
    timers_init();
    keypad_init();
    // The scale emulator sets up its own timers after every timer reset, and seeds its
    // generator from the clock before the default date replaces it.
    scale_init();
    rtc_init();
    lcd_init();
    ts_init(); // the operator's calibration touches, on the LCD
    lcd_clear();
    lcd_on();
    ts_on();
    checkout->rtc_time = getTime(checkout->rtc_time);
}

// The welcome picture until a touch, with every interrupt held off meanwhile.
static void welcome(void)
{
    INT_DISABLE;
    lcd_putWallpaper(PP);
    ts_wait_down();
    lcd_clear();
    INT_ENABLE;
}

// The client's number, read from the keypad under its prompt, is shown for a second.
static void identifyClient(void)
{
    getCliente();
    lcd_puts(9, 160, BLACK, "NUMERO DEL CLIENTE: ");
    lcd_putint(170, 160, BLACK, clienteCorriente);
    sw_delay_ms(STEP_DELAY_MS);
    lcd_clear();
}

// A client already holding MAX_PEDIDOS lines books nothing more: no price is shown.
static void showClientFull(void)
{
    lcd_puts(9, 90, BLACK, "EL CLIENTE YA TIENE 10 PRODUCTOS:");
    lcd_puts(9, 120, BLACK, "ESTE PRODUCTO NO SE HA ANOTADO");
    sw_delay_ms(FULL_NOTICE_MS);
    lcd_clear();
}

static tCliente currentClient(const tCheckout* checkout)
{
    return checkout->listaClientes.listaClientes[clienteCorriente];
}

void checkoutPass(tCheckout* checkout)
{
    if (checkout->option != CONTINUE)
        checkout->option = DEFAULT;
    if (checkout->option == DEFAULT)
        welcome();

    lcd_puts_x2(9, 90, BLACK, "COLOQUE EL PRODUCTO");
    do {
        checkout->weight = pesoCambiando();
    } while (checkout->weight == 0);
    sw_delay_ms(STEP_DELAY_MS);
    lcd_clear();

    lcd_putWallpaper(FRUTAS);
    productListView(checkout->weight);
    checkout->fruit = chooseProduct(&checkout->option);
    lcd_clear();
    // A cancel in the menu identifies no one and books nothing: it is no client's cancel.
    const bool menuCancelled = checkout->option == CANCEL;

    if (checkout->option != CANCEL) {
        identifyClient();
        checkout->price = calculatePrice(checkout->fruit, checkout->weight);
        if (addOrder(&checkout->listaClientes, checkout->weight, checkout->price,
                     checkout->fruit)) {
            showPrice(currentClient(checkout), 1);
        } else {
            // The full client still chooses, before their total: only Finalizar ends a
            // client, and no later line of theirs can bring the bar back.
            showClientFull();
            showPrice(currentClient(checkout), 0);
            showOptionBar();
        }
        checkout->option = chooseOption();
        lcd_clear();
    }

    if (checkout->option == FINALIZE) {
        showPrice(currentClient(checkout), 0);
        showTicket(currentClient(checkout));
        lcd_puts(20, 170, BLACK, "GRACIAS POR SU COMPRA");
        ts_wait_down();
        lcd_clear();
        if (finalizarCliente(&checkout->listaClientes))
            checkout->option = CONTINUE;
    }
    if (checkout->option == CANCEL && !menuCancelled)
        cancelarCliente(&checkout->listaClientes);

    if (checkout->weight != 0) {
        lcd_puts_x2(11, 90, BLACK, "RETIRE EL PRODUCTO");
        do {
            checkout->weight = pesoCambiando();
        } while (checkout->weight != 0);
        sw_delay_ms(STEP_DELAY_MS);
        lcd_clear();
    }
}
