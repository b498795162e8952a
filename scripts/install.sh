#!/usr/bin/env bash
# Installs a built tree ($1, default build/) under a prefix ($2, default
# /usr/local) and refreshes the desktop's launcher and icon caches.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; prefix=${2:-/usr/local}
SUDO=""
if [ ! -w "$prefix" ] && [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO cmake --install "$dir" --prefix "$prefix"
if command -v update-desktop-database >/dev/null; then
  $SUDO update-desktop-database -q "$prefix/share/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  $SUDO gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
fi
