/*
 * Turns control commands into inputs, timed runs and checks on a Machine. execute() waits for a
 * command's time, then hands it to its row in the command table, which acts through the controller
 * it is given. Waits, holds and timed releases move the clock through run_for(), which refuses
 * while time may not pass; step() drives the machine directly instead. Serial bytes collect in
 * console_ as the board runs, and the picture and its text are composed on demand and cached by
 * LCD generation. Failed waits and checks return false and leave their message in failure_, which
 * require() turns into a ControlError; other failures throw at once.
 */
#include "control/controller.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "control/command_table.h"
#include "core/hex.h"
#include "image/png_writer.h"
#include "machine/snapshot.h"
#include "output/output_file.h"

namespace sim {
namespace {

constexpr uint32_t CONSOLE_POLL_MS = 1;
constexpr uint32_t SCREEN_POLL_MS = 50;

// The last lines of the transcript, for a failure message.
std::string console_tail(const std::string& console)
{
    // Counted before escaping: each control byte grows to four characters, so the returned text
    // can be longer than this.
    constexpr size_t TAIL = 400;
    const std::string tail =
        console.size() > TAIL ? console.substr(console.size() - TAIL) : console;
    std::string out;
    for (const char c : tail) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the range test
        // below. As unsigned they pass through unchanged, so multi-byte text survives.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\t' || (u >= 0x20 && u != 0x7f)) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

} // namespace

// Returns a copy, so the caller's table does not depend on the program's segments afterwards. The
// symbol's size must match exactly, since a table of another size would not fit FontTable's
// layout.
FontTable program_font(const Program& program)
{
    const Symbol* symbol = program.find("font");
    if (!symbol || symbol->size != FONT_BYTES)
        throw ControlError(program.path + ": no font table of " + std::to_string(FONT_BYTES) +
                           " bytes under the symbol 'font': screen text cannot be read");
    for (const auto& segment : program.segments) {
        // The whole table must lie in one segment: with a segment of 0x100 bytes at 0x1000, a
        // table that starts inside it but ends past 0x1100 is passed over, which keeps the copy
        // within segment.bytes.
        if (symbol->addr >= segment.addr &&
            symbol->addr + FONT_BYTES <= segment.addr + segment.bytes.size()) {
            FontTable font;
            std::copy_n(segment.bytes.begin() + (symbol->addr - segment.addr), FONT_BYTES,
                        font.begin());
            return font;
        }
    }
    throw ControlError(program.path + ": the font table lies in no loaded segment");
}

// A missing font throws here, before the listener is added. The listener captures this, so the
// controller must stay at its address while it is subscribed.
Controller::Controller(Machine& machine) : machine_(machine), font_(program_font(machine.program()))
{
    serial_out_ = machine_.board().on_serial_out.add(
        [this](uint8_t byte) { console_ += static_cast<char>(byte); });
}

// The pause is tested first, so its message wins when held() has a reason too. An unset held
// counts as no objection.
void Controller::require_time() const
{
    if (paused_)
        throw ControlError("the board is paused: resume, or step N");
    if (held)
        if (const std::string why = held(); !why.empty())
            throw ControlError(why);
}

// The waits, the holds and the `at` times of commands all come through here, so the refusal and a
// front-end's advance apply to them alike. The target is an absolute cycle, counted from now.
void Controller::run_for(Cycle duration)
{
    require_time();
    const Cycle until = machine_.now() + duration;
    if (advance)
        advance(until);
    else
        machine_.run_until(until);
}

void Controller::touch(int x, int y)
{
    machine_.board().touch(x, y);
}
void Controller::release()
{
    machine_.board().release_touch();
}

// tap(), key() and button() share this; press gets true to go down and false to let go.
void Controller::hold(const std::function<void(bool)>& press, uint32_t hold_ms)
{
    require_time(); // refused before the press, not after it
    press(true);
    try {
        wait(hold_ms);
    } catch (...) { // a wait that fails lets go all the same
        press(false);
        throw;
    }
    // Outside the try block, so a release that throws here is not attempted a second time by the
    // handler.
    press(false);
}

void Controller::tap(int x, int y, uint32_t hold_ms)
{
    hold([&](bool down) { down ? touch(x, y) : release(); }, hold_ms);
}

// With a hold time this returns after the release, and time has passed. Without one it returns at
// once with the pen down, and only the moment of the touch is kept for release_held().
void Controller::touch_for(int x, int y, std::optional<uint32_t> hold_ms)
{
    if (hold_ms) {
        tap(x, y, std::max(*hold_ms, MIN_TOUCH_HOLD_MS));
    } else {
        touch(x, y);
        touched_at_ = machine_.now();
    }
}

// The box is copied out of the screen text before any time passes, since the tap lets the board
// redraw. A box at x 10 that is 20 wide is touched at x 20.
bool Controller::touch_text(std::string_view text, uint32_t hold_ms)
{
    const std::optional<TextBox> box = screen().box_of(text);
    if (!box) {
        fail("touch-text \"" + std::string(text) + "\": not shown");
        return false;
    }
    tap(box->x + box->width / 2, box->y + box->height / 2, std::max(hold_ms, MIN_TOUCH_HOLD_MS));
    return true;
}

// Only a touch that touch_for() left down is waited for; with touched_at_ empty the pen goes up at
// once.
void Controller::release_held(bool at_its_time)
{
    if (touched_at_ && !at_its_time) {
        const Cycle held_until = *touched_at_ + cycles_from_ms(MIN_TOUCH_HOLD_MS);
        // The comparison keeps the difference from going below zero. If the run is refused, the
        // exception leaves the pen down and touched_at_ set, so a later release still waits out
        // the rest.
        if (machine_.now() < held_until)
            run_for(held_until - machine_.now());
        touched_at_.reset();
    }
    release();
}

void Controller::key_down(int code)
{
    machine_.board().key(code, true);
}
void Controller::key_up(int code)
{
    machine_.board().key(code, false);
}

void Controller::key(int code, uint32_t hold_ms)
{
    hold([&](bool down) { machine_.board().key(code, down); }, hold_ms);
}

void Controller::button(Button which, uint32_t hold_ms)
{
    hold([&](bool down) { machine_.board().button(which, down); }, hold_ms);
}

// All bytes are handed to the board at the current cycle; no virtual time passes here.
void Controller::type(std::string_view bytes)
{
    for (const char c : bytes)
        machine_.board().serial_in(static_cast<uint8_t>(c));
}

void Controller::wait(uint32_t ms)
{
    run_for(cycles_from_ms(ms));
}

// Records and does not throw. Console, screen and faults are written into the message now, because
// they may differ by the time somebody reads failure_. Each call replaces the message before it.
void Controller::fail(const std::string& why)
{
    failure_ = why + "\n-- console (last lines):\n" + console_tail(console_) + "\n-- screen:\n" +
               screen().describe();
    const std::string faults = fault_reports();
    if (!faults.empty())
        failure_ += "-- faults:\n" + faults;
}

// Meant to be called right after the check whose result it gets: a success does not clear
// failure_, so the text is that of the latest failure.
void Controller::require(bool ok) const
{
    if (!ok)
        throw ControlError(failure_);
}

// Tests first and runs afterwards, so a timeout of 0 still tests once, and a condition that holds
// wins over a fault or time-out seen at the same moment. poll_ms must be above zero, since time
// moves only by the run at the loop's end.
bool Controller::wait_until(const std::function<bool()>& done, uint32_t timeout_ms,
                            uint32_t poll_ms, const std::string& what)
{
    // Faults reported before the wait began do not fail it; only a growing count does.
    const size_t faults = machine_.faults().size();
    const Cycle end = machine_.now() + cycles_from_ms(timeout_ms);
    for (;;) {
        if (done())
            return true;
        if (machine_.faults().size() > faults) {
            fail(what + ": the board reported a fault");
            return false;
        }
        if (machine_.now() >= end) {
            fail(what + ": not seen within " + std::to_string(timeout_ms) + " ms");
            return false;
        }
        // The last step is cut to the time left: a 120 ms timeout polled every 50 ms tests at 0,
        // 50, 100 and 120 ms.
        run_for(std::min(cycles_from_ms(poll_ms), end - machine_.now()));
    }
}

bool Controller::wait_console(std::string_view text, uint32_t timeout_ms, int line)
{
    const std::string wanted(text);
    const bool found = wait_until(
        [&] {
            // Text that came after the mark but before this wait matches on the first test, so a
            // quick answer to an earlier command is not missed.
            const size_t at = console_.find(wanted, console_mark_);
            if (at == std::string::npos)
                return false;
            // Moving past the match lets a second wait for the same text find the next occurrence.
            // With the mark at 0 and "OK ready" received, a wait for "OK" moves it to 2. A wait
            // that fails leaves it alone.
            console_mark_ = at + wanted.size();
            mark_origin_ = "since the wait-console match" +
                           (line ? " at line " + std::to_string(line) : " of " + excerpt(wanted));
            return true;
        },
        timeout_ms, CONSOLE_POLL_MS, "wait-console \"" + wanted + "\"");
    return found;
}

bool Controller::wait_screen(std::string_view text, uint32_t timeout_ms)
{
    // The search runs again only when the picture has changed, and then only where its rows
    // have: it found nothing elsewhere before.
    std::optional<uint64_t> searched;
    // What s.changes() gave after the previous search, passed to find_since() as its starting
    // point. It is empty on the first search, which therefore covers the whole screen.
    std::optional<uint64_t> rows_searched;
    return wait_until(
        [&] {
            const uint64_t now = machine_.board().lcd_generation();
            // An empty searched equals no generation, so the first poll does search. Later polls
            // return here, without composing a picture, while the LCD stays the same.
            if (searched == now)
                return false;
            searched = now;
            const ScreenText& s = screen();
            const bool found =
                !(rows_searched ? s.find_since(text, *rows_searched) : s.find(text)).empty();
            rows_searched = s.changes();
            return found;
        },
        timeout_ms, SCREEN_POLL_MS, "wait-screen \"" + std::string(text) + "\"");
}

bool Controller::wait_pixel(int x, int y, int level, uint32_t timeout_ms)
{
    return wait_until([&] { return pixel(x, y) == level; }, timeout_ms, SCREEN_POLL_MS,
                      "wait-pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(level));
}

// With a position, the text passes if it is shown there in normal or double size, or if find()
// lists that exact place. Without one, any place will do.
bool Controller::expect_screen(std::string_view text, std::optional<TextPlace> at)
{
    const ScreenText& s = screen();
    // Dereferences at, so it may be called only when a position was given; the conditional below
    // sees to that, and runs this search only after both direct tests fail.
    const auto stands_at = [&] {
        const std::vector<TextPlace> places = s.find(text); // an amount's figures too
        return std::any_of(places.begin(), places.end(), [&](const TextPlace& p) {
            return p.x == at->x && p.y == at->y;
        });
    };
    const bool shown = at ? s.shows(text, at->x, at->y, TextSize::Normal) ||
                                s.shows(text, at->x, at->y, TextSize::Double) || stands_at()
                          : !s.find(text).empty();
    if (!shown)
        fail("expect-screen \"" + std::string(text) + "\"" +
             (at ? " at (" + std::to_string(at->x) + ", " + std::to_string(at->y) + ")" : "") +
             ": not shown");
    return shown;
}

namespace {

// The console's last line: after the last line feed, or the last whole line when the
// console ends with one.
std::string_view last_console_line(std::string_view console)
{
    // Drops one line feed at most: "a\nb\n" and "a\nb" both give "b", while "a\n\n" gives an empty
    // line. The result is a view into the caller's text and must not outlive it.
    if (!console.empty() && console.back() == '\n')
        console.remove_suffix(1);
    const size_t nl = console.rfind('\n');
    return nl == std::string_view::npos ? console : console.substr(nl + 1);
}

} // namespace

// Leaves the mark where it is, so several checks can look at the same stretch in any order, unlike
// wait_console().
bool Controller::expect_console(std::string_view text, bool last_line)
{
    // Views into console_ hold only while no byte arrives; nothing in this method lets the board
    // run.
    const std::string_view console(console_);
    const std::string_view where =
        last_line ? last_console_line(console) : console.substr(console_mark_);
    const bool sent = where.find(text) != std::string_view::npos;
    if (sent)
        return true;
    // Where the window starts, and the text's latest showing outside it.
    std::string why = last_line ? "not in the last line"
                                : "not sent " + mark_origin_ + " (console byte " +
                                      std::to_string(console_mark_) + " on)";
    // Searches the whole transcript, so the message can tell text that came too early from text
    // that never came.
    const size_t seen = console.rfind(text);
    if (seen == std::string_view::npos) {
        why += "; it was not sent at all";
    } else {
        // Up to 16 bytes of lead-in are quoted. For a 5-byte text at byte 20, the excerpt starts
        // at 4 and is 21 bytes long.
        const size_t from = seen < 16 ? 0 : seen - 16;
        why += "; last sent at byte " + std::to_string(seen) + ": " +
               excerpt(console.substr(from, seen - from + text.size()));
    }
    fail("expect-console \"" + std::string(text) + "\": " + why);
    return false;
}

bool Controller::expect_no_console(std::string_view text)
{
    // Only what lies wholly after the mark counts; a match that begins before it is not seen.
    const bool sent =
        std::string_view(console_).substr(console_mark_).find(text) != std::string_view::npos;
    if (sent)
        fail("expect-no-console \"" + std::string(text) + "\": sent since the mark");
    return !sent;
}

bool Controller::expect_led(int n, bool on)
{
    const bool lit = led(n);
    if (lit != on)
        fail(std::string("expect-led ") + (n ? "right" : "left") + (on ? " on" : " off") +
             ": it is " + (lit ? "on" : "off"));
    return lit == on;
}

bool Controller::expect_segments(uint8_t value)
{
    const uint8_t shown = segments();
    if (shown != value)
        fail("expect-segments " + byte_text(value) + ": the latch holds " + byte_text(shown));
    return shown == value;
}

bool Controller::expect_pixel(int x, int y, int level)
{
    const int shown = pixel(x, y);
    if (shown != level)
        fail("expect-pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(level) + ": the pixel shows " + std::to_string(shown));
    return shown == level;
}

// Composes into the same buffer each time, so a reference from an earlier call shows the new
// picture afterwards. Callers that need the old one must copy it.
const LcdFrame& Controller::frame() const
{
    const uint64_t generation = machine_.board().lcd_generation();
    if (generation_ != generation) {
        machine_.board().lcd_frame(frame_);
        generation_ = generation;
        // The text belongs to the picture just replaced; without this, screen() would go on
        // returning the old text.
        text_read_ = false;
    }
    return frame_;
}

const ScreenText& Controller::screen() const
{
    // Must come before the test of text_read_, because frame() clears that flag when the picture
    // has changed.
    const LcdFrame& now = frame();
    if (!text_read_) {
        text_.read(now);
        text_read_ = true;
    }
    return text_;
}

int Controller::pixel(int x, int y) const
{
    // Rows lie one after another, LCD_WIDTH levels each. The index is not range-checked, so x and
    // y must lie on the screen.
    return frame()[y * LCD_WIDTH + x];
}

std::vector<uint8_t> Controller::grey() const
{
    const LcdFrame& levels = frame();
    std::vector<uint8_t> grey(levels.size());
    // Level 0 is white and 15 black; the greys between step evenly.
    std::transform(levels.begin(), levels.end(), grey.begin(),
                   [](uint8_t level) { return static_cast<uint8_t>(255 - 17 * level); });
    return grey;
}

void Controller::screenshot(const std::string& path) const
{
    try {
        // The temporary from grey() lives until the call ends, so its data pointer stays valid
        // while the file is written. The error is rethrown as ControlError, the type to which
        // run_script() adds the script's line.
        write_png_gray(path, LCD_WIDTH, LCD_HEIGHT, grey().data());
    } catch (const PngError& e) {
        throw ControlError(e.what());
    }
}

std::vector<uint8_t> Controller::screenshot_png() const
{
    try {
        return encode_png_gray(LCD_WIDTH, LCD_HEIGHT, grey().data());
    } catch (const PngError& e) {
        throw ControlError(e.what());
    }
}

std::string Controller::firmware_report() const
{
    const std::string figures = report ? report() : std::string();
    if (figures.empty())
        throw ControlError("this run follows no stack depths or interrupt timing: start it with "
                           "--report FILE, --report-json FILE or --warn-irq-longer MS");
    return figures;
}

std::string Controller::stats() const
{
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char text[128];
    std::snprintf(text, sizeof text,
                  "%.3f s virtual, %.3f s wall, %.1f M instructions, %.3f s skipped in idle loops",
                  static_cast<double>(machine_.now()) / MCLK_HZ, wall,
                  static_cast<double>(machine_.cpu().instructions()) / 1e6,
                  static_cast<double>(machine_.cpu().idle_cycles()) / MCLK_HZ);
    return text;
}

std::string Controller::fault_reports() const
{
    std::string out;
    for (const Fault& f : machine_.faults())
        out += f.report() + "\n";
    return out;
}

namespace {

// An address as written: 0x followed by hex digits, or decimal digits.
std::optional<uint32_t> parse_address(const std::string& text)
{
    // More than two characters are required, so a bare "0x" is read as decimal and refused at the
    // x. A leading zero alone does not change the base: "010" is ten.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, end, value, hex ? 16 : 10);
    // Refuses empty text, values beyond 32 bits and trailing characters, so "12ab" is not taken as
    // 12 and peek() can go on to try it as a name.
    if (first == end || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Little-endian value of up to four bytes.
uint32_t little_endian(const uint8_t* bytes, size_t n)
{
    uint32_t value = 0;
    // Goes from the last byte to the first, so the bytes 34 12 give 0x1234. The decrement inside
    // the test lets the unsigned index stop after 0.
    for (size_t i = n; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

std::string Controller::leds_report() const
{
    return std::string("leds: left ") + (led(0) ? "on" : "off") + ", right " +
           (led(1) ? "on" : "off") + "\n";
}

// The LED, segment and clock lines are written each time; the client and scale lines appear only
// when the program has readable variables of those names.
std::string Controller::state_report() const
{
    std::string out = leds_report() + segments_report();
    char line[96];
    // The program's own variables, when its symbols name them.
    auto variable = [this](const char* name) -> std::optional<uint32_t> {
        // By its name, or by the name a file-local variable has in the source.
        const Symbol* s = machine_.program().find(name);
        // An exact match from find() is kept. Otherwise the first data symbol whose
        // function_name() equals the name is taken, and the !s test makes later ones lose.
        for (const Symbol& candidate : machine_.program().symbols)
            if (!s && !candidate.function && function_name(candidate.name) == name)
                s = &candidate;
        uint8_t bytes[4];
        // The size limit protects the four-byte buffer. Functions, empty symbols and unreadable
        // memory count as no variable.
        if (!s || s->function || s->size == 0 || s->size > 4 ||
            !machine_.cpu().read_memory(s->addr, bytes, s->size))
            return std::nullopt;
        return little_endian(bytes, s->size);
    };
    // The real-time clock's BCD registers, read without side effects.
    const Board& board = machine_.board();
    auto bcd = [&board](const char* reg) {
        uint32_t addr = 0, value = 0;
        board.find_register(reg, addr);
        board.peek(addr, value);
        // Each BCD digit fills four bits, so printing the low byte in hexadecimal shows the
        // decimal figure: 0x59 appears as 59.
        return value & 0xff;
    };
    std::snprintf(line, sizeof line, "clock: 20%02x-%02x-%02x %02x:%02x:%02x\n", bcd("BCDYEAR"),
                  bcd("BCDMON"), bcd("BCDDAY"), bcd("BCDHOUR"), bcd("BCDMIN"), bcd("BCDSEC"));
    out += line;
    if (const auto client = variable("clienteCorriente"))
        out += "client: " + std::to_string(static_cast<int32_t>(*client)) + "\n";
    // The scale emulator's weights: raw 16-bit values, read as kilograms Q10 without their
    // low 4 bits. A weight put on is in weightTo (reached a second after the press); one being
    // taken off is in weightFrom, weightTo then 0.
    const auto to = variable("weightTo"), from = variable("weightFrom");
    if (to && from) {
        auto kg = [](uint32_t raw) {
            const uint32_t q10 = raw >> 4;
            char text[24];
            // A raw 0x6000 becomes 1536 after the shift: 1 whole kilogram and 512/1024 left,
            // printed as "1.500 kg". Thousandths are cut off, not rounded.
            std::snprintf(text, sizeof text, "%u.%03u kg", q10 >> 10, ((q10 & 0x3ff) * 1000) >> 10);
            return std::string(text);
        };
        const std::string taken_off = *from ? " (" + kg(*from) + " taken off)" : "";
        out += "scale: " + (*to ? kg(*to) + " put on" : "empty" + taken_off);
        out += "\n";
    }
    return out;
}

std::string Controller::registers_report() const
{
    const Registers regs = machine_.cpu().registers();
    return dump(regs) + "  pc at " + machine_.describe(regs.r[15]) + "\n";
}

// Tries a number first, then a register name, then a program symbol, so a register hides a symbol
// of the same name.
std::string Controller::peek(const std::string& what) const
{
    uint32_t addr = 0;
    uint32_t size = 4;
    std::string name;
    const Board& board = machine_.board();
    if (const auto number = parse_address(what)) {
        addr = *number;
    } else if (board.find_register(what, addr)) {
        name = what;
    } else if (const Symbol* s = machine_.program().find(what)) {
        addr = s->addr;
        name = what;
        // Only objects of 1, 2 or 4 bytes set their own width. Functions, larger objects and
        // three-byte ones show the four bytes at their address.
        if (!s->function && s->size >= 1 && s->size <= 4 && s->size != 3)
            size = s->size;
    } else {
        throw ControlError("peek: '" + what + "' is no address, program symbol or register");
    }
    uint32_t value = 0;
    // Device registers go through board.peek() and not through the core's memory read. Those given
    // by number get their name from the board here.
    if (addr >= REGISTER_WINDOW_START && addr <= REGISTER_WINDOW_END) {
        if (!board.peek(addr, value))
            throw ControlError("peek: no register answers at " + hex(addr));
        if (name.empty())
            name = board.register_name(addr);
    } else {
        uint8_t bytes[4];
        if (!machine_.cpu().read_memory(addr, bytes, size))
            throw ControlError("peek: nothing is mapped at " + hex(addr));
        value = little_endian(bytes, size);
    }
    const std::string where =
        name.empty() ? machine_.describe(addr) : hex(addr) + " (" + name + ")";
    char text[64];
    // Two digits for each byte read, so a one-byte 10 prints as 0x0a (10).
    std::snprintf(text, sizeof text, " = 0x%0*x (%u)\n", static_cast<int>(size * 2), value, value);
    return where + text;
}

// Calls the machine directly, without run_for(), which is why it works while paused. With n 0 it
// only pauses and reports the place.
std::string Controller::step(uint32_t n)
{
    paused_ = true;
    constexpr uint32_t STEPS_BETWEEN_LOOKS = 4096; // a few milliseconds
    uint32_t i = 0;
    bool stopped = false;
    for (; i < n && !machine_.halted(); ++i) {
        // Asked for the first time when 4095 steps are done, then every 4096. The count i holds
        // the steps completed, since the break comes before the next one.
        if (i % STEPS_BETWEEN_LOOKS == STEPS_BETWEEN_LOOKS - 1 && interrupted &&
            (stopped = interrupted()))
            break;
        machine_.step();
    }
    const std::string where = "pc at " + machine_.describe(machine_.cpu().reg(15));
    // A halt is reported ahead of an interruption.
    if (machine_.halted())
        return where + ", the core halted at a fault\n";
    if (stopped)
        return where + ", interrupted after " + std::to_string(i) + " of " + std::to_string(n) +
               " steps\n";
    return where + "\n";
}

// The transcript, its mark and the paused flag are not cleared here, so console checks still see
// what came before the reset.
void Controller::reset()
{
    machine_.reset();
}

void Controller::save_state(const std::string& path) const
{
    try {
        write_state_file(path, machine_.save_state());
    } catch (const OutputError& e) {
        throw ControlError(e.what());
    }
}

// Replaces the machine's state only: console_, its mark and the paused flag stay those of this
// controller.
void Controller::load_state(const std::string& path)
{
    try {
        machine_.load_state(read_state_file(path));
    } catch (const StateError& e) {
        throw ControlError(path + ": " + e.what());
    }
}

bool Controller::execute(const Command& c, std::ostream& out)
{
    // A command due exactly now passes both tests and runs without a wait. One that is late is
    // refused, not run at the wrong time.
    if (c.when && machine_.now() > *c.when)
        throw ControlError("at " + format_time(*c.when) + ": that time has passed (the board is at " +
                           format_time(machine_.now()) + " ms)");
    // Runs before on_command, so a command refused while the board is paused or held is not
    // announced as run.
    if (c.when && machine_.now() < *c.when)
        run_for(*c.when - machine_.now());
    if (on_command)
        on_command(c);
    bool go_on = true;
    // The row's act() does the work, and its result is passed on: false ends run_script() early.
    with_command_row(c.op, [&](const auto& row) { go_on = row.act(*this, c, out); });
    return go_on;
}

bool Controller::run_script(const std::vector<Command>& script, const std::string& name,
                            std::ostream& out)
{
    // Stops at the first failure or quit; the effects of earlier commands remain.
    for (const Command& c : script) {
        try {
            if (!execute(c, out))
                return false;
        } catch (const ControlError& e) {
            // Gives, for example, "name:12: " before the reason. Exceptions of other types pass
            // through without the line.
            throw ControlError(name + ":" + std::to_string(c.line) + ": " + e.what());
        }
    }
    return true;
}

} // namespace sim
