// The operations of the control language on a running virtual board: inputs (touch, keys,
// buttons, serial bytes), virtual time (waits for time, console text, screen text, pixels)
// and outputs (the serial transcript, the screen and its text, LEDs, seven segments,
// screenshots). Scripts and the monitor run them through execute(); tests call them directly.
//
// Waits poll between steps of virtual time (console text every millisecond, the screen every
// 50 ms), so the same inputs always end a wait at the same cycle. A wait also ends, failed,
// when the core reports a fault: nothing the caller waits for follows one.

#ifndef SIM_CONTROL_CONTROLLER_H
#define SIM_CONTROL_CONTROLLER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "control/command.h"
#include "control/screen_text.h"
#include "core/listeners.h"
#include "machine/machine.h"

namespace sim {

// A command that did not do what it says: a wait that timed out, a file not written.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's font table (its `font` symbol), from the loaded image. Throws ControlError.
FontTable program_font(const Program& program);

class Controller {
public:
    // machine holds the loaded program; the controller listens to its serial output and reads
    // the font for the screen text.
    explicit Controller(Machine& machine);

    Machine& machine() { return machine_; }
    const FontTable& font() const { return font_; }

    // How virtual time moves on to a given cycle: by default the machine runs there as fast
    // as the host allows. A front-end puts its own here (paced to the wall clock, serving its
    // window or serial line on the way); it reaches until or throws.
    std::function<void(Cycle until)> advance;
    // Every command execute() runs, when it runs (after its `at` time is reached).
    std::function<void(const Command&)> on_command;
    // Why virtual time cannot pass now, as the owner knows it ("" when it can: GDB holds the
    // core). A command that needs time is refused then before it does anything, so that
    // nothing of it takes effect later.
    std::function<std::string()> held;
    // The firmware's figures for the `report` command (unset or "": the run follows none).
    std::function<std::string()> report;

    // Inputs.
    void touch(int x, int y);
    void release();
    void tap(int x, int y, uint32_t hold_ms); // touch, hold, release
    // A tap (held at least the shortest touch the firmware reads) on the middle of text where
    // the screen shows it first; false, with failure() saying so, when it is not shown.
    bool touch_text(std::string_view text, uint32_t hold_ms);
    // A touch held hold_ms (at least the shortest the firmware reads) and lifted, or without
    // hold_ms left down until release_held().
    void touch_for(int x, int y, std::optional<uint32_t> hold_ms);
    // Pen up, once the shortest touch the firmware reads has passed since touch_for() put it
    // down; a recorded release (at_its_time) comes when it came, its touch held as long already.
    void release_held(bool at_its_time = false);
    void key_down(int code);
    void key_up(int code);
    void key(int code, uint32_t hold_ms = DEFAULT_PRESS_MS);
    void button(Button which, uint32_t hold_ms = DEFAULT_PRESS_MS);
    void type(std::string_view bytes);

    // Virtual time. The wait_* return false on a time-out or a fault; failure() says which,
    // with what the console and the screen showed.
    void wait(uint32_t ms);
    // The console's later checks start where the match ends; line: the script's, for their
    // messages (0: none).
    bool wait_console(std::string_view text, uint32_t timeout_ms = DEFAULT_TIMEOUT_MS,
                      int line = 0);
    bool wait_screen(std::string_view text, uint32_t timeout_ms = DEFAULT_TIMEOUT_MS);
    bool wait_pixel(int x, int y, int level, uint32_t timeout_ms = DEFAULT_TIMEOUT_MS);
    // Until done() holds, tested every poll_ms; what describes the wait in failure().
    bool wait_until(const std::function<bool()>& done, uint32_t timeout_ms, uint32_t poll_ms,
                    const std::string& what);
    const std::string& failure() const { return failure_; }
    // Throws ControlError with failure() unless ok.
    void require(bool ok) const;

