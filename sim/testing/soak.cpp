#include "testing/soak.h"

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "control/controller.h"
#include "observe/line_coverage.h"
#include "output/terminal_text.h"
#include "testing/hang_watch.h"
#include "testing/process_pool.h"
#include "testing/soak_recording.h"
#include "testing/terminal_model.h"

namespace sim {

namespace {

// A mismatch between the board and the model, or a fault of the board: the session ends there.
struct Mismatch {
    std::string what;
    SoakSession::End end = SoakSession::End::Mismatch;
};

// How long the menu stays up without a choice. purchase() allows 2000 ms more, 5786 in all, for
// the next screen to appear.
constexpr uint32_t MENU_TIMEOUT_MS = 3786;
constexpr uint32_t KEY_SETTLE_MS = 150; // the keypad handler's release debounce, and margin

// Actions that come before the clock's tick come this much before it at most, so that the
// tick's handler meets what they set off (a key's handler, a blink, a ramp being read).
constexpr uint32_t TICK_LEAD_MS = 400;
constexpr uint32_t TICNT_ENABLE = 0x80, TICNT_COUNT = 0x7f;
// A key that comes inside a critical section of the firmware comes within this much time,
// after looking through so many blocks of instructions at most.
constexpr uint32_t CRITICAL_WITHIN_MS = 150;
constexpr uint32_t CRITICAL_SEARCH = 20000;
constexpr int CRITICAL_SKIP = 3; // the sections passed over at most, at random

// Touches that the terminal reads on a grid line of the menu. Its calibration takes the
// marks' centres, two pixels in from the corners, for the screen's edges, so a touch reads up
// to two pixels further out than it lies: (80, 50) reads on the line x = 79, y 27 on y = 25.
constexpr std::array<std::array<int, 2>, 10> GRID_LINE = {{{80, 50},
                                                           {80, 100},
                                                           {100, 27},
                                                           {200, 27},
                                                           {300, 27},
                                                           {120, 84},
                                                           {200, 84},
                                                           {280, 84},
                                                           {0, 30},
                                                           {0, 100}}};
// Touches the menu ignores: above and below the grid, the rightmost column.
constexpr std::array<std::array<int, 2>, 3> IGNORED = {{{150, 10}, {150, 200}, {319, 50}}};

// month runs from 1 to 12. The plain rule of four is enough because 2000 was a leap year: (2, 0)
// and (2, 24) give 29, (2, 23) gives 28.
int days_in_month(int month, int year)
{
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0; // two-digit years are 2000-2099
    return month == 2 && leap ? 29 : days[month - 1];
}

// The remainder lets check_clock() pass tm_year as it is: 2024 is held as 124 and comes out as
// "24".
std::string two_digits(int v)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02d", v % 100);
    return text;
}

class ShopFloor {
public:
    ShopFloor(const BoardImage& image, uint64_t seed)
        : rng_(seed), machine_(image.cpi),
          scale_(image.rtc.tm_min, image.rtc.tm_sec + 1) // seeded in the second second
    {
        machine_.on_message = [this](const std::string& m) { guest_errors_.push_back(m); };
        image.power_on(machine_);
        control_ = std::make_unique<Controller>(machine_);
        hang_watch_ = std::make_unique<HangWatch>(machine_, *control_);
        machine_.board().find_register("TICNT", ticnt_);
        machine_.on_access = [this](bool write, uint32_t addr, uint32_t value, unsigned) {
            if (write && addr == ticnt_ && (value & TICNT_ENABLE)) { // ticks counted from here
                tick_from_ = machine_.now();
                tick_period_ = ((value & TICNT_COUNT) + 1) * MCLK_HZ / 128;
            }
            if (!write)
                hang_watch_->saw_read(addr);
        };
    }

