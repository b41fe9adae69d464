/*
 * Drives the logger through setLogFile and logf, then judges it by the text that lands in a
 * temporary file or on standard error. The log target is shared by the whole process, worker
 * threads included, so a test sets it before logging and the fixture resets it afterwards. Reading
 * back happens while the log is still open, so a line has to reach the file by the time logf
 * returns.
 */
#include "common/Log.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnel {
namespace {

using test::linesOf;
using test::readFile;
using test::TempDir;

class LogTest : public ::testing::Test {
protected:
    // Runs before dir is destroyed, so the log has let go of the file in that folder by then.
    void TearDown() override { setLogFile(""); }
    TempDir dir;
};

TEST_F(LogTest, WritesTimePidAndMessageOnOneLine)
{
    const std::string path = dir / "bridge.log";
    setLogFile(path);
    logf("vst3: loaded %s (%d)", "Fixture Gain", 7);
    const std::string text = readFile(path);
    // regex_match has to cover the whole text, so a second line or a missing newline fails too.
    const std::regex line(R"(^\d\d:\d\d:\d\d\.\d{3} \[(\d+)\] vst3: loaded Fixture Gain \(7\)\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(std::stoi(match[1]), getpid());
}

TEST_F(LogTest, AppendsAcrossReopeningTheSamePath)
{
    const std::string path = dir / "bridge.log";
    test::writeFile(path, "earlier line\n");
    setLogFile(path);
    logf("first");
    // Opening the same path again must append: truncating here would lose both earlier lines and
    // leave one instead of three.
    setLogFile(path);
    logf("second");
    const auto lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_TRUE(lines[1].ends_with("] first"));
    EXPECT_TRUE(lines[2].ends_with("] second"));
}

TEST_F(LogTest, CutsLongMessagesButEndsTheLine)
{
    const std::string path = dir / "bridge.log";
    setLogFile(path);
    const std::string longText(5000, 'x');
    logf("%s", longText.c_str());
    const std::string text = readFile(path);
    // Together with the next check this pins the cut exactly: 2047 of the 5000 characters survive,
    // not counting the time and pid in front, and the newline is still written.
    ASSERT_TRUE(text.ends_with(std::string(2047, 'x') + "\n"));
    EXPECT_EQ(text.find(std::string(2048, 'x')), std::string::npos);
}

TEST_F(LogTest, FallsBackToStandardError)
{
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"empty path after a file was open", ""},
        {"folder that does not exist", dir / "missing/bridge.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = dir / "before.log";
        // A working file is opened first, so that a logger which kept its old target after the
        // second call would be caught by the last check.
        setLogFile(before);
        setLogFile(c.path);
        ::testing::internal::CaptureStderr();
        logf("ara: to stderr");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.ends_with("] ara: to stderr\n")) << err;
        EXPECT_EQ(readFile(before), "");
    }
}

TEST_F(LogTest, ConcurrentLinesNeverMix)
{
    const std::string path = dir / "bridge.log";
    setLogFile(path);
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread repeats a letter of its own, so thread 2 writes "ipc: 2 ccc..." with 300
            // letters.
            const std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                logf("ipc: %d %s", t, body.c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const auto lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // The back-reference demands 299 more of the same letter, so a line with another thread's text
    // spliced in does not match.
    const std::regex whole(R"(^\d\d:\d\d:\d\d\.\d{3} \[\d+\] ipc: (\d) ([a-d])\2{299}$)");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        // Ties the letter to the thread number: 2 must come with 'c'.
        EXPECT_EQ(match[2].str()[0], 'a' + std::stoi(match[1]));
    }
}

}  // namespace
}  // namespace tarnel
