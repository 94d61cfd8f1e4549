/*
 * Writes log lines to standard output, with both the narrow and the wide writer holding one mutex
 * from text to flush, so lines from different threads do not mix.
 */
#include "VisualErrorHandling.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>

namespace Orbel {

namespace {
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void writeLog(const char* text) {
    std::lock_guard<std::mutex> lock(logMutex());
    std::fputs(text ? text : "", stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeLogW(const wchar_t* text) {
    std::lock_guard<std::mutex> lock(logMutex());
    // stdout is byte-oriented here; print the wide text through the C library's conversion.
    std::printf("%ls\n", text ? text : L"");
    std::fflush(stdout);
}

void writeLogFormat(const char* format, ...) {
    char line[kLogLineBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    // writeLog takes the mutex itself; holding it here too would deadlock, since std::mutex is not
    // recursive.
    writeLog(line);
}

}  // namespace Orbel
