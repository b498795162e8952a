#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite through CTest
# under a virtual display, a window manager and a sound server when none is there.
# Then runs the suites again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and fuzzes the settings file reader
# for FUZZ_SECONDS (default 60). Fails when any of the three fails.
# VIDARNO_SANITIZERS=0 leaves out the sanitizer run, FUZZ_SECONDS=0 the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build Release
source scripts/lib/session.sh
session_start
export QT_QPA_PLATFORM=xcb
status=0
(cd build && ctest --output-on-failure -j2) || status=$?

if [ "${VIDARNO_SANITIZERS:-1}" != 0 ]; then
  scripts/build.sh build-asan Debug -DVIDARNO_SANITIZE=ON
  (
    source scripts/lib/sanitizers.sh
    cd build-asan && ctest --output-on-failure -j2 -LE "$SANITIZER_EXCLUDED_LABEL"
  ) || status=1
fi

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh || status=1
fi
exit $status
