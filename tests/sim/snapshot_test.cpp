// The saved state: a state taken and loaded again is the same board, and every file that is
// not a whole state of this program and format is refused, the board left as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/snapshot.h"

namespace {

// Saves and loads the machine's state with the real firmware on it, and checks that bad states are
// refused with the right message. Firmware gives each test a machine loaded but not yet run; the
// program and pictures are read from disk once and shared through statics. Comparing the bytes of
// save_state before and after is how the tests tell that two boards are the same. The last test
// works below that, on a single part written by StateWriter and read by StateReader.
struct Firmware {
    sim::Machine machine;
    Firmware()
    {
        static const sim::Program program = sim::Program::read(FRUTA_ELF);
        static const std::vector<sim::Picture> pictures = {
            sim::Picture::read(ASSETS_DIR "/pp.bmp", sim::PP_ADDR),
            sim::Picture::read(ASSETS_DIR "/frutas.bmp", sim::FRUTAS_ADDR)};
        machine.load(program, pictures);
    }
};

// Writes v low byte first, so 2 becomes 02 00 00 00. There is no bounds check: bytes must already
// reach at + 4.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(StateFile, AStateLoadedIsTheBoardThatWasSaved)
{
    Firmware a;
    a.machine.run_for(sim::cycles_from_ms(2500));
    // The touch is not released, so the state is taken with a press in progress.
    a.machine.board().touch(160, 120);
    a.machine.run_for(sim::cycles_from_ms(20));
    const std::vector<uint8_t> state = a.machine.save_state();
    const sim::StateFile header = sim::unpack_state(state.data(), state.size());
    EXPECT_EQ(header.time, a.machine.now());
    EXPECT_EQ(header.program_hash, a.machine.program().hash);

    Firmware b;
    b.machine.load_state(state);
    EXPECT_EQ(b.machine.now(), a.machine.now());
    EXPECT_EQ(b.machine.cpu().registers().r, a.machine.cpu().registers().r);
    // Comparing a second save byte for byte also covers the state that the checks above do not
    // name.
    EXPECT_EQ(b.machine.save_state(), state) << "every part as it was saved";
}

// A state holds the memory the board uses, not megabytes of zeros; loading it over a board
// that wrote elsewhere leaves zeros there, as the saved board had.
TEST(StateFile, HoldsTheMemoryInUseAndLoadsZerosWhereItHoldsNothing)
{
    Firmware a;
    a.machine.run_for(sim::cycles_from_ms(300));
    const std::vector<uint8_t> state = a.machine.save_state();
    const sim::StateFile file = sim::unpack_state(state.data(), state.size());
    EXPECT_LT(file.payload.size(), sim::RAM_SIZE / 8) << "the zero pages are left out";

    Firmware b;
    b.machine.run_for(sim::cycles_from_ms(100));
    const uint32_t far = sim::RAM_BASE + sim::RAM_SIZE / 2 + 12; // a page no one uses
    const uint32_t word = 0xdeadbeef;
    ASSERT_TRUE(b.machine.cpu().write_memory(far, &word, sizeof word));
    b.machine.load_state(state);
    uint32_t now = word;
    std::memcpy(&now, b.machine.cpu().ram(far, sizeof now), sizeof now);
    EXPECT_EQ(now, 0u) << "the page the state does not hold";
    EXPECT_EQ(b.machine.save_state(), state);
}

TEST(StateFile, RefusesWhatIsNotAWholeStateOfThisProgramAndLeavesTheBoardAsItWas)
{
    Firmware source;
    source.machine.run_for(sim::cycles_from_ms(300));
    const std::vector<uint8_t> good = source.machine.save_state();

    // The changes made behind the checksum (the program, the parts) are packed again whole.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* message;
    } cases[] = {
        {"no magic", [](auto& s) { s[0] = 'X'; }, "no S3EVSTAT magic"},
        {"a header cut short", [](auto& s) { s.resize(20); }, "truncated"},
        {"a body cut short", [](auto& s) { s.pop_back(); }, "truncated"},
        {"bytes after the end", [](auto& s) { s.push_back(0); }, "after its end"},
        {"a byte of the body changed", [](auto& s) { s[s.size() / 2] ^= 0x40; }, "corrupted"},
        {"the time changed", [](auto& s) { s[20] ^= 1; }, "corrupted"},
        {"another format version", [](auto& s) { put32(s, 8, sim::STATE_FORMAT_VERSION + 1); },
         "format version"},
        {"another program",
         [&](auto& s) {
             sim::StateFile f = sim::unpack_state(s.data(), s.size());
             f.program_hash ^= 1;
             s = sim::pack_state(f);
         },
         "another program"},
        {"a part cut short",
         [&](auto& s) {
             sim::StateFile f = sim::unpack_state(s.data(), s.size());
             f.payload.resize(f.payload.size() - 3);
             s = sim::pack_state(f);
         },
         "truncated"},
        {"a part with a field left over",
         [&](auto& s) {
             sim::StateFile f = sim::unpack_state(s.data(), s.size());
             f.payload.push_back(0);
             s = sim::pack_state(f);
         },
         "left over"},
    };
    for (const auto& c : cases) {
        Firmware target;
        target.machine.run_for(sim::cycles_from_ms(100));
        const std::vector<uint8_t> before = target.machine.save_state();
        std::vector<uint8_t> spoilt = good;
        c.spoil(spoilt);
        try {
            target.machine.load_state(spoilt);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const sim::StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(target.machine.save_state(), before) << c.what << ": the board changed";
    }
}

// Where the fields of the part `name` begin in a state's parts.
size_t part_fields(const std::vector<uint8_t>& payload, const std::string& name)
{
    std::vector<uint8_t> key(4 + name.size());
    put32(key, 0, static_cast<uint32_t>(name.size()));
    std::copy(name.begin(), name.end(), key.begin() + 4);
    const auto at = std::search(payload.begin(), payload.end(), key.begin(), key.end());
    EXPECT_NE(at, payload.end()) << "no part " << name;
    return static_cast<size_t>(at - payload.begin()) + key.size() + 2 + 8;
}

// Past a byte string (the registers of a device): the field after it.
size_t after_bytes(const std::vector<uint8_t>& payload, size_t at)
{
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= uint32_t(payload[at + i]) << (8 * i);
    return at + 4 + length;
}

void put64(std::vector<uint8_t>& bytes, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the core's code pages lie in its part: the last field.
size_t code_pages(const std::vector<uint8_t>& payload)
{
    const size_t fields = part_fields(payload, "cpu");
    uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= uint64_t(payload[fields - 8 + i]) << (8 * i);
    return fields + length - sim::RAM_SIZE / sim::Cpu::PAGE;
}

// Values that pass every part's own reading but not the others: each, loaded, would hold the
// board in one loop for ever (a clock catching up a second at a time, events that never come,
// a core whose pc says Thumb code where the status word says ARM) or split the engine's memory
// past what it holds.
TEST(StateFile, RefusesTimesThatDoNotAgreeAndLeavesTheBoardAsItWas)
{
    Firmware source;
    source.machine.run_for(sim::cycles_from_ms(1200));
    const std::vector<uint8_t> good = source.machine.save_state();
    const sim::Cycle t = source.machine.now();
    using Payload = std::vector<uint8_t>;
    const struct {
        const char* what;
        std::function<void(Payload&)> spoil;
        const char* message;
    } cases[] = {
        {"the scheduler near the end of time",
         [](Payload& p) { put64(p, part_fields(p, "scheduler"), ~uint64_t{0} - 5); },
         "the state's time"},
        {"the scheduler an hour and more behind",
         [t](Payload& p) { put64(p, part_fields(p, "scheduler"), t - 3601 * sim::MCLK_HZ); },
         "the state's time"},
        {"the clock's next second two seconds away",
         [t](Payload& p) { put64(p, after_bytes(p, part_fields(p, "RTC")), t + 2 * sim::MCLK_HZ); },
         "next second"},
        {"timer 0 started later",
         [t](Payload& p) { put64(p, after_bytes(p, part_fields(p, "timers")) + 8, t + 1); },
         "started after"},
        {"timer 0 ticking for ever",
         [](Payload& p) { put64(p, after_bytes(p, part_fields(p, "timers")) + 16, ~uint64_t{0}); },
         "tick longer"},
        {"an odd pc in ARM state",
         [](Payload& p) { p[part_fields(p, "cpu") + 8 + 15 * 4] |= 1; }, "alignment"},
        {"code in every other page of a megabyte",
         [](Payload& p) {
             for (size_t page = 1024; page < 1280; page += 2)
                 p[code_pages(p) + page] = 1;
         },
         "more runs"},
    };
    for (const auto& c : cases) {
        Firmware target;
        target.machine.run_for(sim::cycles_from_ms(100));
        const std::vector<uint8_t> before = target.machine.save_state();
        sim::StateFile f = sim::unpack_state(good.data(), good.size());
        c.spoil(f.payload);
        try {
            target.machine.load_state(sim::pack_state(f));
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const sim::StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(target.machine.save_state(), before) << c.what << ": the board changed";
    }
    // The header's time is the core's.
    sim::StateFile f = sim::unpack_state(good.data(), good.size());
    f.time += 1;
    Firmware target;
    EXPECT_THROW(target.machine.load_state(sim::pack_state(f)), sim::StateError);
}

// A core in Thumb state goes on in Thumb state (the engine takes the state from the pc).
TEST(StateFile, ACoreInThumbStateLoadsInThumbState)
{
    Firmware a;
    constexpr uint32_t LOOP = 0x0c300000;
    const uint16_t branch_to_itself = 0xe7fe;
    ASSERT_TRUE(a.machine.cpu().write_memory(LOOP, &branch_to_itself, 2));
    a.machine.cpu().set_cpsr(sim::MODE_SVC | sim::CPSR_I | sim::CPSR_F); // no interrupt
    a.machine.cpu().set_reg(15, LOOP | 1);
    a.machine.run_for(sim::cycles_from_ms(1));
    ASSERT_TRUE(a.machine.cpu().cpsr() & sim::CPSR_T);
    const std::vector<uint8_t> state = a.machine.save_state();

    Firmware b;
    b.machine.load_state(state);
    EXPECT_TRUE(b.machine.cpu().cpsr() & sim::CPSR_T);
    EXPECT_EQ(b.machine.cpu().reg(15), LOOP);
    EXPECT_EQ(b.machine.save_state(), state);
}

// A file is read no further than its header says: a device or a file of gigabytes is refused
// at once, before its bytes are read.
TEST(StateFile, IsReadNoFurtherThanItsHeaderSays)
{
    Firmware source;
    const std::vector<uint8_t> good = source.machine.save_state();
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "state_reads";
    std::filesystem::create_directories(dir);
    const auto refusal = [](const std::string& path) {
        try {
            sim::read_state_file(path);
        } catch (const sim::StateError& e) {
            return std::string(e.what());
        }
        return std::string("read");
    };
    EXPECT_NE(refusal("/dev/zero").find("no S3EVSTAT magic"), std::string::npos);

    std::vector<uint8_t> huge = good;
    huge.resize(sim::STATE_HEADER_SIZE);
    for (int i = 0; i < 8; ++i)
        huge[36 + i] = static_cast<uint8_t>((uint64_t{6} << 30) >> (8 * i));
    const std::string sparse = (dir / "sparse.state").string();
    {
        std::ofstream out(sparse, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(huge.data()), huge.size());
    }
    std::filesystem::resize_file(sparse, sim::STATE_HEADER_SIZE + (uint64_t{6} << 30));
    EXPECT_NE(refusal(sparse).find("more than a board's state"), std::string::npos);

    const std::string longer = (dir / "longer.state").string();
    {
        std::ofstream out(longer, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(good.data()), good.size());
        out << std::string(1 << 20, 'x');
    }
    const std::vector<uint8_t> read = sim::read_state_file(longer);
    EXPECT_EQ(read.size(), good.size() + 1) << "the body and one byte more";
    std::filesystem::remove_all(dir);
}

TEST(StateFields, APartOfAnotherNameVersionOrLengthIsRefused)
{
    sim::StateWriter w;
    w.begin_part("timers", 2);
    w.u32(7);
    w.end_part();
    const std::vector<uint8_t> bytes = w.take();
    const struct {
        const char* name;
        uint16_t version;
        const char* message;
    } cases[] = {
        {"uart", 2, "where \"uart\" belongs"},
        {"timers", 1, "version 2"},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so that a refused call cannot affect where the next one
        // starts.
        sim::StateReader r(bytes.data(), bytes.size());
        try {
            r.part(c.name, c.version);
            ADD_FAILURE() << c.name;
        } catch (const sim::StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    sim::StateReader r(bytes.data(), bytes.size());
    sim::StateReader part = r.part("timers", 2);
    EXPECT_EQ(part.u32(), 7u);
    // The part holds the four bytes of one u32, all read by now, so even a single byte more must
    // throw.
    EXPECT_THROW(part.u8(), sim::StateError) << "past the part's end";
}

std::vector<uint8_t> saved_queue(sim::Scheduler& scheduler)
{
    sim::StateWriter w;
    sim::StateIo io(w);
    scheduler.state(io);
    return w.take();
}

void load_queue(sim::Scheduler& scheduler, const std::vector<uint8_t>& bytes)
{
    sim::StateReader r(bytes.data(), bytes.size());
    sim::StateIo io(r);
    scheduler.state(io);
    r.finish();
}

// A saved queue's events come back to the models that own them by name, at their times and
// in their order within a cycle; an event whose owner is missing, or one of the host's, refuses
// the state.
TEST(StateFields, EventsComeBackToTheirOwnersByNameInTheirOrder)
{
    std::string ran;
    sim::Scheduler saved;
    sim::Event a(saved, "a", [] {}), b(saved, "b", [] {});
    b.at(100);
    a.at(100);
    const std::vector<uint8_t> bytes = saved_queue(saved);

    sim::Scheduler loaded;
    sim::Event la(loaded, "a", [&] { ran += 'a'; }), lb(loaded, "b", [&] { ran += 'b'; });
    load_queue(loaded, bytes);
    EXPECT_TRUE(la.pending() && lb.pending());
    loaded.advance_to(99);
    EXPECT_EQ(ran, "");
    loaded.advance_to(100);
    EXPECT_EQ(ran, "ba") << "scheduled b first";
    EXPECT_FALSE(la.pending() || lb.pending());

    saved.at(50, [] {}); // the host's
    const std::vector<uint8_t> with_host_event = saved_queue(saved);
    const struct {
        const char* what;
        const std::vector<uint8_t>& bytes;
        std::vector<std::string> owners;
    } cases[] = {
        {"an owner missing", bytes, {"a"}},
        {"an event of the host's", with_host_event, {"a", "b"}},
    };
    for (const auto& c : cases) {
        sim::Scheduler target;
        std::vector<std::unique_ptr<sim::Event>> events;
        for (const std::string& name : c.owners)
            events.push_back(std::make_unique<sim::Event>(target, name, [] {}));
        try {
            load_queue(target, c.bytes);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const sim::StateError& e) {
            EXPECT_NE(std::string(e.what()).find("belongs to no device"), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

} // namespace
