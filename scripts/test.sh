#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite through CTest
# under a virtual display, a window manager and a sound server when none is there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build Release
source scripts/lib/session.sh
session_start
export QT_QPA_PLATFORM=xcb
status=0
(cd build && ctest --output-on-failure -j2) || status=$?
exit $status
