// Register maps as data: the access rules, banks and their names, byte-wide registers, guest
// errors, side-effect-free peeks and resets, on a small block of every kind of register.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soc/registers.h"

namespace sim {
namespace {

// Tries the generic register map on a small device whose rows cover the access rules, a bank, a
// byte-wide register and one kept through reset. Block declares the map and hooks the writes, and
// the fixture collects its guest errors in a vector. The tests go by offset through read, write,
// peek and reset, so the expected values follow from the rows of kMap: offset, access rule, reset
// value and writable mask.
class Block final : public MappedDevice {
public:
    // These ids must stand in the order of kMap's rows, which ids_in_order checks at compile time.
    enum Reg : unsigned { CTRL, STATUS, PEND, DATA, CMD, BUF, BYTE, CLOCK };

    explicit Block(GuestErrorFn error) : MappedDevice("block", kMap, std::move(error), "0") {}

    int commands = 0;

private:
    static constexpr const char* kBuffers[] = {"BUFA", "BUFB", "BUFC"};
    static constexpr uint32_t kBufferResets[] = {1, 2, 3};
    static constexpr uint32_t kBufferWritable[] = {0xff, 0xfff, 0xffff};
    // The bank starts at 0x20 with a stride of 8, so BUFA, BUFB and BUFC lie at 0x20, 0x28 and
    // 0x30 with gaps between them; the reset and mask arrays are indexed by the same member
    // number.
    static constexpr RegisterDef kMap[] = {
        single(CTRL, "CTRL", 0x00, Access::ReadWrite, 0x5, 0x0f),
        single(STATUS, "STATUS", 0x04, Access::ReadOnly, 0x80),
        single(PEND, "PEND", 0x08, Access::WriteOneToClear, 0xf, 0xf),
        single(DATA, "DATA", 0x0c, Access::ReadClears, 0x33),
        single(CMD, "CMD", 0x10, Access::WriteOnly),
        bank(BUF, kBuffers, 0x20, 8, Access::ReadWrite).per_member(kBufferResets, kBufferWritable),
        single(BYTE, "BYTE", 0x14, Access::ReadWrite, 0, 0xff).bytes(),
        single(CLOCK, "CLOCK", 0x18, Access::ReadWrite, 0x7).kept_through_reset(),
    };
    static_assert(ids_in_order(kMap));

    // Refused writes do not get this far, so commands counts accepted writes to CMD, a register
    // that cannot be read back to check.
    void write_register(unsigned id, unsigned n, uint32_t value) override
    {
        if (id == CMD)
            ++commands;
        store(id, n, value);
    }
};

class RegistersTest : public ::testing::Test {
protected:
    RegistersTest() : block([this](const std::string& m) { errors.push_back(m); }) {}
    // Declared before block because members are built in order and destroyed in reverse: the
    // callback's vector then exists for the whole life of the device.
    std::vector<std::string> errors;
    Block block;
};

TEST_F(RegistersTest, EachAccessRuleReadsAndStoresAsDeclared)
{
    struct Case {
        const char* name;
        uint32_t offset, written, then_read;
    };
    // From the reset values and masks: 0xff & 0x0f is 0x0f, 0xf with the ones of 0x5 cleared is
    // 0xa, and 0x1234 cut to a byte is 0x34.
    const Case kCases[] = {
        {"read-write keeps its writable bits", 0x00, 0xff, 0x0f},
        {"write-1-to-clear clears the ones", 0x08, 0x5, 0xa},
        {"bank member with its own mask", 0x28, 0xffffffff, 0xfff},
        {"byte-wide register", 0x14, 0x1234, 0x34},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        block.write(c.offset, c.written, 4);
        EXPECT_EQ(block.read(c.offset, 4), c.then_read);
    }
    EXPECT_EQ(block.read(0x0c, 4), 0x33u); // read-clears: once
    EXPECT_EQ(block.read(0x0c, 4), 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistersTest, RefusedAccessesAreGuestErrorsThatChangeNothing)
{
    block.write(0x04, 0, 4);            // read-only
    block.write(0x0c, 0, 4);            // read-clears is read-only too
    EXPECT_EQ(block.read(0x10, 4), 0u); // write-only
    block.write(0x1c, 0, 4);            // no register there
    block.read(0x00, 1);                // a byte access to a word register
    block.write(0x14, 0x12, 1);         // but the byte register takes it
    // Five messages for six accesses, in the order made: the last one, the byte write at 0x14, is
    // accepted.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "block: write to read-only STATUS0",
                          "block: write to read-only DATA0",
                          "block: read of write-only CMD0",
                          "block: write to unknown offset 0x0000001c",
                          "block: 1-byte access at offset 0x00000000 (its registers are 32-bit "
                          "words)",
                      }));
    EXPECT_EQ(block.read(0x04, 4), 0x80u);
    EXPECT_EQ(block.read(0x14, 4), 0x12u);
    EXPECT_EQ(block.commands, 0);
    block.write(0x10, 1, 4);
    EXPECT_EQ(block.commands, 1);
}

TEST_F(RegistersTest, PeekChangesNothingAndNamesFollowTheMap)
{
    EXPECT_EQ(block.peek(0x0c), 0x33u);
    EXPECT_EQ(block.peek(0x0c), 0x33u);
    EXPECT_EQ(block.read(0x0c, 4), 0x33u);
    EXPECT_EQ(block.peek(0x0c), 0u);
    EXPECT_EQ(block.peek(0x10), 0u); // write-only
    EXPECT_EQ(block.peek(0x1c), 0u); // nothing
    EXPECT_EQ(block.peek(0x30), 3u); // BUFC's reset value
    EXPECT_TRUE(errors.empty());

    EXPECT_EQ(block.register_name(0x00), "CTRL0");
    // 0x2a lies inside the word at 0x28, and an address within a word answers to its register's
    // name.
    EXPECT_EQ(block.register_name(0x2a), "BUFB0");
    EXPECT_EQ(block.register_name(0x24), "");
    uint32_t offset = 0;
    ASSERT_TRUE(block.find_register("BUFC0", offset));
    EXPECT_EQ(offset, 0x30u);
    // Names carry the "0" given to the constructor, so the bare name from the map is not found.
    EXPECT_FALSE(block.find_register("BUFC", offset));
}

TEST_F(RegistersTest, ResetRestoresAllButBatteryBackedRegisters)
{
    block.write(0x00, 0, 4);
    block.write(0x20, 0x99, 4);
    block.write(0x18, 0x42, 4);
    block.reset();
    EXPECT_EQ(block.read(0x00, 4), 0x5u);
    EXPECT_EQ(block.read(0x20, 4), 1u);
    EXPECT_EQ(block.read(0x18, 4), 0x42u);
    // Seven single registers and the three members of the bank.
    EXPECT_EQ(block.values().size(), 10u); // every member of every register, once
}

} // namespace
} // namespace sim
