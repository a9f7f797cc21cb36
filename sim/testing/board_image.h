// What a fresh virtual board is started with for tests and the soak: the program, the two
// pictures, the clock at power-on and the cycles per instruction. Read and checked once,
// powered on as often as needed.

#ifndef SIM_TESTING_BOARD_IMAGE_H
#define SIM_TESTING_BOARD_IMAGE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "machine/loader.h"
#include "machine/machine.h"

namespace sim {

struct BoardImage {
    Program program;
    std::vector<Picture> pictures;
    std::tm rtc{}; // the board's clock at power-on
    double cpi = DEFAULT_CYCLES_PER_INSTRUCTION;
    std::vector<uint8_t> state; // a saved board to start from instead of power-on, if any

    // Reads and checks the files. Throws LoadError.
    static BoardImage read(const std::string& elf, const std::string& pp, const std::string& frutas);
    // Places the program and the pictures and sets the clock; then goes on from the state,
    // when there is one (StateError when it does not belong to this program).
    void power_on(Machine& machine) const;
};

} // namespace sim

#endif
