#!/usr/bin/env bash
# Measures every cover art effect and prints the table of docs/effects.md: the frame rate in a
# 1920x1080 window (Xvfb), the render step against the effect's bare OpenGL loop at 720p and
# 1080p, and the headless export's real-time factor at both sizes, each beside the plain cover.
# Needs a build with benchmarks (scripts/build.sh builds them), ffmpeg and Xvfb. About 15 minutes
# on 2 cores; run it on a quiet machine. Environment: QUORVANE_BUILD_DIR (default build/),
# RENDER_REPETITIONS (5), EXPORT_REPETITIONS (3), WINDOW_RUNS (2), MEASURE_RESULTS_DIR (keeps the
# benchmarks' own output there).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
if [ -n "${MEASURE_RESULTS_DIR:-}" ]; then
    work="$MEASURE_RESULTS_DIR"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi
export QUORVANE_UPDATE_SERVER=

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
echo "render steps and bare loops..." >&2
"$build/bench/CoverArtEffectsBenchmark" --benchmark_filter='BM_(RenderStep|BareLoop)/' \
    --benchmark_repetitions="${RENDER_REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/render.json" 2>/dev/null
echo "exports..." >&2
"$build/bench/HeadlessExportBenchmark" --benchmark_filter='BM_Export' \
    --benchmark_repetitions="${EXPORT_REPETITIONS:-3}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/export.json" 2>/dev/null
echo "windows..." >&2
rm -f "$work/window.txt"
for run in $(seq "${WINDOW_RUNS:-2}"); do "$build/bench/WindowFrameRate" 1920x1080 >>"$work/window.txt"; done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$work" <<'PY'
import json, re, statistics, sys
work = sys.argv[1]
effects = ["None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Plasma", "Slide"]

def medians(path):
    found = {}
    for entry in json.load(open(path))["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            found[entry["run_name"]] = entry
    return found

render = medians(f"{work}/render.json")
def step(kind, effect, height):
    for name, entry in render.items():
        if name.startswith(f"BM_{kind}/effect:{effect}/height:{height}/"):
            return entry
    return None

exports = medians(f"{work}/export.json")
def export(effect, width, height):
    entry = exports.get(f"BM_Export/width:{width}/height:{height}/effect:{effect}/iterations:1/manual_time")
    return (entry["realTimeFactor"], entry["cpuSeconds"]) if entry else (float("nan"), float("nan"))

window = {}
for line in open(f"{work}/window.txt"):
    parts = line.split()
    if len(parts) == 2 and re.match(r"^[0-9.]+$", parts[1]):
        window.setdefault(parts[0], []).append(float(parts[1]))

print("| effect | window, 1920x1080 | render step / bare loop, 1280x720 | render step / bare loop, 1920x1080 "
      "| export, 1280x720 | export, 1920x1080 |")
print("|---|---|---|---|---|---|")
plain = {size: export(0, *size) for size in [(1280, 720), (1920, 1080)]}
for index, name in enumerate(effects):
    cells = [name, "%.1f fps" % statistics.median(window[name]) if name in window else "-"]
    for height in (720, 1080):
        mine, bare = step("RenderStep", index, height), step("BareLoop", index, height)
        if mine and bare:
            cells.append("%.1f / %.1f ms = %.2f (processor %.2f)" % (mine["real_time"], bare["real_time"],
                         mine["real_time"] / bare["real_time"], mine["cpu_time"] / bare["cpu_time"]))
        else:
            cells.append("-")
    for size in [(1280, 720), (1920, 1080)]:
        factor, processor = export(index, *size)
        cells.append("%.2fx real time (%.2f of the plain cover's time, processor %.2f)" %
                     (factor, plain[size][0] / factor, processor / plain[size][1]))
    print("| " + " | ".join(cells) + " |")
PY
