// The seam itself: a register access reaches the installed bus at the register's address.
#include <gtest/gtest.h>

#include "fake_bus.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

TEST(MmioSeam, RegisterAccessesReachTheBusAtTheirAddress)
{
    FakeBus bus;
    bus.script(UFSTAT0.address(), {0x3u});
    INTMSK = 0x7ffffffu;
    INTMSK &= ~BIT_GLOBAL;
    const uint32_t fifo = UFSTAT0;
    SEGS = 0x75;
    TCNTB4 = TCNTO4; // copies the value, never the address
    EXPECT_EQ(fifo, 0x3u);
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{INTMSK.address(), 0x7ffffffu},
                                                {INTMSK.address(), 0x3ffffffu},
                                                {SEGS.address(), 0x75u},
                                                {TCNTB4.address(), 0u}}));
    EXPECT_EQ(bus.log()[4].size, 1u);
}