    void start_up()
    {
        wait_console("VERSION 1.0");
        wait_screen("Pulse la pantalla para calibrar");
        touch(160, 120, 30);
        // The three marks are touched one after the other, each only once its centre pixel is lit;
        // a touch sent sooner could come before its mark is drawn.
        for (const auto& mark : {std::array<int, 2>{2, 2}, {316, 236}, {160, 120}}) {
            wait_pixel(mark[0], mark[1], 15);
            touch(mark[0], mark[1], 150);
        }
        // A few minutes before midnight on the last day of a month.
        year_ = pick(0, 99);
        month_ = pick(1, 12);
        day_ = days_in_month(month_, year_);
        // From 23:54:00 midnight is six minutes away, from 23:58:59 only 61 seconds, so a session
        // that runs long enough sees the day and the month roll over, and in December the year
        // too.
        const int minute = pick(54, 58), second = pick(0, 59);
        const std::pair<const char*, int> fields[] = {
            {"  - Dia: ", day_}, {"  - Mes: ", month_},    {"  - A\xf1o (2 digitos): ", year_},
            {"  - Hora: ", 23},  {"  - Minuto: ", minute}, {"  - Segundo: ", second}};
        for (const auto& [prompt, value] : fields) {
            wait_console(prompt);
            type(std::to_string(value) + "\n");
        }
        std::tm typed{};
        // tm_year counts from 1900, so a typed 24 becomes 124. timegm() reads the fields as UTC
        // and gmtime_r() in check_clock() turns them back the same way, which keeps the host's
        // time zone out of it.
        typed.tm_year = 100 + year_;
        typed.tm_mon = month_ - 1;
        typed.tm_mday = day_;
        typed.tm_hour = 23;
        typed.tm_min = minute;
        typed.tm_sec = second;
        clock_set_ = timegm(&typed);
        // Taken after the last field has been typed; check_clock() measures the elapsed virtual
        // time from this cycle.
        clock_set_at_ = machine_.now();
        welcome_next_ = true;
    }

    // One pass of the cycle, from its first screen to the fruit taken off again.
    void purchase()
    {
        if (welcome_next_) {
            wait_screen("BASCULA DE AUTOSERVICIO");
            touch(100, 100, 100, true);
        }
        wait_screen("COLOQUE EL PRODUCTO");
        expect_screen("COLOQUE EL PRODUCTO", 9, 90);
        if (keypad_open_ && chance(10))
            stray_key();
        const uint16_t raw = place_fruit();

        wait_screen("ELIJA SU FRUTA");
        wait_pixel(318, 143, 15);
        wait_screen("Kg");
        const uint16_t weight = settled_weight(raw);
        const std::string shown = decimal(weight, 3);
        for (int i = 0; i < 5; ++i)
            expect_screen(shown.substr(i, 1), 130 + 20 * i, 175);

        const int menu = pick(0, 99);
        if (menu < 6) {
            const auto& p = GRID_LINE[pick(0, GRID_LINE.size() - 1)];
            touch(p[0], p[1], 100); // cancels; nobody's lines are touched
            welcome_next_ = true;
        } else if (menu < 10) {
            wait_screen("RETIRE EL PRODUCTO", MENU_TIMEOUT_MS + 2000); // the time-out cancels
            welcome_next_ = true;
        } else {
            if (menu < 14) {
                const auto& p = IGNORED[pick(0, IGNORED.size() - 1)];
                touch(p[0], p[1], 100);
                wait(200);
            }
            buy(static_cast<Fruit>(pick(0, FRUITS - 1)), weight);
        }
        remove_fruit();
        ++purchases_;
    }

    // Also called after a Mismatch, when it gives the counts up to that point. The failure and the
    // recording are filled in by soak_session().
    SoakSession result(uint64_t seed) const
    {
        SoakSession s;
        s.seed = seed;
        s.purchases = purchases_;
        s.tickets = tickets_;
        s.price_screens = price_screens_;
        s.eleventh_lines = eleventh_lines_;
        s.faults = machine_.faults().size();
        s.virtual_seconds = static_cast<double>(machine_.now()) / MCLK_HZ;
        return s;
    }

