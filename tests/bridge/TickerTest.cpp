// The main-thread tick on hosts that have no timers for it: one thread of
// the process ticks every bridge, whatever their number, and is gone with
// the last.
#include "bridge/TickThread.h"
#include "bridge/Ticker.h"

#include "support/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// A host that offers no extension at all, as the oldest do, and counts the
// callbacks it is asked for.
struct BareHost {
    BareHost()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "bare";
        host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* self) {
            ++static_cast<BareHost*>(self->host_data)->callbacks;
        };
    }
    clap_host_t host{};
    std::atomic<int> callbacks{0};
};

TEST(TickerTest, TickersOfHostsWithoutTimersShareOneThread)
{
    constexpr int kTickers = 12;
    std::vector<std::unique_ptr<BareHost>> hosts;
    std::vector<std::unique_ptr<Ticker>> tickers;
    for (int i = 0; i < kTickers; ++i) {
        hosts.push_back(std::make_unique<BareHost>());
        tickers.push_back(std::make_unique<Ticker>(&hosts.back()->host, 30));
        tickers.back()->start();
    }
    EXPECT_EQ(test::threadsNamed(TickThread::kName), 1);
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < kTickers; ++i) {
        EXPECT_GE(hosts[i]->callbacks.load(), 2) << "ticker " << i;
        EXPECT_TRUE(tickers[i]->due()) << "ticker " << i;
        EXPECT_FALSE(tickers[i]->due()) << "once per tick";
    }
    // One goes; the others keep their ticks.
    tickers[5].reset();
    const int before = hosts[0]->callbacks.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(hosts[0]->callbacks.load(), before);
    EXPECT_EQ(test::threadsNamed(TickThread::kName), 1);

    tickers.clear();
    EXPECT_EQ(test::threadsNamed(TickThread::kName), 0) << "the thread ends with the last ticker";
}

}  // namespace
}  // namespace tarnel
