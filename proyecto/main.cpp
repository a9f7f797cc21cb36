// The checkout terminal: start-up of every driver in its order, then the checkout cycle.

#include "proyecto.h"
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
    for (;;) {
    }
}
