// Saved states and recordings on the real firmware: a run resumed from a state saved at any
// moment goes on exactly as the run that was never cut, and a recording of a session replays
// to the same run: the same console bytes at the same virtual times, the same picture at the
// end, the same cycle.

#include <sstream>

#include "control/recorder.h"
#include "machine/snapshot.h"
#include "terminal.h"

namespace systest {
namespace {

struct TimedByte {
    sim::Cycle at;
    uint8_t value;
    bool operator==(const TimedByte&) const = default;
};

// What a run showed.
struct Outcome {
    std::vector<TimedByte> console;
    sim::LcdFrame frame{};
    sim::Cycle end = 0;
};

class Resume : public Terminal {
protected:
    // A board at power-on, as the fixture's, driven by a script.
    struct Replay {
        sim::Machine machine;
        std::unique_ptr<sim::Controller> ctl;
        std::vector<TimedByte>* console;
        sim::Subscription serial_out;

        explicit Replay(std::vector<TimedByte>& out) : console(&out)
        {
            Terminal::power_on(machine, START_MIN, START_SEC);
            attach();
        }
        void attach()
        {
            ctl = std::make_unique<sim::Controller>(machine);
            serial_out = machine.board().on_serial_out.add(
                [this](uint8_t b) { console->push_back({machine.now(), b}); });
        }
        // The commands due before t, then the board run to t.
        void run(const std::vector<sim::Command>& script, sim::Cycle from, sim::Cycle to)
        {
            std::ostringstream out;
            for (const sim::Command& c : script) {
                if (*c.when < from || *c.when >= to)
                    continue;
                if (!ctl->execute(c, out))
                    return;
            }
            machine.run_until(to);
        }
    };

    // The live session, recorded: start-up, the welcome picture, a purchase with its key, on to
    // its price screen, and half a second more.
    void SetUp() override
    {
        live_serial_out = machine.board().on_serial_out.add(
            [this](uint8_t b) { live.console.push_back({machine.now(), b}); });
        std::ostringstream recording;
        {
            sim::Recorder recorder(machine, recording, "");
            ASSERT_TRUE(start_up());
            ASSERT_TRUE(welcome());
            std::vector<Line> lines;
            ASSERT_TRUE(buy(FRESA, 3, lines));
            ctl->wait(500);
            recorder.finish();
        }
        live.end = machine.now();
        machine.board().lcd_frame(live.frame);
        std::istringstream in(recording.str());
        script = sim::parse_script(in, "recording");
        ASSERT_FALSE(script.empty());
        for (const sim::Command& c : script)
            ASSERT_TRUE(c.when) << sim::to_string(c);
    }

    // The time of the first recorded command that matches.
    sim::Cycle first(const std::function<bool(const sim::Command&)>& match) const
    {
        for (const sim::Command& c : script)
            if (match(c))
                return *c.when;
        ADD_FAILURE() << "no such input in the recording";
        return 0;
    }

    void expect_same(const Outcome& run, const std::string& what) const
    {
        EXPECT_EQ(run.end, live.end) << what << ": the cycle at the end";
        EXPECT_EQ(run.console.size(), live.console.size()) << what;
        EXPECT_TRUE(run.console == live.console) << what << ": the console bytes or their times";
        EXPECT_TRUE(run.frame == live.frame) << what << ": the picture at the end";
    }

    Outcome live;
    sim::Subscription live_serial_out;
    std::vector<sim::Command> script;
};

TEST_F(Resume, TheRecordingReplaysToTheSameRun)
{
    Outcome replayed;
    Replay replay(replayed.console);
    replay.run(script, 0, live.end + 1);
    replayed.end = replay.machine.now();
    replay.machine.board().lcd_frame(replayed.frame);
    expect_same(replayed, "replay");
}

TEST_F(Resume, AStateSavedAnywhereGoesOnAsTheRunThatWasNotCut)
{
    using Op = sim::Command::Op;
    const struct {
        const char* what;
        sim::Cycle at;
    } cuts[] = {
        {"a date field on its way on the serial line",
         first([](const sim::Command& c) { return c.op == Op::Type; }) + sim::cycles_from_us(50)},
        {"mid-weighing",
         first([](const sim::Command& c) { return c.op == Op::Button && c.press == true; }) +
             sim::cycles_from_ms(300)},
        {"in the menu with a touch held",
         first([](const sim::Command& c) {
             return c.op == Op::Touch && c.x == FRUIT_CELL[FRESA][0] && c.y == FRUIT_CELL[FRESA][1];
         }) + sim::cycles_from_ms(40)},
        {"a key press being debounced",
         first([](const sim::Command& c) { return c.op == Op::Key && c.press == true; }) +
             sim::cycles_from_ms(3)},
    };
    for (const auto& cut : cuts) {
        Outcome resumed;
        std::vector<uint8_t> state;
        {
            Replay before(resumed.console);
            before.run(script, 0, cut.at);
            state = before.machine.save_state();
        }
        Replay after(resumed.console);
        after.machine.load_state(state);
        after.run(script, cut.at, live.end + 1);
        resumed.end = after.machine.now();
        after.machine.board().lcd_frame(resumed.frame);
        expect_same(resumed, cut.what);
    }
}

} // namespace
} // namespace systest
