// The fields of a saved board state: a writer that appends little-endian fields to a buffer
// and a reader that takes them back, checking every length and range. Each model writes its
// state as a part: a name, a version and the length of what follows, so that a reader refuses
// a part of another model or another version, and a part that is longer or shorter than its
// fields, instead of taking one model's bytes for another's. A model declares its fields once,
// in one walk over a StateIo, which writes them when saving and reads them back when loading.

#ifndef SIM_CORE_STATE_IO_H
#define SIM_CORE_STATE_IO_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// A state that cannot be read: truncated, corrupted, of another program or format version.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StateWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void flag(bool v) { u8(v ? 1 : 0); }
    // A length (u32) and the bytes.
    void bytes(const void* data, size_t size);
    void text(std::string_view s) { bytes(s.data(), s.size()); }

    // A part: its name, version and length around the fields written until end_part().
    void begin_part(std::string_view name, uint16_t version);
    void end_part();

    const std::vector<uint8_t>& data() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    void put(uint64_t v, unsigned size);
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_parts_; // where each open part's length goes
};

class StateReader {
public:
    StateReader(const uint8_t* data, size_t size, std::string where = "state")
        : data_(data), size_(size), where_(std::move(where))
    {
    }

    uint8_t u8();
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    bool flag();
    // A value that must be below limit (an index, an enumeration, a count).
    uint32_t below(uint32_t limit, const char* what);
    // bytes() of exactly size bytes into out.
    void bytes(void* out, size_t size);
    // bytes() of at most max bytes.
    std::vector<uint8_t> bytes_up_to(size_t max);
    std::string text(size_t max) { auto b = bytes_up_to(max); return {b.begin(), b.end()}; }

    // The next part, which must be `name` at `version`; its fields are read from the reader
    // returned, which must be read to its end (finish()).
    StateReader part(std::string_view name, uint16_t version);
    // The name of the next part, without taking it ("" at the end).
    std::string next_part_name() const;
    bool at_end() const { return pos_ == size_; }
    // Everything was read: a part with fields left over is of another layout.
    void finish() const;

    [[noreturn]] void fail(const std::string& why) const;

private:
    uint64_t get(unsigned size);
    const uint8_t* take(size_t size);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::string where_;
};

// One walk over a model's named fields that serves both ways: saving writes each field as the
// walk comes to it; loading reads it into the same field, with the same checks, in the same
// order. A failure names the field.
class StateIo {
public:
    // with_memory false: a walk that leaves the memory images out (a copy to go back to when a
    // load is refused, which never replaces memory before the whole state is checked).
    explicit StateIo(StateWriter& out, bool with_memory = true)
        : out_(&out), with_memory_(with_memory)
    {
    }
    explicit StateIo(StateReader& in, bool with_memory = true)
        : in_(&in), with_memory_(with_memory)
    {
    }
    bool loading() const { return in_ != nullptr; }
    bool with_memory() const { return with_memory_; }

    void field(const char* name, uint8_t& v);
    void field(const char* name, uint16_t& v);
    void field(const char* name, uint32_t& v);
    void field(const char* name, uint64_t& v);
    void field(const char* name, bool& v);
    // A value of which only these bits are kept when it is read.
    void field(const char* name, uint32_t& v, uint32_t mask);
    // A count, an index or a coordinate that must lie in [0, limit).
    void below(const char* name, uint32_t& v, uint32_t limit);
    void below(const char* name, int& v, uint32_t limit);
    // An enumeration whose values run from 0 to last (a byte).
    template <typename Enum> void choice(const char* name, Enum& v, Enum last)
    {
        uint8_t raw = static_cast<uint8_t>(v);
        field(name, raw);
        if (raw > static_cast<uint8_t>(last))
            fail(std::string(name) + " of value " + std::to_string(raw));
        v = static_cast<Enum>(raw);
    }
    // Exactly size bytes.
    void bytes(const char* name, void* data, size_t size);
    // At most max bytes, into a container of bytes (a FIFO, a line).
    template <typename Bytes> void bytes_up_to(const char* name, Bytes& bytes, size_t max)
    {
        if (out_) {
            const std::vector<uint8_t> flat(bytes.begin(), bytes.end());
            out_->bytes(flat.data(), flat.size());
            return;
        }
        const std::vector<uint8_t> read = named(name, [&] { return in_->bytes_up_to(max); });
        bytes.assign(read.begin(), read.end());
    }
    // A part of its own: its name, its version and the fields `fields(io)` declares.
    template <typename Fields> void part(std::string_view name, uint16_t version, Fields&& fields)
    {
        if (out_) {
            out_->begin_part(name, version);
            fields(*this);
            out_->end_part();
            return;
        }
        StateReader inner = in_->part(name, version);
        StateIo io(inner, with_memory_);
        fields(io);
        inner.finish();
    }
    // Loading: refuses the state unless ok (a check across fields).
    void check(bool ok, const char* why) const
    {
        if (in_ && !ok)
            fail(why);
    }
    [[noreturn]] void fail(const std::string& why) const;

private:
    template <typename T>
    void scalar(const char* name, T& v, void (StateWriter::*put)(T), T (StateReader::*get)());
    // What read() gives; a failure is told with the field's name.
    template <typename Read> auto named(const char* name, Read&& read) -> decltype(read())
    {
        try {
            return read();
        } catch (const StateError& e) {
            throw StateError(std::string(e.what()) + " (" + name + ")");
        }
    }

    StateWriter* out_ = nullptr;
    StateReader* in_ = nullptr;
    bool with_memory_ = true;
};

} // namespace sim

#endif
