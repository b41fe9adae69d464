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

ScanOptions parseCommandLine(const std::vector<std::string>& args)
{
    ScanOptions options;
    options.catalogPath = catalogPath();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size())
            options.catalogPath = args[++i];
        else if (args[i] == "--force")
            options.force = true;
        else
            options.folders.push_back(absoluteFolder(args[i]));
    }
    if (options.folders.empty())
        options.folders = defaultVst3Folders(homeDir());
    return options;
}

bool isProbeCommand(const std::vector<std::string>& args)
{
    return args.size() >= 2 && args[0] == "--probe";
}

}  // namespace tarnel