    // The checks that follow every step: no fault, no guest error.
    void check_board()
    {
        if (!machine_.faults().empty())
            throw Mismatch{"the board reported a fault:\n" + control_->fault_reports(),
                           SoakSession::End::Fault};
        if (!guest_errors_.empty())
            throw Mismatch{guest_errors_.front(), SoakSession::End::Fault};
    }

    const std::vector<std::string>& log() const { return log_; }
    Machine& machine() { return machine_; }
    Controller& control() { return *control_; }
    HangWatch& hang_watch() { return *hang_watch_; }

private:
    void buy(Fruit fruit, uint16_t weight)
    {
        touch(FRUIT_CELL[fruit][0], FRUIT_CELL[fruit][1], 100);
        wait_screen("INTRODUCE EL ID DEL CLIENTE POR KEYPAD");
        const int client = chance(35) ? hoarder_ : pick(0, CLIENTS - 1);
        key(client);
        wait_screen("NUMERO DEL CLIENTE: ");
        expect_screen(std::to_string(client), 170, 160);
        current_ = client;
        keypad_open_ = true;

        std::vector<Line>& lines = clients_[client];
        const bool refused = lines.size() == LINES_PER_CLIENT;
        if (refused) {
            // The eleventh line: a notice, then the client's total with the option bar.
            wait_screen("ESTE PRODUCTO NO SE HA ANOTADO");
            expect_screen("EL CLIENTE YA TIENE 10 PRODUCTOS:", 9, 90);
            expect_screen("ESTE PRODUCTO NO SE HA ANOTADO", 9, 120);
            wait_screen("Finalizar", 5000);
            expect_amount("TOTAL:", total(lines));
            eleventh_lines_++;
        } else {
            if (lines.empty())
                active_[client] = true;
            lines.push_back({fruit, weight});
            wait_screen("Finalizar");
            expect_amount("PRECIO:", lines.back().price());
        }
        expect_screen("Continuar", 5, 196);
        expect_screen("Cancelar", 129, 196);
        expect_screen("Finalizar", 244, 196);
        price_screens_++;

        if (chance(8))
            stray_key(); // Cancelar and Finalizar now serve that key's client

        int choice; // 0 Continuar, 1 Cancelar, 2 Finalizar
        if (client == hoarder_ && current_ == client && !refused)
            choice = 0;
        else if (refused && current_ == client)
            choice = chance(70) ? 2 : pick(0, 1);
        else
            choice = pick(0, 99) < 55 ? 0 : pick(0, 99) < 33 ? 1 : 2;

        if (choice == 2)
            mark();
        touch(OPTION_POINT[choice][0], OPTION_POINT[choice][1], 100, true);
        if (keypad_open_ && chance(15))
            stray_key(false); // during the label's blink: the option serves that key's client
        if (choice == 0) {
            welcome_next_ = false;
        } else if (choice == 1) {
            clients_[current_].clear(); // the client stays active, with no lines
            welcome_next_ = true;
        } else {
            finish();
        }
    }

    void finish()
    {
        const std::vector<Line>& lines = clients_[current_];
        wait_screen("GRACIAS POR SU COMPRA");
        expect_screen("GRACIAS POR SU COMPRA", 20, 170);
        expect_amount("TOTAL:", total(lines));
        // The ticket is printed before the thanks are drawn: all of it is there now.
        const std::string expected = ticket(current_, lines);
        expect_console(expected);
        const std::string& console = control_->console();
        const size_t from = console.size() - expected.size();
        if (console.compare(from, std::string::npos, expected) != 0)
            throw Mismatch{"the ticket of client " + std::to_string(current_) +
                           " is not what was bought"};
        tickets_++;
        touch(100, 100, 100, true);
        clients_[current_].clear();
        active_[current_] = false;
        if (current_ == hoarder_)
            hoarder_ = pick(0, CLIENTS - 1);
        bool anyone = false;
        for (const bool a : active_)
            anyone = anyone || a;
        welcome_next_ = anyone; // the last active client's finish goes on without it
    }

