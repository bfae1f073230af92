#!/usr/bin/env bash
# Installs every Debian package the player, its tests, benchmarks and fuzz targets use.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git ccache lld
  clang libclang-rt-14-dev llvm
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the player calls
  zlib1g-dev libjpeg62-turbo-dev libmpg123-dev libicu-dev
  libsdl2-dev libx11-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libvorbis-dev libcups2-dev libegl-dev libgl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  unicode-data
  # anchors of the benchmarks
  libinih-dev libpixman-1-dev
  # fonts the text services map the Windows faces to
  fonts-liberation2 fonts-noto-core fonts-dejavu-core
  # display for end-to-end runs without a desktop
  xvfb xauth xdotool
  # the desktop's opener that addresses, mail and documents of a show are handed to
  xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
