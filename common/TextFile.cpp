#include "common/TextFile.h"

#include <cstdio>
#include <memory>

namespace tarnel {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool readTextFile(const std::string& path, std::string& text)
{
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    text.clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, got);
    return !std::ferror(file.get());
}

bool writeTextFile(const std::string& path, std::string_view text)
{
    UniqueFile file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // fclose flushes; its failure (a full disk, say) is a failed write too.
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed;
}

}  // namespace tarnel
