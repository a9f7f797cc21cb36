#include "ui/interactive.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "gdb/gdb_server.h"
#include "gdb/machine_target.h"
#include "image/png_writer.h"
#include "ui/pacer.h"
#include "ui/panel.h"
#include "ui/serial_console.h"
#include "ui/serial_log.h"
#include "ui/window.h"

namespace sim {

namespace {

// What the serial line holds from the host at most, ahead of the UART: a paste's worth, while
// a flood waits in its sender.
constexpr size_t SERIAL_BYTES_AHEAD = 256;

constexpr double FRAME_SECONDS = 1.0 / 60;
// The most virtual time run between two looks at the window, the console and GDB: 10 ms, and
// while the board runs far ahead of the wall clock (unpaced), longer, up to 64 s, as long as a
// slice takes no more than some 30 ms of wall time. Long slices let a board that is only
// waiting skip its time in large steps (a skip ends at a slice's end, and a long loop's
// period that straddles it runs in the engine); the slices change nothing the board does.
constexpr Cycle SLICE = MCLK_HZ / 100;
constexpr Cycle LONGEST_SLICE = 64 * MCLK_HZ;
constexpr double SLICE_WALL_SECONDS = 0.03;
// A paced board, once the wall clock has caught up with it, runs a frame's time ahead at once
// and then waits: a long loop's repeating periods can be skipped within such a step (they
// never fit in the millisecond of a step that only catches up), so an idle board costs a
// fraction of a core. The picture is at most a frame ahead of the wall clock, and an input,
// taken at the board's time, is answered no later on the wall clock than without the lead.
constexpr Cycle PACED_LEAD = static_cast<Cycle>(FRAME_SECONDS * MCLK_HZ);

// Seconds on a clock that setting the host's time does not move. Its zero is arbitrary, so use the
// value for differences and deadlines, not as a date.
double wall_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The face as the window draws it, also without a window.
RgbImage draw_face(const Machine& machine, int scale)
{
    const Panel panel(scale);
    FaceState face;
    machine.board().lcd_frame(face.lcd);
    face.segments = machine.board().segments();
    for (int n = 0; n < 2; ++n)
        face.leds[n] = machine.board().led(n);
    RgbImage image(panel.width(), panel.height());
    panel.draw(face, image);
    return image;
}

// Turns a PNG failure into a message and false, so that a failed screenshot does not unwind the
// session. Callers decide whether the failure counts: the screenshot asked for in the options sets
// ok_, those requested from the window do not.
bool save(const RgbImage& image, const std::string& path)
{
    try {
        write_png_rgb(path, image.width, image.height, image.pixels.data());
    } catch (const PngError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
        return false;
    }
    std::fprintf(stderr, "s3cev40-sim: screenshot saved to %s\n", path.c_str());
    return true;
}

// Local time to the second, as a relative path, so the file lands in the current directory.
std::string screenshot_name()
{
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(name, sizeof name, "s3cev40-%Y%m%d-%H%M%S.png", std::localtime(&now));
    return name;
}

std::string speed_text(double speed)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx real time", speed);
    return text;
}

} // namespace

struct InteractiveSession::Parts {
    std::unique_ptr<SerialConsole> console;
    std::unique_ptr<SerialLog> log;
    std::function<void(uint8_t)> to_board; // what the console hands the board
    std::unique_ptr<MachineDebugTarget> target;
    std::unique_ptr<GdbServer> gdb;
    std::unique_ptr<Window> window;
    Pacer pacer;
    SpeedMeter meter;
    double next_frame = 0;
    Cycle screenshot_at = NEVER;
    Cycle slice = SLICE;
    // Last, so that they go first: the board's bytes to the console and the log.
    Subscription serial_out, serial_in;
};

InteractiveSession::InteractiveSession(Machine& machine, const InteractiveOptions& options)
    : machine_(machine), options_(options), parts_(std::make_unique<Parts>())
{
}

InteractiveSession::~InteractiveSession()
{
    // A debugger watching the board run learns that the run is over.
    if (parts_->gdb && parts_->gdb->connected() && !parts_->gdb->halted()) {
        parts_->target->end();
        parts_->gdb->run(1);
    }
}

