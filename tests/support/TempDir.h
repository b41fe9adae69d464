#pragma once

#include <string>
#include <vector>

namespace tarnel::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Small file helpers for building trees in tests.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);
// The messages a log file holds: each line without its time and process id.
std::vector<std::string> logMessages(const std::string& path);
// Sets the modification time of `path` (not following links).
void setModificationTime(const std::string& path, long long seconds);

}  // namespace tarnel::test
