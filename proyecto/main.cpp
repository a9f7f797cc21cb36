// The checkout terminal: start-up of every driver in its order, then the checkout cycle.

#include "proyecto.h"
#include "rtc.h"
#include "scaleEmulator.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

int main(void)
{
    tListaClientes listaClientes;
    inicializarClientes(&listaClientes);
    sys_init();
    uart0_init();
    timers_init();
    // The scale emulator sets up its own timers after every timer reset, and seeds its
    // generator from the clock before the default date replaces it.
    scale_init();
    rtc_init();
    for (;;) {
    }
}
