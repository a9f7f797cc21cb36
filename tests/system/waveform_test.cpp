// The waveforms of a purchase: the VCD file read back finds each LED and IRQ edge at the
// virtual time the board showed it, in the file's own time unit, and its UART0 TXD line
// carries the console's bytes bit by bit.

#include <fstream>
#include <map>
#include <sstream>

#include "observe/vcd_recorder.h"
#include "terminal.h"

namespace systest {
namespace {

using Edges = std::vector<std::pair<uint64_t, int>>; // (time in the file's unit, level)

// The changes of the named wires, from a VCD file.
std::map<std::string, Edges> read_vcd(const std::string& path, std::string& timescale)
{
    std::ifstream in(path);
    std::map<std::string, std::string> name_of; // id -> name
    std::map<std::string, Edges> edges;
    uint64_t now = 0;
    bool initial = false; // the values at the start are no changes
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "$dumpvars" || word == "$end") {
            initial = word == "$dumpvars";
        } else if (initial) {
            continue;
        } else if (word == "$timescale") {
            std::string number, unit;
            words >> number >> unit;
            timescale = number + " " + unit;
        } else if (word == "$var") {
            std::string type, width, id, name;
            words >> type >> width >> id >> name;
            name_of[id] = name;
        } else if (!word.empty() && word[0] == '#') {
            now = std::stoull(word.substr(1));
        } else if (!word.empty() && (word[0] == '0' || word[0] == '1')) {
            edges[name_of.at(word.substr(1))].push_back({now, word[0] - '0'});
        }
    }
    return edges;
}

// What a serial line carries, read as an 8N1 receiver would: each start bit's fall, then the
// eight data bits at their middles.
std::string decode_8n1(const Edges& edges, uint64_t bit)
{
    auto level_at = [&](uint64_t t) {
        int level = 1;
        for (const auto& [when, value] : edges) {
            if (when > t)
                break;
            level = value;
        }
        return level;
    };
    std::string out;
    uint64_t busy_until = 0;
    for (const auto& [when, value] : edges) {
        if (value != 0 || when < busy_until)
            continue;
        int byte = 0;
        for (int i = 0; i < 8; ++i)
            byte |= level_at(when + bit * (i + 1) + bit / 2) << i;
        out += static_cast<char>(byte);
        busy_until = when + bit * 9 + bit / 2;
    }
    return out;
}

class Waveforms : public Terminal {};

TEST_F(Waveforms, APurchasesLedAndIrqEdgesStandAtTheirVirtualTimes)
{
    const std::string path = ::testing::TempDir() + "purchase.vcd";
    std::string error;
    auto vcd = sim::VcdRecorder::open(path, machine, error);
    ASSERT_TRUE(vcd) << error;
    // What the board showed, at every moment the recorder looked.
    Edges leds, irqs;
    bool led = ctl->led(0), irq = machine.board().irq();
    const auto recorder = machine.on_activity;
    machine.on_activity = [&](sim::Cycle when) {
        if (ctl->led(0) != led)
            leds.push_back({sim::VcdRecorder::vcd_time(when), led = !led});
        if (machine.board().irq() != irq)
            irqs.push_back({sim::VcdRecorder::vcd_time(when), irq = !irq});
        recorder(when);
    };

    ASSERT_TRUE(start_up());
    ASSERT_TRUE(welcome());
    std::vector<Line> lines;
    ASSERT_TRUE(buy(FRESA, 3, lines));
    touch_option(Choice::Finalizar);
    ASSERT_TRUE(console("GRACIAS POR TUS COMPRAS\n"));
    ctl->tap(100, 100, 100);
    ASSERT_TRUE(remove_fruit());
    ASSERT_TRUE(vcd->finish());

    std::string timescale;
    const auto edges = read_vcd(path, timescale);
    EXPECT_EQ(timescale, "10 ns");
    // The weight put on and taken off darkens and lights the LEDs; the timers, the keypad and
    // the touch screen raise the IRQ line time and again.
    ASSERT_GE(leds.size(), 2u);
    ASSERT_GT(irqs.size(), 10u);
    EXPECT_EQ(edges.at("led_left"), leds);
    EXPECT_EQ(edges.at("irq"), irqs);

    // 115200 baud: 16 * (UBRDIV0 + 1) = 560 cycles a bit, 875 units of 10 ns.
    const std::string sent = decode_8n1(edges.at("uart0_txd"), 875);
    EXPECT_EQ(sent, ctl->console());
}

} // namespace
} // namespace systest
