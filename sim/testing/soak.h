// The soak: random shop-floor sessions on the real firmware, every ticket and every price
// screen checked against the terminal model.
//
// A session powers the board on, calibrates, types a date a few minutes before midnight on the
// last day of a month (so the clock rolls its minutes and its day over), then makes its share of
// purchases: every client 0-15 (one of them keeps buying until the terminal refuses an
// eleventh line), every fruit, the scale's own weights, Continuar, Cancelar and Finalizar,
// menu cancels on a grid line and by time-out, touches the menu ignores, keys pressed while
// weighing and on the price screen, both push buttons. Everything it does is a command of
// the control language, checks included, so the recording of a failed session replays it.
//
// It hunts races: every touch, key and press comes at a random fraction of a millisecond, the
// shopper's actions often come shortly before the clock's tick, so that the tick's handler
// meets what an action sets off, and keys often come while the firmware holds interrupts off,
// so that the keypad's handler runs as that critical section ends. A session whose firmware
// stops making progress is told as a hang: where the core loops, since when, and the interrupt
// state.

#ifndef SIM_TESTING_SOAK_H
#define SIM_TESTING_SOAK_H

#include <cstdint>
#include <string>

#include "testing/board_image.h"
#include "observe/evidence.h"
#include "testing/case_runner.h"

namespace sim {

struct SoakOptions {
    uint64_t first_seed = 1;
    uint64_t purchases = 200;
    unsigned per_session = 50;
    unsigned jobs = 1;
    Shard shard;
    std::string recordings = "soak-recordings"; // where failed sessions' scripts go
    bool record_all = false;                    // every session's, not only the failed ones'
    EvidenceOptions figures;                    // the firmware's, each session's
};

struct SoakSession {
    // How a session ended: a check that did not hold, the firmware making no more progress, or
    // a fault of the board (or a guest error).
    enum class End { Passed, Mismatch, Hang, Fault };
    uint64_t seed = 0;
    uint64_t purchases = 0, tickets = 0, price_screens = 0, eleventh_lines = 0;
    uint64_t faults = 0;
    bool failed = false;
    End end = End::Passed;
    std::string failure;   // what did not hold, with the console and the screen; for a hang,
                           // where the firmware is, since when, and its interrupt state
    std::string recording; // the script's path, when written
    std::string figures;   // the firmware's coverage and figures, encoded, when asked for
    double virtual_seconds = 0;
};

// One session, on a board of its own, in this process. Writes the recording (when it failed
// or when asked) under options.recordings; image.rtc is replaced by the session's.
SoakSession soak_session(BoardImage image, uint64_t seed, unsigned purchases,
                         const SoakOptions& options);

// The whole soak over the cores; prints a line per failed session and the summary to out,
// with the worst of the firmware's figures when they are followed, merged into evidence.
// Returns false when a session failed.
bool run_soak(const BoardImage& image, const SoakOptions& options, std::FILE* out,
              Evidence* evidence = nullptr);

} // namespace sim

#endif
