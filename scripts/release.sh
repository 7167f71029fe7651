#!/usr/bin/env bash
# Builds the 32-bit and 64-bit modules and spi.exe and packs them for Windows
# users: build/release/ostrel-vanrik-VERSION-windows.zip, one folder
#
#   ostrel-vanrik-VERSION/
#     32bit/    ostrel.spi, vanrik.spi, spi.exe
#     64bit/    ostrel.sph, vanrik.sph, spi.exe
#     LICENSE.txt
#     readme.txt
#
# The two text files have CRLF line ends, for Notepad; readme.txt is made
# from scripts/readme.txt.in. VERSION is the one of project() in
# CMakeLists.txt, which the modules' version resource and spi --version
# carry too. tests/tools/release_zip_test.cpp checks the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target ostrel vanrik spi >/dev/null
done

name=ostrel-vanrik-$version
stage=build/release/$name
rm -rf "$stage" "build/release/$name-windows.zip"
mkdir -p "$stage/32bit" "$stage/64bit"
cp build/win32/ostrel.spi build/win32/vanrik.spi build/win32/spi.exe "$stage/32bit/"
cp build/win64/ostrel.sph build/win64/vanrik.sph build/win64/spi.exe "$stage/64bit/"
crlf() { sed 's/\r$//; s/$/\r/'; }
crlf <LICENSE >"$stage/LICENSE.txt"
# readme.txt.in with its version filled in, and every underline (a line of
# = or - alone) as long as the title above it.
sed "s/@VERSION@/$version/g" scripts/readme.txt.in |
  awk '/^(=+|-+)$/ && previous != "" { line = previous; gsub(/./, substr($0, 1, 1), line); print line; previous = ""; next }
       { print; previous = $0 }' | crlf >"$stage/readme.txt"
(cd build/release && zip -q -r -X "$name-windows.zip" "$name")
echo "build/release/$name-windows.zip"
