// Linked into every program of a ThreadSanitizer build (cmake/QuorvaneSanitizers.cmake).
//
// ThreadSanitizer's own "mutex:" and "deadlock:" suppressions match a pattern against every frame
// of a report's stacks, so a lock misuse of ours made under a library's callback (an Xlib error
// handler, a GTK signal) would be hidden along with the library's own. Here a report about locks
// is dropped only when the library's code is on top of every stack the report has: the code that
// called the lock function is the library's, and so is the lock. Every other report goes on.
//
// ThreadSanitizer asks OnReport (a weak function of its runtime, called through its PLT) about
// each report before printing it; the report is read through the runtime's debugging interface.

#include <sanitizer/common_interface_defs.h>

#include <cstring>

namespace __tsan {
struct ReportDesc;
}

extern "C" {
void* __tsan_get_current_report();
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount, int* mopCount,
                           int* locCount, int* mutexCount, int* threadCount, int* uniqueTidCount, void** sleepTrace,
                           unsigned long traceSize);
int __tsan_get_report_stack(void* report, unsigned long index, void** trace, unsigned long traceSize);
}

namespace {

/// The libraries whose own lock use is not ours to judge. GLib's lock functions end in a jump
/// to the lock, so the code on top is the library that called them: our own use of a GLib lock
/// shows our code on top and is judged.
const char* const kLibrariesOfTheirOwnLocks[] = {
    // The display lock: ThreadSanitizer sees libX11 take it twice on GDK's connection (its wait
    // for the lock is not seen as a release).
    "libX11.so",
    // GDK releases a lock of its own on the thread GTK runs on after another thread made it.
    "libgdk-3.so",
    // GObject takes its type lock inside a class initialisation (class lock) and the other way round.
    "libgobject-2.0.so",
};

bool isAboutLocks(const char* description) {
    return std::strncmp(description, "mutex-", 6) == 0 || std::strcmp(description, "lock-order-inversion") == 0;
}

/// The file of the code at the address, "" when unknown. Asked of the runtime's own list of
/// modules: the dynamic loader's lock is not to be taken while a report is made.
void moduleOf(void* address, char (&module)[512]) {
    void* offset = nullptr;
    if (__sanitizer_get_module_and_offset_for_pc(address, module, sizeof module, &offset) == 0) module[0] = '\0';
}

bool isTheLibraryOfItsOwnLocks(const char* module) {
    for (const char* library : kLibrariesOfTheirOwnLocks)
        if (std::strstr(module, library) != nullptr) return true;
    return false;
}

/// Whether the first frame outside ThreadSanitizer's runtime is one of those libraries'.
bool libraryCodeIsOnTop(void* report, int stack) {
    void* trace[16] = {};
    if (__tsan_get_report_stack(report, static_cast<unsigned long>(stack), trace, 16) == 0) return false;
    for (void* frame : trace) {
        if (frame == nullptr) return false;
        char module[512];
        moduleOf(frame, module);
        if (std::strstr(module, "libtsan") != nullptr) continue;
        return isTheLibraryOfItsOwnLocks(module);
    }
    return false;
}

}  // namespace

namespace __tsan {

__attribute__((visibility("default"))) bool OnReport(const ReportDesc*, bool suppressed) {
    if (suppressed) return true;
    void* report = __tsan_get_current_report();
    const char* description = nullptr;
    int count = 0, stackCount = 0, mopCount = 0, locCount = 0, mutexCount = 0, threadCount = 0, uniqueTidCount = 0;
    void* sleepTrace[1] = {};
    if (report == nullptr ||
        __tsan_get_report_data(report, &description, &count, &stackCount, &mopCount, &locCount, &mutexCount,
                               &threadCount, &uniqueTidCount, sleepTrace, 1) == 0 ||
        description == nullptr || !isAboutLocks(description) || stackCount == 0)
        return false;
    for (int stack = 0; stack < stackCount; ++stack)
        if (!libraryCodeIsOnTop(report, stack)) return false;
    return true;
}

}  // namespace __tsan
