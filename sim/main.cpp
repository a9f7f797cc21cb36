// s3cev40-sim: the fruit checkout firmware on the virtual S3CEV40 board.
//
// Everything named on the command line (session/command_line.h) is read and checked first; a
// bad option or file is one message and exit status 2 (usage) or 1 (file), with nothing
// started. Then the session runs (session/session.h): the board, its serial console on the
// terminal or a pseudo-terminal, in a window with --window, served to GDB with --gdb, virtual
// time paced to the wall clock unless --unpaced. A script (--script) or the monitor
// (--monitor, commands on standard input) can drive the board with the control language
// meanwhile. `test` and `soak` run scenario tests and random sessions instead.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "session/command_line.h"
#include "session/session.h"
#include "testing/commands.h"

namespace {

// Set by the signal handler and polled by the stop condition of the run. volatile sig_atomic_t is
// the type the language lets a handler write portably.
volatile std::sig_atomic_t interrupted = 0;

// Only sets the flag: printing or saving files is not allowed inside a handler, and run() does
// that work once the board has stopped.
void on_signal(int)
{
    interrupted = 1;
}

} // namespace

int main(int argc, char** argv)
{
    const sim::FileDefaults defaults{FRUTA_ELF, ASSETS_DIR "/pp.bmp", ASSETS_DIR "/frutas.bmp"};
    if (argc > 1 && std::strcmp(argv[1], "test") == 0)
        return sim::test_command(argc - 1, argv + 1, defaults);
    if (argc > 1 && std::strcmp(argv[1], "soak") == 0)
        return sim::soak_command(argc - 1, argv + 1, defaults);
    sim::SessionOptions options;
    try {
        options = sim::parse_command_line(argc, argv, defaults);
    } catch (const sim::UsageError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\nTry s3cev40-sim --help.\n", e.what());
        return sim::EXIT_USAGE;
    }
    if (options.help) {
        std::cout << sim::usage(defaults);
        return 0;
    }
    sim::Session session(std::move(options));
    if (!session.open())
        return sim::EXIT_BAD_FILE;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    return session.run([] { return interrupted != 0; });
}
