#include "ipc/LinkThread.h"

#include "ipc/IpcClient.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tarnel {

namespace {

using Clock = IpcClient::Clock;

// How often a connection whose lines wait for its main thread looks again.
constexpr int kHeldBackMs = 10;

}  // namespace

LinkThread gLinkThread;

LinkThread::LinkThread()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(ends[0]);
        wakeWrite_.reset(ends[1]);
    }
}

LinkThread::~LinkThread()
{
    // Only a process that ends with bridges still open gets here with a thread.
    std::unique_lock<std::mutex> lock(mutex_);
    ++serial_;
    std::thread running = std::move(thread_);
    lock.unlock();
    wake();
    if (running.joinable())
        running.join();
}

void LinkThread::add(IpcClient& client)
{
    std::unique_lock<std::mutex> lock(mutex_);
    clients_.push_back(&client);
    ++changes_;
    if (!thread_.joinable()) {
        thread_ = std::thread([this, serial = serial_] { run(serial); });
        pthread_setname_np(thread_.native_handle(), kName);
        return;
    }
    lock.unlock();
    wake();
}

void LinkThread::remove(IpcClient& client)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = std::find(clients_.begin(), clients_.end(), &client);
    if (found == clients_.end())
        return;
    clients_.erase(found);
    ++changes_;
    std::thread last;
    if (clients_.empty()) {
        // The thread ends with the last connection, joined here: a module
        // unloaded after its last bridge leaves no thread running its code.
        ++serial_;
        last = std::move(thread_);
    }
    lock.unlock();
    wake();
    if (last.joinable())
        last.join();
}

void LinkThread::wake()
{
    if (!wakeWrite_)
        return;
    const char one = 1;
    while (::write(wakeWrite_.get(), &one, 1) < 0 && errno == EINTR) {
    }
}

void LinkThread::run(uint64_t serial)
{
    std::vector<pollfd> entries;
    std::vector<IpcClient*> readers;
    std::unique_lock<std::mutex> lock(mutex_);
    while (serial == serial_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point until = Clock::time_point::max();
        entries.assign(1, pollfd{wakeRead_.get(), POLLIN, 0});
        readers.clear();
        for (IpcClient* client : clients_) {
            if (client->connectIfDue(now))
                client->tellOwner();
            if (client->descriptor() < 0) {
                until = std::min(until, client->nextAttempt());
            } else if (client->heldBack()) {
                until = std::min(until, now + std::chrono::milliseconds(kHeldBackMs));
            } else {
                entries.push_back({client->descriptor(), POLLIN, 0});
                readers.push_back(client);
            }
        }
        const uint64_t changes = changes_;
        int timeoutMs = -1;
        if (until != Clock::time_point::max())
            timeoutMs = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count()));
        lock.unlock();
        // Without a wake pipe, poll() skips its entry: a change is seen at
        // the next time-out at the latest.
        const int ready = ::poll(entries.data(), entries.size(), wakeRead_ ? timeoutMs : std::min(timeoutMs, 100));
        if (entries[0].revents & POLLIN) {
            char drained[64];
            while (::read(wakeRead_.get(), drained, sizeof drained) > 0) {
            }
        }
        lock.lock();
        // A connection that came or went meanwhile may have another's
        // descriptor number: whatever is readable still is at the next turn.
        if (ready <= 0 || changes != changes_)
            continue;
        for (size_t i = 0; i < readers.size(); ++i) {
            if (!(entries[i + 1].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            if (readers[i]->readSome() == IpcClient::Read::Lines)
                readers[i]->tellOwner();
        }
    }
}

}  // namespace tarnel
