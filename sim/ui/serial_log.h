// A log of the board's serial line: every byte both ways, a line each, with the virtual time
// it passed. "tx" is a byte the board sent, "rx" one it received, each at its stop bit (bytes
// typed at once pass a character time apart); then the byte in hex and, when it prints, as a
// character:
//
//        1.234567 tx 41 A
//        1.300000 rx 0a

#ifndef SIM_UI_SERIAL_LOG_H
#define SIM_UI_SERIAL_LOG_H

#include <cstdint>
#include <string>

#include "core/scheduler.h"
#include "output/output_file.h"

namespace sim {

class SerialLog {
public:
    // Throws OutputError when the file cannot be written (output/output_file.h).
    explicit SerialLog(const std::string& path) : file_(path) {}

    void sent(Cycle when, uint8_t byte) { line(when, "tx", byte); }
    void received(Cycle when, uint8_t byte) { line(when, "rx", byte); }
    // The log written whole, or false with error() saying why.
    bool finish() { return file_.commit(); }
    const std::string& error() const { return file_.error(); }

private:
    void line(Cycle when, const char* direction, uint8_t byte);

    OutputFile file_;
};

} // namespace sim

#endif
