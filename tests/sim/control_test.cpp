// The control language's parts that need no running board: the command parser with its
// line-numbered errors, the screen-text reader against the firmware's own font, and the PNG
// writer.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "control/command.h"
#include "control/command_table.h"
#include "control/scenario.h"
#include "control/screen_text.h"
#include "image/png_writer.h"
#include "shared/png_read.h"

// Checks the parser, the screen reader and the PNG writer by round trips, with no board behind
// them. Tables of lines go through parse_command() and back through to_string(), or must fail with
// a given message, and whole scripts and scenarios are read from string streams. The screen tests
// paint text into an LcdFrame with draw() and read it back through ScreenText, whose font table is
// a copy of the same glyphs. A slow pixel-by-pixel search gives the expected places for find() and
// find_since(). Pictures are written to temporary files and read again.
extern const uint8_t font[256 * 16]; // the firmware's font table

namespace sim {
namespace {

// ---------------------------------------------------------------- commands

struct GoodLine {
    // The line as a user types it. C++ escapes are resolved first, so \\n here reaches the parser
    // as a backslash and an n.
    const char* line;
    const char* canonical; // to_string of the parsed command
};
// The right column is the full form: times left out are filled in (key 7 becomes key 7 100,
// wait-console gets 10000), numbers take one notation (key c becomes 12, 255 becomes 0xff), and
// blanks and comments around the command go. A touch without a time gets none added. A # inside
// quotes belongs to the text, as the second type row shows.
constexpr GoodLine kGoodLines[] = {
    {"touch 10 20", "touch 10 20"},
    {"  touch 319 239 250   # a corner", "touch 319 239 250"},
    {"release", "release"},
    {"key 7", "key 7 100"},
    {"key 15 40", "key 15 40"},
    {"key c", "key 12 100"},
    {"button left", "button left 100"},
    {"button right 1500", "button right 1500"},
    {"type \"12\\n\"", "type \"12\\n\" "},
    {"type \"A\\xf1o \\\"x\\\" \\\\ \\t#\"", "type \"A\\xf1o \\\"x\\\" \\\\ \\t#\""},
    {"wait 1000", "wait 1000"},
    {"wait-console \"  - Dia: \"", "wait-console \"  - Dia: \" 10000"},
    {"wait-console \"TOTAL\" 500", "wait-console \"TOTAL\" 500"},
    {"wait-screen \"COLOQUE EL PRODUCTO\" 3000", "wait-screen \"COLOQUE EL PRODUCTO\" 3000"},
    {"wait-pixel 0 239 15", "wait-pixel 0 239 15 10000"},
    {"screenshot out.png", "screenshot out.png"},
    {"screenshot \"with space.png\"", "screenshot \"with space.png\""},
    {"leds", "leds"},
    {"stats", "stats"},
    {"segments", "segments"},
    {"mark", "mark"},
    {"expect-screen \"TOTAL:\"", "expect-screen \"TOTAL:\""},
    {"expect-screen \"TOTAL:\" 40 60", "expect-screen \"TOTAL:\" 40 60"},
    {"expect-console \"GRACIAS\"", "expect-console \"GRACIAS\""},
    {"expect-console \"Dia: \" last-line", "expect-console \"Dia: \" last-line"},
    {"expect-no-console \"KEYPAD FAILURE\"", "expect-no-console \"KEYPAD FAILURE\""},
    {"expect-led right on", "expect-led right on"},
    {"expect-led left off", "expect-led left off"},
    {"expect-segments 0x75", "expect-segments 0x75"},
    {"expect-segments 255", "expect-segments 0xff"},
    {"expect-pixel 0 239 15", "expect-pixel 0 239 15"},
    {"screen", "screen"},
    {"state", "state"},
    {"regs", "regs"},
    {"peek 0x0c100000", "peek 0x0c100000"},
    {"peek clienteCorriente", "peek clienteCorriente"},
    {"pause", "pause"},
    {"resume", "resume"},
    {"step 25", "step 25"},
    {"reset", "reset"},
    {"quit", "quit"},
};

TEST(ControlCommand, ParsesEveryCommandOfTheLanguage)
{
    for (const GoodLine& c : kGoodLines) {
        const auto command = parse_command(c.line);
        // Fatal, unlike the EXPECT below, because the command is dereferenced next.
        ASSERT_TRUE(command) << c.line;
        std::string canonical = c.canonical;
        // One type row has a blank after its closing quote in the canonical column, which
        // to_string() does not write, so a single trailing blank is dropped before comparing.
        // back() needs a non-empty string, so a row must not have an empty canonical form.
        if (canonical.back() == ' ')
            canonical.pop_back();
        EXPECT_EQ(to_string(*command), canonical) << c.line;
    }
}

// Each row's example, as written, reads as its command and writes back as itself, also at a
// time; --help shows the row.
TEST(ControlCommand, EveryRowsExampleReadsAndWritesBackAsItself)
{
    // The newline put in front lets the first line of the help match the search below, which looks
    // for a line start.
    const std::string help = "\n" + command_help();
    for (const CommandSyntax& row : kCommandSyntax) {
        // The same example is tried bare and behind an at time. The time 12.5 also shows that a
        // fraction survives the round trip, though the wait command refuses one.
        for (const std::string& line : {std::string(row.example), "at 12.5 " + std::string(row.example)}) {
            const auto command = parse_command(line);
            ASSERT_TRUE(command) << line;
            EXPECT_EQ(command->op, row.op) << line;
            EXPECT_EQ(to_string(*command), line);
        }
        // A row with arguments must have a blank after its name, so a search for the wait row is
        // not satisfied by the wait-console row.
        EXPECT_NE(help.find("\n  " + std::string(row.name) + (*row.args ? " " : "")), std::string::npos)
            << row.name;
    }
}

TEST(ControlCommand, ResolvesEscapesToBytes)
{
    const auto command = parse_command("type \"A\\xf1o\\n\"");
    ASSERT_TRUE(command);
    // The parser got the four characters \xf1 and must yield the single byte 0xf1. In the expected
    // literal the hex escape ends at the o, because o is no hex digit; a letter from a to f there
    // would be swallowed into the escape.
    EXPECT_EQ(command->text, "A\xf1o\n");
    const auto touch = parse_command("touch 5 6");
    ASSERT_TRUE(touch);
    EXPECT_FALSE(touch->ms) << "a touch without a time stays down";
}

// Such lines give an empty result and not a ScriptError, so a caller can skip them. The lone \r is
// what a blank line of a file with CRLF ends looks like after splitting at the newline.
TEST(ControlCommand, BlankAndCommentLinesAreNoCommand)
{
    for (const char* line : {"", "   ", "# comment", "\t# wait 10", "\r"})
        EXPECT_FALSE(parse_command(line)) << line;
}

struct BadLine {
    const char* line;
    // A part of the error text, not all of it: the test searches for it within what().
    const char* message;
};
// Limits are tried with the first value past them: 320 and 240 for a pixel, 16 for a key or a
// level, 256 for a byte, 10000001 for a step count. A wrong number of arguments gives the usage
// line, while a wrong value names the argument and quotes what was given.
constexpr BadLine kBadLines[] = {
    {"tuch 1 2", "unknown command 'tuch'"},
    {"touch 1", "usage: touch X Y [MS]"},
    {"touch 320 0", "X must be at most 319, not 320"},
    {"touch 0 240", "Y must be at most 239, not 240"},
    {"touch -1 0", "X must be a number, not '-1'"},
    {"touch 1 2 3 4", "usage: touch X Y [MS]"},
    {"release now", "usage: release"},
    {"key 16", "the key must be at most 15, not 16"},
    {"key g", "the key must be a number, not 'g'"},
    {"button middle", "the button is left or right, not 'middle'"},
    {"type hello", "the text must be in double quotes"},
    {"type \"open", "unterminated string"},
    {"type \"a\"b", "a blank must follow a string"},
    {"type \"\\q\"", "unknown escape \\q"},
    {"type \"\\x4\"", "\\x needs two hex digits"},
    {"wait", "usage: wait MS"},
    {"wait 1.5", "the time must be a number, not '1.5'"},
    {"wait 99999999999", "the time must be a number"},
    {"wait-console \"\"", "the text to wait for is empty"},
    {"wait-screen TOTAL", "the text must be in double quotes"},
    {"wait-pixel 1 2 16", "the level must be at most 15, not 16"},
    {"screenshot", "usage: screenshot FILE"},
    {"\"touch\" 1 2", "unknown command 'touch'"},
    {"expect-screen \"A\" 40", "usage: expect-screen \"TEXT\" [X Y]"},
    {"expect-screen \"\"", "the text to look for is empty"},
    {"expect-console \"A\" first-line", "after the text only last-line may follow"},
    {"expect-led middle on", "the LED is left or right, not 'middle'"},
    {"expect-led left lit", "the state is off or on, not 'lit'"},
    {"expect-segments 0x100", "the value must be a byte, not '0x100'"},
    {"expect-segments 256", "the value must be at most 255, not 256"},
    {"expect-pixel 1 2", "usage: expect-pixel X Y LEVEL"},
    {"step", "usage: step N"},
    {"step many", "the instruction count must be a number, not 'many'"},
    {"step 10000001", "the instruction count must be at most 10000000"},
    {"peek", "usage: peek ADDR|NAME"},
    {"peek \"x\"", "peek wants an address or a name, not 'x'"},
    {"regs now", "usage: regs"},
    // What is refused is quoted by its start only, its bytes that do not print escaped.
    {"\x01\x7f", "unknown command '\\x01\\x7f'"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "unknown command 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'..."},
};

TEST(ControlCommand, RejectsMalformedLinesWithTheReason)
{
    for (const BadLine& c : kBadLines) {
        try {
            parse_command(c.line);
            // Reached only when parse_command() did not throw. ADD_FAILURE does not end the test,
            // so the remaining rows are still tried.
            ADD_FAILURE() << c.line << " was accepted";
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.line << " gave: " << e.what();
        }
    }
}

TEST(ControlScript, NumbersCommandsByLineAndNamesTheBadLine)
{
    std::istringstream good("# start-up\nwait-console \"Dia\"\n\ntype \"5\\n\"\nquit\n");
    const auto script = parse_script(good, "start.script");
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0].line, 2);
    EXPECT_EQ(script[1].line, 4);
    EXPECT_EQ(script[2].line, 5);

