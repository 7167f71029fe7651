#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, when anything is
# missing: native and mingw-w64 compilers, Wine (32- and 64-bit), CMake,
# GoogleTest, Google Benchmark, clang with its fuzzing and sanitizer runtimes,
# libpng, zlib and libimagequant (native only: spi.exe uses the system's
# imaging component), zip and unzip for the release archive and its test,
# llvm (llvm-profdata, llvm-cov) and python3 for the coverage report
# (scripts/coverage.sh), GdkPixbuf's development files and tools
# (gdk-pixbuf-query-loaders, gdk-pixbuf-thumbnailer) for the desktop loader
# and its tests, shared-mime-info (update-mime-database) and xdg-utils
# (xdg-mime) for the desktop file type, and Chromium, whose headless mode
# opens the pages that spi writes.
#
# Quick and silent when everything is there. As root it installs with apt;
# otherwise it prints the one command to run and exits non-zero.
set -euo pipefail

# A name without an architecture means the machine's own (or "all", for a
# package that has none); PACKAGE:ARCH names another.
packages=(
  cmake ninja-build g++ make pkg-config
  clang libclang-rt-14-dev llvm python3
  googletest libgtest-dev libbenchmark-dev
  libpng-dev zlib1g-dev libimagequant-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine wine64 wine32:i386
  zip unzip
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info xdg-utils
  chromium
)

# One line per installed architecture of each name: a package present for
# i386 as well (libpng-dev:i386 beside libpng-dev) is two lines, and only the
# one of the architecture asked for counts.
native=$(dpkg --print-architecture)
declare -A installed=()
while read -r name arch status; do
  [[ "$status" == installed ]] && installed["$name:$arch"]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for package in "${packages[@]}"; do
  if [[ "$package" == *:* ]]; then
    [[ -n "${installed[$package]:-}" ]] || missing+=("$package")
  else
    [[ -n "${installed[$package:$native]:-}${installed[$package:all]:-}" ]] || missing+=("$package")
  fi
done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

if [[ ${#missing[@]} -eq 0 && $need_i386 -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  command="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
  [[ $need_i386 -eq 1 ]] && command="dpkg --add-architecture i386 && $command"
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root:  sudo sh -c '$command'" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
[[ $need_i386 -eq 1 ]] && dpkg --add-architecture i386
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
