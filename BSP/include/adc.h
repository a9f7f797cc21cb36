// The chip's analog-to-digital converter: eight inputs, 10-bit samples averaged over five
// conversions, and its end-of-conversion interrupt.

#ifndef ADC_H
#define ADC_H

#include "common_types.h"

#define ADC_AIN0 0
#define ADC_AIN1 1
#define ADC_AIN2 2
#define ADC_AIN3 3
#define ADC_AIN4 4
#define ADC_AIN5 5
#define ADC_AIN6 6
#define ADC_AIN7 7

void adc_init(void);
void adc_on(void);
void adc_off(void);
uint8 adc_status(void);
uint16 adc_getSample(uint8 ch);
void adc_open(void (*isr)(void));
void adc_close(void);

#endif