    // An at line earlier than one before it would run at once, not at its time.
    std::istringstream bad("wait 10\ntouch 1 2\nkey 99\nat 500 key 1\nat 500 key 2\nquit\n"
                           "bogus\nat 300 release\n");
    try {
        parse_script(bad, "bad.script");
        ADD_FAILURE() << "a bad script was accepted";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "bad.script:3: the key must be at most 15, not 99\n"
                               "bad.script:7: unknown command 'bogus'\n"
                               "bad.script:8: at 300 comes after at 500 of line 5: at lines run "
                               "in the order of their times")
            << "every bad line, one a line";
    }
}

// ---------------------------------------------------------------- scenario files

TEST(ControlScenario, ReadsTheSetupAndEveryNamedCase)
{
    std::istringstream in("# the start\nsetup\n  wait 10\nend\n\ncase \"first\"\n  key 3\n"
                          "  expect-led left on\nend\ncase \"second\"\nend\n");
    const Scenario s = parse_scenario(in, "two.scn");
    ASSERT_EQ(s.setup.size(), 1u);
    EXPECT_EQ(s.setup[0].line, 3);
    ASSERT_EQ(s.cases.size(), 2u);
    EXPECT_EQ(s.cases[0].name, "first");
    EXPECT_EQ(s.cases[0].line, 6);
    ASSERT_EQ(s.cases[0].commands.size(), 2u);
    EXPECT_EQ(to_string(s.cases[0].commands[1]), "expect-led left on");
    EXPECT_EQ(s.cases[1].name, "second");
    // A block with nothing in it is still a case; it is neither dropped nor an error.
    EXPECT_TRUE(s.cases[1].commands.empty());
}

