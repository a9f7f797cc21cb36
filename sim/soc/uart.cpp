/*
 * Moves bytes between the firmware's registers and a host-side line at the pace set by the line
 * format and baud divisor. A written byte waits in the transmit FIFO, passes through the shift
 * byte for one frame time and then goes to the host callback or, in loopback, to the receiver.
 * Host bytes queue on the line, arrive one per frame time and reach the receive FIFO through
 * deliver, where reads of URXH take them out. Whatever alters a FIFO, the time-out flag or the
 * modes must end in update_irq, which derives both interrupt conditions from that state.
 */
#include "soc/uart.h"

namespace sim {

namespace {

using A = Access;
constexpr RegisterDef kMap[] = {
    single(Uart::ULCON, "ULCON", 0x00, A::ReadWrite, 0, 0x7f),
    single(Uart::UCON, "UCON", 0x04, A::ReadWrite, 0, 0x3ff),
    single(Uart::UFCON, "UFCON", 0x08, A::ReadWrite, 0, 0xf1), // the FIFO resets read 0
    single(Uart::UMCON, "UMCON", 0x0c, A::ReadWrite, 0, 0x11),
    single(Uart::UTRSTAT, "UTRSTAT", 0x10, A::ReadOnly, 0x6),
    single(Uart::UERSTAT, "UERSTAT", 0x14, A::ReadClears),
    single(Uart::UFSTAT, "UFSTAT", 0x18, A::ReadOnly),
    single(Uart::UMSTAT, "UMSTAT", 0x1c, A::ReadOnly, 0x1),
    single(Uart::UTXH, "UTXH", 0x20, A::WriteOnly, 0, 0xff).bytes(),
    single(Uart::URXH, "URXH", 0x24, A::ReadOnly).bytes(),
    single(Uart::UBRDIV, "UBRDIV", 0x28, A::ReadWrite, 0, 0xffff),
};
static_assert(ids_in_order(kMap));

// ULCON: infra-red 6, parity 5-3 (0xx none), two stop bits 2, data bits - 5 in 1-0.
constexpr Field kDataBits{0, 2}, kTwoStopBits{2, 1}, kParity{5, 1};
// 0xx none, 100 odd, 101 even, 110 forced 1, 111 forced 0.
constexpr Field kParityMode{3, 3};
// UCON: tx interrupt level type 9, rx 8, rx time-out 7, rx error interrupt 6, loopback 5,
// send break 4, tx mode 3-2, rx mode 1-0 (00 off, 01 interrupt or polling, 1x DMA).
constexpr Field kTxLevel{9, 1}, kRxLevel{8, 1}, kRxTimeout{7, 1}, kRxErrorInterrupt{6, 1},
    kLoopback{5, 1}, kSendBreak{4, 1}, kTxMode{2, 2}, kRxMode{0, 2};
// UFCON: tx trigger 7-6, rx trigger 5-4, tx FIFO reset 2, rx FIFO reset 1, FIFO enable 0.
constexpr Field kTxTrigger{6, 2}, kRxTrigger{4, 2}, kTxFifoReset{2, 1}, kRxFifoReset{1, 1},
    kFifoEnable{0, 1};
// UTRSTAT: transmitter empty 2, transmit buffer empty 1, receive data ready 0. UFSTAT: tx full 9,
// rx full 8, tx count 7-4, rx count 3-0. UERSTAT: overrun 0. UMSTAT: CTS active 0.
constexpr uint32_t kTransmitterEmpty = 1u << 2, kTxBufferEmpty = 1u << 1, kRxDataReady = 1u << 0;
constexpr uint32_t kTxFull = 1u << 9, kRxFull = 1u << 8, kOverrun = 1u << 0, kCtsActive = 1u << 0;

// Indexed by the two-bit trigger fields of UFCON. The receive condition holds at this many bytes
// or more, the transmit condition at this many or fewer, so transmit level 0 means an empty FIFO.
constexpr unsigned kRxTriggerLevels[4] = {4, 8, 12, 16};
constexpr unsigned kTxTriggerLevels[4] = {0, 4, 8, 12};

} // namespace

Uart::Uart(const char* name, const char* number, Scheduler& scheduler, Intc& intc, Sources sources,
           GuestErrorFn error)
    : MappedDevice(name, kMap, std::move(error), number), intc_(intc), sources_(sources),
      tx_event_(scheduler, std::string(name) + " transmit", [this] { transmit_done(); }),
      line_event_(scheduler, std::string(name) + " line", [this] { line_byte_arrived(); }),
      timeout_event_(scheduler, std::string(name) + " time-out", [this] { time_out(); }),
      break_event_(scheduler, std::string(name) + " break", [this] { end_break(); })
{
    reset();
}

// Bytes still queued on the line are kept: the host has sent them already. Their event was
// cancelled, so schedule_line starts the first one again with a full frame at the reset format.
void Uart::reset()
{
    for (Event* event : {&tx_event_, &line_event_, &timeout_event_, &break_event_})
        event->cancel();
    MappedDevice::reset();
    tx_fifo_.clear();
    rx_fifo_.clear();
    shifting_ = false;
    last_received_ = 0;
    timed_out_ = false;
    tx_condition_ = rx_condition_ = false;
    update_irq();
    schedule_line();
}

// Start, data, parity and stop bits, each 16 * (UBRDIV + 1) cycles long. Eight data bits, no
// parity, one stop bit and UBRDIV 25 give 10 * 16 * 26 = 4160 cycles.
Cycle Uart::frame_cycles() const
{
    const uint32_t ulcon = reg(ULCON);
    const unsigned data = 5 + kDataBits.of(ulcon);
    const unsigned parity = kParity.in(ulcon) ? 1 : 0;
    const unsigned stop = kTwoStopBits.in(ulcon) ? 2 : 1;
    return Cycle(1 + data + parity + stop) * 16 * (reg(UBRDIV) + 1);
}

SerialFrame Uart::line_frame(uint8_t byte) const
{
    SerialFrame f;
    f.byte = byte;
    const uint32_t ulcon = reg(ULCON);
    f.bit = Cycle(16) * (reg(UBRDIV) + 1);
    f.data_bits = 5 + kDataBits.of(ulcon);
    f.stop_bits = kTwoStopBits.in(ulcon) ? 2 : 1;
    const unsigned mode = kParityMode.of(ulcon);
    // Parity covers just the bits that are sent. Byte 0x41 has two ones, so odd parity sends 1 and
    // even parity sends 0; modes 0-3 leave the -1 for no parity.
    const uint8_t data = byte & data_mask();
    const unsigned ones = unsigned(__builtin_popcount(data));
    if (mode == 4)
        f.parity = ones % 2 == 0;
    else if (mode == 5)
        f.parity = ones % 2;
    else if (mode == 6 || mode == 7)
        f.parity = mode == 6;
    return f;
}

uint32_t Uart::read_fifo_status() const
{
    if (!fifo_mode())
        return 0;
    // The counts have four bits, so a FIFO of 16 bytes reads as count 0 with its full flag set.
    return (rx_fifo_.size() & 0xf) | (rx_fifo_.size() == 16 ? kRxFull : 0) |
           ((tx_fifo_.size() & 0xf) << 4) | (tx_fifo_.size() == 16 ? kTxFull : 0);
}

// Has no side effects: URXH shows the front byte here without removing it, which read_register
// does. While the last byte is being shifted out, UTRSTAT has the buffer-empty bit set but not the
// transmitter-empty bit.
uint32_t Uart::register_value(unsigned id, unsigned n) const
{
    switch (id) {
    case UTRSTAT:
        return (rx_fifo_.empty() ? 0 : kRxDataReady) | (tx_fifo_.empty() ? kTxBufferEmpty : 0) |
               (tx_fifo_.empty() && !shifting_ ? kTransmitterEmpty : 0);
    case UFSTAT:
        return read_fifo_status();
    case UMSTAT:
        return kCtsActive;
    case URXH:
        return rx_fifo_.empty() ? last_received_ : rx_fifo_.front();
    default:
        return reg(id, n);
    }
}

uint32_t Uart::read_register(unsigned id, unsigned n)
{
    if (id != URXH)
        return MappedDevice::read_register(id, n);
    // Tested before anything changes, because a read of URXH has an effect just when it removes a
    // byte or ends a time-out. With an empty FIFO it returns the last byte received again.
    if (!rx_fifo_.empty() || timed_out_)
        note_read_effect();
    if (!rx_fifo_.empty()) {
        last_received_ = rx_fifo_.front();
        rx_fifo_.pop_front();
    }
    timed_out_ = false;
    update_irq();
    return last_received_;
}

void Uart::write_register(unsigned id, unsigned n, uint32_t value)
{
    switch (id) {
    case UCON:
        // Both DMA settings are nonzero, so the tests for an enabled side treat them as on and
        // bytes still flow.
        if (kTxMode.of(value) >= 2 || kRxMode.of(value) >= 2)
            error_(std::string(block_) + ": DMA modes are not modelled; polling mode used");
        store(UCON, 0, value);
        if (kSendBreak.in(reg(UCON))) {
            // The break bit clears itself after one frame time, through end_break.
            break_event_.after(frame_cycles());
        }
        break;
    case UFCON: {
        // Compares with the old UFCON, so it has to precede the store. The reset bits are tested
        // in the written value because the register's mask 0xf1 leaves them out. Switching FIFO
        // mode empties both queues.
        const bool switched = kFifoEnable.of(value) != kFifoEnable.of(reg(UFCON));
        if (switched || kRxFifoReset.in(value))
            rx_fifo_.clear();
        if (switched || kTxFifoReset.in(value))
            tx_fifo_.clear();
        store(UFCON, 0, value);
        break;
    }
    case UTXH:
        if (tx_fifo_.size() >= capacity()) {
            error_(std::string(block_) + ": byte " + hex(value & 0xff) +
                   " written to a full transmitter is lost");
            return;
        }
        tx_fifo_.push_back(uint8_t(value) & data_mask());
        break;
    case UMCON:
    case UBRDIV:
        store(id, n, value);
        // Neither register feeds the transmitter's start or the interrupt conditions, so the
        // common steps below are skipped.
        return;
    default: // ULCON
        store(id, n, value);
        break;
    }
    // Also lets waiting bytes go when UCON turns the transmitter on. It runs before update_irq so
    // that the transmit condition sees the FIFO after a byte has moved to the shifter.
    start_transmitter();
    update_irq();
}

// The byte leaves the FIFO as its frame begins, which frees its place while it is still going out.
// Turning the transmitter off later stops the next byte, not the one under way.
void Uart::start_transmitter()
{
    const bool enabled = kTxMode.in(reg(UCON));
    if (shifting_ || !enabled || tx_fifo_.empty())
        return;
    shift_byte_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    shifting_ = true;
    tx_event_.after(frame_cycles());
}

void Uart::transmit_done()
{
    shifting_ = false;
    // Copied because start_transmitter below may overwrite shift_byte_ with the next byte, whose
    // frame then follows this one without a gap.
    const uint8_t byte = shift_byte_;
    if (on_frame)
        on_frame(true, line_frame(byte));
    start_transmitter();
    update_irq();
    if (kLoopback.in(reg(UCON)))
        deliver(byte);
    else if (on_transmit)
        on_transmit(byte);
}

void Uart::receive_from_host(uint8_t byte)
{
    line_.push_back(byte);
    schedule_line();
}

void Uart::schedule_line()
{
    // A byte already on its way keeps its arrival time; scheduling again for each new host byte
    // would put it off.
    if (!line_event_.pending() && !line_.empty())
        line_event_.after(frame_cycles());
}

void Uart::line_byte_arrived()
{
    const uint8_t byte = line_.front();
    // The byte is taken off the line even in loopback, where the receiver never gets it.
    line_.pop_front();
    if (on_frame)
        on_frame(false, line_frame(byte));
    // In loopback the receiver listens to the transmitter, not to the line.
    if (!kLoopback.in(reg(UCON)))
        deliver(byte);
    schedule_line();
}

void Uart::deliver(uint8_t byte)
{
    if (!kRxMode.in(reg(UCON)))
        return; // receiver off: the byte passes unseen
    if (rx_fifo_.size() >= capacity()) {
        // On overrun the new byte is lost and the queued ones stay. The flag is set in any case,
        // the interrupt needs its enable in UCON.
        reg(UERSTAT) |= kOverrun;
        if (kRxErrorInterrupt.in(reg(UCON)))
            intc_.pulse(sources_.error);
    } else {
        rx_fifo_.push_back(byte & data_mask());
    }
    timed_out_ = false;
    restart_timeout();
    update_irq();
}

// Called for each byte delivered, so the event fires after three frame times without another:
// 12480 cycles for a 4160-cycle frame.
void Uart::restart_timeout()
{
    timeout_event_.cancel();
    if (!kRxTimeout.in(reg(UCON)) || !fifo_mode() || rx_fifo_.empty())
        return;
    timeout_event_.after(3 * frame_cycles());
}

void Uart::time_out()
{
    // Lets a few bytes below the trigger level raise the receive condition, such as 3 bytes with a
    // trigger of 4. If the firmware has emptied the FIFO by then, there is nothing to report.
    timed_out_ = !rx_fifo_.empty();
    update_irq();
}

void Uart::end_break()
{
    reg(UCON) &= ~kSendBreak.mask();
}

// Safe to call again with nothing changed, since a pulse needs a condition that was false at the
// previous call.
void Uart::update_irq()
{
    const uint32_t ucon = reg(UCON), ufcon = reg(UFCON);
    const bool tx_on = kTxMode.in(ucon);
    const bool rx_on = kRxMode.in(ucon);
    const bool tx =
        tx_on && (fifo_mode() ? tx_fifo_.size() <= kTxTriggerLevels[kTxTrigger.of(ufcon)]
                              : tx_fifo_.empty());
    const bool rx =
        rx_on &&
        (fifo_mode() ? rx_fifo_.size() >= kRxTriggerLevels[kRxTrigger.of(ufcon)] || timed_out_
                     : !rx_fifo_.empty());
    const auto signal = [this](Source source, bool level_type, bool now, bool& before) {
        // Called for pulse types too, with false, so that switching from level to pulse type
        // releases the line.
        intc_.set_level(source, level_type && now);
        // With a trigger of 4, the fourth byte pulses and the fifth does not; the FIFO has to fall
        // below 4 before the next pulse.
        if (!level_type && now && !before)
            intc_.pulse(source);
        // Kept up to date for level types as well, so a switch to pulse type while the condition
        // holds gives no pulse.
        before = now;
    };
    signal(sources_.transmit, kTxLevel.in(ucon), tx, tx_condition_);
    signal(sources_.receive, kRxLevel.in(ucon), rx, rx_condition_);
}

// The FIFOs hold 16 bytes at most; the line, what the host typed ahead.
void Uart::inner_state(StateIo& io)
{
    io.bytes_up_to("transmit FIFO", tx_fifo_, 16);
    io.bytes_up_to("receive FIFO", rx_fifo_, 16);
    io.bytes_up_to("line", line_, size_t(1) << 20);
    io.field("shifting", shifting_);
    io.field("shift byte", shift_byte_);
    io.field("last received", last_received_);
    io.field("timed out", timed_out_);
    io.field("transmit condition", tx_condition_);
    io.field("receive condition", rx_condition_);
    // line_byte_arrived takes the front byte without testing for one, so a pending arrival needs a
    // byte on the line.
    io.check(!line_event_.pending() || !line_.empty(), "a byte arriving on an empty line");
}

} // namespace sim