bool InteractiveSession::open_serial()
{
    Parts& p = *parts_;
    std::string error;
    switch (options_.serial) {
    case SerialLine::Terminal:
        p.console = SerialConsole::open_terminal(options_.serial_input ? 0 : -1, 1);
        break;
    case SerialLine::Pty:
        p.console = SerialConsole::open_pty(error);
        if (p.console)
            std::fprintf(stderr,
                         "s3cev40-sim: serial console on %s; attach with\n"
                         "  picocom -b 115200 --omap crlf --imap lfcrlf --echo %s\n",
                         p.console->pty_path().c_str(), p.console->pty_path().c_str());
        break;
    case SerialLine::Tcp:
        p.console = SerialConsole::open_tcp(options_.serial_port, error);
        if (p.console)
            std::fprintf(stderr,
                         "s3cev40-sim: serial console on 127.0.0.1:%u; connect with\n"
                         "  socat -,rawer,escape=0x1d TCP:127.0.0.1:%u\n",
                         p.console->tcp_port(), p.console->tcp_port());
        break;
    }
    if (!p.console) {
        std::fprintf(stderr, "s3cev40-sim: cannot open the serial line: %s\n", error.c_str());
        return false;
    }
    // A peer's bytes wait in its socket while the line still carries a few of the last ones.
    p.console->room = [this] {
        const size_t waiting = machine_.board().serial_in_waiting();
        return waiting < SERIAL_BYTES_AHEAD ? SERIAL_BYTES_AHEAD - waiting : 0;
    };
    if (!options_.serial_log.empty()) {
        try {
            p.log = std::make_unique<SerialLog>(options_.serial_log);
        } catch (const OutputError& e) {
            std::fprintf(stderr, "s3cev40-sim: cannot write the serial log %s\n", e.what());
            return false;
        }
        p.serial_in = machine_.board().on_serial_in.add(
            [this](uint8_t byte) { parts_->log->received(machine_.now(), byte); });
    }
    return true;
}

bool InteractiveSession::open(const std::function<bool()>& stop)
{
    Parts& p = *parts_;
    if (!open_serial())
        return ok_ = false;
    p.to_board = [this](uint8_t byte) { machine_.board().serial_in(byte); };

    if (options_.gdb_port) {
        p.target = std::make_unique<MachineDebugTarget>(machine_);
        p.gdb = std::make_unique<GdbServer>(*p.target);
        const std::string error = p.gdb->listen(*options_.gdb_port);
        if (!error.empty()) {
            std::fprintf(stderr, "s3cev40-sim: GDB server: %s\n", error.c_str());
            return ok_ = false;
        }
        if (options_.gdb_wait)
            p.gdb->hold_at_start();
        p.gdb->on_message = [](const std::string& m) {
            std::fprintf(stderr, "s3cev40-sim: %s\n", m.c_str());
        };
        std::fprintf(stderr, "s3cev40-sim: GDB server on 127.0.0.1:%u%s\n", p.gdb->port(),
                     options_.gdb_wait ? "; the core waits at reset until GDB continues it" : "");
    }

    if (options_.window) {
        std::string error;
        p.window = Window::open(machine_.board(), options_.scale, options_.name, error);
        if (!p.window)
            std::fprintf(stderr, "s3cev40-sim: no display for the window (%s): running headless\n",
                         error.c_str());
    }

    p.serial_out = machine_.board().on_serial_out.add([this](uint8_t byte) { serial_out(byte); });
    if (options_.serial_wait) {
        std::fprintf(stderr, "s3cev40-sim: the board starts when a terminal is attached\n");
        over_ = !p.console->wait_for_peer([&] { return stop && stop(); });
    }
    if (options_.screenshot_after_ms)
        p.screenshot_at = cycles_from_ms(*options_.screenshot_after_ms);
    p.next_frame = wall_seconds();
    p.pacer.start(machine_.now(), p.next_frame);
    return true;
}

void InteractiveSession::serial_out(uint8_t byte)
{
    if (parts_->log)
        parts_->log->sent(machine_.now(), byte);
    if (parts_->console)
        parts_->console->write(byte);
}

bool InteractiveSession::finish()
{
    if (parts_->log && !parts_->log->finish()) {
        std::fprintf(stderr, "s3cev40-sim: cannot write the serial log %s\n",
                     parts_->log->error().c_str());
        ok_ = false;
    }
    return ok_;
}

void InteractiveSession::set_paced(bool paced)
{
    options_.paced = paced;
    parts_->pacer.start(machine_.now(), wall_seconds());
}

double InteractiveSession::speed() const
{
    return parts_->meter.speed();
}

bool InteractiveSession::take_inputs()
{
    Parts& p = *parts_;
    if (on_inputs)
        on_inputs();
    over_ = over_ || (p.window && !p.window->handle_events(machine_.now())) ||
            (p.console && !p.console->poll(p.to_board));
    if (p.gdb) {
        p.gdb->poll(0);
        over_ = over_ || p.gdb->kill_requested();
    }
    return !over_;
}

