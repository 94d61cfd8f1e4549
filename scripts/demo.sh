#!/usr/bin/env bash
# Builds Quorvane and runs its main job: load the plug-in bundle as a host would and show what it
# registered with the host.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUORVANE_BUILD_TARGETS="Quorvane quorvane-plugin-info" "$root/scripts/build.sh" -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCHMARKS=OFF
exec "$root/build/quorvane-plugin-info" "$@"
