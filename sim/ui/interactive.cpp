#include "ui/interactive.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/debug_target.h"
#include "gdb/gdb_server.h"
#include "ui/pacer.h"
#include "ui/panel.h"
#include "ui/png_writer.h"
#include "ui/serial_console.h"
#include "ui/window.h"

namespace sim {

namespace {

constexpr double FRAME_SECONDS = 1.0 / 60;
// The most virtual time run between two looks at the window, the console and GDB.
constexpr Cycle SLICE = MCLK_HZ / 100;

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

bool run_interactive(Machine& machine, const InteractiveOptions& options,
                     const std::function<bool()>& stop)
{
    std::unique_ptr<SerialConsole> console;
    if (options.serial_pty) {
        std::string error;
        console = SerialConsole::open_pty(error);
        if (!console) {
            std::fprintf(stderr, "s3cev40-sim: cannot open a pseudo-terminal: %s\n", error.c_str());
            return false;
        }
        std::fprintf(stderr, "s3cev40-sim: serial console on %s (picocom -b 115200 %s)\n",
                     console->pty_path().c_str(), console->pty_path().c_str());
    } else {
        console = SerialConsole::open_terminal();
    }

    std::unique_ptr<MachineDebugTarget> target;
    std::unique_ptr<GdbServer> gdb;
    if (options.gdb_port) {
        target = std::make_unique<MachineDebugTarget>(machine);
        gdb = std::make_unique<GdbServer>(*target);
        const std::string error = gdb->listen(*options.gdb_port);
        if (!error.empty()) {
            std::fprintf(stderr, "s3cev40-sim: GDB server: %s\n", error.c_str());
            return false;
        }
        if (options.gdb_wait)
            gdb->hold_at_start();
        std::fprintf(stderr, "s3cev40-sim: GDB server on 127.0.0.1:%u%s\n", gdb->port(),
                     options.gdb_wait ? "; the core waits at reset until GDB continues it" : "");
    }

    std::unique_ptr<Window> window;
    if (options.window) {
        std::string error;
        window = Window::open(machine.board(), options.scale, options.name, error);
        if (!window)
            std::fprintf(stderr, "s3cev40-sim: no display for the window (%s): running headless\n",
                         error.c_str());
    }

    machine.board().on_serial_out = [&](uint8_t byte) { console->write(byte); };
    const auto to_board = [&](uint8_t byte) { machine.board().serial_in(byte); };

    const Cycle screenshot_at =
        options.screenshot_after_ms ? cycles_from_ms(*options.screenshot_after_ms) : NEVER;
    Pacer pacer;
    SpeedMeter meter;
    double next_frame = wall_seconds();
    pacer.start(machine.now(), next_frame);
    bool ok = true;

    while (!(stop && stop()) && machine.now() < options.end) {
        if (window && !window->handle_events())
            break;
        if (!console->poll(to_board))
            break;
        if (gdb) {
            gdb->poll(0);
            if (gdb->kill_requested())
                break;
        }

        const double wall = wall_seconds();
        const bool held = gdb && gdb->halted();
        if (held)
            pacer.start(machine.now(), wall);
        Cycle due = options.paced ? pacer.target(machine.now(), wall) : NEVER;
        due = std::min(due, options.end);
        due = std::min(due, std::max(screenshot_at, machine.now()));
        if (!held && due > machine.now()) {
            const Cycle cycles = std::min(due - machine.now(), SLICE);
            if (gdb)
                gdb->run(cycles);
            else
                machine.run_until(machine.now() + cycles);
        }

        if (machine.now() >= screenshot_at) {
            if (window)
                window->present();
            ok = save(window ? window->image() : draw_face(machine, options.scale),
                      options.screenshot_file);
            break;
        }

        if (meter.sample(machine.now(), wall) && window)
            window->set_status(held               ? "halted by GDB"
                               : machine.halted() ? "the core stopped at a fault"
                                                  : speed_text(meter.speed()));

        if (window && wall >= next_frame) {
            window->present(); // with vertical sync this waits for the display's refresh
            next_frame = std::max(next_frame + FRAME_SECONDS, wall);
            if (window->take_screenshot_request())
                save(window->image(), screenshot_name());
        } else if (held || machine.now() >= due) {
            // Ahead of the wall clock, or halted: wait a little, for typing above all.
            if (!console->poll(to_board, 1))
                break;
        }
    }

    machine.board().on_serial_out = nullptr;
    return ok;
}

} // namespace sim
