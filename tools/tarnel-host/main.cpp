#include <iostream>

#include "tarnel-host/CommandLine.h"
#include "tarnel-host/Session.h"

int main(int argc, char** argv)
{
    using namespace tarnel::host;
    Options options;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "tarnel-host: " << error << '\n';
        return 1;
    }
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    if (!runSession(options, std::cout, error)) {
        std::cerr << "tarnel-host: " << error << '\n';
        return 1;
    }
    return 0;
}
