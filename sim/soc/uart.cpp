#include "soc/uart.h"

namespace sim {

namespace {

// Offset  Register  Reset  Access
// 0x00    ULCON     0      R/W  bit 6 infra-red, 5-3 parity (0xx none), 2 two stop bits,
//                               1-0 data bits - 5
// 0x04    UCON      0      R/W  9 tx level, 8 rx level, 7 rx time-out, 6 rx error interrupt,
//                               5 loopback, 4 send break, 3-2 tx mode, 1-0 rx mode (00 off)
// 0x08    UFCON     0      R/W  7-6 tx trigger, 5-4 rx trigger, 2 tx FIFO reset, 1 rx FIFO reset
//                               (both read 0), 0 FIFO enable
// 0x0c    UMCON     0      R/W  4 automatic flow control, 0 request to send
// 0x10    UTRSTAT   0x6    R    2 transmitter empty, 1 transmit buffer empty, 0 rx data ready
// 0x14    UERSTAT   0      R    0 overrun; cleared by the read
// 0x18    UFSTAT    0      R    9 tx full, 8 rx full, 7-4 tx count, 3-0 rx count
// 0x1c    UMSTAT    0x1    R    0 CTS active
// 0x20    UTXH      -      W    byte or word access
// 0x24    URXH      0      R    byte or word access
// 0x28    UBRDIV    0      R/W  16 bits
constexpr unsigned kRxTrigger[4] = {4, 8, 12, 16};
constexpr unsigned kTxTrigger[4] = {0, 4, 8, 12};

} // namespace

Uart::Uart(const char* name, Scheduler& scheduler, Intc& intc, Sources sources, GuestErrorFn error)
    : name_(name), scheduler_(scheduler), intc_(intc), sources_(sources), error_(std::move(error))
{
    reset();
}

void Uart::reset()
{
    for (auto id : {tx_event_, line_event_, timeout_event_, break_event_})
        scheduler_.cancel(id);
    tx_event_ = line_event_ = timeout_event_ = break_event_ = 0;
    ulcon_ = ucon_ = ufcon_ = umcon_ = uerstat_ = ubrdiv_ = 0;
    tx_fifo_.clear();
    rx_fifo_.clear();
    shifting_ = false;
    last_received_ = 0;
    timed_out_ = false;
    tx_condition_ = rx_condition_ = false;
    update_irq();
    schedule_line();
}

Cycle Uart::frame_cycles() const
{
    const unsigned data = 5 + (ulcon_ & 3);
    const unsigned parity = (ulcon_ & 0x20) ? 1 : 0;
    const unsigned stop = (ulcon_ & 0x4) ? 2 : 1;
    return Cycle(1 + data + parity + stop) * 16 * (ubrdiv_ + 1);
}

uint32_t Uart::read_fifo_status() const
{
    if (!fifo_mode())
        return 0;
    return (rx_fifo_.size() & 0xf) | (rx_fifo_.size() == 16 ? 1u << 8 : 0) |
           ((tx_fifo_.size() & 0xf) << 4) | (tx_fifo_.size() == 16 ? 1u << 9 : 0);
}

uint32_t Uart::read(uint32_t offset, unsigned size)
{
    const bool byte_register = offset == 0x20 || offset == 0x24;
    if (!(byte_register && size == 1) && !word_access(error_, name_, offset, size))
        return 0;
    switch (offset) {
    case 0x00:
        return ulcon_;
    case 0x04:
        return ucon_;
    case 0x08:
        return ufcon_;
    case 0x0c:
        return umcon_;
    case 0x10:
        return (rx_fifo_.empty() ? 0 : 1) | (tx_fifo_.empty() ? 2 : 0) |
               (tx_fifo_.empty() && !shifting_ ? 4 : 0);
    case 0x14: {
        const uint32_t value = uerstat_;
        uerstat_ = 0;
        return value;
    }
    case 0x18:
        return read_fifo_status();
    case 0x1c:
        return 0x1;
    case 0x20:
        report_write_only(error_, name_, "UTXH");
        return 0;
    case 0x24:
        if (!rx_fifo_.empty()) {
            last_received_ = rx_fifo_.front();
            rx_fifo_.pop_front();
        }
        timed_out_ = false;
        update_irq();
        return last_received_;
    case 0x28:
        return ubrdiv_;
    default:
        report_unknown(error_, name_, offset, false);
        return 0;
    }
}

void Uart::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!(offset == 0x20 && size == 1) && !word_access(error_, name_, offset, size))
        return;
    switch (offset) {
    case 0x00:
        ulcon_ = value & 0x7f;
        break;
    case 0x04:
        if (((value >> 2) & 3) >= 2 || (value & 3) >= 2)
            error_(std::string(name_) + ": DMA modes are not modelled; polling mode used");
        ucon_ = value & 0x3ff;
        if (ucon_ & 0x10) {
            scheduler_.cancel(break_event_);
            break_event_ = scheduler_.after(frame_cycles(), [this] {
                break_event_ = 0;
                ucon_ &= ~0x10u;
            });
        }
        break;
    case 0x08:
        if ((value & 1) != (ufcon_ & 1) || (value & 2))
            rx_fifo_.clear();
        if ((value & 1) != (ufcon_ & 1) || (value & 4))
            tx_fifo_.clear();
        ufcon_ = value & 0xf1;
        break;
    case 0x0c:
        umcon_ = value & 0x11;
        return;
    case 0x10:
        report_read_only(error_, name_, "UTRSTAT");
        return;
    case 0x14:
        report_read_only(error_, name_, "UERSTAT");
        return;
    case 0x18:
        report_read_only(error_, name_, "UFSTAT");
        return;
    case 0x1c:
        report_read_only(error_, name_, "UMSTAT");
        return;
    case 0x20:
        if (tx_fifo_.size() >= capacity()) {
            error_(std::string(name_) + ": byte " + hex(value & 0xff) +
                   " written to a full transmitter is lost");
            return;
        }
        tx_fifo_.push_back(uint8_t(value) & data_mask());
        break;
    case 0x24:
        report_read_only(error_, name_, "URXH");
        return;
    case 0x28:
        ubrdiv_ = value & 0xffff;
        return;
    default:
        report_unknown(error_, name_, offset, true);
        return;
    }
    start_transmitter();
    update_irq();
}

