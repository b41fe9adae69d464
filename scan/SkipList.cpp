#include "scan/SkipList.h"

#include "common/TextFile.h"

#include <cstdlib>
#include <string_view>

namespace tarnel {

SkipList readSkipList(const std::string& path)
{
    SkipList list;
    std::string text;
    std::string ignored;
    if (!readTextFile(path, text, ignored))
        return list;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t tab = line.rfind('\t');
        if (tab == std::string_view::npos)
            continue;
        // strtoll skips leading blanks and reads text that is no number as 0.
        const std::string seconds(line.substr(tab + 1));
        list[std::string(line.substr(0, tab))] = std::strtoll(seconds.c_str(), nullptr, 10);
    }
    return list;
}

bool writeSkipList(const std::string& path, const SkipList& list)
{
    std::string text;
    for (const auto& [bundle, mtime] : list)
        text += bundle + '\t' + std::to_string(mtime) + '\n';
    std::string ignored;
    return writeTextFile(path, text, ignored);
}

}  // namespace tarnel
