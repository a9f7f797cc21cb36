/*
 * Turns the port registers and the board's drives into pin levels, and port G's levels into
 * interrupt requests. Guest accesses come through MappedDevice: a data register's read is computed
 * from the pins, while a write is stored first and its consequences worked out afterwards. Board
 * devices come in through drive(). Both paths lead to update_eints(), which compares port G with
 * the levels it saw last and so has to run after a change that can move one of those pins.
 */
#include "soc/ports.h"

namespace sim {

namespace {

constexpr const char* kBlock = "I/O ports";

// Ports A and B: 1 bit a pin in PCON (0 output, 1 function). Ports C-G: 2 bits a pin (00
// input, 01 output, 1x function; port F pins 5-8 3 bits from bit 10: 000 input, 001 output;
// port G 11 = EINTn); PUP 1 = pull-up off.
constexpr int kPins[7] = {10, 11, 16, 8, 9, 9, 8};
constexpr const char* kControlAB[] = {"PCONA", "PCONB"};
constexpr const char* kDataAB[] = {"PDATA", "PDATB"};
constexpr const char* kControlCG[] = {"PCONC", "PCOND", "PCONE", "PCONF", "PCONG"};
constexpr const char* kDataCG[] = {"PDATC", "PDATD", "PDATE", "PDATF", "PDATG"};
constexpr const char* kPullUpsCG[] = {"PUPC", "PUPD", "PUPE", "PUPF", "PUPG"};
constexpr uint32_t kControlResetAB[] = {0x3ff, 0x7ff};
// 0xaaaaaaaa is field 10 on all 16 pins, so port C starts as function pins; the zeros start ports
// D-G as inputs.
constexpr uint32_t kControlResetCG[] = {0xaaaaaaaa, 0, 0, 0, 0};
// The width follows the pin fields: port E has 9 x 2 = 18 bits (0x3ffff), port F 5 x 2 + 4 x 3 =
// 22 bits (0x3fffff).
constexpr uint32_t kControlWritableCG[] = {0xffffffff, 0xffff, 0x3ffff, 0x3fffff, 0xffff};
constexpr uint32_t kPinsAB[] = {0x3ff, 0x7ff};
constexpr uint32_t kPinsCG[] = {0xffff, 0xff, 0x1ff, 0x1ff, 0xff};

using A = Access;
// The banks interleave: PCONC is at 0x10, PDATC at 0x14, PUPC at 0x18, PCOND at 0x1c, up to PUPG
// at 0x48. Empty resets in per_member() fall back to the bank's own reset value, 0. The
// definitions keep spans of the arrays above, which therefore need static storage.
constexpr RegisterDef kMap[] = {
    bank(Ports::PCON_AB, kControlAB, 0x00, 8, A::ReadWrite).per_member(kControlResetAB, kPinsAB),
    bank(Ports::PDAT_AB, kDataAB, 0x04, 8, A::ReadWrite).per_member({}, kPinsAB),
    bank(Ports::PCON_CG, kControlCG, 0x10, 12, A::ReadWrite)
        .per_member(kControlResetCG, kControlWritableCG),
    bank(Ports::PDAT_CG, kDataCG, 0x14, 12, A::ReadWrite).per_member({}, kPinsCG),
    bank(Ports::PUP_CG, kPullUpsCG, 0x18, 12, A::ReadWrite).per_member({}, kPinsCG),
    single(Ports::SPUCR, "SPUCR", 0x4c, A::ReadWrite, 0x4, 0x7),
    single(Ports::EXTINT, "EXTINT", 0x50, A::ReadWrite, 0, 0x77777777), // 3 bits an EINTn at 4n
    single(Ports::EXTINTPND, "EXTINTPND", 0x54, A::WriteOneToClear, 0, 0xf), // EINT4-7
};
// MappedDevice uses a register's id as its index into the map, so an entry out of order would give
// a register another one's rules.
static_assert(ids_in_order(kMap));

constexpr Field trigger(int eint) // EXTINT
{
    return {4u * unsigned(eint), 3};
}

constexpr Source kEintSource[4] = {Source::Eint0, Source::Eint1, Source::Eint2, Source::Eint3};

} // namespace

Ports::Ports(Intc& intc, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), intc_(intc)
{
    // Pushes the interrupt levels into the Intc at once, so that object has to be constructed
    // before this one.
    reset();
}

void Ports::reset()
{
    MappedDevice::reset();
    intc_.set_level(Source::Eint4567, false);
    for (Source s : kEintSource)
        intc_.set_level(s, false);
    // With PCONG back at 0 no pin is an EINT, so this raises nothing; it records the present pin
    // levels, which the board's surviving drives may hold low, as the base for later edges.
    update_eints();
    if (on_outputs_changed)
        on_outputs_changed();
}

uint32_t Ports::con(Port port) const
{
    const unsigned p = static_cast<unsigned>(port);
    return p < 2 ? reg(PCON_AB, p) : reg(PCON_CG, p - 2);
}

uint32_t Ports::dat(Port port) const
{
    const unsigned p = static_cast<unsigned>(port);
    return p < 2 ? reg(PDAT_AB, p) : reg(PDAT_CG, p - 2);
}

uint32_t Ports::pup(Port port) const
{
    const unsigned p = static_cast<unsigned>(port);
    return p < 2 ? 0 : reg(PUP_CG, p - 2);
}

// Port F changes field width at pin 5: pin 6 has its field at bit 10 + 3 x 1 = 13. A field of 2 or
// more, up to 7 there, is a function.
Ports::Mode Ports::mode(Port port, int pin) const
{
    const uint32_t con = this->con(port);
    unsigned field;
    switch (port) {
    case Port::A:
    case Port::B:
        return (con >> pin) & 1 ? Mode::Function : Mode::Output;
    case Port::F:
        field = pin < 5 ? (con >> (2 * pin)) & 3 : (con >> (10 + 3 * (pin - 5))) & 7;
        break;
    default:
        field = (con >> (2 * pin)) & 3;
        break;
    }
    return field == 0 ? Mode::Input : field == 1 ? Mode::Output : Mode::Function;
}

bool Ports::is_output(Port port, int pin) const
{
    return mode(port, pin) == Mode::Output;
}

// An output pin shows its latch whatever the board drives. Function pins are treated as inputs:
// the drive first, then the pull-up.
bool Ports::level(Port port, int pin) const
{
    if (mode(port, pin) == Mode::Output)
        return (dat(port) >> pin) & 1;
    switch (drives_[static_cast<int>(port)][pin]) {
    case Drive::Low:
        return false;
    case Drive::High:
        return true;
    case Drive::Released:
        break;
    }
    return !((pup(port) >> pin) & 1); // ports A and B: no pull-ups to switch off
}

uint32_t Ports::read_dat(Port port) const
{
    uint32_t value = 0;
    for (int pin = 0; pin < kPins[static_cast<int>(port)]; ++pin)
        value |= uint32_t(level(port, pin)) << pin;
    return value;
}

// Serves reads and peeks alike. The stored PDAT value stays the output latch, which can differ
// from what the guest reads on pins that are not outputs.
uint32_t Ports::register_value(unsigned id, unsigned n) const
{
    switch (id) {
    case PDAT_AB:
        return read_dat(static_cast<Port>(n));
    case PDAT_CG:
        return read_dat(static_cast<Port>(n + 2));
    default:
        return reg(id, n);
    }
}

void Ports::write_register(unsigned id, unsigned n, uint32_t value)
{
    // Has to come first: the updates below work from the stored registers. For EXTINTPND this
    // clears the bits written as 1, and update_eints() then sets again those whose level is still
    // active and adjusts the EINT4567 request.
    store(id, n, value);
    switch (id) {
    case SPUCR:
        break;
    case EXTINT:
    case EXTINTPND:
        update_eints();
        break;
    default: // a port's control, data or pull-ups
        update_eints();
        if (on_outputs_changed)
            on_outputs_changed();
        break;
    }
}

void Ports::drive(Port port, int pin, Drive drive)
{
    Drive& driven = drives_[static_cast<int>(port)][pin];
    if (driven == drive)
        return;
    driven = drive;
    // No output notification is needed, since a drive cannot change an output pin's level.
    if (port == Port::G)
        update_eints();
}

// Levels are tracked for all eight pins, EINT or not, so a pin switched to EINT is compared with
// its real previous level. Example: pin 5 with EXTINT field 2 going from high to low is a falling
// edge, sets EXTINTPND bit 1 and requests EINT4567.
void Ports::update_eints()
{
    const uint32_t pcong = con(Port::G);
    uint32_t levels = 0;
    for (int n = 0; n < 8; ++n) {
        const bool high = level(Port::G, n);
        levels |= uint32_t(high) << n;
        const bool was_high = (eint_levels_ >> n) & 1;
        const bool is_eint = ((pcong >> (2 * n)) & 3) == 3;
        bool level_active = false, edge = false;
        if (is_eint) {
            switch (trigger(n).of(reg(EXTINT))) {
            case 0:
                level_active = !high;
                break;
            case 1:
                level_active = high;
                break;
            case 2:
            case 3:
                edge = was_high && !high;
                break;
            case 4:
            case 5:
                edge = !was_high && high;
                break;
            default:
                edge = was_high != high;
                break;
            }
        }
        if (n < 4) {
            // Runs for pins that are not EINTs too, which withdraws a level request when PCONG or
            // the trigger is changed.
            intc_.set_level(kEintSource[n], level_active);
            if (edge)
                intc_.pulse(kEintSource[n]);
        } else if (level_active || edge) {
            // Set directly, as store() would clear the bit. It stays pending after the level goes
            // away, until the guest clears it or a reset does.
            reg(EXTINTPND) |= 1u << (n - 4);
        }
    }
    // Replaced after the loop because each pin's edge test needs the old levels; a second call
    // with nothing changed then finds no edge.
    eint_levels_ = levels;
    intc_.set_level(Source::Eint4567, reg(EXTINTPND) != 0);
}

} // namespace sim