    void remove_fruit()
    {
        wait_screen("RETIRE EL PRODUCTO", 10000);
        expect_screen("RETIRE EL PRODUCTO", 11, 90);
        if (keypad_open_ && chance(8))
            stray_key();
        press_button(false);
    }

    // Presses until a weight that reads more than 0 kg is on: a raw weight below 16 reads 0, and
    // the terminal goes on waiting for a product. Such a weight is taken off again by the next
    // press (the LEDs go dark), unless it is 0, which leaves the scale empty, LEDs lit. Returns
    // the raw weight put on.
    uint16_t place_fruit()
    {
        for (;;) {
            const uint16_t raw = scale_.next_raw();
            press_button(true);
            wait(1000);
            check_clock();
            if (raw >> 4 != 0)
                return raw;
            expect_screen("COLOQUE EL PRODUCTO", 9, 90);
            if (raw != 0) {
                press_button(false);
                wait(1000);
            }
        }
    }

    // The weight the weighing settled on, as the menu shows it: the final weight of the ramp,
    // or an earlier reading the settling rule can stop at (a ramp of a few grams).
    uint16_t settled_weight(uint16_t raw)
    {
        const ScreenText& screen = control_->screen();
        std::string shown;
        for (int i = 0; i < 5; ++i)
            shown += screen.text_at(130 + 20 * i, 175, 1, TextSize::Double);
        std::string allowed;
        for (const uint16_t weight : settling_weights(raw)) {
            if (decimal(weight, 3) == shown)
                return weight;
            allowed += " " + decimal(weight, 3);
        }
        throw Mismatch{"the weighing settled on \"" + shown + "\"; a raw weight of " +
                       std::to_string(raw) + " settles only on" + allowed};
    }

    // The amount is drawn in pieces whose places follow from the decimal point. With the point at
    // x 160, the decimals are expected at 180 and 200 and "euros" at 220.
    void expect_amount(const char* title, uint32_t amount)
    {
        const AmountLayout a = amount_layout(amount);
        expect_screen(title, 40, 60);
        expect_screen(a.whole, 140, 90);
        expect_screen(".", a.point, 90);
        expect_screen(a.first, a.point + 20, 90);
        expect_screen(a.second, a.point + 40, 90);
        expect_screen("euros", a.point + 60, 100);
    }

    // The clock top right against the time typed plus the time run since; the tick redraws
    // it once a second, and the chip's second started anywhere inside the one typed.
    void check_clock()
    {
        // The tick's handler redraws the line a character after another: the line is read
        // once no handler runs (the run may have stopped inside one).
        for (int i = 0; i < 50 && in_interrupt_handler(machine_); ++i)
            wait(1);
        const ScreenText& s = control_->screen();
        const std::string date = s.text_at(180, 6, 8, TextSize::Normal);
        const std::string time = s.text_at(252, 6, 5, TextSize::Normal);
        const auto since = static_cast<time_t>((machine_.now() - clock_set_at_) / MCLK_HZ);
        std::string wanted_date, wanted_time;
        for (const time_t lag : {0, 1, 2}) {
            std::tm t{};
            const time_t at = clock_set_ + since - lag;
            gmtime_r(&at, &t);
            wanted_date = two_digits(t.tm_mday) + "/" + two_digits(t.tm_mon + 1) + "/" +
                          two_digits(t.tm_year);
            wanted_time = two_digits(t.tm_hour) + ":" + two_digits(t.tm_min);
            if (date == wanted_date && time == wanted_time)
                break;
        }
        expect_screen(wanted_date, 180, 6);
        expect_screen(wanted_time, 252, 6);
    }

