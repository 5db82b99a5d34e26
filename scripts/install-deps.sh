#!/usr/bin/env bash
# Installs the Debian 12 packages that mivo's build, tests and benchmark need.
# Works as root (no sudo needed) and as a user with sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  mdbtools xz-utils
  clang libclang-rt-14-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql sqlite3
  postgresql-client mariadb-server mariadb-client
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
