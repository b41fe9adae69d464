#include "scan/CommandLine.h"

#include "common/RuntimePaths.h"
#include "platform/Vst3Folders.h"

#include <filesystem>

namespace tarnel {

namespace {

// The catalog is read by other processes with other working directories, so
// bundle paths must not depend on ours.
std::string absoluteFolder(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.string();
}

}  // namespace

ScanCommand parseCommandLine(const std::vector<std::string>& args)
{
    ScanCommand command;
    ScanOptions& options = command.options;
    options.catalogPath = catalogPath();
    const auto fail = [&](std::string error) {
        command.kind = ScanCommand::Kind::Error;
        command.error = std::move(error);
        return command;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.folders.push_back(absoluteFolder(arg));
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            command.kind = ScanCommand::Kind::Help;
            return command;
        } else if (arg == "--version") {
            command.kind = ScanCommand::Kind::Version;
            return command;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--list") {
            command.kind = ScanCommand::Kind::List;
        } else if (arg == "--out" || arg.rfind("--out=", 0) == 0) {
            std::string path;
            if (arg == "--out") {
                if (i + 1 >= args.size())
                    return fail("--out needs a path");
                path = args[++i];
            } else {
                path = arg.substr(6);
            }
            if (path.empty())
                return fail("--out needs a path");
            options.catalogPath = path;
            command.defaultCatalog = false;
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    if (options.folders.empty())
        options.folders = defaultVst3Folders(homeDir());
    return command;
}

std::string usageText()
{
    return "Usage: tarnel-scan [--out CATALOG] [--force] [--] [FOLDER...]\n"
           "       tarnel-scan --list [--out CATALOG]\n"
           "\n"
           "Finds the VST3 plug-ins that offer ARA in FOLDERs (default: ~/.vst3,\n"
           "/usr/lib/vst3 and /usr/local/lib/vst3) and catalogues them for\n"
           "tarnel-bridge. Bundles unchanged since the last scan are not probed again.\n"
           "\n"
           "  --out CATALOG   write the catalog there (default: plugins.json in the\n"
           "                  runtime folder, created when missing); the skip list\n"
           "                  goes beside it\n"
           "  --force         probe every bundle again\n"
           "  --list          print the catalog and the bundles left out (with the\n"
           "                  reason) as tables, without scanning\n"
           "  --help, -h      show this text\n"
           "  --version       print the version\n"
           "  --              what follows is a folder, even when it starts with '-'\n"
           "\n"
           "Exit status: 0 when the catalog was written, 1 when it could not be,\n"
           "2 for a bad command line.\n";
}

bool isProbeCommand(const std::vector<std::string>& args)
{
    return args.size() >= 2 && args[0] == "--probe";
}

}  // namespace tarnel
