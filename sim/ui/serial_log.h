// A log of the board's serial line: every byte both ways, a line each, with the virtual time
// it passed. "tx" is a byte the board sent (at its stop bit), "rx" one handed to its
// receiver; then the byte in hex and, when it prints, as a character:
//
//        1.234567 tx 41 A
//        1.300000 rx 0a

#ifndef SIM_UI_SERIAL_LOG_H
#define SIM_UI_SERIAL_LOG_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/scheduler.h"

namespace sim {

class SerialLog {
public:
    // nullptr and `error` set when the file cannot be written.
    static std::unique_ptr<SerialLog> open(const std::string& path, std::string& error);
    ~SerialLog();
    SerialLog(const SerialLog&) = delete;
    SerialLog& operator=(const SerialLog&) = delete;

    void sent(Cycle when, uint8_t byte) { line(when, "tx", byte); }
    void received(Cycle when, uint8_t byte) { line(when, "rx", byte); }
    // Every line reached the file (each is written out at once: the log is whole whenever
    // the run ends).
    bool ok() const { return ok_; }

private:
    explicit SerialLog(std::FILE* file) : file_(file) {}
    void line(Cycle when, const char* direction, uint8_t byte);

    std::FILE* file_;
    bool ok_ = true;
};

} // namespace sim

#endif
