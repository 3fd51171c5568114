#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brevio needs.
# Idempotent: when everything is present it only checks and says nothing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-multimedia-dev
    qt6-qpa-plugins qt6-wayland weston
    libsqlite3-dev sqlite3 libzip-dev zip libsodium-dev libssl-dev uuid-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev hyperfine
    python3 python3-pil fonts-noto-color-emoji libgsf-1-dev opencc xvfb xauth iproute2 socat libglib2.0-bin desktop-file-utils unrtf
    at-spi2-core dbus python3-pyatspi x11-xserver-utils samba
    libavahi-client-dev libsmbclient-dev avahi-daemon avahi-utils
    dpkg-dev lintian appstream help2man
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