TEST(ControlScenario, ReportsEveryBadLineOfTheFile)
{
    std::istringstream in("wait 5\ncase \"a\"\n  key 99\n  case \"b\"\nend\n"
                          "case \"a\"\nend\nend\nsetup\nend\ncase noname\ncase \"open\"\n");
    // Lines 1-12; line 11 opens a block that is never ended.
    try {
        parse_scenario(in, "bad.scn");
        ADD_FAILURE() << "a bad scenario was accepted";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "bad.scn:1: a command outside setup and case blocks\n"
                               "bad.scn:3: the key must be at most 15, not 99\n"
                               "bad.scn:4: case inside a block: end the block first\n"
                               "bad.scn:6: a second case named \"a\"\n"
                               "bad.scn:8: end without a block\n"
                               "bad.scn:9: setup must come before the first case\n"
                               "bad.scn:11: usage: case \"NAME\"\n"
                               "bad.scn:12: case inside a block: end the block first\n"
                               "bad.scn:11: case block without its end");
    }
    std::istringstream empty("# nothing\n");
    EXPECT_THROW(parse_scenario(empty, "empty.scn"), ScriptError) << "a file without cases";
}

// ---------------------------------------------------------------- screen text

FontTable firmware_font()
{
    FontTable table;
    std::copy(std::begin(font), std::end(font), table.begin());
    return table;
}

