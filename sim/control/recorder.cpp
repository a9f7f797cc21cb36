/*
 * Turns board inputs and noted commands into script lines on one stream, in the order they happen.
 * Inputs arrive through a subscription made at construction, commands through note(). Serial bytes
 * are held back and merged, so the other writers call flush_typed() first, and without finish()
 * the last held bytes could stay unwritten.
 */
#include "control/recorder.h"

namespace sim {

Recorder::Recorder(Machine& machine, std::ostream& out, const std::string& from_state)
    : machine_(machine), out_(out)
{
    out_ << "# A session on the virtual board, recorded: replay it with --script on the same\n"
         << "# program (" << machine.program().path << ") and pictures.\n";
    if (!from_state.empty()) {
        Command load;
        load.op = Command::Op::LoadState;
        load.text = from_state;
        write(load);
    }
    out_.flush();
    // Subscribed last, so the header and any load-state line come before the first input.
    inputs_ = machine_.board().on_input.add([this](const HostInput& in) { input(in); });
}

void Recorder::write(const Command& command)
{
    out_ << to_string(command) << "\n";
    out_.flush();
}

void Recorder::flush_typed()
{
    if (typed_.empty())
        return;
    Command c;
    c.op = Command::Op::Type;
    c.text = typed_;
    c.when = typed_at_;
    typed_.clear();
    write(c);
}

void Recorder::input(const HostInput& in)
{
    const Cycle now = machine_.now();
    if (in.kind == HostInput::Kind::Serial) {
        // Bytes 'a' and 'b' at cycle 500 gather as "ab"; a 'c' at 900 first writes "ab" with time
        // 500, then is held itself.
        if (!typed_.empty() && typed_at_ != now)
            flush_typed();
        typed_at_ = now;
        typed_ += static_cast<char>(in.code);
        return;
    }
    // The held bytes came before this input, so they are written first to keep the lines in time
    // order.
    flush_typed();
    Command c;
    c.when = now;
    switch (in.kind) {
    case HostInput::Kind::Touch:
        c.op = Command::Op::Touch;
        c.x = in.x;
        c.y = in.y;
        break;
    case HostInput::Kind::Release:
        c.op = Command::Op::Release;
        break;
    case HostInput::Kind::Key:
        c.op = Command::Op::Key;
        c.key = in.code;
        c.press = in.down;
        break;
    case HostInput::Kind::Button:
        c.op = Command::Op::Button;
        c.button = in.code == 0 ? Button::Left : Button::Right;
        c.press = in.down;
        break;
    case HostInput::Kind::Clock:
        c.op = Command::Op::Rtc;
        c.date = in.when;
        break;
    case HostInput::Kind::Serial:
        // Serial has returned above; the case only completes the switch.
        break;
    }
    write(c);
}

void Recorder::note(const Command& command)
{
    if (!recorded(command))
        return;
    flush_typed();
    Command c = command;
    c.when = machine_.now();
    c.ms.reset();
    write(c);
}

void Recorder::finish()
{
    // A second call writes nothing, so the recording gets one quit line.
    if (finished_)
        return;
    finished_ = true;
    flush_typed();
    Command quit;
    quit.op = Command::Op::Quit;
    quit.when = machine_.now();
    write(quit);
}

} // namespace sim
