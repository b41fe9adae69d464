/*
 * Walks a folder tree depth first and gathers the directories that count as bundles. listBundles()
 * enters the root's identity in `searching`, and collect() adds each folder while it is inside it.
 * The list thus holds just the current path: a link loop ends, yet a folder reached by two
 * separate routes is searched twice.
 */
#include "scan/BundleList.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using FolderId = std::pair<dev_t, ino_t>;

// stat follows links, so a link and its target give the same device and inode pair.
bool folderId(const fs::path& path, FolderId& id)
{
    struct stat status{};
    if (stat(path.c_str(), &status) != 0)
        return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

void collect(const fs::path& folder, std::vector<FolderId>& searching, std::vector<std::string>& bundles)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A failed open or step ends this folder quietly and keeps the bundles found so far.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (!entry.is_directory(typeError))
            continue;
        const fs::path& path = entry.path();
        // A leading dot starts no extension, so a folder named just ".vst3" is searched, not
        // listed.
        const fs::path extension = path.filename().extension();
        if (extension == ".vst3") {
            bundles.push_back(path.string());
            continue;
        }
        if (!extension.empty())
            continue;
        // Symbolic links can lead back to a folder we are inside of.
        FolderId id;
        if (!folderId(path, id) || std::find(searching.begin(), searching.end(), id) != searching.end())
            continue;
        searching.push_back(id);
        collect(path, searching, bundles);
        searching.pop_back();
    }
}

}  // namespace

std::vector<std::string> listBundles(const std::string& folder)
{
    std::vector<std::string> bundles;
    std::vector<FolderId> searching;
    FolderId id;
    if (folderId(folder, id))
        searching.push_back(id);
    collect(folder, searching, bundles);
    return bundles;
}

}  // namespace tarnel