// Text drawn as the firmware's LCD driver draws it: opaque cells, ink in one level.
void draw(LcdFrame& frame, int x, int y, std::string_view text, uint8_t level,
          TextSize size = TextSize::Normal)
{
    const int k = static_cast<int>(size);
    for (const char ch : text) {
        // The cast keeps codes above 127 from becoming a negative index where char is signed: 0xf1
        // must select byte 241 * 16 = 3856.
        const uint8_t* glyph = font + static_cast<uint8_t>(ch) * 16;
        for (int line = 0; line < 16; ++line)
            for (int col = 0; col < 8; ++col)
                for (int dy = 0; dy < k; ++dy)
                    for (int dx = 0; dx < k; ++dx)
                        frame[(y + k * line + dy) * LCD_WIDTH + x + k * col + dx] =
                            (glyph[line] & (0x80 >> col)) ? level : 0;
        x += 8 * k;
    }
}

// A picture-like background: every level, changing from pixel to pixel.
LcdFrame busy_picture()
{
    LcdFrame frame;
    for (int i = 0; i < LCD_WIDTH * LCD_HEIGHT; ++i)
        frame[i] = static_cast<uint8_t>((i * 7 + i / LCD_WIDTH) % 16);
    return frame;
}

// Each test gets a fresh fixture, so drawing in one test cannot show in another. The frame starts
// all 0, which is white and reads as spaces. A test draws first and then makes its reader from the
// finished frame.
class ScreenTextTest : public ::testing::Test {
protected:
    FontTable table = firmware_font();
    LcdFrame frame{};
};

TEST_F(ScreenTextTest, ReadsNormalAndDoubleTextAtItsCells)
{
    // Double cells are 16 pixels wide, so these 19 characters take 304 pixels and end at x = 313,
    // just inside the screen.
    draw(frame, 9, 90, "COLOQUE EL PRODUCTO", 15, TextSize::Double);
    draw(frame, 80, 185, "Peso:", 15);
    draw(frame, 170, 160, "12", 15);
    const ScreenText screen(table, frame);

    EXPECT_EQ(screen.text_at(9, 90, 19, TextSize::Double), "COLOQUE EL PRODUCTO");
    EXPECT_EQ(screen.text_at(80, 185, 5, TextSize::Normal), "Peso:");
    EXPECT_EQ(screen.char_at(178, 160, TextSize::Normal), '2');
    EXPECT_EQ(screen.char_at(0, 0, TextSize::Normal), ' ') << "a white cell reads as a space";
    EXPECT_FALSE(screen.char_at(10, 90, TextSize::Double)) << "one pixel off is no glyph";
    EXPECT_FALSE(screen.char_at(9, 90, TextSize::Normal)) << "a double cell is no normal glyph";
    // "COLOQUE " is 8 characters of 16 pixels each, so EL starts at 9 + 128 = 137.
    EXPECT_TRUE(screen.shows("EL", 9 + 8 * 16, 90, TextSize::Double));
    EXPECT_FALSE(screen.shows("EL", 9 + 8 * 16, 90, TextSize::Normal));
}

TEST_F(ScreenTextTest, FindsTextOnlyWhereItStands)
{
    draw(frame, 40, 60, "TOTAL:", 15, TextSize::Double);
    draw(frame, 20, 170, "GRACIAS POR SU COMPRA", 15);
    draw(frame, 5, 196, "Continuar", 15);
    const ScreenText screen(table, frame);

    EXPECT_EQ(screen.find("TOTAL:"), (std::vector<TextPlace>{{40, 60, TextSize::Double}}));
    // The match begins inside a longer text: 8 characters of 8 pixels precede it, giving x = 84.
    // Places are pixel positions, not bound to a grid of cells.
    EXPECT_EQ(screen.find("POR SU"), (std::vector<TextPlace>{{20 + 8 * 8, 170, TextSize::Normal}}));
    // Case matters: the capital A's of the other two texts are not reported, only the a at index 7
    // of Continuar, at x = 61.
    EXPECT_EQ(screen.find("a"), (std::vector<TextPlace>{{5 + 8 * 7, 196, TextSize::Normal}}));
    EXPECT_TRUE(screen.find("PRECIO:").empty());
    EXPECT_TRUE(screen.find("Continuarx").empty());
}

