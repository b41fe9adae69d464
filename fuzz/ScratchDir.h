#pragma once

// A folder of the fuzzer process's own for the readers that take a path:
// the input is written to a real file and read back through the real code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tarnel::fuzz {

class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnel-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the file `name` (relative to the folder) with the bytes; aborts
    // when it cannot, since a run that reads nothing would fuzz nothing.
    std::string write(const std::string& name, const uint8_t* data, size_t size) const
    {
        const std::string file = path_ + "/" + name;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
        if (!out || std::fwrite(data, 1, size, out.get()) != size || std::fflush(out.get()) != 0) {
            std::perror(file.c_str());
            std::abort();
        }
        return file;
    }

private:
    std::string path_;
};

}  // namespace tarnel::fuzz