    // Runs on for a random time up to within, then a block of instructions at a time into one
    // of the next few sections the foreground runs with interrupts held off (CRITICAL_SEARCH
    // blocks at most): an input given there is answered as that critical section ends, where
    // preemption races lie. The time it stops at is the next command's.
    void run_to_critical_section(Cycle within)
    {
        machine_.run_for(pick_cycles(within));
        int skip = pick(0, CRITICAL_SKIP);
        bool inside = false;
        for (uint32_t i = 0; i < CRITICAL_SEARCH && !machine_.halted(); ++i) {
            const uint32_t cpsr = machine_.cpu().cpsr();
            const bool masked = (cpsr & CPSR_I) && (cpsr & 0x1f) != MODE_IRQ;
            if (masked && !inside && skip-- == 0)
                return;
            inside = masked;
            machine_.run_for(1);
        }
    }

    // When the shopper's next action comes: at a random fraction of a millisecond from now,
    // and for the actions that may wait, half of the time up to TICK_LEAD_MS before one of
    // the clock's next ticks.
    Cycle act_at(bool before_tick)
    {
        Cycle at = machine_.now();
        if (before_tick && tick_period_ != 0 && chance(50)) {
            const Cycle lead = pick_cycles(cycles_from_ms(TICK_LEAD_MS));
            Cycle tick = tick_from_ + ((at - tick_from_) / tick_period_ + 1) * tick_period_;
            while (tick < at + lead)
                tick += tick_period_;
            at = tick - lead;
        }
        return at + pick_cycles(cycles_from_ms(1));
    }

    // A key pressed on a screen other than the client prompt, half of the time inside one of
    // the firmware's critical sections, else as a key comes (before_tick: perhaps shortly
    // before a tick).
    void stray_key(bool before_tick = true)
    {
        const int k = pick(0, CLIENTS - 1);
        if (chance(50)) {
            run_to_critical_section(cycles_from_ms(CRITICAL_WITHIN_MS));
            Command c = *parse_command("key " + std::to_string(k));
            c.when = machine_.now();
            run(c);
        } else {
            act("key " + std::to_string(k), before_tick);
        }
        wait(KEY_SETTLE_MS);
        current_ = k;
    }

    void press_button(bool loading)
    {
        Command c;
        c.op = Command::Op::Button;
        c.button = chance(50) ? Button::Left : Button::Right;
        c.ms = DEFAULT_PRESS_MS;
        c.when = act_at(true);
        run(c);
        Command led;
        led.op = Command::Op::ExpectLed;
        led.on = loading;
        for (const int n : {0, 1}) {
            led.led = n;
            run(led);
        }
    }

    // The commands, each run and written to the log.
    void run(const Command& c)
    {
        log_.push_back(to_string(c));
        std::ostringstream answers;
        try {
            control_->execute(c, answers);
        } catch (const ControlError& e) {
            throw Mismatch{e.what()};
        }
        check_board();
        hang_watch_->note_progress();
    }
    void run_text(const std::string& line) { run(*parse_command(line)); }
    // An action of the shopper's, at the time act_at gives.
    void act(const std::string& line, bool before_tick)
    {
        Command c = *parse_command(line);
        c.when = act_at(before_tick);
        run(c);
    }

