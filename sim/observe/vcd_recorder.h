// A logic analyser on the virtual board: every line Board::probe() names, and UART0's TXD and
// RXD at bit level, written as a Value Change Dump on virtual time (GTKWave, sigrok and
// PulseView read it). Every line is a one-bit wire; the time unit is 10 ns, so that each change
// stands within one MCLK cycle (15.625 ns) of its own, at the start of that unit (a finer unit
// makes sigrok, which expands the file into samples, take minutes over a few seconds of run).
//
// A character's bits are known when its frame ends; so that the file stays in time order,
// changes are held back for HOLD of virtual time before they are written (and all of them when
// the recording ends). A frame longer than HOLD (a line slower than 50 baud) is not drawn.

#ifndef SIM_OBSERVE_VCD_RECORDER_H
#define SIM_OBSERVE_VCD_RECORDER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/listeners.h"
#include "machine/machine.h"
#include "output/output_file.h"

namespace sim {

class VcdRecorder {
public:
    static constexpr Cycle HOLD = MCLK_HZ / 4;
    // The file's time for a cycle: 10 ns units, 25 in 16 cycles at 64 MHz.
    static constexpr uint64_t vcd_time(Cycle c) { return c * 25 / 16; }

    // Writes the header and the lines' values now, and follows the machine from then on.
    // nullptr and `error` set when the file cannot be written (output/output_file.h).
    static std::unique_ptr<VcdRecorder> open(const std::string& path, Machine& machine,
                                             std::string& error);
    // Lets the machine go; a recording not finished is not written.
    ~VcdRecorder();
    VcdRecorder(const VcdRecorder&) = delete;
    VcdRecorder& operator=(const VcdRecorder&) = delete;

    // Writes what is held back and the time the recording ended, closes the file and lets
    // the machine go (once; later calls only answer). false if anything failed to reach it:
    // error() says what.
    bool finish();
    const std::string& error() const { return file_->error(); }

private:
    VcdRecorder(std::unique_ptr<OutputFile> file, Machine& machine);
    void release();
    void sample(Cycle when);
    void frame(bool sent, const SerialFrame& f, Cycle end);
    void change(Cycle when, size_t line, uint8_t value);
    void write_until(Cycle when);

    std::unique_ptr<OutputFile> file_;
    std::FILE* out_; // file_'s stream
    Machine& machine_;
    size_t txd_, rxd_; // the UART lines, after the probed ones
    std::vector<std::string> ids_;
    std::vector<uint8_t> probed_, sampled_; // last probe; a scratch buffer
    std::vector<uint8_t> written_;          // each line's value in the file
    // Changes not yet written, by time and then in the order they were seen.
    std::multimap<Cycle, std::pair<size_t, uint8_t>> held_;
    Cycle last_time_ = 0;   // of the last "#" written
    Cycle latest_ = 0;      // the latest time seen
    bool finished_ = false;
    Subscription frames_;
};

} // namespace sim

#endif
