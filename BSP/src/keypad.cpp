// The S3CEV40's 4 x 4 matrix keypad. A byte read from the latch at KEYPAD_ADDR returns one
// row of keys in bits 3-0 (0 = down); the row is the one whose address bit (1 to 4) is 0 in
// the offset. Port G pin 1 (PDATG bit 1) is low while any key is down; the same pin is EINT1,
// the keypad's interrupt, BIT_KEYPAD, set up by sys_init to trigger when a key goes down.
// Debouncing is by fixed delays after the line changes.

#include "keypad.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define KEYS_PER_ROW 4

// Latch offsets of the rows in scan order: row r holds codes 4r (bit 3) to 4r + 3 (bit 0).
static constexpr uint32 row_offsets[] = {0x1c, 0x1a, 0x16, 0x0e};

static bool key_line_down(void)
{
    return (PDATG & PDATG_KEY_DOWN) == 0;
}

static void wait_line_down(void)
{
    while (!key_line_down()) {
    }
}

static void wait_line_up(void)
{
    while (key_line_down()) {
    }
}

void keypad_init(void)
{
    timers_init();
}

// Several keys down: the earliest row wins, and in a row the lowest code.
uint8 keypad_scan(void)
{
    uint8 code = 0;
    for (uint32 offset : row_offsets) {
        const uint8 keys = REG8(KEYPAD_ADDR + offset); // bits 7-4 are not keys
        for (uint8 bit = 1u << (KEYS_PER_ROW - 1); bit != 0; bit >>= 1, code++)
            if (!(keys & bit))
                return code;
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_status(uint8 scancode)
{
    return keypad_scan() == scancode ? KEY_DOWN : KEY_UP;
}

void keypad_wait_keydown(uint8 scancode)
{
    for (;;) {
        wait_line_down();
        sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
        if (keypad_scan() == scancode)
            return;
        wait_line_up();
        sw_delay_ms(KEYPAD_KEYUP_DELAY);
    }
}

void keypad_wait_keyup(uint8 scancode)
{
    keypad_wait_keydown(scancode);
    wait_line_up();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
}

void keypad_wait_any_keydown(void)
{
    wait_line_down();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
}

// A whole press and release.
void keypad_wait_any_keyup(void)
{
    keypad_wait_any_keydown();
    wait_line_up();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
}

uint8 keypad_getchar(void)
{
    keypad_wait_any_keydown();
    const uint8 code = keypad_scan();
    keypad_wait_any_keyup();
    return code;
}

// *ms runs from the key going down, debounce included, to its release.
uint8 keypad_getchartime(uint16* ms)
{
    wait_line_down();
    timer3_start();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    wait_line_up();
    *ms = timer3_stop() / 10;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

// ms counts timer-3 ticks of 0.1 ms; the key must go down and come up again within them.
uint8 keypad_timeout_getchar(uint16 ms)
{
    uint8 code = KEYPAD_TIMEOUT;
    timer3_start_timeout(ms);
    while (!key_line_down() && !timer3_timeout()) {
    }
    if (!timer3_timeout()) {
        sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
        code = keypad_scan();
    }
    while (key_line_down() && !timer3_timeout()) {
    }
    if (timer3_timeout())
        return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

// A request left pending by an earlier press is dropped, so the handler runs only for
// presses made from now on.
void keypad_open(void (*isr)(void))
{
    pISR_KEYPAD = isr;
    I_ISPC = BIT_KEYPAD;
    intmsk_unmask(BIT_KEYPAD);
}

void keypad_close(void)
{
    intmsk_mask(BIT_KEYPAD);
    pISR_KEYPAD = isr_KEYPAD_dummy;
}
