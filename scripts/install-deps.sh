#!/usr/bin/env bash
# Installs the Debian packages the engine, its tests and its demo need.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

packages=(
    libbullet-dev librecast-dev liblz4-dev zlib1g-dev libminiupnpc-dev
    libogg-dev libvorbis-dev libtheora-dev libyuv-dev libfreeimage-dev
    liblua5.1-0-dev liblua5.2-dev libluajit-5.1-dev libfreetype-dev
    libgtest-dev libgmock-dev libbenchmark-dev pkg-config
    fonts-dejavu-core  # the TrueType test font
    libssl-dev libgmp-dev  # oracles and benchmark peers of packet signing and key agreement
    cmake ninja-build g++ clang libclang-rt-14-dev python3
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