void Uart::start_transmitter()
{
    const bool enabled = (ucon_ >> 2) & 3;
    if (shifting_ || !enabled || tx_fifo_.empty())
        return;
    shift_byte_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    shifting_ = true;
    tx_event_ = scheduler_.after(frame_cycles(), [this] { transmit_done(); });
}

void Uart::transmit_done()
{
    tx_event_ = 0;
    shifting_ = false;
    const uint8_t byte = shift_byte_;
    start_transmitter();
    update_irq();
    if (ucon_ & 0x20)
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
    if (line_event_ == 0 && !line_.empty())
        line_event_ = scheduler_.after(frame_cycles(), [this] { line_byte_arrived(); });
}

void Uart::line_byte_arrived()
{
    line_event_ = 0;
    const uint8_t byte = line_.front();
    line_.pop_front();
    // In loopback the receiver listens to the transmitter, not to the line.
    if (!(ucon_ & 0x20))
        deliver(byte);
    schedule_line();
}

void Uart::deliver(uint8_t byte)
{
    if ((ucon_ & 3) == 0)
        return; // receiver off: the byte passes unseen
    if (rx_fifo_.size() >= capacity()) {
        uerstat_ |= 1;
        if (ucon_ & 0x40)
            intc_.pulse(sources_.error);
    } else {
        rx_fifo_.push_back(byte & data_mask());
    }
    timed_out_ = false;
    restart_timeout();
    update_irq();
}

void Uart::restart_timeout()
{
    scheduler_.cancel(timeout_event_);
    timeout_event_ = 0;
    if (!(ucon_ & 0x80) || !fifo_mode() || rx_fifo_.empty())
        return;
    timeout_event_ = scheduler_.after(3 * frame_cycles(), [this] {
        timeout_event_ = 0;
        timed_out_ = !rx_fifo_.empty();
        update_irq();
    });
}

void Uart::update_irq()
{
    const bool tx_on = (ucon_ >> 2) & 3;
    const bool rx_on = ucon_ & 3;
    const bool tx = tx_on && (fifo_mode() ? tx_fifo_.size() <= kTxTrigger[(ufcon_ >> 6) & 3]
                                          : tx_fifo_.empty());
    const bool rx =
        rx_on && (fifo_mode() ? rx_fifo_.size() >= kRxTrigger[(ufcon_ >> 4) & 3] || timed_out_
                              : !rx_fifo_.empty());
    const auto signal = [this](Source source, bool level_type, bool now, bool& before) {
        intc_.set_level(source, level_type && now);
        if (!level_type && now && !before)
            intc_.pulse(source);
        before = now;
    };
    signal(sources_.transmit, ucon_ & 0x200, tx, tx_condition_);
    signal(sources_.receive, ucon_ & 0x100, rx, rx_condition_);
}

} // namespace sim
