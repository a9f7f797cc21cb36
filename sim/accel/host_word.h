// A word of the guest's memory as the host holds it (little-endian on both), at any alignment.

#ifndef SIM_ACCEL_HOST_WORD_H
#define SIM_ACCEL_HOST_WORD_H

#include <cstdint>
#include <cstring>

namespace sim {

inline uint32_t read_word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void write_word(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace sim

#endif
