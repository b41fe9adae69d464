#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnel::test {

// How many threads of this process carry `name` (as /proc shows them).
inline int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

}  // namespace tarnel::test
