#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60), seeded with the small fixtures; then replays every regression input.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_source fuzz_convert)
fixtures=${MIVO_FIXTURES_DIR:-$PWD/../shared/fixtures}
[ -d "$fixtures" ] || fixtures=/work/shared/fixtures
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVO_FUZZ=ON \
  -DMIVO_BUILD_TESTS=OFF -DMIVO_BUILD_GUI=OFF -DMIVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  binary="$build_dir/tests/fuzz/$target"
  corpus="$build_dir/corpus/$target"
  seeds="$build_dir/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  # Seeds: the fixtures up to 400 KB (fuzz_convert reads an options byte first).
  while IFS= read -r -d '' file; do
    name=$(basename "$file")
    if [ "$target" = fuzz_convert ]; then
      { printf '\003'; cat "$file"; } >"$seeds/$name"
    else
      cp "$file" "$seeds/$name"
    fi
  done < <(find "$fixtures/public" "$fixtures/generated" -maxdepth 1 -type f \( -name '*.mdb' -o -name '*.accdb' \) -size -400k -print0)
  echo "== $target: ${seconds}s"
  log="$build_dir/$target.log"
  status=0
  "$binary" -max_total_time="$seconds" -max_len=400000 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$build_dir/$target-" -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$target found a failure (input saved as $build_dir/$target-*)"
    exit 1
  fi
  if compgen -G "tests/fuzz/regressions/*" >/dev/null; then
    echo "== $target: regressions"
    "$binary" -runs=1 tests/fuzz/regressions/* >/dev/null 2>&1 || { "$binary" -runs=1 tests/fuzz/regressions/*; exit 1; }
  fi
done
