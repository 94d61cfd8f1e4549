#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ (or $QUORVANE_FUZZ_DIR)
# and runs each for SECONDS (default 60), one after another, each on one core.
#   scripts/fuzz.sh [SECONDS]
#   scripts/fuzz.sh --write-seeds   makes the committed seeds in fuzz/seeds/ again
# $QUORVANE_FUZZ_TARGETS names a subset, e.g. "LyricsTextFuzzer TrackTagsFuzzer".
# Each target starts from the seeds in fuzz/seeds/ (made by QuorvaneFuzzSeeds from the real
# encoders and writers); its corpus grows in build-fuzz/corpus/<target>/ and is kept between
# runs. A crash leaves its input in build-fuzz/artifacts/ and makes the script exit non-zero. A target's own program takes every libFuzzer option, e.g.
#   build-fuzz/fuzz/LyricsTextFuzzer -runs=10000000 build-fuzz/corpus/LyricsTextFuzzer
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${QUORVANE_FUZZ_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
seedDir="$root/fuzz/seeds"
jobs="$(nproc 2>/dev/null || echo 2)"

# target:seed folder:longest input in bytes (0: libFuzzer's own choice from the corpus)
allTargets=(
    VisualImageDecoderFuzzer:images:0
    HostMessagesFuzzer:messages:8192
    HostShowFuzzer:messages:8192
    PreferenceFileFuzzer:preferences:4096
    UpdateInformationFuzzer:update:1024
    LyricsAnswerFuzzer:lyrics-answers:4096
    LyricsTextFuzzer:lyrics:4096
    TrackTagsFuzzer:tags:0
)

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "== fuzz: building in $buildDir"
cmake -S "$root" -B "$buildDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "${launcher[@]}" -DQUORVANE_BUILD_FUZZERS=ON -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$buildDir" --parallel "$jobs" --target QuorvaneFuzzers

if [ "$seconds" = "--write-seeds" ]; then
    rm -rf "$seedDir"
    mkdir -p "$seedDir"
    "$buildDir/fuzz/QuorvaneFuzzSeeds" "$seedDir"
    exit 0
fi

# No display, no session bus, no dconf: nothing leaves the process.
export GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# Clang's runtime makes up the bounds of a thread-local block as GCC's does (see scripts/test.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/lsan.supp}"

failed=()
for entry in "${allTargets[@]}"; do
    IFS=: read -r target seeds maxLength <<<"$entry"
    if [ -n "${QUORVANE_FUZZ_TARGETS:-}" ] && [[ " $QUORVANE_FUZZ_TARGETS " != *" $target "* ]]; then continue; fi
    corpus="$buildDir/corpus/$target"
    artifacts="$buildDir/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -n "$seedDir/$seeds"/* "$corpus/"
    lengthOption=()
    if [ "$maxLength" != 0 ]; then lengthOption=(-max_len="$maxLength"); fi
    echo "== fuzz: $target for $seconds s"
    log="$buildDir/artifacts/$target.log"
    # stdout and stderr of the target are closed (the plug-in logs a lot); libFuzzer and the
    # sanitizers still report on a copy of stderr.
    if "$buildDir/fuzz/$target" -close_fd_mask=3 -timeout=30 -max_total_time="$seconds" -print_final_stats=1 \
        "${lengthOption[@]}" -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
        grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$log" | tr '\n' ' '
        echo
    else
        tail -n 60 "$log"
        echo "== fuzz: $target FAILED (input and log in $artifacts/)"
        failed+=("$target")
    fi
done

if [ "${#failed[@]}" -gt 0 ]; then
    echo "== fuzz: failed: ${failed[*]}"
    exit 1
fi
echo "== fuzz: no target failed"
