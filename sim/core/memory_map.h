// The S3C44B0X's memory map as the core sees it: ROM, RAM and the internal SRAM are memory of
// the core's own; the register window is handed to the bus, where the board's devices answer.

#ifndef SIM_CORE_MEMORY_MAP_H
#define SIM_CORE_MEMORY_MAP_H

#include <cstdint>

namespace sim {

constexpr uint32_t ROM_BASE = 0x00000000;
constexpr uint32_t ROM_SIZE = 0x00200000;
constexpr uint32_t RAM_BASE = 0x0c000000;
constexpr uint32_t RAM_SIZE = 0x00800000;
constexpr uint32_t ISRAM_BASE = 0x10000000;
constexpr uint32_t ISRAM_SIZE = 0x200;
constexpr uint32_t REGISTER_WINDOW_START = 0x01c00000;
constexpr uint32_t REGISTER_WINDOW_END = 0x0bffffff;

} // namespace sim

#endif
