#ifndef GraphicsSanitizerSupport_h
#define GraphicsSanitizerSupport_h

// Include in exactly one file of a test program that draws with OpenGL on Mesa or lays out text
// (it defines the functions the sanitizer runtimes look up). It keeps the sanitizers to faults of our own:
//
// - Mesa's software driver (swrast_dri.so) keeps part of what its shader compiler allocates in
//   its own globals. Once the driver is unloaded (eglTerminate, glvnd's clean-up at exit),
//   LeakSanitizer no longer sees those globals and reports the memory as leaked. Loading the
//   driver once more with RTLD_NODELETE keeps it mapped until exit; nothing else changes.
// - The driver is not built with ThreadSanitizer: the atomics its rasterizer threads
//   synchronise with are invisible, so the driver's own fences look racy (see below).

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

// Default visibility: the runtime finds these in the program's dynamic symbols.
//
// The font libraries too: fontconfig keeps its caches behind offsets instead of pointers, so
// LeakSanitizer takes what it still holds at exit for leaks; Pango hands results between its
// own threads with GLib's futex-based locks, which ThreadSanitizer cannot see. A race or leak
// whose stacks stay within our own code is still reported.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer: the libraries are not instrumented, so what it sees of them are the calls
// they make into its interceptors (memcpy, free, their locks). "called_from_lib" makes it ignore
// exactly those calls, and nothing else: every access our own code makes is still checked, so a
// report with one of our frames on top is never suppressed. (A "race:" pattern matches any frame
// of either stack, and would hide our own races wherever our code calls into a library or a
// library calls back into ours.) Mesa's driver synchronises its rasterizer threads with atomics
// ThreadSanitizer cannot see, and unlocks inline some of the locks its JIT (LLVM, and libgcc's
// frame registry for the code it makes) takes, so all three are ignored together. Pango hands
// results between its threads with GLib's futex locks; a lock one of these libraries takes may
// be released by another of the family, so the family is ignored as a whole.
// libX11 unlocks the display lock twice when its connection breaks and the connection's exit
// handler returns (the render view's way of outliving a vanished X server): that report has
// libX11 on top, and only the mutex misuse report is suppressed there.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libLLVM-15.so.1\n"
           "called_from_lib:libgcc_s.so.1\n"
           "mutex:libX11.so.6\n"
           "called_from_lib:libfontconfig.so\n"
           "called_from_lib:libpangoft2-1.0.so\n"
           "called_from_lib:libpango-1.0.so\n"
           "called_from_lib:libpangocairo-1.0.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libpixman-1.so\n"
           "called_from_lib:libharfbuzz.so\n"
           "called_from_lib:libfreetype.so\n"
           "called_from_lib:libcairo.so\n"
           // GObject registers an interface (type lock) from inside a class initialisation
           // (class lock) and the other way round; both locks are GObject's own.
           "deadlock:g_type_add_interface_static\n";
}

#endif
