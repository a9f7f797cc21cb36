// How deep the firmware's stacks go: the lowest stack pointer reached in each processor mode,
// against the stack the start-up code gives that mode, and the instruction that reached it.
//
// The stacks are the boot ROM's: each mode's stack pointer as the program is entered is the
// top of its stack, and a stack reaches down to the top of the next one below it (the lowest
// down to the start of the boot area). The stack pointer is read at every block's start, and
// within the block it moves as the block's instructions say (pushes, pops, adding or
// subtracting a constant): the deepest point of each block is known without running it
// instruction by instruction. A stack pointer outside its stack is reported, with the PC, the
// first time each mode's does so.

#ifndef SIM_OBSERVE_STACK_DEPTHS_H
#define SIM_OBSERVE_STACK_DEPTHS_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "machine/machine.h"

namespace sim {

class StackDepths {
public:
    struct Stack {
        const char* mode = "";
        uint32_t top = 0, bottom = 0; // [bottom, top); both 0 until the program is entered
        uint32_t deepest = 0;         // the lowest stack pointer, top while unused
        uint32_t deepest_pc = 0;      // the instruction that took it there
        bool used() const { return deepest < top; }
        uint32_t depth() const { return top - deepest; }
    };
    // The modes in their report order: user/system, IRQ, FIQ, SVC, abort, undefined.
    static constexpr size_t MODES = 6;

    explicit StackDepths(Machine& machine);

    // At a block's start, with the status word and the stack pointer.
    void block(uint32_t addr, uint32_t size, uint32_t cpsr, uint32_t sp);
    // Forgets the depths reached so far, keeping the stacks.
    void clear();

    const std::array<Stack, MODES>& stacks() const { return stacks_; }
    // Another run's depths (of the same program) taken in: the deeper of each.
    void merge(const std::array<Stack, MODES>& other);
    // A stack pointer left its stack: the message, for the board's guest errors.
    std::function<void(const std::string&)> on_error;

private:
    // How far below its value at a block's start the stack pointer goes in the block, and
    // where; analysed once a block.
    struct Reach {
        uint32_t below = 0;
        uint32_t at = 0;
    };
    Reach reach(uint32_t addr, uint32_t size);
    void find_stacks();
    void check(Stack& s, uint32_t sp, uint32_t pc);

    Machine& machine_;
    std::array<Stack, MODES> stacks_;
    std::array<bool, MODES> outside_{}; // reported
    bool found_ = false;
    std::unordered_map<uint64_t, Reach> reaches_; // addr << 32 | size
};

} // namespace sim

#endif
