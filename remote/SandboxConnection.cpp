/*
 * Keeps one helper process per plug-in bundle and carries JSON messages between it and the bridges
 * that share it. A reader thread moves what arrives into a queue under mutex_ and wakes the bridge
 * a notification is for; the main thread empties that queue, either while a request waits for its
 * reply or in deliver(). Process-wide state, under a separate mutex, maps a bundle path to its
 * live connection, crash history and bridge count. When the channel ends, the reader marks the
 * connection gone for good, and the next forPlugin() call starts a new process if the crash
 * history permits.
 */
#include "remote/SandboxConnection.h"

#include "sandbox/Fields.h"

#include "common/Log.h"
#include "sandbox/Protocol.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace tarnel {

namespace {

using namespace std::chrono_literals;

// One sandbox per plug-in bundle in this process, while its bridges hold it,
// and the plug-in's crashes while any bridge of it is there.
struct PluginSandbox {
    // Weak, so the map never keeps a process running: it ends when the last bridge lets go of its
    // shared pointer.
    std::weak_ptr<SandboxConnection> connection;
    CrashHistory crashes{SandboxConnection::kMostCrashes};
    int bridges = 0;
};
std::mutex gSandboxesMutex;
std::map<std::string, PluginSandbox> gSandboxes;

// "/a/b/x.so" gives "/a/b"; a bare "x.so" gives ".", so that appending "/name" still makes a valid
// relative path.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::mutex gProgramMutex;
std::string gProgramOverride;

}  // namespace

void SandboxConnection::setProgramPath(std::string path)
{
    std::lock_guard<std::mutex> lock(gProgramMutex);
    gProgramOverride = std::move(path);
}

std::string SandboxConnection::programPath()
{
    {
        std::lock_guard<std::mutex> lock(gProgramMutex);
        if (!gProgramOverride.empty())
            return gProgramOverride;
    }
    // dladdr finds the binary that contains this very function, which in a loaded plug-in is the
    // bundle and not the workstation's executable.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&SandboxConnection::programPath), &info) == 0 || !info.dli_fname)
        return "tarnel-sandbox";
    // The bundle may be reached through a link (~/.clap): its real place counts.
    char real[PATH_MAX];
    const std::string self = ::realpath(info.dli_fname, real) ? real : info.dli_fname;
    const std::string folder = folderOf(self);
    for (const std::string& candidate : {folder + "/tarnel-sandbox", folder + "/../../bin/tarnel-sandbox"})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    // Neither candidate is executable here; the caller still gets a path, and the failure surfaces
    // when the process is started.
    return folder + "/../../bin/tarnel-sandbox";
}

void SandboxConnection::bridgeCreated(const std::string& bundlePath)
{
    std::lock_guard<std::mutex> lock(gSandboxesMutex);
    ++gSandboxes[bundlePath].bridges;
}

void SandboxConnection::bridgeDestroyed(const std::string& bundlePath)
{
    std::lock_guard<std::mutex> lock(gSandboxesMutex);
    // With two bridges the first call leaves a count of 1 and keeps the entry; the second reaches
    // 0 and erases it together with its crash history.
    if (const auto found = gSandboxes.find(bundlePath); found != gSandboxes.end() && --found->second.bridges <= 0)
        gSandboxes.erase(found);
}

void SandboxConnection::countCrash()
{
    std::lock_guard<std::mutex> lock(gSandboxesMutex);
    // Bridges sharing this connection all see the same death; the flag, guarded by gSandboxesMutex
    // rather than mutex_, makes three reports count as one crash.
    if (crashCounted_)
        return;
    crashCounted_ = true;
    gSandboxes[bundlePath_].crashes.crashed(CrashHistory::Clock::now());
}

