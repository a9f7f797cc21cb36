/*
 * Turns a machine state into one checksummed block of bytes and back, and moves such blocks to and
 * from files. pack_state() compresses the payload behind a fixed-size header; unpack_state()
 * checks the header, the lengths and the checksum before it makes room for the payload and
 * inflates it. read_state_file() uses the same header check to decide how much to read, and leaves
 * the checksum to unpack_state(). Bad input is thrown as StateError, a failed write as
 * OutputError.
 */
#include "machine/snapshot.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "output/output_file.h"

namespace sim {

namespace {

constexpr char MAGIC[8] = {'S', '3', 'E', 'V', 'S', 'T', 'A', 'T'};

// Lowest byte first whatever the host's own order: 0x0102 in 4 bytes becomes 02 01 00 00.
void put(std::vector<uint8_t>& out, uint64_t v, unsigned size)
{
    for (unsigned i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t get(const uint8_t* p, unsigned size)
{
    uint64_t v = 0;
    // Each byte is widened before the shift, since shifting a plain int by 32 or more is
    // undefined.
    for (unsigned i = 0; i < size; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint32_t checksum(const uint8_t* header, const uint8_t* body, size_t body_size)
{
    // The last 4 header bytes are the checksum itself and stay out of it; the body then continues
    // the same CRC.
    uLong crc = crc32(0L, header, STATE_HEADER_SIZE - 4);
    // zlib takes lengths as uInt: feed the body in pieces.
    for (size_t done = 0; done < body_size;) {
        // A body of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
        const size_t piece = std::min<size_t>(body_size - done, 1u << 30);
        crc = crc32(crc, body + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<uint32_t>(crc);
}

} // namespace

// Header, little-endian: magic[8], version u32, program hash u64, virtual time u64,
// payload size u64, compressed size u64, CRC-32 u32 of the header before it and the body.
std::vector<uint8_t> pack_state(const StateFile& state)
{
    // compressBound() gives the worst case to allocate; compress2() replaces it with the length
    // really used, to which the body is then cut.
    uLongf compressed_size = compressBound(state.payload.size());
    std::vector<uint8_t> body(compressed_size);
    if (compress2(body.data(), &compressed_size, state.payload.data(), state.payload.size(),
                  Z_BEST_SPEED) != Z_OK)
        throw StateError("the state cannot be compressed");
    body.resize(compressed_size);

    std::vector<uint8_t> out(MAGIC, MAGIC + sizeof MAGIC);
    put(out, state.version, 4);
    put(out, state.program_hash, 8);
    put(out, state.time, 8);
    put(out, state.payload.size(), 8);
    put(out, body.size(), 8);
    // At this point out holds exactly the 44 header bytes that the checksum covers.
    put(out, checksum(out.data(), body.data(), body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

namespace {

// The header's magic and version, and the length of the body it announces.
uint64_t check_header(const uint8_t* data, size_t size)
{
    // The magic is tested before the full length, so a short file of another kind is called no
    // state, while 20 bytes that start with the magic are called truncated.
    if (size < sizeof MAGIC || std::memcmp(data, MAGIC, sizeof MAGIC) != 0)
        throw StateError("not a saved state of the virtual board (no S3EVSTAT magic)");
    if (size < STATE_HEADER_SIZE)
        throw StateError("the state's header is cut short (truncated file)");
    const uint32_t version = static_cast<uint32_t>(get(data + 8, 4));
    if (version != STATE_FORMAT_VERSION)
        throw StateError("a state of format version " + std::to_string(version) +
                         "; this virtual board reads version " +
                         std::to_string(STATE_FORMAT_VERSION));
    const uint64_t body_size = get(data + 36, 8);
    // Also bounds what read_state_file() will read, as it takes its length from this result.
    if (body_size > MAX_STATE_BODY)
        throw StateError("the state claims a body of " + std::to_string(body_size) +
                         " bytes, more than a board's state compresses to");
    return body_size;
}

} // namespace

StateFile unpack_state(const uint8_t* data, size_t size)
{
    const uint64_t body_size = check_header(data, size);
    StateFile state;
    state.program_hash = get(data + 12, 8);
    state.time = get(data + 20, 8);
    const uint64_t payload_size = get(data + 28, 8);
    const uint32_t crc = static_cast<uint32_t>(get(data + 44, 4));
    // The subtraction can't wrap, because check_header() has refused anything shorter than a
    // header. With 148 bytes in all, 100 are body: an announced 120 means a cut file, 90 means
    // extra bytes.
    if (body_size != size - STATE_HEADER_SIZE)
        throw StateError(body_size > size - STATE_HEADER_SIZE
                             ? "the state is cut short (truncated file)"
                             : "the state has bytes after its end");
    if (checksum(data, data + STATE_HEADER_SIZE, body_size) != crc)
        throw StateError("the state is corrupted (its checksum does not match)");
    // Tested before the resize, which would otherwise allocate whatever the header asks for.
    if (payload_size > MAX_STATE_PAYLOAD)
        throw StateError("the state claims " + std::to_string(payload_size) +
                         " bytes of parts, more than a board holds");
    state.payload.resize(payload_size);
    // Room on the way in, length on the way out: a body that inflates to more than the room fails
    // in uncompress(), one that gives less fails the comparison.
    uLongf inflated = static_cast<uLongf>(payload_size);
    if (uncompress(state.payload.data(), &inflated, data + STATE_HEADER_SIZE,
                   static_cast<uLong>(body_size)) != Z_OK ||
        inflated != payload_size)
        throw StateError("the state is corrupted (its parts do not inflate)");
    return state;
}

// The header is read and checked first, then no more than the body it announces and a byte
// (which tells bytes after the end): a device or a huge file is refused at once.
std::vector<uint8_t> read_state_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw StateError(std::strerror(errno));
    std::vector<uint8_t> bytes(STATE_HEADER_SIZE);
    size_t got = 0;
    // Reads on from got until end or the end of the file, in a loop because one read() may return
    // less than asked. The final resize makes the size match what really came.
    const auto read_to = [&](size_t end) {
        bytes.resize(end);
        while (got < end) {
            const ssize_t n = ::read(fd, bytes.data() + got, end - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const std::string why = std::strerror(errno);
                ::close(fd);
                throw StateError("cannot be read: " + why);
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
    };
    read_to(STATE_HEADER_SIZE);
    try {
        // For an announced body of 100 bytes this asks for 149: a whole file gives 148, and a
        // 149th byte makes unpack_state() refuse it. With less than a header, check_header()
        // always throws, for the magic or for the length.
        if (got == STATE_HEADER_SIZE)
            read_to(STATE_HEADER_SIZE + check_header(bytes.data(), got) + 1);
        else
            check_header(bytes.data(), got);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

void write_state_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The view is given its length, so zero bytes in the state don't end it early.
    const std::string error =
        write_output(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!error.empty())
        throw OutputError(error);
}

} // namespace sim
