#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vidarno needs.
# Idempotent: when everything is present it only runs dpkg-query and returns.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-qpa-plugins libqt6svg6
  qt6-webengine-dev qt6-webengine-dev-tools qt6-pdf-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libpulse-dev libpng-dev libjpeg-dev zlib1g-dev libx11-dev
  # media at run time
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-x gstreamer1.0-tools
  # display, fonts, sound server for the run and test scripts
  fonts-noto-cjk xvfb xauth openbox x11-utils x11-apps xdotool imagemagick
  pulseaudio pulseaudio-utils libgl1-mesa-dri dbus dbus-x11
  # the manual: checking the built PDF
  poppler-utils
  # installing: checking the launcher and the store metadata
  desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
