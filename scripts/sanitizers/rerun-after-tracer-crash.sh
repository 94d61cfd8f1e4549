#!/usr/bin/env bash
# Runs one test program of the AddressSanitizer build; ctest starts every test through it.
#
# LeakSanitizer looks for leaks at exit from a tracer thread that stops the program's other
# threads with ptrace and scans their stacks and thread-local blocks. Now and then that tracer
# itself crashes ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error") while
# Mesa's worker threads are stopped, after every test of the program has passed: a fault of the
# sanitizer's runtime, not a finding about the program. Only then is the test run once more.
# The cause found so far (a made-up range for a thread-local block, which crashed the second
# run too, as memory is laid out the same way each time) is switched off by the options
# scripts/test.sh gives; the second run stays for a crash of another cause.
# Any report (a leak, a memory error, undefined behaviour) or a failed test never gets a second run.
set -uo pipefail

output="$(mktemp)"
trap 'rm -f "$output"' EXIT

runOnce() {
    "$@" 2>&1 | tee "$output"
    return "${PIPESTATUS[0]}"
}

onlyTheTracerCrashed() {
    grep -q "LeakSanitizer has encountered a fatal error" "$output" &&
        grep -q "Tracer caught signal" "$output" &&
        ! grep -q -e "ERROR: AddressSanitizer" -e "ERROR: LeakSanitizer" -e "runtime error:" \
            -e "\[  FAILED  \]" "$output"
}

runOnce "$@"
status=$?
if [ "$status" -ne 0 ] && onlyTheTracerCrashed; then
    echo "LeakSanitizer's own tracer crashed after the tests passed: running them once more."
    runOnce "$@"
    status=$?
fi
exit "$status"
