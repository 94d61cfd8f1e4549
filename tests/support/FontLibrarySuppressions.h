#ifndef FontLibrarySuppressions_h
#define FontLibrarySuppressions_h

// Sanitizer reports from inside the font libraries, not from our code. Include this header in
// exactly one file of a test program that lays out text.
//
// - fontconfig keeps its caches behind offsets instead of pointers, so LeakSanitizer takes
//   what it still holds at exit for leaks.
// - Pango loads the font configuration and sorts font sets on threads of its own and waits for
//   them with GLib's futex-based locks, which ThreadSanitizer cannot see; it then reports the
//   hand-over of their results (fontconfig patterns, HarfBuzz and FreeType objects) as races.
// A race or leak whose stacks stay within our own code is still reported.

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libglib-2.0.so\n"
           "race:libharfbuzz.so\n"
           "race:libfreetype.so\n"
           "race:libcairo.so\n";
}

#endif
