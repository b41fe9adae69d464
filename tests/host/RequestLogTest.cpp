// Lines from threads that must not block reach the log without a lock, in
// each thread's order, beside the main thread's; only a full waiting room
// loses lines, and says how many.
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/RequestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::host {
namespace {

TEST(RequestLog, LinesFromOtherThreadsAreKeptInTheirOrderWhileTheMainThreadWrites)
{
    test::TempDir dir;
    RequestLog log;
    std::string error;
    ASSERT_TRUE(log.open(dir / "log.txt", error)) << error;
    constexpr int kLines = 100;  // per thread, fewer than the room holds
    std::vector<std::thread> audio;
    for (int t = 0; t < 2; ++t)
        audio.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.tryWrite(("audio " + std::to_string(t) + " " + std::to_string(i)).c_str());
        });
    for (int i = 0; i < kLines; ++i)
        log.write("main " + std::to_string(i));
    for (std::thread& thread : audio)
        thread.join();
    log.flush();

    const std::vector<std::string> lines = test::linesOf(test::readFile(dir / "log.txt"));
    ASSERT_EQ(lines.size(), 3u * kLines);
    for (const std::string who : {"main ", "audio 0 ", "audio 1 "}) {
        int next = 0;
        for (const std::string& line : lines) {
            if (line.starts_with(who)) {
                EXPECT_EQ(line, who + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, kLines) << who;
    }
}

TEST(RequestLog, AFullWaitingRoomDropsLinesAndSaysHowMany)
{
    test::TempDir dir;
    RequestLog log;
    std::string error;
    ASSERT_TRUE(log.open(dir / "log.txt", error)) << error;
    for (int i = 0; i < 300; ++i)
        log.tryWrite(("line " + std::to_string(i)).c_str());
    log.flush();
    log.tryWrite("after");
    log.flush();
    const std::vector<std::string> lines = test::linesOf(test::readFile(dir / "log.txt"));
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines[0], "line 0");
    EXPECT_EQ(lines[255], "line 255");
    EXPECT_EQ(lines[256], "log: 44 lines dropped");
    EXPECT_EQ(lines[257], "after");
}

}  // namespace
}  // namespace tarnel::host
