// tarnel-scan: finds the VST3 plug-ins that offer ARA and catalogues them.
// Also runs as its own probe child ("--probe <bundle>").
#include "platform/ExecutablePath.h"
#include "scan/CommandLine.h"
#include "scan/Probe.h"
#include "scan/Scan.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (tarnel::isProbeCommand(args))
        tarnel::probe(args[1]);

    tarnel::ScanOptions options = tarnel::parseCommandLine(args);
    options.probe.program = tarnel::executablePath();
    const tarnel::ScanSummary summary = tarnel::runScan(options, stderr);
    return summary.written ? 0 : 1;
}
