// Output files: what a write through each kind of path leaves behind, and that every failure
// names the path and the reason. Everything is made in a folder of the test's own; /dev/full
// is only written to (a device is never replaced, which is the point).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "output/output_file.h"

namespace sim {
namespace {

// Each test works in a fresh folder, writes through an OutputFile or the one-call write_output,
// and then judges the result by what is on disk: contents, mode, link or FIFO type, and the names
// left. For a regular file, text given to write reaches the path at a successful commit, and an
// object destroyed without one leaves the path alone. Problems come back as text, empty for
// success, from write_output and output_problem. The OutputFile constructor throws OutputError for
// the paths that output_problem refuses.
std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a missing output shows as a
    // mismatch in the comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& text)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::TempDir() + "outputs.XXXXXX";
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The names in the folder: a temporary file left behind shows here.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            found.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare with a literal list.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string dir;
};

TEST_F(Outputs, ARegularFileIsReplacedWholeAtCommitKeepingItsMode)
{
    const std::string path = dir + "/state";
    write_file(path, "old");
    // 0640 is neither the 0600 that mkstemp gives nor the usual 0644 of a new file, so a mode not
    // carried over shows at the stat below.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        OutputFile out(path);
        out.write("new contents");
        EXPECT_EQ(read_file(path), "old") << "replaced before it was whole";
        ASSERT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(read_file(path), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"state"});
}

TEST_F(Outputs, AnOutputNotCommittedLeavesThePathAsItWas)
{
    const std::string old_file = dir + "/old", new_file = dir + "/new";
    write_file(old_file, "old");
    {
        // Both objects are destroyed at the closing brace, before the checks: one path has a file
        // to preserve, the other must not come into being.
        OutputFile a(old_file), b(new_file);
        a.write("half");
        b.write("half");
    }
    EXPECT_EQ(read_file(old_file), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"old"});
}

TEST_F(Outputs, ASymbolicLinkIsWrittenThroughAndStays)
{
    const std::string target = dir + "/target", link = dir + "/link", dangling = dir + "/dangling";
    write_file(target, "old");
    // A relative link target is resolved from the link's own folder, so this names dir/target
    // whatever the working directory is.
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    ASSERT_EQ(::symlink("made", dangling.c_str()), 0); // to a file not there yet
    EXPECT_EQ(write_output(link, "through the link"), "");
    EXPECT_EQ(write_output(dangling, "made through the link"), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(read_file(target), "through the link");
    EXPECT_EQ(read_file(dir + "/made"), "made through the link");
}

TEST_F(Outputs, AFifoIsWrittenDirectlyAndStaysAFifo)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read_back;
    // Opening a FIFO for writing normally waits for a reader, and this reader goes on until the
    // writer closes, so the two need separate threads.
    std::thread reader([&] { read_back = read_file(fifo); });
    EXPECT_EQ(write_output(fifo, "down the pipe"), "");
    // The join comes before read_back is looked at: until then the other thread may still be
    // assigning it.
    reader.join();
    EXPECT_EQ(read_back, "down the pipe");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names(), std::vector<std::string>{"fifo"});
}

TEST_F(Outputs, AFailedWriteIsReportedWithThePathAndTheReason)
{
    // A full device: the bytes never fit, whether they go out at a flush or at the commit.
    OutputFile full("/dev/full");
    full.write(std::string(100000, 'x'));
    EXPECT_FALSE(full.flush());
    // A failed flush is not forgotten: the commit fails too, and the error still gives the
    // device's reason.
    EXPECT_FALSE(full.commit());
    EXPECT_EQ(full.error(), "/dev/full: " + std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(write_output("/dev/full", "x"), "/dev/full: " + std::string(std::strerror(ENOSPC)));
}

TEST_F(Outputs, WhatCannotBeWrittenIsRefusedBeforeAnythingIsMade)
{
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0700), 0);
    write_file(dir + "/file", "");
    const struct {
        std::string path, problem;
    } cases[] = {
        {dir + "/no_such_dir/out", dir + "/no_such_dir/out: there is no folder " + dir + "/no_such_dir"},
        {dir + "/file/out", dir + "/file/out: " + std::strerror(ENOTDIR)},
        {dir + "/folder", dir + "/folder: is a folder"},
        {"", "an output wants a file name"},
    };
    for (const auto& c : cases) {
        // The query and the constructor are held to the same verdict on each path.
        EXPECT_EQ(output_problem(c.path), c.problem);
        EXPECT_THROW(OutputFile{c.path}, OutputError) << c.path;
    }
    EXPECT_EQ(output_problem(dir + "/new"), "");
    EXPECT_EQ(output_problem("/dev/full"), "");
    // Only the two entries made above remain: neither the refusals nor asking about dir/new
    // created anything.
    EXPECT_EQ(names(), (std::vector<std::string>{"file", "folder"}));
}

} // namespace
} // namespace sim
