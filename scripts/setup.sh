#!/usr/bin/env bash
# Installs every Debian package that Lorvane, its tests and its benchmarks need.
# Runs as root, or through sudo otherwise; takes seconds when all is there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    libgtest-dev libgmock-dev
    qt6-base-dev qt6-image-formats-plugins
    libcurl4-openssl-dev
    portaudio19-dev libmpg123-dev libopusfile-dev libsoundtouch-dev
    libfdk-aac-dev
    icecast2 ffmpeg nginx pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
    xvfb xauth xdotool x11-utils imagemagick sox openssl python3 curl procps strace
    fonts-unifont
    mpv time goodvibes dbus-daemon iproute2
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# fdk-aac lives in Debian's non-free component: add it beside the existing sources,
# copying their URIs, Suites and Signed-By so that no host name is typed here.
nonfree=/etc/apt/sources.list.d/lorvane-non-free.sources
if [ ! -f "$nonfree" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    tmp=$(mktemp)
    awk '
        /^Components:/ { print "Components: non-free"; next }
        { print }
    ' /etc/apt/sources.list.d/debian.sources >"$tmp"
    as_root install -m 644 "$tmp" "$nonfree"
    rm -f "$tmp"
fi

as_root apt-get update -qq
# icecast2 asks debconf questions; answer them with its defaults. The setting goes on the
# command line, since sudo does not pass the caller's environment on.
as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
