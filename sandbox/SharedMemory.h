#pragma once

// A block of memory two processes map: created anonymous (memfd) by one,
// handed over as a descriptor, mapped by the other.

#include "common/UniqueFd.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tarnel {

class SharedMemory {
public:
    // A new zero-filled block of `bytes`; empty with `error` set on failure.
    static std::unique_ptr<SharedMemory> create(const char* name, size_t bytes, std::string& error);
    // Maps the whole block behind `fd` (its size is the file's).
    static std::unique_ptr<SharedMemory> map(UniqueFd fd, std::string& error);

    struct Key {
    private:
        friend class SharedMemory;
        Key() = default;
    };
    SharedMemory(Key, UniqueFd fd, void* data, size_t size) : fd_(std::move(fd)), data_(data), size_(size) {}
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return data_; }
    size_t size() const { return size_; }
    // What another process maps.
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    void* data_;
    size_t size_;
};

}  // namespace tarnel