std::shared_ptr<SandboxConnection> SandboxConnection::forPlugin(const std::string& bundlePath, std::string& error)
{
    // Held until the new process has answered, so two bridges created at once cannot start two
    // sandboxes for one bundle.
    std::lock_guard<std::mutex> lock(gSandboxesMutex);
    PluginSandbox& entry = gSandboxes[bundlePath];
    // Bridges may still hold a connection whose process has died, so a successful lock() is not
    // enough: alive() must agree.
    if (std::shared_ptr<SandboxConnection> running = entry.connection.lock(); running && running->alive())
        return running;
    if (!entry.crashes.mayRestart()) {
        error = "it crashed " + std::to_string(kMostCrashes) +
                " times within a minute and stays off until the project is reopened";
        return nullptr;
    }
    const std::string program = programPath();
    std::unique_ptr<SandboxProcess> process = SandboxProcess::start(program, {}, error);
    if (!process)
        return nullptr;
    Json ready;
    // The greeting is read here, before the connection exists, because its constructor starts the
    // thread that from then on does the receiving.
    const ControlChannel::Received got = process->control().receive(ready, kSandboxReplyLimit, error);
    if (got != ControlChannel::Received::Message || fieldOr(ready, "op", std::string()) != "ready") {
        std::string how;
        error = program + " did not start" + (process->ended(how) ? " (" + how + ")" : std::string());
        return nullptr;
    }
    auto connection = std::make_shared<SandboxConnection>(Key{}, bundlePath, std::move(process));
    entry.connection = connection;
    logf("sandbox: started %s (pid %d) for %s", program.c_str(), static_cast<int>(connection->pid()),
         bundlePath.c_str());
    return connection;
}

// reader_ is declared last in the class, so its thread starts once the other members it uses are
// initialised; keep it last.
SandboxConnection::SandboxConnection(Key, std::string bundlePath, std::unique_ptr<SandboxProcess> process)
    : bundlePath_(std::move(bundlePath)), process_(std::move(process)), reader_([this] { read(); })
{
}

SandboxConnection::~SandboxConnection()
{
    stopping_.store(true);
    // The reader uses process_, so it must have finished before the process is released. The last
    // owner must not let go on the reader thread, which cannot join itself.
    reader_.join();
    // The process's destructor closes the channel and waits a moment for it to leave.
    process_.reset();
}

int64_t SandboxConnection::attach(Client& client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t bridge = nextBridge_++;
    clients_[bridge] = &client;
    return bridge;
}

void SandboxConnection::detach(int64_t bridge)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(bridge);
}

void SandboxConnection::read()
{
    while (!stopping_.load()) {
        Json message;
        std::string error;
        // The short limit lets the loop look at stopping_ about five times a second when nothing
        // arrives.
        const ControlChannel::Received got = process_->control().receive(message, 200ms, error);
        if (got == ControlChannel::Received::Nothing)
            continue;
        if (got != ControlChannel::Received::Message) {
            if (got == ControlChannel::Received::Broken)
                logf("sandbox: %s", error.c_str());
            lose();
            return;
        }
        Client* wake = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A reply needs no wake: the request waiting for it is roused through arrived_. A
            // notification needs a main-thread turn.
            if (fieldOr(message, "op", std::string()) != "reply") {
                const auto client = clients_.find(fieldOr(message, "bridge", int64_t{0}));
                wake = client != clients_.end() ? client->second : nullptr;
            }
            inbox_.push_back(std::move(message));
        }
        arrived_.notify_all();
        if (wake)
            wake->wake();
    }
}

void SandboxConnection::lose()
{
    // Set before taking the mutex, so new requests fail at once. A request checks this flag and
    // starts waiting under the mutex, so the notify below cannot slip in between and be missed.
    gone_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    // These calls run with mutex_ held, so a client must not call attach(), detach(), request() or
    // deliver() from them.
    for (const auto& [bridge, client] : clients_) {
        client->sandboxGone();
        client->wake();
    }
    arrived_.notify_all();
}

void SandboxConnection::giveUp(const std::string& why)
{
    // The first reason is the one kept for howItEnded().
    if (givenUpFor_.empty())
        givenUpFor_ = why;
    process_->kill();
}

