/*
 * Turns the skip list into tab-separated text and back. The reader splits each line from its right
 * end, because a path may itself contain tabs; the writer keeps tabs out of the reason so that
 * this split finds the right fields.
 */
#include "scan/SkipList.h"

#include "common/TextFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace tarnel {

namespace {

bool isInteger(std::string_view text)
{
    if (!text.empty() && text[0] == '-')
        text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// strtoll skips leading blanks and reads text that is no number as 0.
int64_t secondsOf(std::string_view text) { return std::strtoll(std::string(text).c_str(), nullptr, 10); }

}  // namespace

SkipList readSkipList(const std::string& path)
{
    SkipList list;
    std::string text;
    std::string ignored;
    // Every reported read failure ends here as an empty list, with the error text dropped.
    if (!readTextFile(path, text, ignored))
        return list;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t last = line.rfind('\t');
        if (last == std::string_view::npos)
            continue;
        // With the tab at index 0, last - 1 would wrap to npos and rfind would find that same tab
        // again.
        const size_t before = last == 0 ? std::string_view::npos : line.rfind('\t', last - 1);
        // An integer between the last two tabs marks the three-field form. For the fields /a,
        // b.vst3 and 170 the middle is no integer, so the path is /a, tab, b.vst3.
        if (before != std::string_view::npos && isInteger(line.substr(before + 1, last - before - 1))) {
            // A path listed twice keeps its later line.
            list[std::string(line.substr(0, before))] = {secondsOf(line.substr(before + 1, last - before - 1)),
                                                         std::string(line.substr(last + 1))};
        } else {
            list[std::string(line.substr(0, last))] = {secondsOf(line.substr(last + 1)), ""};
        }
    }
    return list;
}

bool writeSkipList(const std::string& path, const SkipList& list)
{
    std::string text;
    for (const auto& [bundle, skip] : list) {
        std::string reason = skip.reason;
        std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
        text += bundle + '\t' + std::to_string(skip.mtime) + '\t' + reason + '\n';
    }
    std::string ignored;
    return writeTextFile(path, text, ignored);
}

}  // namespace tarnel
