// One UART of the S3C44B0X (the chip has two, UART0 and UART1), as the line sees it.
//
// Frames are 1 start bit, 5-8 data bits, an optional parity bit and 1 or 2 stop bits (ULCON),
// a bit lasting 16 * (UBRDIV + 1) MCLK cycles. The transmitter takes a byte from the 16-byte
// FIFO (UFCON bit 0) or the holding register, and the byte leaves at its stop bit's end
// (on_transmit). Bytes from the host arrive one frame time apart and fill the 16-byte receive
// FIFO (or the holding register); a byte finding it full is lost and flags an overrun.
// UFSTAT: receive count bits 3-0 and full bit 8, transmit count bits 7-4 and full bit 9 (a full
// FIFO counts 0); UTRSTAT: receive data ready, transmit buffer empty, transmitter empty.
// Interrupts: receive at the UFCON trigger level (4, 8, 12, 16 bytes; any byte without FIFO)
// or after 3 frame times without a byte when UCON bit 7 enables the time-out; transmit while the
// FIFO holds no more than its trigger level (0, 4, 8, 12; an empty holding register without
// FIFO); pulse or level as UCON bits 8-9 say; error (overrun) with UCON bit 6. Loopback (UCON
// bit 5) sends the transmitter into the receiver.
// Not modelled: infra-red mode, parity and framing errors, break detection (a send break only
// sets UCON bit 4 for a frame time), the modem lines (CTS reads active), DMA modes (they act as
// the interrupt/polling mode). A read of an empty receiver returns the last byte received.

#ifndef SIM_SOC_UART_H
#define SIM_SOC_UART_H

#include <deque>
#include <functional>

#include "core/scheduler.h"
#include "soc/intc.h"
#include "soc/serial_frame.h"

namespace sim {

class Uart final : public MappedDevice {
public:
    enum Reg : unsigned {
        ULCON,
        UCON,
        UFCON,
        UMCON,
        UTRSTAT,
        UERSTAT,
        UFSTAT,
        UMSTAT,
        UTXH,
        URXH,
        UBRDIV
    };
    struct Sources {
        Source transmit, receive, error;
    };
    // name: "UART0"; number: "0", which follows its register names (ULCON0).
    Uart(const char* name, const char* number, Scheduler& scheduler, Intc& intc, Sources sources,
         GuestErrorFn error);

    void reset() override; // bytes the host has sent but that have not arrived stay on the line

    // A byte from the host on the receive line, after those already on their way.
    void receive_from_host(uint8_t byte);
    // The host's bytes not yet on the line.
    size_t host_bytes_waiting() const { return line_.size(); }

    std::function<void(uint8_t)> on_transmit;

    // At the end of every character's frame: sent on TXD (true), or arrived on RXD.
    std::function<void(bool sent, const SerialFrame&)> on_frame;

private:
    uint32_t register_value(unsigned id, unsigned n) const override;
    uint32_t read_register(unsigned id, unsigned n) override;
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    bool fifo_mode() const { return reg(UFCON) & 1; }
    size_t capacity() const { return fifo_mode() ? 16 : 1; }
    Cycle frame_cycles() const;
    uint8_t data_mask() const { return uint8_t(0xff >> (3 - (reg(ULCON) & 3))); }
    SerialFrame line_frame(uint8_t byte) const;
    void start_transmitter();
    void transmit_done();
    void schedule_line();
    void line_byte_arrived();
    void deliver(uint8_t byte);
    void restart_timeout();
    void time_out();  // no byte for three frame times with bytes in the FIFO
    void end_break(); // the break signal sent for one frame
    void update_irq();
    uint32_t read_fifo_status() const;
    // The FIFOs, the line from the host, the shifter and the interrupt conditions.
    void inner_state(StateIo& io) override;
    uint16_t state_version() const override { return 2; }

    Intc& intc_;
    Sources sources_;

    std::deque<uint8_t> tx_fifo_, rx_fifo_, line_;
    bool shifting_ = false;
    uint8_t shift_byte_ = 0, last_received_ = 0;
    bool timed_out_ = false;
    bool tx_condition_ = false, rx_condition_ = false;
    // The end of the frame shifted out, of the next byte on the line, of the receive
    // time-out and of the break signal.
    Event tx_event_, line_event_, timeout_event_, break_event_;
};

} // namespace sim

#endif
