// The file of a saved board state (docs/state-format.md): a header with a magic, the format
// version, the hash of the program's ELF file, the virtual time, the lengths and a checksum,
// then the state's parts compressed with zlib. Reading checks all of it before anything is
// used, so a file of another program or version, truncated or corrupted, is refused whole.

#ifndef SIM_MACHINE_SNAPSHOT_H
#define SIM_MACHINE_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/state_io.h"

namespace sim {

constexpr uint32_t STATE_FORMAT_VERSION = 2;
constexpr size_t STATE_HEADER_SIZE = 48;
// The most a state's parts may inflate to (the memories are some 10 MiB).
constexpr uint64_t MAX_STATE_PAYLOAD = 64u << 20;
// The most its compressed body may take (zlib's bound for that, rounded up).
constexpr uint64_t MAX_STATE_BODY = MAX_STATE_PAYLOAD + (MAX_STATE_PAYLOAD >> 8) + 4096;

struct StateFile {
    uint32_t version = STATE_FORMAT_VERSION;
    uint64_t program_hash = 0; // of the ELF file the state was taken with
    Cycle time = 0;            // virtual time of the state
    std::vector<uint8_t> payload; // the parts, uncompressed
};

// The file's bytes.
std::vector<uint8_t> pack_state(const StateFile& state);
// The header checked and the parts inflated; StateError says what is wrong. A fuzzer's entry.
StateFile unpack_state(const uint8_t* data, size_t size);

// The whole file; StateError says why (the caller names the path). It is read no further than
// its header says the state reaches.
std::vector<uint8_t> read_state_file(const std::string& path);
// The state written whole (output/output_file.h) or OutputError with the path and the reason.
void write_state_file(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace sim

#endif
