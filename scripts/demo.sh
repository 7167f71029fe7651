#!/usr/bin/env bash
# The main job: set-up, build the native, 32-bit and 64-bit targets, make a
# sample picture and a sample archive from built-in patterns, and run spi over
# them, natively and as spi.exe with the real .spi and .sph modules in Windows
# processes under Wine. Everything it makes goes to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for preset in native win32 win64; do
  echo "==== building $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
echo
echo "==== sample files, made with the authoring library"
build/native/make_samples "$demo"

root=$PWD
spi_native() { "$root/build/native/spi" "$@"; }
spi_win32() { wine_spi win32 "$@"; }
spi_win64() { wine_spi win64 "$@"; }
wine_spi() {  # wine_spi PRESET ARGS...
  local preset=$1
  shift
  env WINEPREFIX="$root/build/$preset/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    wine "$root/build/$preset/spi.exe" "$@"
}

for target in native win32 win64; do
  out=$demo/$target
  mkdir -p "$out/extracted"
  echo
  case $target in
    native) echo "==== native: spi with ostrel.so and vanrik.so" ;;
    win32) echo "==== win32, under Wine: spi.exe with ostrel.spi and vanrik.spi (first start of Wine takes a while)" ;;
    win64) echo "==== win64, under Wine: spi.exe with ostrel.sph and vanrik.sph" ;;
  esac
  "spi_$target" plugins
  "spi_$target" info "$demo/sample.gra" "$demo/sample.low"
  "spi_$target" convert "$demo/sample.gra" "$out/sample.png"
  "spi_$target" convert "$demo/sample.gra" "$out/sample.bmp"
  echo "-- list $demo/sample.low"
  "spi_$target" list "$demo/sample.low"
  "spi_$target" extract -o "$out/extracted" "$demo/sample.low"
  echo "-- encode the PNG again, and pack the extracted entries again"
  "spi_$target" encode "$out/sample.png" "$out/again.gra"
  (cd "$out/extracted" && "spi_$target" pack ../again.low TITLE.GRA STROKES.GRA README.TXT SCRIPT.DAT)
done

echo
echo "==== what the demo made"
find "$demo" -type f | sort | while read -r file; do
  printf '%8d  %s\n' "$(stat -c %s "$file")" "$file"
done
if cmp -s "$demo/native/sample.bmp" "$demo/win32/sample.bmp" && cmp -s "$demo/native/sample.bmp" "$demo/win64/sample.bmp"; then
  echo "The BMP files of the three builds are identical, byte for byte."
fi
for target in native win32 win64; do
  if cmp -s "$demo/sample.gra" "$demo/$target/again.gra" && cmp -s "$demo/sample.low" "$demo/$target/again.low"; then
    echo "$target: the picture encoded from its PNG and the archive packed from its entries are the originals, byte for byte."
  fi
done
