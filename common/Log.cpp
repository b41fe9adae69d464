#include "common/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace tarnel {
namespace {

std::FILE* gFile = nullptr;
std::mutex gMutex;

}  // namespace

void setLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gFile) {
        std::fclose(gFile);
        gFile = nullptr;
    }
    if (!path.empty())
        gFile = std::fopen(path.c_str(), "a");
}

void logf(const char* format, ...)
{
    // Formatting happens outside the lock so a slow formatter never holds up
    // other threads; the write and the flush are one unit under it.
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    timeval now{};
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    std::tm local{};
    localtime_r(&seconds, &local);
    char clock[32];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    const int millis = static_cast<int>(now.tv_usec / 1000);

    std::lock_guard<std::mutex> lock(gMutex);
    std::FILE* out = gFile ? gFile : stderr;
    std::fprintf(out, "%s.%03d [%d] %s\n", clock, millis, static_cast<int>(getpid()), message);
    std::fflush(out);
}

}  // namespace tarnel
