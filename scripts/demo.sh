#!/usr/bin/env bash
# The main job: set-up, build the native, 32-bit and 64-bit targets, then show
# the plug-ins at work through spi, natively and in real Windows processes
# under Wine. Everything it makes goes to build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for preset in native win32 win64; do
  echo "==== building $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done

wine_run() {  # wine_run PRESET PROGRAM ARGS...
  local prefix="$PWD/build/$1/wineprefix"
  shift
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine "$@"
}

echo
echo "==== native: the plug-ins name themselves"
build/native/spi plugins
for preset in win32 win64; do
  echo
  echo "==== $preset, under Wine: spi.exe loads the real modules"
  wine_run "$preset" "build/$preset/spi.exe" plugins
done
