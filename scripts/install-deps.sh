#!/usr/bin/env bash
# Installs the Debian 12 packages Quorvane needs to build, test and run.
# Idempotent: apt-get skips what is already there. Run as root (or through sudo).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=DEBIAN_FRONTEND "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive

packages=(
    # toolchain and test frameworks
    build-essential cmake pkg-config git
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    # OpenGL fixed-function on Mesa: GLX for windows, EGL surfaceless offscreen
    libgl-dev libegl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0
    libx11-dev libxrandr-dev xvfb xauth x11-utils
    # the options dialog test types into the dialog as a user does
    xdotool
    # text, fonts and images
    libpango1.0-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core python3-fonttools
    # titles in Chinese and Japanese, and emoji, drawn with real glyphs
    fonts-wqy-microhei fonts-noto-color-emoji
    libpng-dev libjpeg-dev
    # the player: audio decoding, tags, FFT, sound output, MPRIS, video encoding and muxing
    libsndfile1-dev libmpg123-dev libvorbis-dev libogg-dev libflac-dev libtag1-dev libfftw3-dev
    libpulse-dev libdbus-1-dev libglib2.0-dev dbus dbus-x11
    libavcodec-dev libavformat-dev libavutil-dev libswresample-dev
    # the tests and benchmarks make sound files and read the videos back
    ffmpeg
    # --follow records the desktop's sound; the sound tests start a PulseAudio server of their own
    pulseaudio pulseaudio-utils
    # the lyrics script asks the player over the session bus
    libglib2.0-bin dbus-bin
    # options dialog and downloads; the web lookups' answers are JSON
    libgtk-3-dev libcurl4-openssl-dev nlohmann-json3-dev
    # the update notice's keys open its pages in the desktop's browser
    xdg-utils
    # the package: its manual pages (scdoc), and the checks of the package test and of
    # scripts/package.sh's result (lintian, the desktop entry's and the AppStream validators, man)
    scdoc lintian desktop-file-utils appstream man-db
)

apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}"
