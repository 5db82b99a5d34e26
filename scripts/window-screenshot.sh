#!/usr/bin/env bash
# Renders the settings window at 96 dpi on the offscreen platform into
# docs/window.png (or the path given). Needs a build in BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
output=${1:-docs/window.png}
cmake --build "$build_dir" --target window_screenshot -j "$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen "$build_dir/tests/window_screenshot" "$output"