    // Checks of what the board shows now; no time passes. false, with failure() saying what
    // was expected and what the console and the screen showed, when the check fails.
    bool expect_screen(std::string_view text, std::optional<TextPlace> at = std::nullopt);
    // In the console since the mark, or in its last line (the text after the last line feed,
    // or the last whole line when the console ends with one).
    bool expect_console(std::string_view text, bool last_line = false);
    bool expect_no_console(std::string_view text);
    bool expect_led(int n, bool on);
    bool expect_segments(uint8_t value);
    bool expect_pixel(int x, int y, int level);
    // The console's later matches and checks start at its end as it is now.
    void mark()
    {
        console_mark_ = console_.size();
        mark_origin_ = "since the mark";
    }

    // Outputs.
    // Everything the board has sent on its serial line.
    const std::string& console() const { return console_; }
    // wait_console matches after the end of its previous match; this is that point.
    size_t console_mark() const { return console_mark_; }
    // What the LCD shows now; both stay valid until the board runs on.
    const LcdFrame& frame() const;
    const ScreenText& screen() const;
    int pixel(int x, int y) const;
    void screenshot(const std::string& path) const;
    // The same picture as a PNG file's bytes.
    std::vector<uint8_t> screenshot_png() const;
    // The whole board to a state file, and on from one (docs/state-format.md); throws
    // ControlError with the reason a state is refused.
    void save_state(const std::string& path) const;
    void load_state(const std::string& path);
    bool led(int n) const { return machine_.board().led(n); }
    uint8_t segments() const { return machine_.board().segments(); }
    // Every fault report of the run so far.
    std::string fault_reports() const;
    // "9.521 s virtual, 0.077 s wall, 91.4 M instructions, 0.956 s skipped in idle loops":
    // the run so far, its wall time counted from the controller's start.
    std::string stats() const;
    // The firmware's figures so far (report); ControlError when the run follows none.
    std::string firmware_report() const;
    // The answers of leds, segments, screen, state, regs and peek, a line each ending in a
    // line feed.
    std::string leds_report() const;
    std::string segments_report() const { return "segments: " + byte_text(segments()) + "\n"; }
    std::string screen_report() const { return screen().describe(); }
    std::string state_report() const;
    std::string registers_report() const;
    // A word of memory, an object of the program or a device register, read without side
    // effects. Throws ControlError for what cannot be read so.
    std::string peek(const std::string& what) const;

    // Execution control. While paused, virtual time stands still: commands that let it pass
    // fail, and the owner's loop leaves the board alone.
    bool paused() const { return paused_; }
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    // n instructions (an interrupt entry counts as one), then paused; where the PC is then.
    // Fewer when interrupted() says so on the way.
    std::string step(uint32_t n);
    // Whether the user wants the command that runs to end now (a signal, GDB's Ctrl-C).
    std::function<bool()> interrupted;
    // The chip's reset: the program starts again from the boot ROM, RAM as it was.
    void reset();

    // One command of a script or the monitor; its answer (leds, segments) goes to out.
    // Returns false for quit. Throws ControlError when the command fails.
    bool execute(const Command& command, std::ostream& out);
    // A parsed script, in order: false if it quit. Errors name the script's line.
    bool run_script(const std::vector<Command>& script, const std::string& name, std::ostream& out);

private:
    // Presses, waits hold_ms and lets go, also when the wait throws.
    void hold(const std::function<void(bool)>& press, uint32_t hold_ms);
    // Throws ControlError when virtual time cannot pass: paused, or held().
    void require_time() const;
    void run_for(Cycle duration);
    void fail(const std::string& why);
    // The picture in the 8-bit greys of a screenshot.
    std::vector<uint8_t> grey() const;

    Machine& machine_;
    FontTable font_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string console_;
    size_t console_mark_ = 0;
    std::string mark_origin_ = "since the start"; // what put the mark there, for messages
    std::string failure_;
    // When a `touch` without a hold time went down: its `release` waits out the shortest
    // touch the firmware reads.
    std::optional<Cycle> touched_at_;
    bool paused_ = false;
    // The picture as last composed, for the LCD's generation it was composed at (0 is none),
    // and one reader of its text, kept with its buffers and given each new picture when its
    // text is first asked for.
    mutable uint64_t generation_ = 0;
    mutable LcdFrame frame_{};
    mutable ScreenText text_{font_, frame_};
    mutable bool text_read_ = false;
    Subscription serial_out_;
};

} // namespace sim

#endif