std::string SandboxConnection::howItEnded()
{
    std::string how;
    // Polls for up to about a second (100 times 10 ms), since the process may end slightly after
    // its channel does.
    for (int i = 0; i < 100 && !process_->ended(how); ++i)
        std::this_thread::sleep_for(10ms);
    if (!givenUpFor_.empty())
        return "stopped answering (" + givenUpFor_ + ") and was killed";
    return how.empty() ? "stopped answering" : how;
}

// Works through the inbox in arrival order until the reply to `id` turns up or nothing is left.
// The lock is held on entry and on return, but released while a client is notified, so anything
// read under it before may have changed.
bool SandboxConnection::takeReply(int64_t id, Json& reply, std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        // A delivery below may have made a request of its own, which kept our reply aside.
        if (const auto early = early_.find(id); early != early_.end()) {
            reply = std::move(early->second);
            early_.erase(early);
            return true;
        }
        if (inbox_.empty())
            return false;
        Json message = std::move(inbox_.front());
        inbox_.pop_front();
        if (fieldOr(message, "op", std::string()) == "reply") {
            const int64_t answered = fieldOr(message, "id", int64_t{0});
            if (answered == id) {
                reply = std::move(message);
                return true;
            }
            // A request made while delivering a notification (the host asking
            // the plug-in again) waits inside an earlier one: its answer is kept.
            if (std::find(waiting_.begin(), waiting_.end(), answered) != waiting_.end())
                early_[answered] = std::move(message);
            continue;  // otherwise the answer to a request given up on
        }
        // Notifications for a bridge that has detached are dropped here.
        const auto client = clients_.find(fieldOr(message, "bridge", int64_t{0}));
        if (client == clients_.end())
            continue;
        Client* target = client->second;
        lock.unlock();
        target->notified(message);
        lock.lock();
    }
}

bool SandboxConnection::request(int64_t bridge, Json message, Json& reply, std::string& error, int passFd)
{
    if (gone_.load()) {
        error = "the sandbox is gone";
        return false;
    }
    const int64_t id = nextRequest_++;
    message["id"] = id;
    message["bridge"] = bridge;
    if (passFd >= 0)
        message["fds"] = 1;
    if (!process_->control().send(message, kSandboxReplyLimit, error, passFd)) {
        process_->kill();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kSandboxReplyLimit;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.push_back(id);
    // Nested requests finish in reverse order, so the last entry is this request's own. Declared
    // after the lock, it is destroyed first, while the mutex is still held.
    struct Done {
        std::vector<int64_t>& waiting;
        ~Done() { waiting.pop_back(); }
    } done{waiting_};
    for (;;) {
        // Example: request 5 delivers a notification whose handler makes request 6. If the reply
        // to 5 comes first, request 6 stores it in early_, and 5 finds it there once 6 has
        // returned. Looking before testing gone_ also honours a reply that arrived just before the
        // end.
        if (takeReply(id, reply, lock)) {
            if (fieldOr(reply, "ok", false))
                return true;
            error = fieldOr(reply, "error", std::string("refused"));
            return false;
        }
        if (gone_.load()) {
            error = "the sandbox is gone";
            return false;
        }
        // A message that came in right at the deadline is still handled, because the inbox must be
        // empty as well.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && inbox_.empty()) {
            const std::string late = "did not answer '" + fieldOr(message, "op", std::string()) + "' within " +
                                     std::to_string(kSandboxReplyLimit.count() / 1000) + " s";
            error = "the sandbox " + late;
            // A hung sandbox is treated as a crashed one.
            giveUp("it " + late);
            return false;
        }
    }
}

void SandboxConnection::tell(int64_t bridge, Json message)
{
    if (gone_.load())
        return;
    message["bridge"] = bridge;
    std::string error;
    if (!process_->control().send(message, kSandboxReplyLimit, error)) {
        logf("sandbox: %s", error.c_str());
        process_->kill();
    }
}

void SandboxConnection::deliver()
{
    std::unique_lock<std::mutex> lock(mutex_);
    Json unused;
    // Request ids start at 1, so 0 waits for no request and the call simply hands out the queued
    // notifications.
    takeReply(0, unused, lock);
}

}  // namespace tarnel