    // A touch where a delay is harmless (not in the fruit menu, whose time-out runs) may come
    // shortly before a tick.
    void touch(int x, int y, uint32_t ms, bool before_tick = false)
    {
        act("touch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(ms),
            before_tick);
    }
    void key(int k) { act("key " + std::to_string(k), true); }
    void wait(uint32_t ms) { run_text("wait " + std::to_string(ms)); }
    void wait_pixel(int x, int y, int level)
    {
        run_text("wait-pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
                 std::to_string(level));
    }
    void mark() { run_text("mark"); }
    void with_text(Command::Op op, const std::string& text, std::optional<uint32_t> ms = {})
    {
        Command c;
        c.op = op;
        c.text = text;
        c.ms = ms;
        run(c);
    }
    void type(const std::string& text) { with_text(Command::Op::Type, text); }
    void wait_console(const std::string& text)
    {
        with_text(Command::Op::WaitConsole, text, DEFAULT_TIMEOUT_MS);
    }
    void wait_screen(const std::string& text, uint32_t timeout = DEFAULT_TIMEOUT_MS)
    {
        with_text(Command::Op::WaitScreen, text, timeout);
    }
    void expect_console(const std::string& text) { with_text(Command::Op::ExpectConsole, text); }
    void expect_screen(const std::string& text, int x, int y)
    {
        Command c;
        c.op = Command::Op::ExpectScreen;
        c.text = text;
        c.at = true;
        c.x = x;
        c.y = y;
        run(c);
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    Cycle pick_cycles(Cycle below)
    {
        return std::uniform_int_distribution<Cycle>(0, below - 1)(rng_);
    }
    bool chance(int percent) { return pick(0, 99) < percent; }

    std::mt19937_64 rng_;
    Machine machine_;
    std::unique_ptr<Controller> control_;
    std::vector<std::string> guest_errors_;
    std::vector<std::string> log_;
    ScaleModel scale_;

    // The model of the terminal's state.
    std::array<std::vector<Line>, CLIENTS> clients_{};
    // Set by a client's first line and cleared only by finish(). It can differ from having lines,
    // as a cancelled client has none and is still active.
    std::array<bool, CLIENTS> active_{};
    // The client whose key was pressed last, which is the one Cancelar and Finalizar serve.
    int current_ = 0;
    bool keypad_open_ = false; // the keypad handler runs from the first client prompt on
    bool welcome_next_ = true;
    int hoarder_ = 0; // buys on until an eleventh line is refused

    int year_ = 0, month_ = 1, day_ = 1;
    time_t clock_set_ = 0;
    Cycle clock_set_at_ = 0;

    uint64_t purchases_ = 0, tickets_ = 0, price_screens_ = 0, eleventh_lines_ = 0;

    // The clock's tick: counted from the last write that enabled it, one every tick_period_.
    uint32_t ticnt_ = 0;
    Cycle tick_from_ = 0, tick_period_ = 0;
    std::unique_ptr<HangWatch> hang_watch_;
};

// Depends on the seed alone, so a session can be repeated from its number. The changed seed gives
// this generator a different sequence from the one ShopFloor uses.
std::tm power_on_clock(uint64_t seed)
{
    std::mt19937_64 rng(seed ^ 0x5eed);
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_hour = 10;
    t.tm_min = static_cast<int>(rng() % 60);
    // 0 to 57, so the second added for the scale's seed gives 58 at most and never spills into the
    // next minute.
    t.tm_sec = static_cast<int>(rng() % 58); // the scale's seed is read a second later
    return t;
}

} // namespace

SoakSession soak_session(BoardImage image, uint64_t seed, unsigned purchases,
                         const SoakOptions& options)
{
    image.rtc = power_on_clock(seed);
    ShopFloor floor(image, seed);
    std::unique_ptr<Evidence> evidence;
    if (options.figures.any())
        evidence = std::make_unique<Evidence>(floor.machine(), options.figures);
    SoakSession s;
    try {
        floor.start_up();
        for (unsigned i = 0; i < purchases; ++i)
            floor.purchase();
        s = floor.result(seed);
    } catch (const Mismatch& m) {
        s = floor.result(seed);
        s.failed = true;
        s.end = m.end;
        s.failure = m.what;
        if (m.end == SoakSession::End::Mismatch) {
            if (const std::optional<std::string> hang = floor.hang_watch().report()) {
                s.end = SoakSession::End::Hang;
                s.failure = *hang + "\nthe check it hung at: " + m.what;
            }
        }
    }
    if (s.failed || options.record_all)
        s.recording = write_recording(options, image, s, floor.log());
    if (evidence)
        s.figures = evidence->encode();
    return s;
}

bool run_soak(const BoardImage& image, const SoakOptions& options, std::FILE* out,
              Evidence* evidence)
{
    const unsigned per = options.per_session ? options.per_session : 1;
    const uint64_t sessions = (options.purchases + per - 1) / per;
    const auto wall_start = std::chrono::steady_clock::now();

    SoakSession sum;
    uint64_t ran = 0, mismatches = 0, hangs = 0, faults = 0;
    ProcessPool pool(options.jobs, [&](const ProcessPool::Outcome& o) {
        ran++;
        SoakSession s;
        int end = 0;
        size_t figures = 0;
        const size_t head_end = o.text.find('\n');
        if (!o.ended || head_end == std::string::npos ||
            std::sscanf(o.text.c_str(), "%lu %lu %lu %lu %lu %lu %d %zu", &s.seed, &s.purchases,
                        &s.tickets, &s.price_screens, &s.eleventh_lines, &s.faults, &end,
                        &figures) != 8 ||
            figures > o.text.size() - head_end - 1 ||
            (evidence && !evidence->merge(o.text.substr(head_end + 1, figures)))) {
            faults++;
            std::fprintf(out, "soak: a session did not end: %s\n", o.text.c_str());
            return;
        }
        sum.purchases += s.purchases;
        sum.tickets += s.tickets;
        sum.price_screens += s.price_screens;
        sum.eleventh_lines += s.eleventh_lines;
        const char* how = nullptr;
        switch (static_cast<SoakSession::End>(end)) {
        case SoakSession::End::Passed:
            break;
        case SoakSession::End::Mismatch:
            mismatches++;
            how = "FAILED";
            break;
        case SoakSession::End::Hang:
            hangs++;
            how = "HUNG";
            break;
        case SoakSession::End::Fault:
            faults++;
            how = "FAULTED";
            break;
        }
        if (how)
            std::fprintf(out, "soak: seed %lu %s after %lu purchases: %s\n", s.seed, how,
                         s.purchases, for_locale(o.text.substr(head_end + 1 + figures)).c_str());
        std::fflush(out);
    });

    for (uint64_t i = 0; i < sessions; ++i) {
        if (!options.shard.holds(i))
            continue;
        const uint64_t seed = options.first_seed + i;
        const unsigned purchases =
            static_cast<unsigned>(std::min<uint64_t>(per, options.purchases - i * per));
        pool.start([&, seed, purchases] {
            const SoakSession s = soak_session(image, seed, purchases, options);
            char head[192];
            std::snprintf(head, sizeof head, "%lu %lu %lu %lu %lu %lu %d %zu\n", s.seed,
                          s.purchases, s.tickets, s.price_screens, s.eleventh_lines, s.faults,
                          static_cast<int>(s.end), s.figures.size());
            return head + s.figures +
                   (s.failed ? s.failure + "\nrecording: " + s.recording : "");
        });
    }
    pool.wait_all();

    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double per_minute = wall > 0 ? static_cast<double>(sum.purchases) * 60 / wall : 0;
    std::fprintf(out,
                 "soak: %lu purchases in %lu sessions (shard %u/%u), %u jobs, %.1f s\n"
                 "soak: %lu tickets checked, %lu price screens checked, %lu eleventh lines "
                 "refused\n"
                 "soak: %lu mismatches, %lu hangs, %lu faults\n"
                 "soak: %.0f purchases a minute, %.0f a minute a core; peak RSS %.1f MB\n",
                 sum.purchases, ran, options.shard.index, options.shard.count, options.jobs, wall,
                 sum.tickets, sum.price_screens, sum.eleventh_lines, mismatches, hangs, faults,
                 per_minute, per_minute / options.jobs,
                 static_cast<double>(usage.ru_maxrss) / 1024);
    const std::string worst = evidence ? evidence->summary() : std::string();
    for (size_t at = 0; at < worst.size();) {
        const size_t nl = worst.find('\n', at);
        std::fprintf(out, "soak: %s\n", worst.substr(at, nl - at).c_str());
        at = nl == std::string::npos ? worst.size() : nl + 1;
    }
    return mismatches + hangs + faults == 0;
}

} // namespace sim
