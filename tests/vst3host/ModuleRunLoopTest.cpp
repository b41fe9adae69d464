// A module's run loop on its own, with recording backends in place of the
// bridges that serve it and small handlers in place of the plug-in's.
#include "vst3host/ModuleRunLoop.h"

#include "vst3host/RunLoopDoubles.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

using namespace Steinberg;
using test::Handler;
using test::RecordingBackend;
using Calls = std::vector<std::string>;

TEST(ModuleRunLoop, KeepsRegistrationsWhileNoneServesAndMovesThemToTheNextServer)
{
    ModuleRunLoop loop;
    RecordingBackend first, second;
    second.nextId = 100;
    auto handler = makeHostObject<Handler>();
    EXPECT_EQ(loop.registerEventHandler(handler, 7), kResultOk);
    EXPECT_EQ(loop.registerTimer(handler, 40), kResultOk);
    EXPECT_EQ(loop.registerEventHandler(handler, 7), kResultFalse) << "already registered";
    EXPECT_EQ(loop.registerEventHandler(nullptr, 7), kInvalidArgument);
    EXPECT_EQ(loop.registerTimer(handler, 0), kInvalidArgument);
    EXPECT_EQ(handler->references(), 3u) << "held while waiting";

    loop.offer(first);
    EXPECT_EQ(first.taken(), (Calls{"addFd 7", "addTimer 40 -> 1"}));
    loop.offer(second);
    EXPECT_EQ(second.taken(), Calls{}) << "one backend serves at a time";
    loop.onFd(first, 7);
    loop.onTimer(first, 1);
    loop.onFd(second, 7);
    loop.onTimer(second, 1);
    EXPECT_EQ(handler->fds, std::vector<int>{7});
    EXPECT_EQ(handler->ticks, 1);

    // The server goes: the next takes everything over, under ids of its own.
    loop.withdraw(first);
    EXPECT_EQ(first.taken(), (Calls{"removeFd 7", "removeTimer 1"}));
    EXPECT_EQ(second.taken(), (Calls{"addFd 7", "addTimer 40 -> 100"}));
    loop.onTimer(first, 1);
    loop.onTimer(second, 100);
    EXPECT_EQ(handler->ticks, 2);

    // The last one goes: nothing is served and nothing lost; what the
    // plug-in does meanwhile waits for the next server.
    loop.withdraw(second);
    EXPECT_EQ(second.taken(), (Calls{"removeFd 7", "removeTimer 100"}));
    EXPECT_EQ(loop.unregisterTimer(handler), kResultOk);
    auto late = makeHostObject<Handler>();
    EXPECT_EQ(loop.registerEventHandler(late, 9), kResultOk);
    loop.offer(first);
    EXPECT_EQ(first.taken(), (Calls{"addFd 7", "addFd 9"}));

    // The module unloads: the server lets go of everything, so does the
    // loop of the handlers, and it takes no more.
    loop.close();
    EXPECT_EQ(first.taken(), (Calls{"removeFd 7", "removeFd 9"}));
    EXPECT_EQ(handler->references(), 1u);
    EXPECT_EQ(late->references(), 1u);
    EXPECT_EQ(loop.registerTimer(handler, 40), kResultFalse);
    loop.withdraw(first);
    EXPECT_EQ(first.taken(), Calls{});
}

TEST(ModuleRunLoop, ReachesTheServerOnlyFromItsThread)
{
    ModuleRunLoop loop;
    RecordingBackend backend;
    loop.offer(backend);
    auto handler = makeHostObject<Handler>();
    std::thread([&] {
        EXPECT_EQ(loop.registerEventHandler(handler, 5), kResultOk);
        EXPECT_EQ(loop.registerTimer(handler, 40), kResultOk);
    }).join();
    EXPECT_EQ(backend.taken(), Calls{}) << "the host is called on its main thread only";
    loop.sync();
    EXPECT_EQ(backend.taken(), (Calls{"addFd 5", "addTimer 40 -> 1"}));

    std::thread([&] { EXPECT_EQ(loop.unregisterEventHandler(handler), kResultOk); }).join();
    loop.onFd(backend, 5);
    EXPECT_EQ(handler->fds, std::vector<int>{}) << "gone for the plug-in before the host hears of it";
    loop.sync();
    EXPECT_EQ(backend.taken(), Calls{"removeFd 5"});

    // What the server refuses, the loop does not keep.
    backend.refuse = true;
    EXPECT_EQ(loop.registerEventHandler(handler, 6), kResultFalse);
    EXPECT_EQ(backend.taken(), Calls{"addFd 6"});
    EXPECT_EQ(handler->references(), 2u) << "only the timer holds it";
    loop.close();
    EXPECT_EQ(backend.taken(), Calls{"removeTimer 1"});
}

// JUCE hands its descriptors over by unregistering its handler and
// registering it again, also from inside the handler's own call.
TEST(ModuleRunLoop, AHandlerMayRegisterAgainWhileCalled)
{
    ModuleRunLoop loop;
    RecordingBackend backend;
    loop.offer(backend);
    auto handler = makeHostObject<Handler>();
    ASSERT_EQ(loop.registerEventHandler(handler, 5), kResultOk);
    backend.taken();
    int calls = 0;
    handler->action = [&] {
        if (calls++ > 0)
            return;
        loop.unregisterEventHandler(handler);
        loop.registerEventHandler(handler, 5);
        loop.registerEventHandler(handler, 8);
    };
    loop.onFd(backend, 5);
    EXPECT_EQ(backend.taken(), (Calls{"removeFd 5", "addFd 5", "addFd 8"}));
    loop.onFd(backend, 8);
    EXPECT_EQ(handler->fds, (std::vector<int>{5, 8}));
    loop.close();
    EXPECT_EQ(handler->references(), 1u);
}

}  // namespace
}  // namespace tarnel
