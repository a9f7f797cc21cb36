// A block of zero bytes that the host backs only where it is written: mapped fresh, every page
// is the system's one zero page until a byte of it changes. Reading or comparing memory the
// program never touched (most of the board's RAM) then stays in the processor's cache.

#ifndef SIM_CORE_ZEROED_MEMORY_H
#define SIM_CORE_ZEROED_MEMORY_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class ZeroedMemory {
public:
    explicit ZeroedMemory(size_t size);
    ~ZeroedMemory();
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

    // Every byte zero again, and the host's backing given back.
    void clear();

    // For each `page` bytes (a multiple of the host's page), whether it may hold other bytes
    // than zeros: false only for memory the host has never backed (neither written nor read
    // since it was mapped; the host's page table says so). All true when the host cannot tell.
    void touched(size_t page, std::vector<uint8_t>& out) const;

private:
    uint8_t* data_;
    size_t size_;
    // The page map of the process that opened it, when it can be read: a process forked from
    // that one (a scenario case) opens its own, or it would read its parent's pages.
    mutable int page_table_ = -1;
    mutable pid_t page_table_owner_ = 0;
};

} // namespace sim

#endif
