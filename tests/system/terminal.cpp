/*
 * Drives the firmware on a simulated board as a customer or operator would, and checks the outcome
 * on its console, screen and LEDs. The constructor powers the board and attaches the controller
 * through which the later steps act; the scale model, started from the same clock values, supplies
 * the weight each weighing must reach. Steps return an assertion result and are chained so that
 * the first failure is passed up unchanged to the test. They follow the order of the screens:
 * calibration, date entry, welcome, then purchases, each waiting for its own screen before it
 * acts. Teardown then checks the whole run for faults and fatal errors.
 */
#include "terminal.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace systest {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

const sim::Program& Terminal::program()
{
    // A function-local static: the file is read on the first call only, and later tests in the
    // same process share that copy through the reference.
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

// Static and given its board as an argument, so a test can also power boards of its own besides
// the fixture's. Nothing runs here: it loads the images and sets the clock.
void Terminal::power_on(sim::Machine& board, int start_min, int start_sec)
{
    board.load(program(), {welcome_picture(), menu_picture()});
    std::tm start{};
    // std::tm counts years from 1900 and months from 0, so this is 1 January 2026.
    start.tm_year = 2026 - 1900;
    start.tm_mon = 0;
    start.tm_mday = 1;
    start.tm_hour = 10;
    start.tm_min = start_min;
    start.tm_sec = start_sec;
    board.board().set_rtc(start);
}

// The scale model gets the second at which the firmware seeds its generator, not the power-on
// second: with the defaults 34 + 1 = 35. If start-up reached the seeding at another second, the
// expected weights would no longer match.
Terminal::Terminal(int start_min, int start_sec) : scale(start_min, start_sec + SEEDED_AFTER_S)
{
    // Set before the power-on so that messages sent while loading are kept too. They are only
    // collected here; TearDown turns each into a failure.
    machine.on_message = [this](const std::string& m) { guest_errors.push_back(m); };
    power_on(machine, start_min, start_sec);
    ctl = std::make_unique<sim::Controller>(machine);
    if (std::getenv("S3CEV40_COVERAGE_DIR"))
        coverage = std::make_unique<sim::LineCoverage>(machine, sim::LineTable::read(FRUTA_ELF));
}

// Uses EXPECT checks, which do not return early, so one failure hides no other and the coverage
// file is still written for a failing test.
void Terminal::TearDown()
{
    EXPECT_TRUE(machine.faults().empty()) << ctl->fault_reports();
    EXPECT_NE(ctl->segments(), sim::FATAL_SEGMENTS)
        << "the seven-segment display shows the fatal code";
    EXPECT_EQ(ctl->console().find("ERROR FATAL"), std::string::npos) << ctl->console();
    for (const std::string& e : guest_errors)
        ADD_FAILURE() << e;
    if (coverage) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // A slash would be read as a directory in the path below: Suite/Case.Name/0 becomes
        // Suite_Case.Name_0.
        std::replace(name.begin(), name.end(), '/', '_'); // a parameterised test's
        std::ofstream(std::string(std::getenv("S3CEV40_COVERAGE_DIR")) + "/" + name + ".info")
            << coverage->tracefile();
    }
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

// Looks at the screen once, without waiting. Text that may still be being drawn needs until()
// around the check or before it.
AssertionResult Terminal::shows(const std::string& text, int x, int y, TextSize size)
{
    if (ctl->screen().shows(text, x, y, size))
        return AssertionSuccess();
    return AssertionFailure() << "\"" << text << "\" is not at (" << x << ", " << y << ")"
                              << (size == TextSize::Double ? " in double size" : "")
                              << "; the screen shows:\n"
                              << ctl->screen().describe();
}

// The description comes before the poll interval here but after it in wait_until, so the two are
// swapped in the call. The condition is evaluated again at each poll.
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
    // The offset is little-endian. The top byte is cast first because shifting it as an int could
    // reach the sign bit.
    const uint32_t offset = b[10] | b[11] << 8 | b[12] << 16 | static_cast<uint32_t>(b[13]) << 24;
    const sim::LcdFrame& frame = ctl->frame();
    for (int y = 0; y < sim::LCD_HEIGHT; ++y) {
        for (int x = 0; x < sim::LCD_WIDTH; ++x) {
            // Holes are left, top, right, bottom with the last two excluded: {180, 6, 292, 22}
            // skips x 180 to 291 and y 6 to 21.
            const bool drawn_over = std::any_of(holes.begin(), holes.end(), [&](const auto& h) {
                return x >= h[0] && x < h[2] && y >= h[1] && y < h[3];
            });
            if (drawn_over)
                continue;
            // A row takes 160 bytes, and screen row 0 is the last one in the file. The even pixel
            // is the high half of its byte: 0x3A holds 3 and 10, which must show as 12 and 5.
            const uint8_t byte = b[offset + (sim::LCD_HEIGHT - 1 - y) * 160 + x / 2];
            const uint8_t stored = x % 2 ? byte & 0xf : byte >> 4;
            if (frame[y * sim::LCD_WIDTH + x] != 15 - stored)
                return false;
        }
    }
    return true;
}

