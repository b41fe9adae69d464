/*
 * Forks a child that gives up its rights, runs the check there and carries the answer back as an
 * exit status: 0 for true, 1 for false, 2 when the rights could not be dropped.
 */
#include "support/OtherUser.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel::test {

bool runAsOtherUser(const std::function<bool()>& check)
{
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (child == 0) {
        // The user id goes last: after setuid the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        ADD_FAILURE() << "the child could not become another user";
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

}  // namespace tarnel::test
