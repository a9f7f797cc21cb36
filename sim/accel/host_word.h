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

// A digest of size bytes of code (whole words), to tell code rewritten in place.
inline uint64_t code_digest(const uint8_t* code, uint32_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i + 4 <= size; i += 4)
        h = (h ^ read_word(code + i)) * 0x100000001b3ull;
    return h;
}

} // namespace sim

#endif