// Success means that the last mark was touched, not that the firmware accepted the calibration;
// the wait for the first date prompt in enter_date shows that.
AssertionResult Terminal::calibrate()
{
    if (auto r = screen("Pulse la pantalla para calibrar"); !r)
        return r;
    // A short touch: a press still held when the first mark shows would be taken for it.
    ctl->tap(160, 120, 30);
    // The marks' centres: top left, bottom right, then the centre of the screen.
    const int marks[3][4] = {{0, 20, 2, 2}, {280, 198, 316, 236}, {140, 135, 160, 120}};
    // Each row holds the place of the text, then the point to touch. The text stands elsewhere for
    // each mark, so finding it shows that the previous touch was taken before the next is made.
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
    // Each value is typed only once its prompt has appeared, and without padding: 5 is sent as "5"
    // and a newline.
    for (const auto& [prompt, value] : fields) {
        if (auto r = console(prompt); !r)
            return r;
        ctl->type(std::to_string(value) + "\n");
    }
    return AssertionSuccess();
}

// Returns once the last field is typed; welcome() does the waiting for the picture that follows.
AssertionResult Terminal::start_up()
{
    if (auto r = calibrate(); !r)
        return r;
    return enter_date(22, 12, 26, 10, 15, 0);
}

} // namespace systest

