// The firmware's profile of a purchase: every cycle of the run is on some stack, the one-second
// busy-wait delays of the checkout cycle stand under checkoutPass as whole seconds, the LCD's
// clearing under the code that clears it, and interrupt handlers are roots of their own.

#include <cmath>
#include <map>
#include <sstream>

#include "observe/profiler.h"
#include "terminal.h"

namespace systest {
namespace {

class Profile : public Terminal {};

TEST_F(Profile, APurchasePutsTheDelayAndTheLcdClearingWhereTheyAre)
{
    const sim::Cycle start = machine.now();
    sim::Profiler profiler(machine);
    ASSERT_TRUE(start_up());
    ASSERT_TRUE(welcome());
    std::vector<Line> lines;
    ASSERT_TRUE(buy(FRESA, 3, lines));
    touch_option(Choice::Finalizar);
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));

    std::map<std::string, uint64_t> stacks;
    uint64_t total = 0;
    std::istringstream folded(profiler.folded());
    for (std::string line; std::getline(folded, line);) {
        const size_t blank = line.rfind(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        const uint64_t cycles = std::stoull(line.substr(blank + 1));
        stacks[line.substr(0, blank)] = cycles;
        total += cycles;
    }
    EXPECT_EQ(total, machine.now() - start) << "every cycle is on a stack";

    const uint64_t delay = stacks["_start;main;checkoutPass;sw_delay_ms"];
    const double seconds = static_cast<double>(delay) / sim::MCLK_HZ;
    EXPECT_GE(seconds, 1.99) << "the steps of a pass wait a second each";
    EXPECT_NEAR(seconds, std::round(seconds), 0.01) << "a busy wait of whole seconds";
    EXPECT_GT(stacks["_start;main;checkoutPass;lcd_clear"], 0u);
    EXPECT_GT(stacks["_start;main;checkoutStartUp;lcd_clear"], 0u);
    for (const auto& [stack, cycles] : stacks) {
        if (stack.find("lcd_clear") != std::string::npos) {
            EXPECT_EQ(stack.rfind("_start;main;", 0), 0u) << stack << ": drawn from the main loop";
        }
        if (stack.find("pbs_isr") != std::string::npos) {
            EXPECT_EQ(stack.rfind("pbs_isr", 0), 0u) << stack << ": a handler is a root";
        }
    }
    EXPECT_GT(stacks["pbs_isr"], 0u) << "the push buttons' handler ran as its own root";
}

} // namespace
} // namespace systest
