/*
 * Turns the argument list into a ScanCommand in one pass from left to right, then checks the
 * combinations that only show once everything is read. Small helpers make paths absolute and pick
 * option values out of either spelling. Default folders are filled in last, after the check that
 * isolation options came without folders. Errors travel inside the returned command, and nothing
 * is printed or scanned here.
 */
#include "scan/CommandLine.h"

#include "common/RuntimePaths.h"
#include "platform/Vst3Folders.h"

#include <filesystem>

namespace tarnel {

namespace {

// The catalog is read by other processes with other working directories, so
// bundle paths must not depend on ours.
std::string absolutePath(const std::string& path)
{
    // The error-code overload does not throw when the working directory cannot be read; the path
    // then stays as given.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// "--option VALUE" or "--option=VALUE": true when args[i] is that option,
// with its value (empty when none follows) and `i` on the last argument used.
bool takeValue(const std::vector<std::string>& args, size_t& i, const std::string& option, std::string& value)
{
    const std::string& arg = args[i];
    if (arg == option) {
        // The next argument is the value whatever it looks like: "--out --force" gives the path
        // "--force". Stepping `i` here keeps the caller's loop from reading the value again as an
        // argument.
        value = i + 1 < args.size() ? args[++i] : "";
        return true;
    }
    // The "=" belongs to the comparison, so "--output=x" does not pass for "--out". With
    // "--out=a=b" the value is "a=b", as only the first "=" is cut off.
    if (arg.rfind(option + "=", 0) == 0) {
        value = arg.substr(option.size() + 1);
        return true;
    }
    return false;
}

// A bundle path as the scanner wrote it: absolute, without a trailing "/".
std::string bundlePath(const std::string& name)
{
    // In the folder /work, "Foo.vst3/" becomes "/work/Foo.vst3". The size check keeps a lone "/"
    // from shrinking to nothing.
    std::string path = absolutePath(name);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

ScanCommand parseCommandLine(const std::vector<std::string>& args)
{
    ScanCommand command;
    ScanOptions& options = command.options;
    // Set before the loop so that --out can replace it.
    options.catalogPath = catalogPath();
    // Returns a copy of the command as parsed so far, with the kind overwritten, so an earlier
    // --list does not hide the error.
    const auto fail = [&](std::string error) {
        command.kind = ScanCommand::Kind::Error;
        command.error = std::move(error);
        return command;
    };
    std::string isolationOption;  // the first --isolate or --no-isolate, for messages
    // Records the name both as typed and as a path, because it is not yet known whether it means a
    // plug-in, an id or a bundle. The changes keep their order, and a later one for the same
    // plug-in wins.
    const auto isolate = [&](const std::string& option, const std::string& name, Isolation isolation) {
        if (isolationOption.empty())
            isolationOption = option;
        command.isolation.push_back({name, bundlePath(name), isolation});
    };
    bool optionsEnded = false;
    std::string value;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as folders too. After "--" everything does,
        // including a second "--".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.folders.push_back(absolutePath(arg));
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help and version return at once, so what follows them is not checked: "--help
            // --bogus" shows the help, while "--bogus --help" is an error.
            command.kind = ScanCommand::Kind::Help;
            return command;
        } else if (arg == "--version") {
            command.kind = ScanCommand::Kind::Version;
            return command;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--list") {
            // Only notes the mode and reads on, since --out may still follow.
            command.kind = ScanCommand::Kind::List;
        } else if (takeValue(args, i, "--out", value)) {
            // An empty value covers both "--out" as the last argument and "--out=".
            if (value.empty())
                return fail("--out needs a path");
            // Kept as typed, unlike the folders. When --out is repeated, the last one counts.
            options.catalogPath = value;
            command.defaultCatalog = false;
        } else if (takeValue(args, i, "--isolate", value)) {
            if (value.empty())
                return fail("--isolate needs a plug-in name");
            isolate("--isolate", value, Isolation::Process);
        } else if (takeValue(args, i, "--no-isolate", value)) {
            if (value.empty())
                return fail("--no-isolate needs a plug-in name");
            isolate("--no-isolate", value, Isolation::InProcess);
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    // Changing the choice only rewrites the catalog: folders or --force beside
    // it would promise a scan that does not happen.
    if (!isolationOption.empty()) {
        if (!options.folders.empty())
            return fail(isolationOption + " takes no folders");
        if (options.force)
            return fail(isolationOption + " cannot be combined with --force");
        if (command.kind == ScanCommand::Kind::List)
            return fail(isolationOption + " cannot be combined with --list");
        // Set only after the checks above, because the --list check still needs the kind the loop
        // left.
        command.kind = ScanCommand::Kind::Isolate;
    }
    // Must stay below the isolation checks: filled in earlier, the defaults would look like
    // folders given beside --isolate.
    if (options.folders.empty())
        options.folders = defaultVst3Folders(homeDir());
    return command;
}

// The option names are spelled out here and again in parseCommandLine(), so a new option needs an
// entry in both.
std::string usageText()
{
    return "Usage: tarnel-scan [--out CATALOG] [--force] [--] [FOLDER...]\n"
           "       tarnel-scan --list [--out CATALOG]\n"
           "       tarnel-scan (--isolate NAME | --no-isolate NAME)... [--out CATALOG]\n"
           "\n"
           "Finds the VST3 plug-ins that offer ARA in FOLDERs (default: ~/.vst3,\n"
           "/usr/lib/vst3 and /usr/local/lib/vst3) and catalogues them for\n"
           "tarnel-bridge. Bundles unchanged since the last scan are not probed again.\n"
           "\n"
           "  --out CATALOG      write the catalog there (default: plugins.json in the\n"
           "                     runtime folder, created when missing); the skip list\n"
           "                     goes beside it\n"
           "  --force            probe every bundle again\n"
           "  --list             print the catalog and the bundles left out (with the\n"
           "                     reason) as tables, without scanning\n"
           "  --isolate NAME     have tarnel-bridge host the catalogued plug-in NAME (its\n"
           "                     name, CLAP id or bundle path; every plug-in of that\n"
           "                     name) isolated in a process of its own; rescans keep\n"
           "                     the choice\n"
           "  --no-isolate NAME  host it in the workstation's process again (the default)\n"
           "  --help, -h         show this text\n"
           "  --version          print the version\n"
           "  --                 what follows is a folder, even when it starts with '-'\n"
           "\n"
           "--isolate and --no-isolate change the catalog without scanning: they may be\n"
           "repeated (applied left to right) and take no folders, --force or --list.\n"
           "\n"
           "Exit status: 0 when the catalog was written (or already held the choice),\n"
           "1 when it could not be, when there is none to list or change, or when a\n"
           "NAME matches no catalogued plug-in (then nothing is changed), 2 for a bad\n"
           "command line.\n";
}

bool isProbeCommand(const std::vector<std::string>& args)
{
    // Only the first position counts. "--probe" without a path is no probe command, and
    // parseCommandLine() would reject it as an unknown option.
    return args.size() >= 2 && args[0] == "--probe";
}

}  // namespace tarnel
