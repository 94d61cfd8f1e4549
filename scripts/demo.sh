#!/usr/bin/env bash
# Builds the plug-in, the player and its manual page (build/quorvane-player.1) and plays the
# built-in demo: in a window when there is a display, otherwise headless into
# build/demo/quorvane-demo.mp4 (a video with sound) and prints where it went. Extra arguments go
# to quorvane-player (see --help).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUORVANE_BUILD_TARGETS="Quorvane quorvane-player QuorvanePackageFiles" "$root/scripts/build.sh" \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF
player="$root/build/quorvane-player"
if [ -n "${DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
    exec "$player" --demo "$@"
fi
mkdir -p "$root/build/demo"
output="$root/build/demo/quorvane-demo.mp4"
"$player" --demo --headless --output "$output" "$@"
echo "The demo is in $output"
