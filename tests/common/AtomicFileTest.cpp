#include "common/AtomicFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Two scanners (or two bridges saving a capture to one path) may write the
// same file at the same moment: each write must land whole, one after the
// other, never a mix of both.
TEST(AtomicFile, WritersOfOneTargetTakeTurnsAndNeverMixTheirBytes)
{
    test::TempDir dir;
    const std::string target = dir / "plugins.json";
    constexpr int kWrites = 150;
    // Each writer its own byte and length, written in small pieces with
    // yields between them, so that the two interleave if anything lets them.
    const struct {
        char byte;
        size_t length;
    } writers[] = {{'a', 48 * 1024}, {'b', 80 * 1024}};

    std::vector<pid_t> children;
    for (const auto& writer : writers) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string piece(4096, writer.byte);
            for (int n = 0; n < kWrites; ++n) {
                AtomicFile file(target);
                if (!file.open())
                    _exit(10);
                for (size_t written = 0; written < writer.length; written += piece.size()) {
                    if (::write(file.fd(), piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                        _exit(11);
                    sched_yield();
                }
                if (!file.commit())
                    _exit(12);
            }
            _exit(0);
        }
        children.push_back(child);
    }

    // Meanwhile every look at the target finds one writer's whole content.
    size_t looks = 0;
    std::vector<std::string> mixed;
    auto allDone = [&] {
        for (pid_t& child : children) {
            int status = 0;
            if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
                child = 0;
            }
        }
        return std::all_of(children.begin(), children.end(), [](pid_t child) { return child == 0; });
    };
    while (!allDone()) {
        std::ifstream in(target, std::ios::binary);
        if (!in)
            continue;
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++looks;
        const bool whole = std::any_of(std::begin(writers), std::end(writers), [&](const auto& writer) {
            return content == std::string(writer.length, writer.byte);
        });
        if (!whole && mixed.size() < 3)
            mixed.push_back(std::to_string(content.size()) + " bytes starting with '" + content.substr(0, 1) + "'");
    }
    EXPECT_EQ(mixed, std::vector<std::string>{}) << "of " << looks << " looks";
    EXPECT_GT(looks, 0u);
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp")) << "a finished writer left its temporary file";
}

}  // namespace
}  // namespace tarnel
