#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnel::test {

struct ProgramResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs `program` with `args` and the current environment plus `environment`
// (in `workingDir` when given), and waits for it.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& workingDir = {});

// The VST3 fixture bundle of that name, in the build tree.
std::string fixtureBundle(const std::string& stem);
// The shared object inside that bundle.
std::string fixtureBinary(const std::string& stem);

}  // namespace tarnel::test
