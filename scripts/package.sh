#!/usr/bin/env bash
# Makes the Debian package of Quorvane and prints its path.
#
# A release build of its own (build-package/, or the folder $QUORVANE_PACKAGE_BUILD_DIR names)
# with Debian's hardening flags, without tests and benchmarks, and with no update server: a
# packaged install is updated by the package manager, so it never asks a server of ours. Then
# `cpack -G DEB` makes the package in that folder. Extra arguments go to cmake's configure step;
# QUORVANE_HOMEPAGE=https://... gives the package its home page (and the AppStream metadata its
# home page and screenshots).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="${QUORVANE_PACKAGE_BUILD_DIR:-$root/build-package}"
jobs="$(nproc 2>/dev/null || echo 2)"
cd "$root"

# The flags Debian builds its packages with, every hardening feature on; CMake takes the
# preprocessor's flags with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$buildDir" -DCMAKE_BUILD_TYPE=Release \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF -DQUORVANE_BUILD_FUZZERS=OFF \
    -DQUORVANE_SANITIZE= -DQUORVANE_UPDATE_SERVER= -DQUORVANE_HOMEPAGE="${QUORVANE_HOMEPAGE:-}" \
    -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    "${launcher[@]}" "$@" >/dev/null
cmake --build "$buildDir" --parallel "$jobs"

# What the package's build says of its update check: it must name no server.
if ! "$buildDir/quorvane-player" --help | grep -q "This build names no server"; then
    echo "package.sh: this build names an update server; a package must not" >&2
    exit 1
fi

made="$(cd "$buildDir" && cpack -G DEB)"
package="$(printf '%s\n' "$made" | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p')"
if [ -z "$package" ]; then
    printf '%s\n' "$made" >&2
    echo "package.sh: cpack made no package" >&2
    exit 1
fi
echo "$package"
