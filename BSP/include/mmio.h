// The seam between the firmware and the hardware. Every register, board latch, handler slot,
// board RAM area and processor status access of the drivers goes through these macros.
//
// On the target they are plain volatile accesses at the given address: zero cost.
// On the host (MMIO_HOST) they forward to a mmio::Bus that a unit test installs, handler
// slots are a host table, board RAM areas are host buffers and the processor status word is
// a host variable, so driver and application sources are the same in both builds.

#ifndef MMIO_H
#define MMIO_H

#include <stdint.h>

#ifndef MMIO_HOST

#define REG32(addr) (*(volatile uint32_t*)(addr))
#define REG16(addr) (*(volatile uint16_t*)(addr))
#define REG8(addr) (*(volatile uint8_t*)(addr))
#define ISR_SLOT(addr) (*(void (*volatile*)(void))(addr))
#define BOARD_AREA(addr) ((uint8_t*)(addr))

// An interrupt handler: IRQ-mode entry, every register it uses saved, `subs pc, lr, #4`.
#define INTERRUPT_HANDLER __attribute__((interrupt("IRQ")))

// The address the chip's bus masters (the LCD DMA) see for a buffer of ours.
static inline uint32_t bus_address(const volatile void* p)
{
    return (uint32_t)(uintptr_t)p;
}

static inline uint32_t cpu_get_cpsr(void)
{
    uint32_t cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr)::"memory");
    return cpsr;
}

// Writes the control field (mode, I and F bits) of the CPSR.
static inline void cpu_set_cpsr_c(uint32_t cpsr)
{
    asm volatile("msr cpsr_c, %0" ::"r"(cpsr) : "memory");
}

// Stops the processor for good: the fatal handlers end here.
[[noreturn]] static inline void cpu_halt(void)
{
    for (;;)
        asm volatile("" ::: "memory");
}

#else // MMIO_HOST

namespace mmio {

// What a unit test installs to stand for the chip and the board.
class Bus {
public:
    virtual ~Bus() = default;
    virtual uint32_t read(uint32_t addr, unsigned size) = 0;
    virtual void write(uint32_t addr, uint32_t value, unsigned size) = 0;
    // The status word has just enabled IRQ again: where the core takes a pending interrupt.
    virtual void irq_enabled() {}
};

// Installs the bus the registers go to; nullptr restores the default, a plain register file.
void install(Bus* bus);
Bus& bus();

// The host's processor status word; INT_DISABLE and the mode macros change it.
extern uint32_t cpsr;

// Thrown by cpu_halt on the host so that a test can watch a fatal handler end.
struct Halted {};

template <typename T> class Reg {
public:
    explicit constexpr Reg(uint32_t addr) : addr_(addr) {}
    // The register's bus address, for tests that name registers through these headers.
    constexpr uint32_t address() const { return addr_; }
    operator T() const { return static_cast<T>(bus().read(addr_, sizeof(T))); }
    const Reg& operator=(T v) const
    {
        bus().write(addr_, v, sizeof(T));
        return *this;
    }
    // Copying one register into another reads the source: it never copies the address.
    const Reg& operator=(const Reg& other) const { return *this = static_cast<T>(other); }
    const Reg& operator|=(T v) const { return *this = static_cast<T>(*this | v); }
    const Reg& operator&=(T v) const { return *this = static_cast<T>(*this & v); }
    const Reg& operator^=(T v) const { return *this = static_cast<T>(*this ^ v); }
    const Reg& operator+=(T v) const { return *this = static_cast<T>(*this + v); }
    const Reg& operator-=(T v) const { return *this = static_cast<T>(*this - v); }
    const Reg& operator<<=(int n) const { return *this = static_cast<T>(*this << n); }
    const Reg& operator>>=(int n) const { return *this = static_cast<T>(*this >> n); }

private:
    uint32_t addr_;
};

using Handler = void (*)(void);

// The handler slot at addr (0x0c7fff00 onwards), as an lvalue.
Handler& isr_slot(uint32_t addr);
// The board RAM area at addr (the pictures at 0x0c210000 and 0x0c220000): 64 KiB host buffers.
uint8_t* board_area(uint32_t addr);
constexpr uint32_t BOARD_AREA_SIZE = 0x10000;

} // namespace mmio

#define REG32(addr) (::mmio::Reg<uint32_t>(addr))
#define REG16(addr) (::mmio::Reg<uint16_t>(addr))
#define REG8(addr) (::mmio::Reg<uint8_t>(addr))
#define ISR_SLOT(addr) (::mmio::isr_slot(addr))
#define BOARD_AREA(addr) (::mmio::board_area(addr))

#define INTERRUPT_HANDLER

inline uint32_t bus_address(const volatile void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

inline uint32_t cpu_get_cpsr(void)
{
    return ::mmio::cpsr;
}

inline void cpu_set_cpsr_c(uint32_t cpsr)
{
    const bool was_masked = (::mmio::cpsr & 0x80u) != 0;
    ::mmio::cpsr = (::mmio::cpsr & ~0xffu) | (cpsr & 0xffu);
    if (was_masked && (::mmio::cpsr & 0x80u) == 0)
        ::mmio::bus().irq_enabled();
}

[[noreturn]] inline void cpu_halt(void)
{
    throw ::mmio::Halted{};
}

#endif // MMIO_HOST

#endif // MMIO_H
