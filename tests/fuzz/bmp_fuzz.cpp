// The picture loader on arbitrary bytes, at the welcome picture's address: a picture is read
// and its place checked, or it is refused with a LoadError.

#include <cstddef>
#include <cstdint>

#include "machine/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const sim::Picture picture = sim::Picture::parse({data, data + size}, "fuzz.bmp", sim::PP_ADDR);
        sim::check_layout(sim::Program{}, {picture});
    } catch (const sim::LoadError&) {
    }
    return 0;
}
