#!/bin/sh
# Peak memory of quorvane-player playing 60-minute tracks (WAV, FLAC, MP3), and the longest gap
# between two pulses when the window changes from a short track to such a file.
# The long files are made in a folder of their own (default: a fresh folder under /tmp) and are
# never committed. Needs ffmpeg, Xvfb and /usr/bin/time; run after a build (./scripts/build.sh
# -DQUORVANE_BUILD_TESTS=ON: the recording plug-in of the tests tells when each pulse came).
#   scripts/measure-player-memory.sh [BUILD_DIR] [FOLDER]
set -eu
build=$(cd "${1:-build}" && pwd)
folder=${2:-$(mktemp -d /tmp/quorvane-memory-XXXXXX)}
minutes=${QUORVANE_MEASURE_MINUTES:-60}
player="$build/quorvane-player"
recorder="$build/tests/RecordingPlugin"
seconds=$((minutes * 60))

make_file() {  # name, ffmpeg output options
    name=$1; shift
    [ -s "$folder/$name" ] || ffmpeg -v error -y -f lavfi -i "sine=frequency=441:beep_factor=4:duration=$seconds:sample_rate=44100" \
        -ac 2 "$@" "$folder/$name"
}
make_file long.wav -c:a pcm_s16le
make_file long.flac -c:a flac
make_file long.mp3 -c:a libmp3lame -b:a 128k
[ -s "$folder/short.wav" ] || ffmpeg -v error -y -f lavfi -i "sine=frequency=220:duration=5" -ac 2 "$folder/short.wav"

display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1

for name in long.wav long.flac long.mp3; do
    log="$folder/pulses-$name.txt"
    rm -f "$log"
    # The window: a short track, then the long one for a few seconds, with the real plug-in.
    env DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS= /usr/bin/time -v "$player" --size 640x360 --duration 9 \
        "$folder/short.wav" "$folder/$name" >/dev/null 2>"$folder/time-window-$name.txt" || true
    window=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$folder/time-window-$name.txt")
    # The same with the recording plug-in, which notes when each pulse came.
    env DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS= QUORVANE_RECORDING_PLUGIN_LOG="$log" QUORVANE_RECORDING_PLUGIN_CLOCK=1 \
        "$player" --plugin "$recorder" --size 320x180 --duration 7 "$folder/short.wav" "$folder/$name" >/dev/null 2>&1 || true
    # The gap in the pulses across the change (the last pulse before 'Ctrk' to the first after it),
    # and the longest gap anywhere in the run (a busy machine adds its own).
    change=$(awk '/^Ctrk /{ changed = 1 } /^Vpls /{ sub(/.* wall=/, ""); if (changed == 1) { print $1 - last; changed = 2 } last = $1 }' "$log")
    gap=$(sed -n 's/^Vpls .* wall=\([0-9]*\)$/\1/p' "$log" | awk 'NR > 1 && $1 - last > max { max = $1 - last } { last = $1 } END { print max + 0 }')
    # Headless through the whole track (a small picture, one frame a second).
    /usr/bin/time -v "$player" --headless --output "$folder/frames-$name" --size 64x64 --fps 1 "$folder/$name" \
        >/dev/null 2>"$folder/time-headless-$name.txt" || true
    rm -rf "$folder/frames-$name"
    headless=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$folder/time-headless-$name.txt")
    echo "$name: window peak $((window / 1024)) MB, pulse gap at the change ${change} ms (longest in the run ${gap} ms); headless whole track peak $((headless / 1024)) MB"
done
echo "files in $folder"
