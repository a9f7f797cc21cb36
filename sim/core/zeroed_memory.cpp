#include "core/zeroed_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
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
    if (page_table_ >= 0)
        close(page_table_);
    munmap(data_, size_);
}

void ZeroedMemory::clear()
{
    // A private anonymous mapping reads as zeros again after this, in untouched pages.
    if (madvise(data_, size_, MADV_DONTNEED) != 0)
        std::memset(data_, 0, size_);
}

// A page map entry a host page: bit 63 present in memory, bit 62 swapped out. A private
// anonymous page that is neither has never been touched, and reads as zeros.
void ZeroedMemory::touched(size_t page, std::vector<uint8_t>& out) const
{
    out.assign(size_ / page, 1);
    if (page_table_owner_ != getpid()) {
        if (page_table_ >= 0)
            close(page_table_);
        page_table_ = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        page_table_owner_ = getpid();
    }
    const long host_page = sysconf(_SC_PAGESIZE);
    if (page_table_ < 0 || host_page <= 0 || page % size_t(host_page) != 0)
        return;
    const size_t per_page = page / size_t(host_page), count = size_ / size_t(host_page);
    std::vector<uint64_t> entries(count);
    const off_t at = off_t(reinterpret_cast<uintptr_t>(data_) / size_t(host_page) * 8);
    const ssize_t want = ssize_t(count * 8);
    if (pread(page_table_, entries.data(), size_t(want), at) != want)
        return;
    for (size_t k = 0; k < out.size(); ++k) {
        bool any = false;
        for (size_t h = k * per_page; h < (k + 1) * per_page; ++h)
            any = any || (entries[h] >> 62) != 0;
        out[k] = any;
    }
}

} // namespace sim
