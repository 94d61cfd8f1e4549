#!/usr/bin/env bash
# Configures and builds Quorvane into build/ (or the folder given as $QUORVANE_BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DQUORVANE_SANITIZE=address.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${QUORVANE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

# A developer's ccache, where installed, makes rebuilds in several trees cheap; CI has none.
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$buildDir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$buildDir" --parallel "$jobs" ${QUORVANE_BUILD_TARGETS:+--target $QUORVANE_BUILD_TARGETS}
