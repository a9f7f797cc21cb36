/*
 * Reads the program and the two pictures, checks their layout together, and puts them into a
 * Machine, where a saved state is applied last, over the fresh board.
 */
#include "testing/board_image.h"

namespace sim {

BoardImage BoardImage::read(const std::string& elf, const std::string& pp, const std::string& frutas)
{
    BoardImage image;
    image.program = Program::read(elf);
    image.pictures = {Picture::read(pp, PP_ADDR), Picture::read(frutas, FRUTAS_ADDR)};
    check_layout(image.program, image.pictures);
    return image;
}

void BoardImage::power_on(Machine& machine) const
{
    machine.load(program, pictures);
    machine.board().set_rtc(rtc);
    if (!state.empty())
        machine.load_state(state);
}

} // namespace sim
