#include "control/controller.h"

#include <algorithm>
#include <cstdio>

#include "image/png_writer.h"

namespace sim {
namespace {

constexpr uint32_t CONSOLE_POLL_MS = 1;
constexpr uint32_t SCREEN_POLL_MS = 50;

// The last lines of the transcript, for a failure message.
std::string console_tail(const std::string& console)
{
    constexpr size_t TAIL = 400;
    const std::string tail =
        console.size() > TAIL ? console.substr(console.size() - TAIL) : console;
    std::string out;
    for (const char c : tail) {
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

FontTable program_font(const Program& program)
{
    const Symbol* symbol = program.find("font");
    if (!symbol || symbol->size != FONT_BYTES)
        throw ControlError(program.path + ": no font table of " + std::to_string(FONT_BYTES) +
                           " bytes under the symbol 'font': screen text cannot be read");
    for (const auto& segment : program.segments) {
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

Controller::Controller(Machine& machine) : machine_(machine), font_(program_font(machine.program()))
{
    machine_.board().on_serial_out = [this](uint8_t byte) {
        console_ += static_cast<char>(byte);
        if (on_serial_out)
            on_serial_out(byte);
    };
}

void Controller::run_for(Cycle duration)
{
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

void Controller::tap(int x, int y, uint32_t hold_ms)
{
    touch(x, y);
    wait(hold_ms);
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
    key_down(code);
    wait(hold_ms);
    key_up(code);
}

void Controller::button(Button which, uint32_t hold_ms)
{
    machine_.board().button(which, true);
    wait(hold_ms);
    machine_.board().button(which, false);
}

void Controller::type(std::string_view bytes)
{
    for (const char c : bytes)
        machine_.board().serial_in(static_cast<uint8_t>(c));
}

void Controller::wait(uint32_t ms)
{
    run_for(cycles_from_ms(ms));
}

void Controller::fail(const std::string& why)
{
    failure_ = why + "\n-- console (last lines):\n" + console_tail(console_) + "\n-- screen:\n" +
               screen().describe();
    const std::string faults = fault_reports();
    if (!faults.empty())
        failure_ += "-- faults:\n" + faults;
}

bool Controller::wait_until(const std::function<bool()>& done, uint32_t timeout_ms,
                            uint32_t poll_ms, const std::string& what)
{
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
        run_for(std::min(cycles_from_ms(poll_ms), end - machine_.now()));
    }
}

bool Controller::wait_console(std::string_view text, uint32_t timeout_ms)
{
    const std::string wanted(text);
    const bool found = wait_until(
        [&] {
            const size_t at = console_.find(wanted, console_mark_);
            if (at == std::string::npos)
                return false;
            console_mark_ = at + wanted.size();
            return true;
        },
        timeout_ms, CONSOLE_POLL_MS, "wait-console \"" + wanted + "\"");
    return found;
}

bool Controller::wait_screen(std::string_view text, uint32_t timeout_ms)
{
    // The search runs again only when the picture has changed.
    std::optional<uint64_t> searched;
    return wait_until(
        [&] {
            const uint64_t now = machine_.board().lcd_generation();
            if (searched == now)
                return false;
            searched = now;
            return !screen().find(text).empty();
        },
        timeout_ms, SCREEN_POLL_MS, "wait-screen \"" + std::string(text) + "\"");
}

bool Controller::wait_pixel(int x, int y, int level, uint32_t timeout_ms)
{
    return wait_until([&] { return pixel(x, y) == level; }, timeout_ms, SCREEN_POLL_MS,
                      "wait-pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(level));
}

const LcdFrame& Controller::frame() const
{
    const uint64_t generation = machine_.board().lcd_generation();
    if (picture_.generation != generation) {
        machine_.board().lcd_frame(picture_.frame);
        picture_.generation = generation;
        picture_.text.reset();
    }
    return picture_.frame;
}

const ScreenText& Controller::screen() const
{
    const LcdFrame& now = frame();
    if (!picture_.text)
        picture_.text.emplace(font_, now);
    return *picture_.text;
}

int Controller::pixel(int x, int y) const
{
    return frame()[y * LCD_WIDTH + x];
}

void Controller::screenshot(const std::string& path) const
{
    const LcdFrame& levels = frame();
    std::vector<uint8_t> grey(levels.size());
    // Level 0 is white and 15 black; the greys between step evenly.
    std::transform(levels.begin(), levels.end(), grey.begin(),
                   [](uint8_t level) { return static_cast<uint8_t>(255 - 17 * level); });
    try {
        write_png_gray(path, LCD_WIDTH, LCD_HEIGHT, grey.data());
    } catch (const PngError& e) {
        throw ControlError(e.what());
    }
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

bool Controller::execute(const Command& c, std::ostream& out)
{
    auto check = [this](bool ok) {
        if (!ok)
            throw ControlError(failure_);
    };
    switch (c.op) {
    case Command::Op::Touch:
        if (c.ms)
            tap(c.x, c.y, *c.ms);
        else
            touch(c.x, c.y);
        break;
    case Command::Op::Release:
        release();
        break;
    case Command::Op::Key:
        key(c.key, c.ms.value_or(DEFAULT_PRESS_MS));
        break;
    case Command::Op::Button:
        button(c.button, c.ms.value_or(DEFAULT_PRESS_MS));
        break;
    case Command::Op::Type:
        type(c.text);
        break;
    case Command::Op::Wait:
        wait(c.ms.value_or(0));
        break;
    case Command::Op::WaitConsole:
        check(wait_console(c.text, c.ms.value_or(DEFAULT_TIMEOUT_MS)));
        break;
    case Command::Op::WaitScreen:
        check(wait_screen(c.text, c.ms.value_or(DEFAULT_TIMEOUT_MS)));
        break;
    case Command::Op::WaitPixel:
        check(wait_pixel(c.x, c.y, c.level, c.ms.value_or(DEFAULT_TIMEOUT_MS)));
        break;
    case Command::Op::Screenshot:
        screenshot(c.text);
        break;
    case Command::Op::Leds:
        out << "leds: left " << (led(0) ? "on" : "off") << ", right " << (led(1) ? "on" : "off")
            << "\n";
        break;
    case Command::Op::Segments: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", segments());
        out << "segments: " << hex << "\n";
        break;
    }
    case Command::Op::Stats:
        out << "stats: " << stats() << "\n";
        break;
    case Command::Op::Quit:
        return false;
    }
    return true;
}

bool Controller::run_script(const std::vector<Command>& script, const std::string& name,
                            std::ostream& out)
{
    for (const Command& c : script) {
        try {
            if (!execute(c, out))
                return false;
        } catch (const ControlError& e) {
            throw ControlError(name + ":" + std::to_string(c.line) + ": " + e.what());
        }
    }
    return true;
}

} // namespace sim
