#!/usr/bin/env bash
# fixture_digest.sh record|compare FIXTURES_DIR STATE_FILE
# Records the sha256 and modification time of every fixture, or compares them
# with the record: the sources must be unchanged after every conversion.
set -euo pipefail
mode=$1 dir=$2 state=$3
digest() {
  (cd "$dir" && find . -type f \( -name '*.mdb' -o -name '*.accdb' -o -name '*.xz' \) -print0 | sort -z |
    xargs -0 sh -c 'for f; do printf "%s %s %s\n" "$(sha256sum <"$f" | cut -d" " -f1)" "$(stat -c %Y "$f")" "$f"; done' sh)
}
case "$mode" in
  record) digest >"$state" ;;
  compare)
    if ! diff <(cat "$state") <(digest); then
      echo "fixtures changed during the test run" >&2
      exit 1
    fi
    ;;
  *) echo "usage: $0 record|compare DIR STATE" >&2; exit 2 ;;
esac
