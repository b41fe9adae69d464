// Replaces the global allocation functions and pthread_mutex_lock for the
// test program so that RealtimeGuard can count them per thread. Everything
// else behaves as usual (allocations still go through malloc, so the
// sanitizers keep watching them).
#include "support/RealtimeGuard.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <pthread.h>

#include <dlfcn.h>

namespace tarnel::test {
namespace {

thread_local bool tArmed = false;
thread_local size_t tAllocations = 0;
thread_local size_t tLocks = 0;

void* allocate(std::size_t size)
{
    if (tArmed)
        ++tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (tArmed)
        ++tAllocations;
    void* memory = nullptr;
    const size_t align = std::max(sizeof(void*), static_cast<size_t>(alignment));
    return posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}

}  // namespace

RealtimeGuard::RealtimeGuard()
{
    tAllocations = 0;
    tLocks = 0;
    tArmed = true;
}

RealtimeGuard::~RealtimeGuard()
{
    tArmed = false;
}

size_t RealtimeGuard::allocations() const
{
    return tAllocations;
}

size_t RealtimeGuard::locks() const
{
    return tLocks;
}

}  // namespace tarnel::test

void* operator new(std::size_t size)
{
    if (void* memory = tarnel::test::allocate(size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return tarnel::test::allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return tarnel::test::allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* memory = tarnel::test::allocateAligned(size, alignment))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

namespace {

using MutexLock = int (*)(pthread_mutex_t*);

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// The pthread_mutex_lock this one stands in front of, looked up once before
// main runs (the loader's lookup uses its own internal locks, not this
// function). Under ThreadSanitizer that is the sanitizer's own (unversioned)
// interceptor, which must see every lock to pair it with its unlock; otherwise
// it is the C library's.
MutexLock gRealLock = nullptr;

__attribute__((constructor(101))) void findRealLock()
{
    if (!kThreadSanitizer)
        gRealLock = reinterpret_cast<MutexLock>(dlvsym(RTLD_NEXT, "pthread_mutex_lock", "GLIBC_2.2.5"));
    if (!gRealLock)
        gRealLock = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (!gRealLock)
        std::abort();
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (tarnel::test::tArmed)
        ++tarnel::test::tLocks;
    if (!gRealLock)
        findRealLock();
    return gRealLock(mutex);
}