namespace systest {

namespace {

// The outlines the menu draws over its picture, one pixel wide: four rectangles a box.
std::vector<std::array<int, 4>> menu_overlays()
{
    // Left, top, right, bottom, with right and bottom excluded. The first box gives lines at y 25
    // and 83 and at x 0 and 78; the last one ends at pixel (318, 143), which place_fruit probes.
    constexpr int boxes[8][4] = {{0, 25, 79, 84},     {79, 25, 159, 84},  {159, 25, 239, 84},
                                 {239, 25, 319, 84},  {0, 84, 79, 144},   {79, 84, 159, 144},
                                 {159, 84, 239, 144}, {239, 84, 319, 144}};
    std::vector<std::array<int, 4>> out;
    for (const auto& b : boxes) {
        out.push_back({b[0], b[1], b[2], b[1] + 1});
        out.push_back({b[0], b[3] - 1, b[2], b[3]});
        out.push_back({b[0], b[1], b[0] + 1, b[3]});
        out.push_back({b[2] - 1, b[1], b[2], b[3]});
    }
    // These two areas are more than one pixel thick both ways, which is how place_fruit tells them
    // from grid lines.
    out.push_back({180, 6, 292, 22});   // the clock
    out.push_back({80, 175, 246, 207}); // the weight line
    return out;
}


} // namespace

// Reads five double-size characters, 20 pixels apart. One blank or unreadable place gives "", so a
// half-drawn line never counts as a reading; the point must be the second character, as in
// "1.234".
std::string Terminal::weight_shown()
{
    const sim::ScreenText& s = ctl->screen();
    std::string out;
    for (const int x : {130, 150, 170, 190, 210}) {
        const auto c = s.char_at(x, 175, TextSize::Double);
        if (!c || *c == ' ')
            return "";
        out += *c;
    }
    return out[1] == '.' ? out : "";
}

AssertionResult Terminal::welcome()
{
    if (auto r = until([&] { return shows_picture(welcome_picture(), {}); }, 10000,
                       "the welcome picture");
        !r)
        return r;
    ctl->tap(100, 100, 100);
    return AssertionSuccess();
}

AssertionResult Terminal::place_fruit(uint16_t& weight)
{
    if (auto r = until(
            [&] { return ctl->screen().shows("COLOQUE EL PRODUCTO", 9, 90, TextSize::Double); },
            5000, "\"COLOQUE EL PRODUCTO\" at (9, 90)");
        !r)
        return r;
    // Taken from the model just before the button puts the weight on; it is both the value
    // returned to the caller and the text the screen must reach.
    weight = scale.next_weight();
    const std::string wanted = decimal(weight, 3);
    ctl->button(sim::Button::Left);
    if (!ctl->led(0) || !ctl->led(1))
        return AssertionFailure() << "the LEDs are not lit with a weight on the scale";

    // The weight rises on the weighing screen until it settles, each new reading drawn digit
    // by digit (looked at every 5 ms, well inside the 20 and 50 ms between digits); then the
    // menu.
    std::vector<std::string> readings;
    // The condition also records: each poll adds the weight shown if it differs from the last one
    // kept, so the checks below depend on the short poll interval.
    auto menu_up = [&] {
        const std::string now = weight_shown();
        if (!now.empty() && (readings.empty() || readings.back() != now))
            readings.push_back(now);
        return ctl->pixel(318, 143) == 15 && now == wanted &&
               ctl->screen().shows("Kg", 230, 185, TextSize::Normal);
    };
    if (auto r = until(menu_up, 6000, "the fruit menu with the weight " + wanted, 5); !r)
        return r;
    if (readings.size() < 3 || readings.back() != wanted)
        return AssertionFailure() << "the weight did not rise step by step to " << wanted << ": "
                                  << ::testing::PrintToString(readings);
    // Only the leading digits are compared, because a half-redrawn number can drop for a moment:
    // going from 0.512 to 1.024 from the left passes 1.512, then 1.012.
    for (size_t i = 1; i < readings.size(); ++i) {
        if (readings[i][0] < readings[i - 1][0])
            return AssertionFailure()
                   << "the weight fell while rising: " << ::testing::PrintToString(readings);
        int changed = 0;
        for (size_t c = 0; c < readings[i].size(); ++c)
            changed += readings[i][c] != readings[i - 1][c];
        // Neighbouring readings always differ, so the count is at least one; two or more means
        // that several digits changed between two polls.
        if (changed != 1)
            return AssertionFailure() << "the weight line changed more than a digit at once: "
                                      << ::testing::PrintToString(readings);
    }
    if (!shows_picture(menu_picture(), menu_overlays()))
        return AssertionFailure() << "the fruit menu picture is not shown around its grid";
    // shows_picture skipped these places, so the lines are checked here pixel by pixel. The clock,
    // 112 by 16, is passed over; a line such as 79 by 1 is not.
    for (const auto& line : menu_overlays()) {
        if (line[3] - line[1] > 1 && line[2] - line[0] > 1)
            continue; // not a grid line
        for (int y = line[1]; y < line[3]; ++y)
            for (int x = line[0]; x < line[2]; ++x)
                if (ctl->pixel(x, y) != 15)
                    return AssertionFailure()
                           << "the grid line at (" << x << ", " << y << ") is not black";
    }
    return shows("Peso:", 80, 185);
}

AssertionResult Terminal::pick(Fruit fruit)
{
    ctl->tap(FRUIT_CELL[fruit][0], FRUIT_CELL[fruit][1], 100);
    return until(
        [&] {
            return ctl->screen().shows("INTRODUCE EL ID DEL CLIENTE POR KEYPAD", 9, 90,
                                       TextSize::Normal);
        },
        5000, "the client prompt");
}

// The client is entered with a single key press, so the number must be one that a keypad key
// stands for.
AssertionResult Terminal::choose(Fruit fruit, int client)
{
    if (auto r = pick(fruit); !r)
        return r;
    ctl->key(client);
    const std::string number = std::to_string(client);
    return until(
        [&] {
            const auto& s = ctl->screen();
            return s.shows("NUMERO DEL CLIENTE: ", 9, 160, TextSize::Normal) &&
                   s.shows(number, 170, 160, TextSize::Normal);
        },
        2000, "\"NUMERO DEL CLIENTE: \" " + number);
}

// Everything after the whole part is placed relative to the point, which moves with the amount:
// with the point at x 180 the decimals stand at 200 and 220 and "euros" at 240.
AssertionResult Terminal::shows_amount(const char* title, uint32_t amount)
{
    const sim::AmountLayout a = sim::amount_layout(amount);
    const std::string text = decimal(amount, 2);
    auto shown = [&] {
        const auto& s = ctl->screen();
        return s.shows(title, 40, 60, TextSize::Double) &&
               s.shows(a.whole, 140, 90, TextSize::Double) &&
               s.shows(".", a.point, 90, TextSize::Double) &&
               s.shows(a.first, a.point + 20, 90, TextSize::Double) &&
               s.shows(a.second, a.point + 40, 90, TextSize::Double) &&
               s.shows("euros", a.point + 60, 100, TextSize::Normal);
    };
    return until(shown, 3000, std::string(title) + " " + text + " euros");
}

// A single look without waiting; buy() polls it because the bar may appear after the price.
AssertionResult Terminal::shows_option_bar()
{
    const auto& s = ctl->screen();
    if (!s.shows("Continuar", 5, 196, TextSize::Normal) ||
        !s.shows("Cancelar", 129, 196, TextSize::Normal) ||
        !s.shows("Finalizar", 244, 196, TextSize::Normal))
        return AssertionFailure() << "the option labels are not at their places:\n" << s.describe();
    // Each button's frame: its corners inside the half-open box.
    constexpr int corners[][2] = {{0, 179},   {78, 238},  {119, 179},
                                  {198, 238}, {239, 179}, {318, 238}};
    for (const auto& c : corners)
        if (ctl->pixel(c[0], c[1]) != 15)
            return AssertionFailure() << "no button frame at (" << c[0] << ", " << c[1] << ")";
    return AssertionSuccess();
}

void Terminal::touch_option(Choice choice)
{
    // The enum value is the index, so Choice must keep the order of the OPTION_POINT table.
    const auto& p = sim::OPTION_POINT[static_cast<int>(choice)];
    ctl->tap(p[0], p[1], 100);
}

// The same button that put the weight on takes it off. It is pressed only once the request shows,
// and the step ends when that text has gone, so the next step does not meet the old screen.
AssertionResult Terminal::remove_fruit()
{
    auto retire = [&] {
        return ctl->screen().shows("RETIRE EL PRODUCTO", 11, 90, TextSize::Double);
    };
    if (auto r = until(retire, 5000, "\"RETIRE EL PRODUCTO\" at (11, 90)"); !r)
        return r;
    ctl->button(sim::Button::Left);
    if (ctl->led(0) || ctl->led(1))
        return AssertionFailure() << "the LEDs are still lit with the scale emptied";
    return until([&] { return !retire(); }, 5000, "the end of \"RETIRE EL PRODUCTO\"");
}

AssertionResult Terminal::buy(Fruit fruit, int client, std::vector<Line>& lines)
{
    uint16_t weight = 0;
    if (auto r = place_fruit(weight); !r)
        return r;
    if (auto r = choose(fruit, client); !r)
        return r;
    // Added before the price check because the line itself computes the expected price; it
    // therefore stays in the list if that check fails.
    lines.push_back({fruit, weight});
    if (auto r = shows_amount("PRECIO:", lines.back().price()); !r)
        return r;
    return until([&] { return static_cast<bool>(shows_option_bar()); }, 1000, "the option bar");
}

// Ends with the scale empty, ready for another place_fruit().
AssertionResult Terminal::buy_and_continue(Fruit fruit, int client, std::vector<Line>& lines)
{
    if (auto r = buy(fruit, client, lines); !r)
        return r;
    touch_option(Choice::Continuar);
    return remove_fruit();
}

} // namespace systest
