// An output with several listeners: the board's serial line, seven segments, host inputs and
// UART frames are told through one.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/listeners.h"

namespace sim {
namespace {

TEST(Listeners, EachListenerHearsInTheOrderAddedUntilItsSubscriptionGoes)
{
    Listeners<char> out;
    std::string heard;
    Subscription a = out.add([&](char c) { heard += 'a'; heard += c; });
    {
        const Subscription b = out.add([&](char c) { heard += 'b'; heard += c; });
        out('1');
    }
    out('2');
    a.reset();
    out('3');
    EXPECT_EQ(heard, "a1b1a2");
    EXPECT_TRUE(out.empty());
}

// A listener that drops another while the output is told: the one dropped is not told again,
// also not of what is being told; one added meanwhile hears from the next.
TEST(Listeners, ListenersThatComeAndGoWhileTheOutputIsToldAreHeardOrNotAsTheyStand)
{
    Listeners<char> out;
    std::string heard;
    Subscription second, third;
    const Subscription first = out.add([&](char c) {
        heard += 'f';
        heard += c;
        if (c == '1') {
            second.reset();
            third = out.add([&](char d) { heard += 't'; heard += d; });
        }
    });
    second = out.add([&](char c) { heard += 's'; heard += c; });
    out('1');
    out('2');
    EXPECT_EQ(heard, "f1f2t2");
}

TEST(Listeners, ASubscriptionMayOutliveItsOutput)
{
    int heard = 0;
    Subscription kept;
    {
        auto out = std::make_unique<Listeners<>>();
        kept = out->add([&] { ++heard; });
        (*out)();
    }
    kept.reset();
    EXPECT_EQ(heard, 1);
}

} // namespace
} // namespace sim
