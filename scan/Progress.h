#pragma once

#include <cstdio>
#include <string>

namespace tarnel {

// One line of progress at the bottom of a terminal ("probing 12/140:
// Foo.vst3"), rewritten in place and wiped before any other line is printed
// and at the end. When the stream is no terminal it prints nothing at all,
// so what scripts read stays as it was.
class Progress {
public:
    Progress(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(const std::string& text);
    // Wipes the line (call before printing anything else to the stream).
    void clear();

private:
    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
};

}  // namespace tarnel
