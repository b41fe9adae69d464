#include "scan/Prefilter.h"

#include "common/RegularFile.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunkSize = 1 << 20;
constexpr int kDeepestExamined = 3;  // depth 0: the entries of Contents itself
constexpr uintmax_t kLargestFile = uintmax_t(1) << 29;

bool searchContents(const fs::path& contents)
{
    std::error_code error;
    fs::recursive_directory_iterator it(contents, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        if (it.depth() > kDeepestExamined) {
            it.disable_recursion_pending();
            continue;
        }
        // Links to folders are never followed (the iterator's default).
        if (entry.path().filename() == "_CodeSignature")
            it.disable_recursion_pending();
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        const uintmax_t size = entry.file_size(typeError);
        if (typeError || size == 0 || size >= kLargestFile)
            continue;
        if (fileContains(entry.path().string(), kAraMarker))
            return true;
    }
    return false;
}

}  // namespace

bool fileContains(const std::string& path, std::string_view needle)
{
    // A bundle may hold a FIFO or a device under any name; only files are read.
    const OpenedFile file = openRegularFileForReading(path);
    if (!file)
        return false;
    if (needle.empty())
        return true;
    // The tail of the previous chunk stays in front of the next one, so a
    // match across the boundary is still seen.
    std::vector<char> buffer(kChunkSize + needle.size());
    size_t kept = 0;
    for (;;) {
        const ssize_t read = ::read(file.fd.get(), buffer.data() + kept, kChunkSize);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        const size_t got = static_cast<size_t>(read);
        const std::string_view window(buffer.data(), kept + got);
        if (window.find(needle) != std::string_view::npos)
            return true;
        kept = std::min(needle.size() - 1, window.size());
        std::copy(window.end() - static_cast<ptrdiff_t>(kept), window.end(), buffer.begin());
    }
}

std::string prefilterReason(const std::string& bundlePath)
{
    const fs::path contents = fs::path(bundlePath) / "Contents";
    const fs::path moduleInfo = contents / "Resources" / "moduleinfo.json";
    struct stat status{};
    if (lstat(moduleInfo.c_str(), &status) == 0)
        return fileContains(moduleInfo.string(), kAraMarker) ? "moduleinfo" : "";
    // Anything but "not there" means the bundle cannot be inspected: rejected.
    if (errno != ENOENT && errno != ENOTDIR)
        return "";
    return searchContents(contents) ? "marker" : "";
}

}  // namespace tarnel
