/*
 * Tests HostContext and MainLoop inside the test process, with a hand-built clap_plugin_t instead
 * of a loaded plug-in. LoopRig connects the parts: a test registers timers and fds through the
 * host's extension tables, turns the loop with spin, and reads from Counting which callbacks came
 * back. Calls the host refuses are looked up in the request log and among the reported rule
 * breaks. The thread that builds the rig and turns the loop plays the main thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "support/TempDir.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"

namespace tarnel::host {
namespace {

// A bare plug-in that only counts the main-thread calls the loop makes.
struct Counting {
    // Zeroed, so callbacks not filled in below stay null. The plug-in can be initialised and
    // called from the loop, but not activated or asked to process.
    clap_plugin_t plugin{};
    clap_plugin_timer_support_t timers{};
    clap_plugin_posix_fd_support_t fds{};
    std::vector<clap_id> timerCalls;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fdCalls;
    int mainThreadCalls = 0;
    // The thread of the latest on_main_thread call.
    std::thread::id callThread;

    Counting()
    {
        // The callbacks are lambdas without captures, as plain function pointers require, and find
        // their object through this pointer. Copying or moving a Counting would leave it pointing
        // at the old one.
        plugin.plugin_data = this;
        plugin.init = [](const clap_plugin_t*) { return true; };
        // Hands out addresses of this object's own members, so it has to outlive any use of them
        // by the host. Other ids get null, which means not supported.
        plugin.get_extension = [](const clap_plugin_t* p, const char* id) -> const void* {
            auto* self = static_cast<Counting*>(p->plugin_data);
            if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
                return &self->timers;
            if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT))
                return &self->fds;
            return nullptr;
        };
        plugin.on_main_thread = [](const clap_plugin_t* p) {
            auto* self = static_cast<Counting*>(p->plugin_data);
            ++self->mainThreadCalls;
            self->callThread = std::this_thread::get_id();
        };
        // Must be set for registration to work: a register_timer call from a plug-in without
        // on_timer counts as a broken rule.
        timers.on_timer = [](const clap_plugin_t* p, clap_id id) {
            static_cast<Counting*>(p->plugin_data)->timerCalls.push_back(id);
        };
        fds.on_fd = [](const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) {
            static_cast<Counting*>(p->plugin_data)->fdCalls.push_back({fd, flags});
        };
    }
};

// Everything a loop test needs, with the plug-in already initialised and the host's two extension
// tables fetched.
struct LoopRig {
    LoopRig()
    {
        // A constructor cannot use ASSERT, which returns a value expression, so failures here are
        // recorded with EXPECT.
        std::string error;
        EXPECT_TRUE(log.open(dir / "log.txt", error)) << error;
        // init has to return before a test registers anything, because registering a timer or fd
        // earlier is itself a rule break.
        EXPECT_TRUE(context.initPlugin(&counting.plugin));
        context.setPlugin(&counting.plugin);
        timers = static_cast<const clap_host_timer_support_t*>(host()->get_extension(host(), CLAP_EXT_TIMER_SUPPORT));
        fds = static_cast<const clap_host_posix_fd_support_t*>(
            host()->get_extension(host(), CLAP_EXT_POSIX_FD_SUPPORT));
    }
    const clap_host_t* host() { return context.clapHost(); }
    // Flushed first, so that lines still held in a buffer are in the file when it is read.
    std::string logText()
    {
        log.flush();
        return test::readFile(dir / "log.txt");
    }
    // The number of turns matters to the fd tests, which expect one callback per turn while an fd
    // is ready.
    void spin(int times)
    {
        for (int i = 0; i < times; ++i)
            loop.runOnce(std::chrono::milliseconds(5));
    }

    // The order of these members matters: the log file lies in dir, context is built from log, and
    // loop from context. Destruction runs in reverse, so the log is gone before its folder.
    test::TempDir dir;
    RequestLog log;
    HostContext context{log, TrackInfo{}, 0.0};
    MainLoop loop{context};
    Counting counting;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
};

TEST(HostMainLoop, TimersFireUntilUnregistered)
{
    LoopRig rig;
    clap_id first = CLAP_INVALID_ID;
    clap_id second = CLAP_INVALID_ID;
    ASSERT_TRUE(rig.timers->register_timer(rig.host(), 1, &first));
    ASSERT_TRUE(rig.timers->register_timer(rig.host(), 1, &second));
    EXPECT_NE(first, second);
    rig.spin(20);
    // Only "more than none" is asked, since how often a timer of 1 ms fires in 20 turns depends on
    // the machine.
    EXPECT_GT(std::count(rig.counting.timerCalls.begin(), rig.counting.timerCalls.end(), first), 0);
    EXPECT_GT(std::count(rig.counting.timerCalls.begin(), rig.counting.timerCalls.end(), second), 0);

    ASSERT_TRUE(rig.timers->unregister_timer(rig.host(), first));
    // The second withdrawal must be refused and must not disturb the other timer, which is still
    // expected to fire below.
    EXPECT_FALSE(rig.timers->unregister_timer(rig.host(), first));
    // Forgets the earlier calls, so the counts below concern only the time after the withdrawal.
    rig.counting.timerCalls.clear();
    rig.spin(20);
    EXPECT_EQ(std::count(rig.counting.timerCalls.begin(), rig.counting.timerCalls.end(), first), 0);
    EXPECT_GT(std::count(rig.counting.timerCalls.begin(), rig.counting.timerCalls.end(), second), 0);
    EXPECT_NE(rig.logText().find("timer unregister id=" + std::to_string(first) + " (unknown)"), std::string::npos);
    // Reported by the loop's next turn.
    EXPECT_NE(rig.logText().find("CLAP rule broken: unregister_timer with id " + std::to_string(first) +
                                 ", which is not registered (never given out or already withdrawn)"),
              std::string::npos);
}

TEST(HostMainLoop, FdsAreLevelTriggered)
{
    LoopRig rig;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_TRUE(rig.fds->register_fd(rig.host(), pipeFds[0], CLAP_POSIX_FD_READ));
    // The pipe is still empty, so nothing is ready to read.
    rig.spin(2);
    EXPECT_TRUE(rig.counting.fdCalls.empty());

    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    rig.spin(3);
    // Unread data keeps the fd ready: one call per loop turn.
    ASSERT_EQ(rig.counting.fdCalls.size(), 3u);
    EXPECT_EQ(rig.counting.fdCalls[0], std::make_pair(pipeFds[0], static_cast<clap_posix_fd_flags_t>(CLAP_POSIX_FD_READ)));

    // With no flags the fd stays registered but is watched for nothing, even though the byte is
    // still unread.
    ASSERT_TRUE(rig.fds->modify_fd(rig.host(), pipeFds[0], 0));
    rig.counting.fdCalls.clear();
    rig.spin(2);
    EXPECT_TRUE(rig.counting.fdCalls.empty());
    // Withdrawn before it is closed, so the loop does not go on watching a number the system may
    // hand out again.
    ASSERT_TRUE(rig.fds->unregister_fd(rig.host(), pipeFds[0]));
    close(pipeFds[0]);
    close(pipeFds[1]);
}

struct FdMisuse {
    const char* name;
    int call;  // 0 register, 1 modify, 2 unregister
    // If false, modify and unregister get the pipe's write end, which is not registered, and
    // register gets -1.
    bool useRegisteredFd;
    clap_posix_fd_flags_t flags;
    const char* logged;
    const char* broken;  // the start of the rule break reported
};

class HostMainLoopFdMisuse : public ::testing::TestWithParam<FdMisuse> {};

TEST_P(HostMainLoopFdMisuse, IsRefusedAndRecorded)
{
    LoopRig rig;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_TRUE(rig.fds->register_fd(rig.host(), pipeFds[0], CLAP_POSIX_FD_READ));
    const FdMisuse& c = GetParam();
    const int fd = c.useRegisteredFd ? pipeFds[0] : pipeFds[1];
    bool accepted = true;
    // The write end would be a valid new registration, so the bad value for register has to be -1.
    if (c.call == 0)
        accepted = rig.fds->register_fd(rig.host(), c.useRegisteredFd ? fd : -1, c.flags);
    else if (c.call == 1)
        accepted = rig.fds->modify_fd(rig.host(), fd, c.flags);
    else
        accepted = rig.fds->unregister_fd(rig.host(), fd);
    EXPECT_FALSE(accepted);
    EXPECT_NE(rig.logText().find(c.logged), std::string::npos) << rig.logText();
    // The log shows the refusal as it happened; this list holds the rule break, and there must be
    // exactly one.
    const std::vector<std::string> broken = rig.context.reportRuleBreaks();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_TRUE(broken[0].starts_with(c.broken)) << broken[0];
    // The registered fd is still watched as before.
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    // One turn must give exactly one call. None would mean that the refused call had changed the
    // watch, two that the fd had been added twice.
    rig.spin(1);
    EXPECT_EQ(rig.counting.fdCalls.size(), 1u);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// CLAP defines flags for read, write and error in the three lowest bits, so 0x10 matches none of
// them. UnknownUnregister has flags of 0 only to fill the field, as unregister_fd takes none.
INSTANTIATE_TEST_SUITE_P(Table, HostMainLoopFdMisuse,
                         ::testing::Values(FdMisuse{"Twice", 0, true, CLAP_POSIX_FD_READ, "(already registered)",
                                                    "register_fd for fd"},
                                           FdMisuse{"Negative", 0, false, CLAP_POSIX_FD_READ, "fd register -1",
                                                    "register_fd with fd -1"},
                                           FdMisuse{"UnknownModify", 1, false, CLAP_POSIX_FD_READ, "(refused)",
                                                    "modify_fd for fd"},
                                           FdMisuse{"UnknownFlags", 1, true, 0x10, "(refused)", "modify_fd for fd"},
                                           FdMisuse{"UnknownUnregister", 2, false, 0, "(unknown)",
                                                    "unregister_fd for fd"}),
                         [](const auto& info) { return info.param.name; });

TEST(HostMainLoop, OtherThreadsGetCallbacksButNoMainThreadServices)
{
    LoopRig rig;
    // Starts as true so that only a real refusal on the other thread can turn it false.
    bool registered = true;
    // Makes one call of each kind: register_timer is for the main thread only, while CLAP lets
    // request_callback come from any thread. Joining before the result is read keeps the shared
    // variable free of a race.
    std::thread other([&] {
        clap_id id = CLAP_INVALID_ID;
        registered = rig.timers->register_timer(rig.host(), 10, &id);
        rig.host()->request_callback(rig.host());
    });
    other.join();
    EXPECT_FALSE(registered);
    EXPECT_EQ(rig.loop.timerCount(), 0u);
    rig.spin(1);
    EXPECT_EQ(rig.counting.mainThreadCalls, 1);
    // The request came from the other thread, but the callback must run on the one that turns the
    // loop.
    EXPECT_EQ(rig.counting.callThread, std::this_thread::get_id());
    rig.spin(1);
    EXPECT_EQ(rig.counting.mainThreadCalls, 1);  // one request, one call
    EXPECT_NE(rig.logText().find("CLAP rule broken: register_timer called off the main thread; it is for the main "
                                 "thread only"),
              std::string::npos);
}

}  // namespace
}  // namespace tarnel::host