TEST_F(ScreenTextTest, ReadsOpaqueTextOverAPictureButNotThePicture)
{
    frame = busy_picture();
    draw(frame, 180, 6, "05/03/07", 15);
    const ScreenText screen(table, frame);
    EXPECT_EQ(screen.find("05/03/07"), (std::vector<TextPlace>{{180, 6, TextSize::Normal}}));
    const auto runs = screen.runs();
    // One run means that no cell of the picture was taken for text, at any offset or in either
    // size.
    ASSERT_EQ(runs.size(), 1u) << screen.describe();
    EXPECT_EQ(runs[0].text, "05/03/07");
}

TEST_F(ScreenTextTest, CellsWithMixedInkOrInvisibleInkAreNoText)
{
    draw(frame, 0, 0, "A", 15);
    // Row 5, column 3 lies inside the A's cell. The shape is unchanged, and only the second grey
    // keeps the cell from reading.
    frame[5 * LCD_WIDTH + 3] = 10;        // one ink pixel in another grey
    draw(frame, 100, 100, "Cancelar", 0); // drawn in white: blanked, as a blinking label
    const ScreenText screen(table, frame);
    EXPECT_FALSE(screen.char_at(0, 0, TextSize::Normal));
    // Text drawn at level 0 leaves blank cells, which read as spaces. runs() does not list blanks
    // alone, so it stays empty as well.
    EXPECT_TRUE(screen.find("Cancelar").empty());
    EXPECT_TRUE(screen.runs().empty());
}

TEST_F(ScreenTextTest, TextInAnyOneGreyReads)
{
    draw(frame, 16, 32, "Kg", 5);
    EXPECT_EQ(ScreenText(table, frame).text_at(16, 32, 2, TextSize::Normal), "Kg");
}

TEST_F(ScreenTextTest, NWithTildeReadsAsTheLowerCaseCode)
{
    draw(frame, 0, 50, "A\xd1o", 15);
    const ScreenText screen(table, frame);
    // The codes 0xd1 and 0xf1 have the same picture in the font, so the reader cannot tell them
    // apart and has to settle on one. shows() accepts either.
    EXPECT_EQ(screen.text_at(0, 50, 3, TextSize::Normal), "A\xf1o");
    EXPECT_TRUE(screen.shows("A\xd1o", 0, 50, TextSize::Normal)) << "both codes have the glyph";
}

// Runs are ordered by their top row, then from left to right. The label is 20 characters wide with
// its closing blank, so it ends at 9 + 160 = 169, and the 7 at x = 170 is off its cell grid: it
// becomes a run of its own, and the blank at the label's end is dropped.
TEST_F(ScreenTextTest, RunsListEveryTextTopToBottomWithSingleSpacesKept)
{
    draw(frame, 9, 160, "NUMERO DEL CLIENTE: ", 15);
    draw(frame, 170, 160, "7", 15);
    draw(frame, 140, 90, "3", 15, TextSize::Double);
    draw(frame, 160, 90, ".", 15, TextSize::Double);
    draw(frame, 220, 100, "euros", 15);
    const auto runs = ScreenText(table, frame).runs();
    ASSERT_EQ(runs.size(), 4u) << ScreenText(table, frame).describe();
    // The 3's cell ends at x = 156 and the point starts at 160. A gap of 4 pixels between double
    // figures does not split the run.
    EXPECT_EQ(runs[0].text, "3.");
    EXPECT_EQ(runs[0].at, (TextPlace{140, 90, TextSize::Double}));
    EXPECT_EQ(runs[1].text, "euros");
    EXPECT_EQ(runs[2].text, "NUMERO DEL CLIENTE:");
    EXPECT_EQ(runs[3].text, "7");
    EXPECT_EQ(runs[3].at, (TextPlace{170, 160, TextSize::Normal}));
}

