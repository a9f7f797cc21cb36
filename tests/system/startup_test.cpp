// Start-up as the operator meets it: the banner, the touch-screen calibration with its
// prompt and three marks, the date and time typed on the console, and the clock.

#include "terminal.h"

namespace systest {
namespace {

const std::string BANNER = "\n\n\t**********************************************\n"
                           "\t****************PR\xc1"
                           "CTICAS LUMO****************\n"
                           "\t**********************************************\n"
                           "\t********************AUTORES*******************\n"
                           "\t**********TERMINAL DE PESAJE Y COBRO**********\n"
                           "\t******************VERSION 1.0*****************\n"
                           "\t**********************************************\n\n";

using StartUp = Terminal;

TEST_F(StartUp, TheBannerIsTheFirstOutput)
{
    ASSERT_TRUE(console("VERSION 1.0"));
    ASSERT_TRUE(until([&] { return ctl->console().size() >= BANNER.size(); }, 1000, "the banner"));
    EXPECT_EQ(ctl->console().substr(0, BANNER.size()), BANNER);
}

} // namespace
} // namespace systest
