/*
 * Turns fields into a flat run of bytes and back. StateIo sends each call to a writer when saving
 * or a reader when loading, so one walk gives both the same order. Reads advance through take(),
 * which checks what is left, except that part() steps over a whole part and gives its bytes to a
 * reader of their own. A bad value throws StateError, and fields loaded before it keep their new
 * values.
 */
#include "core/state_io.h"

#include <cstring>

namespace sim {

namespace {

constexpr size_t MAX_NAME = 32;

} // namespace

void StateWriter::put(uint64_t v, unsigned size)
{
    // Lowest byte first: 0x1234 in two bytes goes out as 0x34, 0x12.
    for (unsigned i = 0; i < size; ++i)
        bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void StateWriter::bytes(const void* data, size_t size)
{
    u32(static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void StateWriter::begin_part(std::string_view name, uint16_t version)
{
    text(name);
    u16(version);
    open_parts_.push_back(bytes_.size());
    u64(0);
}

// Fills in the length that begin_part() left at zero, for the innermost open part. An offset is
// kept, not a pointer, because the buffer may move as it grows. With the length at offset 20 and
// 40 bytes written, the part gets 40 - 20 - 8 = 12.
void StateWriter::end_part()
{
    const size_t at = open_parts_.back();
    open_parts_.pop_back();
    const uint64_t length = bytes_.size() - at - 8;
    for (unsigned i = 0; i < 8; ++i)
        bytes_[at + i] = static_cast<uint8_t>(length >> (8 * i));
}

void StateReader::fail(const std::string& why) const
{
    throw StateError(where_ + ": " + why);
}

const uint8_t* StateReader::take(size_t size)
{
    // pos_ never passes size_, so this subtraction cannot wrap, while pos_ + size could.
    if (size > size_ - pos_)
        fail("ends early (truncated)");
    const uint8_t* p = data_ + pos_;
    pos_ += size;
    return p;
}

uint64_t StateReader::get(unsigned size)
{
    const uint8_t* p = take(size);
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint8_t StateReader::u8()
{
    return *take(1);
}

bool StateReader::flag()
{
    const uint8_t v = u8();
    if (v > 1)
        fail("a flag of value " + std::to_string(v));
    return v == 1;
}

uint32_t StateReader::below(uint32_t limit, const char* what)
{
    const uint32_t v = u32();
    if (v >= limit)
        fail(std::string(what) + " " + std::to_string(v) + " out of range");
    return v;
}

void StateReader::bytes(void* out, size_t size)
{
    const uint32_t length = u32();
    if (length != size)
        fail("a field of " + std::to_string(length) + " bytes where " + std::to_string(size) +
             " belong");
    // An empty field may come with a null out, which memcpy does not allow even for no bytes.
    if (size)
        std::memcpy(out, take(size), size);
}

std::vector<uint8_t> StateReader::bytes_up_to(size_t max)
{
    const uint32_t length = u32();
    if (length > max)
        fail("a field of " + std::to_string(length) + " bytes, more than the " +
             std::to_string(max) + " it may hold");
    const uint8_t* p = take(length);
    return {p, p + length};
}

StateReader StateReader::part(std::string_view name, uint16_t version)
{
    const std::string found = text(MAX_NAME);
    if (found != name)
        fail("part \"" + found + "\" where \"" + std::string(name) + "\" belongs");
    const uint16_t v = u16();
    if (v != version)
        fail("part \"" + found + "\" of version " + std::to_string(v) + ", this board reads " +
             std::to_string(version));
    const uint64_t length = u64();
    if (length > size_ - pos_)
        fail("part \"" + found + "\" ends early (truncated)");
    // The inner reader ends where the part does, so reading a field too many fails instead of
    // eating into the next part.
    StateReader inner(data_ + pos_, static_cast<size_t>(length), where_ + ", part " + found);
    pos_ += static_cast<size_t>(length);
    return inner;
}

std::string StateReader::next_part_name() const
{
    // The copy has its own pos_, so this reader stays where it is; a malformed name still throws.
    StateReader peek = *this;
    return peek.at_end() ? std::string() : peek.text(MAX_NAME);
}

void StateReader::finish() const
{
    if (pos_ != size_)
        fail(std::to_string(size_ - pos_) + " bytes left over: not the layout this board reads");
}

template <typename T>
void StateIo::scalar(const char* name, T& v, void (StateWriter::*put)(T), T (StateReader::*get)())
{
    if (out_)
        (out_->*put)(v);
    else
        v = named(name, [&] { return (in_->*get)(); });
}

void StateIo::field(const char* name, uint8_t& v)
{
    scalar(name, v, &StateWriter::u8, &StateReader::u8);
}

void StateIo::field(const char* name, uint16_t& v)
{
    scalar(name, v, &StateWriter::u16, &StateReader::u16);
}

void StateIo::field(const char* name, uint32_t& v)
{
    scalar(name, v, &StateWriter::u32, &StateReader::u32);
}

void StateIo::field(const char* name, uint64_t& v)
{
    scalar(name, v, &StateWriter::u64, &StateReader::u64);
}

void StateIo::field(const char* name, bool& v)
{
    scalar(name, v, &StateWriter::flag, &StateReader::flag);
}

void StateIo::field(const char* name, uint32_t& v, uint32_t mask)
{
    // Saving writes all of v; only loading drops bits, so 0x1ff with mask 0xff loads as 0xff.
    field(name, v);
    if (in_)
        v &= mask;
}

void StateIo::below(const char* name, uint32_t& v, uint32_t limit)
{
    if (out_)
        out_->u32(v);
    else
        v = in_->below(limit, name);
}

void StateIo::below(const char* name, int& v, uint32_t limit)
{
    // A negative value becomes a large one, -1 being 0xffffffff, which a load refuses whatever the
    // limit.
    uint32_t raw = static_cast<uint32_t>(v);
    below(name, raw, limit);
    v = static_cast<int>(raw);
}

void StateIo::bytes(const char* name, void* data, size_t size)
{
    if (out_)
        out_->bytes(data, size);
    else
        named(name, [&] { in_->bytes(data, size); });
}

void StateIo::fail(const std::string& why) const
{
    // The reader puts its place, down to the part it is in, before the message; a save has none.
    if (in_)
        in_->fail(why);
    throw StateError(why);
}

} // namespace sim