// The price screen: the amount's double-size figures stand 20 pixels apart, the first one's
// cell over the blank bottom rows of PRECIO:'s.
TEST_F(ScreenTextTest, AnAmountInDoubleFiguresReadsAsOneText)
{
    draw(frame, 40, 60, "PRECIO:", 15, TextSize::Double);
    // The figures land at x = 140, 160, 180 and 200, leaving 4 blank pixels after each 16-pixel
    // cell.
    for (int i = 0; i < 4; ++i)
        draw(frame, 140 + 20 * i, 90, std::string_view("4.54").substr(i, 1), 15, TextSize::Double);
    draw(frame, 220, 100, "euros", 15);
    const ScreenText screen(table, frame);
    const auto runs = screen.runs();
    ASSERT_EQ(runs.size(), 3u) << screen.describe();
    EXPECT_EQ(runs[0].text, "PRECIO:");
    EXPECT_EQ(runs[1].text, "4.54");
    EXPECT_EQ(runs[1].at, (TextPlace{140, 90, TextSize::Double}));
    EXPECT_EQ(screen.find("4.54"), (std::vector<TextPlace>{{140, 90, TextSize::Double}}));
    // A search may start at a later figure and still has to step over the gaps: the 5 stands at
    // 180 and the last 4 at 200.
    EXPECT_EQ(screen.find("54"), (std::vector<TextPlace>{{180, 90, TextSize::Double}}));
    const auto box = screen.box_of(".5");
    ASSERT_TRUE(box);
    // The box includes the gap between the figures: from x = 160 to the end of the 5's cell at 180
    // + 16 = 196 makes 36 pixels, where two touching cells would make 32.
    EXPECT_EQ((std::array{box->x, box->y, box->width, box->height}), (std::array{160, 90, 36, 32}));
    const auto label = screen.box_of("euros");
    ASSERT_TRUE(label);
    EXPECT_EQ((std::array{label->x, label->y, label->width, label->height}),
              (std::array{220, 100, 40, 16}));
    EXPECT_FALSE(screen.box_of("4.55"));
}

TEST_F(ScreenTextTest, CellsPastTheEdgeAreNoText)
{
    // This cell fits exactly, 312 + 8 = 320 and 224 + 16 = 240, so one pixel further right or down
    // puts it over the edge.
    draw(frame, 312, 224, "X", 15);
    const ScreenText screen(table, frame);
    EXPECT_EQ(screen.char_at(312, 224, TextSize::Normal), 'X');
    EXPECT_FALSE(screen.char_at(313, 224, TextSize::Normal));
    EXPECT_FALSE(screen.char_at(312, 225, TextSize::Normal));
    EXPECT_FALSE(screen.char_at(-1, 0, TextSize::Normal));
    // The first X does stand there, but the second cell would start at x = 320, so the text as a
    // whole is refused.
    EXPECT_FALSE(screen.shows("XX", 312, 224, TextSize::Normal));
}

// Whether text stands at (x, y), read pixel by pixel: every screen pixel of each cell is inked
// exactly where its glyph's font pixel is, and the inked ones share one level.
bool stands_by_pixels(const LcdFrame& frame, std::string_view text, int x, int y, TextSize size)
{
    const int k = static_cast<int>(size);
    // Checked first because the loops below index the frame without a bound of their own.
    if (x < 0 || y < 0 || x + static_cast<int>(text.size()) * 8 * k > LCD_WIDTH ||
        y + 16 * k > LCD_HEIGHT)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = font + static_cast<uint8_t>(text[i]) * 16;
        // 0 stands for no ink seen yet in this cell. It starts anew for each character, so
        // neighbouring letters may differ in grey while the ink within one letter may not.
        uint8_t level = 0;
        for (int row = 0; row < 16 * k; ++row) {
            for (int col = 0; col < 8 * k; ++col) {
                const uint8_t p = frame[(y + row) * LCD_WIDTH + x + 8 * k * int(i) + col];
                // Dividing by k maps a screen pixel to its font pixel: at double size, row 31 and
                // column 15 give font row 15 and bit 0x01. Ink where the glyph has none fails as
                // well as ink that is lacking, so a space needs a wholly blank cell.
                if ((p != 0) != bool(glyph[row / k] & (0x80 >> (col / k))))
                    return false;
                if (p != 0 && level != 0 && p != level)
                    return false;
                if (p != 0)
                    level = p;
            }
        }
    }
    return true;
}

