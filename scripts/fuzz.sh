#!/usr/bin/env bash
# Builds the settings file reader's fuzz target with clang in build-fuzz/ and
# runs it for FUZZ_SECONDS (default 60) on the seed corpus. New inputs the
# fuzzer finds go to build-fuzz/corpus-ini/, crashes to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzz_ini -j2
mkdir -p "$dir/corpus-ini" "$dir/crashes"
# The seeds stay read-only: the fuzzer adds to the first folder only.
"$dir/tests/fuzz/fuzz_ini" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -dict=tests/fuzz/ini.dict -artifact_prefix="$dir/crashes/" "$dir/corpus-ini" tests/fuzz/corpus/ini
