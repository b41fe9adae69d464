// tarnel-sandbox: hosts the bridges of one isolated plug-in for the
// workstation process that started it, so that a crash of the plug-in ends
// this process and not the workstation.

#include "common/Version.h"
#include "sandbox/SandboxProcess.h"
#include "tarnel-sandbox/Server.h"
#include "tarnel-sandbox/XErrors.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarnel-sandbox %s\n", tarnel::kVersion);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "Usage: tarnel-sandbox\n\nStarted by the bridge for a plug-in isolated in a process of "
                             "its own, with its control channel as descriptor %d; not run by hand.\n",
                     tarnel::kSandboxControlFd);
        return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) ? 0 : 2;
    }
    struct stat status {};
    if (::fstat(tarnel::kSandboxControlFd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        std::fprintf(stderr, "tarnel-sandbox: descriptor %d is not a control channel (started by hand?)\n",
                     tarnel::kSandboxControlFd);
        return 2;
    }
    // Nothing else of the workstation's stays open here.
    ::syscall(SYS_close_range, tarnel::kSandboxControlFd + 1, ~0u, 0);
    // Gone with the workstation, even when the plug-in holds the main thread.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 1;
    ::fcntl(tarnel::kSandboxControlFd, F_SETFD, FD_CLOEXEC);
    tarnel::sandbox::installXErrorHandler();
    tarnel::sandbox::Server server{tarnel::UniqueFd(tarnel::kSandboxControlFd)};
    return server.run();
}