// Every place where text stands, in find()'s order: double size first, top to bottom, left
// to right.
std::vector<TextPlace> every_place(const LcdFrame& frame, std::string_view text)
{
    std::vector<TextPlace> out;
    for (TextSize size : {TextSize::Double, TextSize::Normal})
        for (int y = 0; y < LCD_HEIGHT; ++y)
            for (int x = 0; x < LCD_WIDTH; ++x)
                if (stands_by_pixels(frame, text, x, y, size))
                    out.push_back({x, y, size});
    return out;
}

struct Drawn {
    int x, y;
    const char* text;
    uint8_t level;
    TextSize size;
};
struct FindCase {
    const char* what;
    bool busy; // drawn over a picture
    // Painted in this order, so a later entry wipes whatever lies under its cells.
    std::vector<Drawn> drawn;
    // Texts to search for. They need not stand on the screen: ABX does not, and then both searches
    // must come back empty.
    std::vector<const char*> wanted;
};
// Repeated letters give overlapping places: in MMMM drawn at x = 60, the text MM stands at 60, 68
// and 76. Leading spaces and spaces alone are drawn over the busy picture, because on a white
// screen they would match nearly everywhere. The double Q ends exactly at the corner, 304 + 16 =
// 320 and 208 + 32 = 240.
const FindCase kFindCases[] = {
    {"at the edges",
     false,
     {{0, 0, "AB", 15, TextSize::Normal},
      {304, 224, "XY", 15, TextSize::Normal},
      {304, 208, "Q", 15, TextSize::Double},
      {0, 208, "W", 9, TextSize::Double}},
     {"AB", "B", "XY", "Y", "Q", "W", "ABX"}},
    {"across the words of a row, overlapping",
     false,
     {{60, 40, "MMMM", 15, TextSize::Normal},
      {63, 80, "----", 15, TextSize::Normal},
      {120, 120, "ll", 15, TextSize::Double}},
     {"M", "MM", "MMM", "-", "--", "l", "ll"}},
    {"led by spaces, and spaces alone",
     true,
     {{10, 100, "A  B", 15, TextSize::Normal}, {150, 30, " 7 ", 15, TextSize::Double}},
     {" B", "  B", "A ", " 7", " 7 ", " ", "  "}},
    {"normal text inside double text and the other way",
     false,
     {{100, 50, "HI.", 15, TextSize::Double}, {100, 100, "HI.", 15, TextSize::Normal}},
     {"HI", "I", ".", "HI."}},
    {"over a picture, in greys, with n with tilde",
     true,
     {{180, 6, "05/03/07", 15, TextSize::Normal},
      {16, 32, "Kg", 5, TextSize::Normal},
      {0, 150, "A\xd1o", 15, TextSize::Double}},
     {"05/03/07", "/0", "Kg", "A\xd1o", "\xf1o", "0"}},
};

// A reader made for the frame, and one reused from frame to frame (it keeps what it worked
// out of the rows that stay the same).
TEST_F(ScreenTextTest, FindsExactlyThePlacesAPixelByPixelSearchFinds)
{
    // Made once, outside the loop, so that it carries its state from one case to the next.
    // Anything it failed to refresh from an earlier frame would show as a difference from the
    // places computed afresh.
    ScreenText reused(table, frame);
    for (const FindCase& c : kFindCases) {
        frame = c.busy ? busy_picture() : LcdFrame{};
        for (const Drawn& d : c.drawn)
            draw(frame, d.x, d.y, d.text, d.level, d.size);
        const ScreenText screen(table, frame);
        // Must come after the frame is drawn, as the reader's searches go by what it last read.
        reused.read(frame);
        for (const char* text : c.wanted) {
            const std::vector<TextPlace> places = every_place(frame, text);
            EXPECT_EQ(screen.find(text), places) << c.what << ": " << text;
            EXPECT_EQ(reused.find(text), places) << c.what << ", reused: " << text;
        }
    }
}

