/*
 * Starts a program with its two output streams on pipes, drains both until they close, then
 * collects the exit status; the rest finds fixture bundles and their binaries in the build tree.
 * The argument and environment strings must outlive the spawn, since the pointer arrays refer into
 * them. A failed start is reported to GoogleTest and gives the default result.
 */
#include "support/RunProgram.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment, const std::string& workingDir)
{
    ProgramResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the program; the dup2 copies made below
    // lack the flag and survive.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argStrings is complete, because growing it could move the
    // strings.
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The map holds one value per key, so an entry of environment replaces the inherited one: A=1
    // with A set to 2 becomes A=2.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : environment)
        merged[key] = value;
    std::vector<std::string> envStrings;
    for (const auto& [key, value] : merged)
        envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see the end of the
    // output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    // Both pipes are served together: a child stuck on a full error pipe would never finish its
    // standard output.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe can stay in the array
                // while the other is read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string fixtureBundle(const std::string& stem)
{
    return std::string(TARNEL_FIXTURE_DIR) + "/" + stem + ".vst3";
}

}  // namespace tarnel::test

namespace tarnel::test {

std::string fixtureBinary(const std::string& stem)
{
    std::error_code error;
    // The folder is matched by its ending, as in Contents/x86_64-linux. If Contents cannot be
    // opened, the error code makes the loop empty and the failure below is reached.
    for (const auto& entry : std::filesystem::directory_iterator(fixtureBundle(stem) + "/Contents", error)) {
        if (entry.path().filename().string().ends_with("-linux"))
            return (entry.path() / (stem + ".so")).string();
    }
    ADD_FAILURE() << "no binary in " << fixtureBundle(stem);
    return {};
}

}  // namespace tarnel::test
