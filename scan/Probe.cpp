/*
 * Holds both sides of a bundle probe, so that a plug-in that crashes or hangs while loading takes
 * down only a child process. The parent spawns the probe program with its standard output on a
 * pipe, then polls the pipe and the child's status in turn until the child ends or a limit is
 * passed. The child loads the bundle, writes one JSON line and exits.
 */
#include "scan/Probe.h"

#include "common/Log.h"
#include "vst3host/Vst3Module.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnel {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Forgets the number after closing it, so the destructor does not close it a second time after
    // an early reset.
    void reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Appends what the pipe holds now; false when it holds nothing.
bool readAvailable(int fd, std::string& text)
{
    char buffer[4096];
    ssize_t got;
    do {
        got = read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // An empty pipe (EAGAIN) and end of file both come out as false, so the caller has to learn
    // from waitpid whether the child has ended.
    if (got <= 0)
        return false;
    text.append(buffer, static_cast<size_t>(got));
    return true;
}

// The kill comes first so that the blocking wait is short; without the wait the child would stay
// behind as a zombie.
void killAndReap(pid_t child)
{
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void probe(const std::string& bundlePath)
{
    // The loader's log lines must never mix into the answer on stdout.
    setLogFile("/dev/null");
    std::string error;
    const std::shared_ptr<Vst3Module> module = Vst3Module::load(bundlePath, error);
    Json answer;
    if (module) {
        answer = {{"ara", true}, {"name", module->name}, {"vendor", module->vendor}, {"version", module->version}};
    } else {
        answer = {{"ara", false}, {"error", error}};
    }
    // Names come from the plug-in and may hold invalid UTF-8, on which dump would throw by
    // default; the replace handler substitutes the bad bytes.
    const std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // _exit does not flush stdio buffers, so without this the answer could be lost.
    std::fflush(stdout);
    // No clean-up: a plug-in must not get the chance to crash or hang while
    // it is unloaded.
    _exit(0);
}

std::string runProbe(const ProbeSettings& settings, const std::string& bundlePath)
{
    int ends[2];
    // Both ends close on exec; the child keeps only the copy that dup2 makes on its standard
    // output, where the flag is not set.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    pid_t child = -1;
    {
        SpawnActions actions;
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addclose(actions.get(), readEnd.get());
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string program = settings.program.empty() ? "tarnel-scan" : settings.program;
        std::string probeFlag = "--probe";
        std::string path = bundlePath;
        std::string programArg = program;
        char* argv[] = {programArg.data(), probeFlag.data(), path.data(), nullptr};
        if (posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv, environ) != 0)
            child = -1;
    }
    writeEnd.reset();
    if (child < 0)
        return {};

    // A blocking read on a silent child would keep the loop from ever reaching its time check.
    fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    const Clock::time_point start = Clock::now();
    std::string text;
    for (;;) {
        if (readAvailable(readEnd.get(), text)) {
            // A chatty child is bounded as well as a silent one.
            if (text.size() > settings.maxAnswerBytes || Clock::now() - start > settings.timeout) {
                killAndReap(child);
                return {};
            }
            continue;
        }
        int status = 0;
        pid_t ended;
        do {
            ended = waitpid(child, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        // Zero means the child still runs.
        if (ended != 0) {
            // The child may have written between the last read and its end, so the rest is drained
            // before the text is returned.
            while (readAvailable(readEnd.get(), text) && text.size() <= settings.maxAnswerBytes) {
            }
            return text.size() <= settings.maxAnswerBytes ? text : std::string();
        }
        if (Clock::now() - start > settings.timeout) {
            killAndReap(child);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace tarnel
