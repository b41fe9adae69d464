// tarnel-scan: finds the VST3 plug-ins that offer ARA and catalogues them.
// Also runs as its own probe child ("--probe <bundle>").
#include "common/RuntimePaths.h"
#include "common/Version.h"
#include "platform/ExecutablePath.h"
#include "scan/CommandLine.h"
#include "scan/Isolation.h"
#include "scan/Listing.h"
#include "scan/Probe.h"
#include "scan/Scan.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The modes that only read or change the catalog need one to be there.
bool haveCatalog(const std::string& catalogPath)
{
    struct stat info{};
    if (::stat(catalogPath.c_str(), &info) == 0)
        return true;
    std::fprintf(stderr, "tarnel-scan: no catalog at %s; run tarnel-scan to make one\n", catalogPath.c_str());
    return false;
}

int list(const std::string& catalogPath)
{
    if (!haveCatalog(catalogPath))
        return 1;
    const std::string text =
        tarnel::listingOf(tarnel::readCatalog(catalogPath), tarnel::readSkipList(catalogPath + ".skip"));
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (tarnel::isProbeCommand(args))
        tarnel::probe(args[1]);

    tarnel::ScanCommand command = tarnel::parseCommandLine(args);
    switch (command.kind) {
    case tarnel::ScanCommand::Kind::Help:
        std::fputs(tarnel::usageText().c_str(), stdout);
        return 0;
    case tarnel::ScanCommand::Kind::Version:
        std::printf("tarnel-scan %s\n", tarnel::kVersion);
        return 0;
    case tarnel::ScanCommand::Kind::Error:
        std::fprintf(stderr, "tarnel-scan: %s\n\n%s", command.error.c_str(), tarnel::usageText().c_str());
        return 2;
    case tarnel::ScanCommand::Kind::List:
        return list(command.options.catalogPath);
    case tarnel::ScanCommand::Kind::Isolate:
        if (!haveCatalog(command.options.catalogPath))
            return 1;
        return tarnel::changeIsolation(command.options.catalogPath, command.isolation, stdout, stderr);
    case tarnel::ScanCommand::Kind::Scan:
        break;
    }
    // The runtime folder is the bridges' too: made private, as they make it.
    std::string error;
    if (command.defaultCatalog && !tarnel::createRuntimeDir(error)) {
        std::fprintf(stderr, "tarnel-scan: %s\n", error.c_str());
        return 1;
    }
    command.options.probe.program = tarnel::executablePath();
    command.options.progress = ::isatty(STDERR_FILENO) == 1;
    const tarnel::ScanSummary summary = tarnel::runScan(command.options, stderr);
    return summary.written ? 0 : 1;
}
