// Analog-to-digital converter of the S3C44B0X. ADCCON selects the input (bits 4-2), puts
// the converter to sleep (bit 5), starts a conversion (bit 0, cleared by the chip once the
// conversion has begun) and shows its end (bit 6); ADCPSR sets the conversion clock; ADCDAT
// holds the last result in bits 9-0. The end-of-conversion interrupt is BIT_ADC.

#include "adc.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define ADC_PRESCALER 25
#define ADC_WAKEUP_MS 10
#define ADC_SETTLE_MS 10
#define ADC_CONVERSIONS 5

static uint8 state = OFF;

void adc_init(void)
{
    ADCPSR = ADC_PRESCALER;
    adc_off();
}

void adc_on(void)
{
    ADCCON &= ~ADCCON_SLEEP;
    sw_delay_ms(ADC_WAKEUP_MS);
    state = ON;
}

void adc_off(void)
{
    ADCCON |= ADCCON_SLEEP;
    state = OFF;
}

uint8 adc_status(void)
{
    return state;
}

// Wakes the converter whatever `state` says, and leaves it awake on input ch.
uint16 adc_getSample(uint8 ch)
{
    ADCCON = (uint32)ch << ADCCON_INPUT_SHIFT;
    sw_delay_ms(ADC_SETTLE_MS);

    uint32 sample = 0;
    for (int i = 0; i < ADC_CONVERSIONS; i++) {
        ADCCON |= ADCCON_START;
        // The end flag still shows the previous conversion until this one has begun, which
        // is when the chip clears the start bit: waiting for it keeps each result distinct.
        while (ADCCON & ADCCON_START) {
        }
        while (!(ADCCON & ADCCON_END_FLAG)) {
        }
        sample += ADCDAT & ADCDAT_RESULT;
    }
    return (uint16)(sample / ADC_CONVERSIONS);
}

void adc_open(void (*isr)(void))
{
    pISR_ADC = isr;
    intmsk_unmask(BIT_ADC);
}

void adc_close(void)
{
    intmsk_mask(BIT_ADC);
    pISR_ADC = isr_ADC_dummy;
}
