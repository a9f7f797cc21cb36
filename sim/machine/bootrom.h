// The boot ROM image, assembled from platform/bootrom.S at build time.

#ifndef SIM_MACHINE_BOOTROM_H
#define SIM_MACHINE_BOOTROM_H

#include <cstdint>

extern const uint8_t bootrom_image[];
extern const uint32_t bootrom_image_size;

#endif
