#ifndef GraphicsSanitizerSupport_h
#define GraphicsSanitizerSupport_h

// Include in exactly one file of a test program that draws with OpenGL on Mesa or lays out text
// (it defines the functions the sanitizer runtimes look up). It keeps the sanitizers to faults of our own:
//
// - Mesa's software driver (swrast_dri.so) keeps part of what its shader compiler allocates in
//   its own globals. Once the driver is unloaded (eglTerminate, glvnd's clean-up at exit),
//   LeakSanitizer no longer sees those globals and reports the memory as leaked. Loading the
//   driver once more with RTLD_NODELETE keeps it mapped until exit; nothing else changes.

#include <EGL/egl.h>
#include <dlfcn.h>

#include <string>

namespace QuorvaneTest {

inline bool keepMesaDriverLoaded() {
    Dl_info eglLibrary;
    if (!dladdr(reinterpret_cast<void*>(&eglGetDisplay), &eglLibrary) || !eglLibrary.dli_fname) {
        return false;
    }
    const std::string libraryPath = eglLibrary.dli_fname;
    const std::string driverPath = libraryPath.substr(0, libraryPath.rfind('/') + 1) + "dri/swrast_dri.so";
    return dlopen(driverPath.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
}

inline const bool kMesaDriverKeptLoaded = keepMesaDriverLoaded();

}  // namespace QuorvaneTest

// LeakSanitizer, for the font libraries too: fontconfig keeps its caches behind offsets instead of pointers, so
// LeakSanitizer takes what it still holds at exit for leaks. Default visibility: the runtime
// finds the function in the program's dynamic symbols.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer reads its list of library families from scripts/sanitizers/tsan.supp, which
// a ThreadSanitizer build hands to every test and the programs the tests start.

#endif
