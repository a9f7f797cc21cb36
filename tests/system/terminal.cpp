#include "terminal.h"

#include <algorithm>

namespace systest {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

std::string decimal(uint32_t q10, int decimals)
{
    std::string out = std::to_string(q10 >> 10) + ".";
    uint32_t fraction = q10 & 0x3ff;
    for (int i = 0; i < decimals; ++i) {
        fraction *= 10;
        out += static_cast<char>('0' + (fraction >> 10));
        fraction &= 0x3ff;
    }
    return out;
}

std::string ticket(int client, const std::vector<Line>& lines)
{
    std::string out = "\nTICKET CLIENTE NUMERO " + std::to_string(client) + "\n\n";
    out += "Fruta\t\tPeso\t\tPrecio/kg\t\tPrecio\n";
    uint32_t total = 0;
    for (const Line& line : lines) {
        out += std::string(TICKET_NAME[line.fruit]) + "\t" + decimal(line.weight, 2) + "\t\t" +
               decimal(PRICE_PER_KG[line.fruit], 2) + "\t\t\t" + decimal(line.price(), 2) + "\n";
        total += line.price();
    }
    out += std::string(48, '-') + "\n";
    out += "TOTAL: " + decimal(total, 2) + "\nGRACIAS POR TUS COMPRAS\n";
    return out;
}

const sim::Program& Terminal::program()
{
    static const sim::Program p = sim::Program::read(FRUTA_ELF);
    return p;
}

const sim::Picture& Terminal::welcome_picture()
{
    static const sim::Picture p = sim::Picture::read(PP_BMP, sim::PP_ADDR);
    return p;
}

const sim::Picture& Terminal::menu_picture()
{
    static const sim::Picture p = sim::Picture::read(FRUTAS_BMP, sim::FRUTAS_ADDR);
    return p;
}

Terminal::Terminal()
{
    machine.on_message = [this](const std::string& m) { guest_errors.push_back(m); };
    machine.load(program(), {welcome_picture(), menu_picture()});
    std::tm start{};
    start.tm_year = 2026 - 1900;
    start.tm_mon = 0;
    start.tm_mday = 1;
    start.tm_hour = 10;
    start.tm_min = START_MIN;
    start.tm_sec = START_SEC;
    machine.board().set_rtc(start);
    ctl = std::make_unique<sim::Controller>(machine);
}

void Terminal::TearDown()
{
    EXPECT_TRUE(machine.faults().empty()) << ctl->fault_reports();
    EXPECT_NE(ctl->segments(), sim::FATAL_SEGMENTS)
        << "the seven-segment display shows the fatal code";
    EXPECT_EQ(ctl->console().find("ERROR FATAL"), std::string::npos) << ctl->console();
    for (const std::string& e : guest_errors)
        ADD_FAILURE() << e;
}

AssertionResult Terminal::console(const std::string& text, uint32_t timeout_ms)
{
    if (ctl->wait_console(text, timeout_ms))
        return AssertionSuccess();
    return AssertionFailure() << ctl->failure();
}

AssertionResult Terminal::screen(const std::string& text, uint32_t timeout_ms)
{
    if (ctl->wait_screen(text, timeout_ms))
        return AssertionSuccess();
    return AssertionFailure() << ctl->failure();
}

AssertionResult Terminal::shows(const std::string& text, int x, int y, TextSize size)
{
    if (ctl->screen().shows(text, x, y, size))
        return AssertionSuccess();
    return AssertionFailure() << "\"" << text << "\" is not at (" << x << ", " << y << ")"
                              << (size == TextSize::Double ? " in double size" : "")
                              << "; the screen shows:\n"
                              << ctl->screen().describe();
}

AssertionResult Terminal::until(const std::function<bool()>& done, uint32_t timeout_ms,
                                const std::string& what, uint32_t poll_ms)
{
    if (ctl->wait_until(done, timeout_ms, poll_ms, what))
        return AssertionSuccess();
    return AssertionFailure() << ctl->failure();
}

bool Terminal::shows_picture(const sim::Picture& picture,
                             const std::vector<std::array<int, 4>>& holes)
{
    // Pixel data from the offset in the file header, rows bottom-up, two pixels a byte,
    // shown inverted.
    const auto& b = picture.bytes;
    const uint32_t offset = b[10] | b[11] << 8 | b[12] << 16 | static_cast<uint32_t>(b[13]) << 24;
    const sim::LcdFrame frame = ctl->frame();
    for (int y = 0; y < sim::LCD_HEIGHT; ++y) {
        for (int x = 0; x < sim::LCD_WIDTH; ++x) {
            const bool drawn_over = std::any_of(holes.begin(), holes.end(), [&](const auto& h) {
                return x >= h[0] && x < h[2] && y >= h[1] && y < h[3];
            });
            if (drawn_over)
                continue;
            const uint8_t byte = b[offset + (sim::LCD_HEIGHT - 1 - y) * 160 + x / 2];
            const uint8_t stored = x % 2 ? byte & 0xf : byte >> 4;
            if (frame[y * sim::LCD_WIDTH + x] != 15 - stored)
                return false;
        }
    }
    return true;
}

AssertionResult Terminal::calibrate()
{
    if (auto r = screen("Pulse la pantalla para calibrar"); !r)
        return r;
    // A short touch: a press still held when the first mark shows would be taken for it.
    ctl->tap(160, 120, 30);
    // The marks' centres: top left, bottom right, then the centre of the screen.
    const int marks[3][4] = {{0, 20, 2, 2}, {280, 198, 316, 236}, {140, 135, 160, 120}};
    for (const auto& m : marks) {
        if (auto r =
                until([&] { return ctl->screen().shows("Pulse", m[0], m[1], TextSize::Normal); },
                      5000, "\"Pulse\" at its mark");
            !r)
            return r;
        ctl->tap(m[2], m[3], 150);
    }
    return AssertionSuccess();
}

AssertionResult Terminal::enter_date(int day, int month, int year, int hour, int minute, int second)
{
    const std::pair<const char*, int> fields[] = {
        {"  - Dia: ", day},   {"  - Mes: ", month},     {"  - A\xf1o (2 digitos): ", year},
        {"  - Hora: ", hour}, {"  - Minuto: ", minute}, {"  - Segundo: ", second}};
    for (const auto& [prompt, value] : fields) {
        if (auto r = console(prompt); !r)
            return r;
        ctl->type(std::to_string(value) + "\n");
    }
    return AssertionSuccess();
}

AssertionResult Terminal::start_up()
{
    if (auto r = calibrate(); !r)
        return r;
    return enter_date(22, 12, 26, 10, 15, 0);
}

} // namespace systest
