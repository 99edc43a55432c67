#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and fuzz. Idempotent: when
# everything is there already it changes nothing (and does not touch the package lists).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    zip unzip
    nlohmann-json3-dev
    qt6-base-dev fonts-liberation
    xvfb xauth xdotool imagemagick python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages are installed"
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
