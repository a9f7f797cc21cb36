// The seam itself: a register access reaches the installed bus at the register's address.
#include <gtest/gtest.h>

#include "fake_bus.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

TEST(MmioSeam, RegisterAccessesReachTheBusAtTheirAddress)
{
    FakeBus bus;
    bus.script(0x01d00018u, {0x3u});
    INTMSK = 0x7ffffffu;
    INTMSK &= ~BIT_GLOBAL;
    const uint32_t fifo = UFSTAT0;
    SEGS = 0x75;
    TCNTB4 = TCNTO4; // copies the value, never the address
    EXPECT_EQ(fifo, 0x3u);
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{0x01e0000cu, 0x7ffffffu},
                                                {0x01e0000cu, 0x3ffffffu},
                                                {0x02140000u, 0x75u},
                                                {0x01d5003cu, 0u}}));
    EXPECT_EQ(bus.log()[4].size, 1u);
}