bool InteractiveSession::serve(int timeout_ms)
{
    Parts& p = *parts_;
    if (!take_inputs())
        return false;
    const double wall = wall_seconds();
    p.pacer.start(machine_.now(), wall); // no catching up on the time held
    if (p.window && wall >= p.next_frame) {
        p.window->present();
        p.next_frame = wall + FRAME_SECONDS;
        if (p.window->take_screenshot_request())
            save(p.window->image(), screenshot_name());
    }
    // A plain assignment loses nothing here, because take_inputs() has just returned true and
    // over_ is therefore false. The wait comes last, after the frame, so that the picture is not
    // held back by it.
    if (p.console)
        over_ = !p.console->poll(p.to_board, timeout_ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return !over_;
}

// Callers make sure that until lies ahead of now. A release due 4000 cycles from now cuts a longer
// slice to 4000; one already due still gives 1 cycle, so that time moves on and ran() can deliver
// it.
Cycle InteractiveSession::slice(Cycle until) const
{
    Cycle end = std::min(until, machine_.now() + parts_->slice);
    if (parts_->window)
        end = std::min(end, std::max(parts_->window->next_release(), machine_.now() + 1));
    return end - machine_.now();
}

void InteractiveSession::ran()
{
    if (parts_->console)
        parts_->console->flush();
    if (parts_->window)
        parts_->window->release_due(machine_.now());
    if (after_slice)
        after_slice();
}

std::string InteractiveSession::held() const
{
    return parts_->gdb ? parts_->gdb->hold_reason() : "";
}

void InteractiveSession::serve_gdb_commands(std::function<std::string(const std::string&)> command)
{
    if (parts_->gdb)
        parts_->gdb->on_monitor_command = std::move(command);
}

bool InteractiveSession::gdb_interrupted()
{
    if (!parts_->gdb)
        return false;
    parts_->gdb->keep_alive();
    return parts_->gdb->command_interrupted();
}

bool InteractiveSession::run_for_gdb(Cycle until, std::string& why)
{
    while (machine_.now() < until) {
        if (gdb_interrupted()) {
            why = "interrupted from GDB";
            return false;
        }
        const TargetStop stop = parts_->gdb->run_held(slice(until));
        ran();
        switch (stop) {
        case TargetStop::Ran:
            continue;
        case TargetStop::Ended:
            return true;
        case TargetStop::Trap:
            why = "the core reached a breakpoint";
            break;
        case TargetStop::Watchpoint:
            why = "the core reached a watchpoint";
            break;
        default:
            why = "the core stopped at a fault";
            break;
        }
        why += " (continue or step in GDB to see it)";
        return false;
    }
    return true;
}

bool InteractiveSession::advance(Cycle until, const std::function<bool()>& stop,
                                 bool return_when_held)
{
    Parts& p = *parts_;
    const Cycle end = std::min(until, options_.end);
    while (!over_ && !(stop && stop()) && machine_.now() < end) {
        if (!take_inputs())
            break;

        const double wall = wall_seconds();
        const bool held = p.gdb && p.gdb->halted();
        if (held)
            p.pacer.start(machine_.now(), wall);
        Cycle due = options_.paced ? p.pacer.target(machine_.now(), wall) : NEVER;
        if (options_.paced && due > machine_.now())
            due += PACED_LEAD;
        due = std::min({due, end, std::max(p.screenshot_at, machine_.now())});
        if (!held && due > machine_.now()) {
            const Cycle cycles = slice(due);
            if (p.gdb)
                p.gdb->run(cycles);
            else
                machine_.run_until(machine_.now() + cycles);
            ran();
            const double took = wall_seconds() - wall;
            p.slice = took < SLICE_WALL_SECONDS / 2 && cycles == p.slice
                          ? std::min(p.slice * 2, LONGEST_SLICE)
                      : took > SLICE_WALL_SECONDS ? std::max(p.slice / 2, SLICE)
                                                  : p.slice;
        }

        if (machine_.now() >= p.screenshot_at) {
            if (p.window)
                p.window->present();
            ok_ = save(p.window ? p.window->image() : draw_face(machine_, options_.scale),
                       options_.screenshot_file);
            over_ = true;
            break;
        }

        if (p.meter.sample(machine_.now(), wall) && p.window)
            p.window->set_status(held                ? "halted by GDB"
                                 : machine_.halted() ? "the core stopped at a fault"
                                                     : speed_text(p.meter.speed()));

        if (p.window && wall >= p.next_frame) {
            // Up to once a display refresh, and only when the face changed. With vertical
            // sync a present waits for the refresh: the next one is a frame away, and half of
            // it is left to the board before presenting again.
            const bool shown = p.window->present_changes();
            p.next_frame = shown && p.window->vsync()
                               ? wall_seconds() + FRAME_SECONDS / 2
                               : std::max(p.next_frame + FRAME_SECONDS, wall);
            if (p.window->take_screenshot_request())
                save(p.window->image(), screenshot_name());
        } else if (held || (machine_.now() >= due && machine_.now() < end)) {
            // Ahead of the wall clock, or halted: wait a little, for typing above all. (At
            // the end of the advance there is nothing to wait for.)
            if (p.console)
                over_ = !p.console->poll(p.to_board, 1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (held && return_when_held)
            break;
    }
    return !over_;
}

RunOutcome run_interactive(Machine& machine, const InteractiveOptions& options,
                           const std::function<bool()>& stop,
                           const std::function<void()>& after_slice)
{
    InteractiveSession session(machine, options);
    session.after_slice = after_slice;
    if (!session.open(stop))
        return RunOutcome::NotStarted;
    session.advance(options.end, stop);
    return session.finish() ? RunOutcome::Ended : RunOutcome::OutputFailed;
}

} // namespace sim
