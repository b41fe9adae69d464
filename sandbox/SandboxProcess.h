#pragma once

// A sandbox program as the bridge starts and ends it: a child process
// holding the other end of the control channel as its descriptor 3.

#include "common/UniqueFd.h"
#include "sandbox/ControlChannel.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnel {

// Where the child finds its end of the control channel.
inline constexpr int kSandboxControlFd = 3;

class SandboxProcess {
public:
    // Starts `program` with `args` (argv[1] on). Empty with `error` when it
    // cannot start.
    static std::unique_ptr<SandboxProcess> start(const std::string& program, const std::vector<std::string>& args,
                                                 std::string& error);
    // Closes the channel, gives the child a moment to leave, then kills it;
    // it is reaped either way.
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    ControlChannel& control() { return control_; }
    pid_t pid() const { return pid_; }
    // Readable once the child has ended (a pidfd), or -1 where the system has none.
    int endedFd() const { return pidFd_.get(); }
    // Without waiting: whether the child has ended, and then how ("killed by
    // signal 9 (Killed)", "exited with status 1").
    bool ended(std::string& how);
    // Kills the child at once (SIGKILL).
    void kill();

    struct Key {
    private:
        friend class SandboxProcess;
        Key() = default;
    };
    SandboxProcess(Key, pid_t pid, UniqueFd pidFd, UniqueFd control);

private:
    bool reap(int options, std::string& how);

    pid_t pid_;
    UniqueFd pidFd_;
    ControlChannel control_;
    bool reaped_ = false;
    std::string how_;
};

}  // namespace tarnel
