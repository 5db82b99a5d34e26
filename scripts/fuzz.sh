#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays the regression inputs,
# then runs each target for SECONDS (default 60, so about two minutes in
# all), seeded with the small fixtures. Any finding fails the script.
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
  # Seeds: the fixtures up to 400 KB. fuzz_convert reads a settings byte
  # first (tests/fuzz/fuzz_common.h): the seeds take turns through the
  # destinations and line-break choices.
  count=0
  while IFS= read -r -d '' file; do
    name=$(basename "$file")
    if [ "$target" = fuzz_convert ]; then
      byte=$(( (count % 6) | (((count / 6) % 3) << 4) ))
      { printf "\\$(printf %03o "$byte")"; cat "$file"; } >"$seeds/$name"
    else
      cp "$file" "$seeds/$name"
    fi
    count=$((count + 1))
  done < <(find "$fixtures/public" "$fixtures/generated" -maxdepth 1 -type f \( -name '*.mdb' -o -name '*.accdb' \) -size -400k -print0 | sort -z)
  # The inputs that once failed come first: a regression fails fast.
  # fuzz_convert inputs are named convert_*; the rest are plain databases.
  regressions=()
  for file in tests/fuzz/regressions/*; do
    [ -f "$file" ] || continue
    case "$(basename "$file")" in
      convert_*) [ "$target" = fuzz_convert ] && regressions+=("$file") ;;
      *) [ "$target" = fuzz_source ] && regressions+=("$file") ;;
    esac
  done
  if [ "${#regressions[@]}" -gt 0 ]; then
    echo "== $target: ${#regressions[@]} regression inputs"
    if ! "$binary" -runs=1 -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" >"$build_dir/$target-regressions.log" 2>&1; then
      tail -n 60 "$build_dir/$target-regressions.log"
      echo "FUZZ FAILURE: $target fails on a regression input (see above)"
      exit 1
    fi
  fi
  echo "== $target: ${seconds}s"
  log="$build_dir/$target.log"
  status=0
  "$binary" -max_total_time="$seconds" -max_len=400000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build_dir/$target-" -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "FUZZ FAILURE: $target found a crash, hang or memory run-away; the input is saved as $build_dir/$target-*"
    echo "Minimize it with: $binary -minimize_crash=1 -runs=10000 <input>, fix it, add it to tests/fuzz/regressions/"
    exit 1
  fi
done
