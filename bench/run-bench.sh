#!/usr/bin/env bash
# mivo's benchmark. For each case (file x destination) it runs, alternating,
# RUNS times each: mivo-convert on the whole file; mdb-export -I mysql for
# every user table (output to /dev/null); and bare_read (every value through
# mivo's source layer, nothing written). It prints the medians: seconds,
# rows/s, output MB/s, the ratios, and peak resident memory of each; then a
# size series (10 %, 50 %, 100 % of the rows) of the conversion.
#
# Usage: bench/run-bench.sh [RUNS]   (build first: scripts/build.sh)
# Environment: BUILD_DIR (default build), BENCH_FILES (default: the two large
# fixtures, unpacked into BUILD_DIR/large-fixtures), BENCH_ENGINES (default
# "mysql postgresql mysql-current postgresql-current").
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BUILD_DIR:-build}
fixtures=${MIVO_FIXTURES_DIR:-$PWD/../shared/fixtures}
[ -d "$fixtures" ] || fixtures=/work/shared/fixtures
engines=${BENCH_ENGINES:-mysql postgresql mysql-current postgresql-current}
convert="$build/apps/mivo-convert"
bare="$build/bench/bare_read"
rows_tool="$build/bench/convert_rows"
for tool in "$convert" "$bare" "$rows_tool" /usr/bin/time mdb-export mdb-tables; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh, scripts/build.sh)"; exit 1; }
done
if [ -z "${BENCH_FILES:-}" ]; then
  "$fixtures/unpack-large" "$build/large-fixtures" >/dev/null
  BENCH_FILES="$build/large-fixtures/big.mdb $build/large-fixtures/bench_150k_jet4.mdb"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "seconds peak_rss_kb" of one whole command.
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    return 1
  }
  cat "$work/time"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

mdb_export_all() {
  local file=$1
  mdb-tables -1 "$file" | while IFS= read -r table; do
    mdb-export -I mysql "$file" "$table" >/dev/null
  done
}
export -f mdb_export_all

echo "machine: $(nproc) cores, $(uname -m); runs per command: $runs (medians)"
printf '%-22s %-10s %9s %8s %10s %8s %8s %9s %8s %7s %7s %7s\n' case destination rows "mivo s" "rows/s" "MB/s" \
  "mdb s" "mivo/mdb" "bare s" "m/bare" "RSS mivo" "RSS mdb"
for file in $BENCH_FILES; do
  name=$(basename "$file")
  for engine in $engines; do
    : >"$work/mivo"; : >"$work/mdb"; : >"$work/bare"
    for ((run = 0; run < runs; run++)); do
      timed "$convert" --to "$engine" --warnings false --add-script "$work/add.sql" \
        --delete-script "$work/del.sql" "$file" >>"$work/mivo"
      timed bash -c 'mdb_export_all "$0"' "$file" >>"$work/mdb"
      timed "$bare" "$file" >>"$work/bare"
    done
    # The rows of the user tables, as the reader counts them (the current
    # dialects put many rows into one INSERT).
    rows=$("$bare" "$file" | awk '{print $2}')
    megabytes=$(stat -c %s "$work/add.sql" | awk '{printf "%.1f", $1/1e6}')
    mivo_s=$(awk '{print $1}' "$work/mivo" | median)
    mdb_s=$(awk '{print $1}' "$work/mdb" | median)
    bare_s=$(awk '{print $1}' "$work/bare" | median)
    mivo_rss=$(awk '{print $2}' "$work/mivo" | median)
    mdb_rss=$(awk '{print $2}' "$work/mdb" | median)
    bare_rss=$(awk '{print $2}' "$work/bare" | median)
    awk -v c="$name" -v e="$engine" -v r="$rows" -v mb="$megabytes" -v ms="$mivo_s" -v ds="$mdb_s" \
      -v bs="$bare_s" -v mr="$mivo_rss" -v dr="$mdb_rss" -v br="$bare_rss" 'BEGIN {
        printf "%-22s %-10s %9d %8.2f %10.0f %8.1f %8.2f %9.2f %8.2f %7.2f %6.0fM %6.0fM  (bare RSS %.0fM, output %s MB)\n",
          c, e, r, ms, r / ms, mb / ms, ds, ms / ds, bs, ms / bs, mr / 1024, dr / 1024, br / 1024, mb }'
  done
done

echo
echo "size series (one conversion each, in-process figures)"
printf '%-22s %-10s %9s %10s %10s %8s %9s\n' case destination fraction rows "rows/s" "MB/s" "RSS MB"
for file in $BENCH_FILES; do
  for engine in $engines; do
    for fraction in 0.1 0.5 1.0; do
      "$rows_tool" "$file" "$engine" "$fraction" | awk -v c="$(basename "$file")" -v e="$engine" -v f="$fraction" '{
        printf "%-22s %-10s %9s %10d %10.0f %8.1f %9.1f\n", c, e, f, $2, $6, $8, $12 }'
    done
  done
done
