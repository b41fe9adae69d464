/*
 * Starts a child program with one end of a socket pair as its control channel, then watches it and
 * ends it. start() gathers the descriptors and spawn settings and hands our end and the pidfd to
 * the new object. From then on the destructor and ended() both go through reap(), which collects
 * the exit status once and remembers it. The reaped_ flag also guards the pid, since the system
 * may give the number to another process after that.
 */
#include "sandbox/SandboxProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnel {

namespace {

// Spawn attributes and file actions, released whatever happens.
struct SpawnSetup {
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = ::strsignal(signal);
        // strsignal may return null, which must not reach the string concatenation.
        return "killed by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
    }
    return "ended";
}

}  // namespace

SandboxProcess::SandboxProcess(Key, pid_t pid, UniqueFd pidFd, UniqueFd control)
    : pid_(pid), pidFd_(std::move(pidFd)), control_(std::move(control))
{
}

std::unique_ptr<SandboxProcess> SandboxProcess::start(const std::string& program, const std::vector<std::string>& args,
                                                      std::string& error)
{
    int ends[2];
    // Close-on-exec keeps both original descriptors out of the started program. Only the copy that
    // dup2 makes stays open there, because dup2 clears the flag. If the child inherited our end
    // too, it would not see the channel close when we leave.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("cannot create the control channel: ") + std::strerror(errno);
        return nullptr;
    }
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    if (theirs.get() == kSandboxControlFd) {
        // dup2 onto itself would keep close-on-exec: move it out of the way first.
        theirs.reset(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kSandboxControlFd + 1));
    }

    SpawnSetup setup;
    // The workstation's signal mask and handlers are its own, not the sandbox's.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), kSandboxControlFd);

    // All strings are in place before argv takes pointers into them: growing texts later could
    // move them and leave argv dangling. By convention argv[0] is the program itself.
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (failed != 0) {
        error = "cannot start " + program + ": " + std::strerror(failed);
        return nullptr;
    }
    UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Our copy of the child's end closes on return, so the channel reads as closed once the child
    // has gone.
    return std::make_unique<SandboxProcess>(Key{}, pid, std::move(pidFd), std::move(ours));
}

// Collects the child if it has ended: WNOHANG only looks, 0 waits for it. False leaves `how`
// untouched. After a first success the remembered text is returned without another waitpid, which
// could no longer find the child.
bool SandboxProcess::reap(int options, std::string& how)
{
    if (reaped_) {
        how = how_;
        return true;
    }
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, options);
    if (got == pid_) {
        how_ = describe(status);
    } else if (got < 0 && errno == ECHILD) {
        // The workstation collects its children itself (SIGCHLD ignored or reaped there).
        how_ = "ended";
    } else {
        return false;
    }
    reaped_ = true;
    pidFd_.reset();
    how = how_;
    return true;
}

bool SandboxProcess::ended(std::string& how)
{
    return reap(WNOHANG, how);
}

void SandboxProcess::kill()
{
    if (!reaped_)
        ::kill(pid_, SIGKILL);
}

SandboxProcess::~SandboxProcess()
{
    std::string how;
    if (reaped_)
        return;
    // Closing our end tells the sandbox to leave; it has a moment to do so.
    ::shutdown(control_.fd(), SHUT_RDWR);
    // At most 50 looks 10 ms apart, so destroying a running child can block for about half a
    // second before it is killed.
    for (int i = 0; i < 50; ++i) {
        if (reap(WNOHANG, how))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
    // SIGKILL cannot be caught or ignored, so this waits for the end and leaves no zombie behind.
    reap(0, how);
}

}  // namespace tarnel
