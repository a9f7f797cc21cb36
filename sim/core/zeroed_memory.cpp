#include "core/zeroed_memory.h"

#include <sys/mman.h>

#include <new>

namespace sim {

ZeroedMemory::ZeroedMemory(size_t size) : size_(size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
}

ZeroedMemory::~ZeroedMemory()
{
    munmap(data_, size_);
}

} // namespace sim
