/*
 * Makes memfd blocks and maps them shared, for reading and writing. create() only opens and sizes
 * the descriptor, then passes it to map(), so the creating and the receiving process take the same
 * path and both read the size from the file. The resulting object owns the descriptor and the
 * mapping.
 */
#include "sandbox/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace tarnel {

namespace {

// Reads errno, so call it directly after the failed call, before another one can overwrite it.
std::unique_ptr<SharedMemory> fail(std::string& error, const std::string& what)
{
    error = what + ": " + std::strerror(errno);
    return nullptr;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::create(const char* name, size_t bytes, std::string& error)
{
    UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
    if (!fd)
        return fail(error, "cannot create shared memory");
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0)
        return fail(error, "cannot size shared memory");
    return map(std::move(fd), error);
}

std::unique_ptr<SharedMemory> SharedMemory::map(UniqueFd fd, std::string& error)
{
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return fail(error, "cannot read shared memory's size");
    // Handled apart from fail() because fstat succeeded and errno says nothing here; mmap would
    // refuse a length of zero.
    if (status.st_size <= 0) {
        error = "shared memory is empty";
        return nullptr;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
    if (data == MAP_FAILED)
        return fail(error, "cannot map shared memory");
    // The audio thread must never wait for a page: the mapping is populated
    // above and kept in memory where the limit allows.
    ::mlock(data, size);
    return std::make_unique<SharedMemory>(Key{}, std::move(fd), data, size);
}

SharedMemory::~SharedMemory()
{
    ::munmap(data_, size_);
}

}  // namespace tarnel
