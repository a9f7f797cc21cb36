// The saved-state reader on arbitrary bytes: a state's header is checked and its parts
// inflated, or it is refused with a StateError.

#include <cstddef>
#include <cstdint>

#include "machine/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        sim::unpack_state(data, size);
    } catch (const sim::StateError&) {
    }
    return 0;
}
