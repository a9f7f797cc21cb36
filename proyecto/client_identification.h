// Client identification: the client number is the scan code (0-15) of one key of the keypad,
// read by the keypad's interrupt handler into clienteCorriente.

#ifndef CLIENT_IDENTIFICATION_H
#define CLIENT_IDENTIFICATION_H

// Installs isr_keypad (for good), draws the prompt "INTRODUCE EL ID DEL CLIENTE POR KEYPAD" at
// (9, 90) and returns once the handler has read one key press made from the start of the
// prompt on: clienteCorriente then holds that key, or the number it held before if the key
// could not be identified.
void getCliente(void);

// The keypad handler: reads the key to its release and makes it the current client. Prints
// "  - KEYPAD FAILURE\n" on the console when no key could be identified. A request served
// after its key was already up (pressed while interrupts were masked) is only acknowledged.
void isr_keypad(void);

#endif
