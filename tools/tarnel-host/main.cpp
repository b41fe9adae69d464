// tarnel-host: a headless CLAP host for the tests, the demo and trying a CLAP
// plug-in by hand; with --session it also plays the host mod over the
// bridges' real socket and renders several tracks of one project.

#include <iostream>

#include "common/Version.h"

#include "tarnel-host/CommandLine.h"
#include "clap-hosting/RuleBreaks.h"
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
    if (options.version) {
        std::cout << "tarnel-host " << tarnel::kVersion << '\n';
        return 0;
    }
    const bool ran = runSession(options, std::cout, error);
    if (!ran)
        std::cerr << "tarnel-host: " << error << '\n';
    // A broken rule fails the run even when everything else went well.
    if (const unsigned broken = brokenRuleCount(); broken > 0) {
        std::cerr << "tarnel-host: the plug-in broke " << broken << " CLAP rule" << (broken == 1 ? "" : "s") << '\n';
        // Takes precedence over the session's own result: a failed session with two broken rules
        // prints both messages and returns this code, not 1.
        return kExitRuleBroken;
    }
    return ran ? 0 : 1;
}