// A wait looks again as the picture is drawn: where its search before found nothing, a search
// of the rows changed since finds something exactly when a whole search does, and only places
// a whole search finds. Each case is drawn a row of pixels at a time, top down and bottom up,
// so that the row changed last is the top or the bottom of a place.
TEST_F(ScreenTextTest, ASearchOfTheRowsChangedSinceFindsWhatAWholeSearchFinds)
{
    for (const FindCase& c : kFindCases) {
        for (const bool top_down : {true, false}) {
            const LcdFrame background = c.busy ? busy_picture() : LcdFrame{};
            LcdFrame drawn = background;
            for (const Drawn& d : c.drawn)
                draw(drawn, d.x, d.y, d.text, d.level, d.size);
            frame = background;
            ScreenText reader(table, frame);
            // Each text has its own mark of how far it has been searched. All start at the
            // reader's count for the bare background, and the first search below covers that
            // state.
            std::vector<uint64_t> searched(c.wanted.size(), reader.changes());
            std::vector<bool> found(c.wanted.size());
            for (size_t i = 0; i < c.wanted.size(); ++i)
                found[i] = !reader.find(c.wanted[i]).empty();
            for (int k = 0; k < LCD_HEIGHT; ++k) {
                const int y = top_down ? k : LCD_HEIGHT - 1 - k;
                const auto row = drawn.begin() + y * LCD_WIDTH;
                // A row that already has its final pixels is skipped, so each read() below brings
                // exactly one changed row.
                if (std::equal(row, row + LCD_WIDTH, frame.begin() + y * LCD_WIDTH))
                    continue;
                std::copy(row, row + LCD_WIDTH, frame.begin() + y * LCD_WIDTH);
                reader.read(frame);
                for (size_t i = 0; i < c.wanted.size(); ++i) {
                    const char* text = c.wanted[i];
                    const std::vector<TextPlace> whole = reader.find(text);
                    const std::vector<TextPlace> since = reader.find_since(text, searched[i]);
                    // The two searches need agree only if the text stood nowhere before. A place
                    // that was there already, in rows that have not changed since, may be missing
                    // from find_since() while find() still lists it.
                    if (!found[i]) {
                        EXPECT_EQ(since.empty(), whole.empty())
                            << c.what << (top_down ? ", top down" : ", bottom up") << ", row "
                            << y << ": " << text;
                        // Also demands that each place reported stands now, so a non-empty answer
                        // cannot rest on a stale or made-up place.
                        for (const TextPlace& p : since)
                            EXPECT_NE(std::find(whole.begin(), whole.end(), p), whole.end())
                                << c.what << ", row " << y << ": " << text;
                    }
                    found[i] = !whole.empty();
                    // Taken after both searches, so the next find_since() for this text covers
                    // only rows that change from here on.
                    searched[i] = reader.changes();
                }
            }
            // Confirms that the row-by-row copy reached the finished picture, so the last searches
            // saw all of it.
            EXPECT_EQ(frame, drawn);
        }
    }
}

// ---------------------------------------------------------------- PNG

std::string temp_path(const char* name)
{
    return ::testing::TempDir() + name;
}

TEST(PngWriter, WritesGreyAndRgbPicturesThatReadBackPixelForPixel)
{
    // 21 pixels in steps of 12 reach 240, so no value wraps around in a byte. With rows of 7
    // bytes, padding left in or a wrong row length would shift the pixels and fail the comparison.
    std::vector<uint8_t> grey(7 * 3);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>(i * 12);
    const std::string grey_path = temp_path("grey.png");
    write_png_gray(grey_path, 7, 3, grey.data());

    const auto back = read_png(grey_path, PNG_FORMAT_GRAY);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 7u);
    EXPECT_EQ(back->height, 3u);
    EXPECT_EQ(back->pixels, grey);

    // One pixel a word, as 0x00RRGGBB: 0x00123456 must come back as the bytes 12, 34, 56. The pure
    // red, green and blue pixels would show swapped channels.
    const std::vector<uint32_t> rgb = {0x00ff0000, 0x0000ff00, 0x000000ff, 0x00123456};
    const std::string rgb_path = temp_path("rgb.png");
    write_png_rgb(rgb_path, 2, 2, rgb.data());
    const auto colour = read_png(rgb_path, PNG_FORMAT_RGB);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->pixels,
              (std::vector<uint8_t>{0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0x12, 0x34, 0x56}));
}

TEST(PngWriter, AFileThatCannotBeWrittenIsAnErrorNamingIt)
{
    const uint8_t pixel = 0;
    try {
        write_png_gray("/nonexistent-dir/shot.png", 1, 1, &pixel);
        ADD_FAILURE() << "no error";
    } catch (const PngError& e) {
        // The colon and blank after the path show that a reason follows the file name.
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/shot.png: "), std::string::npos);
    }
    // The temporary directory can be written to, so here it is the picture of 0 by 0 that is
    // refused and not the path.
    EXPECT_THROW(write_png_gray(temp_path("empty.png"), 0, 0, &pixel), PngError);
}

} // namespace
} // namespace sim
