#!/usr/bin/env bash
# Installs the dependencies, builds mivo twice (release and ASan+UBSan), runs
# every test in both builds, then fuzzes briefly. Any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=build scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
BUILD_DIR=build-asan scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DMIVO_SANITIZE=ON -DMIVO_BUILD_BENCH=OFF \
  -DMIVO_LARGE_FIXTURES_DIR="$PWD/build/large-fixtures"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j "$(nproc)"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
# A short coverage-guided fuzzing run over the reader and the whole conversion.
scripts/fuzz.sh "${MIVO_FUZZ_SECONDS:-60}"
