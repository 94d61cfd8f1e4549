#!/usr/bin/env bash
# Builds and runs the whole test suite three ways:
#   build/       the normal build
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer
#   build-tsan/  ThreadSanitizer, for the tests labelled "threads" (only those are built)
#   build-fuzz/  then every fuzz target for 20 s (scripts/fuzz.sh)
# Exits non-zero as soon as a build or a test fails. --quick runs only the normal build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
# Tests never need a display or a session bus; dconf stays quiet without one.
export GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY

runSuite() {
    local name="$1" buildDir="$2"; shift 2
    local labelArgs=()
    if [ "$name" = "tsan" ]; then labelArgs=(-L threads); fi
    echo "== $name: building in $buildDir"
    QUORVANE_BUILD_DIR="$buildDir" "$root/scripts/build.sh" -DQUORVANE_BUILD_TESTS=ON "$@"
    echo "== $name: testing"
    ctest --test-dir "$buildDir" --output-on-failure --parallel "$jobs" "${labelArgs[@]}"
}

runSuite plain "$root/build"
if [ "${1:-}" != "--quick" ]; then
    # intercept_tls_get_addr=0: GCC 12's runtime guesses the bounds of a thread-local block that
    # glibc allocated for a library loaded later (Mesa's) from the 16 bytes before it whenever
    # the block starts 16 bytes into a page; with today's glibc those bytes are the allocator's
    # own header, and LeakSanitizer's tracer crashes scanning the made-up range at exit. The
    # blocks stay reachable without it: glibc's own pointers to them are scanned.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp" \
        runSuite asan "$root/build-asan" -DQUORVANE_SANITIZE=address -DQUORVANE_BUILD_BENCHMARKS=OFF
    # The TSan build gives its tests their options and suppressions itself.
    QUORVANE_BUILD_TARGETS="quorvane_thread_tests" \
        runSuite tsan "$root/build-tsan" -DQUORVANE_SANITIZE=thread -DQUORVANE_BUILD_BENCHMARKS=OFF
    # The fuzz targets' smoke run: each for 20 s (clang, build-fuzz/).
    "$root/scripts/fuzz.sh" 20
fi
echo "All test suites passed."
