#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent.
set -euo pipefail

PKGS=(
  cmake ninja-build g++ pkg-config git
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libflac-dev libfftw3-dev
  libcurl4-openssl-dev zlib1g-dev libssl-dev nlohmann-json3-dev
  libimgui-dev libstb-dev libwebp-dev libjpeg-dev python3 libfreetype-dev libx11-dev libxrandr-dev x11proto-dev libgl-dev libglx-dev
  libgl1-mesa-dev libgl1-mesa-dri libglx-mesa0 fonts-dejavu-core fonts-inter fonts-inter-variable
  zenity
  libreaderwriterqueue-dev libconcurrentqueue-dev
  dpf-source
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick sox ffmpeg flac
  clang-format clang-14 libfuzzer-14-dev libclang-rt-14-dev
  locales
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PKGS[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -o DPkg::Lock::Timeout=300 -qq
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
